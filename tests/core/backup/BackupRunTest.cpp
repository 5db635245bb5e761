// Backup runs on real folders: sharing unchanged files by hard links,
// copying changed ones, the problems found before anything is written,
// cancellation, the read-back, checking finished snapshots, and disks that
// are full or cannot hold links.
#include "core/backup/BackupEngine.h"
#include "core/backup/BackupLayout.h"
#include "core/platform/Digest.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/MountTable.h"
#include "tests/support/FaultySnapshotIO.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TestFiles.h"
#include "tests/core/backup/BackupTestFiles.h"

#include <QDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using TestFiles::exists;
using TestFiles::writeFile;
using namespace BackupTestFiles;
using Kind = BackupResult::Outcome::Kind;

// Fixed UTC starts make the snapshot folder names predictable: the tests pass the same values to
// BackupLayout::folderName and compare paths. The two must differ, because a second run with a
// start already used fails when it comes to take its final name.
const QDateTime firstStart(QDate(2026, 5, 1), QTime(10, 0, 0), QTimeZone::utc());
const QDateTime secondStart(QDate(2026, 5, 2), QTime(10, 0, 0), QTimeZone::utc());



// Sets the modification time alone and leaves the access time as it is. The whole part goes to
// tv_sec and the rest to nanoseconds: 1600000000.25 becomes 1600000000 s and 250000000 ns.
// Quarters and halves are exact in a double, so tests can compare nanoseconds for equality. Pass
// no negative fractions, since the cast cuts towards zero and would leave tv_nsec below zero. A
// failed ASSERT here ends only this helper, not the test that called it.
void setTime(const QByteArray& path, double seconds)
{
    timespec times[2]{};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(seconds);
    times[1].tv_nsec = long((seconds - double(times[1].tv_sec)) * 1e9);
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW), 0) << path.constData();
}


// The tree that most counts below rest on: a.txt with 5 bytes, sub/b.txt with 11 and one symbolic
// link, so 3 items, 2 files to write and 16 bytes. Changing a name or a content here shifts the
// expected numbers in several tests. The root must stay declared before the source and the disk,
// which are built from it as members are initialised in order.
struct BackupRunFixture : ::testing::Test {
    QByteArray root = TestFiles::scratch("run");
    QByteArray source = root + "/home/Docs";
    QByteArray disk = root + "/disk";
    BackupTask task;

    void SetUp() override
    {
        ASSERT_TRUE(FileOps::makeFolders(source + "/sub"));
        ASSERT_TRUE(FileOps::makeFolders(disk));
        writeFile(source + "/a.txt", "alpha");
        writeFile(source + "/sub/b.txt", "bravo bravo");
        ASSERT_EQ(::symlink("../a.txt", cPath(source + "/sub/link")), 0);
        task.name = u"Work"_s;
        task.sources = {FileOps::decodePath(source)};
        task.destinationPath = FileOps::decodePath(disk);
    }

    // Holds for the task name "Work" only. Tests that rename the task build the snapshot path
    // themselves, and must not use this or snapshot().
    QByteArray taskFolder() const { return disk + "/Vorel Backups/Work"; }
    QByteArray snapshot(const QDateTime& start) const
    {
        return taskFolder() + "/" + FileOps::encodePath(BackupLayout::folderName(start));
    }

    // Takes the caller's engine, for tests that need faulty I/O or an engine cancelled beforehand.
    // Reports are appended without a lock, so the list relies on the progress calls not
    // overlapping.
    BackupResult run(const QDateTime& start, BackupEngine& engine, QList<BackupProgress>* reports = nullptr)
    {
        return engine.run(task, start, [&](const BackupProgress& progress) {
            if (reports)
                reports->append(progress);
        });
    }
    // Makes a new engine for each run, so that a cancel or a fault set on another engine cannot
    // reach this one.
    BackupResult run(const QDateTime& start, QList<BackupProgress>* reports = nullptr)
    {
        BackupEngine engine;
        return run(start, engine, reports);
    }
};

TEST_F(BackupRunFixture, FirstAndSecondRun)
{
    QList<BackupProgress> reports;
    const BackupResult first = run(firstStart, &reports);
    ASSERT_EQ(first.outcome.kind, Kind::completed) << first.outcome.message.toStdString();
    EXPECT_EQ(first.snapshot, TestFiles::url(snapshot(firstStart)));
    // The link counts as an item in filesTotal but not in filesWritten, which counts regular
    // files: 3 against 2. The bytes are 5 + 11 = 16.
    EXPECT_EQ(first.filesTotal, 3);
    EXPECT_EQ(first.filesWritten, 2);
    EXPECT_EQ(first.filesLinked, 0);
    EXPECT_EQ(first.bytesWritten, 16);
    EXPECT_FALSE(first.usesHardLinks);
    EXPECT_TRUE(first.failures.isEmpty());

    using Phase = BackupProgress::Phase;
    const std::optional<QString> a = u"Docs/a.txt"_s, b = u"Docs/sub/b.txt"_s, link = u"Docs/sub/link"_s;
    // The exact sequence is part of the contract. For a file the bytes rise first and the item
    // count after it, so a.txt gives (0 items, 5 bytes) and then (1 item, 5 bytes). The link has
    // no bytes and gives one report. Verifying counts to 2, as a link has no content to read back,
    // and the last copied path stays in the reports to the end.
    const QList<BackupProgress> expected{
        {Phase::scanning, 0, 0, 0, 0, std::nullopt},
        {Phase::copying, 0, 3, 0, 16, std::nullopt},
        {Phase::copying, 0, 3, 5, 16, a},   // the chunk
        {Phase::copying, 1, 3, 5, 16, a},   // the item
        {Phase::copying, 1, 3, 16, 16, b},
        {Phase::copying, 2, 3, 16, 16, b},
        {Phase::copying, 3, 3, 16, 16, link},
        {Phase::verifying, 0, 2, 16, 16, link},
        {Phase::verifying, 1, 2, 16, 16, link},
        {Phase::verifying, 2, 2, 16, 16, link},
        {Phase::finishing, 2, 2, 16, 16, link},
    };
    EXPECT_EQ(reports, expected);

    const QByteArray one = snapshot(firstStart);
    EXPECT_EQ(TestFiles::readFile(FileOps::decodePath(one + "/Docs/sub/b.txt")), QByteArray("bravo bravo"));
    char target[64] = {};
    // readlink returns the length, 8 for "../a.txt", and writes no terminator. The zeroed buffer
    // supplies it for the string comparison below.
    EXPECT_EQ(::readlink(cPath(one + "/Docs/sub/link"), target, sizeof target), 8);
    EXPECT_STREQ(target, "../a.txt");
    // Every file of it, its manifest and file list included, is read-only.
    EXPECT_EQ(writableFilesIn(one), QStringList());
    // 0222 is the write bit of owner, group and others together, so a result of 0 means that none
    // of them is set.
    EXPECT_EQ(permissions(one + "/.vorel-backup-files.jsonl") & 0222, mode_t(0));
    const auto info = BackupLayout::manifest(TestFiles::url(one));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->fileCount, 3);
    EXPECT_EQ(info->sources, (QMap<QString, QString>{{u"Docs"_s, FileOps::decodePath(source)}}));
    EXPECT_FALSE(info->previous);
    EXPECT_EQ(info->started, firstStart);

    // Unchanged files are the previous snapshot's inodes; a changed one is new.
    writeFile(source + "/sub/b.txt", "bravo, changed");
    // The callback appends, so without this the index used further down would land in the first
    // run's reports.
    reports.clear();
    const BackupResult second = run(secondStart, &reports);
    ASSERT_EQ(second.outcome.kind, Kind::completed) << second.outcome.message.toStdString();
    const QByteArray two = snapshot(secondStart);
    EXPECT_TRUE(second.usesHardLinks);
    EXPECT_EQ(second.filesLinked, 1);
    EXPECT_EQ(second.filesWritten, 1);
    // Equal inode numbers prove a hard link, where equal contents would also fit a copy. The
    // changed file needs an inode of its own: written through a shared one, it would alter the
    // older snapshot too, which is why the old text is read once more below.
    EXPECT_EQ(inode(two + "/Docs/a.txt"), inode(one + "/Docs/a.txt"));
    EXPECT_NE(inode(two + "/Docs/sub/b.txt"), inode(one + "/Docs/sub/b.txt"));
    EXPECT_EQ(TestFiles::readFile(FileOps::decodePath(one + "/Docs/sub/b.txt")), QByteArray("bravo bravo"));
    EXPECT_EQ(BackupLayout::manifest(TestFiles::url(two))->previous, BackupLayout::folderName(firstStart));
    // Report 0 is the scan and report 1 opens the copy phase. Its total covers only what must be
    // copied: the 14 bytes of "bravo, changed", without the 5 of the linked a.txt.
    EXPECT_EQ(reports.at(1).bytesTotal, 14);
    EXPECT_EQ(writableFilesIn(two), QStringList());
    EXPECT_EQ(namesIn(taskFolder()), (QStringList{BackupLayout::folderName(firstStart), BackupLayout::folderName(secondStart)}));

    // Both verify intact; removing the older keeps the shared file read-only.
    BackupEngine engine;
    for (const QByteArray& folder : {one, two}) {
        const auto report = engine.verify(TestFiles::url(folder), {});
        ASSERT_TRUE(report);
        EXPECT_TRUE(report->isIntact());
        EXPECT_EQ(report->checked, 3);
        EXPECT_TRUE(report->unlisted.isEmpty());
    }
    // Permission bits belong to the inode, not to the name. If removal made the files of the old
    // snapshot writable, the a.txt it shares with the newer one would become writable there as
    // well, so the bits are checked through the surviving name.
    ASSERT_TRUE(BackupEngine::forceRemove(TestFiles::url(one)));
    EXPECT_EQ(permissions(two + "/Docs/a.txt") & 0222, mode_t(0));
    EXPECT_TRUE(engine.verify(TestFiles::url(two), {})->isIntact());
}

TEST_F(BackupRunFixture, ProblemsBeforeAnythingIsWritten)
{
    using P = BackupProblem::Kind;
    writeFile(root + "/plain-file", "x");
    ASSERT_TRUE(FileOps::makeFolders(root + "/hidden-only/.secret"));
    writeFile(root + "/hidden-only/.secret/x", "x");
    // Together these make a folder that has files but nothing to back up: one in a hidden folder,
    // one .DS_Store and one that only the exclude pattern takes out. It has to be reported as
    // empty, just like a folder without entries.
    writeFile(root + "/hidden-only/.DS_Store", "x");
    writeFile(root + "/hidden-only/skip.tmp", "x");
    ASSERT_TRUE(FileOps::makeFolders(root + "/empty"));
    const QString docs = FileOps::decodePath(source);
    // Each case pairs a task with the one problem it must give. Where two sources are listed, the
    // first is good, so the path in the problem shows that the run names the source at fault and
    // not simply the first.
    const struct {
        const char* name;
        QStringList sources;
        QString destination;
        BackupProblem problem;
    } cases[] = {
        {"no sources", {}, FileOps::decodePath(disk), BackupProblem::of(P::noSources)},
        {"no destination", {docs}, QString(), BackupProblem::of(P::noDestination)},
        {"destination gone", {docs}, FileOps::decodePath(root + "/gone"), BackupProblem::of(P::destinationMissing)},
        {"destination a file", {docs}, FileOps::decodePath(root + "/plain-file"), BackupProblem::of(P::destinationMissing)},
        {"nested", {docs}, docs + u"/sub"_s, BackupProblem::withPath(P::nested, docs)},
        {"source gone", {docs, FileOps::decodePath(root + "/gone")}, FileOps::decodePath(disk),
         BackupProblem::withPath(P::sourceMissing, FileOps::decodePath(root + "/gone"))},
        {"source empty", {docs, FileOps::decodePath(root + "/empty")}, FileOps::decodePath(disk),
         BackupProblem::withPath(P::sourceEmpty, FileOps::decodePath(root + "/empty"))},
        {"everything left out", {FileOps::decodePath(root + "/hidden-only")}, FileOps::decodePath(disk),
         BackupProblem::withPath(P::sourceEmpty, FileOps::decodePath(root + "/hidden-only"))},
    };
    for (const auto& test : cases) {
        task.sources = test.sources;
        task.destinationPath = test.destination;
        // The padded pattern must be trimmed to match skip.tmp, or "everything left out" would
        // find an item. The blank pattern must match nothing, or the Docs folder would count as
        // empty in the cases that use it.
        task.excludes = {u"  *.tmp "_s, u"   "_s};
        const BackupResult result = run(firstStart);
        EXPECT_EQ(result.outcome, BackupResult::Outcome::ofProblem(test.problem)) << test.name;
        EXPECT_FALSE(exists(disk + "/Vorel Backups")) << test.name;
    }
}

TEST_F(BackupRunFixture, SourcesNamesLinksAndLeftOutItems)
{
    // Its last component is also "Docs", so the two sources would land in one folder of the
    // snapshot. The second becomes "Docs 2", and the manifest maps each of these names back to its
    // source path.
    const QByteArray other = root + "/mnt/Docs";
    ASSERT_TRUE(FileOps::makeFolders(other + "/.hidden"));
    ASSERT_TRUE(FileOps::makeFolders(other + "/.Trashes"));
    ASSERT_TRUE(FileOps::makeFolders(other + "/empty"));
    ASSERT_TRUE(FileOps::makeFolders(other + "/real"));
    writeFile(other + "/.hidden/h", "h");
    // Hidden items are included in this run, yet .Trashes, the "._" file and .vorel-copy stay out
    // of the list expected below. Those are left out whatever includesHidden says, while .hidden/h
    // is kept.
    writeFile(other + "/.Trashes/t", "t");
    writeFile(other + "/real/._x", "apple double");
    writeFile(other + "/real/.vorel-copy", "ours");
    writeFile(other + "/real/keep", "k");
    // The byte e9 alone is not valid UTF-8. The name must survive the way from bytes to QString,
    // into the file list and back, so it is checked both as a decoded path and as raw bytes on the
    // disk.
    writeFile(other + "/caf\xe9", "odd name");
    // Links are stored as links and not followed. That keeps real/keep from being listed a second
    // time below folder-link, and lets a link to nowhere be backed up like the others.
    ASSERT_EQ(::symlink("real", cPath(other + "/folder-link")), 0);
    ASSERT_EQ(::symlink("/no/such/file", cPath(other + "/dangling")), 0);
    // The slash and the colon cannot stand in the folder name as they are; each becomes a hyphen,
    // which gives the "a-b-c" used for the path below.
    task.name = u"a/b:c"_s;
    task.sources.append(FileOps::decodePath(other));
    task.includesHidden = true;

    const BackupResult result = run(firstStart);
    ASSERT_EQ(result.outcome.kind, Kind::completed) << result.outcome.message.toStdString();
    const QByteArray snap = disk + "/Vorel Backups/a-b-c/" + FileOps::encodePath(BackupLayout::folderName(firstStart));
    QStringList paths;
    for (const BackupEntry& entry : BackupEngine::readFileList(TestFiles::url(snap)))
        paths.append(entry.path);
    EXPECT_EQ(paths, (QStringList{u"Docs/a.txt"_s, u"Docs/sub/b.txt"_s, u"Docs/sub/link"_s,
                                  u"Docs 2/.hidden/h"_s, u"Docs 2/caf"_s + FileOps::decodePath("\xe9"),
                                  u"Docs 2/dangling"_s, u"Docs 2/folder-link"_s, u"Docs 2/real/keep"_s}));
    EXPECT_EQ(BackupLayout::manifest(TestFiles::url(snap))->sources,
              (QMap<QString, QString>{{u"Docs"_s, task.sources[0]}, {u"Docs 2"_s, task.sources[1]}}));
    EXPECT_TRUE(exists(snap + "/Docs 2/caf\xe9"));
    const auto linkStat = FileStat::of(snap + "/Docs 2/folder-link");
    ASSERT_TRUE(linkStat);
    EXPECT_TRUE(linkStat->isSymlink());
    // Only files and links are items, and folders appear as far as an item needs them, so an empty
    // folder leaves no trace in the snapshot.
    EXPECT_FALSE(exists(snap + "/Docs 2/empty"));
    // Three items come from the first source and five from the second. Three of the eight are
    // links, which are counted neither as written nor as linked files, so 5 remain.
    EXPECT_EQ(result.filesTotal, 8);
    EXPECT_EQ(result.filesWritten + result.filesLinked, 5);

    BackupEngine engine;
    const auto report = engine.verify(TestFiles::url(snap), {});
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->isIntact());
    EXPECT_TRUE(report->unlisted.isEmpty());
}

TEST_F(BackupRunFixture, SharingDependsOnSizeAndTime)
{
    // The quarter second keeps base and base + 0.5 within the same whole second. Half a second of
    // difference still shares the file and a full second does not, so the border lies between the
    // two.
    const double base = 1'700'000'000.25;
    const struct {
        const char* name;
        double secondTime = 0;
        bool linked = false;
    } cases[] = {
        {"same time", base, true},
        {"half a second off", base + 0.5, true},
        {"a second off", base + 1.0, false},
    };
    for (const auto& test : cases) {
        // A folder for each case, because all of them use the same task name and the same two
        // starts. On one disk the second case would find the snapshot name taken.
        const QByteArray folder = FileOps::encodePath(TestHome::makeScratchFolder(QString::fromLatin1(test.name)));
        const QByteArray src = folder + "/Src";
        ASSERT_TRUE(FileOps::makeFolders(src));
        ASSERT_TRUE(FileOps::makeFolders(folder + "/disk"));
        writeFile(src + "/f", "content");
        setTime(src + "/f", base);
        task.sources = {FileOps::decodePath(src)};
        task.destinationPath = FileOps::decodePath(folder + "/disk");
        ASSERT_EQ(run(firstStart).outcome.kind, Kind::completed);
        // Content and size stay the same, so the time alone decides whether the second run links
        // or copies.
        setTime(src + "/f", test.secondTime);
        const BackupResult second = run(secondStart);
        ASSERT_EQ(second.outcome.kind, Kind::completed);
        EXPECT_EQ(second.filesLinked, test.linked ? 1 : 0) << test.name;
    }

    // A previous entry whose time could not be trusted is never shared.
    QHash<QString, BackupEntry> previous{{u"Docs/f"_s, BackupEntry{u"Docs/f"_s, 3, 0, u"x"_s, std::nullopt}}};
    // The times 0 and 0.2 are close enough to match, so it is the recorded 0 itself that rules
    // sharing out. With 10 and 10.2 the same difference is accepted. After that one thing is
    // changed at a time: a size of 4 against 3, then a last field that is set where the entry has
    // none. Each of them is enough to refuse.
    EXPECT_FALSE(BackupEngine::unchangedEntry({"", u"Docs/f"_s, 3, 0.2, std::nullopt}, previous));
    previous[u"Docs/f"_s].modified = 10;
    EXPECT_TRUE(BackupEngine::unchangedEntry({"", u"Docs/f"_s, 3, 10.2, std::nullopt}, previous));
    EXPECT_FALSE(BackupEngine::unchangedEntry({"", u"Docs/f"_s, 4, 10.2, std::nullopt}, previous));
    EXPECT_FALSE(BackupEngine::unchangedEntry({"", u"Docs/f"_s, 3, 10.2, u"t"_s}, previous));
}

TEST_F(BackupRunFixture, CancelLeavesNoUnfinishedFolder)
{
    ASSERT_EQ(run(firstStart).outcome.kind, Kind::completed);
    // Gives the second run a file to copy and read back, instead of one where both files could be
    // linked.
    writeFile(source + "/a.txt", "alpha changed");
    for (const BackupProgress::Phase phase : {BackupProgress::Phase::copying, BackupProgress::Phase::verifying}) {
        BackupEngine engine;
        // The cancel comes from inside the progress callback, while run is still on the stack, so
        // cancel must not wait for the run to end. Afterwards only the first snapshot may be left:
        // neither a finished second one nor its unfinished folder.
        const BackupResult result = engine.run(task, secondStart, [&](const BackupProgress& progress) {
            if (progress.phase == phase)
                engine.cancel();
        });
        EXPECT_EQ(result.outcome.kind, Kind::cancelled);
        EXPECT_EQ(namesIn(taskFolder()), QStringList{BackupLayout::folderName(firstStart)});
    }
    // A cancel given before the start is not cleared by run, and it still holds for a later verify
    // on the same engine, which then returns no report. An engine that was cancelled is therefore
    // spent.
    BackupEngine cancelled;
    cancelled.cancel();
    EXPECT_EQ(run(secondStart, cancelled).outcome.kind, Kind::cancelled);
    EXPECT_EQ(namesIn(taskFolder()), QStringList{BackupLayout::folderName(firstStart)});
    EXPECT_FALSE(cancelled.verify(TestFiles::url(snapshot(firstStart)), {}));
}

TEST_F(BackupRunFixture, ScanStopsAtTheCancelInterval)
{
    for (int i = 0; i < 600; ++i)
        writeFile(source + "/many-" + QByteArray::number(i), "x");
    // The scan looks at the cancel flag only now and then. With over 600 items it notices the flag
    // and returns nothing; with the 2 items in sub it finishes first and returns them, although
    // the engine is cancelled. The interval must stay between these sizes for both checks to hold.
    BackupEngine engine;
    engine.cancel();
    EXPECT_FALSE(engine.scan(TestFiles::url(source), u"Docs"_s, false, {}));
    EXPECT_EQ(engine.scan(TestFiles::url(source + "/sub"), u"sub"_s, false, {})->items.size(), 2);
}

TEST_F(BackupRunFixture, ReadBackMismatchFailsAndNextRunClearsIt)
{
    // The same object serves both of the engine's I/O parameters. The engine gets pointers, so the
    // object must be declared before the engine and outlive it.
    FaultySnapshotIO io;
    io.flipInWrite = 1;
    BackupEngine engine(&io, &io);
    const BackupResult bad = run(firstStart, engine);
    EXPECT_EQ(bad.outcome, BackupResult::Outcome::failedRun(u"1 files did not read back the same."_s));
    // The first write of the run, whichever of the copies running side by
    // side makes it, is the one damaged.
    ASSERT_EQ(bad.verifyFailures.size(), 1);
    EXPECT_TRUE((QStringList{u"Docs/a.txt"_s, u"Docs/sub/b.txt"_s}.contains(bad.verifyFailures[0])))
        << bad.verifyFailures[0].toStdString();
    // Unlike a cancelled run, one that fails its read-back leaves its folder behind under the
    // .inprogress name. snapshots() must not offer that folder, and the next run of the task
    // removes it and reports its name.
    const QString leftover = BackupLayout::folderName(firstStart) + u".inprogress"_s;
    EXPECT_EQ(namesIn(taskFolder()), QStringList{leftover});
    EXPECT_TRUE(BackupEngine::snapshots(TestFiles::url(taskFolder())).isEmpty());

    const BackupResult next = run(secondStart);
    ASSERT_EQ(next.outcome.kind, Kind::completed);
    EXPECT_EQ(next.removedUnfinished, QStringList{leftover});
    EXPECT_EQ(namesIn(taskFolder()), QStringList{BackupLayout::folderName(secondStart)});
}

// A copy keeps its source's permission bits without the write bits, its
// modification time and its "user." attributes, whichever thread made it.
TEST_F(BackupRunFixture, CopiesKeepBitsTimesAndAttributes)
{
    // The copy loses the write bits only: 0640 without 0222 gives 0440.
    ASSERT_EQ(::chmod(cPath(source + "/sub/b.txt"), 0640), 0);
    setTime(source + "/sub/b.txt", 1600000000.25);
    // Not every file system accepts "user." attributes. Where setting one fails, the attribute
    // check is skipped and the rest of the test still counts.
    const bool attributes = ::setxattr(cPath(source + "/sub/b.txt"), "user.colour", "red", 3, 0) == 0;
    const BackupResult result = run(firstStart);
    ASSERT_EQ(result.outcome.kind, Kind::completed);
    const QByteArray copy = snapshot(firstStart) + "/Docs/sub/b.txt";
    EXPECT_EQ(permissions(copy), mode_t(0440));
    const auto stat = FileStat::of(copy);
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->modified.seconds, 1600000000);
    EXPECT_EQ(stat->modified.nanoseconds, 250000000);
    if (attributes) {
        char value[8]{};
        EXPECT_EQ(::getxattr(cPath(copy), "user.colour", value, sizeof value), 3);
        EXPECT_EQ(QByteArray(value), QByteArray("red"));
    }
}

// A file that grew after the scan is copied with all it holds when it is
// read, and listed with the checksum of that copy.
TEST_F(BackupRunFixture, FileThatGrowsAfterTheScanIsCopiedWhole)
{
    FaultySnapshotIO io;
    // Both flags are atomic because copies may run on several threads, so the hook may be called
    // from any of them. The first flag holds the hook back until a copying report has come, which
    // keeps opens made before that from using it up. The exchange lets one open alone append, even
    // if two come at the same moment.
    std::atomic<bool> copying{false};
    std::atomic<bool> grown{false};
    io.beforeCall = [&](const char* call) {
        // The first open of the copy phase is the one of a.txt, the first item.
        if (copying && std::string_view(call) == "open" && !grown.exchange(true)) {
            const int fd = ::open(cPath(source + "/a.txt"), O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, " and more", 9), 9);
            ::close(fd);
        }
    };
    BackupEngine engine(&io, &io);
    const BackupResult result = engine.run(task, firstStart, [&](const BackupProgress& progress) {
        if (progress.phase == BackupProgress::Phase::copying)
            copying = true;
    });
    ASSERT_EQ(result.outcome.kind, Kind::completed);
    ASSERT_TRUE(grown);
    const QByteArray copy = TestFiles::readFile(FileOps::decodePath(snapshot(firstStart) + "/Docs/a.txt"));
    // The scan saw 5 bytes and the copy must have 14. Stopping at the scanned size would give
    // "alpha", and a checksum of other bytes than those stored would make the verify below fail.
    EXPECT_EQ(copy, QByteArray("alpha and more"));
    for (const BackupEntry& entry : BackupEngine::readFileList(TestFiles::url(snapshot(firstStart)))) {
        if (entry.path == u"Docs/a.txt"_s) {
            EXPECT_EQ(entry.sha256, QString::fromLatin1(Digest::hex(Digest::sha256(copy))));
        }
    }
    EXPECT_TRUE(engine.verify(TestFiles::url(snapshot(firstStart)), {})->isIntact());
}

// The backup's seams, calling `beforeOpen` before one file is opened for
// reading and `beforeRead` (with the reads of it made so far) before each
// read of it: another program at work on the file while a run copies it.
class RewritingIO : public FaultySnapshotIO {
public:
    QByteArray name;     // the file's name in its folder
    dev_t device = 0;    // and its identity
    ino_t inode = 0;
    std::function<void()> beforeOpen;
    std::function<void(int reads)> beforeRead;
    int reads = 0; // the file is read on the run's thread only, being larger than a chunk

    // The copy in the snapshot has the same name as its source, so the name alone is not enough.
    // An open with O_CREAT is the one that makes the copy and is passed over.
    int openAt(int folder, const char* entry, int flags, mode_t mode) override
    {
        if (beforeOpen && (flags & O_CREAT) == 0 && name == entry)
            beforeOpen();
        return FaultySnapshotIO::openAt(folder, entry, flags, mode);
    }
    // A read has only a descriptor, so the file is recognised by device and inode. The copy has
    // another inode, so reading it back does not set off the hook. The hook gets the count before
    // this read, 0 for the first, and the count runs on when the file is read again from the
    // start.
    ssize_t read(int fd, void* buffer, size_t length) override
    {
        struct stat file{};
        if (beforeRead && ::fstat(fd, &file) == 0 && file.st_dev == device && file.st_ino == inode)
            beforeRead(reads++);
        return FaultySnapshotIO::read(fd, buffer, length);
    }
};

// Another program writes to a file in place while a run copies it. The
// snapshot holds a version the file really had, read again where a read saw
// it change, stamped with that version's time and listed with its size and
// checksum; or, where it changed during every read, no copy and no entry but
// a failure line, and the next run copies it.
TEST_F(BackupRunFixture, FileWrittenToWhileItIsCopied)
{
    enum class When { never, beforeTheRead, afterTheFirstPart, beforeEveryRead };
    const qsizetype size = qsizetype(2 * BackupEngine::copyChunk + 5); // read in three parts
    const QByteArray first(size, 'a'), second(size, 'b');
    const struct {
        const char* name;
        When when;
        bool appends = false;
        QByteArray copy{}; // what the snapshot holds; empty: the file fails
    } cases[] = {
        {"nothing changed", When::never, false, first},
        {"rewritten before the read", When::beforeTheRead, false, second},
        {"rewritten during the read", When::afterTheFirstPart, false, second},
        {"appended to during the read", When::afterTheFirstPart, true, first + "tail"},
        {"rewritten during every read", When::beforeEveryRead, false, {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const QByteArray folder = root + "/" + test.name + "/Docs";
        const QByteArray file = folder + "/big.bin";
        ASSERT_TRUE(FileOps::makeFolders(folder));
        // The starting time lies well before those that the writes set, from 1500000001 on, so
        // even the first write changes it.
        writeFile(file, first);
        setTime(file, 1400000000);
        task.name = QString::fromLatin1(test.name);
        task.sources = {FileOps::decodePath(folder)};
        const QByteArray snapshots = disk + "/Vorel Backups/" + test.name + "/";

        // Each write gets a time of its own, so that no clock's grain hides it.
        int writes = 0;
        const auto write = [&] {
            // Each rewrite fills the file with another letter, 'b' first, then 'c' and so on to
            // 'u' before it starts over. It never gives the 'a' of the original, so a copy mixed
            // from two versions matches neither of them.
            const QByteArray bytes = test.appends ? QByteArray("tail") : QByteArray(size, char('b' + writes % 20));
            const int fd = ::open(cPath(file), O_WRONLY | (test.appends ? O_APPEND : 0) | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            // The rewrite goes over the old bytes from offset 0 without truncating, so the size
            // does not change and cannot give it away. Appending is the case where the size does
            // grow.
            ASSERT_EQ(test.appends ? ::write(fd, bytes.constData(), size_t(bytes.size()))
                                   : ::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0),
                      bytes.size());
            const timespec times[2]{{0, UTIME_OMIT}, {time_t(1500000000 + ++writes), 0}};
            ASSERT_EQ(::futimens(fd, times), 0);
            ::close(fd);
        };
        RewritingIO io;
        io.name = "big.bin";
        io.device = FileStat::of(file)->dev;
        io.inode = FileStat::of(file)->ino;
        if (test.when == When::beforeTheRead)
            io.beforeOpen = [&] {
                // The file may be opened more than once, and only the first open may rewrite it. A
                // further write would put 'c' in the file where the case expects 'b'.
                if (writes == 0)
                    write();
            };
        io.beforeRead = [&](int reads) {
            // At reads == 1 the first chunk has been taken with the old 'a' bytes, and the rest
            // would come as 'b'. The run has to drop that mix and read again. As the count does
            // not go back to 0, the second attempt is left alone and succeeds.
            if (test.when == When::beforeEveryRead || (test.when == When::afterTheFirstPart && reads == 1))
                write();
        };
        BackupEngine engine(&io, &io);
        const BackupResult result = engine.run(task, firstStart, {});
        ASSERT_EQ(result.outcome.kind, Kind::completed) << result.outcome.message.toStdString();
        const QByteArray taken = snapshots + FileOps::encodePath(BackupLayout::folderName(firstStart));
        const QList<BackupEntry> listed = BackupEngine::readFileList(TestFiles::url(taken));
        const auto verified = engine.verify(TestFiles::url(taken), {});
        ASSERT_TRUE(verified);
        EXPECT_TRUE(verified->isIntact());
        EXPECT_TRUE(verified->unlisted.isEmpty()) << verified->unlisted.join(u", "_s).toStdString();
        if (test.copy.isEmpty()) {
            // Every attempt makes at least one read, and each read sets off a write, so there are
            // at least as many writes as attempts before the run gives up. The run itself still
            // counts as completed, with the file in its failures.
            EXPECT_GE(writes, BackupEngine::readTries);
            const QString line = u"Docs/big.bin: “"_s + FileOps::decodePath(file) + u"” changed while it was copied."_s;
            EXPECT_EQ(result.failures, QStringList{line});
            EXPECT_EQ(BackupLayout::manifest(TestFiles::url(taken))->failedFiles, 1);
            EXPECT_TRUE(listed.isEmpty());
            EXPECT_FALSE(exists(taken + "/Docs/big.bin"));

            // Left alone now, the next run copies it.
            io.beforeRead = {};
            const BackupResult next = engine.run(task, secondStart, {});
            ASSERT_EQ(next.outcome.kind, Kind::completed);
            EXPECT_TRUE(next.failures.isEmpty());
            EXPECT_EQ(next.filesWritten, 1);
            const QByteArray again = snapshots + FileOps::encodePath(BackupLayout::folderName(secondStart));
            EXPECT_EQ(TestFiles::readFile(FileOps::decodePath(again + "/Docs/big.bin")),
                      TestFiles::readFile(FileOps::decodePath(file)));
            EXPECT_TRUE(engine.verify(TestFiles::url(again), {})->isIntact());
            continue;
        }
        EXPECT_TRUE(result.failures.isEmpty()) << result.failures.join(u", "_s).toStdString();
        const QByteArray copy = TestFiles::readFile(FileOps::decodePath(taken + "/Docs/big.bin"));
        // Compared inside EXPECT_TRUE so that a failure prints the short text and not both files,
        // which are larger than two chunks.
        EXPECT_TRUE(copy == test.copy) << "the copy is no version the file had";
        ASSERT_EQ(listed.size(), 1);
        EXPECT_EQ(listed[0].sha256, QString::fromLatin1(Digest::hex(Digest::sha256(copy))));
        EXPECT_EQ(listed[0].size, copy.size());
        // The copy has the time of the version it holds: 1400000000 where nothing was written, and
        // 1500000001 after the single write of the other cases. The time seen by the scan would be
        // wrong after a write, and the next run would compare against it.
        EXPECT_EQ(FileStat::of(taken + "/Docs/big.bin")->modified, FileStat::of(file)->modified);
    }
}

TEST_F(BackupRunFixture, FailuresOfSingleItemsAndOfTheEnd)
{
    // A FIFO is no item (and never read); a link the disk refuses is a failure line.
    ASSERT_EQ(::mkfifo(cPath(source + "/pipe"), 0644), 0);
    FaultySnapshotIO io;
    // Only symbolic links are refused here, and hard links still work. That costs the one item,
    // not the run: 2 files are counted and 1 has failed. The disk is refused as a whole when both
    // kinds fail.
    io.symlinkCode = EPERM;
    BackupEngine engine(&io, &io);
    BackupResult result = run(firstStart, engine);
    ASSERT_EQ(result.outcome.kind, Kind::completed);
    ASSERT_EQ(result.failures.size(), 1);
    EXPECT_TRUE(result.failures[0].startsWith(u"Docs/sub/link: "_s)) << result.failures[0].toStdString();
    EXPECT_EQ(BackupLayout::manifest(TestFiles::url(snapshot(firstStart)))->failedFiles, 1);
    EXPECT_EQ(BackupLayout::manifest(TestFiles::url(snapshot(firstStart)))->fileCount, 2);

    // The same second as an existing snapshot: the rename finds the name taken.
    result = run(firstStart);
    // The clash shows only at the final rename, after the copying, so the work stays behind under
    // the .inprogress name. The next run finds and removes it, and the existing snapshot keeps its
    // own name.
    EXPECT_EQ(result.outcome.kind, Kind::failed);
    EXPECT_EQ(run(secondStart).removedUnfinished, QStringList{BackupLayout::folderName(firstStart) + u".inprogress"_s});
}

TEST_F(BackupRunFixture, FreeSpaceMargin)
{
    // 16 bytes and 10 % more are 17.6, so a capacity of 18 is enough and 17 is not. The problem
    // reports the plain 16 bytes needed, without the margin, and the 17 available.
    const struct {
        int64_t capacity = 0;
        bool fits = false;
    } cases[] = {{18, true}, {17, false}}; // 16 bytes to copy, 10 % more
    for (const auto& test : cases) {
        FaultySnapshotIO io;
        io.capacity = test.capacity;
        BackupEngine engine(&io, &io);
        const BackupResult result = run(firstStart, engine);
        if (test.fits) {
            EXPECT_EQ(result.outcome.kind, Kind::completed);
            // The next case needs an empty task folder. With this snapshot still there, its files
            // could be linked, and nothing would be left to copy and measure against the capacity.
            ASSERT_TRUE(BackupEngine::forceRemove(TestFiles::url(snapshot(firstStart))));
        } else {
            EXPECT_EQ(result.outcome, BackupResult::Outcome::ofProblem(BackupProblem::notEnoughSpace(16, 17)));
            EXPECT_TRUE(namesIn(taskFolder()).isEmpty());
        }
    }
}

TEST_F(BackupRunFixture, FullDisk)
{
    ScratchMount mount(disk, "1M");
    if (!mount.mounted())
        GTEST_SKIP() << mount.reason().toStdString();
    // 2 MiB against a disk of 1 MiB. The run reports the whole need, 2097152 + 16 bytes, as a
    // problem, so the shortage is not just an error from some write that failed.
    writeFile(source + "/big", QByteArray(2 << 20, 'x'));
    const BackupResult result = run(firstStart);
    ASSERT_EQ(result.outcome.kind, Kind::problem);
    ASSERT_TRUE(result.outcome.problem);
    EXPECT_EQ(result.outcome.problem->kind, BackupProblem::Kind::notEnoughSpace);
    EXPECT_EQ(result.outcome.problem->needed, (2 << 20) + 16);
    EXPECT_TRUE(namesIn(taskFolder()).isEmpty());
}

TEST_F(BackupRunFixture, DiskWithoutLinksIsRefused)
{
    FaultySnapshotIO io;
    // With both kinds of link refused, the run must stop before it leaves anything on the disk,
    // not even the folder that holds the tasks.
    io.linkCode = EPERM;
    io.symlinkCode = EPERM;
    BackupEngine engine(&io, &io);
    const BackupResult result = run(firstStart, engine);
    ASSERT_EQ(result.outcome.kind, Kind::problem);
    EXPECT_EQ(result.outcome.problem->kind, BackupProblem::Kind::destinationCannotLink);
    EXPECT_TRUE(namesIn(disk).isEmpty());

    // Without hard links alone a run copies everything.
    ASSERT_EQ(run(firstStart).outcome.kind, Kind::completed);
    // The engine holds a pointer to io, so the change applies to its next run, while hard links
    // stay refused. The run before it, with working I/O, left a snapshot whose files are unchanged
    // and could be shared, which shows that the 2 files written are due to the refused links.
    io.symlinkCode = 0;
    const BackupResult copyOnly = run(secondStart, engine);
    ASSERT_EQ(copyOnly.outcome.kind, Kind::completed);
    EXPECT_FALSE(copyOnly.usesHardLinks);
    EXPECT_EQ(copyOnly.filesWritten, 2);
}

TEST_F(BackupRunFixture, FatDiskIsRefusedAndKeptClean)
{
    ScratchMount mount(disk, QByteArray::number(8 << 20), ScratchMount::Kind::fatImage);
    if (!mount.mounted())
        GTEST_SKIP() << mount.reason().toStdString();
    // The type name is taken from the mount table and not written out here, as it depends on how
    // the system mounts the image. The expected problem and message are built from the same value.
    const auto fileSystem = MountTable::mountOf(disk);
    ASSERT_TRUE(fileSystem);
    const BackupResult result = run(firstStart);
    ASSERT_EQ(result.outcome.kind, Kind::problem);
    EXPECT_EQ(result.outcome.problem, BackupProblem::cannotLink(QString::fromUtf8(fileSystem->fileSystemType)));
    EXPECT_EQ(result.outcome.message,
              u"This backup disk cannot hold links (its file system is "_s + QString::fromUtf8(fileSystem->fileSystemType)
                  + u"), which snapshots need. Format it with a Linux file system such as ext4 to back up to it."_s);
    // Finding out that a disk cannot hold links may need trial files on it; none of them may stay.
    EXPECT_TRUE(namesIn(disk).isEmpty());
}

TEST_F(BackupRunFixture, VerifyFindsDamageInEverySnapshotSharingIt)
{
    ASSERT_EQ(run(firstStart).outcome.kind, Kind::completed);
    writeFile(source + "/sub/b.txt", "bravo, changed");
    ASSERT_EQ(run(secondStart).outcome.kind, Kind::completed);
    const QByteArray one = snapshot(firstStart);
    const QByteArray two = snapshot(secondStart);

    // Finished files are read-only and must be opened up before they can be damaged. a.txt is one
    // inode in both snapshots, so this single write damages both. "alphA" is as long as "alpha",
    // and the other change keeps its 14 bytes too, so the size gives nothing away and the checksum
    // has to find it.
    BackupEngine::makeWritable(TestFiles::url(two + "/Docs/a.txt")); // shared with the first
    writeFile(two + "/Docs/a.txt", "alphA");
    BackupEngine::makeWritable(TestFiles::url(two + "/Docs/sub/b.txt")); // copied by the second
    writeFile(two + "/Docs/sub/b.txt", "bravo, chAnged");
    // b.txt was copied anew by the second run, so removing it here takes it from the first
    // snapshot only. The link that is replaced below points elsewhere, and verify reports that as
    // missing, not as damaged.
    ASSERT_EQ(::unlink(cPath(one + "/Docs/sub/b.txt")), 0);
    ASSERT_EQ(::unlink(cPath(two + "/Docs/sub/link")), 0);
    ASSERT_EQ(::symlink("elsewhere", cPath(two + "/Docs/sub/link")), 0);
    writeFile(two + "/Docs/sub/stray", "by hand");

    BackupEngine engine;
    const auto first = engine.verify(TestFiles::url(one), {});
    const auto second = engine.verify(TestFiles::url(two), {});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->damaged, QStringList{u"Docs/a.txt"_s});
    EXPECT_EQ(first->missing, QStringList{u"Docs/sub/b.txt"_s});
    EXPECT_EQ(second->damaged, (QStringList{u"Docs/a.txt"_s, u"Docs/sub/b.txt"_s}));
    EXPECT_EQ(second->missing, QStringList{u"Docs/sub/link"_s});
    EXPECT_EQ(second->unlisted, QStringList{u"Docs/sub/stray"_s});
    EXPECT_FALSE(second->isIntact());

    // A damaged file list line: its file is unlisted, not checked.
    const QByteArray list = one + "/.vorel-backup-files.jsonl";
    ::chmod(list.constData(), 0644);
    QByteArray lines = TestFiles::readFile(FileOps::decodePath(list));
    // The line stays valid JSON, but its path is now a number, so the entry is dropped. Of the 3
    // entries 2 are left, and both count as checked, although the b.txt of one of them is gone.
    // The a.txt on the disk then has no entry and turns up as unlisted.
    lines.replace("\"path\":\"Docs/a.txt\"", "\"path\":1");
    writeFile(list, lines);
    const auto damagedList = engine.verify(TestFiles::url(one), {});
    EXPECT_EQ(damagedList->checked, 2);
    EXPECT_EQ(damagedList->unlisted, QStringList{u"Docs/a.txt"_s});
}

// Root reads and writes every folder, so these runs happen in a child that
// has given up root. A source folder that cannot be opened is a failure line
// that calls it a folder; a task folder that may not be written fails the run
// naming that folder, never the snapshot folder the run could not make.
TEST_F(BackupRunFixture, UnreadableFolderIsAFailureLineAndAClosedTaskFolderIsNamed)
{
    ASSERT_TRUE(FileOps::makeFolders(source + "/locked"));
    writeFile(source + "/locked/secret", "s");
    const QByteArray home = FileOps::encodePath(TestHome::path());
    // Goes up from the source to the test home and opens each folder on the way, since a user
    // without root needs search permission on every one of them. The home itself is opened too
    // before the loop ends. If it is not on the path, the loop stops when the path is used up.
    for (QByteArray path = source; path.size() > 1; path = path.left(path.lastIndexOf('/'))) {
        ::chmod(path.constData(), 0755);
        if (path == home)
            break;
    }
    ::chmod(disk.constData(), 0777);
    for (const char* file : {"/a.txt", "/sub/b.txt"})
        ::chmod(cPath(source + file), 0644);
    ::chmod(cPath(source + "/sub"), 0755);
    ::chmod(cPath(source + "/locked"), 0);

    // The run's outcome, failures and failed-file count, from a child that
    // gave up root.
    const auto runWithoutRoot = [this](const QDateTime& start) -> QList<QByteArray> {
        int fds[2];
        if (::pipe(fds) != 0)
            return {};
        const pid_t child = ::fork();
        if (child == 0) {
            // The group goes first, because after setuid the process may no longer change it. A
            // test that does not run as root has nothing to give up and goes on as it is. The
            // child leaves through _exit on every path, so it never runs the destructors and test
            // code that belong to the parent.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(2);
            BackupEngine engine;
            const BackupResult result = engine.run(task, start, {});
            const auto info = result.snapshot ? BackupLayout::manifest(*result.snapshot) : std::nullopt;
            // Four fields joined by '|': the outcome's kind, its message, the failure lines and
            // the failed-file count, which is -1 where there is no snapshot or no manifest. The
            // parent splits at the same sign, so none of the texts may contain it.
            const QByteArray report = QByteArray::number(int(result.outcome.kind)) + '|'
                + result.outcome.message.toUtf8() + '|' + result.failures.join(u'\n').toUtf8() + '|'
                + QByteArray::number(info ? info->failedFiles : -1);
            ::_exit(::write(fds[1], report.constData(), size_t(report.size())) == report.size() ? 0 : 3);
        }
        ::close(fds[1]);
        QByteArray report;
        char buffer[4096];
        // Reading ends when the last write end is closed, so the parent has to close its own first
        // or it would wait here for good. The pipe is emptied before the wait for the child, which
        // could otherwise block on a full pipe and never exit.
        for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            report.append(buffer, got);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(fds[0]);
        // The status is the raw value from waitpid, so on Linux an exit code of 2 is shown as 512.
        // An empty report splits into a single field, and the callers' check for 4 fields then
        // ends the test.
        EXPECT_FALSE(report.isEmpty()) << "child status " << status;
        return report.split('|');
    };

    const QList<QByteArray> first = runWithoutRoot(firstStart);
    ASSERT_EQ(first.size(), 4);
    EXPECT_EQ(first[0].toInt(), int(Kind::completed));
    EXPECT_EQ(QString::fromUtf8(first[2]),
              u"Docs/locked: The folder “%1” couldn’t be opened because you don’t have permission to view it."_s.arg(
                  FileOps::decodePath(source + "/locked")));
    EXPECT_EQ(first[3], "1");

    ::chmod(taskFolder().constData(), 0555);
    const QList<QByteArray> second = runWithoutRoot(secondStart);
    ::chmod(taskFolder().constData(), 0755);
    ::chmod(cPath(source + "/locked"), 0700);
    // The modes are put back before this check, because a failed ASSERT leaves the test at once
    // and would leave the closed folders behind.
    ASSERT_EQ(second.size(), 4);
    EXPECT_EQ(second[0].toInt(), int(Kind::failed));
    EXPECT_EQ(QString::fromUtf8(second[1]),
              u"You don’t have permission to add, rename or delete items in the folder “%1”."_s.arg(
                  FileOps::decodePath(taskFolder())));
}

} // namespace
