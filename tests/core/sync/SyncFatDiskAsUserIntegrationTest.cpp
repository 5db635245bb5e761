// Syncing onto a FAT disk as a user who is not root. The disk keeps no
// owners: mounted through fusefat by root for every user (as a disk mounted
// for all), it shows each item as root's, whoever made it, and lets anyone
// change anything. A run there archives what it replaces or removes into the
// archive folder and run folder it made (or, a run in the same second, found)
// as on any disk. Root passes by every check of owners, so the runs happen
// in a throwaway user's rerun of this executable; root mounts the disk in
// that user's home first. And a name whose case alone changed on one side
// of a two-way task, on that disk or on one that tells case apart, is taken
// by the other side, never undone.
#include "core/sync/SyncBaseline.h"
#include "core/sync/SyncEngine.h"
#include "core/sync/SyncRun.h"

#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/platform/MountTable.h"
#include "core/transfer/TransferEngine.h"
#include "core/transfer/TransferJournal.h"

#include "tests/support/EveryItem.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/ThrowawayUser.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr time_t fatOldTime = 1'700'000'000; // even seconds: a FAT disk keeps times to 2 s

QString fatDiskFolder()
{
    return TestHome::path() + u"/fat"_s;
}

// Root mounts the FAT disk in the user's home before the rerun.
std::shared_ptr<void> mountFatDisk(const ThrowawayUser& user, QHash<QString, QString>&)
{
    const QString folder = user.home() + u"/fat"_s;
    if (!QDir().mkpath(folder))
        return nullptr;
    return std::make_shared<ScratchMount>(QFile::encodeName(folder), QByteArray::number(16 << 20),
                                          ScratchMount::Kind::fusefatImage);
}

// The disk the rerun works on: the one root mounted, or, in a test program
// that is not root to begin with, one of its own (which shows the user's
// own items). None, with the reason given to the test, where none can be had.
std::unique_ptr<ScratchMount> fatDiskHere(QString& skip)
{
    const QByteArray folder = QFile::encodeName(fatDiskFolder());
    if (MountTable::isMountPoint(folder))
        return nullptr;
    if (!QDir().mkpath(fatDiskFolder())) {
        skip = u"no folder for the disk"_s;
        return nullptr;
    }
    auto own = std::make_unique<ScratchMount>(folder, QByteArray::number(16 << 20), ScratchMount::Kind::fusefatImage);
    if (!own->mounted())
        skip = u"no FAT disk through fusefat here: "_s + own->reason();
    return own;
}

// A file of those bytes dated fatOldTime + offset seconds.
void put(const QString& path, const QByteArray& bytes, int offset = 0)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path())) << path.toStdString();
    TestFiles::writeFile(QFile::encodeName(path), bytes); // made whole at once: fusefat extends no file
    const timespec stamp{fatOldTime + offset, 0};
    const timespec times[2] = {stamp, stamp};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

SyncTask fatTask(const QString& source, const QString& target, SyncTask::Direction direction)
{
    EXPECT_TRUE(QDir().mkpath(source) && QDir().mkpath(target));
    SyncTask task;
    task.id = QUuid::createUuid();
    task.name = u"Stick"_s;
    task.sourcePath = source;
    task.targetPath = target;
    task.direction = direction;
    task.extras = SyncTask::Extras::remove;
    task.propagatesDeletions = true;
    return task;
}

SyncPlan fatPlan(const SyncTask& task, const std::optional<SyncBaseline>& baseline = std::nullopt)
{
    const std::optional<SyncPlan> plan = SyncEngine::plan(task, baseline, [] { return false; }, {},
                                                          [](const QUrl&) { return std::optional<int64_t>(); });
    EXPECT_TRUE(plan);
    EXPECT_FALSE(plan && plan->problem.has_value());
    return plan.value_or(SyncPlan{});
}

// "action path", with "<from" for a rename.
QString fatSummary(const SyncPlan& plan)
{
    QStringList parts;
    for (const SyncItem& item : plan.items)
        parts.append(toString(item.action) + u' ' + item.relativePath
                     + (item.renamedFrom.isEmpty() ? QString() : u" <"_s + item.renamedFrom));
    return parts.join(u", "_s);
}

// Runs every item of the plan, the conflicts settled as `choices` say.
SyncRun fatRun(const SyncPlan& plan, const QDateTime& runDate,
               const QHash<QString, SyncRun::ConflictChoice>& choices = {})
{
    SyncRun ran(plan, everyItem(plan), choices, ActivityRecord::Trigger::manual, runDate);
    TransferJournal journal(QUrl::fromLocalFile(TestHome::path() + u"/journal.json"_s));
    TransferEngine engine(true, &journal);
    ran.runAll(engine);
    return ran;
}

QString runFolderOf(const QString& side, const QDateTime& runDate)
{
    return FileOps::decodePath(LocalURL::path(SyncEngine::archiveFolder(QUrl::fromLocalFile(side), runDate)));
}

void archivesOnADiskThatKeepsNoOwners()
{
    QString skip;
    const std::unique_ptr<ScratchMount> own = fatDiskHere(skip);
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    const QString home = TestHome::path();
    const QDateTime runDate(QDate(2026, 3, 5), QTime(14, 7, 4));

    // One way: updates, one in a folder, and a removal.
    const SyncTask oneWay = fatTask(home + u"/one"_s, fatDiskFolder() + u"/one"_s, SyncTask::Direction::oneWay);
    put(oneWay.targetPath + u"/a.txt"_s, "old a");
    put(oneWay.targetPath + u"/gone.txt"_s, "gone");
    put(oneWay.targetPath + u"/sub/b.txt"_s, "old b");
    put(oneWay.sourcePath + u"/a.txt"_s, "new a, longer", 60);
    put(oneWay.sourcePath + u"/sub/b.txt"_s, "new b", 60);
    put(oneWay.sourcePath + u"/new.txt"_s, "new", 60);
    const FileStat shown = *FileStat::of(QFile::encodeName(oneWay.targetPath + u"/a.txt"_s));
    if (own)
        EXPECT_EQ(shown.uid, ::geteuid()) << "a disk mounted by the user shows the user's items";
    else
        EXPECT_EQ(shown.uid, 0u) << "fusefat mounted by root shows every item as root's";

    const SyncPlan plan = fatPlan(oneWay);
    EXPECT_EQ(fatSummary(plan), u"update a.txt, remove gone.txt, add new.txt, update sub/b.txt"_s);
    const SyncRun first = fatRun(plan, runDate);
    EXPECT_EQ(first.record().failures, QStringList());
    EXPECT_EQ(TestFiles::contentsBelow(oneWay.targetPath, SyncEngine::archiveFolderName),
              (QMap<QString, QByteArray>{
                  {u"a.txt"_s, "new a, longer"}, {u"new.txt"_s, "new"}, {u"sub"_s, "/"}, {u"sub/b.txt"_s, "new b"}}));
    EXPECT_EQ(TestFiles::contentsBelow(runFolderOf(oneWay.targetPath, runDate)),
              (QMap<QString, QByteArray>{
                  {u"a.txt"_s, "old a"}, {u"gone.txt"_s, "gone"}, {u"sub"_s, "/"}, {u"sub/b.txt"_s, "old b"}}));

    // A run in the same second archives into the run folder the first made,
    // beside what it holds.
    put(oneWay.sourcePath + u"/a.txt"_s, "newest a", 120);
    const SyncPlan again = fatPlan(oneWay);
    EXPECT_EQ(fatSummary(again), u"update a.txt"_s);
    const SyncRun second = fatRun(again, runDate);
    EXPECT_EQ(second.record().failures, QStringList());
    EXPECT_EQ(TestFiles::readFile(oneWay.targetPath + u"/a.txt"_s), QByteArray("newest a"));
    EXPECT_EQ(TestFiles::readFile(runFolderOf(oneWay.targetPath, runDate) + u"/a 2.txt"_s), QByteArray("new a, longer"));

    // Two ways: a conflict settled for the left, and a file edited on the left.
    const SyncTask twoWay = fatTask(home + u"/two"_s, fatDiskFolder() + u"/two"_s, SyncTask::Direction::twoWay);
    put(twoWay.sourcePath + u"/edited.txt"_s, "as it was");
    put(twoWay.targetPath + u"/edited.txt"_s, "as it was");
    put(twoWay.sourcePath + u"/both.txt"_s, "left's, longer", 60);
    put(twoWay.targetPath + u"/both.txt"_s, "right's", 30);
    const std::optional<SyncBaseline> baseline = SyncBaseline::build(twoWay, [] { return false; });
    ASSERT_TRUE(baseline);
    put(twoWay.sourcePath + u"/edited.txt"_s, "edited on the left", 90);
    const SyncPlan twoWayPlan = fatPlan(twoWay, baseline);
    EXPECT_EQ(fatSummary(twoWayPlan), u"conflict both.txt, update edited.txt"_s);
    const SyncRun ran = fatRun(twoWayPlan, runDate, {{u"both.txt"_s, SyncRun::ConflictChoice::source}});
    EXPECT_EQ(ran.record().failures, QStringList());
    EXPECT_EQ(TestFiles::contentsBelow(twoWay.targetPath, SyncEngine::archiveFolderName),
              (QMap<QString, QByteArray>{{u"both.txt"_s, "left's, longer"}, {u"edited.txt"_s, "edited on the left"}}));
    EXPECT_EQ(TestFiles::contentsBelow(runFolderOf(twoWay.targetPath, runDate)),
              (QMap<QString, QByteArray>{{u"both.txt"_s, "right's"}, {u"edited.txt"_s, "as it was"}}));
}

// A task in step, then one side renames Bee.txt to BEE.txt.
const struct CaseRenameCase {
    const char* what;
    bool caseBlindTarget; // the FAT disk; else a folder beside the source
    bool rightRenames;
    const char* plan;              // its items, in byte order
    bool leftEditedAfterTheCheck;  // then the left's file stays as edited, under the new name
} caseRenameCases[] = {
    // fusefat dates a renamed file anew: the right's file also changed.
    {"the right renames on the FAT disk", true, true, "renameSourceCase BEE.txt <Bee.txt, updateSource BEE.txt", false},
    {"the right renames on the FAT disk, the left edited after the check", true, true,
     "renameSourceCase BEE.txt <Bee.txt, updateSource BEE.txt", true},
    {"the left renames, the FAT disk to the right", true, false, "renameCase BEE.txt <Bee.txt", false},
    {"the right renames in a folder that tells case apart", false, true, "addToSource BEE.txt, removeFromSource Bee.txt",
     false},
    {"the left renames, a folder that tells case apart to the right", false, false, "add BEE.txt, remove Bee.txt", false},
};

QStringList namesIn(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
    names.removeAll(SyncEngine::archiveFolderName);
    names.sort();
    return names;
}

QString sortedSummary(const SyncPlan& plan)
{
    QStringList parts = fatSummary(plan).split(u", "_s, Qt::SkipEmptyParts);
    parts.sort();
    return parts.join(u", "_s);
}

void aCaseOnlyRenameGoesToTheOtherSide()
{
    QString skip;
    const std::unique_ptr<ScratchMount> own = fatDiskHere(skip);
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    for (int index = 0; index < int(std::size(caseRenameCases)); ++index) {
        const CaseRenameCase& c = caseRenameCases[index];
        SCOPED_TRACE(c.what);
        const QString folder = u"/case"_s + QString::number(index);
        const SyncTask task = fatTask(TestHome::path() + folder + u"/left"_s,
                                      c.caseBlindTarget ? QString(fatDiskFolder() + folder)
                                                        : QString(TestHome::path() + folder + u"/right"_s),
                                      SyncTask::Direction::twoWay);
        EXPECT_EQ(SyncEngine::ignoresCase(task.targetPath), c.caseBlindTarget);
        put(task.sourcePath + u"/Bee.txt"_s, "bee");
        put(task.targetPath + u"/Bee.txt"_s, "bee");
        const std::optional<SyncBaseline> inStep = SyncBaseline::build(task, [] { return false; });
        ASSERT_TRUE(inStep && inStep->files.contains(u"Bee.txt"_s));

        const QString renames = c.rightRenames ? task.targetPath : task.sourcePath;
        ASSERT_EQ(::rename(QFile::encodeName(renames + u"/Bee.txt"_s).constData(),
                           QFile::encodeName(renames + u"/BEE.txt"_s).constData()),
                  0);
        const SyncPlan plan = fatPlan(task, inStep);
        EXPECT_EQ(sortedSummary(plan), QString::fromUtf8(c.plan));
        if (c.leftEditedAfterTheCheck) {
            TestFiles::waitPastChangeTime(QFile::encodeName(task.sourcePath + u"/Bee.txt"_s));
            TestFiles::writeFile(QFile::encodeName(task.sourcePath + u"/Bee.txt"_s), "bee, edited");
        }
        const SyncRun ran = fatRun(plan, QDateTime::currentDateTime());
        for (const QString& side : {task.sourcePath, task.targetPath}) {
            EXPECT_EQ(namesIn(side), QStringList{u"BEE.txt"_s}) << side.toStdString();
            EXPECT_EQ(TestFiles::readFile(side + u"/BEE.txt"_s),
                      QByteArray(c.leftEditedAfterTheCheck && side == task.sourcePath ? "bee, edited" : "bee"))
                << side.toStdString();
        }
        if (c.leftEditedAfterTheCheck) {
            EXPECT_EQ(ran.record().failures, QStringList{u"BEE.txt: Changed since the check."_s});
            continue;
        }
        EXPECT_EQ(ran.record().failures, QStringList());
        // In step again: nothing is left to do.
        EXPECT_EQ(fatSummary(fatPlan(task, SyncBaseline::build(task, [] { return false; }))), QString());
    }
}

} // namespace

TEST(SyncFatDiskAsUser, ACaseOnlyRenameOnOneSideIsTakenByTheOther)
{
    ThrowawayUser::runAsUserWhoIsNotRoot(aCaseOnlyRenameGoesToTheOtherSide,
                                         u"SyncFatDiskAsUserChild.DISABLED_CaseRenames"_s, mountFatDisk);
}

TEST(SyncFatDiskAsUserChild, DISABLED_CaseRenames)
{
    ASSERT_NE(::geteuid(), 0u) << "root passes by every check of owners";
    aCaseOnlyRenameGoesToTheOtherSide();
}

TEST(SyncFatDiskAsUser, ARunArchivesWhatItReplacesOrRemovesOnADiskThatKeepsNoOwners)
{
    ThrowawayUser::runAsUserWhoIsNotRoot(archivesOnADiskThatKeepsNoOwners,
                                         u"SyncFatDiskAsUserChild.DISABLED_Archives"_s, mountFatDisk);
}

TEST(SyncFatDiskAsUserChild, DISABLED_Archives)
{
    ASSERT_NE(::geteuid(), 0u) << "root passes by every check of owners";
    archivesOnADiskThatKeepsNoOwners();
}
