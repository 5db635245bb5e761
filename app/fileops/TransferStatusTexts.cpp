/*
 * Turns a job's state into the words, numbers and row marks that its views show. JobState::of()
 * gathers the state from a job, and the functions after it work from that alone, with the time
 * passed in where it matters. Time flows from workingSeconds() to averageSpeed() and on to the
 * speed and remaining-time texts, where a speed of 0 means that none is known yet. Failure counts
 * go through failedItems(), so an item that moved with a mere note is not counted as failed in
 * title, summary or rows.
 */
#include "TransferStatusTexts.h"

#include "ItemNames.h"
#include "TransferConfirmView.h"
#include "app/localization/Localization.h"
#include "core/localization/ByteCount.h"
#include "core/localization/TextFormat.h"
#include "core/platform/LocalURL.h"

#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace TransferStatusTexts {

// The values are passed by position, so they must stay in the order in which JobState takes them.
JobState JobState::of(const TransferJob& job)
{
    return {job.plan(), job.status(), job.progress(), job.result(), job.startedAt(), job.pausedMilliseconds(),
            job.pausedAt()};
}

// Shows at most two units and leaves out those that are zero. In English, 3725 becomes "1 hr, 2
// min" with the last 5 seconds dropped, 90 becomes "1 min, 30 sec" and 7200 just "2 hr". Hours are
// the largest unit, so 90000 gives "25 hr".
QString shortDuration(int64_t seconds)
{
    // Raising the value to at least 1 ensures that one unit is not zero, so the text is never
    // empty.
    seconds = std::max<int64_t>(seconds, 1);
    struct Unit {
        int64_t value;
        QString word;
    };
    std::array<Unit, 2> units = seconds >= 3600
        ? std::array<Unit, 2>{Unit{seconds / 3600, localized(u"hr"_s)},
                              Unit{seconds % 3600 / 60, localized(u"min"_s)}}
        : std::array<Unit, 2>{Unit{seconds / 60, localized(u"min"_s)},
                              Unit{seconds % 60, localized(u"sec"_s)}};
    QStringList parts;
    for (const Unit& unit : units)
        if (unit.value != 0)
            parts.append(QString::number(unit.value) + u' ' + unit.word);
    return parts.join(u", "_s);
}

QString byteCount(int64_t bytes)
{
    return ByteCount::fileStyle(bytes);
}

bool hasProgress(const JobState& job)
{
    return job.progress.completedBytes > 0 || job.progress.completedItems > 0;
}

// A running check of the copy takes over the bar with its own share; a check of 0 bytes counts as
// complete, which also avoids dividing by zero. Without a check, no value means that nothing has
// moved yet. A stall gives a fraction even then, so a job held up before its first byte has a
// definite bar.
std::optional<double> barFraction(const JobState& job)
{
    if (const auto& check = job.progress.checking)
        return check->of > 0 ? std::min(1.0, double(check->bytes) / double(check->of)) : 1.0;
    if (hasProgress(job) || job.progress.stall)
        return job.progress.fraction();
    return std::nullopt;
}

QString checkingText(const JobState& job)
{
    return job.progress.checking ? localized(u"Checking the copy…"_s) : QString();
}

// The rows of the item list: plan order without the skipped items, which matches how the job's
// item total is counted.
QList<TransferItem> transferredItems(const JobState& job)
{
    QList<TransferItem> items;
    for (const TransferItem& item : job.plan.items)
        if (!item.isSkipped())
            items.append(item);
    return items;
}

// The first item that is not skipped stands for the whole job: /home/u/Pictures/a.jpg gives
// "Pictures". A folder without a name of its own, such as the root, is shown by its path.
QString sourceFolderName(const JobState& job)
{
    for (const TransferItem& item : job.plan.items) {
        if (item.isSkipped())
            continue;
        const QUrl folder = item.source.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
        const QString path = folder.isLocalFile() ? folder.toLocalFile() : folder.path();
        const QString name = QFileInfo(path).fileName();
        return name.isEmpty() ? path : name;
    }
    return {};
}

// Cuts off and does not round: 0.999 gives 99, so 100 appears only when the fraction reaches 1.
int percentDone(const JobState& job)
{
    return int(std::trunc(job.progress.fraction() * 100.0));
}

// Time since the start less all pauses. During a pause the count stands still at pausedAt, as
// pausedMilliseconds holds only the earlier pauses. Started 60 s ago with 20 s of ended pauses
// gives 40. The lower limit of 0 covers a system clock that was set back.
double workingSeconds(const JobState& job, const QDateTime& now)
{
    if (!job.startedAt)
        return 0;
    const QDateTime until = job.pausedAt ? *job.pausedAt : now;
    return std::max(double(job.startedAt->msecsTo(until) - job.pausedMilliseconds) / 1000.0, 0.0);
}

// The mean over the whole working time, not the latest speed sample. Up to the first second it
// answers 0, because so short a time would give wild values.
double averageSpeed(const JobState& job, const QDateTime& now)
{
    const double seconds = workingSeconds(job, now);
    if (seconds <= 1.0)
        return 0;
    return double(job.progress.completedBytes) / seconds;
}

static QString plainJobTitle(const JobState& job)
{
    return localizedFormat(job.plan.kind == TransferKind::copy ? u"Copying %ld items"_s : u"Moving %ld items"_s,
                           {qlonglong(job.progress.totalItems)});
}

QString classicJobTitle(const JobState& job)
{
    if (job.status == TransferJob::Status::paused)
        return localized(u"Paused"_s) + titleSeparator + plainJobTitle(job);
    return plainJobTitle(job);
}

QString speedText(const JobState& job, const QDateTime& now)
{
    const double speed = averageSpeed(job, now);
    // Written as a negated comparison so that a value that is not a number is turned away too, not
    // only 0.
    if (!(speed > 0))
        return {};
    return byteCount(int64_t(std::trunc(speed))) + u"/s"_s;
}

QString remainingTimeText(const JobState& job, const QDateTime& now)
{
    const double speed = averageSpeed(job, now);
    // An estimate needs a running job, some progress, a known total and a speed; if one is
    // lacking, the text says it is still being calculated.
    if (!hasProgress(job) || job.status != TransferJob::Status::running || !job.progress.totalBytes
        || !(speed > 0))
        return localized(u"Calculating…"_s);
    // With 30,000,000 of 90,000,000 bytes done in 20 working seconds the speed is 1,500,000 bytes
    // per second, which leaves 40 s. If more bytes were done than planned, the result is negative
    // and is raised to 1 second below.
    const double remaining = double(*job.progress.totalBytes - job.progress.completedBytes) / speed;
    const int64_t seconds = std::max<int64_t>(int64_t(std::llround(remaining)), 1);
    return localizedFormat(u"about %@"_s, {shortDuration(seconds)});
}

// Both numbers stop at 0 in case more was done than the plan foresaw. The size in brackets appears
// only when the total is known.
QString itemsRemainingText(const JobState& job)
{
    const TransferProgress& progress = job.progress;
    QString text = QString::number(std::max<int64_t>(progress.totalItems - progress.completedItems, 0));
    if (progress.totalBytes)
        text += u" ("_s + byteCount(std::max<int64_t>(*progress.totalBytes - progress.completedBytes, 0)) + u')';
    return text;
}

// The file in work comes before the broader name; with neither, the text is empty.
QString currentItemName(const JobState& job)
{
    if (job.progress.currentFile)
        return *job.progress.currentFile;
    return job.progress.currentName.value_or(QString());
}

QString localJobTitle(const JobState& job)
{
    const bool copy = job.plan.kind == TransferKind::copy;
    switch (job.status) {
    case TransferJob::Status::queued:
        return localizedFormat(copy ? u"Waiting to copy %ld items"_s : u"Waiting to move %ld items"_s,
                               {qlonglong(job.progress.totalItems)});
    case TransferJob::Status::running:
    // Both share one title, as classicJobTitle() puts the word for a pause in front by itself.
    case TransferJob::Status::paused:
        return classicJobTitle(job);
    case TransferJob::Status::cancelled:
        return localized(copy ? u"Copy cancelled"_s : u"Move cancelled"_s);
    case TransferJob::Status::finished:
        break;
    }
    // An ended card says how its job ended; the summary below it gives the counts.
    if (const qsizetype failed = job.result ? failedItems(*job.result).size() : 0; failed > 0)
        return localizedFormat(copy ? u"Copy failed for %ld items"_s : u"Move failed for %ld items"_s,
                               {qlonglong(failed)});
    // Reached only by a finished job without failed items. Its records tell how many arrived; the
    // planned total stands in when there is no result.
    const qlonglong arrived = job.result ? job.result->records.size() : job.progress.totalItems;
    return localizedFormat(copy ? u"Copied %ld items"_s : u"Moved %ld items"_s, {arrived});
}

// Each kind needs its own case: one added to the enum without a text here would leave the format
// empty.
QString failureCountText(FailureKind kind, int64_t count)
{
    QString format;
    switch (kind) {
    case FailureKind::volumeGone: format = u"%ld lost the disk"_s; break;
    case FailureKind::noSpace: format = u"%ld out of space"_s; break;
    case FailureKind::permission: format = u"%ld not allowed"_s; break;
    case FailureKind::nameTooLong: format = u"%ld names too long"_s; break;
    case FailureKind::other: format = u"%ld failed"_s; break;
    case FailureKind::nameRefused: format = u"%ld names the disk does not take"_s; break;
    }
    return localizedFormat(format, {qlonglong(count)});
}

QString localJobSummary(const TransferResult& result, const JobState& job)
{
    // An item the read-back did not find whole is no item done.
    QList<TransferRecord> done = result.records;
    // One lost file takes its whole item out of the count: a lost /a/docs/x.txt removes the record
    // of /a/docs. The slash keeps /a/docs2 from being taken for a part of it.
    for (const TransferFailure& lost : result.failures)
        if (lost.lostAfterCopy)
            done.removeIf([&lost](const TransferRecord& record) {
                const QByteArray source = LocalURL::path(record.source);
                const QByteArray path = LocalURL::path(lost.source);
                return path == source || path.startsWith(QByteArray(source + '/'));
            });
    QStringList parts;
    if (job.status == TransferJob::Status::cancelled)
        parts.append(localized(u"Cancelled; originals were not changed"_s));
    parts.append(localizedFormat(u"%ld of %ld done"_s, {qlonglong(done.size()), qlonglong(job.progress.totalItems)}));
    if (result.skipped > 0)
        parts.append(localizedFormat(u"%ld skipped"_s, {qlonglong(result.skipped)}));
    const QList<TransferFailure> failed = failedItems(result);
    // One part for each kind that occurs, in the fixed order of allFailureKinds, whatever order
    // the failures came in.
    for (FailureKind kind : allFailureKinds) {
        const auto count = std::count_if(failed.cbegin(), failed.cend(),
                                         [kind](const TransferFailure& failure) { return failure.kind == kind; });
        if (count > 0)
            parts.append(failureCountText(kind, count));
    }
    if (!done.isEmpty())
        parts.append(localizedFormat(u"last done: %@"_s, {done.last().destination.fileName()}));
    return parts.join(partSeparator);
}

// Finds items whose name was free when planned but which arrived under another: planned as
// /d/a.txt, arrived as "/d/a 2.txt". Items planned with a conflict are left out, since a different
// name is no surprise there. Paths are compared as bytes.
QList<TransferRecord> renamedArrivals(const TransferPlan& plan, const TransferResult& result)
{
    QHash<QByteArray, QByteArray> planned; // source path -> the path planned for it, where that name was free
    for (const TransferItem& item : plan.items)
        if (item.conflict == TransferItem::Conflict::none)
            planned.insert(LocalURL::path(item.source), LocalURL::path(item.destination));
    QList<TransferRecord> renamed;
    for (const TransferRecord& record : result.records) {
        const auto found = planned.constFind(LocalURL::path(record.source));
        if (found != planned.cend() && *found != LocalURL::path(record.destination))
            renamed.append(record);
    }
    return renamed;
}

QString renamedArrivalsText(const QList<TransferRecord>& renamed)
{
    const auto shown = ItemNames::nameOf; // only shown, never turned back into a path
    if (renamed.isEmpty())
        return {};
    if (renamed.size() == 1)
        return localizedFormat(u"“%@” arrived as “%@”: another item took its name meanwhile."_s,
                               {shown(renamed.first().source), shown(renamed.first().destination)});
    // Keeps the message short: of 10 items it names 8 and ends with "…", while the count still
    // says 10.
    constexpr qsizetype shownCount = 8;
    QStringList pairs;
    for (const TransferRecord& record : renamed.mid(0, shownCount))
        pairs.append(shown(record.source) + u" → "_s + shown(record.destination));
    if (renamed.size() > shownCount)
        pairs.append(u"…"_s);
    return localizedFormat(u"%ld items arrived under other names, as other items took theirs meanwhile: %@"_s,
                           {qlonglong(renamed.size()), pairs.join(u", "_s)});
}

// Works on a copy, so the result keeps its notes on items that moved all the same.
QList<TransferFailure> failedItems(const TransferResult& result)
{
    QList<TransferFailure> failed = result.failures;
    failed.removeIf([](const TransferFailure& failure) { return failure.movedKeepingChanged(); });
    return failed;
}

// Before the job has a result no item counts as failed, so rows of an active job show progress
// only.
bool itemFailed(const TransferItem& item, const JobState& job)
{
    if (!job.result)
        return false;
    const QString name = item.source.fileName();
    const QList<TransferFailure> failed = failedItems(*job.result);
    return std::any_of(failed.cbegin(), failed.cend(),
                       [&name](const TransferFailure& failure) { return failure.name == name; });
}

namespace {

struct RowState {
    const char* symbol;
    RowColour colour;
};

// The row is compared with the number of completed items, so rows must be numbered in transfer
// order without skipped items. With 3 completed, rows 0 to 2 are done and row 3 is the current one
// while running; in a pause it waits like the rows after it. After a cancel, row 3 and those after
// it are marked as not done.
RowState transferRowState(qsizetype row, const TransferItem& item, const JobState& job)
{
    using Status = TransferJob::Status;
    // Must be tested first: a finished job marks all other rows as done, and a failed one would be
    // hidden among them.
    if (itemFailed(item, job))
        return {"exclamationmark.triangle.fill", RowColour::orange};
    const int64_t done = job.progress.completedItems;
    switch (job.status) {
    case Status::queued:
    case Status::running:
    case Status::paused:
        if (row < done)
            return {"checkmark.circle.fill", RowColour::green};
        if (row == done && job.status == Status::running)
            return {"arrow.right.circle.fill", RowColour::accent};
        return {"clock", RowColour::secondary};
    case Status::cancelled:
        if (row >= done)
            return {"minus.circle", RowColour::secondary};
        return {"checkmark.circle.fill", RowColour::green};
    case Status::finished:
        break;
    }
    return {"checkmark.circle.fill", RowColour::green};
}

} // namespace

// Takes symbol and colour from the same decision as itemStateColour(), so the two cannot disagree
// about a row.
QString itemStateSymbol(qsizetype row, const TransferItem& item, const JobState& job)
{
    return QString::fromLatin1(transferRowState(row, item, job).symbol);
}

RowColour itemStateColour(qsizetype row, const TransferItem& item, const JobState& job)
{
    return transferRowState(row, item, job).colour;
}

// Only a full disk has a text of its own; any other kind is told as a disk that is not connected.
// Without a volume name, a general word fills the same place in the sentence.
QString stallMessage(FailureKind kind, const std::optional<QString>& volumeName)
{
    const QString name = volumeName ? *volumeName : localized(u"the disk"_s);
    return localizedFormat(kind == FailureKind::noSpace
                               ? u"\u201C%@\u201D is full. Make room, then try again; nothing has been lost."_s
                               : u"\u201C%@\u201D is not connected. The transfer waits and goes on when it is back."_s,
                           {name});
}

} // namespace TransferStatusTexts
