/*
 * Drives whole transfer plans through the engine on real folders and checks the result, the files
 * on disk, the journal and the progress reports together. Most tests run the plan on their own
 * thread through runPlan; those that pause, resume or cancel from outside use BackgroundRun and
 * wait for a held copy or a matching report first. Faults come from I/O objects set on the engine
 * before the run, or from small mounted disks. After nearly every run no temporary may be left,
 * because a leftover would be a hidden partial copy among the user's files.
 */
#include "EngineTestSupport.h"

#include "tests/support/FaultyCopyIO.h"
#include "tests/support/FaultyPlaceIO.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ReturningDisk.h"
#include "tests/support/RewritingCopyIO.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TreeCompare.h"

#include "core/platform/BytePath.h"
#include "core/platform/FileStat.h"
#include "core/platform/Trash.h"
#include "core/transfer/TransferError.h"

#include <QDateTime>

using namespace EngineTest;

namespace {

// Each test gets a source and a destination folder in one scratch folder, and a journal beside
// them. The journal must outlive the engines that hold a pointer to it, which it does here because
// they are locals of the test body.
class TransferEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = scratch(QStringLiteral("engine"));
        // The journal file lies outside both folders, so searches for temporaries and comparisons
        // of trees do not meet it.
        journal_ = std::make_unique<TransferJournal>(url(folder_ + "/journal.json"));
        source_ = folder_ + "/source";
        destination_ = folder_ + "/destination";
        makeFolder(source_);
        makeFolder(destination_);
    }

    // A tmpfs for the tests that need a second volume or a full one.
    QByteArray mountVolume(const QByteArray& name, const QByteArray& size)
    {
        // The mount is kept even when it failed, because callers take the reason for their skip
        // from mounts_.back(). An empty path tells them that there is no volume.
        const QByteArray where = folder_ + '/' + name;
        makeFolder(where);
        mounts_.push_back(std::make_unique<ScratchMount>(where, size));
        return mounts_.back()->mounted() ? where : QByteArray();
    }

    TransferResult runPlan(TransferEngine& engine, const TransferPlan& plan, QList<TransferProgress>* reports = nullptr)
    {
        // Calls the engine on the test's own thread and returns when the run is over, so the list
        // of reports needs no lock.
        return engine.run(plan, [&](const TransferProgress& progress) {
            if (reports)
                reports->append(progress);
        });
    }

    QByteArray folder_;
    QByteArray source_;
    QByteArray destination_;
    std::unique_ptr<TransferJournal> journal_;
    // Keeps the mounts up until the fixture is destroyed, after the test body and its engines are
    // done.
    std::vector<std::unique_ptr<ScratchMount>> mounts_;
};


TEST_F(TransferEngineTest, copiesItemsThroughJournaledTemporaries)
{
    writeSized(source_ + "/report.pdf", 3000);
    makeFolder(source_ + "/photos");
    makeFolder(source_ + "/photos/2023");
    writeSized(source_ + "/photos/a.jpg", 1000);
    writeSized(source_ + "/photos/2023/b.jpg", 2000);
    // No sizes are given, so the engine has to measure the items before its first report.
    TransferPlan plan(TransferKind::copy, url(destination_),
                      {item(source_ + "/report.pdf", destination_), item(source_ + "/photos", destination_)});

    TransferEngine engine(true, journal_.get());
    QList<TransferProgress> reports;
    bool temporaryJournaled = false;
    const TransferResult result = engine.run(plan, [&](const TransferProgress& progress) {
        reports.append(progress);
        // The journal can only be caught in use from inside the callback, because its entries are
        // gone once the run returns. One sighting is enough, and later reports must not reset the
        // flag.
        for (const TransferJournal::Entry& entry : journal_->entries())
            temporaryJournaled = temporaryJournaled || entry.temporaryPath.contains(u"/.vorel-");
    });

    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.failures.size(), 0);
    EXPECT_EQ(result.copiedURLs(), (QList<QUrl>{url(destination_ + "/report.pdf"), url(destination_ + "/photos")}));
    // Compares the trees in full, so a lost subfolder shows up as well as a wrong file.
    EXPECT_EQ(TreeCompare::differences(source_ + "/photos", destination_ + "/photos"), QStringList());
    EXPECT_EQ(readFile(destination_ + "/report.pdf"), readFile(source_ + "/report.pdf"));
    EXPECT_TRUE(temporaryJournaled);
    EXPECT_EQ(journal_->entries(), QList<TransferJournal::Entry>());
    EXPECT_EQ(temporariesIn(destination_), QList<QByteArray>());

    ASSERT_GE(reports.size(), 4);
    EXPECT_EQ(reports.first().totalItems, 2);
    // 3000 for the report plus 1000 and 2000 for the two photos.
    EXPECT_EQ(reports.first().totalBytes, 6000); // measured, as the plan had no sizes
    const TransferProgress& last = reports.last();
    EXPECT_EQ(last.completedItems, 2);
    EXPECT_EQ(last.completedBytes, 6000);
    // Items and files are counted apart: the folder is one item of the plan but holds two files,
    // so two items make three files.
    EXPECT_EQ(last.completedFiles, 3);
    EXPECT_FALSE(last.currentName);
    bool sawInnerFile = false;
    // The path is relative to the item being copied, so "photos" itself is not part of it.
    for (const TransferProgress& progress : reports)
        sawInnerFile = sawInnerFile || progress.currentFile == QStringLiteral("2023/b.jpg");
    EXPECT_TRUE(sawInnerFile);
}

TEST_F(TransferEngineTest, picksTheNameAnItemArrivesUnder)
{
    // Builds a name whose length in bytes is three times its length in characters, to tell a limit
    // on bytes from one on characters.
    const auto threeByteCharacters = [](int count) {
        QByteArray made;
        for (int i = 0; i < count; ++i)
            made += "\xE6\x97\xA5"; // one character, three bytes
        return made;
    };
    struct Case {
        const char* name;
        QByteArray source;         // made in source_
        bool folder;
        QList<QByteArray> present; // already in destination_
        TransferItem::Conflict conflict;
        ConflictResolution resolution;
        QByteArray arrivesAs;
    };
    // The limit counts bytes. 249 letters and " 2.txt" make 255. The three-byte name starts at 2 +
    // 83 * 3 + 4 = 255; with the number it would be 257, so one whole character goes and 2 + 82 *
    // 3 + 2 + 4 = 254 are left. In the last case the extension fills the name, so the number goes
    // to the very end: 2 + 251 + 2 = 255.
    const Case cases[] = {
        {"keep both after two taken names", "report.pdf", false, {"report.pdf", "report 2.pdf"},
         TransferItem::Conflict::existingItem, ConflictResolution::keepBoth, "report 3.pdf"},
        {"a folder keeps its dot", "a.b", true, {"a.b"}, TransferItem::Conflict::existingItem,
         ConflictResolution::keepBoth, "a.b 2"},
        {"replace whose target vanished", "gone.txt", false, {}, TransferItem::Conflict::existingItem,
         ConflictResolution::replace, "gone.txt"},
        {"a name taken after planning", "late.txt", false, {"late.txt"}, TransferItem::Conflict::none,
         ConflictResolution::skip, "late 2.txt"},
        // A name at the disk's limit of 255 bytes is shortened before its number.
        {"keep both on an ASCII name of 255 bytes", QByteArray(251, 'a') + ".txt", false,
         {QByteArray(251, 'a') + ".txt"}, TransferItem::Conflict::existingItem, ConflictResolution::keepBoth,
         QByteArray(249, 'a') + " 2.txt"},
        {"keep both on a name of three-byte characters, never cutting one", "ab" + threeByteCharacters(83) + ".txt", false,
         {"ab" + threeByteCharacters(83) + ".txt"}, TransferItem::Conflict::existingItem, ConflictResolution::keepBoth,
         "ab" + threeByteCharacters(82) + " 2.txt"},
        {"keep both on a name of 255 bytes without extension", QByteArray(255, 'n'), false, {QByteArray(255, 'n')},
         TransferItem::Conflict::existingItem, ConflictResolution::keepBoth, QByteArray(253, 'n') + " 2"},
        {"keep both on an extension that leaves no room", "a." + QByteArray(253, 'e'), false,
         {"a." + QByteArray(253, 'e')}, TransferItem::Conflict::existingItem, ConflictResolution::keepBoth,
         "a." + QByteArray(251, 'e') + " 2"},
    };
    for (const Case& c : cases) {
        // The cases share both folders and nothing is removed between them, so no two may use the
        // same names.
        SCOPED_TRACE(c.name);
        if (c.folder)
            makeFolder(source_ + '/' + c.source);
        else
            writeFile(source_ + '/' + c.source, "new");
        // The names are taken before the run starts. For "late.txt" the plan still says there is
        // no conflict, so the engine has to notice the taken name itself and choose a free one
        // instead of overwriting or skipping.
        for (const QByteArray& name : c.present)
            writeFile(destination_ + '/' + name, "old");
        TransferEngine engine(true, journal_.get());
        const TransferResult result =
            runPlan(engine, TransferPlan(TransferKind::copy, url(destination_),
                                         {item(source_ + '/' + c.source, destination_, c.conflict, c.resolution)}));
        ASSERT_EQ(result.records.size(), 1);
        EXPECT_EQ(result.records[0].destination, url(destination_ + '/' + c.arrivesAs));
        // Whatever name was chosen, the items already there must be untouched.
        for (const QByteArray& name : c.present)
            EXPECT_EQ(readFile(destination_ + '/' + name), "old");
    }
}

TEST_F(TransferEngineTest, movesWithinAVolumeByRenaming)
{
    writeSized(source_ + "/a.txt", 10);
    makeFolder(source_ + "/folder");
    writeSized(source_ + "/folder/inner", 20);
    TransferPlan plan(TransferKind::move, url(destination_),
                      {item(source_ + "/a.txt", destination_, TransferItem::Conflict::none, ConflictResolution::skip, 10),
                       item(source_ + "/folder", destination_, TransferItem::Conflict::none, ConflictResolution::skip, 20)});
    // No fault is set; the object only counts the bytes that pass through it.
    FaultyCopyIO io;
    TransferEngine engine(true, journal_.get());
    engine.setCopyIO(&io);
    bool journaled = false;
    QList<TransferProgress> reports;
    const TransferResult result = engine.run(plan, [&](const TransferProgress& progress) {
        reports.append(progress);
        // A rename has no moment at which half a copy exists, so it needs no temporary and no
        // journal entry.
        journaled = journaled || !journal_->entries().isEmpty();
    });
    EXPECT_EQ(result.records.size(), 2);
    EXPECT_FALSE(exists(source_ + "/a.txt"));
    EXPECT_EQ(readFile(destination_ + "/folder/inner"), QByteArray(20, 'v'));
    EXPECT_FALSE(journaled);
    // A copy followed by a delete would leave the same files behind, so only the byte count proves
    // that the items were renamed.
    EXPECT_EQ(io.bytes, 0);
    // The bytes still count as done although none were copied: 10 + 20, the sizes given in the
    // plan. Otherwise the progress would end below its total.
    EXPECT_EQ(reports.last().completedBytes, 30);
    EXPECT_EQ(reports.last().completedFiles, 2);
}

TEST_F(TransferEngineTest, replacedItemGoesToTheTrash)
{
    writeFile(source_ + "/notes.txt", "new");
    writeFile(destination_ + "/notes.txt", "old");
    TransferEngine engine(true, journal_.get());
    const TransferResult result = runPlan(
        engine, TransferPlan(TransferKind::copy, url(destination_),
                             {item(source_ + "/notes.txt", destination_, TransferItem::Conflict::existingItem,
                                   ConflictResolution::replace)}));
    ASSERT_EQ(result.records.size(), 1);
    EXPECT_EQ(readFile(destination_ + "/notes.txt"), "new");
    // Setting aside is the fallback for when the trash does not take the old item, so it must stay
    // unused here.
    EXPECT_TRUE(result.setAside.isEmpty());
    const QByteArray trashed = Trash::homeTrash() + "/files/notes.txt";
    EXPECT_EQ(readFile(trashed), "old");
    ASSERT_TRUE(Trash::entry(trashed));
    // The trash entry has to name the path the user knew, or the old file could not be put back
    // where it was.
    EXPECT_EQ(Trash::entry(trashed)->originalPath, destination_ + "/notes.txt");
}

TEST_F(TransferEngineTest, replacedItemIsSetAsideWhereTheTrashRefusesIt)
{
    const QByteArray volume = mountVolume("volume", "4m");
    if (volume.isEmpty())
        GTEST_SKIP() << mounts_.back()->reason().toStdString();
    // A file where the volume's trash folder would go: the trash refuses.
    writeFile(volume + "/.Trash-" + QByteArray::number(::geteuid()), "blocks the trash");
    makeFolder(volume + "/Photos");
    makeFolder(volume + "/Photos/2023");
    // The target lies two folders deep, to show that an item set aside keeps its path from the top
    // of the volume.
    const QByteArray target = volume + "/Photos/2023";
    for (const QByteArray& name : {QByteArray("one.jpg"), QByteArray("two.jpg")}) {
        writeFile(source_ + '/' + name, "new " + name);
        writeFile(target + '/' + name, "old " + name);
    }
    makeFolder(source_ + "/again");
    writeFile(source_ + "/again/one.jpg", "newer");

    TransferEngine engine(true, journal_.get());
    const auto replacing = [&](const QByteArray& source) {
        return item(source, target, TransferItem::Conflict::existingItem, ConflictResolution::replace);
    };
    const QDateTime before = QDateTime::currentDateTime();
    const TransferResult first = runPlan(engine, TransferPlan(TransferKind::copy, url(target),
                                                              {replacing(source_ + "/one.jpg"), replacing(source_ + "/two.jpg")}));
    ASSERT_EQ(first.setAside.size(), 2);
    const QByteArray aside = path(first.setAside[0].destination);
    // The path reads volume, ".vorel-replaced", a time stamp, then "Photos/2023/one.jpg". Cutting
    // it before "/Photos" leaves the folder named by the stamp.
    const QByteArray stampFolder = aside.left(aside.indexOf("/Photos/2023/one.jpg"));
    EXPECT_TRUE(stampFolder.startsWith(QByteArray(volume + "/.vorel-replaced/"))) << aside.constData();
    const QDateTime stamp = QDateTime::fromString(QString::fromLatin1(stampFolder.mid(stampFolder.lastIndexOf('/') + 1)),
                                                  QStringLiteral("yyyy-MM-dd HHmmss"));
    // The clock may move on between taking "before" and naming the folder, so a few seconds are
    // allowed.
    EXPECT_LE(qAbs(stamp.secsTo(before)), 5);
    EXPECT_EQ(first.setAside[0].source, url(target + "/one.jpg"));
    // Both items of one run share one stamp folder.
    EXPECT_EQ(first.setAside[1].destination, url(stampFolder + "/Photos/2023/two.jpg"));
    EXPECT_EQ(readFile(aside), "old one.jpg");
    EXPECT_EQ(readFile(target + "/one.jpg"), "new one.jpg");

    // A second item of the same name in the same folder of one run becomes "name 2".
    TransferEngine second(true, journal_.get());
    const TransferResult again = runPlan(second, TransferPlan(TransferKind::copy, url(target),
                                                              {replacing(source_ + "/again/one.jpg")}));
    ASSERT_EQ(again.setAside.size(), 1);
    // The stamp counts whole seconds. If this run falls into the same second as the first, its
    // folder already holds "one.jpg" and the item becomes "one 2.jpg"; a second later it gets a
    // new folder and keeps its name. Either is right.
    EXPECT_TRUE(path(again.setAside[0].destination).endsWith("/Photos/2023/one.jpg")
                || path(again.setAside[0].destination).endsWith("/Photos/2023/one 2.jpg"));
    EXPECT_EQ(readFile(target + "/one.jpg"), "newer");
}

TEST_F(TransferEngineTest, pauseHoldsTheCopyAndResumeFinishesIt)
{
    writeSized(source_ + "/big", 8 * 1024 * 1024);
    FaultyCopyIO io;
    // Without a clone or a range copy the data has to pass through plain reads and writes, which
    // the hold can stop part of the way. A clone could finish the file in one step and leave
    // nothing to pause.
    io.cloneMissing = true;
    io.rangeMissing = true;
    io.holdAfterBytes = 1024 * 1024;
    TransferEngine engine(true, journal_.get());
    engine.setCopyIO(&io);
    BackgroundRun run(engine, TransferPlan(TransferKind::copy, url(destination_), {item(source_ + "/big", destination_)}));
    // The pause must fall inside the copy. Waiting for the hold first, and releasing it only after
    // pause(), makes that certain whatever the speed of the machine.
    io.waitUntilHeld();
    engine.pause();
    EXPECT_TRUE(engine.isPaused());
    io.release();
    // Read after the release, so the chunk that was held may or may not be counted yet; the bound
    // of 1 MiB below allows for both.
    const int64_t atPause = io.bytes;
    // Bounded negative check: a paused run neither finishes nor moves more than the chunk in flight.
    EXPECT_EQ(run.future().wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_LE(io.bytes - atPause, 1024 * 1024);
    engine.resume();
    // Waits for the run to end. Without the resume above this would block forever.
    const TransferResult result = run.result();
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(readFile(destination_ + "/big").size(), 8 * 1024 * 1024);
}

TEST_F(TransferEngineTest, cancelEndsTheRunAndLeavesNoTemporary)
{
    struct Case {
        const char* name;
        bool pausedFirst;
    };
    // A paused run is waiting, so a cancel has to wake it as well as stop it. Without that the
    // second case would hang in result().
    for (const Case& c : {Case{"in the middle of a file", false}, Case{"while paused", true}}) {
        SCOPED_TRACE(c.name);
        writeSized(source_ + "/big", 8 * 1024 * 1024);
        writeSized(source_ + "/after", 10);
        FaultyCopyIO io;
        io.cloneMissing = true;
        io.rangeMissing = true;
        io.holdAfterBytes = 2 * 1024 * 1024;
        TransferEngine engine(true, journal_.get());
        engine.setCopyIO(&io);
        BackgroundRun run(engine, TransferPlan(TransferKind::copy, url(destination_),
                                               {item(source_ + "/big", destination_), item(source_ + "/after", destination_)}));
        io.waitUntilHeld();
        if (c.pausedFirst)
            engine.pause();
        // Cancelling before the release keeps the copy from finishing first, which would leave a
        // record and make the test depend on timing.
        engine.cancel();
        io.release();
        const TransferResult result = run.result();
        EXPECT_TRUE(result.cancelled);
        EXPECT_TRUE(result.records.isEmpty());
        // An item stopped by a cancel is neither a success nor a failure, so both lists stay
        // empty.
        EXPECT_TRUE(result.failures.isEmpty());
        EXPECT_EQ(temporariesIn(destination_), QList<QByteArray>());
        EXPECT_FALSE(exists(destination_ + "/big"));
        EXPECT_FALSE(exists(destination_ + "/after"));
        EXPECT_EQ(journal_->entries(), QList<TransferJournal::Entry>());
        // The last report must not go on naming an item that is no longer being copied.
        EXPECT_FALSE(run.reports().last().currentName);

        // A cancelled engine ends every later run at once, without measuring.
        QList<TransferProgress> reports;
        // A cancel is final for its engine, so work that follows it needs a new one. The total
        // stays unset because the sizes were not even looked up.
        const TransferResult later = runPlan(engine, TransferPlan(TransferKind::copy, url(destination_),
                                                                  {item(source_ + "/after", destination_)}), &reports);
        EXPECT_TRUE(later.cancelled);
        EXPECT_FALSE(reports.first().totalBytes);
        EXPECT_FALSE(exists(destination_ + "/after"));
    }
}

// A full disk is a stall, whichever way the disk says so: a tmpfs with
// ENOSPC, a FAT disk served through FUSE with EPERM.
TEST_F(TransferEngineTest, fullDestinationStallsUntilSpaceIsFreed)
{
    // Each disk holds about 8 MiB. With a filler of 5 MiB at most 3 MiB are free, too little for a
    // video of 4 MiB but enough once the filler is gone.
    const struct {
        QByteArray name;
        ScratchMount::Kind kind;
        QByteArray size;
    } disks[] = {
        {"small-disk", ScratchMount::Kind::tmpfs, "8m"},
        {"small-fat-disk", ScratchMount::Kind::fusefatImage, QByteArray::number(8 << 20)},
    };
    for (const auto& disk : disks) {
        SCOPED_TRACE(disk.name.constData());
        QByteArray volume = folder_ + '/' + disk.name;
        makeFolder(volume);
        mounts_.push_back(std::make_unique<ScratchMount>(volume, disk.size, disk.kind));
        FaultyCopyIO io;
        QByteArray filler;
        if (mounts_.back()->mounted()) {
            filler = volume + "/filler";
            writeSized(filler, 5 * 1024 * 1024);
        } else if (disk.kind == ScratchMount::Kind::tmpfs) {
            // Without a mount, a disk that is full until told otherwise.
            volume.clear();
            io.failCode = ENOSPC;
            io.failAfterBytes = 1024 * 1024;
        } else {
            std::fprintf(stderr, "SKIPPED LOUDLY: %s: %s\n", disk.name.constData(), qPrintable(mounts_.back()->reason()));
            // Only this disk is left out. GTEST_SKIP would end the whole test and mark it skipped
            // although the tmpfs part had run.
            continue;
        }
        const QByteArray target = volume.isEmpty() ? destination_ : volume;
        writeSized(source_ + "/video", 4 * 1024 * 1024);
        TransferEngine engine(true, journal_.get());
        engine.setCopyIO(&io);
        BackgroundRun run(engine, TransferPlan(TransferKind::copy, url(target), {item(source_ + "/video", target)}));

        // A stall, or the end of a run that failed the item instead.
        const TransferProgress stalled = run.waitFor(
            [](const TransferProgress& p) { return p.stall.has_value() || p.completedItems == 1; });
        // The text after << is built only when the check fails. The report then came from a
        // finished item, so result() does not block.
        ASSERT_TRUE(stalled.stall) << run.result().failures.value(0).message.toStdString();
        EXPECT_EQ(stalled.stall->kind, FailureKind::noSpace);
        if (!volume.isEmpty()) {
            EXPECT_EQ(stalled.stall->volumeName, QString::fromUtf8(disk.name));
        }
        // A stall leaves the engine paused, so the same resume() that ends a pause also starts the
        // retry.
        EXPECT_TRUE(engine.isPaused());
        // The partial copy has to go at once: on a full disk it takes up the very space the retry
        // needs.
        EXPECT_EQ(temporariesIn(target), QList<QByteArray>()); // the failed attempt's temporary is gone

        if (!filler.isEmpty()) {
            ASSERT_EQ(::unlink(filler.constData()), 0);
        }
        // The engine is paused and copies nothing, so the fault can be cleared here. It has to be
        // gone before resume(), or the retry would stall again.
        io.failCode = 0;
        engine.resume();
        const TransferResult result = run.result();
        EXPECT_FALSE(result.cancelled);
        EXPECT_TRUE(result.failures.isEmpty());
        EXPECT_EQ(readFile(target + "/video").size(), 4 * 1024 * 1024);
        // The last report must not still show the stall that was overcome.
        EXPECT_FALSE(run.reports().last().stall);
        EXPECT_EQ(journal_->entries(), QList<TransferJournal::Entry>());
    }
}

TEST_F(TransferEngineTest, vanishedVolumeStallsAndCancelEndsTheRun)
{
    writeSized(source_ + "/file", 3 * 1024 * 1024);
    FaultyCopyIO io;
    // EIO alone would be an ordinary failure and the run would go on. Only the volume being gone
    // turns it into a stall.
    io.failCode = EIO;
    io.failAfterBytes = 1024 * 1024;
    // Atomic because the engine asks isMounted from the run's thread while the flag belongs to the
    // test.
    std::atomic<bool> mounted{true};
    TransferEngine engine(true, journal_.get());
    engine.setCopyIO(&io);
    VolumeWatch watch({});
    // Nothing has to be mounted at this path, because isMounted is replaced too. The name in the
    // stall is its last component.
    watch.mountPoints = {url("/media/backup-disk")};
    watch.isMounted = [&](const QUrl&) { return mounted.load(); };
    engine.setVolumeWatch(watch);
    mounted = false; // the disk is pulled before the copy reaches its error
    BackgroundRun run(engine, TransferPlan(TransferKind::copy, url(destination_), {item(source_ + "/file", destination_)}));
    const TransferProgress stalled = run.waitFor([](const TransferProgress& p) { return p.stall.has_value(); });
    EXPECT_EQ(stalled.stall->kind, FailureKind::volumeGone);
    EXPECT_EQ(stalled.stall->volumeName, QStringLiteral("backup-disk"));
    // A stalled run waits for a decision; cancelling ends it, and the error that caused the stall
    // is dropped instead of being recorded as a failure.
    engine.cancel();
    const TransferResult result = run.result();
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.failures.isEmpty());
    EXPECT_EQ(temporariesIn(destination_), QList<QByteArray>());
}

// A disk that goes away while an item is written onto it, and comes back.
// The failed attempt's temporary went with the disk: it stays noted in the
// journal while it is out of sight, and the retry removes it before it
// writes, on a disk with no room for two copies. Nothing of it is left.
TEST_F(TransferEngineTest, aDiskThatWentAwayKeepsNoCopyOfTheFailedAttempt)
{
    const struct {
        const char* what;
        TransferKind kind;
        QByteArray inside; // the destination folder on the disk
    } cases[] = {
        {"a copy onto the disk's top folder", TransferKind::copy, ""},
        {"a copy into a folder on the disk", TransferKind::copy, "/backups"},
        {"a move onto the disk's top folder", TransferKind::move, ""},
        {"a move into a folder on the disk", TransferKind::move, "/backups"},
    };
    // The file takes 2 MiB of a 3 MiB disk. The first attempt's copy and a second one would need
    // up to 4 MiB, so the retry can only fit if it removes the old temporary first.
    constexpr qsizetype size = 2 * 1024 * 1024;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray name = "disk-" + QByteArray::number(index++);
        ReturningDisk disk(folder_ + '/' + name, "3m");
        if (!disk.mounted())
            GTEST_SKIP() << disk.reason().toStdString();
        const QByteArray target = disk.folder() + c.inside;
        if (!c.inside.isEmpty())
            makeFolder(target);
        const QByteArray source = source_ + "/video.bin";
        writeSized(source, size);
        FaultyCopyIO io;
        // Holds the copy half way, at 1 MiB, so that a temporary exists when the disk leaves.
        io.holdAfterBytes = size / 2;
        TransferEngine engine(true, journal_.get());
        engine.setCopyIO(&io);
        BackgroundRun run(engine, TransferPlan(c.kind, url(target), {item(source, target)}));

        ASSERT_TRUE(io.waitUntilHeld());
        // Remembers the temporary's path now, because it is out of sight once the disk is away.
        const QList<QByteArray> first = temporariesIn(target);
        ASSERT_EQ(first.size(), 1);
        // The journal's paths as bytes, to be compared directly with what temporariesIn finds. It
        // is read anew at each call.
        const auto noted = [&] {
            QList<QByteArray> paths;
            for (const TransferJournal::Entry& entry : journal_->entries())
                paths.append(FileOps::encodePath(entry.temporaryPath));
            return paths;
        };
        ASSERT_TRUE(disk.leave()); // half way; what was open on it still takes the rest
        io.release();
        const TransferProgress stalled = run.waitFor(
            [](const TransferProgress& p) { return p.stall.has_value() || p.completedItems == 1; });
        ASSERT_TRUE(stalled.stall) << run.result().failures.value(0).message.toStdString();
        EXPECT_EQ(stalled.stall->kind, FailureKind::volumeGone);
        EXPECT_EQ(stalled.stall->volumeName, QString::fromUtf8(name));
        // While the disk is away its files can still be reached through the store, so the test can
        // look at the temporary where the engine cannot.
        const QByteArray onDisk = disk.store() + c.inside + '/' + BytePath::name(first[0]);
        EXPECT_TRUE(exists(onDisk)) << "the first attempt's copy is away with the disk";
        EXPECT_EQ(noted(), first) << "and still noted";

        ASSERT_TRUE(disk.comeBack());
        // The same file is back under the same path. The engine has not touched it yet, because it
        // is still paused.
        EXPECT_EQ(temporariesIn(target), first);
        engine.resume();
        int stalls = 0;
        // waitFor starts again at the first report, so the stall already seen is counted too. A
        // count of two therefore means that the retry stalled as well.
        const TransferProgress next = run.waitFor([&](const TransferProgress& p) {
            stalls += p.stall.has_value();
            return stalls == 2 || p.completedItems == 1;
        });
        if (next.stall) {
            ADD_FAILURE() << "the retry stalled: " << toString(next.stall->kind).toStdString();
            // Without the cancel the stalled run would never end and result() would block.
            engine.cancel();
        }
        const TransferResult result = run.result();
        EXPECT_FALSE(result.cancelled);
        EXPECT_TRUE(result.failures.isEmpty());
        EXPECT_EQ(readFile(target + "/video.bin").size(), size);
        // Looks in the store as well, since a leftover on the disk itself is what this test is
        // about.
        EXPECT_FALSE(exists(onDisk));
        EXPECT_EQ(temporariesIn(target), QList<QByteArray>());
        EXPECT_EQ(noted(), QList<QByteArray>());
        // A copy keeps its source; a move removes it once the retry has succeeded.
        EXPECT_EQ(exists(source), c.kind == TransferKind::copy);
    }
}

TEST_F(TransferEngineTest, ordinaryFailuresAreRecordedAndTheRunGoesOn)
{
    // Larger than the 1 MiB after which the fault strikes, so the fault falls inside this file.
    writeSized(source_ + "/first", 2 * 1024 * 1024);
    writeSized(source_ + "/second", 10);
    FaultyCopyIO io;
    io.failCode = EIO;
    io.failAfterBytes = 1024 * 1024;
    // The fault strikes once, so the second item meets a disk that works again.
    io.failLimit = 1;
    TransferEngine engine(true, journal_.get());
    engine.setCopyIO(&io);
    const TransferResult result = runPlan(engine, TransferPlan(TransferKind::copy, url(destination_),
                                                               {item(source_ + "/first", destination_),
                                                                item(source_ + "/second", destination_)}));
    ASSERT_EQ(result.failures.size(), 1);
    EXPECT_EQ(result.failures[0].name, QStringLiteral("first"));
    // This kind does not stall, so the run goes straight on to the next item without waiting for
    // anyone.
    EXPECT_EQ(result.failures[0].kind, FailureKind::other);
    EXPECT_EQ(result.failures[0].message, QStringLiteral("A disk error occurred.")) << "the card names the item";
    EXPECT_EQ(result.copiedURLs(), QList<QUrl>{url(destination_ + "/second")});
    EXPECT_FALSE(exists(destination_ + "/first"));
    EXPECT_EQ(temporariesIn(destination_), QList<QByteArray>());
}

// A file another program writes to while it is copied is read again: its
// copy holds one version whole, dated as that version; one that changes on
// every read fails, and the item it was to replace stays.
TEST_F(TransferEngineTest, aSourceWrittenToWhileItIsCopiedIsReadAgainOrFails)
{
    // Three blocks of 128 KiB and five bytes more: the length, 393221, is not a multiple of the
    // block, so the end of the file is a short read.
    const QByteArray original(3 * 128 * 1024 + 5, 'o');
    const int64_t dated = 1'500'000'000;
    int index = 0;
    for (const RewritingCopyIO::Case& c : RewritingCopyIO::cases(original, dated)) {
        SCOPED_TRACE(c.what);
        // Each case gets a numbered folder on both sides, so no version written in one case can be
        // taken for that of another.
        const QByteArray from = source_ + '/' + QByteArray::number(index);
        const QByteArray to = destination_ + '/' + QByteArray::number(index++);
        makeFolder(from);
        makeFolder(to);
        writeFile(from + "/doc.bin", original);
        RewritingCopyIO::date(from + "/doc.bin", dated);
        writeFile(to + "/doc.bin", "old");
        // Where a case asks for it, this keeps the source open for writing until the end of the
        // loop body, so through the whole run.
        const auto writer = c.holdsOpen ? c.holdsOpen(from + "/doc.bin") : nullptr;
        RewritingCopyIO io("doc.bin", c.change);
        TransferEngine engine(true, journal_.get());
        engine.setCopyIO(&io);
        const TransferResult result = runPlan(
            engine, TransferPlan(TransferKind::copy, url(to),
                                 {item(from + "/doc.bin", to, TransferItem::Conflict::existingItem,
                                       ConflictResolution::replace)}));
        EXPECT_EQ(temporariesIn(to), QList<QByteArray>());
        // An empty value marks a case in which no read stays undisturbed, so the item has to fail
        // and the old one must keep its place.
        if (c.arrives.isEmpty()) {
            ASSERT_EQ(result.failures.size(), 1);
            EXPECT_EQ(result.failures[0].message, QStringLiteral("“doc.bin” changed while it was copied."));
            EXPECT_EQ(result.failures[0].kind, FailureKind::other);
            EXPECT_TRUE(result.records.isEmpty());
            EXPECT_EQ(readFile(to + "/doc.bin"), "old");
            continue;
        }
        EXPECT_TRUE(result.failures.isEmpty()) << result.failures.value(0).message.toStdString();
        const QByteArray arrived = readFile(to + "/doc.bin");
        // Compared with EXPECT_TRUE because EXPECT_EQ would print both contents, hundreds of
        // kilobytes each, when they differ.
        EXPECT_TRUE(arrived == c.arrives) << arrived.size() << " bytes starting " << arrived.left(8).constData();
        const auto copy = FileStat::of(to + "/doc.bin");
        ASSERT_TRUE(copy.has_value());
        // The date has to belong to the version that arrived, not to an earlier one that was read
        // and thrown away. Otherwise a later comparison by time would take the wrong file for the
        // newer one.
        EXPECT_EQ(copy->modified, (FileTimestamp{c.arrivesDated, 0}));
    }
}

// A file another program holds open for writing is read twice: the second
// read, which confirms the copy, shows how far it is, and a cancel during it
// ends the run as fast as one during the first read; the item the copy was
// to replace stays.
TEST_F(TransferEngineTest, aCancelDuringTheReadThatChecksACopyEndsItAndKeepsTheOldItem)
{
    // Much larger than the 1 MiB allowed below, so a second read that ran to its end would clearly
    // break the bound.
    constexpr int64_t size = 64 * 1024 * 1024;
    writeSized(source_ + "/disk.img", size);
    writeFile(destination_ + "/disk.img", "old");
    // Nothing is written through it. An open writer alone is enough to make the engine read the
    // source a second time.
    const int writer = ::open(QByteArray(source_ + "/disk.img").constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    FaultyCopyIO io;
    TransferEngine engine(true, journal_.get());
    engine.setCopyIO(&io);
    QList<TransferProgress::Check> checks;
    const TransferResult result = engine.run(
        TransferPlan(TransferKind::copy, url(destination_),
                     {item(source_ + "/disk.img", destination_, TransferItem::Conflict::existingItem,
                           ConflictResolution::replace)}),
        [&](const TransferProgress& progress) {
            // Set only while the copy is being checked, so reports from the first read pass by.
            if (!progress.checking)
                return;
            checks.append(*progress.checking);
            EXPECT_EQ(progress.completedBytes, size) << "the first read is done";
            // Called from inside the callback, so the cancel takes hold before the check goes any
            // further.
            engine.cancel();
        });
    ::close(writer);
    // A single report, at byte 0 of the whole size: after the cancel no further step of the check
    // may be reported.
    EXPECT_EQ(checks, (QList<TransferProgress::Check>{{0, size}}));
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.failures.isEmpty());
    EXPECT_TRUE(result.records.isEmpty());
    EXPECT_LE(io.bytesRead.load(), size + 1024 * 1024) << "the second read ends at the part it was reading";
    const QByteArray target = readFile(destination_ + "/disk.img");
    EXPECT_TRUE(target == "old") << target.size() << " bytes starting " << target.left(8).constData();
    EXPECT_EQ(temporariesIn(destination_), QList<QByteArray>());
    EXPECT_EQ(journal_->entries(), QList<TransferJournal::Entry>());
}

// A copy that arrived whole in its temporary but cannot take its name (a
// disk that refuses the name, a name too long for it): the failure names the
// item, never the hidden temporary, and no temporary is left.
TEST_F(TransferEngineTest, aFailureToTakeItsNameNamesTheItemNotItsTemporary)
{
    writeSized(source_ + "/report.pdf", 100);
    for (const int code : {EPERM, EINVAL, ENAMETOOLONG, EIO}) {
        SCOPED_TRACE(code);
        FaultyPlaceIO io;
        // The first attempt to place an item fails, which comes after all its data was written to
        // the temporary.
        io.failCall = 1;
        io.failCode = code;
        TransferEngine engine(true, journal_.get());
        engine.setPlaceIO(&io);
        const TransferResult result = runPlan(
            engine, TransferPlan(TransferKind::copy, url(destination_), {item(source_ + "/report.pdf", destination_)}));
        ASSERT_EQ(result.failures.size(), 1);
        EXPECT_EQ(result.failures[0].name, QStringLiteral("report.pdf"));
        // The expected text is built from the final path. An error passed on as it came from the
        // failed rename would speak of the temporary instead.
        EXPECT_EQ(result.failures[0].message,
                  PlatformError::posix(code, destination_ + "/report.pdf").localizedDescription());
        EXPECT_FALSE(result.failures[0].message.contains(QStringLiteral(".vorel-")));
        EXPECT_FALSE(exists(destination_ + "/report.pdf"));
        EXPECT_EQ(temporariesIn(destination_), QList<QByteArray>());
    }
}

// The reason of a failure follows the error and the disk, not the name: a
// disk that takes ":" and "?" (as every Linux file system does) refusing an
// item for another reason (a file that may not be changed: EPERM) gives
// that reason whatever the name holds, while a disk that refuses such names
// (FAT) fails the item with that reason, as a name no retry mends.
TEST_F(TransferEngineTest, aNameTheDiskDoesNotTakeFailsWithThatReason)
{
    // The same name with different errors, then a plain name with EPERM: the kind has to follow
    // the error, and a ":" in the name must not change it.
    const struct {
        QByteArray name;
        int code;
        FailureKind kind;
    } cases[] = {
        {"a:b.txt", EPERM, FailureKind::permission},
        {"a:b.txt", EINVAL, FailureKind::other},
        {"a:b.txt", EIO, FailureKind::other},
        {"plain.txt", EPERM, FailureKind::permission},
    };
    for (const auto& c : cases) {
        // The inner brackets matter: they make a std::string first. Without them the character
        // would be added to the pointer as an offset.
        SCOPED_TRACE(c.name.constData() + (' ' + std::to_string(c.code)));
        writeSized(source_ + "/" + c.name, 10);
        FaultyPlaceIO io;
        io.failCall = 1;
        io.failCode = c.code;
        TransferEngine engine(true, journal_.get());
        engine.setPlaceIO(&io);
        const TransferResult result = runPlan(
            engine, TransferPlan(TransferKind::copy, url(destination_), {item(source_ + "/" + c.name, destination_)}));
        ASSERT_EQ(result.failures.size(), 1);
        EXPECT_EQ(result.failures[0].kind, c.kind);
        // The ordinary disk does take ":" in names, so blaming the name would send the user after
        // the wrong cause.
        EXPECT_FALSE(result.failures[0].message.startsWith(u"The disk does not take the name"_s))
            << result.failures[0].message.toStdString();
        EXPECT_EQ(temporariesIn(destination_), QList<QByteArray>()) << "the probe of the folder is gone";
    }

    const QByteArray fat = folder_ + "/fat";
    ASSERT_EQ(::mkdir(fat.constData(), 0755), 0);
    // A real FAT disk of 8 MiB, because here the refusal has to come from the file system itself
    // and no fault is injected.
    ScratchMount disk(fat, QByteArray::number(8 << 20), ScratchMount::Kind::fatImage);
    if (!disk.mounted())
        GTEST_SKIP() << "no FAT disk: " << disk.reason().toStdString();
    for (const QByteArray name : {"c:d.txt", "what?.txt"}) {
        SCOPED_TRACE(name.constData());
        writeSized(source_ + "/" + name, 10);
        TransferEngine engine(true, journal_.get());
        const TransferResult result =
            runPlan(engine, TransferPlan(TransferKind::copy, url(fat), {item(source_ + "/" + name, fat)}));
        ASSERT_EQ(result.failures.size(), 1);
        // A kind of its own, apart from permission and other, tells callers that trying again
        // under the same name cannot help.
        EXPECT_EQ(result.failures[0].kind, FailureKind::nameRefused);
        EXPECT_EQ(result.failures[0].message,
                  u"The disk does not take the name of “"_s + QString::fromUtf8(fat + "/" + name) + u"”."_s);
        EXPECT_EQ(temporariesIn(fat), QList<QByteArray>());
    }
}

// Without its journal entry a temporary could outlive a crash unnoticed: a
// journal that cannot be written stops the copy before the temporary is made.
TEST_F(TransferEngineTest, aJournalThatCannotBeWrittenStopsTheCopy)
{
    writeSized(source_ + "/report.pdf", 100);
    writeFile(folder_ + "/blocker", "a file where the journal's folder should be");
    // The journal's folder would have to be made where "blocker" is a plain file, so writing an
    // entry fails even for root, whom permission bits would not stop.
    TransferJournal journal(url(folder_ + "/blocker/journal.json"));
    TransferEngine engine(true, &journal);
    bool temporarySeen = false;
    const TransferResult result = engine.run(
        TransferPlan(TransferKind::copy, url(destination_), {item(source_ + "/report.pdf", destination_)}),
        [&](const TransferProgress&) { temporarySeen = temporarySeen || !temporariesIn(destination_).isEmpty(); });
    // The missing entry costs the item, not just a warning: it is reported as failed under its own
    // name.
    ASSERT_EQ(result.failures.size(), 1);
    EXPECT_EQ(result.failures[0].name, QStringLiteral("report.pdf"));
    EXPECT_TRUE(result.copiedURLs().isEmpty());
    // Looking only after the run could miss a temporary that was made and removed again, so the
    // callback looks at each report.
    EXPECT_FALSE(temporarySeen);
    EXPECT_FALSE(exists(destination_ + "/report.pdf"));
    EXPECT_EQ(temporariesIn(destination_), QList<QByteArray>());
}

TEST_F(TransferEngineTest, movesBetweenVolumesOnlyAfterVerifying)
{
    // A second volume is needed because within one volume a move is a rename, which copies nothing
    // and so has nothing to verify.
    const QByteArray volume = mountVolume("other-volume", "16m");
    if (volume.isEmpty())
        GTEST_SKIP() << mounts_.back()->reason().toStdString();
    makeFolder(source_ + "/album");
    writeSized(source_ + "/album/track", 100000);

    // A copy that comes out short must not cost the original.
    struct ShortCopy : FaultyCopyIO {
        // Drops the last byte of each write but claims the full length, so the copier sees no
        // error and only a comparison with the source can find the loss. A write of one byte
        // passes whole, because a write of zero bytes would test something else.
        ssize_t write(int fd, const void* buffer, size_t length) override
        {
            const ssize_t written = FaultyCopyIO::write(fd, buffer, length > 1 ? length - 1 : length);
            return written < 0 ? written : static_cast<ssize_t>(length); // claims the byte it dropped
        }
    } shortCopy;
    // A clone or a range copy would go around write(), and the faulty version above would not be
    // used.
    shortCopy.cloneMissing = true;
    shortCopy.rangeMissing = true;
    TransferEngine failing(true, journal_.get());
    failing.setCopyIO(&shortCopy);
    const TransferResult refused = runPlan(failing, TransferPlan(TransferKind::move, url(volume), {item(source_ + "/album", volume)}));
    ASSERT_EQ(refused.failures.size(), 1);
    EXPECT_EQ(refused.failures[0].message, TransferError::verificationFailed(QStringLiteral("album")).errorDescription());
    // The original may only go after a copy that matches, so it must still have its full size
    // here.
    EXPECT_EQ(readFile(source_ + "/album/track").size(), 100000);
    EXPECT_EQ(temporariesIn(volume), QList<QByteArray>());
    EXPECT_FALSE(exists(volume + "/album"));

    // The same item with an engine that has no faults: the refused attempt must have left nothing
    // that stands in the way.
    TransferEngine engine(true, journal_.get());
    const TransferResult moved = runPlan(engine, TransferPlan(TransferKind::move, url(volume), {item(source_ + "/album", volume)}));
    EXPECT_TRUE(moved.failures.isEmpty());
    EXPECT_FALSE(exists(source_ + "/album"));
    EXPECT_EQ(readFile(volume + "/album/track").size(), 100000);
}

// A cancel during the verifying walk abandons the item as cancelled (its
// source stays), instead of reporting a copy that "did not match".
TEST_F(TransferEngineTest, cancelStopsTheVerifyingWalk)
{
    const QByteArray volume = mountVolume("verify-volume", "16m");
    if (volume.isEmpty())
        GTEST_SKIP() << mounts_.back()->reason().toStdString();
    makeFolder(source_ + "/many");
    // Many small files make the verifying walk long while the copy itself stays quick.
    for (int i = 0; i < 600; ++i)
        writeFile(source_ + "/many/f" + QByteArray::number(i), "x");
    TransferEngine engine(true, journal_.get());
    const TransferResult result = engine.run(
        TransferPlan(TransferKind::move, url(volume), {item(source_ + "/many", volume)}), [&](const TransferProgress& p) {
            // All files copied but the item not yet complete is the gap in which the copy is
            // verified. Cancelling earlier would only test the copy.
            if (p.completedFiles == 600 && p.completedItems == 0)
                engine.cancel(); // the data is copied; the verifying walk comes next
        });
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.failures.isEmpty());
    // Counts the source: a move that was cancelled this late must not have started to remove it.
    EXPECT_EQ(TreeCompare::names(source_ + "/many").size(), 600);
    EXPECT_EQ(temporariesIn(volume), QList<QByteArray>());
}

TEST_F(TransferEngineTest, temporaryNamesFitTheNameLimit)
{
    const QString uuid = QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    QByteArray euros;
    for (int i = 0; i < 80; ++i)
        euros += "\xe2\x82\xac"; // 240 bytes
    struct Case {
        const char* name;
        QByteArray itemName;
        QByteArray expected;
    };
    // The prefix takes 7 + 36 + 1 = 44 bytes, which leaves 211 of 255 for the item's name. A euro
    // sign has three bytes, so 70 of them fit, 210 bytes, and the name ends at 254 instead of
    // cutting a character. The byte that is not UTF-8 becomes "_".
    const Case cases[] = {
        {"short names stay whole", "report.pdf", ".vorel-" + uuid.toLatin1() + "-report.pdf"},
        {"bytes that are not UTF-8", "bad-\xff.bin", ".vorel-" + uuid.toLatin1() + "-bad-_.bin"},
        {"a long name is cut between characters", euros, ".vorel-" + uuid.toLatin1() + "-" + euros.left(210)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray made = TransferEngine::temporaryName(uuid, c.itemName, 255);
        EXPECT_EQ(made, c.expected);
        // Checked apart from the expected text, so the limit still holds if the form of the name
        // is changed along with these cases.
        EXPECT_LE(made.size(), 255);
    }

    // End to end: a 240-byte name copies (its temporary would otherwise be 284 bytes long).
    writeFile(source_ + '/' + euros, "long");
    TransferEngine engine(true, journal_.get());
    const TransferResult result = runPlan(engine, TransferPlan(TransferKind::copy, url(destination_),
                                                               {item(source_ + '/' + euros, destination_)}));
    EXPECT_TRUE(result.failures.isEmpty()) << result.failures.value(0).message.toStdString();
    EXPECT_EQ(readFile(destination_ + '/' + euros), "long");
}

TEST_F(TransferEngineTest, movingMergedFoldersRemovesThoseLeftEmpty)
{
    makeFolder(source_ + "/merged");
    makeFolder(source_ + "/merged/emptied");
    // A file like this does not count as content: the folder must go although only its listed file
    // was moved out.
    writeFile(source_ + "/merged/emptied/.DS_Store", "finder");
    writeFile(source_ + "/merged/emptied/moved.txt", "m");
    writeFile(source_ + "/merged/kept.txt", "skipped");
    makeFolder(destination_ + "/merged");
    makeFolder(destination_ + "/merged/emptied");
    writeFile(destination_ + "/merged/kept.txt", "existing");
    TransferPlan plan(TransferKind::move, url(destination_ + "/merged"),
                      {item(source_ + "/merged/emptied/moved.txt", destination_ + "/merged/emptied"),
                       item(source_ + "/merged/kept.txt", destination_ + "/merged", TransferItem::Conflict::existingItem,
                            ConflictResolution::skip)});
    // The plan lists files, not the folders they came from, so the engine has to be told which
    // folders were merged and may be removed once they are empty.
    plan.mergedSourceFolders = {url(source_ + "/merged"), url(source_ + "/merged/emptied")};
    TransferEngine engine(true, journal_.get());
    const TransferResult result = runPlan(engine, plan);
    EXPECT_EQ(result.skipped, 1);
    // Both files of the plan are settled here: "emptied" lost its only real file and goes, while
    // "merged" still holds the skipped file and has to stay.
    EXPECT_FALSE(exists(source_ + "/merged/emptied"));
    EXPECT_EQ(readFile(source_ + "/merged/kept.txt"), "skipped");
}

TEST_F(TransferEngineTest, aPlanWithEverythingSkippedOnlyReports)
{
    writeFile(source_ + "/a", "a");
    writeFile(destination_ + "/a", "b");
    QList<TransferProgress> reports;
    TransferEngine engine(true, journal_.get());
    const TransferResult result = runPlan(
        engine, TransferPlan(TransferKind::copy, url(destination_),
                             {item(source_ + "/a", destination_, TransferItem::Conflict::existingItem, ConflictResolution::skip)}),
        &reports);
    // Compares the whole result, so an unexpected record, failure or cancel would show up too.
    TransferResult expected;
    expected.skipped = 1;
    EXPECT_EQ(result, expected);
    // One report to open the run and one to close it. Skipped items do not count towards the
    // totals, so both totals are zero rather than unknown.
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[0].totalItems, 0);
    EXPECT_EQ(reports[0].totalBytes, 0);
}

// A move whose copy arrived but whose original stayed is retried by removing
// the original, and only while the copy still holds all of it and it is
// still what the copy read: an edit since (even one that keeps the size and
// lands within two seconds of the copy's time, or puts the time back) or an
// item added since keeps the original, and so does a retry that does not
// know what the copy read. Only a disk that keeps coarse times (FAT) allows
// the copy's time to lie that far from the original's.
TEST_F(TransferEngineTest, aRetriedMoveRemovesTheOriginalOnlyWhileItsCopyHoldsIt)
{
    // An odd second with a fraction: FAT keeps times in steps of two seconds, so a copy there
    // cannot have exactly this time, while other disks can.
    const struct timespec dated[2] = {{1'000'000'001, 123'456'789}, {1'000'000'001, 123'456'789}};
    const auto redate = [](const QByteArray& file, long long seconds, long nanoseconds) {
        const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.constData(), times, 0), 0);
    };
    // The function since changes the original after the copy was read, and removed says whether
    // the retry may then delete it. The later fields have defaults, so most cases leave them out.
    const struct Case {
        const char* what;
        std::function<void(const QByteArray& album)> since;
        bool removed;
        bool copyOnFat = false;
        bool knowsWhatWasRead = true;
        QString kept{}; // the failure's sentence, where it names what it kept
    } cases[] = {
        {"nothing changed", [](const QByteArray&) {}, true},
        {"a file edited, its size kept", [](const QByteArray& album) { writeFile(album + "/inner", "edited!!!!"); },
         false},
        {"a file added", [](const QByteArray& album) { writeFile(album + "/new.txt", "new"); }, false},
        {"a file rewritten 1.4 s after its copy's time, its size kept",
         [&](const QByteArray& album) {
             writeFile(album + "/inner", "9876543210");
             // From 1'000'000'001.123 to 1'000'000'002.523 is 1.4 s, within the two seconds
             // granted to a FAT disk. The copy is not on FAT here, so the file has to count as
             // changed.
             redate(album + "/inner", 1'000'000'002, 523'456'789);
         },
         false},
        {"nothing changed, the copy on a FAT disk, which keeps its time to two seconds", [](const QByteArray&) {}, true,
         true},
        {"a file rewritten, its size kept and its time put back",
         [&](const QByteArray& album) {
             TestFiles::waitPastChangeTime(album + "/inner"); // the rewrite gets another change time
             writeFile(album + "/inner", "9876543210");
             // Size and modification time are now as before. What still gives the edit away is the
             // change time, which the system sets and utimensat cannot put back.
             redate(album + "/inner", 1'000'000'001, 123'456'789);
         },
         false, false, true, QStringLiteral("1 items changed while the move ran and stay where they are: album/inner")},
        {"nothing changed, but what the copy read is not known", [](const QByteArray&) {}, false, false, false},
    };
    const QByteArray fatFolder = folder_ + "/fat";
    makeFolder(fatFolder);
    ScratchMount fat(fatFolder, QByteArray::number(8 << 20), ScratchMount::Kind::fatImage);
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.copyOnFat && !fat.mounted()) {
            std::fprintf(stderr, "SKIPPED LOUDLY: %s: %s\n", c.what, qPrintable(fat.reason()));
            continue;
        }
        const QByteArray from = source_ + '/' + QByteArray::number(index);
        // Each case works in numbered folders of its own, since some originals stay behind.
        const QByteArray to = (c.copyOnFat ? fatFolder : destination_) + '/' + QByteArray::number(index++);
        // Parents come before their children, as mkdir makes one level at a time.
        for (const QByteArray& folder : QList<QByteArray>{from, from + "/album", to, to + "/album"})
            makeFolder(folder);
        // Both sides get the same contents and time by hand, which is the state after a move that
        // copied everything but could not remove the original.
        for (const QByteArray& album : QList<QByteArray>{from + "/album", to + "/album"}) {
            writeFile(album + "/inner", "0123456789");
            ASSERT_EQ(::utimensat(AT_FDCWD, QByteArray(album + "/inner").constData(), dated, 0), 0);
        }
        FileOps::Stamps read;
        // Taken before the change below, because these stamps stand for what the copy read. Taken
        // afterwards, they would describe the edited file and hide the edit.
        for (const QByteArray& entry : QList<QByteArray>{from + "/album", from + "/album/inner"})
            read.insert(entry, FileStat::of(entry).value());
        c.since(from + "/album");

        TransferItem retried = item(from + "/album", to);
        // Marks the item as a retry: the engine is to check the copy at this place and remove the
        // original, not to copy again.
        retried.copyArrivedAt = url(to + "/album");
        if (c.knowsWhatWasRead)
            retried.originalRead = std::make_shared<const FileOps::Stamps>(read);
        TransferEngine engine(true, journal_.get());
        const TransferResult result = runPlan(engine, TransferPlan(TransferKind::move, url(to), {retried}));
        EXPECT_EQ(!exists(from + "/album"), c.removed);
        // An original that stays has to be reported as a failure, so the user learns that the move
        // is not complete.
        EXPECT_EQ(result.failures.isEmpty(), c.removed);
        // The size is checked first because the EXPECT above does not stop the test, and
        // failures[0] must exist.
        if (!c.kept.isEmpty() && result.failures.size() == 1) {
            EXPECT_EQ(result.failures[0].message, c.kept);
            EXPECT_TRUE(result.failures[0].keptChanged) << "no further retry";
            // The edited contents are still there, so keeping the original really saved the edit.
            EXPECT_EQ(readFile(from + "/album/inner"), "9876543210");
        }
        EXPECT_EQ(readFile(to + "/album/inner"), "0123456789") << "the copy is never touched";
    }
}

} // namespace
