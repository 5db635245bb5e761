/*
 * Pins the wording, percentages, row symbols and colours that the transfer cards derive from a
 * job's state. No transfer runs here: small builders put together items, failures, records and a
 * running copy by hand, and each test changes the fields it cares about before asking for a text.
 * Functions that depend on time take the present moment as an argument, so tests pass offsets from
 * one fixed start and get the same answer on any day. Most tests are tables of cases, with the
 * single assertions after them covering states that the table does not reach.
 */
#include "app/fileops/TransferStatusTexts.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace TransferStatusTexts;
using Status = TransferJob::Status;

namespace {

// Jobs start at this fixed moment, and the "now" values are offsets from it, so speeds and
// remaining times come out as exact numbers.
const QDateTime textsStart = QDateTime::fromSecsSinceEpoch(1'772'000'000, Qt::UTC);

// The default resolution is skip, yet it has no effect while the conflict is none: an item built
// from a path alone counts as transferred. Only the file name goes into the destination, so /a/two
// and /b/two both aim at /dest/two.
TransferItem textsItem(const QString& path, TransferItem::Conflict conflict = TransferItem::Conflict::none,
                         ConflictResolution resolution = ConflictResolution::skip)
{
    TransferItem item;
    item.source = QUrl::fromLocalFile(path);
    item.destination = QUrl::fromLocalFile(u"/dest/"_s + item.source.fileName());
    item.conflict = conflict;
    item.resolution = resolution;
    return item;
}

// The plan's item list stays empty, so item counts in texts about this job can only come from the
// progress totals. A missing totalBytes stands for a size that is not known, which is a different
// case from a total of 0.
JobState textsRunningCopy(int64_t doneBytes, std::optional<int64_t> totalBytes, int64_t doneItems = 1,
                     int64_t totalItems = 4)
{
    JobState job;
    job.plan.kind = TransferKind::copy;
    job.status = Status::running;
    job.progress.completedBytes = doneBytes;
    job.progress.totalBytes = totalBytes;
    job.progress.completedItems = doneItems;
    job.progress.totalItems = totalItems;
    job.startedAt = textsStart;
    return job;
}

// Leaves arrivedAt and keptChanged untouched, which is what makes this a real failure and not a
// note on an item that moved.
TransferFailure textsFailure(const QString& name, FailureKind kind)
{
    TransferFailure f;
    f.name = name;
    f.kind = kind;
    return f;
}

// What a move to another disk that kept a changed original says of its item,
// which moved all the same.
TransferFailure textsNote(const QString& name)
{
    // Carries the kind of an ordinary failure on purpose: code that looked only at the kind would
    // count this item as failed.
    TransferFailure f = textsFailure(name, FailureKind::other);
    f.arrivedAt = QUrl::fromLocalFile(u"/dest/"_s + name);
    f.keptChanged = true;
    return f;
}

// Source and destination share the file name, so a text that names the last record reads the same
// from either side.
TransferRecord textsRecord(const QString& destination)
{
    return {QUrl::fromLocalFile(u"/src/"_s + QUrl::fromLocalFile(destination).fileName()),
            QUrl::fromLocalFile(destination)};
}

// Below an hour the text has minutes and seconds, from 3600 s on hours and minutes, so 3659 s
// loses its 59 seconds and reads "1 hr". 3900 s is 3600 + 300, hence "1 hr, 5 min". Zero seconds
// still reads "1 sec", and hours do not roll over into days: 90000 / 3600 gives "25 hr".
TEST(TransferStatusTextsTest, ShortDurationSwitchesToHoursAt3600AndDropsZeroUnits)
{
    const struct {
        int64_t seconds;
        const char* expected;
    } cases[] = {
        {0, "1 sec"},         {1, "1 sec"},           {45, "45 sec"},        {60, "1 min"},
        {200, "3 min, 20 sec"}, {3599, "59 min, 59 sec"}, {3600, "1 hr"},     {3659, "1 hr"},
        {3900, "1 hr, 5 min"}, {7260, "2 hr, 1 min"},   {90000, "25 hr"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortDuration(c.seconds), QString::fromUtf8(c.expected)) << c.seconds;
}

// Bytes decide the percentage when their total is known and above zero; otherwise items do. The
// result is cut, not rounded (999 of 1000 is 99), and only the byte path stops at 100: 6 of 4
// items gives 150. With 0 of 0 items the job counts as complete, which also avoids a division by
// zero.
TEST(TransferStatusTextsTest, PercentDoneAndAverageSpeed)
{
    const struct {
        const char* what;
        int64_t doneBytes;
        std::optional<int64_t> totalBytes;
        int64_t doneItems, totalItems;
        int percent;
    } cases[] = {
        {"bytes", 250, 1000, 0, 4, 25},
        {"truncated", 999, 1000, 0, 4, 99},
        {"bytes capped", 2000, 1000, 5, 4, 100},
        {"no total bytes: items", 0, std::nullopt, 1, 3, 33},
        {"zero total bytes: items", 0, 0, 1, 4, 25},
        {"items not capped", 0, std::nullopt, 6, 4, 150},
        {"nothing planned", 0, std::nullopt, 0, 0, 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(percentDone(textsRunningCopy(c.doneBytes, c.totalBytes, c.doneItems, c.totalItems)), c.percent)
            << c.what;

    // 10'000 bytes over 4 s make 2500 a second. The limit is strict: at exactly 1000 ms the answer
    // is still 0.
    JobState job = textsRunningCopy(10'000, 100'000);
    EXPECT_EQ(averageSpeed(job, textsStart.addMSecs(1000)), 0) << "1 second or less has no speed";
    EXPECT_DOUBLE_EQ(averageSpeed(job, textsStart.addMSecs(4000)), 2500);
    job.startedAt.reset();
    EXPECT_EQ(averageSpeed(job, textsStart.addSecs(10)), 0) << "not started";
}

// Remaining time is the bytes left divided by the average speed. For the first row that is
// (110'000 - 10'000) / 1000 = 100 s, or "1 min, 40 sec". The last row has 10'000 bytes more than
// planned, a negative rest, and still shows the smallest duration instead of a minus sign.
TEST(TransferStatusTextsTest, ClassicTexts)
{
    const QDateTime now = textsStart.addSecs(10); // 10 s in: 1000 bytes a second with 10'000 done
    const struct {
        const char* what;
        JobState job;
        const char* remaining;
        // Kept apart from the remaining text because the two can differ: without a total size the
        // speed is known while the time left is not.
        bool hasSpeed;
    } cases[] = {
        {"running", textsRunningCopy(10'000, 110'000), "about 1 min, 40 sec", true},
        {"3599 s left", textsRunningCopy(10'000, 3'609'000), "about 59 min, 59 sec", true},
        {"3600 s left", textsRunningCopy(10'000, 3'610'000), "about 1 hr", true},
        {"below half a second left", textsRunningCopy(10'000, 10'400), "about 1 sec", true},
        {"no total bytes", textsRunningCopy(10'000, std::nullopt), "Calculating…", true},
        {"nothing moved yet", textsRunningCopy(0, 1000, 0), "Calculating…", false},
        {"more done than planned", textsRunningCopy(20'000, 10'000, 6, 4), "about 1 sec", true},
    };
    for (const auto& c : cases) {
        // The expected texts hold characters such as "…" outside ASCII, so they have to be decoded
        // as UTF-8 to match.
        EXPECT_EQ(remainingTimeText(c.job, now), QString::fromUtf8(c.remaining)) << c.what;
        EXPECT_EQ(speedText(c.job, now).isEmpty(), !c.hasSpeed) << c.what;
    }
    EXPECT_EQ(speedText(textsRunningCopy(10'500, 110'000), now), byteCount(1050) + u"/s"_s);

    // The same numbers as the first row, which would give 1 min, 40 sec; the paused status alone
    // turns the estimate off.
    JobState paused = textsRunningCopy(10'000, 110'000);
    paused.status = Status::paused;
    EXPECT_EQ(remainingTimeText(paused, now), u"Calculating…"_s);
    EXPECT_EQ(classicJobTitle(paused), u"Paused — Copying 4 items"_s);
    // At 900 ms the average speed is still 0, so the speed text is empty and there is nothing to
    // divide the remaining bytes by.
    JobState early = textsRunningCopy(10'000, 110'000);
    EXPECT_EQ(remainingTimeText(early, textsStart.addMSecs(900)), u"Calculating…"_s);
    EXPECT_EQ(speedText(early, textsStart.addMSecs(900)), QString());

    // 4 - 1 items and 110'000 - 10'000 bytes are left. When more is done than was planned, both
    // numbers stop at 0, and without a total size the bracket is dropped altogether.
    EXPECT_EQ(itemsRemainingText(textsRunningCopy(10'000, 110'000)), u"3 ("_s + byteCount(100'000) + u")"_s);
    EXPECT_EQ(itemsRemainingText(textsRunningCopy(20'000, 10'000, 6, 4)), u"0 ("_s + byteCount(0) + u")"_s);
    EXPECT_EQ(itemsRemainingText(textsRunningCopy(0, std::nullopt, 1, 12345)), u"12344"_s) << "no grouping";

    // The file being copied wins over the item's name, and with neither set the result is empty.
    JobState named = textsRunningCopy(0, std::nullopt);
    EXPECT_EQ(currentItemName(named), QString());
    named.progress.currentName = u"Photos"_s;
    EXPECT_EQ(currentItemName(named), u"Photos"_s);
    named.progress.currentFile = u"Photos/a.jpg"_s;
    EXPECT_EQ(currentItemName(named), u"Photos/a.jpg"_s);
}

// The local card's title tells what is under way and, once the job has
// ended, how it ended; the classic cards show only active jobs.
TEST(TransferStatusTextsTest, JobTitlesByStatusAndKind)
{
    // Active titles count the planned items, while finished ones count what the result holds: a
    // copy with 2 records out of 3 reads "Copied 2 items". One real failure is enough to switch to
    // the "failed" title, which then counts failures only. The classic title reacts to paused and
    // ignores how the job ended.
    const struct {
        Status status;
        TransferKind kind;
        int arrived; // records of the result; -1: no result
        int failed;
        const char* local;
        const char* classic;
        int kept = 0; // of the arrived, moves that kept changed originals
    } cases[] = {
        {Status::queued, TransferKind::copy, -1, 0, "Waiting to copy 3 items", "Copying 3 items"},
        {Status::queued, TransferKind::move, -1, 0, "Waiting to move 3 items", "Moving 3 items"},
        {Status::running, TransferKind::copy, -1, 0, "Copying 3 items", "Copying 3 items"},
        {Status::paused, TransferKind::move, -1, 0, "Paused — Moving 3 items", "Paused — Moving 3 items"},
        {Status::finished, TransferKind::move, 3, 0, "Moved 3 items", "Moving 3 items"},
        {Status::finished, TransferKind::copy, 2, 0, "Copied 2 items", "Copying 3 items"},
        {Status::finished, TransferKind::copy, 0, 3, "Copy failed for 3 items", "Copying 3 items"},
        {Status::finished, TransferKind::move, 2, 1, "Move failed for 1 items", "Moving 3 items"},
        {Status::finished, TransferKind::move, 3, 0, "Moved 3 items", "Moving 3 items", 1},
        {Status::finished, TransferKind::move, 2, 1, "Move failed for 1 items", "Moving 3 items", 2},
        {Status::cancelled, TransferKind::copy, 1, 0, "Copy cancelled", "Copying 3 items"},
        {Status::cancelled, TransferKind::move, 0, 0, "Move cancelled", "Moving 3 items"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.local);
        JobState job = textsRunningCopy(0, std::nullopt, 0, 3);
        job.status = c.status;
        job.plan.kind = c.kind;
        // An arrived count of 0 still attaches a result, if an empty one; only -1 leaves the job
        // without any.
        if (c.arrived >= 0) {
            TransferResult result;
            for (int i = 0; i < c.arrived; ++i)
                result.records.append(textsRecord(u"/dest/%1"_s.arg(i)));
            for (int i = 0; i < c.failed; ++i)
                result.failures.append(textsFailure(u"f%1"_s.arg(i), FailureKind::noSpace));
            // Notes are named "0", "1" and so on to match the records made above, whereas real
            // failures are named "f0" upwards. With 2 arrived, 1 failed and 2 kept, the list holds
            // three entries and the title must still say 1.
            for (int i = 0; i < c.kept; ++i)
                result.failures.append(textsNote(u"%1"_s.arg(i)));
            job.result = result;
        }
        EXPECT_EQ(localJobTitle(job), QString::fromUtf8(c.local));
        EXPECT_EQ(classicJobTitle(job), QString::fromUtf8(c.classic));
    }
}

// An item drops out only if it has a conflict and that conflict is resolved by skipping. So a
// goes, b stays despite its default skip, and c stays because it replaces. The folder name comes
// from the first item left, which is why it is Pics and not Docs.
TEST(TransferStatusTextsTest, TransferredItemsAndSourceFolder)
{
    JobState job;
    job.plan.items = {textsItem(u"/home/u/Docs/a"_s, TransferItem::Conflict::existingItem),
                      textsItem(u"/home/u/Pics/b"_s),
                      textsItem(u"/home/u/Docs/c"_s, TransferItem::Conflict::existingItem,
                                  ConflictResolution::replace)};
    const QList<TransferItem> items = transferredItems(job);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].source.fileName(), u"b"_s);
    EXPECT_EQ(items[1].source.fileName(), u"c"_s);
    EXPECT_EQ(sourceFolderName(job), u"Pics"_s);

    job.plan.items = {textsItem(u"/x/a"_s, TransferItem::Conflict::existingItem),
                      textsItem(u"/x/b"_s, TransferItem::Conflict::sameItem)};
    EXPECT_TRUE(transferredItems(job).isEmpty()) << "only skipped conflicts";
    EXPECT_EQ(sourceFolderName(job), QString());
}

// Parts appear in a fixed order: cancellation, done, skipped, failures by kind, last done. Parts
// with nothing to report are left out, except the done count.
TEST(TransferStatusTextsTest, SummaryListsItsPartsInOrder)
{
    EXPECT_EQ(failureCountText(FailureKind::volumeGone, 2), u"2 lost the disk"_s);
    EXPECT_EQ(failureCountText(FailureKind::noSpace, 1), u"1 out of space"_s);
    EXPECT_EQ(failureCountText(FailureKind::permission, 3), u"3 not allowed"_s);
    EXPECT_EQ(failureCountText(FailureKind::nameTooLong, 1), u"1 names too long"_s);
    EXPECT_EQ(failureCountText(FailureKind::other, 1000), u"1000 failed"_s);

    JobState job = textsRunningCopy(0, std::nullopt, 6, 6);
    job.status = Status::finished;
    TransferResult result;
    // Progress claims 6 completed items, but the result has no records, so the summary says 0:
    // done is counted from records and only the total comes from progress.
    EXPECT_EQ(localJobSummary(result, job), u"0 of 6 done"_s);

    result.records = {textsRecord(u"/dest/one"_s), textsRecord(u"/dest/two.txt"_s)};
    result.skipped = 1;
    // The kinds are deliberately out of order here, and the two of kind other are apart, to show
    // that the summary groups and sorts them itself. The note shares its name with the last
    // record.
    result.failures = {textsFailure(u"x"_s, FailureKind::other), textsFailure(u"y"_s, FailureKind::permission),
                       textsFailure(u"z"_s, FailureKind::other), textsFailure(u"w"_s, FailureKind::volumeGone),
                       textsNote(u"two.txt"_s)};
    EXPECT_EQ(localJobSummary(result, job),
              u"2 of 6 done · 1 skipped · 1 lost the disk · 1 not allowed · 2 failed · last done: two.txt"_s)
        << "the note on a moved item counts as no failure";

    job.status = Status::cancelled;
    result.skipped = 0;
    result.failures.clear();
    EXPECT_EQ(localJobSummary(result, job), u"Cancelled; originals were not changed · 2 of 6 done · last done: two.txt"_s);
}

// The completed count marks the border between rows: with 1 completed, row 0 is done, row 1 is the
// current one and row 2 waits. Only a running job shows the current row as active. A finished job
// without failures ticks all three rows, even though the count still stands at 1.
TEST(TransferStatusTextsTest, RowSymbolsAndColours)
{
    JobState job;
    job.plan.items = {textsItem(u"/a/one"_s), textsItem(u"/a/two"_s), textsItem(u"/a/three"_s)};
    job.progress.completedItems = 1;
    job.progress.totalItems = 3;

    const struct {
        Status status;
        const char* symbols[3];
        RowColour colours[3];
    } cases[] = {
        {Status::running,
         {"checkmark.circle.fill", "arrow.right.circle.fill", "clock"},
         {RowColour::green, RowColour::accent, RowColour::secondary}},
        {Status::paused,
         {"checkmark.circle.fill", "clock", "clock"},
         {RowColour::green, RowColour::secondary, RowColour::secondary}},
        {Status::queued,
         {"checkmark.circle.fill", "clock", "clock"},
         {RowColour::green, RowColour::secondary, RowColour::secondary}},
        {Status::cancelled,
         {"checkmark.circle.fill", "minus.circle", "minus.circle"},
         {RowColour::green, RowColour::secondary, RowColour::secondary}},
        {Status::finished,
         {"checkmark.circle.fill", "checkmark.circle.fill", "checkmark.circle.fill"},
         {RowColour::green, RowColour::green, RowColour::green}},
    };
    for (const auto& c : cases) {
        job.status = c.status;
        for (qsizetype row = 0; row < 3; ++row) {
            EXPECT_EQ(itemStateSymbol(row, job.plan.items[row], job), QString::fromLatin1(c.symbols[row]))
                << int(c.status) << " row " << row;
            EXPECT_EQ(itemStateColour(row, job.plan.items[row], job), c.colours[row]) << int(c.status) << " row " << row;
        }
    }

    // A failure names a file; every row of that name fails, whatever its folder.
    job.plan.items.append(textsItem(u"/b/two"_s));
    job.status = Status::finished;
    job.result = TransferResult{};
    // The note has the name of row 0, so matching by name alone would turn that row orange as
    // well.
    job.result->failures = {textsFailure(u"two"_s, FailureKind::permission), textsNote(u"one"_s)};
    EXPECT_FALSE(itemFailed(job.plan.items[0], job)) << "moved, keeping what changed";
    EXPECT_EQ(itemStateSymbol(0, job.plan.items[0], job), u"checkmark.circle.fill"_s);
    for (qsizetype row : {1, 3}) {
        EXPECT_TRUE(itemFailed(job.plan.items[row], job));
        EXPECT_EQ(itemStateSymbol(row, job.plan.items[row], job), u"exclamationmark.triangle.fill"_s);
        EXPECT_EQ(itemStateColour(row, job.plan.items[row], job), RowColour::orange);
    }
    // The status stays finished, so this shows that failures are read from the result and not
    // inferred from the status.
    job.result.reset();
    EXPECT_FALSE(itemFailed(job.plan.items[1], job)) << "no result, no failure";
}

// A full disk gets a message of its own, while a lost volume and a refused permission share the
// waiting one. Without a volume name, "the disk" takes its place inside the same quotation marks.
TEST(TransferStatusTextsTest, StallMessages)
{
    EXPECT_EQ(stallMessage(FailureKind::noSpace, u"Stick"_s),
              u"“Stick” is full. Make room, then try again; nothing has been lost."_s);
    EXPECT_EQ(stallMessage(FailureKind::noSpace, std::nullopt),
              u"“the disk” is full. Make room, then try again; nothing has been lost."_s);
    EXPECT_EQ(stallMessage(FailureKind::volumeGone, u"Backup"_s),
              u"“Backup” is not connected. The transfer waits and goes on when it is back."_s);
    EXPECT_EQ(stallMessage(FailureKind::permission, std::nullopt),
              u"“the disk” is not connected. The transfer waits and goes on when it is back."_s);
}

} // namespace
