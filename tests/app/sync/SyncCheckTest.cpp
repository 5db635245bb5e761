// The check before a sync by hand: what it selects, the restriction to some
// paths, the conflict and removal rules, starting and cancelling, and the
// server listing with its silent fallback. Local checks plan real folders;
// the server side (sign-in, find, the walk) is a fake.
#include "app/sync/SyncCheck.h"

#include "core/sync/RemoteTree.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <utime.h>

using namespace Qt::StringLiterals;
using Action = SyncItem::Action;
using Choice = SyncCheck::Choice;

namespace {

// Writes a file whose modification time lies `secondsAgo` in the past.
void writeAged(const QString& path, const QByteArray& data, int secondsAgo = 3600)
{
    // Makes the parent folders first, so a caller can name a file in a folder that does not exist
    // yet, such as old/file-0.txt.
    QDir().mkpath(QFileInfo(path).path());
    TestFiles::writeFile(QFile::encodeName(path), data);
    struct utimbuf times{};
    times.actime = times.modtime = QDateTime::currentSecsSinceEpoch() - secondsAgo;
    ::utime(QFile::encodeName(path).constData(), &times);
}

// Sorted, so that a comparison does not depend on the order in which the plan lists its items.
QStringList sortedPaths(const QList<SyncItem>& items)
{
    QStringList paths;
    for (const SyncItem& item : items)
        paths.append(item.relativePath);
    paths.sort();
    return paths;
}

// A QSet has no fixed order, so it is sorted before it is compared with a written list.
QStringList sorted(const QSet<QString>& set)
{
    QStringList list(set.cbegin(), set.cend());
    list.sort();
    return list;
}

// The parameters are not in the order of the SyncItem fields: here fileCount comes before bytes,
// while the struct takes bytes and targetIsNewer before fileCount. The braces below do the
// reordering, so a new field has to be fitted in there.
SyncItem checkItem(const QString& path, Action action, bool isFolder = false, qint64 fileCount = 1, qint64 bytes = 0,
                   bool targetIsNewer = false)
{
    return SyncItem{path, isFolder, action, bytes, targetIsNewer, fileCount};
}

// Lets every pool job end and the results they posted arrive.
void settle()
{
    // The wait comes first: events handled before the jobs end would miss the results they post.
    // The second pass takes up whatever the first one posted in turn.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Gives each test a scratch folder and the standard services. A test swaps single functions of
// services for fakes before it builds its SyncCheck, so that what it leaves alone works on real
// folders.
class SyncCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = QFile::decodeName(TestFiles::scratch("sync-check"));
        services = SyncCheck::Services::standard(SyncBaselineStore(QUrl::fromLocalFile(root + u"/sync-state"_s)));
    }

    // The name becomes the folder of the task below root, so cases that write real files need
    // different names, or they would find each other's files.
    SyncTask localTask(const QString& name)
    {
        SyncTask task;
        task.id = QUuid::createUuid();
        task.name = name;
        task.sourcePath = root + u'/' + name + u"/source"_s;
        task.targetPath = root + u'/' + name + u"/target"_s;
        QDir().mkpath(task.sourcePath);
        QDir().mkpath(task.targetPath);
        return task;
    }

    // Meant for use with planWith or a planner of the test's own: the source does not exist, and a
    // real planner would have nothing to compare.
    static SyncTask serverTask()
    {
        SyncTask task;
        task.id = QUuid::createUuid();
        task.name = u"Site"_s;
        task.sourcePath = u"/nonexistent-source"_s;
        task.targetPath = u" /srv/site/ "_s;
        task.remoteServer = SFTPServer{u"example.org"_s, u"me"_s, 22, u""_s};
        return task;
    }

    // A planner that hands out `plan` (with the task it was asked about).
    static void planWith(SyncCheck::Services& services, const SyncPlan& plan)
    {
        // The plan is captured by value and copied on each call, so one planner can serve several
        // checks and the task set in one copy does not show up in the next.
        services.planLocal = [plan](const SyncTask& task, const std::optional<SyncBaseline>&,
                                    const SyncEngine::IsCancelled&, const SyncEngine::Progress&) {
            SyncPlan made = plan;
            made.task = task;
            return std::optional<SyncPlan>(made);
        };
        services.planRemote = [plan](const SyncTask& task, const FolderComparer::Tree&, const CancelToken&) {
            SyncPlan made = plan;
            made.task = task;
            return std::optional<SyncPlan>(made);
        };
        // Sign-in and find both report success at once, so a server check goes straight on to
        // planRemote without a network.
        services.checkMaster = [](const SFTPServer&) { return std::expected<void, SFTPError>(); };
        services.find = [](const SFTPServer&, const QString&, const CancelToken&) {
            return std::expected<QString, SFTPError>(QString());
        };
    }

    // Starts and waits for the end of the check.
    static void runToEnd(SyncCheck& check)
    {
        // start() returns while the check is still under way, so the plan can be read only after
        // the wait.
        check.start();
        VOREL_WAIT_UNTIL(!check.isChecking());
    }

    QString root;
    SyncCheck::Services services;
};

// Plans real files with the standard local planner. The stale.txt pair is in both cases; the other
// two files decide whether there is anything to sync from the start.
TEST_F(SyncCheckTest, ItemsWhoseTargetIsNewerStartUnticked)
{
    struct Case {
        const char* what = nullptr;
        bool withNewFile = false;
        QStringList selected{};
        bool canSync = false;
    };
    const Case cases[] = {
        {"a new and a changed file are ticked, the newer target copy is not", true, {u"changed.txt"_s, u"new.txt"_s}, true},
        {"only a newer target copy: nothing is ticked", false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first twelve characters of the two descriptions differ, which gives each case its
        // own folders.
        const SyncTask task = localTask(QString::fromLatin1(c.what).left(12));
        // The source copy is two hours old and the target copy one minute, so the target is newer.
        // changed.txt below has the same ages the other way round.
        writeAged(task.sourcePath + u"/stale.txt"_s, "source version", 7200);
        writeAged(task.targetPath + u"/stale.txt"_s, "target version", 60);
        if (c.withNewFile) {
            writeAged(task.sourcePath + u"/new.txt"_s, "new");
            writeAged(task.sourcePath + u"/changed.txt"_s, "changed version", 60);
            writeAged(task.targetPath + u"/changed.txt"_s, "old version", 7200);
        }
        SyncCheck check(task, std::nullopt, services);
        runToEnd(check);
        ASSERT_TRUE(check.plan().has_value());
        EXPECT_EQ(check.plan()->count(Action::targetNewer), 1);
        EXPECT_EQ(sorted(check.selected()), c.selected);
        EXPECT_EQ(check.canSync(), c.canSync);
        EXPECT_FALSE(check.failure().has_value());
        // Ticking the newer target copy lets the run replace it.
        check.setItemSelected(u"stale.txt"_s, true);
        EXPECT_TRUE(check.canSync());
        // The sizes are those of the source files: "new" has 3 bytes, "changed version" 15 and
        // "source version" 14. That makes 32 with the new files and 14 without; the replaced
        // target copies do not count.
        EXPECT_EQ(check.bytesToCopy(), (c.withNewFile ? 3 + 15 : 0) + 14);
    }
}

// The same faked plan goes through a local and a server check, so any difference in what is kept
// comes from the restriction in SyncCheck and not from planning.
TEST_F(SyncCheckTest, OnlyKeepsNamedPathsWithTheirFoldersLocallyAndNamedPathsAloneOnAServer)
{
    SyncPlan plan;
    // A nested tree: folder a holds a/d.txt and folder a/b, which holds a/b/c.txt. Naming the
    // deepest file shows whether the folders above it stay.
    plan.items = {checkItem(u"a"_s, Action::add, true, 2), checkItem(u"a/b"_s, Action::add, true),
                  checkItem(u"a/b/c.txt"_s, Action::add), checkItem(u"a/d.txt"_s, Action::add)};
    // Arbitrary totals that do not match the items, to show below that a restriction filters the
    // items and leaves these numbers as the planner gave them.
    plan.sameCount = 7;
    plan.targetFileCount = 9;
    planWith(services, plan);
    const QStringList all{u"a"_s, u"a/b"_s, u"a/b/c.txt"_s, u"a/d.txt"_s};
    struct Case {
        const char* what = nullptr;
        bool remote = false;
        std::optional<QSet<QString>> only{};
        QStringList kept{};
    };
    // An empty set and no set are different: the empty set keeps nothing, std::nullopt keeps all.
    // For a/bc, folder a stays because it lies above that path, while a/b goes although its name
    // is a prefix of a/bc; a folder matches only up to a slash.
    const Case cases[] = {
        {"local: the path and the folders above it", false, QSet<QString>{u"a/b/c.txt"_s},
         {u"a"_s, u"a/b"_s, u"a/b/c.txt"_s}},
        {"server: the path alone", true, QSet<QString>{u"a/b/c.txt"_s}, {u"a/b/c.txt"_s}},
        {"local: a name that only starts like a folder keeps no folder", false, QSet<QString>{u"a/bc"_s}, {u"a"_s}},
        {"local: an empty set keeps nothing", false, QSet<QString>{}, {}},
        {"server: an empty set keeps nothing", true, QSet<QString>{}, {}},
        {"local: no restriction", false, std::nullopt, all},
        {"server: no restriction", true, std::nullopt, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyncCheck check(c.remote ? serverTask() : localTask(u"only"_s), c.only, services);
        runToEnd(check);
        ASSERT_TRUE(check.plan().has_value());
        EXPECT_EQ(sortedPaths(check.plan()->items), c.kept);
        // What is kept is also ticked, and no path outside the restriction stays selected.
        EXPECT_EQ(sorted(check.selected()), c.kept);
        EXPECT_EQ(check.plan()->sameCount, 7);
        EXPECT_EQ(check.plan()->targetFileCount, 9);
    }
}

// A conflict blocks the sync while it is ticked and has no chosen side. The test goes through the
// ways out: unticking it, choosing a side, and settling all at once.
TEST_F(SyncCheckTest, ConflictsAreSettledOneByOneOrWithTheNewerSide)
{
    SyncPlan plan;
    // The last argument says whether the target is the newer side; useNewerForAllConflicts() goes
    // by it further down.
    plan.items = {checkItem(u"left-newer.txt"_s, Action::conflict, false, 1, 10, false),
                  checkItem(u"right-newer.txt"_s, Action::conflict, false, 1, 20, true),
                  checkItem(u"new.txt"_s, Action::add, false, 1, 5)};
    planWith(services, plan);
    SyncCheck check(localTask(u"conflicts"_s), std::nullopt, services);
    runToEnd(check);
    // Both conflicts start ticked and without a choice, so each counts as unsettled.
    EXPECT_EQ(check.unsettledConflictCount(), 2);
    EXPECT_FALSE(check.canSync());
    // 10 + 20 + 5 bytes: a ticked conflict counts in full before a side is chosen.
    EXPECT_EQ(check.bytesToCopy(), 35);

    // An unticked conflict does not count; a chosen side settles one.
    check.setItemSelected(u"right-newer.txt"_s, false);
    EXPECT_EQ(check.unsettledConflictCount(), 1);
    check.setConflictChoice(u"left-newer.txt"_s, Choice::both);
    EXPECT_EQ(check.unsettledConflictCount(), 0);
    EXPECT_TRUE(check.canSync());
    // std::nullopt takes the choice back, and the conflict is open again.
    check.setConflictChoice(u"left-newer.txt"_s, std::nullopt);
    EXPECT_EQ(check.unsettledConflictCount(), 1);

    // The newer side for all: unticked ones too, replacing "both".
    check.setConflictChoice(u"left-newer.txt"_s, Choice::both);
    check.useNewerForAllConflicts();
    // left-newer.txt is not newer on the target, so it gets the source; right-newer.txt is, so it
    // gets the target.
    EXPECT_EQ(check.conflicts().value(u"left-newer.txt"_s), Choice::source);
    EXPECT_EQ(check.conflicts().value(u"right-newer.txt"_s), Choice::target);
    EXPECT_EQ(check.conflicts().size(), 2);
    // The choice was stored while the item was unticked, so ticking it again does not reopen the
    // conflict.
    check.setItemSelected(u"right-newer.txt"_s, true);
    EXPECT_EQ(check.unsettledConflictCount(), 0);
    EXPECT_TRUE(check.canSync());
}

// Uses real folders, so the file counts come from the planner. Confirmation is needed from 100
// removed files on, or when they make up a fifth of the target's files.
TEST_F(SyncCheckTest, ManyRemovalsWaitForAConfirmationCountingTheFilesOfRemovedFolders)
{
    struct Case {
        const char* what = nullptr;
        int same = 0;          // files on both sides
        int extra = 0;         // files only the target has
        int extraFolder = 0;   // files of one folder only the target has
        qint64 removals = 0;
        bool needsConfirmation = false;
    };
    // The target holds same + extra + extraFolder files. 100 of 1,100 is under a tenth but reaches
    // the fixed limit; 99 of 1,000 reaches neither limit; 10 of 50 is exactly a fifth and already
    // counts; 9 of 50 falls short. The folder of 150 is one removal in the tree but counts as 150
    // files.
    const Case cases[] = {
        {"100 removals, whatever the target holds", 1000, 100, 0, 100, true},
        {"99 of 1,000 target files", 901, 99, 0, 99, false},
        {"10 of 50 target files: a fifth", 40, 10, 0, 10, true},
        {"9 of 50 target files", 41, 9, 0, 9, false},
        {"one folder of 150 files among 1,000", 850, 0, 150, 150, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Ten characters are enough to tell these descriptions apart, so no case sees the files of
        // another.
        SyncTask task = localTask(QString::fromLatin1(c.what).left(10));
        // Without this, files that only the target has are kept, and there would be no removal to
        // confirm.
        task.extras = SyncTask::Extras::remove;
        for (int i = 0; i < c.same; ++i) {
            writeAged(task.sourcePath + u"/same-%1.txt"_s.arg(i), "x");
            writeAged(task.targetPath + u"/same-%1.txt"_s.arg(i), "x");
        }
        for (int i = 0; i < c.extra; ++i)
            writeAged(task.targetPath + u"/extra-%1.txt"_s.arg(i), "x");
        for (int i = 0; i < c.extraFolder; ++i)
            writeAged(task.targetPath + u"/old/file-%1.txt"_s.arg(i), "x");
        SyncCheck check(task, std::nullopt, services);
        runToEnd(check);
        ASSERT_TRUE(check.plan().has_value());
        ASSERT_FALSE(check.plan()->problem.has_value());
        EXPECT_EQ(check.selectedRemovalCount(), c.removals);
        EXPECT_EQ(check.needsRemovalConfirmation(), c.needsConfirmation);
        // The removals are ticked from the start, so the missing confirmation is all that holds
        // the sync back.
        EXPECT_EQ(check.canSync(), !c.needsConfirmation);
        check.setConfirmsRemoval(true);
        EXPECT_TRUE(check.canSync());
        // The confirmation is withdrawn, so the checks below rest on the unticking alone.
        check.setConfirmsRemoval(false);
        // Unticking the removals takes the question away again.
        QSet<QString> kept = check.selected();
        for (const SyncItem& item : check.plan()->items)
            if (item.isRemoval())
                kept.remove(item.relativePath);
        // setSelected replaces the whole selection, so the set is built from the current one with
        // the removals taken out.
        check.setSelected(kept);
        EXPECT_EQ(check.selectedRemovalCount(), 0);
        EXPECT_FALSE(check.needsRemovalConfirmation());
    }
}

// The fake planner numbers its runs and holds each at its own gate. That lets the test start,
// cancel and finish runs in a chosen order and see from the file name in the plan which run has
// landed.
TEST_F(SyncCheckTest, ASecondStartDoesNothingAndCancelLetsANewCheckBegin)
{
    std::atomic<int> plans{0};
    // Numbers start at 1, so gates 1 to 3 are used and gates[0] stays idle. A further planning run
    // would need a larger array.
    QSemaphore gates[4]; // one per planning run, so they end in the order the test says
    services.planLocal = [&](const SyncTask& task, const std::optional<SyncBaseline>&,
                             const SyncEngine::IsCancelled&, const SyncEngine::Progress& progress) {
        const int number = ++plans;
        // A different progress value per run, 512, 1024 and 1536, lets scanned() tell which run is
        // being shown.
        progress(512 * number);
        gates[number].acquire();
        SyncPlan plan;
        plan.task = task;
        plan.items = {checkItem(u"run-%1.txt"_s.arg(number), Action::add)};
        return std::optional<SyncPlan>(plan);
    };
    SyncCheck check(localTask(u"twice"_s), std::nullopt, services);
    check.start();
    // The second call comes while the first run is held, so it must not start another planner.
    check.start();
    EXPECT_TRUE(check.isChecking());
    // Once 512 is shown, run 1 has its number and has reported, so what follows does not race with
    // its start.
    VOREL_WAIT_UNTIL(check.scanned() == 512);
    gates[1].release();
    VOREL_WAIT_UNTIL(!check.isChecking());
    // Gives a wrongly started second run time to show up before the count is read.
    settle();
    EXPECT_EQ(plans.load(), 1);
    ASSERT_TRUE(check.plan().has_value());
    EXPECT_EQ(sortedPaths(check.plan()->items), QStringList{u"run-1.txt"_s});
    // A finished check keeps its comparison: start does nothing.
    check.start();
    EXPECT_FALSE(check.isChecking());
    settle();
    EXPECT_EQ(plans.load(), 1);

    // Cancelled while planning: the new plan lands, the stale one, arriving
    // after it, never does.
    check.cancel();
    check.start();
    VOREL_WAIT_UNTIL(check.scanned() == 1024);
    // Run 2 is at its gate and the fake ignores the cancel request, so it will still deliver a
    // plan later on.
    check.cancel();
    EXPECT_FALSE(check.isChecking());
    check.start();
    VOREL_WAIT_UNTIL(check.scanned() == 1536);
    // Gate 3 opens before gate 2, so the current run ends first and the cancelled one last.
    gates[3].release();
    VOREL_WAIT_UNTIL(!check.isChecking());
    ASSERT_TRUE(check.plan().has_value());
    EXPECT_EQ(sortedPaths(check.plan()->items), QStringList{u"run-3.txt"_s});
    // Run 2 has to be let go even though it was cancelled, or settle() would wait for its job for
    // ever.
    gates[2].release();
    settle();
    EXPECT_EQ(sortedPaths(check.plan()->items), QStringList{u"run-3.txt"_s});
    // The progress of the cancelled run has not replaced the 1536 of run 3 either.
    EXPECT_EQ(check.scanned(), 1536);
    EXPECT_FALSE(check.isChecking());
    EXPECT_FALSE(check.failure().has_value());
}

// The server side of the same rule: a plan that arrives after cancel() is dropped, also when the
// check itself has been deleted meanwhile.
TEST_F(SyncCheckTest, ACancelledServerPlanNeverLands)
{
    std::atomic<int> plans{0};
    QSemaphore release;
    // Supplies the sign-in and find fakes; its planRemote is replaced right below by one that can
    // be held.
    planWith(services, SyncPlan{});
    services.planRemote = [&](const SyncTask& task, const FolderComparer::Tree&, const CancelToken&) {
        const int number = ++plans;
        // Only the first run waits, so the second can finish while the first is still held.
        if (number == 1)
            release.acquire();
        SyncPlan plan;
        plan.task = task;
        plan.items = {checkItem(u"run-%1.txt"_s.arg(number), Action::add)};
        return std::optional<SyncPlan>(plan);
    };
    SyncCheck check(serverTask(), std::nullopt, services);
    check.start();
    VOREL_WAIT_UNTIL(plans.load() == 1);
    check.cancel();
    check.start();
    VOREL_WAIT_UNTIL(!check.isChecking());
    // Released after run 2 has landed, so the late plan of run 1 would overwrite it if it were
    // accepted.
    release.release();
    settle();
    ASSERT_TRUE(check.plan().has_value());
    EXPECT_EQ(sortedPaths(check.plan()->items), QStringList{u"run-2.txt"_s});
    // A server check reports no progress count, so this stays at 0 even after a finished plan.
    EXPECT_EQ(check.scanned(), 0);

    // A check that is gone is never written to.
    auto* gone = new SyncCheck(serverTask(), std::nullopt, services);
    // Counting starts again so that the next run is number 1 and is held too. No earlier job can
    // touch the counter now, as settle() has waited for them.
    plans = 0;
    gone->start();
    VOREL_WAIT_UNTIL(plans.load() == 1);
    // Deleted while its job is held in the planner; the job ends only after the release below and
    // must find its receiver gone.
    delete gone;
    release.release();
    // Also needed before returning, because the job uses plans and release, which live on this
    // stack.
    settle();
}

// Real source files are compared with a made-up server listing. The fakes note their calls, which
// shows the route taken: sign in, then find, then the walk if find failed.
TEST_F(SyncCheckTest, AServerCheckSignsInListsWithFindAndFallsBackToTheWalkWithoutAWord)
{
    // The source holds same.txt (also on the server) and new.txt.
    SyncTask task = localTask(u"server"_s);
    // The trailing slash is dropped before the listings see the path: the calls below are expected
    // with /srv/site.
    task.targetPath = u"/srv/site/"_s;
    task.remoteServer = SFTPServer{u"example.org"_s, u"me"_s, 22, u""_s};
    writeAged(task.sourcePath + u"/same.txt"_s, "same!", 0);
    writeAged(task.sourcePath + u"/new.txt"_s, "new");
    // The time is read back from the file and put in the listing; with the size of 5 bytes, that
    // makes same.txt equal on both sides.
    const qint64 sameTime = QFileInfo(task.sourcePath + u"/same.txt"_s).lastModified().toSecsSinceEpoch();
    // Each record is type, size, time in seconds and path, separated by tabs and ended by a NUL
    // character, which cannot occur in a file name.
    const QString found = u"f\t5\t%1.0\tsame.txt"_s.arg(sameTime) + QChar(0) + u"f\t3\t1.0\tonly-there.txt"_s + QChar(0);
    // These words must not reach the user: where both listings fail, the expected failure is that
    // of the walk.
    const SFTPError refused = SFTPError::failed(u"find"_s);

    struct Case {
        const char* what = nullptr;
        std::optional<SFTPError> signIn{}; // a failure
        bool findWorks = true;
        std::optional<SFTPError> walk{}; // a failure
        int loads = 0;
        std::optional<QString> failure{};
    };
    // What sftp said, in the words the SFTP pane gives.
    const SFTPError untrustedKey =
        SFTPError::failed(u"Connection closed"_s, u"Host key verification failed.\r\nConnection closed\r\n"_s);
    const SFTPError unresolved =
        SFTPError::failed(u"ssh: Could not resolve hostname example.org: Name or service not known"_s,
                          u"ssh: Could not resolve hostname example.org: Name or service not known\n"_s);
    // A failed sign-in ends the check before any listing, so loads is 0 there. Messages written
    // for the user pass unchanged, while raw ssh output is turned into a sentence the user can act
    // on.
    const Case cases[] = {
        {"find lists the tree", std::nullopt, true, std::nullopt, 0, std::nullopt},
        {"find fails: the walk lists it", std::nullopt, false, std::nullopt, 1, std::nullopt},
        {"both fail: the walk's error", std::nullopt, false,
         SFTPError::failed(u"Could not list every folder on the server."_s), 1,
         u"Could not list every folder on the server."_s},
        {"the sign-in fails: nothing is listed", SFTPError::failed(u"Signing in failed."_s), true, std::nullopt, 0,
         u"Signing in failed."_s},
        {"a host key not yet trusted: how to trust it", std::nullopt, false, untrustedKey, 1,
         u"The server's host key is not saved, so the connection was refused. Connect again from Add Server and choose Accept."_s},
        {"a server name that does not resolve", unresolved, true, std::nullopt, 0,
         u"The server name could not be found."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fakes can be called away from the test's thread, so appending is locked. The list is
        // read without the lock once the check has ended.
        QMutex mutex;
        QStringList calls;
        const auto note = [&](const QString& call) {
            QMutexLocker lock(&mutex);
            calls.append(call);
        };
        services.checkMaster = [&](const SFTPServer& server) -> std::expected<void, SFTPError> {
            note(u"sign in "_s + server.displayName());
            if (c.signIn)
                return std::unexpected(*c.signIn);
            return {};
        };
        services.find = [&](const SFTPServer&, const QString& path, const CancelToken&) -> std::expected<QString, SFTPError> {
            note(u"find "_s + path);
            if (!c.findWorks)
                return std::unexpected(refused);
            return found;
        };
        services.load = [&](const SFTPServer&, const QString& path,
                            const CancelToken&) -> std::expected<FolderComparer::Tree, SFTPError> {
            note(u"load "_s + path);
            if (c.walk)
                return std::unexpected(*c.walk);
            // The walk returns the tree parsed from the same listing, so the expected plan is one
            // and the same whichever way the tree was read.
            return RemoteTree::parse(found);
        };
        SyncCheck check(task, std::nullopt, services);
        check.start();
        EXPECT_EQ(check.scanned(), 0);
        VOREL_WAIT_UNTIL(!check.isChecking());
        EXPECT_EQ(check.scanned(), 0);
        EXPECT_EQ(check.failure(), c.failure);
        // Signing in comes before any listing, in the failing cases too.
        EXPECT_EQ(calls.first(), u"sign in me@example.org"_s);
        EXPECT_EQ(calls.count(u"load /srv/site"_s), c.loads);
        // A failed check leaves nothing behind to act on: no plan, no ticked item and no way to
        // sync.
        if (c.failure) {
            EXPECT_FALSE(check.plan().has_value());
            EXPECT_TRUE(check.selected().isEmpty());
            EXPECT_FALSE(check.canSync());
            continue;
        }
        EXPECT_EQ(calls.count(u"find /srv/site"_s), 1);
        ASSERT_TRUE(check.plan().has_value());
        // new.txt is the one thing to do. same.txt and only-there.txt are counted below but are
        // not items, since by default extras on the target are kept.
        ASSERT_EQ(check.plan()->items.size(), 1);
        EXPECT_EQ(check.plan()->items[0].relativePath, u"new.txt"_s);
        EXPECT_EQ(check.plan()->items[0].action, Action::add);
        EXPECT_EQ(check.plan()->sameCount, 1);
        EXPECT_EQ(check.plan()->keptExtras, 1);
        EXPECT_TRUE(check.canSync());
    }
}

} // namespace
