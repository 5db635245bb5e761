// The local run on real folders, driven through the transfer engine: what
// lands in the archive and where, the counts, the record's changes in their
// order, conflicts kept on both sides, jobs one per folder, cancels and
// failures, and removals of items changed after the check.
#include "core/sync/SyncRun.h"

#include "SyncTreeFixture.h"

#include "core/platform/FileStat.h"
#include "core/sync/SyncEngine.h"
#include "core/transfer/TransferEngine.h"
#include "core/transfer/TransferJournal.h"
#include "core/transfer/TransferProgress.h"

#include "tests/support/EveryItem.h"
#include "tests/support/FaultyCopyIO.h"
#include "tests/support/RewritingCopyIO.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

using Action = SyncItem::Action;
using ChangeKind = ActivityRecord::Change::Kind;
using Choice = SyncRun::ConflictChoice;

class SyncRunTest : public SyncTreeFixture {
protected:
    void SetUp() override
    {
        folder("source");
        folder("target");
        journal = std::make_unique<TransferJournal>(url("journal.json"));
    }

    SyncTask task(SyncTask::Direction direction = SyncTask::Direction::oneWay) const
    {
        SyncTask made;
        made.id = QUuid::createUuid();
        made.name = u"Docs"_s;
        made.sourcePath = QFile::decodeName(path("source"));
        made.targetPath = QFile::decodeName(path("target"));
        made.direction = direction;
        made.extras = SyncTask::Extras::remove;
        return made;
    }

    static SyncItem item(const QString& relativePath, Action action)
    {
        return SyncItem{relativePath, false, action, 0, false, 1};
    }

    SyncPlan plan(const QList<SyncItem>& items, SyncTask::Direction direction = SyncTask::Direction::oneWay) const
    {
        SyncPlan made;
        made.task = task(direction);
        made.items = items;
        return made;
    }

    // Runs the whole plan through one engine.
    SyncRun run(const SyncPlan& plan, const QHash<QString, Choice>& choices = {}, CopyIO* io = nullptr)
    {
        SyncRun made(plan, everyItem(plan), choices, ActivityRecord::Trigger::manual, runDate);
        TransferEngine engine(true, journal.get());
        engine.setCopyIO(io);
        made.runAll(engine);
        return made;
    }

    void write(const QByteArray& relative, const QByteArray& data) const
    {
        file(relative);
        TestFiles::writeFile(path(relative), data);
    }
    QByteArray read(const QByteArray& relative) const { return TestFiles::readFile(QFile::decodeName(path(relative))); }
    bool has(const QByteArray& relative) const { return TestFiles::exists(path(relative)); }
    QString text(const QByteArray& relative) const { return QFile::decodeName(path(relative)); }

    // Until the file system dates a change after `since` (its clock may be coarse).
    void waitForChangesAfter(const QDateTime& since) const
    {
        TestFiles::waitForChangesAfter(path("probe"), since);
    }

    static QList<ChangeKind> kinds(const ActivityRecord& record)
    {
        QList<ChangeKind> made;
        for (const ActivityRecord::Change& change : record.changes)
            made.append(change.kind);
        return made;
    }

    QDateTime runDate{QDate(2024, 3, 5), QTime(14, 7, 3)}; // local time
    QByteArray targetRun = "target/.vorel-sync-archive/2024-03-05 140703";

    // The next run a second later: a run archives only into a run folder it
    // made itself, and its folder is named by the second.
    void nextSecond()
    {
        runDate = runDate.addSecs(1);
        targetRun = "target/.vorel-sync-archive/" + runDate.toString(u"yyyy-MM-dd HHmmss"_s).toLatin1();
    }
    QByteArray sourceRun = "source/.vorel-sync-archive/2024-03-05 140703";
    std::unique_ptr<TransferJournal> journal;
};

TEST_F(SyncRunTest, AnUpdateKeepsTheOldFileInTheArchiveRunFolder)
{
    write("source/docs/a.txt", "new version");
    write("target/docs/a.txt", "old");
    write("source/docs/b.txt", "added");

    const SyncRun done = run(plan({item(u"docs/a.txt"_s, Action::update), item(u"docs/b.txt"_s, Action::add)}));

    EXPECT_EQ(read("target/docs/a.txt"), "new version");
    EXPECT_EQ(read(targetRun + "/docs/a.txt"), "old");
    EXPECT_EQ(read("target/docs/b.txt"), "added");
    EXPECT_EQ(done.summary().updated, 1);
    EXPECT_EQ(done.summary().added, 1);
    EXPECT_EQ(done.summary().removed, 0);
    EXPECT_EQ(done.summary().failed, 0);
    EXPECT_FALSE(done.summary().cancelled);
    EXPECT_EQ(done.summary().date, runDate);
    const ActivityRecord& record = done.record();
    EXPECT_EQ(record.origin, ActivityRecord::Origin::sync);
    EXPECT_EQ(record.originName, u"Docs"_s);
    EXPECT_EQ(record.archiveFolder, text(targetRun));
    // The old file reaches the archive before its new version is listed, so
    // an undo takes the copy away before it puts the old file back.
    EXPECT_EQ(kinds(record), (QList<ChangeKind>{ChangeKind::archived, ChangeKind::copied, ChangeKind::copied}));
    EXPECT_EQ(record.changes[0].from, text("target/docs/a.txt"));
    EXPECT_EQ(record.changes[0].to, text(targetRun + "/docs/a.txt"));
    EXPECT_EQ(record.changeCount, 3);
    EXPECT_EQ(record.failedPaths, std::nullopt);
    EXPECT_TRUE(journal->entries().isEmpty());
}

TEST_F(SyncRunTest, RemovalsGoToTheArchiveAndAFailedOneIsReported)
{
    write("target/one.txt", "1");
    write("target/sub/two.txt", "2");
    write("target/three/x.txt", "3");
    // A file where the run folder's "sub" should be, put there as soon as
    // the run has made its run folder: that archive move fails.
    FileOps::setFolderMadeHook([&](const QByteArray& made) {
        if (made == path(targetRun))
            TestFiles::writeFile(made + "/sub", "in the way");
    });
    const SyncRun done = run(plan({item(u"one.txt"_s, Action::remove), item(u"sub/two.txt"_s, Action::remove),
                                   item(u"three"_s, Action::remove)}));
    FileOps::setFolderMadeHook({});

    EXPECT_EQ(done.summary().removed, 2);
    EXPECT_EQ(done.summary().failed, 1);
    EXPECT_EQ(kinds(done.record()), (QList<ChangeKind>{ChangeKind::archived, ChangeKind::archived}));
    ASSERT_EQ(done.record().failures.size(), 1);
    EXPECT_TRUE(done.record().failures[0].startsWith(u"sub/two.txt: "_s)) << done.record().failures[0].toStdString();
    EXPECT_EQ(done.record().failedPaths, QStringList{u"sub/two.txt"_s});
    EXPECT_EQ(read(targetRun + "/one.txt"), "1");
    EXPECT_EQ(read(targetRun + "/three/x.txt"), "3");
    EXPECT_EQ(read("target/sub/two.txt"), "2");
    EXPECT_FALSE(has("target/one.txt"));
}

// A second run within the same second finds its archive run folder made by
// the first. It archives there where the folder is the user's own and no one
// else may write in it, each item under a free name beside what the first
// run put there; a folder others may write in is refused as before.
TEST_F(SyncRunTest, ARunInTheSameSecondAsTheLastArchivesBesideWhatThatRunArchived)
{
    struct Case {
        const char* what;
        mode_t runFolderMode; // given after the first run
        bool reused;
    };
    const Case cases[] = {
        {"no one else may write in it", 0755, true},
        {"its group may write in it", 0775, false},
        {"anyone may write in it", 0757, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        root = TestFiles::scratch("trees");
        SetUp();
        write("source/docs/a.txt", "new");
        write("target/docs/a.txt", "old");
        write("target/gone.txt", "gone");
        const SyncRun first = run(plan({item(u"docs/a.txt"_s, Action::update), item(u"gone.txt"_s, Action::remove)}));
        ASSERT_EQ(first.record().failures, QStringList());
        ASSERT_EQ(::chmod(path(targetRun).constData(), c.runFolderMode), 0);

        write("source/docs/a.txt", "newer");
        write("target/gone.txt", "gone again");
        const SyncRun second = run(plan({item(u"docs/a.txt"_s, Action::update), item(u"gone.txt"_s, Action::remove)}));

        QMap<QString, QByteArray> archived{
            {u"docs"_s, "/"}, {u"docs/a.txt"_s, "old"}, {u"gone.txt"_s, "gone"}};
        if (c.reused) {
            EXPECT_EQ(second.record().failures, QStringList());
            EXPECT_EQ(read("target/docs/a.txt"), "newer");
            EXPECT_FALSE(has("target/gone.txt"));
            archived.insert(u"docs/a 2.txt"_s, "new");
            archived.insert(u"gone 2.txt"_s, "gone again");
            EXPECT_EQ(second.summary().updated, 1);
            EXPECT_EQ(second.summary().removed, 1);
            EXPECT_EQ(second.record().archiveFolder, text(targetRun));
        } else {
            const QString refusal = u": The archive folder “"_s + text(targetRun) + u"” was not made by this run."_s;
            QStringList failures = second.record().failures;
            failures.sort();
            EXPECT_EQ(failures, (QStringList{u"docs/a.txt"_s + refusal, u"gone.txt"_s + refusal}));
            EXPECT_EQ(read("target/docs/a.txt"), "new");
            EXPECT_EQ(read("target/gone.txt"), "gone again");
        }
        EXPECT_EQ(TestFiles::contentsBelow(text(targetRun)), archived);
    }
}

TEST_F(SyncRunTest, BothVersionsOfAConflictAreKeptBesideAnEarlierConflictCopy)
{
    write("source/docs/report.pdf", "the source's");
    write("target/docs/report.pdf", "the target's");
    write("target/docs/report (conflict 2024-03-05 1407).pdf", "kept the same minute before");

    const SyncRun done = run(plan({item(u"docs/report.pdf"_s, Action::conflict)}, SyncTask::Direction::twoWay),
                             {{u"docs/report.pdf"_s, Choice::both}});

    const QByteArray copy = "docs/report (conflict 2024-03-05 1407) 2.pdf";
    EXPECT_EQ(read("target/docs/report.pdf"), "the source's");
    EXPECT_EQ(read("target/" + copy), "the target's");
    EXPECT_EQ(read("source/" + copy), "the target's");
    EXPECT_EQ(read("source/docs/report.pdf"), "the source's");
    EXPECT_EQ(read("target/docs/report (conflict 2024-03-05 1407).pdf"), "kept the same minute before");
    EXPECT_EQ(done.summary().updated, 2);
    EXPECT_EQ(done.summary().added, 0);
    EXPECT_EQ(kinds(done.record()), (QList<ChangeKind>{ChangeKind::renamed, ChangeKind::copied, ChangeKind::copied}));
    EXPECT_EQ(done.record().changes[0].to, text("target/" + copy));
    EXPECT_EQ(done.record().archiveFolder, std::nullopt);
    EXPECT_TRUE(done.savesBaseline());
}

TEST_F(SyncRunTest, ConflictChoicesDecideTheDirection)
{
    struct Case {
        const char* name;
        std::optional<Choice> choice;
        QByteArray source, target, sourceArchived, targetArchived;
    };
    const Case cases[] = {
        {"source wins", Choice::source, "S", "S", {}, "T"},
        {"target wins", Choice::target, "T", "T", "S", {}},
        {"no choice: left alone", std::nullopt, "S", "T", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root = TestFiles::scratch("trees");
        SetUp();
        write("source/n.txt", "S");
        write("target/n.txt", "T");
        QHash<QString, Choice> choices;
        if (c.choice)
            choices.insert(u"n.txt"_s, *c.choice);
        const SyncRun done = run(plan({item(u"n.txt"_s, Action::conflict)}, SyncTask::Direction::twoWay), choices);
        EXPECT_EQ(read("source/n.txt"), c.source);
        EXPECT_EQ(read("target/n.txt"), c.target);
        EXPECT_EQ(has(sourceRun + "/n.txt"), !c.sourceArchived.isEmpty());
        EXPECT_EQ(has(targetRun + "/n.txt"), !c.targetArchived.isEmpty());
        if (!c.sourceArchived.isEmpty()) {
            EXPECT_EQ(read(sourceRun + "/n.txt"), c.sourceArchived);
        }
        if (!c.targetArchived.isEmpty()) {
            EXPECT_EQ(read(targetRun + "/n.txt"), c.targetArchived);
        }
        EXPECT_EQ(done.summary().updated, c.choice ? 1 : 0);
    }
}

TEST_F(SyncRunTest, EachFolderIsOneJobAndACancelSkipsTheRest)
{
    write("source/a/1.txt", "a");
    write("source/b/2.txt", "b");
    write("source/3.txt", "c");
    write("target/gone.txt", "x");
    SyncRun running(plan({item(u"a/1.txt"_s, Action::add), item(u"b/2.txt"_s, Action::add), item(u"3.txt"_s, Action::add),
                          item(u"gone.txt"_s, Action::remove)}),
                    {u"a/1.txt"_s, u"b/2.txt"_s, u"3.txt"_s, u"gone.txt"_s}, {}, ActivityRecord::Trigger::automatic,
                    runDate);

    // Folders in byte order: the root, then a, then b; the removal is done first.
    std::optional<TransferPlan> first = running.nextPlan();
    ASSERT_TRUE(first);
    EXPECT_FALSE(has("target/gone.txt"));
    EXPECT_EQ(first->destinationFolder, url("target"));
    TransferEngine engine(true, journal.get());
    const TransferResult copied = engine.run(*first, {});
    running.copyFinished(copied, SyncRun::readBack(copied));

    std::optional<TransferPlan> second = running.nextPlan();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->destinationFolder, url("target/a"));
    TransferEngine cancelled(true, journal.get());
    cancelled.cancel();
    const TransferResult result = cancelled.run(*second, {});
    ASSERT_TRUE(result.cancelled);
    running.copyFinished(result, SyncRun::readBack(result));
    running.finish(true);

    EXPECT_TRUE(running.summary().cancelled);
    EXPECT_EQ(running.summary().added, 1);
    EXPECT_EQ(running.summary().removed, 1);
    EXPECT_TRUE(has("target/3.txt"));
    EXPECT_FALSE(has("target/a/1.txt"));
    EXPECT_FALSE(has("target/b"));
    EXPECT_EQ(running.record().trigger, ActivityRecord::Trigger::automatic);

    // Uncancelled, the same plan is three jobs in that order.
    SyncRun again(plan({item(u"a/1.txt"_s, Action::add), item(u"b/2.txt"_s, Action::add), item(u"3.txt"_s, Action::add)}),
                  {u"a/1.txt"_s, u"b/2.txt"_s, u"3.txt"_s}, {}, ActivityRecord::Trigger::manual, runDate);
    QList<QUrl> folders;
    while (std::optional<TransferPlan> next = again.nextPlan())
        folders.append(next->destinationFolder);
    EXPECT_EQ(folders, (QList<QUrl>{url("target"), url("target/a"), url("target/b")}));
}

TEST_F(SyncRunTest, RemovalsOnlyEndAtOnceAndNothingSelectedIsEmpty)
{
    write("target/x.txt", "x");
    const SyncPlan removals = plan({item(u"x.txt"_s, Action::remove)});
    SyncRun done(removals, everyItem(removals), {}, ActivityRecord::Trigger::manual, runDate);
    EXPECT_FALSE(done.isEmpty());
    EXPECT_EQ(done.nextPlan(), std::nullopt);
    done.finish(false);
    EXPECT_EQ(done.summary().removed, 1);
    EXPECT_EQ(done.record().changeCount, 1);

    SyncRun none(removals, {u"y.txt"_s}, {}, ActivityRecord::Trigger::manual, runDate);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(has(targetRun + "/x.txt"));
}

// A copy that fails leaves the old file at its path (never only in the
// archive) and a two-way run with a failure keeps its old baseline.
TEST_F(SyncRunTest, AFailedCopyLeavesTheOldFileAndTheBaseline)
{
    write("source/big.bin", QByteArray(2 * 1024 * 1024, 'n'));
    write("target/big.bin", "old");
    write("target/back.txt", "to the source");
    FaultyCopyIO io;
    io.cloneMissing = true;
    io.rangeMissing = true;
    io.failCode = EIO;
    io.failAfterBytes = 1024 * 1024;
    io.failLimit = 1;

    const SyncRun done = run(plan({item(u"big.bin"_s, Action::update), item(u"back.txt"_s, Action::addToSource)},
                                  SyncTask::Direction::twoWay),
                             {}, &io);

    EXPECT_EQ(read("target/big.bin"), "old");
    EXPECT_FALSE(has(targetRun + "/big.bin"));
    EXPECT_EQ(read("source/back.txt"), "to the source");
    EXPECT_EQ(done.summary().failed, 1);
    EXPECT_EQ(done.summary().added, 1);
    EXPECT_EQ(done.record().failedPaths, QStringList{u"big.bin"_s});
    EXPECT_TRUE(done.record().failures[0].startsWith(u"big.bin: "_s));
    EXPECT_FALSE(done.savesBaseline());
}

// A file another program writes to while the run copies it arrives whole,
// dated as the version it holds, so the next check finds it the same; one
// that changes on every read fails, the old file stays, no baseline is
// saved, and the next check and run copy it again.
TEST_F(SyncRunTest, AFileWrittenToWhileItIsCopiedArrivesWholeOrIsCopiedAgain)
{
    const QByteArray original(3 * 128 * 1024 + 5, 'o');
    const int64_t dated = baseTime + 100;
    int index = 0;
    for (const RewritingCopyIO::Case& c : RewritingCopyIO::cases(original, dated)) {
        SCOPED_TRACE(c.what);
        const QByteArray relative = QByteArray::number(index++) + "/doc.bin";
        const QString name = QString::fromLatin1(relative);
        write("source/" + relative, original);
        RewritingCopyIO::date(path("source/" + relative), dated);
        write("target/" + relative, "old");
        date("target/" + relative, 0); // older than the source's
        const auto writer = c.holdsOpen ? c.holdsOpen(path("source/" + relative)) : nullptr;
        RewritingCopyIO io("doc.bin", c.change);

        nextSecond();
        const SyncRun done = run(plan({item(name, Action::update)}, SyncTask::Direction::twoWay), {}, &io);
        const std::optional<SyncPlan> next = SyncEngine::plan(task(), std::nullopt, [] { return false; });
        ASSERT_TRUE(next.has_value());
        const auto planned = std::find_if(next->items.cbegin(), next->items.cend(),
                                          [&](const SyncItem& item) { return item.relativePath == name; });
        if (!c.arrives.isEmpty()) {
            const QByteArray arrived = read("target/" + relative);
            EXPECT_TRUE(arrived == c.arrives) << arrived.size() << " bytes starting " << arrived.left(8).constData();
            EXPECT_EQ(done.summary().failed, 0);
            EXPECT_TRUE(done.savesBaseline());
            EXPECT_EQ(planned, next->items.cend()) << "the next check finds it the same";
            continue;
        }
        EXPECT_EQ(read("target/" + relative), "old");
        EXPECT_FALSE(has(targetRun + '/' + relative));
        EXPECT_EQ(done.summary().failed, 1);
        EXPECT_EQ(done.record().failedPaths, QStringList{name});
        EXPECT_EQ(done.record().failures, QStringList{name + u": “doc.bin” changed while it was copied."_s});
        EXPECT_FALSE(done.savesBaseline());
        ASSERT_NE(planned, next->items.cend());
        EXPECT_EQ(planned->action, Action::update);

        nextSecond();
        const SyncRun again = run(plan({*planned}));
        EXPECT_EQ(again.summary().failed, 0);
        EXPECT_TRUE(read("target/" + relative) == read("source/" + relative));
    }
}

// A one-way sync from a FAT disk, which dates a file once, in two-second
// steps: a file saved again within the step of its last save, while the run
// reads it, keeps its size and time. Its copy is confirmed by a second read,
// so the target holds one version whole (here the new one, read again), and
// the next check finds it the same because it is.
TEST_F(SyncRunTest, AFileSavedAgainOnAFatDiskWithinItsTimeStepWhileItIsCopiedArrivesWhole)
{
    folder("source/stick");
    ScratchMount disk(path("source/stick"), QByteArray::number(16 << 20), ScratchMount::Kind::fusefatImage);
    if (!disk.mounted())
        GTEST_SKIP() << "SKIPPED LOUDLY: no FAT disk can be mounted here: " << qPrintable(disk.reason());
    const QByteArray original(3 * 128 * 1024 + 5, 'o');
    const QByteArray saved(original.size(), 'n');
    write("target/stick/doc.bin", "old");
    date("target/stick/doc.bin", 0); // older than the source's
    // Both saves within one step: right after the step begins.
    VOREL_WAIT_UNTIL(QDateTime::currentMSecsSinceEpoch() % 2000 < 300);
    TestFiles::writeFile(path("source/stick/doc.bin"), original); // made whole at once: fusefat extends no file
    bool stepPassed = false; // the read came only after the save's step ended: not the case to test
    RewritingCopyIO io("doc.bin", [&](const QByteArray& file, int64_t offset, int tries) {
        if (tries == 1 && offset == 128 * 1024) {
            stepPassed = QDateTime::currentSecsSinceEpoch() >= FileStat::of(file)->modified.seconds + 2;
            const int fd = ::open(file.constData(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, saved.constData(), size_t(saved.size()), 0), saved.size());
            ::close(fd);
        }
    });

    const SyncRun done = run(plan({item(u"stick/doc.bin"_s, Action::update)}), {}, &io);
    if (stepPassed)
        GTEST_SKIP() << "SKIPPED LOUDLY: the run read the file only after its save's time step ended (a slow machine)";

    const QByteArray arrived = read("target/stick/doc.bin");
    EXPECT_TRUE(arrived == saved) << "not one version whole: " << arrived.count('o') << " old bytes and "
                                  << arrived.count('n') << " new";
    EXPECT_EQ(done.summary().failed, 0) << done.record().failures.join(u"\n"_s).toStdString();
    const std::optional<SyncPlan> next = SyncEngine::plan(task(), std::nullopt, [] { return false; });
    ASSERT_TRUE(next.has_value());
    EXPECT_FALSE(std::any_of(next->items.cbegin(), next->items.cend(),
                             [](const SyncItem& item) { return item.relativePath == u"stick/doc.bin"_s; }))
        << "the next check finds it the same";
}

// A file written to after its copy read it, while the job copies the next
// one: the copy stays dated as what it read, so the next check finds the
// source newer and copies it again.
TEST_F(SyncRunTest, AFileWrittenToAfterItsCopyReadItIsCopiedAgain)
{
    write("source/first.bin", "version 1");
    write("source/second.bin", "second");
    date("source/first.bin", 100);
    date("source/second.bin", 100);
    RewritingCopyIO io("second.bin", [&](const QByteArray&, int64_t offset, int tries) {
        if (tries == 1 && offset == 0)
            RewritingCopyIO::rewrite(path("source/first.bin"), "version 2", baseTime + 200);
    });

    const SyncRun done = run(plan({item(u"first.bin"_s, Action::add), item(u"second.bin"_s, Action::add)}), {}, &io);
    EXPECT_EQ(done.summary().failed, 0);
    EXPECT_EQ(read("target/first.bin"), "version 1");
    EXPECT_EQ(FileStat::of(path("target/first.bin")).value().modified, (FileTimestamp{baseTime + 100, 0}));

    const std::optional<SyncPlan> next = SyncEngine::plan(task(), std::nullopt, [] { return false; });
    ASSERT_TRUE(next.has_value());
    ASSERT_EQ(next->items.size(), 1);
    EXPECT_EQ(next->items[0].relativePath, u"first.bin"_s);
    EXPECT_EQ(next->items[0].action, Action::update);
    run(*next);
    EXPECT_EQ(read("target/first.bin"), "version 2");
}

// A folder the check planned to remove and that was filled since stays.
TEST_F(SyncRunTest, AFolderChangedSinceTheCheckIsKept)
{
    write("source/keep.txt", "k");
    write("target/keep.txt", "k");
    date("source/keep.txt", 0);
    date("target/keep.txt", 0);
    write("target/old/a.txt", "a");
    write("target/stale.txt", "s");
    const std::optional<SyncPlan> planned = SyncEngine::plan(task(), std::nullopt, {});
    ASSERT_TRUE(planned);
    ASSERT_TRUE(planned->scanStarted.isValid());
    EXPECT_EQ(planned->count(Action::remove), 2);
    waitForChangesAfter(planned->scanStarted);
    write("target/old/new.txt", "added after the check");

    SyncRun done(*planned, everyItem(*planned), {}, ActivityRecord::Trigger::manual, runDate);
    TransferEngine engine(true, journal.get());
    done.runAll(engine);

    EXPECT_EQ(read("target/old/new.txt"), "added after the check");
    EXPECT_EQ(read("target/old/a.txt"), "a");
    EXPECT_EQ(read(targetRun + "/stale.txt"), "s");
    EXPECT_EQ(done.summary().removed, 1);
    EXPECT_EQ(done.record().failures, QStringList{u"old: Changed since the check."_s});
    EXPECT_EQ(done.record().failedPaths, QStringList{u"old"_s});
}

// A file the run would replace and that was edited since the check stays
// as edited, on whichever side would lose it; the other replacement goes.
TEST_F(SyncRunTest, AFileEditedSinceTheCheckIsNotReplaced)
{
    struct Case {
        const char* what;
        SyncTask::Direction direction;
        QByteArray newer, older, olderRun;
        Action action;
    };
    const Case cases[] = {
        {"one way: the target's file", SyncTask::Direction::oneWay, "source", "target", targetRun, Action::update},
        {"two ways: the source's file", SyncTask::Direction::twoWay, "target", "source", sourceRun, Action::updateSource},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        root = TestFiles::scratch("trees");
        SetUp();
        for (const QByteArray name : {"a.txt", "b.txt"}) {
            write(c.older + '/' + name, "old");
            date(c.older + '/' + name, 0);
            write(c.newer + '/' + name, "newer");
            date(c.newer + '/' + name, 10);
        }
        const SyncBaseline baseline{{{u"a.txt"_s, {3, at(0)}}, {u"b.txt"_s, {3, at(0)}}}, at(0)};
        const std::optional<SyncPlan> planned = SyncEngine::plan(task(c.direction), baseline, {});
        ASSERT_TRUE(planned);
        EXPECT_EQ(planned->count(c.action), 2);
        waitForChangesAfter(planned->scanStarted);
        write(c.older + "/a.txt", "edited after the check");

        SyncRun done(*planned, everyItem(*planned), {}, ActivityRecord::Trigger::manual, runDate);
        TransferEngine engine(true, journal.get());
        done.runAll(engine);

        EXPECT_EQ(read(c.older + "/a.txt"), "edited after the check");
        EXPECT_FALSE(has(c.olderRun + "/a.txt"));
        EXPECT_EQ(read(c.older + "/b.txt"), "newer");
        EXPECT_EQ(read(c.olderRun + "/b.txt"), "old");
        EXPECT_EQ(done.record().failures, QStringList{u"a.txt: Changed since the check."_s});
        EXPECT_EQ(done.record().failedPaths, QStringList{u"a.txt"_s});
        EXPECT_EQ(kinds(done.record()), (QList<ChangeKind>{ChangeKind::archived, ChangeKind::copied}));
        EXPECT_EQ(done.summary().updated, 1);
        EXPECT_EQ(done.summary().failed, 1);
    }
}


// On a disk whose change times tell nothing (a FAT disk keeps none of its
// own), an edit still shows in the size or the modification date the scan
// saw: the item stays as edited, whether the run would replace it or remove
// the folder it is in.
TEST_F(SyncRunTest, AnItemEditedSinceTheCheckStaysWhenOnlyItsSizeOrDateTellsIt)
{
    struct Case {
        const char* what;
        QByteArray edited;  // the target's file the user edits after the check
        QByteArray data;    // what it holds then
        double offset;      // and the date it is given
        QString failed;     // the item that stays
    };
    const Case cases[] = {
        {"a replaced file grows, its dates set back", "target/keep.txt", "edited by a user", 0, u"keep.txt"_s},
        {"a replaced file keeps its size under another date", "target/keep.txt", "ab", 5, u"keep.txt"_s},
        {"a file below a removed folder grows, its dates set back", "target/old/a.txt", "grown since then", 0, u"old"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        root = TestFiles::scratch("trees");
        SetUp();
        write("source/keep.txt", "the source's text");
        date("source/keep.txt", 10);
        write("target/keep.txt", "ab");
        date("target/keep.txt", 0);
        write("target/old/a.txt", "a");
        date("target/old/a.txt", 0);
        std::optional<SyncPlan> planned = SyncEngine::plan(task(), std::nullopt, {});
        ASSERT_TRUE(planned);
        ASSERT_EQ(planned->count(Action::update), 1);
        ASSERT_EQ(planned->count(Action::remove), 1);
        write(c.edited, c.data);
        date(c.edited, c.offset);
        // The change time says nothing happened since the scans began, as on a disk that keeps none.
        planned->scanStarted = QDateTime::currentDateTimeUtc();

        SyncRun done(*planned, everyItem(*planned), {}, ActivityRecord::Trigger::manual, runDate);
        TransferEngine engine(true, journal.get());
        done.runAll(engine);

        EXPECT_EQ(read(c.edited), c.data);
        EXPECT_FALSE(has(targetRun + '/' + FileOps::encodePath(c.failed)));
        EXPECT_EQ(done.record().failures, QStringList{c.failed + u": Changed since the check."_s});
        EXPECT_EQ(done.record().failedPaths, QStringList{c.failed});
        EXPECT_EQ(done.summary().updated + done.summary().removed, 1) << "the other item goes";
    }
}

// An item the run would replace that changes while an earlier item of its
// job copies stays as it is now: it is looked at again right before its
// swap, by its change time or, where the disk keeps none, by its kind, size
// and date.
TEST_F(SyncRunTest, AnItemChangedWhileAnEarlierItemCopiesIsNotReplaced)
{
    struct Case {
        const char* what;
        QByteArray before;      // the target's keep.txt at the check
        bool keepsChangeTimes;  // false: the run sees no change time after its scans began
        std::function<void()> change;
        std::function<void()> expectChanged;
    };
    const Case cases[] = {
        {"a file edited", "ab", true,
         [this] { write("target/keep.txt", "edited while big.bin copies"); },
         [this] { EXPECT_EQ(read("target/keep.txt"), "edited while big.bin copies"); }},
        {"an empty file turned into a back-dated folder that holds a file, no change times", "", false,
         [this] {
             ASSERT_TRUE(FileOps::removeRecursive(path("target/keep.txt")));
             write("target/keep.txt/inside.txt", "a file of the user's");
             date("target/keep.txt/inside.txt", 0);
             date("target/keep.txt", 0);
         },
         [this] { EXPECT_EQ(read("target/keep.txt/inside.txt"), "a file of the user's"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        root = TestFiles::scratch("trees");
        SetUp();
        write("source/big.bin", QByteArray(256 * 1024, 'b'));
        write("source/keep.txt", "the source's text");
        date("source/keep.txt", 10);
        write("target/keep.txt", c.before);
        date("target/keep.txt", 0);
        std::optional<SyncPlan> planned = SyncEngine::plan(task(), std::nullopt, {});
        ASSERT_TRUE(planned);
        ASSERT_EQ(planned->count(Action::add), 1);
        ASSERT_EQ(planned->count(Action::update), 1);
        if (c.keepsChangeTimes)
            waitForChangesAfter(planned->scanStarted);
        else
            planned->scanStarted = QDateTime::currentDateTimeUtc().addDays(1);

        SyncRun done(*planned, everyItem(*planned), {}, ActivityRecord::Trigger::manual, runDate);
        TransferEngine engine(true, journal.get());
        bool changed = false;
        done.runAll(engine, [&](const TransferProgress& progress) {
            if (progress.currentName == u"big.bin"_s && !std::exchange(changed, true))
                c.change();
        });

        ASSERT_TRUE(changed);
        c.expectChanged();
        EXPECT_FALSE(has(targetRun + "/keep.txt"));
        EXPECT_EQ(read("target/big.bin"), QByteArray(256 * 1024, 'b'));
        EXPECT_EQ(done.record().failures, QStringList{u"keep.txt: Changed since the check."_s});
        EXPECT_EQ(done.record().failedPaths, QStringList{u"keep.txt"_s});
        EXPECT_EQ(kinds(done.record()), QList<ChangeKind>{ChangeKind::copied});
        EXPECT_EQ(done.summary().added, 1);
        EXPECT_EQ(done.summary().updated, 0);
        EXPECT_EQ(done.summary().failed, 1);
        QStringList left = QDir(text("target")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        left.removeAll(SyncEngine::archiveFolderName);
        EXPECT_EQ(left, (QStringList{u"big.bin"_s, u"keep.txt"_s})) << "no temporary is left";
    }
}

// An item another program turned into another kind after the check (a file
// into a pipe, say) is not copied: it fails, named, as any item changed since
// the check, and the target keeps what it held. Other items go on.
TEST_F(SyncRunTest, AnItemOfAnotherKindThanTheCheckSawIsNotCopied)
{
    struct Case {
        const char* what;
        bool targetHasIt; // an update, else an addition
        std::function<void(const QByteArray&)> swap; // the source's f2.txt
    };
    const auto pipe = [](const QByteArray& at) { ASSERT_EQ(::mkfifo(at.constData(), 0644), 0); };
    const Case cases[] = {
        {"a new file turned into a pipe", false, pipe},
        {"an updated file turned into a pipe", true, pipe},
        {"a new file turned into a folder", false,
         [](const QByteArray& at) {
             ASSERT_TRUE(FileOps::makeFolders(at));
             TestFiles::writeFile(at + "/inside.txt", "a file of the user's");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        root = TestFiles::scratch("trees");
        SetUp();
        write("source/f1.txt", "one");
        write("source/f2.txt", "twelve bytes");
        date("source/f2.txt", 10);
        if (c.targetHasIt) {
            write("target/f2.txt", "old");
            date("target/f2.txt", 0);
        }
        std::optional<SyncPlan> planned = SyncEngine::plan(task(), std::nullopt, {});
        ASSERT_TRUE(planned);
        ASSERT_EQ(planned->count(c.targetHasIt ? Action::update : Action::add), c.targetHasIt ? 1 : 2);
        ASSERT_EQ(::unlink(path("source/f2.txt").constData()), 0);
        c.swap(path("source/f2.txt"));

        const SyncRun done = run(*planned);
        EXPECT_EQ(done.record().failures, QStringList{u"f2.txt: Changed since the check."_s});
        EXPECT_EQ(done.record().failedPaths, QStringList{u"f2.txt"_s});
        EXPECT_EQ(read("target/f1.txt"), "one");
        if (c.targetHasIt)
            EXPECT_EQ(read("target/f2.txt"), "old");
        else
            EXPECT_FALSE(FileStat::of(path("target/f2.txt"))) << "nothing made in its place";
        EXPECT_FALSE(has(targetRun + "/f2.txt"));
        EXPECT_EQ(done.summary().added, 1);
        EXPECT_EQ(done.summary().updated, 0);
        QStringList left = QDir(text("target")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        left.removeAll(SyncEngine::archiveFolderName);
        EXPECT_EQ(left, c.targetHasIt ? (QStringList{u"f1.txt"_s, u"f2.txt"_s}) : QStringList{u"f1.txt"_s})
            << "no temporary is left";
    }
}

// An item the source holds as another kind of item replaces the target's,
// and the target's, with all it holds, goes to the archive: what the run
// itself does on the way (setting aside what the old folder holds) is no
// change by another program. A folder edited inside after the check stays
// as it is, named.
TEST_F(SyncRunTest, AnItemOfAnotherKindIsReplacedAndTheOldOneArchived)
{
    struct Case {
        const char* what;
        ItemKind target, source;
    };
    const Case cases[] = {
        {"a file became a folder", ItemKind::file, ItemKind::folderWithContent},
        {"a folder with content became a file", ItemKind::folderWithContent, ItemKind::file},
        {"an empty folder became a file", ItemKind::emptyFolder, ItemKind::file},
        {"a link became a file", ItemKind::link, ItemKind::file},
        {"a file became a link", ItemKind::file, ItemKind::link},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        root = TestFiles::scratch("trees");
        SetUp();
        make(c.target, "target/item", "target's", 0);
        make(c.source, "source/item", "source's", 10);
        make(c.target, "expected/old", "target's", 0);
        make(c.source, "expected/new", "source's", 10);
        const std::optional<SyncPlan> planned = SyncEngine::plan(task(), std::nullopt, {});
        ASSERT_TRUE(planned);
        ASSERT_EQ(planned->count(Action::update), 1);

        SyncRun done(*planned, everyItem(*planned), {}, ActivityRecord::Trigger::manual, runDate);
        TransferEngine engine(true, journal.get());
        done.runAll(engine);

        EXPECT_EQ(done.record().failures, QStringList());
        EXPECT_EQ(described("target/item"), described("expected/new"));
        EXPECT_EQ(described(targetRun + "/item"), described("expected/old"));
        EXPECT_EQ(QDir(text(targetRun)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{u"item"_s})
            << "the old item goes whole, nothing of it beside it";
        EXPECT_EQ(done.summary().updated, 1);
        EXPECT_EQ(done.summary().failed, 0);
    }

    SCOPED_TRACE("a folder edited inside after the check");
    root = TestFiles::scratch("trees");
    SetUp();
    make(ItemKind::folderWithContent, "target/item", "target's", 0);
    make(ItemKind::file, "source/item", "source's", 10);
    const std::optional<SyncPlan> planned = SyncEngine::plan(task(), std::nullopt, {});
    ASSERT_TRUE(planned);
    waitForChangesAfter(planned->scanStarted);
    write("target/item/deep/f.txt", "edited after the check");

    SyncRun done(*planned, everyItem(*planned), {}, ActivityRecord::Trigger::manual, runDate);
    TransferEngine engine(true, journal.get());
    done.runAll(engine);

    EXPECT_EQ(described("target/item"), u"folder deep=/ deep/f.txt=edited after the check"_s);
    EXPECT_FALSE(has(targetRun));
    EXPECT_EQ(done.record().failures, QStringList{u"item: Changed since the check."_s});
    EXPECT_EQ(done.record().failedPaths, QStringList{u"item"_s});
    EXPECT_EQ(done.summary().updated + done.summary().removed, 0);
}

// A folder of the target that another program swaps for a link to a folder
// elsewhere after the check is not entered, whether the swap comes before
// Sync is pressed, before the folder's job or between two items of it: its
// items fail, each named by its path in the task's folder and naming the
// link, nothing is written where the link points, and nothing of them is
// left in the archive.
TEST_F(SyncRunTest, AFolderSwappedForALinkDuringTheRunIsNotEntered)
{
    struct Case {
        const char* what;
        QString swapAt; // the item whose start the swap comes at; empty: before the run
    };
    const Case cases[] = {
        {"after the check, before the run", QString()},
        {"before the folder's job", u"big.bin"_s},
        {"between two items of the folder's job", u"add.txt"_s},
    };
    const QString aLinkNow = u": “sub” is a link now; nothing was written through it."_s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        root = TestFiles::scratch("trees");
        SetUp();
        write("source/big.bin", QByteArray(256 * 1024, 'b'));
        write("source/sub/add.txt", "added");
        write("source/sub/edited.txt", "the source's text");
        date("source/sub/edited.txt", 10);
        write("source/sub/new/x.txt", "in a new folder");
        write("target/sub/edited.txt", "old");
        date("target/sub/edited.txt", 0);
        write("outside/mine.txt", "not the sync's");
        const QMap<QString, QByteArray> outside = TestFiles::contentsBelow(text("outside"));
        const std::optional<SyncPlan> planned = SyncEngine::plan(task(), std::nullopt, {});
        ASSERT_TRUE(planned);
        ASSERT_EQ(planned->count(Action::add), 3);
        ASSERT_EQ(planned->count(Action::update), 1);

        bool swapped = false;
        const auto swap = [&] {
            ASSERT_EQ(::rename(path("target/sub").constData(), path("target/sub.moved").constData()), 0);
            link(path("outside"), "target/sub");
            swapped = true;
        };
        if (c.swapAt.isEmpty())
            swap();
        SyncRun done(*planned, everyItem(*planned), {}, ActivityRecord::Trigger::manual, runDate);
        TransferEngine engine(true, journal.get());
        done.runAll(engine, [&](const TransferProgress& progress) {
            if (!swapped && progress.currentName == c.swapAt)
                swap();
        });

        ASSERT_TRUE(swapped);
        EXPECT_EQ(TestFiles::contentsBelow(text("outside")), outside) << "nothing written where the link points";
        EXPECT_EQ(TestFiles::contentsBelow(text("target/sub.moved")), (QMap<QString, QByteArray>{{u"edited.txt"_s, "old"}}));
        EXPECT_EQ(read("target/big.bin"), QByteArray(256 * 1024, 'b'));
        // The run folder and the folder below it for edited.txt are made
        // before the folder's job, and stay empty.
        for (const QByteArray& held : TestFiles::contentsBelow(text(targetRun)))
            EXPECT_EQ(held, "/") << "nothing left in the archive";
        EXPECT_EQ(done.failedPaths(), (QStringList{u"sub/add.txt"_s, u"sub/edited.txt"_s, u"sub/new"_s}));
        QStringList failures = done.record().failures;
        failures.sort();
        EXPECT_EQ(failures, (QStringList{u"sub/add.txt"_s + aLinkNow, u"sub/edited.txt"_s + aLinkNow,
                                         u"sub/new"_s + aLinkNow}));
        EXPECT_EQ(done.summary().added, 1);
        EXPECT_EQ(done.summary().updated, 0);
    }
}

} // namespace
