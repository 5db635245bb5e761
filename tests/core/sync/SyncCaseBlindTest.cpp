// Syncing onto a disk that ignores case in names (a FAT image, mounted for
// the test): names are compared without case there, a change of case alone
// on the source is a rename on the target, and two source names that differ
// only in case are listed, never one quietly dropped or a " 2" copy made.
// And what a run leaves on such a disk is what it reports.
#include "core/sync/SyncEngine.h"
#include "core/sync/SyncRun.h"
#include "core/sync/UnattendedSync.h"

#include "SyncTreeFixture.h"

#include "core/transfer/TransferEngine.h"
#include "core/transfer/TransferJournal.h"

#include "core/platform/FileStat.h"

#include "tests/support/EveryItem.h"
#include "tests/support/ScratchMount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;
using Action = SyncItem::Action;

class SyncCaseBlindTest : public SyncTreeFixture {
protected:
    void SetUp() override
    {
        folder("source");
        folder("target");
        disk = std::make_unique<ScratchMount>(path("target"), QByteArray::number(16 << 20), diskKind);
        if (!disk->mounted())
            GTEST_SKIP() << "no file system that ignores case can be made here (a FAT image through a loop device "
                            "or fusefat): "
                         << qPrintable(disk->reason());
        journal = std::make_unique<TransferJournal>(url("journal.json"));
    }

    // Each case syncs a folder of its own, so nothing on the disk is cleared between cases.
    SyncTask task(SyncTask::Direction direction) const
    {
        const QByteArray side = direction == SyncTask::Direction::oneWay ? "/one" : "/two";
        folder("source" + side);
        folder("target" + side);
        SyncTask made;
        made.id = QUuid::createUuid();
        made.name = u"Stick"_s;
        made.sourcePath = QFile::decodeName(path("source" + side));
        made.targetPath = QFile::decodeName(path("target" + side));
        made.direction = direction;
        made.extras = SyncTask::Extras::remove;
        made.propagatesDeletions = true;
        return made;
    }

    SyncPlan planOf(const SyncTask& task, const std::optional<SyncBaseline>& baseline = std::nullopt) const
    {
        std::optional<SyncPlan> plan = SyncEngine::plan(task, baseline, [] { return false; }, {},
                                                        [](const QUrl&) { return std::optional<int64_t>(); });
        EXPECT_TRUE(plan);
        return plan.value_or(SyncPlan{});
    }

    // "action path", with "<from" for a rename.
    static QString summary(const SyncPlan& plan)
    {
        QStringList parts;
        for (const SyncItem& item : plan.items)
            parts.append(toString(item.action) + u' ' + item.relativePath
                         + (item.renamedFrom.isEmpty() ? QString() : u" <"_s + item.renamedFrom));
        return parts.join(u", "_s);
    }

    // Each run a second after the one before, so each has a run folder of its
    // own: a run archives only into one it made.
    SyncRun run(const SyncPlan& plan) const
    {
        SyncRun made(plan, everyItem(plan), {}, ActivityRecord::Trigger::manual, firstRun.addSecs(runs++));
        TransferEngine engine(true, journal.get());
        made.runAll(engine);
        return made;
    }

    // The names in a folder as its file system spells them, in code order; the archive left out.
    QStringList names(const QByteArray& relative) const
    {
        QStringList found = QDir(QFile::decodeName(path(relative)))
                                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
        found.removeAll(SyncEngine::archiveFolderName);
        found.sort();
        return found;
    }

    ScratchMount::Kind diskKind = ScratchMount::Kind::fatImage;
    std::unique_ptr<ScratchMount> disk;
    std::unique_ptr<TransferJournal> journal;
    const QDateTime firstRun = QDateTime::currentDateTime();
    mutable int runs = 0;
};

TEST_F(SyncCaseBlindTest, ACaseOnlyRenameOnTheSourceIsARenameOnTheTarget)
{
    EXPECT_TRUE(SyncEngine::ignoresCase(QFile::decodeName(path("target"))));
    EXPECT_FALSE(SyncEngine::ignoresCase(QFile::decodeName(path("source"))));
    EXPECT_EQ(names("target"), QStringList());

    for (const SyncTask::Direction direction : {SyncTask::Direction::oneWay, SyncTask::Direction::twoWay}) {
        SCOPED_TRACE(toString(direction).toStdString());
        const SyncTask t = task(direction);
        const QByteArray source = direction == SyncTask::Direction::oneWay ? "source/one/" : "source/two/";
        const QByteArray target = direction == SyncTask::Direction::oneWay ? "target/one/" : "target/two/";
        file(source + "dir/photo.jpg", 5);
        file(source + "notes.txt", 3);
        folder(target + "dir"); // fusefat loses what a folder holds when the folder is renamed, as a copied folder is
        const SyncRun first = run(planOf(t));
        EXPECT_TRUE(first.failedPaths().isEmpty());
        EXPECT_EQ(names(target), (QStringList{u"dir"_s, u"notes.txt"_s}));
        date(target + "dir/photo.jpg", 0);
        date(target + "notes.txt", 0);
        const std::optional<SyncBaseline> baseline = SyncBaseline::build(t, [] { return false; });
        ASSERT_TRUE(baseline);

        // The source renames a folder and the file in it, and renames and edits another file.
        ASSERT_EQ(::rename(path(source + "dir").constData(), path(source + "Dir").constData()), 0);
        ASSERT_EQ(::rename(path(source + "Dir/photo.jpg").constData(), path(source + "Dir/Photo.jpg").constData()), 0);
        ASSERT_EQ(::rename(path(source + "notes.txt").constData(), path(source + "NOTES.txt").constData()), 0);
        file(source + "NOTES.txt", 7, 60);
        const SyncPlan renaming = planOf(t, direction == SyncTask::Direction::twoWay ? baseline : std::nullopt);
        EXPECT_EQ(summary(renaming),
                  u"renameCase NOTES.txt <notes.txt, renameCase Dir/Photo.jpg <dir/photo.jpg, update NOTES.txt"_s);
        EXPECT_EQ(renaming.problem, std::nullopt);
        EXPECT_TRUE(renaming.caseCollisions.isEmpty());

        const SyncRun second = run(renaming);
        EXPECT_TRUE(second.failedPaths().isEmpty()) << second.record().failures.join(u"; "_s).toStdString();
        EXPECT_EQ(names(target), (QStringList{u"NOTES.txt"_s, u"dir"_s})) << "a folder keeps its spelling";
        EXPECT_EQ(names(target + "dir"), QStringList{u"Photo.jpg"_s});
        EXPECT_EQ(TestFiles::readFile(path(target + "NOTES.txt")), QByteArray(7, 'x'));
        EXPECT_EQ(names(source), (QStringList{u"Dir"_s, u"NOTES.txt"_s})) << "no old name comes back";
        EXPECT_EQ(names(source + "Dir"), QStringList{u"Photo.jpg"_s});

        // With the dates alike again nothing is left to do.
        date(target + "dir/Photo.jpg", 0);
        date(target + "NOTES.txt", 60);
        const SyncPlan after = planOf(t, SyncBaseline::build(t, [] { return false; }));
        EXPECT_EQ(summary(after), QString());
    }
}

TEST_F(SyncCaseBlindTest, SourceNamesThatDifferOnlyInCaseAreListedAndLeftAlone)
{
    for (const SyncTask::Direction direction : {SyncTask::Direction::oneWay, SyncTask::Direction::twoWay}) {
        SCOPED_TRACE(toString(direction).toStdString());
        const SyncTask t = task(direction);
        const QByteArray source = direction == SyncTask::Direction::oneWay ? "source/one/" : "source/two/";
        const QByteArray target = direction == SyncTask::Direction::oneWay ? "target/one/" : "target/two/";
        file(source + "Photo.jpg", 1);
        file(source + "photo.jpg", 2);
        file(source + "Docs/a", 1);
        file(source + "docs/b", 1);
        file(source + "other.txt", 1);
        file(target + "PHOTO.JPG", 9); // what the stick held before: it stays

        const SyncPlan plan = planOf(t);
        EXPECT_EQ(summary(plan), u"add other.txt"_s);
        EXPECT_EQ(plan.caseCollisions, (QStringList{u"Docs"_s, u"docs"_s, u"Photo.jpg"_s, u"photo.jpg"_s}));
        EXPECT_EQ(plan.problem, std::nullopt);
        EXPECT_EQ(UnattendedSync::hold(plan, {}), UnattendedSync::Hold::caseCollisions(4));

        const SyncRun ran = run(plan);
        EXPECT_TRUE(ran.failedPaths().isEmpty());
        EXPECT_EQ(names(target), (QStringList{u"PHOTO.JPG"_s, u"other.txt"_s}));
        EXPECT_EQ(TestFiles::readFile(path(target + "PHOTO.JPG")), QByteArray(9, 'x'));
        EXPECT_EQ(names(source), (QStringList{u"Docs"_s, u"Photo.jpg"_s, u"docs"_s, u"other.txt"_s, u"photo.jpg"_s}));
        // A later plan still lists them and adds none of them.
        date(target + "other.txt", 0);
        const SyncPlan again = planOf(t, SyncBaseline::build(t, [] { return false; }));
        EXPECT_EQ(summary(again), QString());
        EXPECT_EQ(again.caseCollisions.size(), 4);
    }
}

// The same disk for what a run leaves on it: whatever the driver did with the
// copies (fusefat loses what a copied folder holds, and the times of copied
// files), what the run reports done is there whole and what is not fails;
// the next check, on the disk as it is (mounted again), offers it again; and
// the copies keep the source's times as finely as the disk holds them, so a
// check of the unchanged trees finds nothing to do.
using SyncFatDiskTest = SyncCaseBlindTest;

TEST_F(SyncFatDiskTest, WhatARunReportsDoneIsThereAndAnUnchangedTreeHasNothingToDo)
{
    for (const SyncTask::Direction direction : {SyncTask::Direction::oneWay, SyncTask::Direction::twoWay}) {
        SCOPED_TRACE(toString(direction).toStdString());
        const SyncTask t = task(direction);
        const QByteArray source = direction == SyncTask::Direction::oneWay ? "source/one/" : "source/two/";
        const QByteArray target = direction == SyncTask::Direction::oneWay ? "target/one/" : "target/two/";
        // Odd seconds and fractions, which the disk cannot hold as they are.
        const QMap<QByteArray, qint64> files{{"top.txt", 5}, {"new/f.txt", 3000}, {"new/inner/g.txt", 7}};
        file(source + "top.txt", 5, 1.7);
        file(source + "new/f.txt", 3000, 3.3);
        file(source + "new/inner/g.txt", 7, 5.5);

        std::optional<SyncBaseline> baseline;
        SyncPlan plan = planOf(t);
        for (int round = 1; !plan.items.isEmpty() && round <= 3; ++round) {
            SCOPED_TRACE(round);
            const SyncRun ran = run(plan);
            const QStringList failed = ran.failedPaths();
            ASSERT_TRUE(disk->remount());
            for (auto it = files.cbegin(); it != files.cend(); ++it) {
                const QString name = QString::fromUtf8(it.key());
                const bool reported = std::any_of(failed.cbegin(), failed.cend(), [&](const QString& path) {
                    return name == path || name.startsWith(path + u'/');
                });
                const std::expected<FileStat, int> there = FileStat::of(path(target + it.key()));
                EXPECT_TRUE(reported || (there && qint64(there->size) == *it))
                    << it.key().constData() << " was reported done and is not there whole";
            }
            EXPECT_EQ(ran.summary().failed, ran.record().failures.size());
            if (direction == SyncTask::Direction::twoWay && ran.savesBaseline())
                baseline = SyncBaseline::build(t, [] { return false; });
            plan = planOf(t, baseline);
        }
        EXPECT_EQ(summary(plan), QString());
        EXPECT_EQ(plan.sameCount, 3);
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            EXPECT_EQ(FileStat::of(path(target + it.key()))->size, uint64_t(*it)) << it.key().constData();
    }
}

// The FAT disk through fusefat, which leaves a file's change time as it was
// when the file is written: a file the user edited there after the check
// stays as edited, and the run says so instead of counting it updated.
class SyncFuseFatTest : public SyncCaseBlindTest {
protected:
    SyncFuseFatTest() { diskKind = ScratchMount::Kind::fusefatImage; }
};

TEST_F(SyncFuseFatTest, AFileEditedOnTheDiskAfterTheCheckStaysAsEdited)
{
    const SyncTask t = task(SyncTask::Direction::oneWay);
    file("source/one/keep.txt", 12, 60);
    file("source/one/other.txt", 5, 60);
    TestFiles::writeFile(path("target/one/keep.txt"), "ab");
    TestFiles::writeFile(path("target/one/other.txt"), "cd");
    date("target/one/keep.txt", 0);
    date("target/one/other.txt", 0);
    const SyncPlan plan = planOf(t);
    ASSERT_EQ(summary(plan), u"update keep.txt, update other.txt"_s);

    TestFiles::writeFile(path("target/one/keep.txt"), "edited by a user.");
    const SyncRun ran = run(plan);

    EXPECT_EQ(TestFiles::readFile(path("target/one/keep.txt")), QByteArray("edited by a user."));
    EXPECT_EQ(ran.record().failures, QStringList{u"keep.txt: Changed since the check."_s});
    EXPECT_EQ(ran.failedPaths(), QStringList{u"keep.txt"_s});
    EXPECT_EQ(ran.summary().updated, 1) << "other.txt only";
    EXPECT_EQ(TestFiles::readFile(path("target/one/other.txt")), QByteArray(5, 'x'));
    const QStringList archived = QDir(QFile::decodeName(path("target/one/" + SyncEngine::archiveFolderName.toUtf8())))
                                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(archived.size(), 1);
    EXPECT_EQ(names("target/one/" + SyncEngine::archiveFolderName.toUtf8() + '/' + archived[0].toUtf8()),
              QStringList{u"other.txt"_s})
        << "the user's version never goes to the archive";
}

// An empty file the run would replace, turned after the check into a folder
// that holds a file, both dated as the file was: fusefat gives no change
// time to tell it, so its kind does. It stays, with what it holds.
TEST_F(SyncFuseFatTest, AFileTurnedIntoAFolderAfterTheCheckStaysAsAFolder)
{
    const SyncTask t = task(SyncTask::Direction::oneWay);
    file("source/one/keep.txt", 12, 60);
    file("target/one/keep.txt", 0, 0);
    const SyncPlan plan = planOf(t);
    ASSERT_EQ(summary(plan), u"update keep.txt"_s);

    ASSERT_TRUE(FileOps::removeRecursive(path("target/one/keep.txt")));
    file("target/one/keep.txt/inside.txt", 0, 0);
    date("target/one/keep.txt", 0);
    const std::expected<FileStat, int> folder = FileStat::of(path("target/one/keep.txt"));
    ASSERT_TRUE(folder && folder->isDirectory());
    const SyncRun ran = run(plan);

    EXPECT_TRUE(FileStat::of(path("target/one/keep.txt"))->isDirectory());
    EXPECT_TRUE(FileStat::exists(path("target/one/keep.txt/inside.txt")));
    EXPECT_EQ(ran.record().failures, QStringList{u"keep.txt: Changed since the check."_s});
    EXPECT_EQ(ran.summary().updated, 0);
    EXPECT_FALSE(FileStat::exists(path("target/one/" + SyncEngine::archiveFolderName.toUtf8())))
        << "nothing went to the archive";
}

// A folder the source holds as a file, on the FAT disk: the file replaces
// it and the folder goes to the archive; one edited inside after the check
// (a size the scan did not see: fusefat gives no change time) stays as it
// is. (The disk holds no links, and fusefat loses what a copied or renamed
// folder holds: the other kinds of change, and what an archived folder
// holds, are shown on a disk that keeps them.)
TEST_F(SyncFuseFatTest, AFolderTheSourceHoldsAsAFileIsReplacedAndArchived)
{
    struct Case {
        const char* what;
        QByteArray name;
        ItemKind target;
        bool editedAfterCheck;
    };
    const Case cases[] = {
        {"a folder with content", "full", ItemKind::folderWithContent, false},
        {"an empty folder", "empty", ItemKind::emptyFolder, false},
        {"a folder edited inside after the check", "edited", ItemKind::folderWithContent, true},
    };
    const SyncTask t = task(SyncTask::Direction::oneWay);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make(c.target, "target/one/" + c.name, "target's", 0);
        make(ItemKind::file, "source/one/" + c.name, "source's", 10);
        const SyncPlan plan = planOf(t);
        ASSERT_TRUE(summary(plan).startsWith(u"update "_s + QString::fromUtf8(c.name))) << summary(plan).toStdString();
        if (c.editedAfterCheck)
            TestFiles::writeFile(path("target/one/" + c.name + "/deep/f.txt"), "edited after the check");

        const SyncRun ran = run(plan);

        // Where the archive holds the item, in whichever run folder.
        QByteArray archived;
        const QByteArray archive = "target/one/" + SyncEngine::archiveFolderName.toUtf8();
        for (const QString& folder : QDir(QFile::decodeName(path(archive))).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (FileStat::exists(path(archive + '/' + folder.toUtf8() + '/' + c.name)))
                archived = archive + '/' + folder.toUtf8() + '/' + c.name;
        if (c.editedAfterCheck) {
            EXPECT_EQ(described("target/one/" + c.name), u"folder deep=/ deep/f.txt=edited after the check"_s);
            EXPECT_EQ(ran.record().failures, QStringList{QString::fromUtf8(c.name) + u": Changed since the check."_s});
            EXPECT_EQ(archived, QByteArray());
            continue;
        }
        EXPECT_EQ(ran.record().failures, QStringList());
        EXPECT_EQ(described("target/one/" + c.name), u"file source's"_s);
        ASSERT_FALSE(archived.isEmpty());
        // What the folder held fusefat loses as it renames the folder into
        // the archive (see the README): only its kind is looked at.
        EXPECT_TRUE(described(archived).startsWith(u"folder"_s)) << described(archived).toStdString();
    }
}
