// F5 and F6 pressed in an explorer window made by the coordinator, between a
// local pane and a pane on a real server: the shared sshd (the client side
// runs as a throwaway user, tests/support/SSHTestLogin.h), vsftpd, the object
// store and apache's WebDAV, that last one also as a gvfs share in a pane of
// its own (tests/support/PrivateGvfs.h). The command's questions are answered
// by a recording presenter, the copy sheet by the keyboard; the transfers
// themselves are real and run in the application's operation queue.

#include "app/explorer/FileOperationsController.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RemoteTransferCommand.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/fileops/OperationCenter.h"
#include "app/platform/SystemBeep.h"
#include "app/objectstore/ObjectStoreKeychain.h"
#include "app/network/ConnectToServerModel.h"
#include "app/network/NetworkMounter.h"
#include "app/remote/FTPModel.h"
#include "app/remote/ObjectStoreModel.h"
#include "app/remote/RemoteConnection.h"
#include "app/remote/SFTPModel.h"
#include "app/remote/WebDAVModel.h"
#include "app/shell/AppCoordinator.h"
#include "app/sftp/SFTPNameSheet.h"
#include "app/sftp/SFTPView.h"
#include "app/window/RuduzovaWindowController.h"
#include "core/platform/AppPaths.h"
#include "core/remote/FTPServer.h"
#include "core/remote/S3Client.h"
#include "core/remote/WebDAVServer.h"

#include "tests/support/NoPasswordStore.h"
#include "tests/support/PrivateGvfs.h"
#include "tests/support/SSHTestLogin.h"
#include "tests/support/TestHome.h"
#include "tests/support/TestServerModels.h"
#include "tests/support/TestServers.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <iostream>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using SSHTestLogin::sshdValue;

// The tests compare these three texts with the whole list of alert messages, so a changed word or
// an extra alert fails them.
const QString splitMessage =
    u"Split the window to copy between a server and a folder: one pane shows the server, the other the folder."_s;
const QString twoServersMessage =
    u"Copying between two servers is not supported yet. Download to a local folder first."_s;
const QString copyOnlyMessage = u"You cannot delete items in this server folder, so they can only be copied (F5)."_s;

// Both ends are included and numbers are padded to two digits: 1 to 12 gives f01.txt up to
// f12.txt, so sorting by name is also sorting by number. A start above the end gives an empty
// list.
QStringList numberedNames(int from, int to)
{
    QStringList names;
    for (int i = from; i <= to; ++i)
        names.append(u"f%1.txt"_s.arg(i, 2, 10, QChar(u'0')));
    return names;
}

// A file that is missing or can't be opened reads as empty, which lets the waits poll for a file
// before it arrives. Contents to wait for must therefore not be empty.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces what the file held. A failed open ends only this helper, and the calling test carries
// on with the failure recorded.
void writeAll(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(contents);
}

// Each test gets a fresh scratch folder, a coordinator and one split window. Alerts from the
// transfer command and beeps are recorded rather than shown, so a test can press a key and then
// look at what was asked.
class RemoteTransferKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(AppPaths::downloads());
        local = QDir(TestHome::makeScratchFolder(u"local"_s)).canonicalPath();
        SystemBeep::setHook([this] { ++beeps; });
        RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
        // Answers are taken in order, and 0, the first button, is given once none are left. No
        // test here fills the list, so the upload question with Replace, Skip These and Cancel is
        // answered with Replace.
        RemoteTransferCommand::services().alertPresenter = [this](const Alert& alert) {
            alerts.append(alert);
            return answers.isEmpty() ? 0 : answers.takeFirst();
        };
        coordinator = std::make_unique<AppCoordinator>();
        window = coordinator->makeRuduzovaWindow();
        window->showAndActivate();
        // Key presses go to the focused widget of the active window, so the window is activated
        // explicitly and waited for before any test starts.
        QApplication::setActiveWindow(window->window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
        // The tests address panes 0 and 1, and the second one needs the split.
        model().setSplitMode(SplitMode::horizontal);
    }

    void TearDown() override
    {
        // The presenter and the beep hook both hold this fixture and live outside it, so they are
        // taken back before it is destroyed.
        RemoteTransferCommand::resetServices();
        SystemBeep::setHook({});
    }

    RuduzovaModel& model() { return window->model(); }

    // Files `names` holding `contents` in the local folder, shown in pane
    // `index` with every item selected.
    void showLocal(int index, const QStringList& names, const QByteArray& contents)
    {
        for (const QString& name : names)
            writeAll(local + u'/' + name, contents);
        PaneModel& tab = model().pane(index).active();
        tab.navigate(QUrl::fromLocalFile(local), QSet<QString>());
        // The number of items must match exactly, so the local folder may hold nothing besides the
        // named files. Selecting before the listing is complete would leave items out of the
        // transfer.
        VOREL_WAIT_UNTIL(!tab.isLoading() && tab.url() == QUrl::fromLocalFile(local)
                         && tab.items().size() == names.size());
        tab.selectAll();
    }

    // Pane `index` showing `folder`, listed afresh, with only its item
    // `selecting` selected when one is named.
    void showFolder(int index, const QString& folder, const QString& selecting = {})
    {
        PaneModel& tab = model().pane(index).active();
        const QUrl url = QUrl::fromLocalFile(folder);
        // Navigating is kept for a change of folder. A pane already there is reloaded, because the
        // test has just written files that the old listing may lack.
        if (tab.url() == url)
            tab.reload(QSet<QString>());
        else
            tab.navigate(url, QSet<QString>());
        // Looks the item up anew at each call, since the listing changes during the wait. It also
        // yields the URL as the pane itself knows it, which is what the selection is set to.
        const auto item = [&]() -> std::optional<QUrl> {
            for (const FileItem& shown : tab.items())
                if (shown.url.fileName() == selecting)
                    return shown.url;
            return std::nullopt;
        };
        VOREL_WAIT_UNTIL(!tab.isLoading() && tab.url() == url && (selecting.isEmpty() || item()), 30000);
        // Asserted apart from the item below, so a failure tells a folder that never opened from a
        // file that never appeared in it.
        ASSERT_TRUE(!tab.isLoading() && tab.url() == url) << folder.toStdString() << " is not shown";
        if (selecting.isEmpty())
            return;
        ASSERT_TRUE(item()) << selecting.toStdString() << " is not listed in " << folder.toStdString();
        tab.setSelection({*item()});
    }

    // The copy sheet the key brought up, confirmed with Return.
    void confirmCopySheet()
    {
        FileOperationsController& operations = window->fileOperations();
        // The sheet may come up some time after the key, so it is awaited until visible. On a
        // timeout the message lists the windows that were open instead.
        VOREL_WAIT_UNTIL(operations.sheet() && operations.sheet()->isVisible(), 30000) << shownTexts();
        ASSERT_NE(operations.sheet(), nullptr) << "no copy sheet";
        QTest::keyClick(operations.sheet(), Qt::Key_Return);
        // The next key press must reach the explorer window, so this returns only after the
        // controller no longer has a sheet.
        VOREL_WAIT_UNTIL(!operations.sheet(), 30000);
        ASSERT_EQ(operations.sheet(), nullptr) << "the sheet stayed";
    }

    // The windows shown and their texts, for the message of a missing sheet.
    static std::string shownTexts()
    {
        // Takes visible top-level windows by class name, followed by the text of their visible
        // labels, so an unexpected dialog can be recognised from the log.
        QStringList texts;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            texts.append(QString::fromLatin1(top->metaObject()->className()));
            for (QLabel* label : top->findChildren<QLabel*>())
                if (label->isVisible())
                    texts.append(label->text());
        }
        return texts.join(u" | "_s).toStdString();
    }

    // The local jobs of the operation center, one a line, for a failure's message.
    static std::string localJobsText()
    {
        // Gives the item count and numeric status of each job, then the kind of stall and the
        // failed items where there are any. An empty queue is spelled out, since it means the key
        // started nothing.
        QStringList lines;
        for (const auto& job : OperationCenter::shared().jobs()) {
            QString line = u"job %1 status %2"_s.arg(job->plan().items.size()).arg(int(job->status()));
            if (job->stall())
                line += u" stalled (%1)"_s.arg(int(job->stall()->kind));
            if (job->result())
                for (const TransferFailure& failure : job->result()->failures)
                    line += u"; "_s + failure.name + u": "_s + failure.message;
            lines.append(line);
        }
        return (lines.isEmpty() ? u"no local job"_s : lines.join(u'\n')).toStdString();
    }

    // The connection in the active tab of pane `index`.
    void showServer(int index, const RemoteConnection& connection)
    {
        // The connection opens in the active pane, so the index has to be set first. The rounds of
        // event processing before and after let queued work from the pane change and the opening
        // run.
        model().setActivePaneIndex(index);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        model().openRemote(connection);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // The key as the user presses it, on the window from the pane `fromPane`.
    void press(Qt::Key key, int fromPane)
    {
        // A closed sheet leaves the offscreen platform with no active window,
        // where the desktop gives the activation back to the explorer window.
        if (QApplication::activeWindow() != window->window()) {
            QApplication::setActiveWindow(window->window());
            VOREL_WAIT_UNTIL(QApplication::activeWindow() == window->window());
        }
        // Making the pane active decides which side is the source. Events are processed before the
        // focus is read, so that the key goes to the widget focused after the change; without one
        // it goes to the window.
        model().setActivePaneIndex(fromPane);
        QCoreApplication::processEvents();
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : window->window(), key);
    }

    // Comparing the whole list checks the number of alerts, their order and their wording in one
    // step.
    QStringList alertMessages() const
    {
        QStringList messages;
        for (const Alert& alert : alerts)
            messages.append(alert.message);
        return messages;
    }

    // Canonical path of the scratch folder, so that it can be compared with the URL a pane
    // reports.
    QString local;
    int beeps = 0;
    // Holds what the transfer command asked. Questions a server model asks through its own
    // presenter do not land here.
    QList<Alert> alerts;
    QList<int> answers;
    std::unique_ptr<AppCoordinator> coordinator;
    // Made by the coordinator and never deleted by the fixture.
    RuduzovaWindowController* window = nullptr;
};

// ---- SFTP ----------------------------------------------------------------

// A server folder the key login (root) writes into and the child may read.
QString makeServerFolder(const QString& name)
{
    // The process id keeps runs at the same time apart, and leftovers under a reused id are
    // removed first. The mode is set explicitly because the umask could otherwise deny the other
    // user access.
    const QString folder = sshdValue("VOREL_SSHD_DATA") + u"/keys-"_s + name + u'-' + QString::number(::getpid());
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    return folder;
}

// This half prepares the server folder and checks the result on disk, while the child test does
// the work in the window as the throwaway user. Ten old files against twelve uploaded ones give
// ten conflicts and two new names.
TEST(RemoteTransferKeysAsUser, SFTPUploadAskedWithItsConflictsAndADownloadMoveFromAFolderOfRoot)
{
    VOREL_MAKE_SSH_USER(user);
    // Gives the throwaway user the server's host key, so the connection does not meet an unknown
    // host.
    ASSERT_TRUE(user.copyIn(sshdValue("VOREL_SSHD_KNOWN_HOSTS"), u".ssh/known_hosts"_s, 0600));
    const QString remote = makeServerFolder(u"upload"_s);
    for (const QString& name : numberedNames(1, 10))
        writeAll(remote + u'/' + name, "old");
    // The child test is picked by its full name and learns the folder from the environment, so
    // both must match what DISABLED_SFTP reads.
    SSHTestLogin::runAsThrowawayUser(u"RemoteTransferKeysTest.DISABLED_SFTP"_s, user,
                                     {{u"VOREL_TEST_REMOTE"_s, remote}});
    // All twelve must hold the new text: f01 to f10 show the replacing, f11 and f12 the plain
    // upload.
    for (const QString& name : numberedNames(1, 12))
        EXPECT_EQ(readAll(remote + u'/' + name), "new") << name.toStdString();
    EXPECT_TRUE(QFileInfo(remote + u"/.vorel-replaced"_s).isDir()) << "the replaced files are kept aside";
    QDir(remote).removeRecursively();
}

// The DISABLED_ prefix keeps GoogleTest from running this in an ordinary run, where the user, key
// and server folder prepared by the test above would be absent.
TEST_F(RemoteTransferKeysTest, DISABLED_SFTP)
{
    ASSERT_TRUE(SSHTestLogin::isRunningAsChild());
    const QString remote = qEnvironmentVariable("VOREL_TEST_REMOTE");
    SFTPServer server = SSHTestLogin::keyServer();
    server.startPath = remote;
    auto sftp = std::make_shared<SFTPModel>();
    sftp->setServer(server);
    sftp->connect();
    // Waits for a connection or an error, so a refused login fails at once with its message and
    // does not use up the timeout.
    VOREL_WAIT_UNTIL(!sftp->isBusy() && (sftp->isConnected() || sftp->error()), 30000);
    ASSERT_TRUE(sftp->isConnected()) << sftp->error().value_or(QString()).toStdString();
    ASSERT_EQ(sftp->path(), remote);

    const QStringList twelve = numberedNames(1, 12);
    showLocal(0, twelve, "new");
    showServer(1, RemoteConnection(sftp));
    press(Qt::Key_F5, 0);

    // Nothing is waited for after the key, so the question must have been put and answered by the
    // time press returns.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message, u"Upload 12 items to “%1:%2”?"_s.arg(server.displayName(), remote));
    // The count covers all ten conflicts but only the first eight are named: f01.txt to f08.txt
    // are listed, f09.txt and f10.txt are just counted.
    EXPECT_EQ(alerts[0].informativeText,
              u"10 items already exist on the server. Replacing keeps the old files in a “.vorel-replaced” folder "
              u"there and adds to folders of the same name.\n"_s
                  + numberedNames(1, 8).join(u'\n'));
    EXPECT_EQ(alerts[0].buttons, (QStringList{u"Replace"_s, u"Skip These"_s, u"Cancel"_s}));
    const auto& jobs = OperationCenter::shared().remoteJobs();
    ASSERT_EQ(jobs.size(), 1) << "one job for the twelve items";
    // Keeps a share in the job, so it can still be asked for its status after the queue has
    // changed.
    const std::shared_ptr<AbstractRemoteTransferJob> job = jobs[0];
    EXPECT_EQ(job->localSources().size(), 12);
    VOREL_WAIT_UNTIL(!job->isActive(), 60000);
    EXPECT_EQ(job->status().kind, AbstractRemoteTransferJob::Status::Kind::finished) << job->status().message.toStdString();
    for (const QString& name : twelve)
        EXPECT_TRUE(QFile::exists(local + u'/' + name)) << "a copy keeps " << name.toStdString();
    // The pane must have listed the uploads before the next key. At least twelve is asked for
    // because the folder with the replaced files may be listed too.
    VOREL_WAIT_UNTIL(!sftp->isBusy() && sftp->entries().size() >= 12, 30000);

    // New Folder (F7) in the server pane asks the pane for the name and makes the folder there.
    beeps = 0;
    // Pressed from the server pane, as the active pane decides where the new folder goes.
    press(Qt::Key_F7, 1);
    SFTPView* pane = window->window()->findChild<SFTPView*>();
    ASSERT_NE(pane, nullptr);
    VOREL_WAIT_UNTIL(pane->newFolderSheet() && pane->newFolderSheet()->isVisible());
    ASSERT_NE(pane->newFolderSheet(), nullptr) << "F7 opened no New Folder sheet; beeps: " << beeps;
    QTest::keyClicks(pane->newFolderSheet()->field(), u"made by F7"_s);
    QTest::keyClick(pane->newFolderSheet()->field(), Qt::Key_Return);
    // The server's folder is also reachable on this machine's disk, so the result is checked there
    // and not through the model that made it.
    VOREL_WAIT_UNTIL(QFileInfo(remote + u"/made by F7"_s).isDir(), 30000);
    EXPECT_TRUE(QFileInfo(remote + u"/made by F7"_s).isDir());
    EXPECT_EQ(beeps, 0);
    VOREL_WAIT_UNTIL(!sftp->isBusy());

    // The password login is not root: "/" is a folder it may not change.
    const QString passwordUser = sshdValue("VOREL_SSHD_PASSWORD_USER");
    if (passwordUser.isEmpty()) {
        std::cout << "SKIPPED LOUDLY: the sshd test server offers no password login\n";
        return;
    }
    // Starts at the root folder, which an ordinary account can list but not change: the case in
    // which a move off the server must be refused.
    const SFTPServer guarded{u"127.0.0.1"_s, passwordUser, sshdValue("VOREL_SSHD_PORT").toInt(), u"/"_s};
    const QString password = sshdValue("VOREL_SSHD_PASSWORD");
    // Hands the password over directly through the callback, so no password store is needed for
    // this login.
    SFTPModel::services().readPassword = [password](const QString&, QObject*, const SFTPModel::SecretAnswer& answer) {
        answer(password);
    };
    auto rooted = std::make_shared<SFTPModel>();
    rooted->setServer(guarded);
    rooted->connect();
    VOREL_WAIT_UNTIL(!rooted->isBusy() && (rooted->isConnected() || rooted->error()), 30000);
    ASSERT_TRUE(rooted->isConnected()) << rooted->error().value_or(QString()).toStdString();
    // The identity can arrive after the connection is up, so it is awaited before the folder is
    // judged read-only.
    VOREL_WAIT_UNTIL(rooted->identity().has_value(), 30000);
    ASSERT_EQ(rooted->folderIsReadOnly(), true);
    ASSERT_FALSE(rooted->entries().isEmpty());
    // The key needs something to act on. Which entry it is doesn't matter, since the move is
    // refused.
    rooted->setSelection({rooted->entries().first().name});
    showServer(1, RemoteConnection(rooted));
    alerts.clear();
    press(Qt::Key_F6, 1);
    EXPECT_EQ(alertMessages(), QStringList{copyOnlyMessage});
    // New Folder there says why nothing can be made.
    beeps = 0;
    // The refusal has to appear as the model's error, with the folder's permissions in the text. A
    // beep or a name sheet would both count as failures.
    press(Qt::Key_F7, 1);
    EXPECT_EQ(rooted->error().value_or(QString()),
              u"You cannot change this folder (%1)."_s.arg(rooted->folderEntry()->permissionsSummary()));
    EXPECT_EQ(beeps, 0);
    for (const SFTPView* view : window->window()->findChildren<SFTPView*>())
        EXPECT_EQ(view->newFolderSheet(), nullptr) << "no name is asked for";
    // The finished upload may still be in the queue, so the directions are checked and not the
    // number of jobs.
    for (const auto& queued : OperationCenter::shared().remoteJobs())
        EXPECT_EQ(queued->direction(), AbstractRemoteTransferJob::Direction::upload) << "no download was queued";
    rooted->disconnect();
    sftp->disconnect();
}

// ---- FTP and the refusals --------------------------------------------------

QString ftpValue(const char* key)
{
    // A value the test server does not provide becomes an empty string.
    return TestServers::value(u"ftp"_s, QString::fromLatin1(key)).value_or(QString());
}

// One connected FTP model serves three layouts in turn: local beside server, server beside server,
// and a single server pane. The last two must end in one alert each.
TEST_F(RemoteTransferKeysTest, F6TowardsAnFTPPaneUploadsAndTheRefusalsNeedNoServerWork)
{
    VOREL_REQUIRE_SERVER("ftp");
    const QString workName = u"keys-"_s + QString::number(::getpid());
    // The same folder has two names: this path on disk, and a slash with the work name as the FTP
    // login sees it. The test checks through the first what was sent through the second.
    const QString work = ftpValue("VOREL_FTP_PLAIN_ROOT") + u'/' + workName;
    QDir(work).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(work));
    const passwd* account = ::getpwnam(ftpValue("VOREL_FTP_USER").toUtf8().constData());
    ASSERT_NE(account, nullptr);
    // The server writes as the login's account, so that account must own the folder. Giving a
    // folder to another user normally takes root.
    ASSERT_EQ(::chown(QFile::encodeName(work).constData(), account->pw_uid, account->pw_gid), 0);

    keepNoServerPasswords();
    auto ftp = std::make_shared<FTPModel>();
    ftp->alertPresenter = [](const Alert&) { return 0; }; // the plain connection is accepted
    ftp->setServer(FTPServer(ftpValue("VOREL_FTP_HOST"), ftpValue("VOREL_FTP_PLAIN_PORT").toInt(),
                             ftpValue("VOREL_FTP_USER"), FTPServer::Security::plain, u'/' + workName, false));
    ftp->setPassword(ftpValue("VOREL_FTP_PASSWORD"));
    ftp->connect();
    VOREL_WAIT_UNTIL(!ftp->isBusy() && (ftp->isConnected() || ftp->error()), 30000);
    ASSERT_TRUE(ftp->isConnected()) << ftp->error().value_or(QString()).toStdString();

    showLocal(0, {u"up one.txt"_s, u"up two.txt"_s}, "to the server");
    showServer(1, RemoteConnection(ftp));
    press(Qt::Key_F6, 0);
    // Waits for the contents and not just the names, since a file exists on the server before its
    // last byte has arrived.
    VOREL_WAIT_UNTIL(readAll(work + u"/up one.txt"_s) == "to the server"
                         && readAll(work + u"/up two.txt"_s) == "to the server",
                     30000);
    EXPECT_TRUE(alerts.isEmpty()) << "the FTP model asks on its own";
    for (const char* name : {"up one.txt", "up two.txt"})
        EXPECT_TRUE(QFile::exists(local + u'/' + QLatin1String(name))) << "the local items stay: " << name;

    // Both panes on servers.
    showServer(0, RemoteConnection(ftp->duplicate()));
    alerts.clear();
    press(Qt::Key_F5, 0);
    EXPECT_EQ(alertMessages(), QStringList{twoServersMessage});

    // One pane, showing a server.
    model().setSplitMode(SplitMode::single);
    QCoreApplication::processEvents();
    alerts.clear();
    press(Qt::Key_F6, 0);
    EXPECT_EQ(alertMessages(), QStringList{splitMessage});
    EXPECT_EQ(beeps, 0);
    QDir(work).removeRecursively();
}

// ---- Object store ----------------------------------------------------------

TEST_F(RemoteTransferKeysTest, F5UploadsIntoTheBucketAndF6MovesAnObjectOutThroughTheStoresOwnQuestions)
{
    VOREL_REQUIRE_SERVER("s3");
    ObjectStoreKeychain::Backend& keychain = ObjectStoreKeychain::backend();
    // Stands in for the key store: nothing is ever found, and writing or removing reports success.
    // The backend is shared, so it is reset at the end of the test.
    keychain.read = [](const QString&, QObject*, const auto& answer) { answer(std::nullopt); };
    keychain.write = [](const QString&, const QString&, QObject*, const auto& done) { done(true); };
    keychain.remove = [](const QString&, QObject*, const auto& done) { done(true); };
    // A random prefix keeps the objects of this run apart from others in the bucket. Its closing
    // slash makes it act as a folder.
    const QString prefix = u"keys-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'/';
    const S3Client bucket(TestServerModels::bucketConfig(prefix), TestServerModels::bucketSecret());
    // Lists the bucket through a client separate from the model under test. The prefix is cut off
    // and the names sorted, so the result compares directly with a plain list. A failed listing
    // gives an empty one, and the waits try again.
    const auto keys = [&] {
        QStringList found;
        if (const auto listed = bucket.listRecursively(prefix))
            for (const ObjectStoreEntry& entry : *listed)
                found.append(entry.key.mid(prefix.size()));
        found.sort();
        return found;
    };

    const std::shared_ptr<ObjectStoreModel> store = TestServerModels::bucket(prefix);
    QList<Alert> storeAlerts;
    // Recorded apart from the fixture's alerts, to tell the store's own questions from those of
    // the transfer command. Each is answered with its first button.
    store->alertPresenter = [&storeAlerts](const Alert& alert) {
        storeAlerts.append(alert);
        return 0;
    };
    store->connect();
    VOREL_WAIT_UNTIL(!store->isBusy(), 30000);
    ASSERT_TRUE(store->isConnected()) << store->error().value_or(QString()).toStdString();

    showLocal(0, {u"one.txt"_s, u"two.txt"_s}, "to the bucket");
    showServer(1, RemoteConnection(store));
    press(Qt::Key_F5, 0);
    VOREL_WAIT_UNTIL(keys() == (QStringList{u"one.txt"_s, u"two.txt"_s}), 30000);
    ASSERT_EQ(storeAlerts.size(), 1);
    EXPECT_TRUE(storeAlerts[0].message.startsWith(u"Upload 2 items to"_s)) << storeAlerts[0].message.toStdString();
    EXPECT_TRUE(QFile::exists(local + u"/one.txt"_s)) << "a copy keeps the local items";

    // A move of one object into an empty folder of the other pane.
    const QString down = TestHome::makeScratchFolder(u"down"_s);
    PaneModel& tab = model().pane(0).active();
    tab.navigate(QUrl::fromLocalFile(down), QSet<QString>());
    VOREL_WAIT_UNTIL(!tab.isLoading() && tab.url() == QUrl::fromLocalFile(down));
    // The pane's listing has to catch up with the upload before an object can be selected in it.
    VOREL_WAIT_UNTIL(!store->isBusy() && store->objects().size() == 2, 30000);
    // The store selects by full key, prefix included, so the key is looked up from the displayed
    // name.
    for (const ObjectStoreEntry& entry : store->objects())
        if (entry.name == u"two.txt"_s)
            store->setSelection({entry.key});
    storeAlerts.clear();
    press(Qt::Key_F6, 1);
    // A move is done when the file has arrived and the object is gone. Checking one half would
    // also pass for a copy, or for an object lost on the way.
    VOREL_WAIT_UNTIL(readAll(down + u"/two.txt"_s) == "to the bucket" && keys() == QStringList{u"one.txt"_s}, 30000);
    ASSERT_EQ(storeAlerts.size(), 1);
    EXPECT_TRUE(storeAlerts[0].message.startsWith(u"Move 1 item"_s) &&
                storeAlerts[0].message.contains(u"from “"_s + TestServerModels::value(u"s3"_s, "VOREL_S3_BUCKET")))
        << "the question names the bucket: " << storeAlerts[0].message.toStdString();
    EXPECT_TRUE(alerts.isEmpty()) << "the command itself asks nothing";
    ObjectStoreKeychain::resetBackend();
}

// ---- WebDAV, in a server pane and as a mounted share -------------------------

QString davServerValue(const char* key)
{
    return TestServers::value(u"webdav"_s, QString::fromLatin1(key)).value_or(QString());
}

// Hands what the test made in the DAV folder to the server's workers, which
// write as themselves when the server was started as root.
void handToDAVWorkers(const QString& path)
{
    // Changing the owner takes root. Without it the files stay as they were made.
    if (::geteuid() != 0)
        return;
    const passwd* account = ::getpwnam("www-data");
    ASSERT_NE(account, nullptr);
    const auto hand = [account](const QString& one) {
        // Changes the owner of a symbolic link itself, not of the file it points to.
        ASSERT_EQ(::lchown(QFile::encodeName(one).constData(), account->pw_uid, account->pw_gid), 0) << one.toStdString();
    };
    // The iterator yields only what lies below the folder, so the folder is handed over
    // separately.
    hand(path);
    QDirIterator below(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (below.hasNext())
        hand(below.next());
}

// An empty folder of this test in the DAV folder; its name.
QString makeDAVWorkFolder()
{
    // Returns the bare name because callers need it in several places: under the server's root on
    // disk, and as a path on the server or below the mounted share.
    const QString name = u"keys-"_s + QString::number(::getpid());
    const QString folder = davServerValue("VOREL_WEBDAV_ROOT") + u'/' + name;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    handToDAVWorkers(folder);
    return name;
}

// Names of ours that a finished transfer must not leave behind.
QStringList leftoverTemporaries(const QString& folder)
{
    QStringList found;
    // Hidden entries are asked for since the names sought begin with a dot. A .vorel-replaced
    // folder would be reported as well, so the list is empty only if nothing was replaced.
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        if (name.startsWith(u".vorel-"_s))
            found.append(name);
    return found;
}

// Both keys in both directions against a WebDAV pane: an upload goes into
// the server's open folder, a download into the local pane's folder, and F6
// copies like F5, so nothing is removed on either side.
TEST_F(RemoteTransferKeysTest, F5AndF6BetweenALocalPaneAndAWebDAVPaneCopyBothWays)
{
    VOREL_REQUIRE_SERVER("webdav");
    const QString workName = makeDAVWorkFolder();
    const QString work = davServerValue("VOREL_WEBDAV_ROOT") + u'/' + workName;
    ASSERT_TRUE(QFileInfo(work).isDir());

    keepNoServerPasswords();
    auto dav = std::make_shared<WebDAVModel>();
    QList<Alert> davAlerts;
    dav->alertPresenter = [&davAlerts](const Alert& alert) {
        davAlerts.append(alert);
        return 0;
    };
    // The base address carries the server's path, and the work folder is given separately as the
    // place to open.
    dav->setServer(WebDAVServer{u"https://"_s + davServerValue("VOREL_WEBDAV_HOST") + u':'
                                    + davServerValue("VOREL_WEBDAV_HTTPS_PORT") + davServerValue("VOREL_WEBDAV_PATH"),
                                davServerValue("VOREL_WEBDAV_USER"), u'/' + workName, true});
    dav->setPassword(davServerValue("VOREL_WEBDAV_PASSWORD"));
    dav->connect();
    VOREL_WAIT_UNTIL(!dav->isBusy() && (dav->isConnected() || dav->error()), 30000);
    ASSERT_TRUE(dav->isConnected()) << dav->error().value_or(QString()).toStdString();
    showFolder(0, local);
    showServer(1, RemoteConnection(dav));

    // The description doubles as the file's contents, so each case writes different bytes and a
    // file left by another case can't pass for its result.
    struct Case {
        const char* what{};
        Qt::Key key{};
        bool upload{};
        QString name{};
    };
    const QList<Case> cases{
        {"F5 uploads", Qt::Key_F5, true, u"up copied.txt"_s},
        {"F6 uploads and keeps the local item", Qt::Key_F6, true, u"up kept.txt"_s},
        {"F5 downloads", Qt::Key_F5, false, u"down copied.txt"_s},
        {"F6 downloads and keeps the server item", Qt::Key_F6, false, u"down kept.txt"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray contents(c.what);
        // For an upload the source is in the local folder and the target in the server's folder on
        // disk; for a download the two change places. Each case has its own file name, as the
        // folders are not emptied in between.
        const QString from = (c.upload ? local : work) + u'/' + c.name;
        const QString to = (c.upload ? work : local) + u'/' + c.name;
        writeAll(from, contents);
        if (c.upload) {
            showFolder(0, local, c.name);
            press(c.key, 0);
        } else {
            // The test writes this file straight to the server's disk, so its owner has to be set
            // for the workers, and the model must reload to learn of it.
            handToDAVWorkers(from);
            dav->reload();
            const auto listed = [&] {
                for (const RemoteEntry& entry : dav->entries())
                    if (entry.name == c.name)
                        return true;
                return false;
            };
            VOREL_WAIT_UNTIL(!dav->isBusy() && listed(), 30000);
            ASSERT_TRUE(listed());
            dav->setSelection({c.name});
            press(c.key, 1);
        }
        VOREL_WAIT_UNTIL(readAll(to) == contents, 30000);
        EXPECT_EQ(readAll(to), contents) << "arrived at " << to.toStdString();
        // Holds for F6 too: against a server pane it copies, so the source must survive with its
        // contents.
        EXPECT_EQ(readAll(from), contents) << "the source stays";
        // A transfer run twice could leave a numbered second file: for up copied.txt the name
        // looked for is up copied 2.txt.
        EXPECT_FALSE(QFile::exists(QFileInfo(to).path() + u'/' + QFileInfo(to).completeBaseName() + u" 2.txt"_s))
            << "one copy only";
    }
    EXPECT_TRUE(alerts.isEmpty()) << alertMessages().join(u'\n').toStdString();
    EXPECT_TRUE(davAlerts.isEmpty()) << "nothing conflicted, so the model asked nothing";
    EXPECT_EQ(beeps, 0);
    // Looks on both sides, since an upload leaves its temporaries in the server's folder and a
    // download in the local one.
    EXPECT_EQ(leftoverTemporaries(work), QStringList());
    EXPECT_EQ(leftoverTemporaries(local), QStringList());
    dav->disconnect();
    QDir(work).removeRecursively();
}

// The window's fixture with a private gvfs started first: GIO takes its bus
// when the window first touches it.
class RemoteTransferKeysShareTest : public RemoteTransferKeysTest {
protected:
    // Members are constructed before GoogleTest calls SetUp, so the private bus is in place when
    // the base fixture makes its window there.
    PrivateGvfs gvfs;
};

// The WebDAV server mounted through gvfs is a folder like any other: F5 and
// F6 between it and a local pane go through the copy sheet and the ordinary
// copy and move, so the items arrive on the server, a move takes its source
// away once they have, and the server command plays no part.
TEST_F(RemoteTransferKeysShareTest, F5AndF6BetweenALocalPaneAndAMountedShareAreTheOrdinaryCopyAndMove)
{
    VOREL_REQUIRE_SERVER("webdav");
    if (!gvfs.ready()) {
        std::cout << "SKIPPED LOUDLY: " << gvfs.reason() << '\n';
        GTEST_SKIP() << gvfs.reason();
    }
    const QString workName = makeDAVWorkFolder();
    const QString work = davServerValue("VOREL_WEBDAV_ROOT") + u'/' + workName;
    ASSERT_TRUE(QFileInfo(work).isDir());

    const QString user = davServerValue("VOREL_WEBDAV_USER");
    MountPresenter& presenter = NetworkMounter::presenter();
    // The presenter is shared by the whole process, so a copy is kept and put back after the share
    // is let go.
    const MountPresenter dialogs = presenter;
    // Answers at once with the test server's login. The user name is supplied only if the question
    // asks for one; otherwise the question's default is returned.
    presenter.askPassword = [user](const MountPasswordQuestion& question,
                                   std::function<void(std::optional<MountPasswordAnswer>)> answer) {
        MountPasswordAnswer given;
        given.user = question.needsUser ? user : question.defaultUser;
        given.password = davServerValue("VOREL_WEBDAV_PASSWORD");
        answer(given);
        return std::function<void()>([] {});
    };
    std::optional<QUrl> mounted;
    ConnectToServerModel connector([&mounted](const QUrl& folder) { mounted = folder; });
    connector.setAddress(u"http://"_s + user + u"@127.0.0.1:"_s + davServerValue("VOREL_WEBDAV_HTTP_PORT")
                         + davServerValue("VOREL_WEBDAV_PATH") + u'/');
    connector.connect();
    // Either the callback has set the folder or the connector holds an error, so a failed mount
    // ends the wait early.
    VOREL_WAIT_UNTIL(mounted || connector.errorMessage(), 60000);
    ASSERT_TRUE(mounted) << connector.errorMessage().value_or(u"no answer"_s).toStdString();
    // Shows that the folder belongs to the private gvfs and not to one already running on the
    // desktop.
    ASSERT_TRUE(mounted->toLocalFile().startsWith(gvfs.runtime() + u"/gvfs/"_s)) << mounted->toLocalFile().toStdString();
    const QString share = mounted->toLocalFile() + u'/' + workName;
    // The work folder was made on the server's disk, so it is awaited until it can be seen through
    // the mount as well.
    VOREL_WAIT_UNTIL(QFileInfo(share).isDir(), 30000);
    ASSERT_TRUE(QFileInfo(share).isDir()) << share.toStdString();

    struct Case {
        const char* what{};
        Qt::Key key{};
        bool toShare{};
        QString name{};
    };
    const QList<Case> cases{
        {"F5 copies onto the share", Qt::Key_F5, true, u"copied up.txt"_s},
        {"F6 moves onto the share", Qt::Key_F6, true, u"moved up.txt"_s},
        {"F5 copies off the share", Qt::Key_F5, false, u"copied down.txt"_s},
        {"F6 moves off the share", Qt::Key_F6, false, u"moved down.txt"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray contents(c.what);
        const bool moving = c.key == Qt::Key_F6;
        // The server's side of the item, on its disk.
        const QString onServer = work + u'/' + c.name;
        const QString onLocal = local + u'/' + c.name;
        if (c.toShare) {
            writeAll(onLocal, contents);
            showFolder(0, local, c.name);
            showFolder(1, share);
        } else {
            writeAll(share + u'/' + c.name, contents); // through the mount, as a user would
            // The pane may list the file before the server has all of it, so the bytes must be on
            // the server's disk before the key starts reading them.
            VOREL_WAIT_UNTIL(readAll(onServer) == contents, 30000);
            showFolder(0, local);
            showFolder(1, share, c.name);
        }
        // The source pane gets the key: pane 0 for a transfer onto the share, pane 1 for one off
        // it.
        press(c.key, c.toShare ? 0 : 1);
        confirmCopySheet();
        const QString source = c.toShare ? onLocal : onServer;
        const QString arrived = c.toShare ? onServer : onLocal;
        // The second condition covers both keys. For F5 moving is false, so the source must exist;
        // for F6 it is true, so the source must be gone.
        VOREL_WAIT_UNTIL(readAll(arrived) == contents && QFile::exists(source) != moving, 30000)
            << "\n" << localJobsText() << "\nat " << arrived.toStdString() << ": " << readAll(arrived).toStdString();
        EXPECT_EQ(readAll(arrived), contents) << "arrived at " << arrived.toStdString();
        if (moving) {
            EXPECT_FALSE(QFile::exists(source)) << "a move takes the source away";
        } else {
            EXPECT_EQ(readAll(source), contents) << "a copy keeps the source";
        }
    }
    EXPECT_TRUE(alerts.isEmpty()) << alertMessages().join(u'\n').toStdString();
    EXPECT_EQ(beeps, 0);

    // The share is let go once no pane reads it.
    showFolder(1, local);
    PaneModel& tab = model().pane(1).active();
    VOREL_WAIT_UNTIL(!tab.isLoading() && !tab.folderSize().isMeasuring(), 30000);
    bool unmounted = false;
    // The answer comes through a callback that writes to a local variable, so the test stays here
    // until it has been called.
    NetworkMounter::unmount(*mounted, [&unmounted] { unmounted = true; });
    VOREL_WAIT_UNTIL(unmounted, 30000);
    presenter = dialogs;
    QDir(work).removeRecursively();
}

} // namespace
