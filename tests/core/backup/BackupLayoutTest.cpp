// Where snapshots live: task folder names, snapshot names, the set-up check,
// the catalogue and finding the snapshot that holds a path.
#include "core/backup/BackupEngine.h"
#include "core/backup/BackupLayout.h"
#include "core/platform/FileOps.h"
#include "tests/support/TestFiles.h"
#include "tests/core/backup/BackupTestFiles.h"

#include <QDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using TestFiles::writeFile;
using BackupTestFiles::cPath;

// Scratch paths are built as bytes, while tasks, problems and expected values hold QString, so
// paths cross over here through the same decoding the code under test uses.
QString text(const QByteArray& path)
{
    return FileOps::decodePath(path);
}

// The start, 2026-01-02 03:04:05, spells the folder name "2026-01-02 030405" used by the catalogue
// test. Fixed times let a manifest that was written and read back be compared as a whole.
SnapshotInfo someInfo()
{
    SnapshotInfo info;
    info.started = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    info.finished = info.started;
    return info;
}

TEST(BackupLayout, TaskFolderNames)
{
    // Each "/" and ":" turns into one "-", so "://" gives three dashes, and spaces stay even at
    // the ends. An empty name, "." and ".." fall back to "Backup", because they would mean the
    // parent folder itself or the one above it; "..." is an ordinary name and stays.
    const struct {
        QString name;
        QString folder;
    } cases[] = {
        {u"a/b:c"_s, u"a-b-c"_s},
        {u""_s, u"Backup"_s},
        {u" Work: 2/3 "_s, u" Work- 2-3 "_s},
        {u"://"_s, u"---"_s},
        {u".."_s, u"Backup"_s},
        {u"."_s, u"Backup"_s},
        {u"..."_s, u"..."_s},
    };
    for (const auto& test : cases) {
        BackupTask task;
        task.name = test.name;
        task.destinationPath = u"/media/disk"_s;
        EXPECT_EQ(BackupLayout::taskFolder(task).toLocalFile(), u"/media/disk/Vorel Backups/"_s + test.folder);
    }
}

TEST(BackupLayout, SnapshotNames)
{
    // Folder names carry local wall time without a zone, so the sample is built in the system's
    // zone: 8:05:03 becomes "080503" on every machine. Reading the name back has to give the same
    // instant, compared here in UTC.
    const QDateTime local(QDate(2026, 7, 9), QTime(8, 5, 3), QTimeZone::systemTimeZone());
    EXPECT_EQ(BackupLayout::folderName(local), u"2026-07-09 080503"_s);
    EXPECT_EQ(BackupLayout::date(u"2026-07-09 080503"_s), local.toUTC());
    // The whole name has to match, not just a part of it: a suffix, a leading character, a missing
    // digit or an unpadded month is refused. The right shape is not enough either, since month 13
    // gives no date.
    for (const QString& name : {u"2026-07-09 080503.inprogress"_s, u"2026-07-09 08050"_s, u"2026-7-09 080503"_s,
                                u"x2026-07-09 080503"_s, u"2026-13-09 080503"_s, u"2026-07-09T080503"_s,
                                u".DS_Store"_s, u""_s})
        EXPECT_FALSE(BackupLayout::date(name)) << name.toStdString();
}

TEST(BackupLayout, TasksWhoseNamesGiveOneFolderOnOneDiskShareIt)
{
    const QByteArray root = TestFiles::scratch("shared");
    ASSERT_TRUE(FileOps::makeFolders(root + "/disk"));
    ASSERT_TRUE(FileOps::makeFolders(root + "/other"));
    ASSERT_EQ(::symlink(cPath(root + "/disk"), cPath(root + "/link")), 0);
    // Each task made here starts from makeNew and so counts as a separate task, unlike the plain
    // copy of the first one further down.
    const auto task = [](const QString& name, const QString& destination) {
        BackupTask t = BackupTask::makeNew();
        t.name = name;
        t.destinationPath = destination;
        return t;
    };
    const QString disk = text(root + "/disk");
    const BackupTask first = task(u"A/B"_s, disk);
    const struct {
        const char* name;
        BackupTask second;
        bool shared = false;
    } cases[] = {
        {"\"A:B\" on the same disk", task(u"A:B"_s, disk), true},
        {"the same disk written with a trailing slash", task(u"A-B"_s, disk + u"/"_s), true},
        {"the same disk through a link", task(u"A:B"_s, text(root + "/link")), true},
        {"another disk", task(u"A:B"_s, text(root + "/other")), false},
        {"another name", task(u"A B"_s, disk), false},
        {"a missing disk under the same path", task(u"A:B"_s, disk + u"/../gone"_s), false},
    };
    for (const auto& test : cases) {
        // The list holds the checked task as well, as a stored list would, so the rows without a
        // conflict also show that a task's own entry is passed over. The path reported is built
        // from the checked task's destination, so through the link it is the link's path that is
        // named.
        const std::optional<BackupProblem> found = BackupLayout::sharedFolder(test.second, {first, test.second});
        if (test.shared)
            EXPECT_EQ(found, BackupProblem::withPath(BackupProblem::Kind::sharedFolder,
                                                     BackupLayout::taskFolder(test.second).toLocalFile()))
                << test.name;
        else
            EXPECT_EQ(found, std::nullopt) << test.name;
    }
    // A task never shares with itself, and an edited copy of the stored task is the same task.
    BackupTask renamed = first;
    // "A:B" and "A/B" both give the folder "A-B" on the same disk. Only the identity kept by the
    // copy stops this from being reported as a conflict.
    renamed.name = u"A:B"_s;
    EXPECT_EQ(BackupLayout::sharedFolder(renamed, {first}), std::nullopt);
    // Two missing disks under one path are one disk.
    const BackupTask gone = task(u"A/B"_s, text(root + "/gone"));
    // Neither folder exists, so nothing on disk can show that they are the same; equal paths have
    // to be enough. The "/../gone" row above is the opposite case, a missing path that differs
    // from the existing disk.
    EXPECT_TRUE(BackupLayout::sharedFolder(task(u"A:B"_s, text(root + "/gone")), {gone}).has_value());
}

TEST(BackupLayout, SetupProblems)
{
    const QByteArray root = TestFiles::scratch("problems");
    for (const char* folder : {"/one", "/two", "/two/inner", "/disk"})
        ASSERT_EQ(::mkdir(cPath(root + folder), 0755), 0);
    using Kind = BackupProblem::Kind;
    // With neither sources nor destination, the missing sources are reported first. A nesting
    // problem names the source concerned, not the destination, and sources after the first are
    // checked too. Nesting is judged against the task folder: a destination of "/disk" is refused
    // when the source is "/disk/Vorel Backups/T". Folders that do not exist are no set-up problem.
    const struct {
        const char* name;
        QStringList sources;
        QString destination;
        std::optional<BackupProblem> problem;
    } cases[] = {
        {"nothing at all", {}, QString(), BackupProblem::of(Kind::noSources)},
        {"no destination", {text(root + "/one")}, QString(), BackupProblem::of(Kind::noDestination)},
        {"inside the second source", {text(root + "/one"), text(root + "/two")}, text(root + "/two/inner"),
         BackupProblem::withPath(Kind::nested, text(root + "/two"))},
        {"the source itself", {text(root + "/one")}, text(root + "/one"),
         BackupProblem::withPath(Kind::nested, text(root + "/one"))},
        {"source is the task folder", {text(root + "/disk/Vorel Backups/T")}, text(root + "/disk"),
         BackupProblem::withPath(Kind::nested, text(root + "/disk/Vorel Backups/T"))},
        {"apart", {text(root + "/one"), text(root + "/two")}, text(root + "/disk"), std::nullopt},
        {"missing folders are the run's business", {text(root + "/gone")}, text(root + "/nowhere"), std::nullopt},
    };
    ASSERT_TRUE(FileOps::makeFolders(root + "/disk/Vorel Backups/T"));
    for (const auto& test : cases) {
        BackupTask task;
        // The name has to be "T", because the row whose source is the task folder spells out
        // "Vorel Backups/T".
        task.name = u"T"_s;
        task.sources = test.sources;
        task.destinationPath = test.destination;
        EXPECT_EQ(BackupLayout::problem(task), test.problem) << test.name;
    }
}

TEST(BackupLayout, CatalogueAndContainingSnapshot)
{
    const QByteArray disk = TestFiles::scratch("disk");
    const QByteArray task = disk + "/Vorel Backups/T";
    ASSERT_TRUE(FileOps::makeFolders(task + "/2026-01-02 030405/Docs/deep"));
    ASSERT_TRUE(FileOps::makeFolders(task + "/2026-03-01 000000"));
    ASSERT_TRUE(FileOps::makeFolders(task + "/2026-04-01 000000.inprogress"));
    ASSERT_TRUE(FileOps::makeFolders(task + "/Other"));
    writeFile(task + "/.DS_Store", "x");
    writeFile(task + "/2026-01-02 030405/Docs/deep/f.txt", "x");
    ASSERT_TRUE(BackupEngine::writeManifest(someInfo(), TestFiles::url(task + "/2026-01-02 030405")));
    // This copy has a valid snapshot name and manifest but does not lie below a "Vorel Backups"
    // folder, so the lookups below must not take it for a snapshot.
    ASSERT_TRUE(FileOps::makeFolders(disk + "/Elsewhere/T/2026-01-02 030405"));
    writeFile(disk + "/Elsewhere/T/2026-01-02 030405/.vorel-backup.json", someInfo().encode());

    const QList<Snapshot> catalogue = BackupEngine::snapshots(TestFiles::url(task));
    // Of the five entries in the task folder only the two with a plain date name count; the
    // unfinished one, "Other" and the hidden file are left out. The newest comes first, and a
    // snapshot without a manifest is still listed, with no info.
    ASSERT_EQ(catalogue.size(), 2);
    EXPECT_EQ(catalogue[0].name, u"2026-03-01 000000"_s);
    EXPECT_FALSE(catalogue[0].info);
    EXPECT_EQ(catalogue[1].name, u"2026-01-02 030405"_s);
    EXPECT_EQ(catalogue[1].info, someInfo());
    EXPECT_TRUE(BackupEngine::snapshots(TestFiles::url(disk + "/none")).isEmpty());

    using Answer = std::optional<std::pair<QUrl, QString>>;
    const QUrl snapshot = TestFiles::url(task + "/2026-01-02 030405");
    // The answer pairs the snapshot's folder with the path inside it, which is empty for the
    // snapshot itself. The March snapshot is in the catalogue but gives no answer here, because
    // finding a path's snapshot takes a manifest.
    const struct {
        QByteArray path;
        Answer answer;
    } cases[] = {
        {task + "/2026-01-02 030405/Docs/deep/f.txt", Answer{{snapshot, u"Docs/deep/f.txt"_s}}},
        {task + "/2026-01-02 030405", Answer{{snapshot, QString()}}},
        {task + "/2026-03-01 000000", std::nullopt},
        {disk + "/Elsewhere/T/2026-01-02 030405", std::nullopt},
        {"/", std::nullopt},
    };
    for (const auto& test : cases)
        EXPECT_EQ(BackupLayout::snapshot(TestFiles::url(test.path)), test.answer) << test.path.constData();

    // The folders whose removal takes snapshots with them.
    ASSERT_EQ(::symlink(task.constData(), QByteArray(disk + "/Vorel Backups/Link").constData()), 0);
    // Only the "Vorel Backups" folder and the real folders directly in it count. The link points
    // at a task folder, yet removing a link leaves its target in place, so the answer is false.
    // Entries inside a task folder, a snapshot included, are false as well.
    const struct {
        QByteArray path;
        bool backupFolder;
    } folders[] = {
        {disk + "/Vorel Backups", true},
        {task, true},
        {disk + "/Vorel Backups/Link", false},
        {task + "/.DS_Store", false},
        {task + "/Other", false},
        {task + "/2026-01-02 030405", false},
        {disk + "/Elsewhere/T", false},
        {disk, false},
        {"/", false},
    };
    for (const auto& test : folders)
        EXPECT_EQ(BackupLayout::isBackupFolder(TestFiles::url(test.path)), test.backupFolder) << test.path.constData();
}

} // namespace
