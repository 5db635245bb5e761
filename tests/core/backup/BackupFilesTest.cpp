// The single-file operations of backups: copying with a checksum, the link
// probe, read-only snapshots, removing leftovers and snapshots.
#include "core/backup/BackupEngine.h"
#include "core/backup/BackupLayout.h"
#include "core/platform/Digest.h"
#include "core/platform/FileDigest.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "tests/support/FaultyCopyIO.h"
#include "tests/support/FaultySnapshotIO.h"
#include "tests/support/TestFiles.h"
#include "tests/core/backup/BackupTestFiles.h"

#include <QDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using TestFiles::exists;
using TestFiles::writeFile;
using namespace BackupTestFiles;



TEST(BackupCopyWithHash, CopiesHashesAndReports)
{
    const QByteArray folder = TestFiles::scratch("copy");
    const int64_t chunk = BackupEngine::copyChunk;
    const struct {
        const char* name;
        int64_t size = 0;
        std::vector<int64_t> progress;
    } cases[] = {
        {"empty", 0, {}},
        {"small", 5, {5}},
        {"exactly one chunk", chunk, {chunk}},
        {"a chunk and a byte", chunk + 1, {chunk, chunk + 1}},
    };
    for (const auto& test : cases) {
        QByteArray data(qsizetype(test.size), Qt::Uninitialized);
        for (qsizetype i = 0; i < data.size(); ++i)
            data[i] = char(i * 7 + 3);
        const QByteArray source = folder + "/" + test.name;
        const QByteArray target = source + ".copy";
        writeFile(source, data);
        FaultySnapshotIO io;
        std::vector<int64_t> reported;
        const auto digest = BackupEngine::copyWithHash(
            source, target, [] { return false; }, [&](int64_t bytes) { reported.push_back(bytes); }, io, io);
        ASSERT_TRUE(digest) << test.name;
        EXPECT_EQ(*digest, QString::fromLatin1(Digest::hex(Digest::sha256(data)))) << test.name;
        EXPECT_EQ(digest->size(), 64);
        EXPECT_EQ(TestFiles::readFile(FileOps::decodePath(target)), data) << test.name;
        EXPECT_EQ(reported, test.progress) << test.name;
    }
}

TEST(BackupCopyWithHash, CancelsReplacesAndFails)
{
    const QByteArray folder = TestFiles::scratch("copy");
    writeFile(folder + "/source", QByteArray(100, 'a'));
    const auto copy = [&](const QByteArray& target, std::function<bool()> cancelled) {
        return BackupEngine::copyWithHash(folder + "/source", target, std::move(cancelled), {});
    };

    // A cancellation before the first read leaves an empty target.
    auto cancelled = copy(folder + "/first", [] { return true; });
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().code, ECANCELED);
    EXPECT_EQ(TestFiles::readFile(FileOps::decodePath(folder + "/first")), QByteArray());

    // ... and one after the last chunk still counts.
    int asked = 0;
    cancelled = copy(folder + "/last", [&] { return ++asked > 1; });
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().code, ECANCELED);

    // ... and so does one during the second read of a file another program
    // holds open for writing, which confirms the first: it ends that read.
    const int64_t size = 4 * BackupEngine::copyChunk + 1;
    writeFile(folder + "/held", QByteArray(qsizetype(size), 'h'));
    const int writer = ::open(cPath(folder + "/held"), O_WRONLY | O_CLOEXEC); // a read lease is refused
    ASSERT_GE(writer, 0);
    FaultySnapshotIO snapshots;
    FaultyCopyIO reads;
    cancelled = BackupEngine::copyWithHash(
        folder + "/held", folder + "/checked", [&] { return reads.bytesRead.load() > size; }, {}, snapshots, reads);
    ::close(writer);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().code, ECANCELED);
    EXPECT_EQ(reads.bytesRead.load(), size + FileDigest::readSize) << "the second read ends at its first part";

    // A target that is another snapshot's file (shared by a hard link) is
    // replaced by a new file, never written through.
    writeFile(folder + "/kept", "old");
    ASSERT_EQ(::chmod(cPath(folder + "/kept"), 0444), 0);
    ASSERT_EQ(::link(cPath(folder + "/kept"), cPath(folder + "/shared")), 0);
    ASSERT_TRUE(copy(folder + "/shared", {}));
    EXPECT_EQ(TestFiles::readFile(FileOps::decodePath(folder + "/shared")), QByteArray(100, 'a'));
    EXPECT_EQ(TestFiles::readFile(FileOps::decodePath(folder + "/kept")), QByteArray("old"));

    const auto missing = copy(folder + "/no/such/folder/file", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().path, FileOps::decodePath(folder + "/no/such/folder/file"));
    EXPECT_FALSE(BackupEngine::copyWithHash(folder + "/absent", folder + "/x", {}, {}));
    EXPECT_FALSE(exists(folder + "/x"));

    FaultySnapshotIO io;
    io.writeCode = EIO;
    const auto broken = BackupEngine::copyWithHash(folder + "/source", folder + "/eio", {}, {}, io, io);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().code, EIO);
}

// A run writes its files without syncing each, then syncs the snapshot's
// file system once: after every call that makes an item and before the
// snapshot gets its name. A sync that fails fails the run, and the catalogue
// never lists that snapshot.
TEST(BackupSnapshotFiles, SnapshotIsDurableBeforeItIsNamed)
{
    const QByteArray root = TestFiles::scratch("durable");
    const QByteArray source = root + "/Docs";
    ASSERT_TRUE(FileOps::makeFolders(source + "/sub"));
    ASSERT_TRUE(FileOps::makeFolders(root + "/disk"));
    for (int i = 0; i < 40; ++i)
        writeFile(source + "/sub/f" + QByteArray::number(i), QByteArray(100 + i, char('a' + i % 26)));
    writeFile(source + "/big", QByteArray(int(BackupEngine::copyChunk) + 7, 'b'));
    ASSERT_EQ(::symlink("big", cPath(source + "/link")), 0);
    BackupTask task;
    task.name = u"Durable"_s;
    task.sources = {FileOps::decodePath(source)};
    task.destinationPath = FileOps::decodePath(root + "/disk");
    const QByteArray taskFolder = root + "/disk/Vorel Backups/Durable";
    const QDateTime start(QDate(2026, 3, 1), QTime(8, 0, 0), QTimeZone::utc());

    // The second run shares the unchanged files by links.
    for (const int run : {0, 1}) {
        if (run == 1)
            writeFile(source + "/sub/f3", "changed");
        FaultySnapshotIO io;
        std::mutex mutex;
        QList<QByteArray> calls;
        io.beforeCall = [&](const char* call) {
            std::lock_guard lock(mutex);
            calls.append(call);
        };
        BackupEngine engine(&io, &io);
        const BackupResult result = engine.run(task, start.addSecs(run), {});
        ASSERT_EQ(result.outcome.kind, BackupResult::Outcome::Kind::completed) << run;
        EXPECT_EQ(calls.count("syncfs"), 1) << run;
        EXPECT_EQ(calls.count("fsync"), 0) << run;
        const qsizetype synced = calls.indexOf("syncfs");
        for (const char* made : {"write", "link", "symlink"})
            EXPECT_LT(calls.lastIndexOf(made), synced) << made << " in run " << run;
        EXPECT_EQ(calls.last(), "rename") << run;
        EXPECT_EQ(result.filesLinked, run == 0 ? 0 : 40) << run;
    }

    FaultySnapshotIO failing;
    failing.syncfsCode = EIO;
    BackupEngine engine(&failing, &failing);
    const BackupResult failed = engine.run(task, start.addSecs(2), {});
    EXPECT_EQ(failed.outcome.kind, BackupResult::Outcome::Kind::failed);
    EXPECT_EQ(BackupEngine::snapshots(TestFiles::url(taskFolder)).size(), 2);
    BackupEngine next;
    const BackupResult after = next.run(task, start.addSecs(3), {});
    ASSERT_EQ(after.outcome.kind, BackupResult::Outcome::Kind::completed);
    EXPECT_EQ(after.removedUnfinished, QStringList{BackupLayout::folderName(start.addSecs(2)) + u".inprogress"_s});
}

TEST(BackupLinkProbe, AnswersAndCleansUp)
{
    const QByteArray folder = TestFiles::scratch("probe");
    const struct {
        const char* name;
        int linkCode = 0;
        int symlinkCode = 0;
        BackupEngine::LinkProbe probe;
    } cases[] = {
        {"both", 0, 0, {true, true, true}},
        {"no hard links", EPERM, 0, {true, false, true}},
        {"no links at all", EPERM, EPERM, {true, false, false}},
    };
    for (const auto& test : cases) {
        FaultySnapshotIO io;
        io.linkCode = test.linkCode;
        io.symlinkCode = test.symlinkCode;
        EXPECT_EQ(BackupEngine::probeLinks(TestFiles::url(folder), io), test.probe) << test.name;
        EXPECT_EQ(BackupEngine::supportsHardLinks(TestFiles::url(folder), io), test.probe.hardLink);
        EXPECT_TRUE(namesIn(folder).isEmpty()) << test.name;
    }
    EXPECT_EQ(BackupEngine::probeLinks(TestFiles::url(folder + "/missing")), BackupEngine::LinkProbe{});
}

TEST(BackupSnapshotFiles, ReadOnlyAndRemoval)
{
    const QByteArray task = TestFiles::scratch("task");
    const QByteArray kept = task + "/2026-01-01 000000";
    const QByteArray old = task + "/2025-01-01 000000";
    ASSERT_TRUE(FileOps::makeFolders(kept + "/Docs/sub"));
    ASSERT_TRUE(FileOps::makeFolders(old + "/Docs"));
    writeFile(kept + "/Docs/sub/a", "a");
    writeFile(kept + "/Docs/b", "b");
    ASSERT_EQ(::symlink("a", cPath(kept + "/Docs/link")), 0);
    ASSERT_EQ(::chmod(cPath(kept + "/Docs/sub"), 0750), 0);
    BackupEngine::makeReadOnly(TestFiles::url(kept));
    EXPECT_EQ(permissions(kept + "/Docs/sub/a"), mode_t(0444));
    EXPECT_EQ(permissions(kept + "/Docs/b"), mode_t(0444));
    EXPECT_EQ(permissions(kept + "/Docs/sub"), mode_t(0750));

    // Removing an older snapshot that shares a file leaves that file read-only.
    ASSERT_EQ(::link(cPath(kept + "/Docs/b"), cPath(old + "/Docs/b")), 0);
    ASSERT_TRUE(BackupEngine::forceRemove(TestFiles::url(old)));
    EXPECT_FALSE(exists(old));
    EXPECT_FALSE(exists(old + ".inprogress"));
    EXPECT_EQ(permissions(kept + "/Docs/b"), mode_t(0444));

    // A removal cut short (the rename aside done, the deletion not) leaves a
    // leftover that the catalogue does not list.
    FaultySnapshotIO io;
    io.beforeCall = [](const char*) {};
    ASSERT_TRUE(FileOps::makeFolders(old + "/Docs"));
    ASSERT_EQ(::rename(cPath(old), cPath(old + ".inprogress")), 0);
    EXPECT_EQ(BackupEngine::snapshots(TestFiles::url(task)).size(), 1);

    writeFile(task + "/.inprogress", "f");
    ASSERT_TRUE(FileOps::makeFolders(task + "/2026-02-01 000000.inprogress/Docs"));
    writeFile(task + "/2026-02-01 000000.inprogress/Docs/c", "c");
    ASSERT_EQ(::chmod(cPath(task + "/2026-02-01 000000.inprogress/Docs/c"), 0444), 0);
    QStringList removed = BackupEngine::removeUnfinished(TestFiles::url(task), io);
    removed.sort();
    EXPECT_EQ(removed, (QStringList{u".inprogress"_s, u"2025-01-01 000000.inprogress"_s,
                                    u"2026-02-01 000000.inprogress"_s}));
    EXPECT_EQ(namesIn(task), QStringList{u"2026-01-01 000000"_s});
    EXPECT_TRUE(BackupEngine::removeUnfinished(TestFiles::url(task)).isEmpty());
    EXPECT_TRUE(BackupEngine::removeUnfinished(TestFiles::url(task + "/none")).isEmpty());

    // Writable again for a restore: files below a folder, or one file.
    BackupEngine::makeWritable(TestFiles::url(kept));
    EXPECT_EQ(permissions(kept + "/Docs/b"), mode_t(0644));
    EXPECT_EQ(permissions(kept + "/Docs/sub/a"), mode_t(0644));
}

// Pinning replaces the manifest of a finished snapshot and leaves it
// read-only, also in a snapshot made while the manifest was left writable.
TEST(BackupSnapshotFiles, ManifestReplacedOnReadOnlySnapshot)
{
    for (const mode_t before : {mode_t(0444), mode_t(0644)}) {
        SCOPED_TRACE(before);
        const QByteArray snapshot = TestFiles::scratch("pinned");
        SnapshotInfo info;
        info.started = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
        info.finished = info.started;
        ASSERT_TRUE(BackupEngine::writeManifest(info, TestFiles::url(snapshot)));
        ASSERT_TRUE(BackupEngine::writeFileList({}, TestFiles::url(snapshot)));
        EXPECT_EQ(writableFilesIn(snapshot), QStringList());
        ASSERT_EQ(::chmod(cPath(snapshot + "/.vorel-backup.json"), before), 0);
        info.pinned = true;
        ASSERT_TRUE(BackupEngine::writeManifest(info, TestFiles::url(snapshot)));
        EXPECT_EQ(BackupLayout::manifest(TestFiles::url(snapshot)), info);
        EXPECT_EQ(permissions(snapshot + "/.vorel-backup.json") & 0222, mode_t(0));
    }
}

// The files a check found damaged wait in the task folder for a run to copy
// them again. A run takes out only what it read at its start: a check that
// ends while the run copies keeps what it found for the next one. Names that
// are not UTF-8 come back as the same bytes.
TEST(BackupSnapshotFiles, FilesToCopyAgainAreKeptUntilARunCopiedThem)
{
    const QByteArray folder = TestFiles::scratch("recopy");
    const QUrl taskFolder = TestFiles::url(folder);
    const QString odd = FileOps::decodePath("Docs/caf\xe9.txt");
    EXPECT_TRUE(BackupEngine::pathsToRecopy(taskFolder).isEmpty());
    ASSERT_TRUE(BackupEngine::markForRecopy(taskFolder, {u"Docs/a.txt"_s, odd}));
    const QStringList read = BackupEngine::pathsToRecopy(taskFolder);
    ASSERT_TRUE(BackupEngine::markForRecopy(taskFolder, {odd, u"Docs/b.txt"_s})); // a later check
    EXPECT_EQ(BackupEngine::pathsToRecopy(taskFolder), (QStringList{u"Docs/a.txt"_s, odd, u"Docs/b.txt"_s}));

    ASSERT_TRUE(BackupEngine::recopied(taskFolder, read));
    EXPECT_EQ(BackupEngine::pathsToRecopy(taskFolder), QStringList{u"Docs/b.txt"_s});
    ASSERT_TRUE(BackupEngine::recopied(taskFolder, {u"Docs/b.txt"_s}));
    EXPECT_FALSE(exists(folder + "/.vorel-recopy-files.jsonl")) << "nothing left: no record";
}

} // namespace
