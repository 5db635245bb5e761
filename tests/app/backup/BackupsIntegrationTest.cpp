// The backup service's notifications through the application's notifier on
// a private session bus with a mock notification server: a failed unattended
// run and an overdue task are each reported once a day, and a completed run
// lets both through again at once.
#include "app/backup/Backups.h"

#include "app/fileops/ActivityLog.h"
#include "app/fileops/OperationCenter.h"
#include "app/shell/Notifier.h"
#include "core/backup/BackupEngine.h"
#include "core/backup/BackupLayout.h"
#include "core/platform/UserDefaults.h"

#include "tests/support/MockNotificationServer.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A job the test ends itself.
class EndedByTestJob final : public AbstractBackupJob {
public:
    explicit EndedByTestJob(const QString& name) : name_(name) {}
    QString taskName() const override { return name_; }
    BackupProgress progress() const override { return {}; }
    std::optional<BackupResult> result() const override { return result_; }
    // Only keeps the continuation. The service treats the run as going until the test calls
    // finish().
    void start(Then then) override { then_ = std::move(then); }
    void cancelEngine() override {}
    // Stores the result first, so that the service can already read it from result() while the
    // continuation runs.
    void finish(const BackupResult& result)
    {
        result_ = result;
        if (then_)
            then_(result);
    }

private:
    QString name_;
    std::optional<BackupResult> result_;
    Then then_;
};

// The clock tells the story. At 12:00 the overdue task and the failed run are reported; at 13:00
// both happen again and are held back; a completed run follows, and at 13:01 both are reported
// once more. That makes four notifications from six occasions.
TEST(BackupNotifications, FailuresAndOverdueTasksAreToldOnceADayUntilARunCompletes)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon did not start";
    // Set before the notifier is made, since a process keeps the session bus it first connected
    // to. The memory backend keeps GSettings away from the user's own settings.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    qputenv("GSETTINGS_BACKEND", "memory");
    MockNotificationServer server;
    if (!server.isRunning())
        GTEST_SKIP() << "python3-dbusmock's notification daemon did not start";

    const QString root = QFile::decodeName(TestFiles::scratch("backup-notify"));
    UserDefaults defaults(root + u"/defaults.json"_s);
    Notifier notifier(defaults);
    // One clock serves the notifier's daily limit and the service's overdue check. Both read it by
    // reference, so moving it moves them together.
    QDateTime clock(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    notifier.now = [&] { return clock; };
    Scheduler scheduler(defaults);
    OperationCenter center;
    center.setRemovalDelays({0ms, 0ms, 0ms, 0ms, 0ms});
    ActivityLog log(ActivityLogStore(QUrl::fromLocalFile(root + u"/activity-log.jsonl"_s)));
    Backups backups(BackupTaskStore(QUrl::fromLocalFile(root + u"/backup-tasks.json"_s)), scheduler, center, log);
    backups.now = [&] { return clock; };
    // Fixed values keep the state of the machine's real disks out of the result.
    backups.volumeValues = [](const QUrl&) { return Backups::VolumeValues{}; };
    // The service decides what to report and under which key; the notifier decides whether that
    // key may be shown again yet. resetThrottle below is the way back.
    backups.notify = [&](const QString& key, const QString& title, const QString& body, const QUrl& link) {
        notifier.postThrottledNotification(key, title, body, link);
    };
    backups.resetThrottle = [&](const QString& key) { notifier.resetThrottle(key); };
    QList<std::shared_ptr<EndedByTestJob>> jobs;
    backups.makeJob = [&](const BackupTask& task) {
        jobs.append(std::make_shared<EndedByTestJob>(task.name));
        return jobs.last();
    };

    BackupTask task = BackupTask::makeNew();
    task.name = u"Photos"_s;
    task.sources = {root + u"/Photos"_s};
    task.destinationPath = root + u"/disk"_s;
    QDir().mkpath(task.sources[0]);
    // Twenty days before the clock, on 9 February, which is old enough for checkHealth() to call
    // the task overdue.
    const QString old = BackupLayout::taskFolder(task).toLocalFile() + u'/' +
                        BackupLayout::folderName(clock.addDays(-20));
    QDir().mkpath(old);
    SnapshotInfo info;
    ASSERT_TRUE(BackupEngine::writeManifest(info, QUrl::fromLocalFile(old)));
    backups.save(task);

    BackupResult readBack;
    readBack.outcome = BackupResult::Outcome::failedRun(u"1 files did not read back the same."_s);
    readBack.verifyFailures = {u"Photos/a.jpg"_s};
    BackupResult completed;
    completed.outcome = BackupResult::Outcome::completedRun();
    const auto unattended = [&](const BackupResult& result) {
        backups.start(task, true);
        jobs.last()->finish(result);
    };

    // The health check comes before the failed run, which fixes the order of the calls compared
    // below. Waiting for two makes sure both have arrived before the clock moves.
    backups.checkHealth();
    unattended(readBack);
    ASSERT_TRUE(server.waitForCalls(2));
    clock = clock.addSecs(3600);
    backups.checkHealth();
    unattended(readBack);
    // A completed run lets both through at once, within the day.
    unattended(completed);
    // The held job wrote no snapshot, so the newest one is still twenty days old and the task is
    // overdue even after the completed run.
    clock = clock.addSecs(60);
    backups.checkHealth();
    unattended(readBack);
    ASSERT_TRUE(server.waitForCalls(4));

    const QList<MockNotificationServer::Call> calls = server.calls();
    // Notifications that slipped through at 13:00 would show here as extra calls.
    ASSERT_EQ(calls.size(), 4);
    EXPECT_EQ(calls[0].title, u"“Photos” has not been backed up for a while"_s);
    EXPECT_EQ(calls[0].body, u"The last backup is from "_s + Backups::dateText(BackupLayout::snapshots(
                                                                  BackupLayout::taskFolder(task)).first().date) +
                                 u"."_s);
    EXPECT_EQ(calls[1].title, u"Backup of “Photos” did not finish"_s);
    EXPECT_EQ(calls[1].body, u"1 files did not read back the same."_s);
    EXPECT_EQ(calls[2].title, calls[0].title);
    EXPECT_EQ(calls[3].title, calls[1].title);
    // The first and the last run both failed with readBack, so the record holds the same failure
    // whichever end the log starts from.
    const ActivityRecord logged = log.records(ActivityRecord::Origin::backup).first();
    EXPECT_EQ(logged.failures, QStringList{u"Did not read back the same: Photos/a.jpg"_s});
    EXPECT_EQ(logged.trigger, ActivityRecord::Trigger::automatic);
}

} // namespace
