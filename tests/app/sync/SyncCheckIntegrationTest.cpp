// The check sheet of a task whose target is a folder on the shared OpenSSH
// server (tests/servers/sshd): one find run lists the server tree and the
// sheet shows the plan; a login whose find refuses -printf gets the same
// plan from the sftp walk, without a message. The client side runs as a
// throwaway user (tests/support/SSHTestLogin.h); the server folder lies in
// that user's test home.
#include "app/fileops/OperationCenter.h"
#include "app/sync/SyncCheckView.h"

#include "core/ssh/SSHConnectionSharing.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/SSHTestLogin.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>

using namespace Qt::StringLiterals;
using namespace SSHTestLogin;
using namespace std::chrono_literals;
using Action = SyncItem::Action;

namespace {

// Both times are whole seconds and lie 100,000,000 seconds apart, so a listing that drops
// fractions still sees equal times as equal and the newer side as newer, whenever the test runs.
const QDateTime sheetOld = QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC);
const QDateTime sheetNew = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

// The ASSERT lines leave this helper alone: after a failure the caller goes on, with the test
// already marked as failed.
void putSheetFile(const QString& path, const QByteArray& contents, const QDateTime& modified)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path())) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(contents), contents.size());
    file.close();
    // The time is set through a second handle once the first is closed, because data flushed at
    // close would move the modification time to now. ReadWrite opens the file without emptying it.
    QFile stamped(path);
    ASSERT_TRUE(stamped.open(QIODevice::ReadWrite));
    ASSERT_TRUE(stamped.setFileTime(modified, QFileDevice::FileModificationTime));
}

// In the child: a source and a server folder, the sheet of their task, and
// how many times each listing ran.
void checkServerFolder(int expectedLoads)
{
    // Stops here in an ordinary run, before a host key is trusted or a folder is made in the wrong
    // home.
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = keyServer();
    trustServerKey(server);
    const QString local = TestHome::makeScratchFolder(u"local"_s);
    // The space in the folder name makes both listings cope with a path that a shell would split.
    const QString remote = TestHome::makeScratchFolder(u"remote site"_s);
    // Four files for four outcomes: same.txt matches in size and time, changed.txt is newer in the
    // source, docs/new.txt is missing on the server and "only there.txt" is missing in the source.
    putSheetFile(local + u"/same.txt"_s, "same", sheetOld);
    putSheetFile(remote + u"/same.txt"_s, "same", sheetOld);
    putSheetFile(local + u"/changed.txt"_s, "new version", sheetNew);
    putSheetFile(remote + u"/changed.txt"_s, "old", sheetOld);
    putSheetFile(local + u"/docs/new.txt"_s, "doc", sheetNew);
    putSheetFile(remote + u"/only there.txt"_s, "kept", sheetOld);

    SyncTask task;
    task.id = QUuid::createUuid();
    task.name = u"Site"_s;
    task.sourcePath = local;
    task.targetPath = remote + u'/';
    task.remoteServer = server;

    const QString root = TestHome::makeScratchFolder(u"state"_s);
    OperationCenter center;
    FolderSync service(SyncTaskStore(QUrl::fromLocalFile(root + u"/sync-tasks.json"_s)),
                       SyncBaselineStore(QUrl::fromLocalFile(root + u"/sync-state"_s)), center);
    SyncCheck::Services services = SyncCheck::Services::standard(service.baselines());
    std::atomic<int> finds{0};
    std::atomic<int> loads{0};
    // The originals are copied out first and captured by value: a wrapper that called
    // services.find or services.load would call itself.
    const auto find = services.find;
    const auto load = services.load;
    services.find = [&, find](const SFTPServer& s, const QString& path, const CancelToken& cancel) {
        ++finds;
        return find(s, path, cancel);
    };
    services.load = [&, load](const SFTPServer& s, const QString& path, const CancelToken& cancel) {
        ++loads;
        return load(s, path, cancel);
    };

    int closes = 0;
    auto* view = new SyncCheckView(new SyncCheck(task, std::nullopt, services), service, [&] { ++closes; }, {});
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    EXPECT_EQ(view->progressText(), u"Comparing… 0 items read"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->check()->isChecking(); }, vorelWaitMilliseconds(60000)));
    EXPECT_EQ(view->warningText(), QString());
    // One find run is expected in both variants, as a refused run is not tried again;
    // expectedLoads tells whether the walk had to follow.
    EXPECT_EQ(finds.load(), 1);
    EXPECT_EQ(loads.load(), expectedLoads);
    ASSERT_TRUE(view->showsPlan());
    EXPECT_EQ(view->countsText(), u"Add 1 · Update 1 · To archive 0 · Target newer 0 · Same 1 · Only on target, kept 1"_s);
    const std::optional<SyncPlan>& plan = view->check()->plan();
    ASSERT_TRUE(plan.has_value());
    QStringList planned;
    for (const SyncItem& item : plan->items)
        planned.append(item.relativePath + u' ' + toString(item.action));
    // The plan holds just what the sync would do: the same and the kept file appear in the counts
    // alone, and docs stands for the new file inside it.
    EXPECT_EQ(planned, (QStringList{u"changed.txt update"_s, u"docs add"_s}));
    EXPECT_TRUE(view->findChild<QPushButton*>(u"sync"_s)->isEnabled());
    // The order matters: the view goes first, then the pool drains, since the wrappers refer to
    // the counters on this stack, and the shared connection is closed last, when no job can still
    // need it.
    delete view;
    QThreadPool::globalInstance()->waitForDone();
    SSHConnectionSharing::stopMaster(server);
}

// The parent half: it makes the user and runs the child test below by its full name, in a process
// of that user.
TEST(SyncCheckAsUser, AServerTaskIsListedWithOneFindRunAndShowsItsPlan)
{
    VOREL_MAKE_SSH_USER(user);
    runAsThrowawayUser(u"SyncCheckChild.DISABLED_FindListing"_s, user);
}

// The DISABLED_ prefix keeps GoogleTest from running this in an ordinary run, where there is no
// throwaway user.
TEST(SyncCheckChild, DISABLED_FindListing)
{
    checkServerFolder(0);
}

TEST(SyncCheckAsUser, AServerWhoseFindRefusesGivesTheSamePlanThroughTheWalk)
{
    VOREL_REQUIRE_SERVER("sshd");
    ThrowawayUser user;
    if (const QString why = user.create(); !why.isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << why.toStdString();
    // This key replaces the usual login key and leads to the login whose find refuses. The mode is
    // 0600 because ssh ignores a private key that others can read.
    ASSERT_TRUE(user.copyIn(sshdValue("VOREL_SSHD_NOFIND_KEY"), u".ssh/id_ed25519"_s, 0600));
    runAsThrowawayUser(u"SyncCheckChild.DISABLED_RefusingFind"_s, user);
}

// Expects one walk after the refused find, and otherwise the very same sheet as the find variant.
TEST(SyncCheckChild, DISABLED_RefusingFind)
{
    checkServerFolder(1);
}

} // namespace
