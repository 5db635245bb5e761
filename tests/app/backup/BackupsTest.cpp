// The backup service: starting runs (real ones on temp folders, and runs of a
// job the test ends itself), what a run's end does (status line, activity
// record, notification, retention offer, hand-off reply), the scheduler's
// source and ticker, the reminder check, snapshot checks and removal.
// Alerts go to a presenter the test answers; notifications to a recorder.
#include "app/backup/Backups.h"

#include "app/fileops/ActivityLog.h"
#include "app/fileops/OperationCenter.h"
#include "app/fileops/TransferCards.h"
#include "app/fileops/TransferWindowView.h"
#include "core/backup/BackupEngine.h"
#include "core/backup/BackupLayout.h"
#include "core/platform/FileOps.h"
#include "core/platform/JsonStore.h"
#include "core/platform/MountTable.h"
#include "core/platform/UserDefaults.h"

#include "tests/support/FaultySnapshotIO.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QThreadPool>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <atomic>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Creates the missing parent folders before it writes, so a test can name a file in a folder that
// does not exist yet, as localTask does with each new source folder.
void writeAt(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    TestFiles::writeFile(QFile::encodeName(path), data);
}

// A job the test ends: it waits after start until finish() is called.
class HeldBackupJob final : public AbstractBackupJob {
public:
    // Keeps its own copy of the task, so taskName() gives the name as it was when the job was
    // made, also after the test changes or deletes the stored task.
    explicit HeldBackupJob(const BackupTask& task) : task_(task) {}
    QString taskName() const override { return task_.name; }
    BackupProgress progress() const override { return {}; }
    // Empty until finish() is called, so during the held phase the job looks like a run still in
    // progress.
    std::optional<BackupResult> result() const override { return result_; }
    // Returns at once and keeps the continuation, with no thread or timer behind it. The run then
    // counts as running for as long as the test wants.
    void start(Then then) override { then_ = std::move(then); }
    // Leaves a mark and nothing more: a cancelled job still has to be ended with finish(), given a
    // cancelled outcome if the test wants one.
    void cancelEngine() override { cancelled = true; }
    // Runs on the caller's thread and calls the continuation before it returns. That is why the
    // tests can check the status line, the log and the notifications on the very next line,
    // without waiting.
    void finish(const BackupResult& result)
    {
        // The result is stored before the signal, so whoever reads result() in answer to changed()
        // already finds it.
        result_ = result;
        Q_EMIT changed();
        // A job that was never started has no continuation, and calling an empty std::function
        // would throw.
        if (then_)
            then_(result);
    }
    bool cancelled = false;

private:
    BackupTask task_;
    std::optional<BackupResult> result_;
    Then then_;
};

// The four arguments of one notify call. The fixture fills it by position, so the order of the
// fields has to stay that of the hook's parameters.
struct Posted {
    QString key;
    QString title;
    QString body;
    QUrl link;
};

// The counts come back in the status line: completedResult(3, 2, 20) ends as "3 files, 2 new or
// changed (20 bytes)". The snapshot and both failure lists stay unset, and a test that needs them
// adds them afterwards.
BackupResult completedResult(qint64 files, qint64 written, qint64 bytes)
{
    BackupResult result;
    result.outcome = BackupResult::Outcome::completedRun();
    result.filesTotal = files;
    result.filesWritten = written;
    result.bytesWritten = bytes;
    return result;
}

// Holds the service together with what it is built on, and replaces each way out of it (alerts,
// notifications, throttle resets, opened links) with a list the test reads. Tests either run real
// jobs in the scratch folder or call holdJobs() and end the runs by hand.
class BackupsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = QFile::decodeName(TestFiles::scratch("backups"));
        // With no delays, finished cards do not linger in the center. Tests that look at a card
        // after its run raise the last delay to 60 seconds.
        center.setRemovalDelays({0ms, 0ms, 0ms, 0ms, 0ms});
        startService();
    }

    // The service over the test's store, as the application makes it at its start.
    void startService()
    {
        // The old service goes before the new one is made. Assigning alone would construct the
        // second while the first still lived, both on the same store file, scheduler, center and
        // log.
        backups.reset();
        backups = std::make_unique<Backups>(BackupTaskStore(QUrl::fromLocalFile(root + u"/backup-tasks.json"_s)),
                                            scheduler, center, log);
        // The number returned is the index of the button pressed. With no answer queued it is 0,
        // the first button, which for the retention question is "Remove"; a test that wants the
        // snapshots kept has to queue a 1.
        backups->alertPresenter = [this](const Alert& alert) {
            alerts.append(alert);
            return answers.isEmpty() ? 0 : answers.takeFirst();
        };
        backups->notify = [this](const QString& key, const QString& title, const QString& body, const QUrl& link) {
            posted.append({key, title, body, link});
        };
        // Records the key and resets nothing, so a test can tell which notices a run's end would
        // let through again, and in what order.
        backups->resetThrottle = [this](const QString& key) { resets.append(key); };
        backups->openURL = [this](const QUrl& url) { opened.append(url); };
    }

    // A task over one source folder with a file, backing up into root/disk.
    BackupTask localTask(const QString& name)
    {
        // The new id also names the source folder, so tasks of one test never share a source, even
        // under the same name. They do share the disk folder, where the task's name sets their
        // snapshots apart.
        BackupTask task = BackupTask::makeNew();
        task.name = name;
        const QString source = root + u"/src-"_s + task.id.toString(QUuid::WithoutBraces);
        // Five bytes: the "(5 bytes)" that the status line of a first real run ends with.
        writeAt(source + u"/a.txt"_s, "alpha");
        task.sources = {source};
        task.destinationPath = root + u"/disk"_s;
        QDir().mkpath(task.destinationPath);
        return task;
    }

    // Makes held jobs; the last one made is `held`.
    void holdJobs()
    {
        // The list shares ownership of each job, so a test can still call finish() on one whatever
        // the service does with its own pointer. The hook stays set until it is replaced or
        // startService() makes a new service.
        backups->makeJob = [this](const BackupTask& task) {
            auto job = std::make_shared<HeldBackupJob>(task);
            held.append(job);
            return job;
        };
    }

    // One real run of the task without its read-back, started `later` after
    // now: the snapshot it made.
    void backUpOnce(BackupTask task, Snapshot& made, std::chrono::seconds later = 0s)
    {
        // The parameter is a copy, so the caller's task keeps its setting, but the copy without
        // the read-back is what gets saved in the service.
        task.verifyAfterRun = false;
        backups->save(task);
        // Fixed once, before the run, so the job sees one unmoving time. A second run within the
        // same test passes a later one, to get a snapshot apart from the first and newer than it.
        const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(later.count());
        backups->makeJob = [started](const BackupTask& t) {
            auto job = std::make_shared<BackupJob>(t);
            job->now = [started] { return started; };
            return job;
        };
        // Counted before the run, because the task may already have snapshots; the check below
        // asks for one more, not for one.
        const qsizetype before = BackupLayout::snapshots(BackupLayout::taskFolder(task)).size();
        // The spy has to exist before start(), or an early end could pass unseen and the wait
        // would run out.
        QSignalSpy finished(backups.get(), &Backups::runFinished);
        backups->start(task, false);
        VOREL_WAIT_UNTIL(finished.size() == 1, 30000);
        const QList<Snapshot> snapshots = BackupLayout::snapshots(BackupLayout::taskFolder(task));
        // The ASSERT macros need a function that returns nothing, hence the snapshot handed back
        // through a reference. A failure here leaves this helper but not the test, so callers wrap
        // the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(snapshots.size(), before + 1);
        // The list is read as newest first, so index 0 is the run that just ended.
        made = snapshots[0];
    }

    // A finished-looking snapshot folder of the task, dated `date`.
    QUrl fakeSnapshot(const BackupTask& task, const QDateTime& date, bool manifest = true, qint64 bytesWritten = 0)
    {
        // The folder gets the name a real run at that date would give it, which is enough to be
        // listed as a snapshot; no backed-up files are put inside.
        const QString folder = BackupLayout::taskFolder(task).toLocalFile() + u'/' + BackupLayout::folderName(date);
        QDir().mkpath(folder);
        // Without a manifest the folder has its date but no record of bytes written. The reminder
        // check has a row for that, where the missing figure counts as 0.
        if (manifest) {
            SnapshotInfo info{};
            info.started = date;
            info.finished = date;
            info.bytesWritten = bytesWritten;
            // EXPECT rather than ASSERT, since this function returns a value and an ASSERT would
            // not compile here.
            EXPECT_TRUE(BackupEngine::writeManifest(info, QUrl::fromLocalFile(folder)));
        }
        return QUrl::fromLocalFile(folder);
    }

    QString root;
    // Kept in a scratch folder, so the scheduler's stamps never touch the settings of the user who
    // runs the tests.
    UserDefaults defaults{TestHome::makeScratchFolder(u"defaults"_s) + u"/defaults.json"_s};
    Scheduler scheduler{defaults};
    OperationCenter center;
    ActivityLog log{ActivityLogStore(QUrl::fromLocalFile(TestHome::makeScratchFolder(u"log"_s) + u"/activity-log.jsonl"_s))};
    // Declared after the scheduler, the center and the log, and so destroyed before them: the
    // service was constructed with these and must not outlive them. Keep this order when adding
    // members.
    std::unique_ptr<Backups> backups;
    QList<Alert> alerts;
    // Used up from the front, one per alert. Tests assign the whole list, which also drops an
    // answer that an earlier case left over.
    QList<int> answers;
    QList<Posted> posted;
    QStringList resets;
    QList<QUrl> opened;
    QList<std::shared_ptr<HeldBackupJob>> held;
};

// Runs a real engine on a real folder from start to end, then follows the one result through the
// places it must reach: the job in the center, the status line, the activity log and the throttle
// resets.
TEST_F(BackupsTest, ARealRunIsLoggedAndSetsItsStatusLine)
{
    center.setRemovalDelays({0ms, 0ms, 0ms, 0ms, 60s}); // the card stays to be looked at
    BackupTask task = localTask(u"Docs"_s);
    backups->save(task);
    QSignalSpy finished(backups.get(), &Backups::runFinished);
    backups->start(task, false);
    // Checked with no wait in between: start() marks the task as running before it returns, which
    // is what a second start relies on to be dropped.
    EXPECT_TRUE(backups->running().contains(task.id));
    ASSERT_EQ(center.backupJobs().size(), 1);
    VOREL_WAIT_UNTIL(finished.size() == 1, 30000);
    EXPECT_FALSE(backups->running().contains(task.id));
    // The job holds the result and the last report of its engine.
    ASSERT_EQ(center.backupJobs().size(), 1);
    ASSERT_TRUE(center.backupJobs()[0]->result().has_value());
    EXPECT_EQ(center.backupJobs()[0]->progress().filesTotal, 1);

    const QString status = backups->lastRun().value(task.id);
    // Compared by its end, because the part before the dot separator differs from run to run. One
    // file of five bytes, never backed up before, is both the total and the new one.
    EXPECT_TRUE(status.endsWith(u" · 1 files, 1 new or changed (5 bytes)"_s)) << status.toStdString();
    const QList<ActivityRecord> records = log.records(ActivityRecord::Origin::backup);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].originID, task.id);
    EXPECT_EQ(records[0].originName, u"Docs"_s);
    EXPECT_EQ(records[0].trigger, ActivityRecord::Trigger::manual);
    ASSERT_EQ(records[0].changes.size(), 1);
    EXPECT_EQ(records[0].changes[0].kind, ActivityRecord::Change::Kind::snapshot);
    const QList<Snapshot> snapshots = BackupLayout::snapshots(BackupLayout::taskFolder(task));
    ASSERT_EQ(snapshots.size(), 1);
    // The record points to the snapshot folder itself, so the log entry can be matched with what
    // lies on the disk.
    EXPECT_EQ(records[0].changes[0].to, snapshots[0].url.toLocalFile());
    // A manual run that completed lets the task's failure and overdue notices through again.
    const QString id = JsonStore::uuidText(task.id);
    EXPECT_EQ(resets, (QStringList{u"backup.failed."_s + id, u"backup.stale."_s + id}));
    EXPECT_TRUE(posted.isEmpty());
}

// The disk's link calls fail as on a FAT disk: the run is refused before it
// copies anything, and the refusal is a failure in the activity log.
TEST_F(BackupsTest, ARunRefusedByADiskWithoutLinksIsLogged)
{
    // The engine gets bare pointers to this local object, so the run has to end before the test
    // leaves this scope; the wait for runFinished sees to that.
    FaultySnapshotIO io;
    io.linkCode = EPERM;
    io.symlinkCode = ENOSYS;
    backups->makeJob = [&io](const BackupTask& task) {
        return std::make_shared<BackupJob>(task, std::make_shared<BackupEngine>(&io, &io));
    };
    BackupTask task = localTask(u"Stick"_s);
    backups->save(task);
    QSignalSpy finished(backups.get(), &Backups::runFinished);
    backups->start(task, false);
    VOREL_WAIT_UNTIL(finished.size() == 1, 30000);

    // The expected text names the file system the scratch folder really lies on, so the test holds
    // on any machine. If no mount is found, both sides are expected to use an empty type.
    const auto mount = MountTable::mountOf(FileOps::encodePath(task.destinationPath));
    const QString refusal =
        BackupProblem::cannotLink(mount ? QString::fromUtf8(mount->fileSystemType) : QString()).message();
    EXPECT_EQ(backups->lastRun().value(task.id), refusal);
    const QList<ActivityRecord> records = log.records(ActivityRecord::Origin::backup);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].originID, task.id);
    EXPECT_EQ(records[0].failures, QStringList{refusal});
    EXPECT_TRUE(records[0].changes.isEmpty());
    EXPECT_TRUE(BackupLayout::snapshots(BackupLayout::taskFolder(task)).isEmpty());
}

// Starts the same task by hand twice and once by schedule while the first run is held open. The
// count of made jobs shows which starts got through.
TEST_F(BackupsTest, ATaskRunsOnceAtATime)
{
    holdJobs();
    BackupTask task = localTask(u"Once"_s);
    task.schedule = Schedule::daily(3, 0);
    backups->save(task);
    backups->start(task, false);
    backups->start(task, false);
    backups->runScheduled(task.id);
    EXPECT_EQ(held.size(), 1) << "the second start and the scheduled one are dropped";
    EXPECT_EQ(center.backupJobs().size(), 1);

    // Ends the first run and thereby frees the task; the later runScheduled call shows that the
    // earlier drops left no lasting block.
    held[0]->finish(completedResult(1, 1, 5));
    EXPECT_TRUE(backups->running().isEmpty());
    EXPECT_TRUE(posted.isEmpty()) << "nothing is notified for the dropped unattended start";
    backups->runScheduled(task.id);
    EXPECT_EQ(held.size(), 2) << "a start after the end runs";
    backups->runScheduled(QUuid::createUuid());
    EXPECT_EQ(held.size(), 2) << "an unknown id runs nothing";
}

// Feeds prepared results through one task, each as an attended or unattended run, and compares the
// four effects of a run's end: status line, log record, notification and throttle reset.
TEST_F(BackupsTest, TheEndOfARunNotifiesAndLogsByOutcome)
{
    holdJobs();
    BackupTask task = localTask(u"Pics"_s);
    backups->save(task);
    const QString id = JsonStore::uuidText(task.id);
    const QUrl link(u"vorelexplorer://backup?id="_s + id);

    // Ends as failed and carries both lists. The record is expected to hold the ordinary failures
    // first, then each read-back path behind its own prefix: one and two make three lines.
    BackupResult readBack = completedResult(3, 3, 30);
    readBack.outcome = BackupResult::Outcome::failedRun(u"2 files did not read back the same."_s);
    readBack.snapshot = QUrl::fromLocalFile(root + u"/disk/x"_s);
    readBack.failures = {u"a: gone"_s};
    readBack.verifyFailures = {u"src/b.txt"_s, u"src/c.txt"_s};
    BackupResult withFailures = completedResult(3, 2, 20);
    withFailures.failures = {u"d: Permission denied"_s};
    // Has no failure lines of its own, so the problem's message has to serve twice, as the status
    // line and as the single failure in the record.
    BackupResult problem;
    problem.outcome = BackupResult::Outcome::ofProblem(BackupProblem::of(BackupProblem::Kind::destinationMissing));
    BackupResult cancelled;
    cancelled.outcome = BackupResult::Outcome::cancelledRun();
    // Failed before any item, with both lists empty: the reason itself becomes the record's
    // failure, so the entry still says why the run ended.
    BackupResult stopped;
    stopped.outcome = BackupResult::Outcome::failedRun(u"Permission denied"_s);

    // An empty status stands for the completed line, which is compared by its end. The two problem
    // rows differ in nothing but the trigger: the unattended one notifies, the manual one does
    // not, and both are logged.
    const struct {
        const char* name;
        bool automatic = false;
        BackupResult result;
        QString status;
        std::optional<QStringList> failures; // the record's, or no record
        bool notified = false;
        bool reset = false;
    } cases[] = {
        {"unattended read-back failure", true, readBack, u"2 files did not read back the same."_s,
         QStringList{u"a: gone"_s, u"Did not read back the same: src/b.txt"_s, u"Did not read back the same: src/c.txt"_s},
         true, false},
        {"unattended, completed with failures", true, withFailures, {}, QStringList{u"d: Permission denied"_s}, true,
         false},
        {"unattended problem", true, problem, u"The backup disk is not there. Is it connected?"_s,
         QStringList{u"The backup disk is not there. Is it connected?"_s}, true, false},
        {"manual problem", false, problem, u"The backup disk is not there. Is it connected?"_s,
         QStringList{u"The backup disk is not there. Is it connected?"_s}, false, false},
        {"manual, stopped before any item", false, stopped, u"Permission denied"_s, QStringList{u"Permission denied"_s},
         false, false},
        {"manual cancel", false, cancelled, u"Cancelled"_s, std::nullopt, false, false},
        {"manual, completed with failures", false, withFailures, {}, QStringList{u"d: Permission denied"_s}, false,
         true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        posted.clear();
        resets.clear();
        // The log is not emptied between the rows, so each row checks how much it grew.
        const qsizetype records = log.records().size();
        backups->start(task, test.automatic);
        ASSERT_FALSE(held.isEmpty());
        held.last()->finish(test.result);
        const QString status = backups->lastRun().value(task.id);
        if (test.status.isEmpty())
            EXPECT_TRUE(status.endsWith(u" · 3 files, 2 new or changed (20 bytes)"_s)) << status.toStdString();
        else
            EXPECT_EQ(status, test.status);
        if (test.failures) {
            ASSERT_EQ(log.records().size(), records + 1);
            EXPECT_EQ(log.records().last().failures, *test.failures);
            EXPECT_EQ(log.records().last().trigger,
                      test.automatic ? ActivityRecord::Trigger::automatic : ActivityRecord::Trigger::manual);
        } else {
            EXPECT_EQ(log.records().size(), records) << "a cancelled run leaves no record";
        }
        if (test.notified) {
            ASSERT_EQ(posted.size(), 1);
            EXPECT_EQ(posted[0].key, u"backup.failed."_s + id);
            EXPECT_EQ(posted[0].title, u"Backup of “Pics” did not finish"_s);
            // The notification repeats the status line word for word, so the user reads the same
            // reason in both places.
            EXPECT_EQ(posted[0].body, status);
            EXPECT_EQ(posted[0].link, link);
        } else {
            EXPECT_TRUE(posted.isEmpty());
        }
        // Set for a manual run that completed, even with failures in it. The unattended row with
        // the very same result must leave the throttles alone.
        EXPECT_EQ(!resets.isEmpty(), test.reset);
    }
    EXPECT_TRUE(alerts.isEmpty()) << "no retention is offered after a run with failures";
}

// Held jobs write no snapshot, so the test lays out the folders itself and then ends a successful
// run over them. Unattended, three removable snapshots are deleted without a question and four are
// put aside as an offer; the manual run with 25 asks straight away.
TEST_F(BackupsTest, RetentionAfterARun)
{
    holdJobs();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct {
        const char* name;
        bool automatic = false;
        int old = 0;
        bool removedAtOnce = false;
        bool waits = false;
        bool asked = false;
    } cases[] = {
        {"unattended, 3 removable", true, 3, true, false, false},
        {"unattended, 4 removable", true, 4, false, true, false},
        {"manual, 25 removable", false, 25, false, false, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        alerts.clear();
        BackupTask task = localTask(QString::fromLatin1(test.name));
        // Keeps a single snapshot here: the one dated a minute ago. Everything older is removable,
        // so the number of removable ones is exactly the row's old count.
        task.retention = {1, 0, 0, 0};
        backups->save(task);
        for (int i = 0; i < test.old; ++i)
            fakeSnapshot(task, now.addDays(-30 - i));
        fakeSnapshot(task, now.addSecs(-60));
        // Queued for each row although one row asks. The assignment replaces an unused answer, so
        // nothing piles up for the next question.
        answers = {1}; // "Keep All"
        QSignalSpy changed(backups.get(), &Backups::snapshotsChanged);
        backups->start(task, test.automatic);
        held.last()->finish(completedResult(1, 1, 5));
        if (test.removedAtOnce) {
            // The deletion runs in the background and reports through snapshotsChanged; reading
            // the folder earlier could still find the old snapshots.
            VOREL_WAIT_UNTIL(changed.size() == 1, 20000);
            EXPECT_EQ(BackupLayout::snapshots(BackupLayout::taskFolder(task)).size(), 1);
        } else {
            // Waiting and asked rows lose nothing: with 4 old ones and the new one there are still
            // 5 folders, with 25 there are 26.
            EXPECT_EQ(BackupLayout::snapshots(BackupLayout::taskFolder(task)).size(), test.old + 1);
        }
        EXPECT_EQ(backups->pendingRemoval().value(task.id).size(), test.waits ? test.old : 0);
        ASSERT_EQ(alerts.size(), test.asked ? 1 : 0);
        if (test.asked) {
            EXPECT_EQ(alerts[0].message, u"Remove 25 old snapshots of “manual, 25 removable”?"_s);
            // The 25 old ones are 30 to 54 days old. Counting i from 0 to 9 gives 54 down to 45
            // days, so the alert names the ten oldest, oldest first, and the headline carries the
            // full number.
            QStringList oldest;
            for (int i = 0; i < 10; ++i)
                oldest.append(BackupLayout::folderName(now.addDays(-30 - 24 + i)));
            EXPECT_EQ(alerts[0].informativeText,
                      u"The retention settings keep newer ones. Removed snapshots are deleted for good.\n\n"_s +
                          oldest.join(u'\n'));
            EXPECT_EQ(alerts[0].buttons, (QStringList{u"Remove"_s, u"Keep All"_s}));
        }
    }
}

// Puts the same two snapshots to the question twice. "Keep All" has to come first, since "Remove"
// would leave nothing to ask about the second time.
TEST_F(BackupsTest, AWaitingOfferIsGoneOnceAskedWhateverTheAnswer)
{
    BackupTask task = localTask(u"Offer"_s);
    backups->save(task);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<Snapshot> old;
    for (int i = 0; i < 2; ++i) {
        const QUrl url = fakeSnapshot(task, now.addDays(-10 + i));
        // Built by hand, without manifest data, as an offer needs no planner behind it. What may
        // really go is decided from the folder when the offer is accepted.
        old.append({url.fileName(), url, now.addDays(-10 + i), std::nullopt});
    }
    fakeSnapshot(task, now);
    for (const int answer : {1, 0}) {
        answers = {answer};
        // A new spy for each answer starts again at zero, so the wait below cannot be met by a
        // signal of the earlier round.
        QSignalSpy changed(backups.get(), &Backups::snapshotsChanged);
        backups->confirmRemoval(old, task);
        EXPECT_TRUE(backups->pendingRemoval().isEmpty());
        if (answer == 0) {
            // Waited for after "Remove" alone; "Keep All" changes no folder, so there would be no
            // signal to wait for.
            VOREL_WAIT_UNTIL(changed.size() == 1, 20000);
        }
    }
    EXPECT_EQ(BackupLayout::snapshots(BackupLayout::taskFolder(task)).size(), 1) << "\"Remove\" removed both";
}

// An offer may wait for hours: accepting it reads the task folder again and
// keeps what is pinned by then, and the newest complete snapshot by then.
TEST_F(BackupsTest, AcceptingAnOfferKeepsWhatWasPinnedOrBecameNewestSince)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Each row begins with three offered snapshots and one newer. In "both", the newest is
    // deleted, number 1 is pinned and number 2 has become the newest complete one, so just number
    // 0 goes and two are left.
    const struct {
        const char* name;
        bool pinSecond = false;
        bool removeNewest = false;
        QStringList keptLines; // by index of the offered snapshot: "0 pinned"
        int left = 0;
    } cases[] = {
        {"nothing changed since the offer", false, false, {}, 1},
        {"the second was pinned since", true, false, {u"1 pinned"_s}, 2},
        {"the newest was removed since", false, true, {u"2 newest"_s}, 1},
        {"both", true, true, {u"1 pinned"_s, u"2 newest"_s}, 2},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        alerts.clear();
        BackupTask task = localTask(QString::fromLatin1(test.name));
        task.retention = {1, 0, 0, 0};
        backups->save(task);
        for (int i = 0; i < 3; ++i)
            fakeSnapshot(task, now.addDays(-30 + i));
        const QUrl newest = fakeSnapshot(task, now.addSecs(-60));
        // The planner lists the oldest first, so index 2 is the youngest of the offered ones, the
        // one that becomes newest when the row deletes the fourth.
        const QList<Snapshot> offered = RetentionPlanner::removable(BackupLayout::snapshots(BackupLayout::taskFolder(task)),
                                                                    task.retention, now, RetentionPlanner::Calendar());
        ASSERT_EQ(offered.size(), 3);

        if (test.pinSecond) {
            // The pin goes to the manifest on disk while the offered list keeps its old unpinned
            // copy. That gap is the point: a removal that trusted the list would delete the pinned
            // snapshot.
            SnapshotInfo info = *offered[1].info;
            info.pinned = true;
            ASSERT_TRUE(BackupEngine::writeManifest(info, offered[1].url));
        }
        if (test.removeNewest) {
            ASSERT_TRUE(BackupEngine::forceRemove(newest));
        }

        // Answers the question. The second alert, which tells what was kept, finds the queue empty
        // and gets the default 0.
        answers = {0}; // "Remove"
        QSignalSpy changed(backups.get(), &Backups::snapshotsChanged);
        backups->confirmRemoval(offered, task);
        VOREL_WAIT_UNTIL(changed.size() == 1, 20000);

        QStringList left;
        for (const Snapshot& snapshot : BackupLayout::snapshots(BackupLayout::taskFolder(task)))
            left.append(snapshot.name);
        EXPECT_EQ(left.size(), test.left) << left.join(u", "_s).toStdString();
        if (!test.removeNewest) {
            EXPECT_TRUE(left.contains(newest.fileName()));
        }

        QStringList expected;
        for (const QString& line : test.keptLines) {
            // The leading digit is the index into the offer and the rest is the reason: "1 pinned"
            // becomes the name of offered[1] followed by "(pinned)".
            const QString name = offered[line.left(1).toInt()].name;
            expected.append(line.endsWith(u"pinned"_s) ? name + u" (pinned)"_s
                                                       : name + u" (the newest complete snapshot)"_s);
            EXPECT_TRUE(left.contains(name)) << name.toStdString();
        }
        ASSERT_EQ(alerts.size(), expected.isEmpty() ? 1 : 2); // the question, then what was kept
        if (!expected.isEmpty()) {
            EXPECT_EQ(alerts[1].message, u"%1 snapshots were kept"_s.arg(expected.size()));
            EXPECT_EQ(alerts[1].informativeText, expected.join(u'\n'));
        }
    }
}

// Runs the rows in order on one stored task, so each starts from the state the one before left: a
// cancel changes nothing, the first failure is reported and marked, later failures stay silent,
// and success is reported and ends the hand-off.
TEST_F(BackupsTest, HandoffReplies)
{
    BackupTask task = localTask(u"Proposed"_s);
    task.handoff = BackupTask::Handoff{u"dunmore"_s, u"r1"_s, u"dunmore://reply?from=x"_s, false};
    backups->save(task);

    BackupResult success = completedResult(4, 4, 40);
    success.snapshot = QUrl::fromLocalFile(u"/disk/Vorel Backups/Proposed/2026-01-01 100000"_s);
    BackupResult failure;
    failure.outcome = BackupResult::Outcome::failedRun(u"It broke."_s);
    // Its outcome is still that of a completed run; the one path in verifyFailures is what makes
    // it count as a failure. It sends no reply because the earlier failure already did.
    BackupResult readBack = success;
    readBack.verifyFailures = {u"a"_s};
    BackupResult cancelled;
    cancelled.outcome = BackupResult::Outcome::cancelledRun();

    // Compares the decoded query, so the expected text can be written with plain spaces. The reply
    // link's own "from=x" has to survive in front of the added fields.
    const auto query = [](const QUrl& url) { return QUrlQuery(url).toString(QUrl::FullyDecoded); };
    const struct {
        const char* name;
        BackupResult result;
        QString reply; // the query opened, or nothing opened
        bool handoffKept = false;
        bool failureSent = false;
    } cases[] = {
        {"cancelled", cancelled, {}, true, false},
        {"first failure", failure, u"from=x&request=r1&status=failed&reason=It broke."_s, true, true},
        {"second failure", failure, {}, true, true},
        {"read back wrong counts as a failure", readBack, {}, true, true},
        {"success", success,
         u"from=x&request=r1&status=ok&snapshot=/disk/Vorel Backups/Proposed/2026-01-01 100000&files=4&verified=1"_s,
         false, false},
    };
    holdJobs();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        opened.clear();
        // Takes the task from the service anew each time. The local variable still has the
        // hand-off as first saved, without the mark that a failure was sent.
        backups->start(backups->tasks().first(), true);
        held.last()->finish(test.result);
        if (test.reply.isEmpty()) {
            EXPECT_TRUE(opened.isEmpty());
        } else {
            ASSERT_EQ(opened.size(), 1);
            EXPECT_EQ(opened[0].scheme(), u"dunmore"_s);
            EXPECT_EQ(query(opened[0]), test.reply);
        }
        // Loaded from the store, not taken from memory, so the mark and the finished hand-off are
        // shown to have been saved.
        const BackupTask stored = backups->store().load().first();
        EXPECT_EQ(stored.handoff.has_value(), test.handoffKept);
        if (stored.handoff) {
            EXPECT_EQ(stored.handoff->failureSent, test.failureSent);
        }
    }
    // A task deleted while it ran gets no reply.
    BackupTask again = task;
    again.handoff = BackupTask::Handoff{u"dunmore"_s, u"r2"_s, u"dunmore://reply"_s, false};
    backups->save(again);
    backups->start(again, false);
    // Deletes the task while its held job is still open. The end of that job must then find no
    // hand-off to answer, yet it still sets a status line.
    backups->remove(again.id);
    opened.clear();
    held.last()->finish(success);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(backups->lastRun().contains(again.id));
}

// Saves one task through a chain of schedule changes and reads the scheduler's last-run entry
// after each save.
TEST_F(BackupsTest, SavingStampsTheSchedulerOnlyWhenTheScheduleChanges)
{
    QDateTime clock(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC);
    scheduler.now = [&] { return clock; };
    BackupTask task = localTask(u"Timed"_s);
    const QString key = Scheduler::lastRunKey(task.id);
    const struct {
        const char* name;
        std::optional<Schedule> schedule;
        bool stamped = false;
    } steps[] = {
        {"a new task without a schedule", std::nullopt, false},
        {"a schedule added", Schedule::daily(21, 0), true},
        {"saved unchanged", Schedule::daily(21, 0), false},
        {"changed", Schedule::weekly(2, 21, 0), true},
        {"removed", std::nullopt, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // An hour passes before every save, so a stamp left by an earlier step can never equal the
        // present time. That is how "saved unchanged" tells an old stamp from a new one.
        clock = clock.addSecs(3600);
        task.schedule = step.schedule;
        backups->save(task);
        const std::optional<QString> stored = defaults.stringValue(key);
        // True when the entry holds the current clock. A missing entry, as in the first step, and
        // an older one, as in the third, both count as not stamped.
        EXPECT_EQ(stored.has_value() && QDateTime::fromString(*stored, Qt::ISODateWithMs) == clock, step.stamped);
    }
    EXPECT_EQ(backups->store().load(), backups->tasks());
}

// Saves three tasks of which one qualifies: the first has no schedule, and the third has one but
// lacks a source folder and so has a set-up problem.
TEST_F(BackupsTest, TheSchedulerGetsTheScheduledTasksWithoutProblems)
{
    holdJobs();
    BackupTask plain = localTask(u"Plain"_s);
    BackupTask daily = localTask(u"Daily"_s);
    daily.schedule = Schedule::daily(1, 0);
    BackupTask broken = localTask(u"Broken"_s);
    broken.schedule = Schedule::daily(1, 0);
    broken.sources.clear();
    for (const BackupTask& task : {plain, daily, broken})
        backups->save(task);
    const QList<Scheduler::Job> jobs = backups->scheduledJobs();
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].id, daily.id);
    EXPECT_EQ(jobs[0].name, u"Daily"_s);
    // The job runs the task as it is stored when it runs.
    daily.name = u"Daily, renamed"_s;
    backups->save(daily);
    // The job was fetched before the renaming, so the new name on the held job shows that it looks
    // the task up when it runs and carries no old copy.
    jobs[0].run();
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held[0]->taskName(), u"Daily, renamed"_s);

    // Without the service the source gives nothing and the job runs nothing.
    const std::function<void()> run = jobs[0].run;
    // The scheduler outlives the service and still holds the callbacks registered with it. They
    // have to cope with the service being gone, since the scheduler may call them at any later
    // time.
    backups.reset();
    for (const Scheduler::Source& source : scheduler.sources)
        EXPECT_TRUE(source().isEmpty());
    run();
    // Nothing is compared here; it is enough that the calls return without reaching into the
    // destroyed service.
    for (const Scheduler::Ticker& ticker : scheduler.tickers)
        ticker();
}

// The slash and the colon both give way in a folder name, so "A/B" and "A:B" end up in one folder.
// Two tasks there would mix their snapshots, and retention for one could delete those of the
// other.
TEST_F(BackupsTest, TwoTasksSharingOneFolderNeverRun)
{
    holdJobs();
    BackupTask first = localTask(u"A/B"_s);
    BackupTask second = localTask(u"A:B"_s);
    backups->save(first);
    backups->save(second);
    const QString folder = BackupLayout::taskFolder(second).toLocalFile();
    const QString text = u"Another backup keeps its snapshots in “"_s + folder + u"”. Give this backup another name."_s;
    ASSERT_TRUE(backups->problem(second));
    EXPECT_EQ(backups->problem(second)->message(), text);
    // Saving the second task is allowed; the refusal comes at the start, before a job is made, and
    // still leaves a status line.
    backups->start(second, true);
    EXPECT_TRUE(held.isEmpty());
    EXPECT_TRUE(backups->running().isEmpty());
    EXPECT_EQ(backups->lastRun().value(second.id), text);
    ASSERT_EQ(posted.size(), 1) << "an unattended refusal is notified like any problem";
    EXPECT_EQ(posted[0].body, text);
}

TEST_F(BackupsTest, TheHourlyTickChecksOnceAnHour)
{
    QDateTime clock(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC);
    backups->now = [&] { return clock; };
    // Gives no free or total size, so no space reminder can arise and each post counted below is
    // an overdue one.
    backups->volumeValues = [](const QUrl&) { return Backups::VolumeValues{}; };
    BackupTask task = localTask(u"Old"_s);
    backups->save(task);
    fakeSnapshot(task, clock.addDays(-30));
    // The posts are running totals. The first tick checks at once, those after 60 and 3599 seconds
    // are too early, 3600 checks again, and 3660 is just a minute after that check.
    const struct {
        qint64 later = 0;
        int posts = 0;
    } ticks[] = {{0, 1}, {60, 1}, {3599, 1}, {3600, 2}, {3660, 2}};
    const QDateTime start = clock;
    for (const auto& tick : ticks) {
        clock = start.addSecs(tick.later);
        for (const Scheduler::Ticker& ticker : scheduler.tickers)
            ticker();
        EXPECT_EQ(posted.size(), tick.posts) << tick.later;
    }
    // Not start plus 3660: a tick that checks nothing leaves the time alone. Were it moved on each
    // tick, ticks a minute apart would put the next check off for ever.
    EXPECT_EQ(backups->lastHealthCheck(), start.addSecs(3600));
}

// Gives each row a task of its own with one snapshot of a chosen age and a disk of chosen size,
// then checks by the keys which reminders come. The two kinds are independent.
TEST_F(BackupsTest, TheReminderCheck)
{
    QDateTime clock(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC);
    backups->now = [&] { return clock; };
    QHash<QString, Backups::VolumeValues> volumes;
    // A folder without an entry gives empty values, which means no space reminder.
    backups->volumeValues = [&](const QUrl& folder) { return volumes.value(folder.toLocalFile()); };

    // Each limit has a row on it and a row just past it. Seven days, 604800 seconds, is not
    // overdue, one second more is. With 100 of 1000 bytes free, a last run of 50 bytes is quiet
    // and one of 51, over half the free space, is not; 99 free is too little in itself.
    const struct {
        const char* name;
        // Unset means the default of seven days. With 0 or -1 even a snapshot 400 days old brings
        // no overdue reminder, while the space reminder still works.
        std::optional<qint64> alertAfterDays;
        std::optional<qint64> age; // seconds since the newest snapshot; none: no snapshot
        bool manifest = true;
        qint64 lastBytes = 0;
        Backups::VolumeValues volume;
        bool stale = false;
        bool space = false;
    } cases[] = {
        {"exactly seven days", std::nullopt, 7 * 86400, true, 0, {}, false, false},
        {"a second more", std::nullopt, 7 * 86400 + 1, true, 0, {}, true, false},
        {"never backed up", std::nullopt, std::nullopt, true, 0, {}, false, false},
        {"alert days 0", 0, 400 * 86400, true, 0, {900, 1000}, false, false},
        {"alert days -1, disk full", -1, 400 * 86400, true, 0, {50, 1000}, false, true},
        {"two days, three days old", 2, 3 * 86400, true, 0, {}, true, false},
        {"exactly 10% free", std::nullopt, 60, true, 50, {100, 1000}, false, false},
        {"10% free, last run more than half of it", std::nullopt, 60, true, 51, {100, 1000}, false, true},
        {"below 10%", std::nullopt, 60, true, 0, {99, 1000}, false, true},
        {"no manifest counts 0 bytes", std::nullopt, 60, false, 0, {100, 1000}, false, false},
        {"no total", std::nullopt, 60, true, 0, {5, std::nullopt}, false, false},
        {"total 0", std::nullopt, 60, true, 0, {5, 0}, false, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        posted.clear();
        // The check goes over every stored task, so one left from an earlier row would add its own
        // posts.
        for (const BackupTask& old : backups->tasks())
            backups->remove(old.id);
        BackupTask task = localTask(QString::fromLatin1(test.name));
        task.alertAfterDays = test.alertAfterDays;
        backups->save(task);
        // Dated from the test's clock, not the real time, so the age is exact to the second.
        if (test.age)
            fakeSnapshot(task, clock.addSecs(-*test.age), test.manifest, test.lastBytes);
        // The rows share one destination path, so this replaces the sizes of the row before.
        volumes.insert(task.destinationPath, test.volume);
        // Called directly, without the ticker and its hourly limit; the clock stands still through
        // the whole table.
        backups->checkHealth();
        const QString id = JsonStore::uuidText(task.id);
        QStringList keys;
        for (const Posted& post : posted)
            keys.append(post.key);
        QStringList expected;
        if (test.stale)
            expected.append(u"backup.stale."_s + id);
        if (test.space)
            expected.append(u"backup.space."_s + id);
        EXPECT_EQ(keys, expected);
        for (const Posted& post : posted)
            EXPECT_EQ(post.link, QUrl(u"vorelexplorer://backup?id="_s + id));
        if (test.stale) {
            EXPECT_EQ(posted[0].title, u"“"_s + task.name + u"” has not been backed up for a while"_s);
        }
        // Takes the snapshots away before the next row; localTask makes the disk folder again.
        QDir(task.destinationPath).removeRecursively();
    }
}

// Both tasks lie on the same disk with 10 of 1000 bytes free. The reminder belongs to the task,
// with its id in the key, so the second is not swallowed as a repeat of the first.
TEST_F(BackupsTest, TwoTasksOnOneFullDiskAreRemindedEach)
{
    backups->volumeValues = [](const QUrl&) { return Backups::VolumeValues{10, 1000}; };
    BackupTask first = localTask(u"One"_s);
    BackupTask second = localTask(u"Two"_s);
    BackupTask unset = localTask(u"Unset"_s);
    unset.sources.clear();
    for (const BackupTask& task : {first, second, unset})
        backups->save(task);
    backups->checkHealth();
    ASSERT_EQ(posted.size(), 2) << "the task with a set-up problem gets none";
    EXPECT_EQ(posted[0].key, u"backup.space."_s + JsonStore::uuidText(first.id));
    EXPECT_EQ(posted[0].title, u"The backup disk of “One” is nearly full"_s);
    EXPECT_EQ(posted[0].body, u"10 bytes free."_s);
    EXPECT_EQ(posted[1].key, u"backup.space."_s + JsonStore::uuidText(second.id));
}

TEST_F(BackupsTest, ACheckListsTwelveOfTheDamagedAndMissingPaths)
{
    BackupTask task = localTask(u"Checked"_s);
    // Two digits, as in f07, so that the order by name is also the order by number. With the a.txt
    // from localTask there are 26 files.
    for (int i = 0; i < 25; ++i)
        writeAt(task.sources[0] + u"/f%1.txt"_s.arg(i, 2, 10, QChar(u'0')), "contents " + QByteArray::number(i));
    Snapshot snapshot;
    ASSERT_NO_FATAL_FAILURE(backUpOnce(task, snapshot));

    backups->verify(snapshot, std::make_shared<BackupEngine>());
    VOREL_WAIT_UNTIL(alerts.size() == 1, 30000);
    // The number comes from the snapshot's own file list instead of a figure written here, since
    // that list is what the check works through.
    const qsizetype listed = BackupEngine::readFileList(snapshot.url).size();
    EXPECT_EQ(alerts[0].message,
              u"“"_s + snapshot.name + u"” is intact: %1 files read back the same."_s.arg(listed));
    EXPECT_TRUE(alerts[0].informativeText.isEmpty());
    EXPECT_TRUE(alerts[0].informational) << "a success: the information icon";

    const QString inside = snapshot.url.toLocalFile() + u'/' + QFileInfo(task.sources[0]).fileName();
    // The files of a finished snapshot are protected against writing, so the damage below needs
    // this first.
    BackupEngine::makeWritable(snapshot.url);
    for (int i = 0; i < 25; ++i) {
        const QString file = inside + u"/f%1.txt"_s.arg(i, 2, 10, QChar(u'0'));
        // f00 to f19 are overwritten and f20 to f24 deleted, giving 20 damaged and 5 missing;
        // a.txt stays whole.
        if (i < 20)
            writeAt(file, "changed");
        else
            QFile::remove(file);
    }
    backups->verify(snapshot, std::make_shared<BackupEngine>());
    VOREL_WAIT_UNTIL(alerts.size() == 2, 30000);
    EXPECT_EQ(alerts[1].message, u"“"_s + snapshot.name + u"” has 20 damaged and 5 missing files."_s);
    EXPECT_FALSE(alerts[1].informational);
    const QStringList lines = alerts[1].informativeText.split(u'\n');
    // Twelve paths, one line between, and the closing hint make 14, however many of the 25 are
    // left out.
    ASSERT_EQ(lines.size(), 14);
    // Damaged files come before missing ones: all twelve must be from f00 to f19, and a name such
    // as f20 here would be a missing file listed too early.
    for (const QString& line : lines.mid(0, 12))
        EXPECT_TRUE(line.contains(u"/f0"_s) || line.contains(u"/f1"_s)) << line.toStdString();
    EXPECT_EQ(lines[13], u"The next backup copies files that are still the same in the source again."_s);

    // A cancelled check shows nothing.
    auto cancelled = std::make_shared<BackupEngine>();
    cancelled->cancel();
    backups->verify(snapshot, cancelled);
    // To show that nothing comes, the test first lets the pool run empty and then delivers the
    // waiting events. Checked sooner, the count would be 2 merely because the result had not
    // arrived.
    VOREL_WAIT_UNTIL(QThreadPool::globalInstance()->activeThreadCount() == 0, 30000);
    QCoreApplication::processEvents();
    EXPECT_EQ(alerts.size(), 2);
}

// The check's alert says that the next backup copies what it found damaged
// again. A file damaged in place with its size and time kept looks unchanged
// to the sharing test: it must still be copied from its source, not linked,
// also when the application started again in between. A check that finds
// nothing leaves nothing to copy again.
TEST_F(BackupsTest, AfterACheckFoundDamageTheNextBackupCopiesThoseFilesAgain)
{
    BackupTask task = localTask(u"Mended"_s);
    // The undamaged counterpart to a.txt: it shows that the next run still shares what is whole
    // and does not simply copy everything.
    writeAt(task.sources[0] + u"/b.txt"_s, "bravo");
    Snapshot first;
    ASSERT_NO_FATAL_FAILURE(backUpOnce(task, first));
    const QString record =
        BackupLayout::taskFolder(task).toLocalFile() + u'/' + QString::fromUtf16(BackupLayout::recopyListName);
    backups->verify(first, std::make_shared<BackupEngine>());
    VOREL_WAIT_UNTIL(alerts.size() == 1, 30000);
    EXPECT_TRUE(alerts[0].message.contains(u"is intact"_s)) << alerts[0].message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(record)) << "an intact snapshot leaves nothing to copy again";

    const QString folder = QFileInfo(task.sources[0]).fileName();
    const QByteArray damaged = QFile::encodeName(first.url.toLocalFile() + u'/' + folder + u"/a.txt"_s);
    struct stat kept {};
    // Taken before the damage. The times are put back from it, and the inode later tells a fresh
    // copy from a link to this file.
    ASSERT_EQ(::stat(damaged.constData(), &kept), 0);
    BackupEngine::addOwnerWrite(damaged);
    {
        // Opened without O_TRUNC and overwritten with five bytes for five, so the size and the
        // inode stay the same and just the content differs.
        const int fd = ::open(damaged.constData(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "ALPHA", 5), 5);
        ::close(fd);
    }
    // Access and modification time go back to the nanosecond. With the size unchanged too, nothing
    // but reading the content can reveal the damage.
    const timespec times[2] = {kept.st_atim, kept.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, damaged.constData(), times, 0), 0);
    backups->verify(first, std::make_shared<BackupEngine>());
    VOREL_WAIT_UNTIL(alerts.size() == 2, 30000);
    EXPECT_EQ(alerts[1].message, u"“"_s + first.name + u"” has 1 damaged and 0 missing files."_s);

    startService(); // what the check found holds across a restart
    Snapshot second;
    // Starts a minute after the first run by the job's clock, so the second snapshot gets a folder
    // of its own and sorts as the newer one.
    ASSERT_NO_FATAL_FAILURE(backUpOnce(task, second, 60s));
    const QString copy = second.url.toLocalFile() + u'/' + folder + u"/a.txt"_s;
    // The text from the source, not the damaged "ALPHA" of the first snapshot.
    EXPECT_EQ(TestFiles::readFile(copy), "alpha");
    // Two paths with the same inode on one disk are one file with two links, which is how an
    // unchanged file is shared between snapshots.
    const auto inode = [](const QString& path) {
        struct stat status {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : ino_t(0);
    };
    EXPECT_NE(inode(copy), kept.st_ino) << "the damaged file is not linked into the new snapshot";
    EXPECT_EQ(inode(second.url.toLocalFile() + u'/' + folder + u"/b.txt"_s),
              inode(first.url.toLocalFile() + u'/' + folder + u"/b.txt"_s))
        << "an unchanged file is still shared";
    const QList<BackupEntry> listed = BackupEngine::readFileList(second.url);
    const auto entry = std::find_if(listed.begin(), listed.end(),
                                    [&](const BackupEntry& e) { return e.path == folder + u"/a.txt"_s; });
    ASSERT_NE(entry, listed.end());
    // The list must hold the checksum of what was copied. One carried over with the damaged
    // content would make the next check report a good file.
    EXPECT_EQ(entry->sha256, QString::fromLatin1(QCryptographicHash::hash("alpha", QCryptographicHash::Sha256).toHex()));
    EXPECT_FALSE(QFileInfo::exists(record)) << "copied again once: the next run may share it";
}

// The backup disk fills while a run copies (another program writes to it):
// the card says that the disk is full, as the space check before a run says
// it, names none of the unfinished snapshot's working files, and shows every
// line whole in the transfer window.
TEST_F(BackupsTest, ADiskThatFillsDuringARunIsToldAsFullOnTheCard)
{
    center.setRemovalDelays({0ms, 0ms, 0ms, 0ms, 60s}); // the card stays to be looked at
    BackupTask task = localTask(u"Filled"_s);
    task.verifyAfterRun = false;
    // 2 << 20 is 2097152 bytes, or 2 MiB. That fits on the empty 4 MiB disk, so the run gets past
    // its space check and fails later, in the middle of copying.
    writeAt(task.sources[0] + u"/big.bin"_s, QByteArray(2 << 20, 'x'));
    // Mounted over the folder that localTask created, so the small size limit holds for the backup
    // disk and not for the source.
    const ScratchMount disk(QFile::encodeName(task.destinationPath), "4m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    FaultySnapshotIO io;
    // Atomic because the engine may call the hook from another thread than the one that reads it
    // below.
    std::atomic<bool> filled{false};
    io.beforeCall = [&](const char* call) {
        // Acts on the first write alone. The order of the two tests matters: exchange() is reached
        // for a write and not for other calls, so an earlier call cannot use up the one chance.
        if (std::string_view(call) != "write" || filled.exchange(true))
            return;
        QFile filler(task.destinationPath + u"/filler"_s);
        // Flushes after each 64 KiB, since QFile buffers and a full disk may first show when the
        // data is really written. The loop ends at the first failure, with no room left.
        if (filler.open(QIODevice::WriteOnly))
            while (filler.write(QByteArray(64 * 1024, 'f')) > 0 && filler.flush()) {
            }
    };
    backups->makeJob = [&io](const BackupTask& t) {
        return std::make_shared<BackupJob>(t, std::make_shared<BackupEngine>(&io, &io));
    };
    backups->save(task);
    QSignalSpy finished(backups.get(), &Backups::runFinished);
    backups->start(task, false);
    VOREL_WAIT_UNTIL(finished.size() == 1, 30000);
    // Guards the meaning of the test: without the filler, a failed run would have some other
    // cause.
    ASSERT_TRUE(filled);
    ASSERT_EQ(center.backupJobs().size(), 1);
    const std::optional<BackupResult> result = center.backupJobs()[0]->result();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->outcome.kind, BackupResult::Outcome::Kind::failed) << "no room left for the file list";
    ASSERT_FALSE(result->failures.isEmpty());

    TransferWindowView view(center);
    // Narrow enough that long messages have to wrap, which is where a line could be cut off.
    view.resize(470, 800);
    view.show();
    view.rebuild();
    const auto cards = view.findChildren<BackupCard*>();
    ASSERT_EQ(cards.size(), 1);
    // Lets the pending layout work run; the heights compared below are not settled before that.
    QCoreApplication::processEvents();
    const QList<QLabel*> lines = cards[0]->findChildren<QLabel*>(u"summary"_s) + cards[0]->findChildren<QLabel*>(u"failure"_s);
    ASSERT_GE(lines.size(), 2);
    for (const QLabel* line : lines) {
        const std::string shown = line->text().toStdString();
        EXPECT_TRUE(line->text().contains(u"Not enough space on the backup disk: "_s)) << shown;
        EXPECT_FALSE(line->text().contains(u".inprogress"_s) || line->text().contains(u".vorel-"_s)) << shown;
        // heightForWidth() is the height the wrapped text needs at the width the label really got.
        // A label lower than that hides its last lines.
        EXPECT_GE(line->height(), line->heightForWidth(line->width())) << "cut off: " << shown;
    }
}

// The check's alert names one path a line: a line break or a tab inside a
// name shows as its mark, so each path stays on its line.
TEST_F(BackupsTest, ACheckShowsALineBreakOrATabInAPathAsItsMark)
{
    BackupTask task = localTask(u"Marked"_s);
    // A line break and a tab are both legal in a Linux file name, so a backup has to copy and list
    // them unchanged; the marks are for the alert alone.
    writeAt(task.sources[0] + u"/two\nlines.txt"_s, "one");
    writeAt(task.sources[0] + u"/a\ttab.txt"_s, "two");
    Snapshot snapshot;
    ASSERT_NO_FATAL_FAILURE(backUpOnce(task, snapshot));
    const QString inside = snapshot.url.toLocalFile() + u'/' + QFileInfo(task.sources[0]).fileName();
    BackupEngine::makeWritable(snapshot.url);
    // One name is damaged and the other missing, so both marks are tested and both lists of the
    // alert are covered.
    writeAt(inside + u"/two\nlines.txt"_s, "changed");
    ASSERT_TRUE(QFile::remove(inside + u"/a\ttab.txt"_s));

    backups->verify(snapshot, std::make_shared<BackupEngine>());
    VOREL_WAIT_UNTIL(alerts.size() == 1, 30000);
    EXPECT_EQ(alerts[0].message, u"“"_s + snapshot.name + u"” has 1 damaged and 1 missing files."_s);
    const QStringList lines = alerts[0].informativeText.split(u'\n');
    // Two paths, the line between and the hint. A raw line break in the first name would split it
    // and make five.
    ASSERT_EQ(lines.size(), 4) << alerts[0].informativeText.toStdString();
    // The damaged path comes first although "a" sorts before "two": the kind of finding goes
    // before the name.
    EXPECT_TRUE(lines[0].endsWith(u"/two⏎lines.txt"_s)) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(u"/a⇥tab.txt"_s)) << lines[1].toStdString();
    EXPECT_FALSE(alerts[0].informativeText.contains(u'\t'));
}

} // namespace
