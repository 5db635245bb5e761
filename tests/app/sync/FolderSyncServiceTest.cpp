// The folder-sync service: its task list and baselines, the runs a mounted
// volume starts, held unattended runs, and local runs through a real
// operation center on temp folders.
#include "app/sync/FolderSync.h"

#include "app/fileops/ActivityLog.h"
#include "app/fileops/OperationCenter.h"
#include "app/fileops/TransferStatusTexts.h"
#include "core/activity/ActivityUndoPlanner.h"
#include "core/filemodel/FileMetadata.h"
#include "core/platform/FileStat.h"
#include "core/sync/SyncEngine.h"

#include "tests/support/EnglishForms.h"
#include "tests/support/EveryItem.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/TreeCompare.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Drives FolderSync on real temp folders: a test builds a task, stores it with update(), plans it
// and hands the plan with a selection of its items to run(). Copies go through the operation
// center and end later, so a test waits until running() is empty before it looks at the files, the
// stored task and the log. Each test has its own service, center and folder, but the activity log
// is shared by the process, so a record is tied to its task by originID. The undo tests feed such
// a record to the planner and the resulting steps back to the log.
QString text(const QByteArray& path)
{
    return QFile::decodeName(path);
}

// Makes the missing parent folders first, so a test can name a deep path without preparing it.
void writeAt(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    TestFiles::writeFile(QFile::encodeName(path), data);
}

// Sets a file's modification time `secondsAgo` before now.
void age(const QString& path, int secondsAgo)
{
    struct utimbuf times{};
    // Access and modification time are set together, in whole seconds. Writing the file again
    // would give it a new date, so age() has to follow the write.
    times.actime = times.modtime = QDateTime::currentSecsSinceEpoch() - secondsAgo;
    ::utime(QFile::encodeName(path).constData(), &times);
}

// The task list and the baselines are files below root, so a second FolderSync made on the same
// two paths reads what the first one stored.
class FolderSyncServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because both store paths below are built from it.
        root = text(TestFiles::scratch("folder-sync"));
        // Zero delays, so no test has to sit through them.
        center.setRemovalDelays({0ms, 0ms, 0ms, 0ms, 0ms});
        service = std::make_unique<FolderSync>(SyncTaskStore(QUrl::fromLocalFile(root + u"/sync-tasks.json"_s)),
                                               SyncBaselineStore(QUrl::fromLocalFile(root + u"/sync-state"_s)), center);
        // Keeps the pause between a mount and the runs it starts short, since the mount test waits
        // it out.
        service->mountStartDelay = 20ms;
    }

    // Drafts a task with a new id and makes both folders, but does not store it. A test can still
    // change the task and then has to call update() before it looks the task up in the service.
    SyncTask localTask(const QString& source, const QString& target)
    {
        SyncTask task = FolderSync::draft(QUrl::fromLocalFile(source), QUrl::fromLocalFile(target));
        QDir().mkpath(source);
        QDir().mkpath(target);
        return task;
    }

    // Plans without a baseline, so a two-way task has no history and a file that differs between
    // the sides is a conflict. If no plan is made, the test is marked as failed and goes on with
    // an empty plan instead of reading an empty optional.
    SyncPlan planOf(const SyncTask& task)
    {
        std::optional<SyncPlan> plan = SyncEngine::plan(task, std::nullopt, [] { return false; });
        EXPECT_TRUE(plan.has_value());
        return plan.value_or(SyncPlan{});
    }

    // Asks the service anew on each call, so it shows what a run or an update has changed since.
    // The tests' own SyncTask variables do not follow such changes. An id that is not listed gives
    // nullopt, so a caller that dereferences the result directly must have stored the task before.
    std::optional<SyncTask> stored(const QUuid& id) const
    {
        for (const SyncTask& task : service->tasks())
            if (task.id == id)
                return task;
        return std::nullopt;
    }

    QString root;
    OperationCenter center;
    std::unique_ptr<FolderSync> service;
};

TEST_F(FolderSyncServiceTest, DraftNamesTheTaskAfterItsSource)
{
    const SyncTask blank = FolderSync::draft(std::nullopt, std::nullopt);
    EXPECT_EQ(blank.name, u"New Sync"_s);
    EXPECT_TRUE(blank.sourcePath.isEmpty());
    EXPECT_TRUE(blank.targetPath.isEmpty());
    // Even a blank draft has an id, since the stored list, the baselines and the removal history
    // are all looked up by it.
    EXPECT_FALSE(blank.id.isNull());

    const SyncTask made = FolderSync::draft(QUrl::fromLocalFile(u"/data/Photos"_s), QUrl::fromLocalFile(u"/backup"_s));
    EXPECT_EQ(made.name, u"Photos"_s);
    EXPECT_EQ(made.sourcePath, u"/data/Photos"_s);
    EXPECT_EQ(made.targetPath, u"/backup"_s);
    EXPECT_EQ(made.direction, SyncTask::Direction::oneWay);
    EXPECT_FALSE(made.lastRun || made.schedule || made.remoteServer || made.runsWhenConnected);
    // Two drafts made from the same arguments still get different ids.
    EXPECT_NE(made.id, FolderSync::draft(std::nullopt, std::nullopt).id);
}

// Each case stores a two-way task, saves a baseline for it, makes one edit and stores the task
// again under the same id. A baseline belongs to one pair of folders synced both ways, so it must
// not survive a change to either folder or to the direction.
TEST_F(FolderSyncServiceTest, EditingTheFoldersOrDirectionDropsTheBaselineANameChangeKeepsIt)
{
    struct Case {
        const char* what = nullptr;
        std::function<void(SyncTask&)> edit{};
        bool keepsBaseline = true;
    };
    const Case cases[] = {
        {"name", [](SyncTask& t) { t.name = u"Renamed"_s; }, true},
        {"schedule off", [](SyncTask& t) { t.schedule = std::nullopt; }, true},
        {"source", [](SyncTask& t) { t.sourcePath += u"/sub"_s; }, false},
        {"target", [](SyncTask& t) { t.targetPath += u"/sub"_s; }, false},
        {"direction", [](SyncTask& t) { t.direction = SyncTask::Direction::oneWay; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share the folders a and b but not the id, so no case can find the baseline of
        // the one before.
        SyncTask task = localTask(root + u"/a"_s, root + u"/b"_s);
        // Set before the first update(), so that the last case, which switches to one way, is a
        // real change of direction.
        task.direction = SyncTask::Direction::twoWay;
        service->update(task);
        // An empty baseline is enough here, as the check only asks whether one can still be
        // loaded.
        ASSERT_TRUE(service->baselines().save(SyncBaseline{}, task.id).has_value());
        c.edit(task);
        service->update(task);
        EXPECT_EQ(service->baselines().load(task.id).has_value(), c.keepsBaseline);
        // The edited task is stored whether or not its baseline was dropped.
        EXPECT_EQ(stored(task.id), task);
    }
}

TEST_F(FolderSyncServiceTest, TheListIsStoredAppendingNewTasksAndRemovingOnlyTheTask)
{
    const SyncTask first = localTask(root + u"/a"_s, root + u"/b"_s);
    const SyncTask second = localTask(root + u"/c"_s, root + u"/d"_s);
    service->update(first);
    service->update(second);
    ASSERT_TRUE(service->baselines().save(SyncBaseline{}, first.id).has_value());
    EXPECT_EQ(service->tasks(), (QList<SyncTask>{first, second}));

    service->remove(first.id);
    // An id that is not in the list leaves the list as it was.
    service->remove(QUuid::createUuid());
    EXPECT_EQ(service->tasks(), QList<SyncTask>{second});
    EXPECT_TRUE(service->baselines().load(first.id).has_value()) << "the baseline stays";
    // A second service on the same files shows that the list was written to disk and not only kept
    // in memory.
    FolderSync reloaded(SyncTaskStore(QUrl::fromLocalFile(root + u"/sync-tasks.json"_s)),
                        SyncBaselineStore(QUrl::fromLocalFile(root + u"/sync-state"_s)), center);
    EXPECT_EQ(reloaded.tasks(), QList<SyncTask>{second});
}

TEST_F(FolderSyncServiceTest, AMountStartsTheLocalTasksThatLiveOnTheVolume)
{
    const QDateTime now = QDateTime::currentDateTime();
    // The clock stands still, so the one-hour limit can be tested to the second and the date of a
    // new run equals now exactly.
    service->now = [now] { return now; };
    struct Case {
        const char* source = nullptr;
        // Empty means that the task has not run before.
        std::optional<int> ranSecondsAgo{};
        bool remote = false;
        bool starts = false;
    };
    // Data2/Photos begins with the same letters as the volume's folder but does not lie in it, so
    // comparing plain text prefixes would start it wrongly. A last run 3599 seconds ago is one
    // second too recent, while 3600 seconds is long enough for a new start.
    const Case cases[] = {
        {"Data", std::nullopt, false, true},
        {"Data/Photos", std::nullopt, false, true},
        {"Data2/Photos", std::nullopt, false, false},
        {"Data/Recent", 3599, false, false},
        {"Data/Hour", 3600, false, true},
        {"Data/Server", std::nullopt, true, false},
    };
    QList<QUuid> ids;
    for (const Case& c : cases) {
        const QString source = root + u"/Volumes/"_s + QString::fromLatin1(c.source);
        SyncTask task = localTask(source, root + u"/targets/"_s + QString::fromLatin1(c.source));
        writeAt(source + u"/file.txt"_s, "contents");
        task.runsWhenConnected = true;
        if (c.ranSecondsAgo)
            task.lastRun = SyncRunSummary{now.addSecs(-*c.ranSecondsAgo), 0, 0, 0, 0, false};
        // The folder of this task lies on the volume and it has no earlier run, so the server
        // alone keeps it from starting.
        if (c.remote)
            task.remoteServer = SFTPServer{};
        service->update(task);
        ids.append(task.id);
    }
    // The check at the end covers this call too: it must not start the tasks outside the volume
    // either.
    service->runConnected(std::nullopt);
    // Nothing is really mounted. The entry names a plain folder below root, and the service goes
    // by that path.
    service->volumeDidMount({MountEntry{0, 0, 0, "/", QFile::encodeName(root + u"/Volumes/Data"_s), "ext4", "dev"}});

    // Compares with the frozen clock, so the older dates that Recent and Hour were given do not
    // count as a run.
    auto ran = [&](qsizetype i) {
        const std::optional<SyncTask> task = stored(ids[i]);
        return task && task->lastRun && task->lastRun->date == now;
    };
    // Waits for the three tasks that must start, at indexes 0, 1 and 4, and then for an empty
    // running(), so the loop below looks at the others with no run still in progress.
    VOREL_WAIT_UNTIL(ran(0) && ran(1) && ran(4) && service->running().isEmpty());
    for (qsizetype i = 0; i < std::ssize(cases); ++i) {
        SCOPED_TRACE(cases[i].source);
        EXPECT_EQ(ran(i), cases[i].starts);
    }
    EXPECT_EQ(TestFiles::readFile(root + u"/targets/Data/Photos/file.txt"_s), "contents");
}

TEST_F(FolderSyncServiceTest, AHeldUnattendedRunChangesNothingAndAsksForAReview)
{
    const SyncTask task = localTask(root + u"/src"_s, root + u"/dst"_s);
    writeAt(root + u"/src/a.txt"_s, "old");
    writeAt(root + u"/dst/a.txt"_s, "newer on the target");
    // Makes the source's file two hours older than the target's. A one-way copy would now put old
    // contents over newer ones, and an unattended run is held rather than doing that.
    age(root + u"/src/a.txt"_s, 7200);
    service->update(task);
    struct Posted {
        QString key{};
        QString title{};
        QString body{};
        QUrl link{};
    };
    QList<Posted> posted;
    // Collects what would be posted, so the key, both texts and the link can be compared.
    service->notify = [&](const QString& key, const QString& title, const QString& body, const QUrl& link) {
        posted.append({key, title, body, link});
    };
    service->runAutomatically(task);
    // The mark is what to wait for: a held run records no last run, as checked below.
    VOREL_WAIT_UNTIL(service->needsReview().contains(task.id));
    EXPECT_EQ(TestFiles::readFile(root + u"/dst/a.txt"_s), "newer on the target");
    EXPECT_EQ(TestFiles::readFile(root + u"/src/a.txt"_s), "old");
    // No archive folder either, so the run was held before it began to set anything aside.
    EXPECT_FALSE(QFileInfo::exists(root + u"/dst/.vorel-sync-archive"_s));
    ASSERT_EQ(posted.size(), 1);
    // The id appears in this form, upper case and without braces, in both the notification's key
    // and its link.
    const QString id = task.id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(posted[0].key, u"sync.review."_s + id);
    EXPECT_EQ(posted[0].title, u"“src” waits for you"_s);
    EXPECT_EQ(posted[0].body, service->needsReview().value(task.id));
    EXPECT_EQ(posted[0].link, QUrl(u"vorelexplorer://sync?id="_s + id));
    EXPECT_FALSE(stored(task.id)->lastRun.has_value());

    // A run of the task by hand clears the mark.
    const SyncPlan plan = planOf(task);
    service->run(plan, everyItem(plan), {}, ActivityRecord::Trigger::manual);
    // Checked before the wait: the mark goes when the run starts, not when its copy has ended.
    EXPECT_FALSE(service->needsReview().contains(task.id));
    // Lets the copy finish before the fixture takes the service and the center down.
    VOREL_WAIT_UNTIL(service->running().isEmpty());
}

// A run records a disk mounted on the target; once only its bare mount
// point is left, the unattended runs stop there, one way and two ways,
// changing nothing on either side.
TEST_F(FolderSyncServiceTest, ADiskGoneFromTheTargetStopsTheNextRunsUntouched)
{
    struct Case {
        const char* what;
        SyncTask::Direction direction;
        const char* stray; // left in the bare mount point
    };
    const Case cases[] = {
        {"one way", SyncTask::Direction::oneWay, nullptr},
        {"two ways, a stray file in the mount point", SyncTask::Direction::twoWay, "stray.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first three letters, trimmed, give each case its own folder: "one way" becomes "one"
        // and the other case becomes "two".
        const QString base = root + u'/' + QString::fromLatin1(c.what).left(3).trimmed();
        SyncTask task = localTask(base + u"/src"_s, base + u"/disk"_s);
        task.direction = c.direction;
        task.extras = SyncTask::Extras::remove;
        // This is what makes a missing disk dangerous: with a baseline from the first run, a
        // two-way run that took the bare mount point for the target would read ten missing photos
        // as ten deletions and repeat them in the source.
        task.propagatesDeletions = true;
        for (int i = 0; i < 10; ++i)
            writeAt(base + u"/src/photo"_s + QString::number(i) + u".jpg"_s, "photo");
        // Mounted over the folder that localTask() made and before the first run, so that this run
        // copies onto the disk and records it.
        ScratchMount disk(QFile::encodeName(base + u"/disk"_s), "4m");
        if (!disk.mounted())
            GTEST_SKIP() << "no file system can be mounted on the target here: " << qPrintable(disk.reason());
        service->update(task);
        const SyncPlan first = planOf(task);
        service->run(first, everyItem(first), {}, ActivityRecord::Trigger::manual);
        VOREL_WAIT_UNTIL(service->running().isEmpty());
        const std::optional<SyncRunSummary> ran = stored(task.id)->lastRun;
        ASSERT_TRUE(ran.has_value());
        EXPECT_EQ(ran->added, 10);
        // Has to be read while the disk is mounted. Afterwards the same path belongs to the file
        // system underneath and has another device number.
        const std::expected<FileStat, int> mounted = FileStat::of(disk.folder());
        ASSERT_TRUE(mounted);
        EXPECT_EQ(ran->targetDevice, qint64(mounted->dev));
        // No disk was mounted on the source, so none is recorded for it.
        EXPECT_EQ(ran->sourceDevice, std::nullopt);
        if (c.direction == SyncTask::Direction::twoWay) { // the baseline is saved on the pool
            // Unmounting sooner could leave the next run without the baseline, and then the
            // missing photos would not look like deletions, which is the case under test.
            VOREL_WAIT_UNTIL(service->baselines().load(task.id).has_value());
        }

        disk.unmount();
        // With a file in it the mount point is not empty, so a check for an empty target would not
        // be enough to notice that the disk is gone.
        if (c.stray)
            writeAt(base + u"/disk/"_s + QString::fromLatin1(c.stray), "stray");
        // Takes the stored task, because it carries the last run with the recorded device; the
        // local variable was made before that run.
        service->runAutomatically(*stored(task.id));
        VOREL_WAIT_UNTIL(service->needsReview().contains(task.id));
        EXPECT_EQ(service->needsReview().value(task.id),
                  u"“"_s + task.targetLabel() + u"” is not mounted. Connect its disk and check again."_s);
        // Hidden entries are counted as well, so an archive folder left on either side would show
        // in the numbers.
        EXPECT_EQ(QDir(base + u"/src"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 10);
        EXPECT_EQ(QDir(base + u"/disk"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(),
                  c.stray ? 1 : 0);
        EXPECT_EQ(stored(task.id)->lastRun, ran) << "the recorded disk is kept";

        // Another target folder is another disk, or none.
        task = *stored(task.id);
        // The change is made to the stored copy, so the last run goes along with it. After the
        // update that run is still there, but its device is cleared, since it described the old
        // folder.
        task.targetPath = base + u"/elsewhere"_s;
        service->update(task);
        EXPECT_EQ(stored(task.id)->lastRun->targetDevice, std::nullopt);
    }
}

TEST_F(FolderSyncServiceTest, ThreeFoldersRunAsThreeJobsAndACancelSkipsTheRest)
{
    const SyncTask task = localTask(root + u"/src"_s, root + u"/dst"_s);
    // The folders have to exist on the target too: one that is missing there is copied whole, as a
    // single item, and the three files would not be spread over three destinations.
    for (const QString& folder : {u"one"_s, u"two"_s, u"three"_s}) {
        writeAt(root + u"/src/"_s + folder + u"/f.txt"_s, folder.toUtf8());
        QDir().mkpath(root + u"/dst/"_s + folder); // one destination folder each
    }
    service->update(task);

    // Holds the jobs themselves, so their status can still be read after the center has dropped
    // them from its list.
    QList<std::shared_ptr<TransferJob>> seen;
    // The signal can come several times for the same job, so only a job not seen before is checked
    // and added. The service as context ends the connection when it is destroyed.
    QObject::connect(&center, &OperationCenter::jobsChanged, service.get(), [&] {
        for (const auto& job : center.jobs())
            if (!seen.contains(job)) {
                // Runs before the new job is appended, so it looks at the earlier ones only. For
                // the first job the list is empty and the check holds.
                EXPECT_TRUE(std::all_of(seen.cbegin(), seen.cend(), [](const auto& earlier) {
                    return earlier->status() != TransferJob::Status::running
                        && earlier->status() != TransferJob::Status::queued;
                })) << "each job is queued after the previous one ended";
                seen.append(job);
                // The second job is cancelled as soon as it appears, after the first has ended and
                // before a third is queued.
                if (seen.size() == 2)
                    center.cancel(job);
            }
    });
    const SyncPlan plan = planOf(task);
    service->run(plan, everyItem(plan), {}, ActivityRecord::Trigger::manual);
    // run() returns while the copies are still ahead, so the task counts as running here.
    EXPECT_TRUE(service->running().contains(task.id));
    VOREL_WAIT_UNTIL(service->running().isEmpty());
    EXPECT_EQ(seen.size(), 2) << "the third folder's job is never queued";
    const std::optional<SyncRunSummary> summary = stored(task.id)->lastRun;
    ASSERT_TRUE(summary.has_value());
    EXPECT_TRUE(summary->cancelled);
    // Only the first folder's file is counted: the second job was cancelled and the third was not
    // queued.
    EXPECT_EQ(summary->added, 1);
    EXPECT_EQ(TestFiles::readFile(root + u"/dst/one/f.txt"_s), "one");
    EXPECT_FALSE(QFileInfo::exists(root + u"/dst/three/f.txt"_s));
}

TEST_F(FolderSyncServiceTest, ARunOfRemovalsOnlyEndsAtOnceAndASecondStartIsDropped)
{
    SyncTask task = localTask(root + u"/src"_s, root + u"/dst"_s);
    task.extras = SyncTask::Extras::remove;
    writeAt(root + u"/dst/gone.txt"_s, "gone");
    writeAt(root + u"/src/new.txt"_s, "new");
    service->update(task);
    SyncPlan plan = planOf(task);
    // Leaves new.txt out although the plan contains it. With no copy selected there is no job to
    // wait for, and the whole run takes place inside run().
    const QSet<QString> removals{u"gone.txt"_s};

    service->run(plan, removals, {}, ActivityRecord::Trigger::manual);
    EXPECT_TRUE(service->running().isEmpty()) << "ended before returning";
    const std::optional<SyncRunSummary> summary = stored(task.id)->lastRun;
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->removed, 1);
    EXPECT_FALSE(QFileInfo::exists(root + u"/dst/gone.txt"_s));
    // The task's id is new, so its history holds this one run and nothing from other tests.
    EXPECT_EQ(FolderSync::removalHistory(task.id), QList<qint64>{1});
    ASSERT_FALSE(ActivityLog::shared().records().isEmpty());
    EXPECT_EQ(ActivityLog::shared().records().last().originID, task.id);

    // While the copy runs, a second start of the task is dropped.
    plan = planOf(task);
    // The new plan no longer has gone.txt, and new.txt is still to be copied, so this run needs a
    // job and stays in progress after the call.
    service->run(plan, everyItem(plan), {}, ActivityRecord::Trigger::manual);
    ASSERT_TRUE(service->running().contains(task.id));
    // Counted after the first start and compared without going back to the event loop, so only the
    // second start could add a job in between.
    const qsizetype jobs = center.jobs().size();
    service->run(plan, everyItem(plan), {}, ActivityRecord::Trigger::manual);
    EXPECT_EQ(center.jobs().size(), jobs);
    VOREL_WAIT_UNTIL(service->running().isEmpty());
    EXPECT_EQ(TestFiles::readFile(root + u"/dst/new.txt"_s), "new");

    // A selection that matches nothing starts nothing.
    service->run(plan, {u"elsewhere"_s}, {}, ActivityRecord::Trigger::manual);
    EXPECT_TRUE(service->running().isEmpty());
}

TEST_F(FolderSyncServiceTest, TheRecordArchivesBeforeItCopiesAndItsUndoRestoresBothTrees)
{
    SyncTask task = localTask(root + u"/src"_s, root + u"/dst"_s);
    task.extras = SyncTask::Extras::remove;
    writeAt(root + u"/dst/a/one.txt"_s, "old one");
    writeAt(root + u"/dst/b/two.txt"_s, "old two");
    writeAt(root + u"/dst/gone.txt"_s, "gone");
    // With their targets two hours old, the source files written next are clearly the newer
    // versions and the two pairs are plain replacements.
    for (const char* old : {"/dst/a/one.txt", "/dst/b/two.txt", "/dst/gone.txt"})
        age(root + QString::fromLatin1(old), 7200);
    writeAt(root + u"/src/a/one.txt"_s, "new one");
    writeAt(root + u"/src/b/two.txt"_s, "new two");
    writeAt(root + u"/src/new.txt"_s, "new");
    service->update(task);
    // A copy of both trees from before the run, which the trees after the Undo are compared with.
    const QString pristine = root + u"/pristine"_s;
    ASSERT_TRUE(QDir().mkpath(pristine));
    // The -a option keeps the modification times, without which each file would differ from its
    // original in the comparison. The folder has to exist already, because cp is given two
    // sources.
    ASSERT_EQ(QProcess::execute(u"cp"_s, {u"-a"_s, root + u"/src"_s, root + u"/dst"_s, pristine}), 0);

    const SyncPlan plan = planOf(task);
    service->run(plan, everyItem(plan), {}, ActivityRecord::Trigger::manual);
    VOREL_WAIT_UNTIL(service->running().isEmpty());
    ASSERT_EQ(TestFiles::readFile(root + u"/dst/a/one.txt"_s), "new one");
    ASSERT_FALSE(QFileInfo::exists(root + u"/dst/gone.txt"_s));
    // Taken as a copy, which is then used for the checks, for planning the Undo and for the Undo
    // itself.
    const ActivityRecord run = ActivityLog::shared().records().last();
    ASSERT_EQ(run.originID, task.id);

    // Within each destination folder, what a job replaces is archived before its copy lands.
    using Kind = ActivityRecord::Change::Kind;
    const auto folderOf = [](const std::optional<QString>& path) { return QFileInfo(path.value_or(QString())).path(); };
    qsizetype copies = 0;
    // For each copy, looks through the later changes for something archived from the same folder.
    // Each destination folder has its own job, so archiving b/two.txt after the copy into a is in
    // order, while archiving a/one.txt after that copy is not: the old file would already have
    // been overwritten.
    for (qsizetype c = 0; c < run.changes.size(); ++c) {
        if (run.changes[c].kind != Kind::copied)
            continue;
        ++copies;
        for (qsizetype a = c + 1; a < run.changes.size(); ++a)
            EXPECT_FALSE(run.changes[a].kind == Kind::archived
                         && folderOf(run.changes[a].from) == folderOf(run.changes[c].to))
                << "archived after its job's copy: " << run.changes[a].from->toStdString();
    }
    EXPECT_EQ(copies, 3);
    EXPECT_EQ(std::count_if(run.changes.cbegin(), run.changes.cend(),
                            [](const ActivityRecord::Change& change) { return change.kind == Kind::archived; }),
              3);

    // The planner learns about the disk through the two callbacks, so its steps describe the files
    // as they are at this moment. A change made between planning and undo() is not in them.
    const QList<ActivityUndoStep> steps = ActivityUndoPlanner::plan(
        run.changes, [](const QUrl& url) { return FileMetadata::exists(url); },
        [](const QUrl& url) { return ActivityUndoPlanner::attributes(url); });
    const UndoOutcome outcome = ActivityLog::shared().undo(run, steps);
    EXPECT_EQ(outcome.failures, QStringList{});

    // The archive keeps its empty run folder; every file is back where it was.
    const QString archive = root + u"/dst/"_s + SyncEngine::archiveFolderName;
    // Hidden and system entries are included, so a dot file or a broken link left behind is found
    // too.
    QDirIterator left(archive, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    EXPECT_FALSE(left.hasNext()) << "left in the archive: " << left.next().toStdString();
    // The copy of the trees has no archive folder, so the empty one must go before they are
    // compared.
    ASSERT_TRUE(QDir(archive).removeRecursively());
    for (const char* side : {"/src", "/dst"}) {
        SCOPED_TRACE(side);
        const QByteArray before = QFile::encodeName(pristine + QString::fromLatin1(side));
        QStringList differences = TreeCompare::differences(before, QFile::encodeName(root + QString::fromLatin1(side)));
        // A difference reads as a relative path, a colon and what differs. The part before the
        // first colon and space is taken as the path.
        differences.removeIf([&](const QString& line) {
            // Folders were written into, so their own dates move.
            const QString relative = line.section(u": "_s, 0, 0);
            // A line such as "a: modification time" is dropped because a is a folder in the
            // earlier tree, while the same line for a/one.txt stays and fails the test.
            return line.endsWith(u": modification time"_s)
                && QFileInfo(QFile::decodeName(before) + u'/' + relative).isDir();
        });
        EXPECT_EQ(differences, QStringList{});
    }
}

// Another program swaps a folder on the way of a run's Undo for a link to
// a folder elsewhere, between the run and the Undo: the target's folder the
// old file goes back into (before the Undo's steps were planned, or after,
// while its confirmation was open), or the archive's folder it comes out
// of, where the folder elsewhere holds a file that passes for the archived
// one. Nothing goes into, out of or through the link: the folder elsewhere
// keeps what it held, and each step there fails naming the link.
TEST_F(FolderSyncServiceTest, AnUndoWritesThroughNoFolderSwappedForALinkSinceTheRun)
{
    // Kept for the whole test, since the expected messages depend on the English forms "1 item"
    // and "2 items".
    const EnglishForms english;
    struct Case {
        const char* what;
        bool inTheArchive; // else the target's "sub"
        bool afterPlanning;
        QString said;
    };
    const QString link = u"“sub” is a link now; nothing was written through it."_s;
    // The run leaves two changes to undo: the new x.txt in the target and the old one in the
    // archive. With the target swapped before planning, x.txt is not found behind the link and is
    // left alone, and putting the old file back fails. Swapped after planning, both steps go
    // through the link and both fail. With the archive swapped, the copy in the target still goes
    // to the Trash and only the way back fails.
    const Case cases[] = {
        {"the target's folder, before the steps were planned", false, false,
         u"0 items were put back.\n1 item was left alone because it is gone, changed or something else is in its "
         u"place.\n1 item failed: "_s + link},
        {"the target's folder, after the steps were planned", false, true, u"0 items were put back.\n2 items failed: "_s + link},
        {"the archive's folder", true, false, u"1 copy was moved to the Trash.\n1 item failed: "_s + link},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case, because the link and the folder moved aside stay behind when a
        // case ends.
        const QString at = root + u"/case "_s + QString::number(index++);
        SyncTask task = localTask(at + u"/src"_s, at + u"/dst"_s);
        writeAt(at + u"/dst/sub/x.txt"_s, "old x");
        age(at + u"/dst/sub/x.txt"_s, 7200);
        writeAt(at + u"/src/sub/x.txt"_s, "new x");
        service->update(task);
        const SyncPlan plan = planOf(task);
        service->run(plan, everyItem(plan), {}, ActivityRecord::Trigger::manual);
        VOREL_WAIT_UNTIL(service->running().isEmpty());
        ASSERT_EQ(TestFiles::readFile(at + u"/dst/sub/x.txt"_s), "new x");
        const QList<ActivityRecord> records = ActivityLog::shared().records();
        // Looked up by the task's id, so records of other tasks in the shared log do not matter.
        const auto ran = std::ranges::find_if(records, [&](const ActivityRecord& r) { return r.originID == task.id; });
        ASSERT_NE(ran, records.cend());
        const ActivityRecord run = *ran;
        ASSERT_TRUE(run.archiveFolder.has_value());
        // The archive repeats the path below the target, so sub/x.txt lies under the run's own
        // archive folder.
        const QString archived = *run.archiveFolder + u"/sub/x.txt"_s;
        ASSERT_EQ(TestFiles::readFile(archived), "old x");

        // The folder elsewhere; in the archive's case it holds a file that
        // passes for the archived one (its bytes and date).
        const QString elsewhere = at + u"/elsewhere"_s;
        writeAt(elsewhere + u"/theirs.txt"_s, "theirs");
        if (c.inTheArchive)
            TestFiles::putDatedFile(elsewhere + u"/x.txt"_s, "old x", QFileInfo(archived).lastModified());
        // Taken after the last file was placed there and before the Undo, so any file added,
        // removed or changed by the Undo shows as a difference.
        const QMap<QString, QByteArray> theirs = TestFiles::contentsBelow(elsewhere);
        const QString swapped = c.inTheArchive ? *run.archiveFolder + u"/sub"_s : at + u"/dst/sub"_s;
        // The real folder is moved aside and not deleted, and the link then takes its name. The
        // order matters, since symlink() fails while the name is in use.
        const auto swap = [&] {
            ASSERT_TRUE(QDir().rename(swapped, at + u"/aside"_s));
            ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(swapped).constData()), 0);
        };
        if (!c.afterPlanning)
            swap();
        const QList<ActivityUndoStep> steps = ActivityUndoPlanner::plan(
            run.changes, [](const QUrl& url) { return FileMetadata::exists(url); },
            [](const QUrl& url) { return ActivityUndoPlanner::attributes(url); });
        if (c.afterPlanning)
            swap();
        const UndoOutcome outcome = ActivityLog::shared().undo(run, steps);

        EXPECT_EQ(undoResultText(outcome), c.said);
        EXPECT_EQ(TestFiles::contentsBelow(elsewhere), theirs) << "nothing went into or out of the folder elsewhere";
        // The link itself must stay: the Undo may neither remove it nor put a folder in its place.
        EXPECT_TRUE(QFileInfo(swapped).isSymLink());
        // In the archive's case this path leads through the link to the planted file, so reading
        // it would say nothing about the real archive.
        if (!c.inTheArchive) {
            EXPECT_EQ(TestFiles::readFile(archived), "old x") << "the old file stays in the archive";
        }
    }
}

// The undo of a two-way run that kept a conflict on both sides takes the
// two copies away to the Trash and gives the target's version its name
// back, and its message says where the copies went.
TEST_F(FolderSyncServiceTest, ATwoWayUndoSaysItsCopiesWentToTheTrash)
{
    const EnglishForms english;
    SyncTask task = localTask(root + u"/src"_s, root + u"/dst"_s);
    task.direction = SyncTask::Direction::twoWay;
    writeAt(root + u"/src/a.txt"_s, "the source's version");
    writeAt(root + u"/dst/a.txt"_s, "the target's");
    age(root + u"/dst/a.txt"_s, 7200);
    service->update(task);
    const SyncPlan plan = planOf(task);
    // There is no baseline and the two versions differ, so the older date on the target does not
    // settle it and the file is a conflict.
    ASSERT_EQ(plan.count(SyncItem::Action::conflict), 1);
    service->run(plan, everyItem(plan), {{u"a.txt"_s, FolderSync::ConflictChoice::both}},
                 ActivityRecord::Trigger::manual);
    VOREL_WAIT_UNTIL(service->running().isEmpty());
    // The name holds a varying part after "conflict", so the copy is found by a pattern. There
    // must be exactly one.
    const QStringList conflictCopies = QDir(root + u"/src"_s).entryList({u"a (conflict *).txt"_s}, QDir::Files);
    ASSERT_EQ(conflictCopies.size(), 1);
    const ActivityRecord run = ActivityLog::shared().records().last();
    ASSERT_EQ(run.originID, task.id);

    const QList<ActivityUndoStep> steps = ActivityUndoPlanner::plan(
        run.changes, [](const QUrl& url) { return FileMetadata::exists(url); },
        [](const QUrl& url) { return ActivityUndoPlanner::attributes(url); });
    const UndoOutcome outcome = ActivityLog::shared().undo(run, steps);

    // The two copies are the target's version in the source folder and the source's version in the
    // target folder. The one item put back is the target's own file, which had been renamed and is
    // a.txt again.
    EXPECT_EQ(undoResultText(outcome), u"1 item was put back.\n2 copies were moved to the Trash."_s);
    EXPECT_EQ(TestFiles::readFile(root + u"/dst/a.txt"_s), "the target's");
    EXPECT_EQ(TestFiles::readFile(root + u"/src/a.txt"_s), "the source's version");
    // The file lists show what the contents alone would not: no conflict copy is left on either
    // side.
    EXPECT_EQ(QDir(root + u"/src"_s).entryList(QDir::Files), QStringList{u"a.txt"_s});
    EXPECT_EQ(QDir(root + u"/dst"_s).entryList(QDir::Files), QStringList{u"a.txt"_s});
}

// The undo of a two-way run puts back the baseline from before it, so the
// next plan asks again about a file changed on both sides instead of taking
// one side's edit over the other's; where a later run has saved its own
// baseline since, the task has none afterwards and each difference is a
// conflict.
TEST_F(FolderSyncServiceTest, UndoingATwoWayRunAsksAgainAboutAFileChangedOnBothSides)
{
    struct Case {
        const char* what = nullptr;
        bool laterRun = false;
    };
    const Case cases[] = {{"the last run", false}, {"a run another followed", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString base = root + u'/' + QString::fromLatin1(c.what);
        SyncTask task = localTask(base + u"/src"_s, base + u"/dst"_s);
        task.direction = SyncTask::Direction::twoWay;
        service->update(task);
        // Unlike planOf(), this loads the task's baseline on each call, so a plan depends on what
        // the last run or the Undo left there.
        const auto plan = [&] {
            std::optional<SyncPlan> made = SyncEngine::plan(task, service->baselines().load(task.id), [] { return false; });
            EXPECT_TRUE(made.has_value());
            return made.value_or(SyncPlan{});
        };
        // Runs the plan and waits for the baseline that records `path`.
        const auto runUntilRecorded = [&](const SyncPlan& made, const QHash<QString, FolderSync::ConflictChoice>& choices,
                                          const std::function<bool(const QString&)>& recorded) {
            service->run(made, everyItem(made), choices, ActivityRecord::Trigger::manual);
            // An empty running() does not mean that the baseline has been written, so a second
            // wait follows. Without it the next plan could still use the older baseline.
            VOREL_WAIT_UNTIL(service->running().isEmpty());
            const auto saved = [&] {
                // The test is on the paths in the baseline, because an older baseline may already
                // be there and its mere presence would prove nothing.
                const std::optional<SyncBaseline> baseline = service->baselines().load(task.id);
                return baseline && std::any_of(baseline->files.keyBegin(), baseline->files.keyEnd(), recorded);
            };
            VOREL_WAIT_UNTIL(saved());
        };

        // The first run gives both sides the same c.txt and a baseline that lists it, which is the
        // state the Undo has to return to.
        writeAt(base + u"/src/c.txt"_s, "first");
        runUntilRecorded(plan(), {}, [](const QString& path) { return path == u"c.txt"_s; });
        const std::optional<SyncBaseline> before = service->baselines().load(task.id);

        // Both sides now differ from the baseline and from each other, so neither edit can simply
        // replace the other.
        writeAt(base + u"/src/c.txt"_s, "the left edit");
        writeAt(base + u"/dst/c.txt"_s, "the right's own edit");
        const SyncPlan conflicting = plan();
        ASSERT_EQ(conflicting.count(SyncItem::Action::conflict), 1);
        // Waits for the conflict copy's name, since c.txt is already in the earlier baseline and
        // waiting for it would end at once.
        runUntilRecorded(conflicting, {{u"c.txt"_s, FolderSync::ConflictChoice::both}},
                         [](const QString& path) { return path.startsWith(u"c (conflict "_s); });
        const ActivityRecord kept = ActivityLog::shared().records().last();
        ASSERT_EQ(kept.originID, task.id);
        // The later run saves a baseline that also lists d.txt. The one from before the conflict
        // no longer fits the folders then, so the Undo must not bring it back.
        if (c.laterRun) {
            writeAt(base + u"/src/d.txt"_s, "later");
            runUntilRecorded(plan(), {}, [](const QString& path) { return path == u"d.txt"_s; });
        }

        const QList<ActivityUndoStep> steps = ActivityUndoPlanner::plan(
            kept.changes, [](const QUrl& url) { return FileMetadata::exists(url); },
            [](const QUrl& url) { return ActivityUndoPlanner::attributes(url); });
        // The record of the conflict run is undone in both cases, even when it is no longer the
        // task's last run.
        EXPECT_EQ(ActivityLog::shared().undo(kept, steps).failures, QStringList{});
        EXPECT_EQ(TestFiles::readFile(base + u"/src/c.txt"_s), "the left edit");
        EXPECT_EQ(TestFiles::readFile(base + u"/dst/c.txt"_s), "the right's own edit");

        EXPECT_EQ(service->baselines().load(task.id), c.laterRun ? std::nullopt : before);
        const SyncPlan again = plan();
        // With a later run, d.txt is the same on both sides and is not offered even without a
        // baseline. Only c.txt is left, and it is a conflict either way.
        ASSERT_EQ(again.items.size(), 1);
        EXPECT_EQ(again.items.first().relativePath, u"c.txt"_s);
        EXPECT_EQ(again.items.first().action, SyncItem::Action::conflict);
    }
}

TEST_F(FolderSyncServiceTest, TasksWithAScheduleAndNoSetUpProblemAreTheSchedulersJobs)
{
    SyncTask daily = localTask(root + u"/a"_s, root + u"/b"_s);
    daily.schedule = Schedule::daily(9, 0);
    writeAt(root + u"/a/file.txt"_s, "contents");
    SyncTask unscheduled = localTask(root + u"/c"_s, root + u"/d"_s);
    SyncTask noTarget = localTask(root + u"/e"_s, root + u"/f"_s);
    // The missing target is the set-up problem. The task has a schedule, so nothing else keeps it
    // out of the jobs.
    noTarget.targetPath.clear();
    noTarget.schedule = Schedule::weekly(2, 18, 30);
    for (const SyncTask& task : {daily, unscheduled, noTarget})
        service->update(task);

    const QList<Scheduler::Job> jobs = service->scheduledJobs();
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].id, daily.id);
    EXPECT_EQ(jobs[0].name, daily.name);
    EXPECT_EQ(jobs[0].schedule, Schedule::daily(9, 0));

    // The job runs the task as listed when it fires, not as it was when made.
    daily.targetPath = root + u"/elsewhere"_s;
    // update() is given a folder that exists, so the job can run into it without a set-up problem.
    QDir().mkpath(daily.targetPath);
    service->update(daily);
    jobs[0].run();
    // Waiting for the last run as well keeps the wait from ending before the run has begun, when
    // running() is still empty.
    VOREL_WAIT_UNTIL(stored(daily.id)->lastRun.has_value() && service->running().isEmpty());
    EXPECT_EQ(TestFiles::readFile(root + u"/elsewhere/file.txt"_s), "contents");
    service->remove(daily.id);
    jobs[0].run(); // the task is gone: nothing happens
    EXPECT_TRUE(service->running().isEmpty());
}

TEST(FolderSyncShared, TheSharedServiceIsASourceOfTheSharedScheduler)
{
    // Has to be read before the first call of shared(), because that call adds the source. The
    // test therefore relies on nothing in the process having asked for the shared service earlier.
    const qsizetype before = Scheduler::shared().sources.size();
    FolderSync& shared = FolderSync::shared();
    ASSERT_EQ(Scheduler::shared().sources.size(), before + 1);
    SyncTask task = FolderSync::draft(QUrl::fromLocalFile(TestHome::makeScratchFolder(u"from"_s)),
                                      QUrl::fromLocalFile(TestHome::makeScratchFolder(u"to"_s)));
    task.schedule = Schedule::daily(9, 0);
    shared.update(task);
    // The newest source is the service's own. It is a function, and the second pair of brackets
    // calls it for the current list of jobs.
    const QList<Scheduler::Job> jobs = Scheduler::shared().sources.last()();
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].id, task.id);
    FolderSync::shared();
    EXPECT_EQ(Scheduler::shared().sources.size(), before + 1) << "registered once";
}

// A run onto a FAT disk: a folder whose file the disk's driver lost is no
// item done on the job's card (fusefat loses what a folder copied under a
// temporary name holds when the folder takes its name); a name the disk
// refuses is left out by the check, which names it, and when a plan made
// before still carries it, it fails once, with that reason, and no retry
// offers it: neither its card nor the run's failed paths, which "Try Failed
// Again…" reads; what the card shows done is on the disk after it is
// mounted again.
TEST_F(FolderSyncServiceTest, OntoAFatDiskTheCardShowsDoneOnlyWhatReadsBack)
{
    QDir().mkpath(root + u"/stick"_s);
    // The size is in bytes: 16 << 20 is 16777216, or 16 MiB.
    ScratchMount disk(QFile::encodeName(root + u"/stick"_s), QByteArray::number(16 << 20), ScratchMount::Kind::fatImage);
    if (!disk.mounted())
        GTEST_SKIP() << qPrintable(disk.reason());
    // Comes after the mount, because localTask() makes the target folder and it has to be made on
    // the disk.
    const SyncTask task = localTask(root + u"/src"_s, root + u"/stick/copy"_s);
    writeAt(root + u"/src/top.txt"_s, "top");
    writeAt(root + u"/src/a:b.txt"_s, "colon");
    writeAt(root + u"/src/sub/Doc.txt"_s, "a document");
    writeAt(root + u"/src/odd:folder/in.txt"_s, "inside");
    service->update(task);
    SyncPlan plan = planOf(task);
    // FAT allows no colon in a name. The refused folder is listed once under its own name, and
    // in.txt inside it is not listed separately.
    const QStringList refused{u"a:b.txt"_s, u"odd:folder"_s};
    EXPECT_EQ(plan.refusedNames, refused);
    EXPECT_FALSE(everyItem(plan).contains(u"a:b.txt"_s));
    // Added by hand to stand for a plan made before the check knew the name. It has to precede
    // run(), where everyItem() selects what the plan holds at that moment.
    plan.items.append(SyncItem{u"a:b.txt"_s, false, SyncItem::Action::add, 5, false, 1});
    service->run(plan, everyItem(plan), {}, ActivityRecord::Trigger::manual);
    // This run gets a longer limit than the others.
    VOREL_WAIT_UNTIL(service->running().isEmpty(), 60000);
    ASSERT_FALSE(center.jobs().isEmpty());

    // Every item of the jobs: done, or failed with its reason.
    QStringList done;
    QHash<QString, QStringList> failed; // name -> messages
    QList<QUrl> remaining;
    for (const auto& job : center.jobs()) {
        ASSERT_TRUE(job->result().has_value());
        // Failures are gathered before the job's items are looked at below, because an item counts
        // as done only if its name is not among them.
        for (const TransferFailure& failure : job->result()->failures)
            failed[failure.name].append(failure.message);
        remaining += job->remainingItems();
        EXPECT_FALSE(job->recentFiles().contains(u"Doc.txt"_s)) << "listed as copied";
        const TransferResult& result = *job->result();
        const QString summary = TransferStatusTexts::localJobSummary(result, TransferStatusTexts::JobState::of(*job));
        if (std::any_of(result.failures.cbegin(), result.failures.cend(),
                        [](const TransferFailure& failure) { return failure.name == u"sub"_s; })) {
            // The job has three items, top.txt, a:b.txt and sub. Two of them fail, so one is done,
            // although the copy of sub had seemed to work until it was read back.
            EXPECT_TRUE(summary.startsWith(u"1 of 3 done · "_s)) << summary.toStdString(); // top.txt alone
        }
        for (const TransferItem& item : job->plan().items)
            if (!failed.contains(item.source.fileName()))
                done.append(item.source.fileName());
    }
    // One message only: the refused name was not tried a second time.
    ASSERT_EQ(failed.value(u"a:b.txt"_s).size(), 1) << failed.value(u"a:b.txt"_s).join(u" | "_s).toStdString();
    EXPECT_TRUE(failed.value(u"a:b.txt"_s).first().contains(u"does not take"_s))
        << failed.value(u"a:b.txt"_s).first().toStdString();
    EXPECT_FALSE(remaining.contains(QUrl::fromLocalFile(root + u"/src/a:b.txt"_s)));
    ASSERT_EQ(failed.value(u"sub"_s).size(), 1);
    // The item that failed is the folder, so the message has to name the file that is missing in
    // it.
    EXPECT_TRUE(failed.value(u"sub"_s).first().contains(u"“Doc.txt”"_s)) << failed.value(u"sub"_s).first().toStdString();
    const std::optional<SyncRunSummary> summary = stored(task.id)->lastRun;
    ASSERT_TRUE(summary.has_value());
    // The two are a:b.txt and sub.
    EXPECT_EQ(summary->failed, 2) << "each reported once";
    std::optional<ActivityRecord> run;
    for (const ActivityRecord& logged : ActivityLog::shared().records(ActivityRecord::Origin::sync))
        if (logged.originID == task.id && !run)
            run = logged;
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->failures.size(), 2);
    ASSERT_TRUE(run->failedPaths.has_value());
    // Both failures are in the record, but the list that a retry works from leaves out the refused
    // name, since another try would end the same way.
    EXPECT_FALSE(run->failedPaths->contains(u"a:b.txt"_s)) << run->failedPaths->join(u", "_s).toStdString();

    // Mounting the disk again makes the checks read what is really stored on it and not what the
    // driver still held in memory.
    ASSERT_TRUE(disk.remount());
    for (const QString& name : std::as_const(done)) {
        SCOPED_TRACE(name.toStdString());
        const QString there = root + u"/stick/copy/"_s + name;
        EXPECT_TRUE(QFileInfo::exists(there));
        if (name == u"sub"_s)
            EXPECT_EQ(TestFiles::readFile(there + u"/Doc.txt"_s), "a document");
        else
            EXPECT_EQ(TestFiles::readFile(there), TestFiles::readFile(root + u"/src/"_s + name));
    }
    // What did not arrive is offered again by the next check; what the disk refuses is named again.
    const SyncPlan again = planOf(task);
    EXPECT_EQ(again.refusedNames, refused);
    QStringList offered;
    for (const SyncItem& item : again.items)
        offered.append(item.relativePath);
    EXPECT_FALSE(offered.contains(u"a:b.txt"_s));
    // The refused name is skipped here because the check names it separately and does not offer
    // it.
    for (const QString& name : failed.keys()) {
        if (name == u"a:b.txt"_s)
            continue;
        // A lost folder may come back as itself or through its contents, so both "sub" and
        // "sub/Doc.txt" count. The added slash keeps a name that merely begins with "sub" from
        // matching.
        EXPECT_TRUE(std::any_of(offered.cbegin(), offered.cend(), [&](const QString& path) {
            return path == name || path.startsWith(name + u'/');
        })) << name.toStdString() << " is not offered again: " << offered.join(u", "_s).toStdString();
    }
}

} // namespace
