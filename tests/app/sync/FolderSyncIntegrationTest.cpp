// The folder-sync service against real outside pieces: held unattended runs
// notify through the notification server on a private bus, and runs to a
// server go through the loopback OpenSSH server (tests/servers/sshd) as a
// throwaway user (tests/support/SSHTestLogin.h), inside progress jobs of a
// real operation center.
#include "app/sync/FolderSync.h"

#include "app/activity/ActivityLogView.h"
#include "app/fileops/ActivityLog.h"
#include "app/fileops/OperationCenter.h"
#include "app/fileops/ProgressJob.h"
#include "app/fileops/TransferCards.h"
#include "app/platform/ToolViews.h"
#include "app/platform/ToolWindows.h"
#include "app/remote/SFTPModel.h"
#include "app/shell/AppCoordinator.h"
#include "app/shell/Notifier.h"
#include "app/sync/SyncCheck.h"
#include "core/platform/UserDefaults.h"
#include "core/ssh/SSHConnectionSharing.h"
#include "core/ssh/SSHPrograms.h"
#include "core/sync/SyncEngine.h"
#include "core/transfer/TransferJournal.h"

#include "tests/support/EveryItem.h"
#include "tests/support/LinkedServerFolder.h"
#include "tests/support/MockNotificationServer.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SSHMasterCheck.h"
#include "tests/support/SSHTestLogin.h"
#include "tests/support/ServerFolderEntries.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace SSHTestLogin;

namespace {

// The two dates lie 100,000,000 seconds apart, a little over three years, so no rounding of file
// times can blur which file is newer.
const QDateTime syncOld = QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC);
const QDateTime syncNew = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

// The default date is what lets a file put on both sides count as unchanged: same bytes, same
// time. A test that wants an older copy passes syncOld.
void putFile(const QString& path, const QByteArray& contents, const QDateTime& modified = syncNew)
{
    TestFiles::putDatedFile(path, contents, modified);
}

// Relative path -> contents ("/" for a folder), leaving out the archive.
QMap<QString, QByteArray> folderContents(const QString& root)
{
    // A run keeps its archive inside the target folder, so with it included the target would not
    // compare equal to the source after a run that archived something.
    return TestFiles::contentsBelow(root, SyncEngine::archiveFolderName);
}

// What /proc says of a process: its name, state and parent ("" for a process gone).
struct ProcessStat {
    QByteArray name{};
    // The state letter as the kernel gives it. 'T' means stopped by a signal, which
    // DISABLED_Stopped waits for.
    char state = 0;
    pid_t parent = 0;
};

// Reads the one line of /proc/<pid>/stat, which starts with the id, the name in parentheses, the
// state and the parent. For example "812 (sftp) T 790 ..." gives the name sftp, the state T and
// the parent 790.
ProcessStat processStat(pid_t pid)
{
    QFile stat(u"/proc/"_s + QString::number(pid) + u"/stat"_s);
    // A process can end between the listing of /proc and this open. The empty result then matches
    // no name the callers look for.
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    const qsizetype open = line.indexOf('(');
    // A name may itself hold spaces and parentheses, so it ends at the last ')' of the line and
    // not at the first.
    const qsizetype close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return {};
    // Two characters on from the parenthesis, past the space, the fields can be split at spaces:
    // rest[0] is the state and rest[1] the parent.
    const QList<QByteArray> rest = line.mid(close + 2).split(' ');
    if (rest.size() < 2)
        return {};
    return {line.mid(open + 1, close - open - 1), rest[0].isEmpty() ? char(0) : rest[0].front(), pid_t(rest[1].toInt())};
}

// The sftp processes this test process started.
QList<pid_t> sftpChildren()
{
    QList<pid_t> found;
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        // Process folders are named by plain numbers; other entries such as "self" fail the
        // conversion and are passed over.
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        const ProcessStat stat = processStat(pid);
        // The parent is compared as well, so an sftp somebody else runs on the machine is not
        // counted. The scripts used below start the real sftp with exec, which keeps the process
        // id, so it stays a direct child of the test.
        if (stat.name == "sftp" && stat.parent == ::getpid())
            found.append(pid);
    }
    return found;
}

// Whether a signal waits for a process, sent to it or to its group.
bool signalPending(pid_t pid, int signal)
{
    QFile status(u"/proc/"_s + QString::number(pid) + u"/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // Signals count from 1 and mask bits from 0: SIGTERM is 15, so its bit is 14, or hexadecimal
    // 4000.
    const quint64 bit = quint64(1) << (signal - 1);
    // SigPnd holds what waits for the thread, ShdPnd what was sent to the whole process, as kill
    // does. Both labels are seven characters long, and the rest of the line is a hexadecimal mask:
    // "ShdPnd: 0000000000004000" means that a SIGTERM waits.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigPnd:") || line.startsWith("ShdPnd:"))
            if (line.mid(7).trimmed().toULongLong(nullptr, 16) & bit)
                return true;
    return false;
}

// An executable sh script in a scratch folder of its own.
QString scriptProgram(const QString& name, const QByteArray& body)
{
    // The given name goes to the folder and the file is called sftp each time. An empty path is
    // returned when the script cannot be written.
    const QString path = TestHome::makeScratchFolder(name) + u"/sftp"_s;
    return TestFiles::writeScript(path, body) ? path : QString();
}

// A sync service with an operation center, a task file and a baseline folder of its own below
// root, so tests and loop rounds with different roots do not see each other's tasks. The activity
// log is not part of it: it is shared by the whole process, which is why the tests compare a
// record's originID with their task.
class FolderSyncService {
public:
    explicit FolderSyncService(const QString& root)
        : service(SyncTaskStore(QUrl::fromLocalFile(root + u"/sync-tasks.json"_s)),
                  SyncBaselineStore(QUrl::fromLocalFile(root + u"/sync-state"_s)), center)
    {
        OperationCenter::RemovalDelays delays;
        // An hour is far longer than a test runs, so the status, title and detail of a job can
        // still be read from the center after it has ended.
        delays.local = delays.archive = delays.progress = delays.backup = delays.remote = std::chrono::hours(1);
        center.setRemovalDelays(delays); // ended jobs stay to be looked at
    }

    // Looks up the service's present copy of a task. The tests need it because the SyncTask they
    // made themselves does not gain the last run; only the copy in the service does. Empty when no
    // task has this id.
    std::optional<SyncTask> stored(const QUuid& id) const
    {
        for (const SyncTask& task : service.tasks())
            if (task.id == id)
                return task;
        return std::nullopt;
    }

    // Declared before service, whose constructor takes it. Members are built in the order of their
    // declaration and destroyed in reverse, so swapping the two would hand the service a center
    // that is not built yet.
    OperationCenter center;
    FolderSync service;
};

// A task from a local folder to an absolute path on the server. The server runs on the same
// machine, so the tests can fill and read the target as ordinary files. The name "Site" comes back
// in the titles they compare.
SyncTask serverTask(const QString& source, const QString& target, const SFTPServer& server)
{
    SyncTask task = FolderSync::draft(QUrl::fromLocalFile(source), std::nullopt);
    task.name = u"Site"_s;
    task.targetPath = target;
    // Files that only the target has are taken out of it. The run moves them to its archive
    // folder, so they count as archived.
    task.extras = SyncTask::Extras::remove;
    task.remoteServer = server;
    return task;
}

// ---- a held run and its notification ---------------------------------------

TEST(FolderSyncNotification, AHeldRunNotifiesOnceADayAndItsLinkOpensTheCheck)
{
    // Declared ahead of everything that talks over it, so the bus is the last of them to go.
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon did not start";
    // Set before the notification server and the notifier are built, so that they start with the
    // private bus as the session bus and nothing reaches the real desktop.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    // The desktop's settings stay off the bus: it ends before the process,
    // and a settings connection that loses its bus ends the process.
    qputenv("GSETTINGS_BACKEND", "memory");
    MockNotificationServer server;
    if (!server.isRunning())
        GTEST_SKIP() << "python3-dbusmock's notification daemon did not start";
    UserDefaults defaults(TestHome::makeScratchFolder(u"defaults"_s) + u"/defaults.json"_s);
    Notifier notifier(defaults);
    QDateTime clock(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    // The notifier reads the time from this variable by reference, so the test can move a day
    // ahead without waiting.
    notifier.now = [&] { return clock; };

    const QString root = TestHome::makeScratchFolder(u"held"_s);
    FolderSyncService sync(root);
    // The service reports holds through this hook. The limit of one a day is kept by the notifier
    // behind it, which is why the test joins the two.
    sync.service.notify = [&](const QString& key, const QString& title, const QString& body, const QUrl& link) {
        notifier.postThrottledNotification(key, title, body, link);
    };
    SyncTask task = FolderSync::draft(QUrl::fromLocalFile(root + u"/src"_s), QUrl::fromLocalFile(root + u"/dst"_s));
    putFile(root + u"/src/a.txt"_s, "old", syncOld);
    // The target's file is dated after the source's. Copying over it would replace newer work with
    // older, so the unattended run stops and leaves the choice to the user.
    putFile(root + u"/dst/a.txt"_s, "newer on the target", syncNew);
    sync.service.update(task);

    QSignalSpy marked(&sync.service, &FolderSync::needsReviewChanged);
    // Three holds but two notifications: hour 0 notifies, hour 1 falls within the same day and
    // stays quiet, and at hour 24 the day is over.
    for (const int hoursLater : {0, 1, 24}) {
        SCOPED_TRACE(hoursLater);
        clock = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC).addSecs(hoursLater * 3600);
        // From the second round on the task is already marked for review, so the mark alone would
        // prove nothing. Only a further signal shows that this round's planning has finished.
        const qsizetype before = marked.size();
        sync.service.runAutomatically(task);
        VOREL_WAIT_UNTIL(marked.size() > before);
        EXPECT_TRUE(sync.service.needsReview().contains(task.id));
    }
    // A held run leaves no trace in the folders: both files keep their text, no archive folder
    // appears and the task has no last run.
    EXPECT_EQ(TestFiles::readFile(root + u"/dst/a.txt"_s), "newer on the target");
    EXPECT_EQ(TestFiles::readFile(root + u"/src/a.txt"_s), "old");
    EXPECT_FALSE(QFileInfo::exists(root + u"/dst/"_s + SyncEngine::archiveFolderName));
    EXPECT_FALSE(sync.stored(task.id)->lastRun.has_value());

    ASSERT_TRUE(server.waitForCalls(2));
    const QList<MockNotificationServer::Call> calls = server.calls();
    // The wait above is content with two calls, so the exact count is what would show a
    // notification for the hold at hour 1.
    ASSERT_EQ(calls.size(), 2) << "the first hold and the one a day later";
    EXPECT_EQ(calls[0].title, u"“src” waits for you"_s);
    // The notification gives the same reason the service keeps for the task, so the two texts
    // cannot drift apart unnoticed.
    EXPECT_EQ(calls[0].body, sync.service.needsReview().value(task.id));

    // A click on it routes the link, which asks the window to check the task.
    ToolViews::setMaker(u"folder-sync"_s,
                        [](const ToolViews::Request&, const ToolWindows::CloseAction&) { return new QWidget; });
    AppCoordinator coordinator;
    QObject::connect(&notifier, &Notifier::linkActivated, &coordinator,
                     [&](const QUrl& link) { coordinator.handleURL(link); });
    // The link ends up at the application's shared service, not at the one under test. Its pending
    // check is cleared first, so that only the click can set it.
    FolderSync::shared().setPendingCheck(std::nullopt);
    // In the desktop notification protocol the action "default" stands for a click on the
    // notification itself.
    server.invoke(1, u"default"_s);
    VOREL_WAIT_UNTIL(FolderSync::shared().pendingCheck().has_value());
    EXPECT_EQ(FolderSync::shared().pendingCheck(), task.id);
    ToolWindows::close(u"folder-sync"_s);
    // The maker is registered for the whole process, so the placeholder window is closed and its
    // maker taken out again.
    ToolViews::setMaker(u"folder-sync"_s, {});
}

// ---- runs to a server ------------------------------------------------------

TEST(FolderSyncRemoteAsUser, ARunMakesTheServerFolderEqualAndKeepsWhatItReplaces)
{
    // The tests against the server come in pairs. This half creates a throwaway login and starts
    // the child test named below as that user; the child does the checking. Its DISABLED_ prefix
    // keeps GoogleTest from running it on its own in a normal run.
    VOREL_MAKE_SSH_USER(user);
    runAsThrowawayUser(u"FolderSyncRemoteChild.DISABLED_Run"_s, user);
}

TEST(FolderSyncRemoteAsUser, AServerWhoseFindRefusesPrintfIsPlannedFromItsListings)
{
    VOREL_REQUIRE_SERVER("sshd");
    ThrowawayUser user;
    if (const QString why = user.create(); !why.isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << why.toStdString();
    // This user signs in with another key, and with that key the server's find refuses printf. It
    // goes where ssh looks for a key by default and must have mode 0600, since ssh ignores a
    // private key that others can read. The child test is the same as above, so planning from
    // listings has to give the same results.
    ASSERT_TRUE(user.copyIn(sshdValue("VOREL_SSHD_NOFIND_KEY"), u".ssh/id_ed25519"_s, 0600));
    runAsThrowawayUser(u"FolderSyncRemoteChild.DISABLED_Run"_s, user);
}

TEST(FolderSyncRemoteChild, DISABLED_Run)
{
    // Ends the test when it is started directly and not through its partner, before it touches
    // keys or folders of the real user.
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = keyServer();
    trustServerKey(server);
    const QString local = TestHome::makeScratchFolder(u"local"_s);
    const QString remote = TestHome::makeScratchFolder(u"remote"_s);
    // One file for each outcome: same.txt is equal on both sides, changed.txt is newer locally and
    // gets updated, "new doc.txt" is added and extra.txt is removed. The added file also has a
    // space in its name and lies in a folder the server does not have yet.
    putFile(local + u"/same.txt"_s, "same");
    putFile(remote + u"/same.txt"_s, "same");
    putFile(local + u"/changed.txt"_s, "new version");
    putFile(remote + u"/changed.txt"_s, "old", syncOld);
    putFile(local + u"/docs/new doc.txt"_s, "doc");
    putFile(remote + u"/extra.txt"_s, "extra");

    FolderSyncService sync(TestHome::makeScratchFolder(u"service"_s));
    const SyncTask task = serverTask(local, remote, server);
    sync.service.update(task);
    const QDateTime beforePlanning = QDateTime::currentDateTimeUtc();
    const std::expected<SyncPlan, SFTPError> plan = FolderSync::planOnServer(task);
    ASSERT_TRUE(plan.has_value()) << plan.error().message.toStdString();
    // The start of the scan has to lie between the two readings of the clock, with one second of
    // slack at the lower end.
    EXPECT_GE(plan->scanStarted, beforePlanning.addSecs(-1));
    EXPECT_LE(plan->scanStarted, QDateTime::currentDateTimeUtc());

    sync.service.run(*plan, everyItem(*plan), {}, ActivityRecord::Trigger::manual);
    // The task counts as running as soon as run returns, so the wait for an empty list below
    // cannot end before the run has begun.
    EXPECT_TRUE(sync.service.running().contains(task.id));
    ASSERT_EQ(sync.center.progressJobs().size(), 1);
    const std::shared_ptr<ProgressJob> job = sync.center.progressJobs().first();
    EXPECT_EQ(job->title(), u"Syncing “Site” to "_s + server.displayName());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sync.service.running().isEmpty(); }, vorelWaitMilliseconds(60000)));
    // The service and the job end separately, so both are waited for before the job's texts are
    // read.
    VOREL_WAIT_UNTIL(!job->isRunning());
    EXPECT_EQ(job->status(), ProgressJob::Status::finished());
    EXPECT_EQ(job->shownTitle(), u"Synced “Site” to "_s + server.displayName());
    // The test does not settle whether the new folder docs counts as an item beside the file in
    // it. It takes the number from the plan and only asks that it is at least 1.
    const qint64 adds = plan->count(SyncItem::Action::add);
    EXPECT_EQ(job->detail(), u"%1 added · 1 updated · 1 archived"_s.arg(adds));

    // The paths and contents of both sides are equal once the archive is left out.
    EXPECT_EQ(folderContents(remote), folderContents(local));
    const std::optional<SyncTask> ran = sync.stored(task.id);
    ASSERT_TRUE(ran && ran->lastRun);
    EXPECT_EQ(ran->lastRun->added, adds);
    EXPECT_GE(adds, 1);
    EXPECT_EQ(ran->lastRun->updated, 1);
    EXPECT_EQ(ran->lastRun->removed, 1);
    // The history is read by task id through the class, not from this service object. One run that
    // removed one file gives a list with the single entry 1.
    EXPECT_EQ(FolderSync::removalHistory(task.id), QList<qint64>{1});

    const ActivityRecord record = ActivityLog::shared().records().last();
    EXPECT_EQ(record.originID, task.id);
    ASSERT_TRUE(record.archiveFolder.has_value());
    // Only the start of the path is compared, since the folder below the archive belongs to this
    // one run.
    EXPECT_TRUE(record.archiveFolder->startsWith(remote + u"/.vorel-sync-archive/"_s));
    // Replaced and removed files both keep their old contents and their relative path inside the
    // run's archive folder.
    EXPECT_EQ(TestFiles::readFile(*record.archiveFolder + u"/changed.txt"_s), "old");
    EXPECT_EQ(TestFiles::readFile(*record.archiveFolder + u"/extra.txt"_s), "extra");
    EXPECT_EQ(record.changeCount, plan->items.size());
    for (const ActivityRecord::Change& change : record.changes) {
        EXPECT_EQ(change.kind, ActivityRecord::Change::Kind::remote);
        // The target is written as display name, colon and absolute path, the source as a plain
        // local path, so a record tells which end is on the server.
        EXPECT_TRUE(change.to->startsWith(server.displayName() + u':' + remote + u'/')) << change.to->toStdString();
        EXPECT_TRUE(change.from->startsWith(local + u'/')) << change.from->toStdString();
    }

    // A run that archives nothing still names its archive folder.
    putFile(local + u"/later.txt"_s, "later");
    const std::expected<SyncPlan, SFTPError> next = FolderSync::planOnServer(task);
    ASSERT_TRUE(next.has_value());
    // Only later.txt is left to do. So what the first run sent now counts as equal, and the
    // archive folder is not taken for an extra to remove, although the task removes extras.
    ASSERT_EQ(next->items.size(), 1);
    sync.service.run(*next, everyItem(*next), {}, ActivityRecord::Trigger::manual);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sync.service.running().isEmpty(); }, vorelWaitMilliseconds(60000)));
    const ActivityRecord added = ActivityLog::shared().records().last();
    // Without a new record, last() would give the first run's again, and the checks below would
    // pass on old data.
    ASSERT_NE(added.id, record.id);
    ASSERT_TRUE(added.archiveFolder.has_value());
    EXPECT_TRUE(added.archiveFolder->startsWith(remote + u"/.vorel-sync-archive/"_s));
    EXPECT_EQ(TestFiles::readFile(remote + u"/later.txt"_s), "later");
    // Connections to one server share a master process that outlives the single sftp command, so
    // the test ends it itself.
    SSHConnectionSharing::stopMaster(server);
}

TEST(FolderSyncRemoteAsUser, ARunWritesOnlyIntoTheFolderItsCheckListedThroughALink)
{
    VOREL_MAKE_SSH_USER(user);
    runAsThrowawayUser(u"FolderSyncRemoteChild.DISABLED_LinkedFolder"_s, user);
}

// The server folder a plain folder, a link to a folder, and a folder
// swapped for a link to another folder between the check and Sync: the
// check lists the folder the path leads to, as the run's writes reach it;
// the run writes there, or, where the path leads elsewhere by then,
// nowhere, and says so for every item.
TEST(FolderSyncRemoteChild, DISABLED_LinkedFolder)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = keyServer();
    trustServerKey(server);
    using LinkedServerFolder::Kind;
    // Each case gets folders, a service and a baseline store of its own. The log and the
    // connection to the server carry over from one case to the next.
    for (const LinkedServerFolder::Case& c : LinkedServerFolder::cases) {
        SCOPED_TRACE(c.what);
        const LinkedServerFolder::Made made = LinkedServerFolder::make(c.kind, u"linked"_s);
        FolderSyncService sync(TestHome::makeScratchFolder(u"service"_s));
        const SyncTask task = serverTask(made.source, made.path, server);
        sync.service.update(task);
        // Planned with the check the window uses, not with planOnServer, so that the plan and the
        // selection are those a user would confirm.
        SyncCheck check(task, std::nullopt,
                        SyncCheck::Services::standard(
                            SyncBaselineStore(QUrl::fromLocalFile(TestHome::makeScratchFolder(u"baselines"_s)))));
        check.start();
        VOREL_WAIT_UNTIL(!check.isChecking());
        // A failed check has no plan, so this stops the case before the plan is read.
        ASSERT_EQ(check.failure(), std::nullopt);
        ASSERT_TRUE(check.plan().has_value());
        // A reference into check, which therefore has to live until the run below is over.
        const SyncPlan& plan = *check.plan();
        EXPECT_EQ(plan.count(SyncItem::Action::add), 2) << "a.txt and b.txt";
        EXPECT_EQ(plan.sameCount, 1) << "same.txt, in the folder the path leads to";
        if (c.kind == Kind::swappedAfterThePlan) {
            // The swap comes after the plan was taken and before the run starts, which is the gap
            // this case is about. It contains assertions of its own, and without the wrapper a
            // failed one would leave only swap while the test went on.
            ASSERT_NO_FATAL_FAILURE(made.swap());
        }

        sync.service.run(plan, check.selected(), {}, ActivityRecord::Trigger::manual);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sync.service.running().isEmpty(); }, vorelWaitMilliseconds(60000)));
        const std::shared_ptr<ProgressJob> job = sync.center.progressJobs().last();
        VOREL_WAIT_UNTIL(!job->isRunning());
        const ActivityRecord record = ActivityLog::shared().records().last();
        ASSERT_EQ(record.originID, task.id);
        if (c.kind == Kind::swappedAfterThePlan) {
            // The sentence names the path as the task has it, not the folder the link leads to,
            // and both items fail with it.
            const QString changed = u"The server folder “%1” leads to another folder than when it was compared, so "
                                    u"nothing was written."_s.arg(made.path);
            EXPECT_EQ(job->status(), ProgressJob::Status::failed(changed));
            EXPECT_EQ(record.failures, (QStringList{u"a.txt: "_s + changed, u"b.txt: "_s + changed}));
            EXPECT_TRUE(record.changes.isEmpty());
            // Neither folder may have changed: not the one the path leads to now, and not the one
            // that was compared and then moved aside.
            EXPECT_EQ(TestFiles::contentsBelow(made.other), LinkedServerFolder::untouched()) << "where the link leads";
            EXPECT_EQ(TestFiles::contentsBelow(made.aside), LinkedServerFolder::untouched()) << "the folder checked";
            continue;
        }
        EXPECT_EQ(job->status(), ProgressJob::Status::finished());
        EXPECT_TRUE(record.failures.isEmpty()) << record.failures.join(u'\n').toStdString();
        EXPECT_EQ(TestFiles::contentsBelow(made.reached(c.kind)), LinkedServerFolder::sent());
        // The run has to write through a link and must not put a real folder in its place. The
        // comparison also makes sure that the plain folder did not turn into a link.
        EXPECT_EQ(QFileInfo(made.path).isSymLink(), c.kind == Kind::link) << "the link stays a link";
        // The next plan sees what the run wrote.
        const std::expected<SyncPlan, SFTPError> next = FolderSync::planOnServer(task);
        ASSERT_TRUE(next.has_value()) << next.error().message.toStdString();
        EXPECT_TRUE(next->items.isEmpty());
        // The two files added and the one that was equal before make three.
        EXPECT_EQ(next->sameCount, 3);
    }
    SSHConnectionSharing::stopMaster(server);
}

TEST(FolderSyncRemoteAsUser, LocalLinksAreSkippedAndTheRunSaysSo)
{
    VOREL_MAKE_SSH_USER(user);
    runAsThrowawayUser(u"FolderSyncRemoteChild.DISABLED_Links"_s, user);
}

// A link the check found, and a file that became a link after the check,
// both to a file outside the source: neither's target reaches the server,
// and the run counts and names them instead of ending clean.
TEST(FolderSyncRemoteChild, DISABLED_Links)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = keyServer();
    trustServerKey(server);
    const QString outside = TestHome::makeScratchFolder(u"outside"_s);
    const QString local = TestHome::makeScratchFolder(u"local"_s);
    const QString remote = TestHome::makeScratchFolder(u"remote"_s);
    putFile(outside + u"/secret"_s, "the secret's text");
    putFile(local + u"/index.html"_s, "page");
    putFile(local + u"/config.js"_s, "plain config");
    // Present before planning, so the plan already lists it as skipped and does not offer it as an
    // item.
    ASSERT_TRUE(QFile::link(outside + u"/secret"_s, local + u"/notes.txt"_s));

    FolderSyncService sync(TestHome::makeScratchFolder(u"service"_s));
    const SyncTask task = serverTask(local, remote, server);
    sync.service.update(task);
    const std::expected<SyncPlan, SFTPError> plan = FolderSync::planOnServer(task);
    ASSERT_TRUE(plan.has_value()) << plan.error().message.toStdString();
    EXPECT_EQ(plan->skippedLinks, QStringList{u"notes.txt"_s});
    EXPECT_EQ(everyItem(*plan), (QSet<QString>{u"config.js"_s, u"index.html"_s}));
    // config.js was planned as a plain file and is swapped for a link only now. The plan still
    // names it, so the run has to look at each file again when it sends it.
    ASSERT_TRUE(QFile::remove(local + u"/config.js"_s));
    ASSERT_TRUE(QFile::link(outside + u"/secret"_s, local + u"/config.js"_s));

    sync.service.run(*plan, everyItem(*plan), {}, ActivityRecord::Trigger::manual);
    ASSERT_EQ(sync.center.progressJobs().size(), 1);
    const std::shared_ptr<ProgressJob> job = sync.center.progressJobs().first();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sync.service.running().isEmpty(); }, vorelWaitMilliseconds(60000)));
    VOREL_WAIT_UNTIL(!job->isRunning());

    const QMap<QString, QByteArray> sent = TestFiles::contentsBelow(remote);
    // Not even an archive folder is there, since this run replaced and removed nothing.
    EXPECT_EQ(sent.keys(), QStringList{u"index.html"_s});
    // The contents are searched too, in case the linked text arrived under a permitted name.
    for (auto it = sent.cbegin(); it != sent.cend(); ++it)
        EXPECT_FALSE(it.value().contains("secret")) << it.key().toStdString();
    EXPECT_EQ(job->status(), ProgressJob::Status::finished());
    // One link from the plan and one found by the run make 2, named in that order. The run still
    // counts as finished, because a skipped link is a note and not a failure.
    EXPECT_EQ(job->note(), std::optional<QString>(
                               u"2 symbolic links were skipped; what they point to is not sent: notes.txt, config.js"_s));
    const std::optional<SyncTask> ran = sync.stored(task.id);
    ASSERT_TRUE(ran && ran->lastRun);
    EXPECT_EQ(ran->lastRun->added, 1);
    EXPECT_EQ(ran->lastRun->skipped, 2);
    EXPECT_TRUE(ran->lastRun->statusLine().endsWith(u" · 2 skipped"_s)) << ran->lastRun->statusLine().toStdString();
    const ActivityRecord record = ActivityLog::shared().records().last();
    EXPECT_EQ(record.originID, task.id);
    // Of the three entries in the source one was sent and two were skipped, and the record keeps
    // the two numbers apart.
    EXPECT_EQ(record.changeCount, 1);
    EXPECT_EQ(record.skipped, 2);
    EXPECT_TRUE(record.failures.isEmpty());
    SSHConnectionSharing::stopMaster(server);
}

TEST(FolderSyncRemoteAsUser, ANameWithALineBreakStopsTheWholeRunAndIsNamed)
{
    VOREL_MAKE_SSH_USER(user);
    runAsThrowawayUser(u"FolderSyncRemoteChild.DISABLED_LineBreak"_s, user);
}

// sftp reads its batch line by line, so one name with a line break among
// five files stops the run before anything is sent. The card, the record,
// the task's row and the retry name that item and count all five as failed.
TEST(FolderSyncRemoteChild, DISABLED_LineBreak)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = keyServer();
    trustServerKey(server);
    const QString local = TestHome::makeScratchFolder(u"local"_s);
    const QString remote = TestHome::makeScratchFolder(u"remote"_s);
    // The name with the line break sits in the middle, so files before and after it are both
    // covered. The list is in the order in which the record is expected to name the failed paths.
    const QStringList names{u"a.txt"_s, u"b.txt"_s, u"new\nline.txt"_s, u"x.txt"_s, u"y.txt"_s};
    for (const QString& name : names)
        putFile(local + u'/' + name, "text");

    FolderSyncService sync(TestHome::makeScratchFolder(u"service"_s));
    const SyncTask task = serverTask(local, remote, server);
    sync.service.update(task);
    const std::expected<SyncPlan, SFTPError> plan = FolderSync::planOnServer(task);
    ASSERT_TRUE(plan.has_value()) << plan.error().message.toStdString();
    // Planning accepts the name, so the refusal has to come from the run itself.
    ASSERT_EQ(everyItem(*plan), QSet<QString>(names.cbegin(), names.cend()));
    sync.service.run(*plan, everyItem(*plan), {}, ActivityRecord::Trigger::manual);
    ASSERT_EQ(sync.center.progressJobs().size(), 1);
    const std::shared_ptr<ProgressJob> job = sync.center.progressJobs().first();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !job->isRunning() && sync.service.running().isEmpty(); },
                                vorelWaitMilliseconds(60000)));

    // a.txt and b.txt come before the faulty name and still do not arrive, so the names are
    // checked before the transfer starts.
    EXPECT_TRUE(TestFiles::contentsBelow(remote).isEmpty()) << "nothing is sent";
    // Job and record keep the real line break in the name; the card below shows it as ⏎ so that
    // the sentence stays on one line.
    const QString blamed = u"“new\nline.txt” cannot be sent with sftp: its name holds a line break."_s;
    EXPECT_EQ(job->status(), ProgressJob::Status::failed(blamed));
    const ActivityRecord record = ActivityLog::shared().records().last();
    ASSERT_EQ(record.originID, task.id);
    EXPECT_EQ(record.failedPaths, std::optional<QStringList>(names));
    // The sentence that names the culprit comes first and has no prefix. The other four carry
    // their own name in front of the same reason.
    EXPECT_EQ(record.failures,
              (QStringList{blamed, u"a.txt: "_s + blamed, u"b.txt: "_s + blamed, u"x.txt: "_s + blamed,
                           u"y.txt: "_s + blamed}));
    const std::optional<SyncTask> ran = sync.stored(task.id);
    ASSERT_TRUE(ran && ran->lastRun);

    // Built after the run has ended, so the card shows the final state at once.
    const ProgressCard card(job, sync.center);
    ActivityLogView log(ActivityLog::shared(), ActivityRecord::Origin::sync, [](const ActivityRecord&) {});
    // The view builds the row for this one record without being shown, and the test owns the
    // widget.
    const std::unique_ptr<QWidget> row(log.row(record));
    // A missing label reads as "(none)", so it shows up as a failed comparison with a name instead
    // of a crash.
    const auto text = [](const QWidget& in, const QString& name) {
        const auto* label = in.findChild<QLabel*>(name);
        return label ? label->text() : u"(none)"_s;
    };
    const auto* retry = row->findChild<QPushButton*>(u"retry"_s);
    struct Shown {
        const char* where;
        QString text;
        QString expected;
    };
    // Each place has to tell the same number, 5. From the task's status line, section drops the
    // part before the first dot and keeps the counts.
    const Shown shown[] = {
        {"the card's title", text(card, u"title"_s), u"Sync of “Site” to %1 did not finish"_s.arg(server.displayName())},
        {"the card's failure", text(card, u"status"_s),
         u"“new⏎line.txt” cannot be sent with sftp: its name holds a line break."_s},
        {"the record's counts", text(*row, u"counts"_s), u"0 changes · 5 failed"_s},
        {"its retry", retry ? retry->text() : u"(none)"_s, u"Try 5 Failed Again…"_s},
        {"the task's last run", ran->lastRun->statusLine().section(u" · "_s, 1),
         u"0 added · 0 updated · 0 archived · 5 failed"_s},
    };
    for (const Shown& s : shown)
        EXPECT_EQ(s.text, s.expected) << s.where;
    SSHConnectionSharing::stopMaster(server);
}

// A run that stops part-way says why in the program's words on its card,
// its record in Activity and the task's row, never sftp's (its banner, a
// hidden staging name), and counts every item that did not go as failed in
// each place: a connection cut during an upload, and a server folder that
// takes no new files (as the password user, since the key login is root).
TEST(FolderSyncRemoteAsUser, ARunThatStopsSaysWhyInTheProgramsWordsAndCountsAlike)
{
    VOREL_MAKE_SSH_USER(user);
    // Stays empty when the server has no password login. The child then finds an empty variable
    // and leaves out the case with the refusing folder.
    QString refusing;
    if (!sshdValue("VOREL_SSHD_PASSWORD_USER").isEmpty()) {
        // The process id in the name keeps test runs at the same time apart.
        refusing = sshdValue("VOREL_SSHD_DATA") + u"/sync-refusing-"_s + QString::number(::getpid());
        ASSERT_TRUE(QDir().mkpath(refusing));
        // Mode 0555 lets everyone list and enter the folder and gives no one write permission, so
        // planning succeeds and only the upload is refused.
        ASSERT_EQ(::chmod(QFile::encodeName(refusing).constData(), 0555), 0);
    }
    // The child is a process of its own, so the folder's path reaches it through the environment.
    runAsThrowawayUser(u"FolderSyncRemoteChild.DISABLED_StoppedRunsSayWhy"_s, user,
                       {{u"VOREL_TEST_REMOTE"_s, refusing}});
    if (!refusing.isEmpty()) {
        // Looked at from outside once the child is done: the refused upload left nothing behind,
        // no half-sent item either.
        EXPECT_TRUE(TestFiles::contentsBelow(refusing).isEmpty());
        QDir(refusing).removeRecursively();
    }
}

TEST(FolderSyncRemoteChild, DISABLED_StoppedRunsSayWhy)
{
    ASSERT_TRUE(isRunningAsChild());
    const QString refusing = qEnvironmentVariable("VOREL_TEST_REMOTE");
    // The last field, the key, stays empty, so this login goes by password.
    const SFTPServer passwordServer{u"127.0.0.1"_s, sshdValue("VOREL_SSHD_PASSWORD_USER"),
                                    sshdValue("VOREL_SSHD_PORT").toInt(), QString()};
    const QString refused = u"“n1.txt” could not be uploaded: You don’t have permission to add, rename or delete items in the folder “%1”."_s.arg(refusing);
    const QString lost = u"The connection to the server was lost."_s;
    struct Case {
        const char* what;
        SFTPServer server;
        QString remote;         // empty: a scratch folder of the key login's
        QStringList files;      // sent, in this order
        bool cutDuringTransfer; // the ssh under sftp killed on the first progress
        QString sentence;       // the card's
        QStringList failures;   // the record's, one per item that did not go
    };
    QList<Case> cases{
        {"the connection cut during an upload", keyServer(), QString(), {u"big.bin"_s}, true, lost,
         {u"big.bin: "_s + lost}},
    };
    if (!refusing.isEmpty())
        cases.append({"a server folder that takes no new files", passwordServer, refusing, {u"n1.txt"_s, u"n2.txt"_s},
                      false, refused, {refused, u"n2.txt: "_s + refused}});
    else
        std::cerr << "SKIPPED LOUDLY: the sshd test server offers no password login (it runs as root only)\n";
    // sftp held to 2 MB/s, so that the cut lands inside the transfer.
    const QString throttled = scriptProgram(u"throttled"_s, "exec /usr/bin/sftp -l 16000 \"$@\"\n");
    // The key belongs to the server and not to the user, so trusting it once covers both logins of
    // the table.
    trustServerKey(keyServer()); // one key for both logins
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QString::fromLatin1(c.what);
        // Filed under the server's display name before the first connection, so that the sign-in
        // finds a password without asking for one.
        if (c.server.user == passwordServer.user)
            SSHConnectionSharing::passwords().insert(c.server.displayName(), sshdValue("VOREL_SSHD_PASSWORD"));
        const QString local = TestHome::makeScratchFolder(u"local "_s + name);
        const QString remote = c.remote.isEmpty() ? TestHome::makeScratchFolder(u"remote "_s + name) : c.remote;
        // At about 2 MB a second 50 MB take around 25 seconds, which leaves ample time to cut the
        // connection. The other case needs only a few bytes.
        for (const QString& file : c.files)
            putFile(local + u'/' + file, c.cutDuringTransfer ? QByteArray(50 * 1000 * 1000, 'n') : "new");
        // The path of sftp is one setting for the whole process. It is set before planning and put
        // back once the run is over.
        SSHPrograms::sftp = c.cutDuringTransfer ? throttled : u"/usr/bin/sftp"_s;
        FolderSyncService sync(TestHome::makeScratchFolder(u"service "_s + name));
        const SyncTask task = serverTask(local, remote, c.server);
        sync.service.update(task);
        const std::expected<SyncPlan, SFTPError> plan = FolderSync::planOnServer(task);
        ASSERT_TRUE(plan.has_value()) << plan.error().message.toStdString();
        ASSERT_EQ(plan->items.size(), c.files.size());

        sync.service.run(*plan, everyItem(*plan), {}, ActivityRecord::Trigger::manual);
        ASSERT_EQ(sync.center.progressJobs().size(), 1);
        const std::shared_ptr<ProgressJob> job = sync.center.progressJobs().first();
        if (c.cutDuringTransfer) {
            // Also ends when the job stops early, so that a run that fails at once is reported by
            // the next line and not by a timeout.
            ASSERT_TRUE(QTest::qWaitFor([&] { return job->fraction().has_value() || !job->isRunning(); },
                                        vorelWaitMilliseconds(60000)));
            ASSERT_TRUE(job->isRunning());
            ASSERT_EQ(sftpChildren().size(), 1);
            // The connection goes: the ssh that carries sftp's session.
            const pid_t sftp = sftpChildren().first();
            // Counts the processes that were really killed. Anything but one would mean that the
            // cut did not hit the connection in question.
            int cut = 0;
            for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                // Entries of /proc that are not numbers become 0, and for process 0 processStat
                // comes back empty. The name is compared before kill is reached, and that order
                // matters: kill with 0 would signal the test's own process group.
                const ProcessStat stat = processStat(pid_t(entry.toInt()));
                if (stat.name == "ssh" && stat.parent == sftp && ::kill(pid_t(entry.toInt()), SIGKILL) == 0)
                    ++cut;
            }
            ASSERT_EQ(cut, 1);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !job->isRunning() && sync.service.running().isEmpty(); },
                                    vorelWaitMilliseconds(60000)));
        SSHPrograms::sftp = u"/usr/bin/sftp"_s;

        const ActivityRecord record = ActivityLog::shared().records().last();
        ASSERT_EQ(record.originID, task.id);
        // Every file of the case counts as failed, also the one that was not tried after the first
        // had been refused.
        EXPECT_EQ(record.failedPaths, std::optional<QStringList>(c.files));
        // The refusal already names n1.txt and stands without a prefix, while n2.txt gets its name
        // in front. The lost connection names no file, so there even the first item carries its
        // name.
        EXPECT_EQ(record.failures, c.failures);
        EXPECT_EQ(job->status(), ProgressJob::Status::failed(c.sentence));
        const std::optional<SyncTask> ran = sync.stored(task.id);
        ASSERT_TRUE(ran && ran->lastRun);

        ActivityLogView log(ActivityLog::shared(), ActivityRecord::Origin::sync, [](const ActivityRecord&) {});
        const std::unique_ptr<QWidget> row(log.row(record));
        const auto* counts = row->findChild<QLabel*>(u"counts"_s);
        const auto* reasons = row->findChild<QLabel*>(u"failures"_s);
        const auto* retry = row->findChild<QPushButton*>(u"retry"_s);
        const qsizetype failed = c.files.size();
        EXPECT_EQ(counts ? counts->text() : QString(), u"0 changes · %1 failed"_s.arg(failed));
        EXPECT_EQ(retry ? retry->text() : QString(), u"Try %1 Failed Again…"_s.arg(failed));
        EXPECT_EQ(ran->lastRun->statusLine().section(u" · "_s, 1), u"0 added · 0 updated · 0 archived · %1 failed"_s.arg(failed));
        // Asserted and not just expected, because the lines below read from the label.
        ASSERT_TRUE(reasons);
        EXPECT_TRUE(reasons->toolTip().startsWith(c.failures.first())) << reasons->toolTip().toStdString();
        // The same two checks for the record, the row's tooltip and the job: neither the name of a
        // staging file nor the line of sftp's progress display may show through.
        for (const QString& said : {record.failures.join(u'\n'), reasons->toolTip(), job->status().message}) {
            EXPECT_FALSE(said.contains(u".vorel-up-"_s)) << said.toStdString();
            EXPECT_FALSE(said.contains(u"Progress meter"_s)) << said.toStdString();
        }
        // Ended after each case, since the cases use different logins.
        SSHConnectionSharing::stopMaster(c.server);
    }
}

TEST(FolderSyncRemoteAsUser, SftpKilledOrCancelledDuringAnUpdateLeavesTheOldFileInPlace)
{
    VOREL_MAKE_SSH_USER(user);
    runAsThrowawayUser(u"FolderSyncRemoteChild.DISABLED_Stopped"_s, user);
}

TEST(FolderSyncRemoteChild, DISABLED_Stopped)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = keyServer();
    trustServerKey(server);
    // sftp stands behind a script that places the stop: held to 2 MB/s, a
    // stop on the first progress lands inside the transfer of the 50 MB;
    // or sftp stops itself (SIGSTOP) right after the batch moved the old
    // big.bin into the archive, before the rename into place.
    const QByteArray throttled = "exec /usr/bin/sftp -l 16000 \"$@\"\n";
    // The script finds the batch file as the argument after -b and has sed add a line behind the
    // rename that moves big.bin into the archive. sftp runs a line that begins with ! in a shell,
    // and there $PPID is sftp itself, which thus stops itself. The single quotes keep the outer
    // script from filling in its own parent.
    const QByteArray afterArchiveMove =
        "for arg; do [ \"$previous\" = -b ] && batch=$arg; previous=$arg; done\n"
        "sed -i '/^rename -l \"[^\"]*\\/big\\.bin\" \"[^\"]*\\/\\.vorel-sync-archive\\//a !kill -STOP $PPID' \"$batch\"\n"
        "exec /usr/bin/sftp \"$@\"\n";
    struct Case {
        const char* what = nullptr;
        bool inTransfer = false; // else between the archive move and the rename into place
        bool killed = false;     // else the job is cancelled
    };
    // All four pairings of the two moments and the two ways to stop, which must all leave the old
    // file in place.
    const Case cases[] = {
        {"sftp killed during the transfer", true, true},
        {"the job cancelled during the transfer", true, false},
        {"sftp killed between the archive move and the rename", false, true},
        {"the job cancelled between the archive move and the rename", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QString::fromLatin1(c.what);
        const QString local = TestHome::makeScratchFolder(u"local "_s + name);
        const QString remote = TestHome::makeScratchFolder(u"remote "_s + name);
        putFile(local + u"/big.bin"_s, QByteArray(50 * 1000 * 1000, 'n'));
        // With an older file on the server the item is an update, so the run has to move this file
        // away before the new one can take its name.
        putFile(remote + u"/big.bin"_s, "the old file", syncOld);
        SSHPrograms::sftp = scriptProgram(u"sftp "_s + name, c.inTransfer ? throttled : afterArchiveMove);
        FolderSyncService sync(TestHome::makeScratchFolder(u"service "_s + name));
        const SyncTask task = serverTask(local, remote, server);
        sync.service.update(task);
        const std::expected<SyncPlan, SFTPError> plan = FolderSync::planOnServer(task);
        ASSERT_TRUE(plan.has_value()) << plan.error().message.toStdString();

        sync.service.run(*plan, everyItem(*plan), {}, ActivityRecord::Trigger::automatic);
        ASSERT_EQ(sync.center.progressJobs().size(), 1);
        const std::shared_ptr<ProgressJob> job = sync.center.progressJobs().first();
        pid_t sftp = 0;
        if (c.inTransfer) {
            // Progress shows that bytes are under way. An early end of the job also stops the
            // wait, and the next line then fails.
            ASSERT_TRUE(QTest::qWaitFor([&] { return job->fraction().has_value() || !job->isRunning(); }, vorelWaitMilliseconds(60000)));
            ASSERT_TRUE(job->isRunning());
            // A fraction below 1 confirms that the stop will land inside the transfer and not
            // after it.
            EXPECT_LT(*job->fraction(), 1.0);
            EXPECT_EQ(job->detail(), u"big.bin"_s);
            ASSERT_EQ(sftpChildren().size(), 1);
            sftp = sftpChildren().first();
        } else {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    // Each try looks for the process again and keeps 0 unless there is exactly
                    // one. The state 'T' tells that the added batch line has run.
                    const QList<pid_t> running = sftpChildren();
                    sftp = running.size() == 1 ? running.first() : 0;
                    return (sftp && processStat(sftp).state == 'T') || !job->isRunning();
                },
                vorelWaitMilliseconds(60000)));
            ASSERT_TRUE(job->isRunning());
            // The most delicate moment of an update: the old file has left its place and the new
            // one has not taken it yet.
            ASSERT_FALSE(QFileInfo::exists(remote + u"/big.bin"_s)) << "the old file is in the archive alone";
        }
        // SIGKILL ends a stopped process too, so this way needs no SIGCONT.
        if (c.killed) {
            ::kill(sftp, SIGKILL);
        } else {
            job->cancel();
            // A stopped sftp takes the cancel's SIGTERM once it goes on.
            if (!c.inTransfer) {
                // The order matters: if sftp were woken before the SIGTERM waits for it, it could
                // go on to the rename and finish the update. Once the signal is pending, it takes
                // effect as soon as the process continues.
                VOREL_WAIT_UNTIL(signalPending(sftp, SIGTERM), 30000);
                ::kill(sftp, SIGCONT);
            }
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !job->isRunning() && sync.service.running().isEmpty(); }, vorelWaitMilliseconds(60000)));
        // Covers the sftp that was stopped as well as one the run may have started to tidy up.
        EXPECT_TRUE(sftpChildren().isEmpty());
        // In the two later cases the file lay only in the archive a moment ago, so the run has to
        // have moved it back before it reported its end.
        EXPECT_EQ(TestFiles::readFile(remote + u"/big.bin"_s), "the old file");

        const ActivityRecord record = ActivityLog::shared().records().last();
        EXPECT_EQ(record.originID, task.id);
        EXPECT_EQ(record.failedPaths, QStringList{u"big.bin"_s});
        // The stop is no item's fault: the connection went.
        const QString lost = u"The connection to the server was lost."_s;
        // A killed sftp reads as a lost connection and a cancel as a cancelled operation. In both
        // cases big.bin is named as the item that did not go.
        EXPECT_EQ(record.failures, c.killed ? QStringList{u"big.bin: "_s + lost} : QStringList{u"big.bin: "_s + u"The operation was cancelled."_s})
            << record.failures.join(u" | "_s).toStdString();
        ASSERT_TRUE(record.archiveFolder.has_value());
        // The record names the archive folder, but the old file is not in it: either it was not
        // moved there yet or it was moved back, and no second copy stays.
        EXPECT_FALSE(QFileInfo::exists(*record.archiveFolder + u"/big.bin"_s));
        const std::optional<SyncTask> ran = sync.stored(task.id);
        ASSERT_TRUE(ran && ran->lastRun);
        EXPECT_EQ(ran->lastRun->failed, 1);
        EXPECT_EQ(ran->lastRun->updated, 0);
        if (c.killed)
            EXPECT_EQ(job->status(), ProgressJob::Status::failed(lost));
        else
            EXPECT_EQ(job->status(), ProgressJob::Status::cancelled());
        EXPECT_EQ(job->shownTitle(), (c.killed ? u"Sync of “Site” to %1 did not finish"_s
                                               : u"Sync of “Site” to %1 cancelled"_s).arg(server.displayName()));
        // The server still answers: nothing half sent stays there, nor in the journal.
        EXPECT_EQ(stagingBelow(remote), QStringList{});
        // The journal files its notes under the server's own key, which stagingServer gives.
        EXPECT_EQ(transferJournal().serverStagings(SFTPModel::stagingServer(server)), QStringList{});
        SSHPrograms::sftp = u"/usr/bin/sftp"_s;
    }
    SSHConnectionSharing::stopMaster(server);
}

// The connection is lost in the middle of an upload (its master killed)
// while the server takes no new one (sftp behind a script that refuses
// while a mark is there): the half-sent staging item stays, noted in the
// journal. Once the server is back, the next connection to it deletes it
// and strikes the note: the check sheet's, the unattended run's planning,
// or the pane's sign-in.
TEST(FolderSyncRemoteAsUser, WhatALostConnectionLeftGoesAtTheNextConnection)
{
    VOREL_MAKE_SSH_USER(user);
    runAsThrowawayUser(u"FolderSyncRemoteChild.DISABLED_LostConnection"_s, user);
}

TEST(FolderSyncRemoteChild, DISABLED_LostConnection)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = keyServer();
    trustServerKey(server);
    // The key under which the journal notes staging items for this server; all cases look under
    // the same one.
    const QString journal = SFTPModel::stagingServer(server);
    // A case is one way to connect again. Everything before it, the lost upload and what it
    // leaves, is the same for all three.
    struct Case {
        const char* what;
        std::function<void(const SyncTask& task)> connect;
    };
    const Case cases[] = {
        {"the sync check",
         [](const SyncTask& task) {
             SyncCheck check(task, std::nullopt,
                             SyncCheck::Services::standard(SyncBaselineStore(
                                 QUrl::fromLocalFile(TestHome::makeScratchFolder(u"baselines"_s)))));
             check.start();
             VOREL_WAIT_UNTIL(!check.isChecking());
             EXPECT_EQ(check.failure(), std::nullopt);
             EXPECT_TRUE(check.plan().has_value());
         }},
        {"the unattended run's planning",
         [](const SyncTask& task) {
             const std::expected<SyncPlan, SFTPError> plan = FolderSync::planOnServer(task);
             EXPECT_TRUE(plan.has_value()) << plan.error().message.toStdString();
         }},
        {"the pane's sign-in",
         [&](const SyncTask& task) {
             // Answers at once that no password is stored, so the sign-in has to succeed with the
             // key and does not reach a real password store.
             SFTPModel::services().readPassword = [](const QString&, QObject*, const SFTPModel::SecretAnswer& answer) {
                 answer(std::nullopt);
             };
             SFTPModel model;
             SFTPServer start = server;
             start.startPath = task.targetPath;
             model.setServer(start);
             model.connect();
             // Ends on success as well as on an error, so that a failed sign-in is reported with
             // its message and not as a timeout.
             VOREL_WAIT_UNTIL(!model.isBusy() && (model.isConnected() || model.error()));
             EXPECT_TRUE(model.isConnected()) << model.error().value_or(QString()).toStdString();
             // The sign-in can be complete before the leftovers are deleted, so the journal is
             // waited for while the connection is still open.
             VOREL_WAIT_UNTIL(transferJournal().serverStagings(journal).isEmpty());
             model.disconnect();
             // The services are shared by the whole process, so the answer set above is taken out
             // again.
             SFTPModel::resetServices();
         }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QString::number(index++); // the script quotes its paths in '
        const QString local = TestHome::makeScratchFolder(u"local "_s + name);
        const QString remote = TestHome::makeScratchFolder(u"remote "_s + name);
        // While this file exists, the script answers like an ssh that cannot connect, with its
        // message and the exit code 255. It is absent at first, so planning and the start of the
        // upload get through.
        const QString down = TestHome::makeScratchFolder(u"marks "_s + name) + u"/down"_s;
        putFile(local + u"/big.bin"_s, QByteArray(50 * 1000 * 1000, 'n'));
        // Held to 2 MB/s, so that the loss lands inside the transfer.
        SSHPrograms::sftp = scriptProgram(
            u"sftp "_s + name,
            "if [ -e '" + QFile::encodeName(down) + "' ]; then\n"
            "  echo 'ssh: connect to host 127.0.0.1: Connection refused' >&2\n"
            "  echo 'Connection closed' >&2\n"
            "  exit 255\n"
            "fi\n"
            "exec /usr/bin/sftp -l 16000 \"$@\"\n");
        FolderSyncService sync(TestHome::makeScratchFolder(u"service "_s + name));
        const SyncTask task = serverTask(local, remote, server);
        sync.service.update(task);
        const std::expected<SyncPlan, SFTPError> plan = FolderSync::planOnServer(task);
        ASSERT_TRUE(plan.has_value()) << plan.error().message.toStdString();

        sync.service.run(*plan, everyItem(*plan), {}, ActivityRecord::Trigger::manual);
        ASSERT_EQ(sync.center.progressJobs().size(), 1);
        const std::shared_ptr<ProgressJob> job = sync.center.progressJobs().first();
        ASSERT_TRUE(QTest::qWaitFor([&] { return job->fraction().has_value() || !job->isRunning(); },
                                    vorelWaitMilliseconds(60000)));
        ASSERT_TRUE(job->isRunning());
        const pid_t master = SSHMasterCheck::masterPid(server);
        // Has to be checked before the kill below, since 0 and negative numbers address whole
        // process groups.
        ASSERT_GT(master, 0);
        // The mark is written before the master is killed. The other way round the run could
        // connect again in between and delete the half-sent item, and nothing would be left for
        // the next connection.
        TestFiles::writeFile(QFile::encodeName(down), "down");
        ASSERT_EQ(::kill(master, SIGKILL), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !job->isRunning() && sync.service.running().isEmpty(); },
                                    vorelWaitMilliseconds(60000)));
        EXPECT_EQ(job->status().kind, ProgressJob::Status::Kind::failed);
        const QStringList left = stagingBelow(remote);
        // Exactly one item stays, and the journal notes the same path, which is what a later
        // connection goes by.
        ASSERT_EQ(left.size(), 1) << "the half-sent item stays while the server takes no connection";
        EXPECT_EQ(transferJournal().serverStagings(journal), left);

        // From here on the script passes calls through to the real sftp, as if the server were
        // back.
        ASSERT_TRUE(QFile::remove(down));
        c.connect(task);
        EXPECT_EQ(stagingBelow(remote), QStringList{});
        EXPECT_EQ(transferJournal().serverStagings(journal), QStringList{});
        // The next connection only tidies up. It does not finish the upload, so big.bin must not
        // appear.
        EXPECT_FALSE(QFileInfo::exists(remote + u"/big.bin"_s));
        SSHPrograms::sftp = u"/usr/bin/sftp"_s;
    }
    SSHConnectionSharing::stopMaster(server);
}

TEST(FolderSyncRemoteAsUser, AnUnattendedRunToAServerThatIsDownLeavesNoTrace)
{
    VOREL_MAKE_SSH_USER(user);
    runAsThrowawayUser(u"FolderSyncRemoteChild.DISABLED_ServerDown"_s, user);
}

TEST(FolderSyncRemoteChild, DISABLED_ServerDown)
{
    ASSERT_TRUE(isRunningAsChild());
    SFTPServer server = keyServer();
    {
        // The system picks a free port, and the end of the block closes it again. A connection to
        // it is then refused at once instead of running into a timeout.
        QTcpServer closed; // a port nobody listens on once it is closed again
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        server.port = closed.serverPort();
    }
    const QString local = TestHome::makeScratchFolder(u"local"_s);
    putFile(local + u"/new.txt"_s, "new");
    FolderSyncService sync(TestHome::makeScratchFolder(u"service"_s));
    // The target is never reached, so the folder does not have to exist.
    const SyncTask task = serverTask(local, u"/srv/site"_s, server);
    sync.service.update(task);
    int notified = 0;
    sync.service.notify = [&](const QString&, const QString&, const QString&, const QUrl&) { ++notified; };
    // The log is shared by the process and may already hold records, so the count is compared and
    // not expected to be 0.
    const qsizetype records = ActivityLog::shared().records().size();

    sync.service.runAutomatically(task);
    // The unattended run plans in the global thread pool, so an empty pool means that the attempt
    // to connect is over.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60000));
    // What a pool thread posts to this thread is handled only when events are processed. Without
    // this step the checks below could pass before the outcome had arrived.
    QCoreApplication::processEvents(); // what the planning posted back, if anything

    EXPECT_TRUE(sync.center.progressJobs().isEmpty());
    EXPECT_EQ(ActivityLog::shared().records().size(), records);
    // Unlike a held run, a server that does not answer asks nothing of the user: no mark for
    // review, no notification and no last run.
    EXPECT_TRUE(sync.service.needsReview().isEmpty());
    EXPECT_TRUE(sync.service.running().isEmpty());
    EXPECT_EQ(notified, 0);
    EXPECT_FALSE(sync.stored(task.id)->lastRun.has_value());
}

} // namespace
