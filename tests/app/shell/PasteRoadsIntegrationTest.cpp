// Paste by each of its three roads, in an explorer window made by the
// coordinator with its menu bar, into a pane of every kind: FTP, WebDAV,
// SFTP, the object store (real servers, tests/servers) and a local folder.
// The roads are the Edit menu's Paste (its action in the window's menu bar,
// triggered as a click on it does), a click on the command bar's Paste and
// Ctrl+V; each pastes one local file from the clipboard, which must arrive.
// A server pane opens on a tab whose own folder went away meanwhile, which
// must not matter to a paste there.

#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RemoteTransferCommand.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/filelist/FileTableView.h"
#include "app/objectstore/ObjectStoreKeychain.h"
#include "app/platform/SystemBeep.h"
#include "app/remote/FTPModel.h"
#include "app/remote/ObjectStoreModel.h"
#include "app/remote/RemoteConnection.h"
#include "app/remote/SFTPModel.h"
#include "app/remote/WebDAVModel.h"
#include "app/sftp/RemoteBrowserView.h"
#include "app/shell/AppCoordinator.h"
#include "app/window/CommandBar.h"
#include "app/window/PaneView.h"
#include "app/window/RuduzovaWindowController.h"
#include "core/platform/AppPaths.h"
#include "core/remote/FTPServer.h"
#include "core/remote/S3Client.h"
#include "core/remote/WebDAVServer.h"

#include "tests/support/NoPasswordStore.h"
#include "tests/support/SSHTestLogin.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/TestServerModels.h"
#include "tests/support/TestServers.h"
#include "tests/support/WaitUntil.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A value that is not set becomes an empty string, and a port read from it becomes 0, so a wrong
// set-up shows as a failed connection.
QString pasteServerValue(const char* server, const char* key)
{
    return TestServers::value(QString::fromLatin1(server), QString::fromLatin1(key)).value_or(QString());
}

// A server pane's model signs in with no keyring and says yes to every question.
void pasteKeyringQuietly()
{
    keepNoServerPasswords();
    // The backend is shared by the process and its functions are replaced here. Reading answers at
    // once that nothing is stored; writing and removing report success and keep nothing. TearDown
    // puts the usual backend back.
    ObjectStoreKeychain::Backend& keychain = ObjectStoreKeychain::backend();
    keychain.read = [](const QString&, QObject*, const auto& answer) { answer(std::nullopt); };
    keychain.write = [](const QString&, const QString&, QObject*, const auto& done) { done(true); };
    keychain.remove = [](const QString&, QObject*, const auto& done) { done(true); };
}

// Opens a window with two panes: pane 0 shows the local source folder and pane 1 is where the
// pastes go. A test puts a folder or a connected server into pane 1, then hands pasteByEachRoad()
// a function that reads a file back from there.
class PasteRoadsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(AppPaths::downloads());
        // The canonical path has its symbolic links resolved, so comparing the pane's address with
        // it does not depend on how the scratch folder is reached.
        local = QDir(TestHome::makeScratchFolder(u"local"_s)).canonicalPath();
        SystemBeep::setHook([this] { ++beeps; });
        RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
        // Answers alerts with 0 instead of opening a dialog, which would block the test. The
        // messages are kept for the failure text of a paste that does not arrive.
        RemoteTransferCommand::services().alertPresenter = [this](const Alert& alert) {
            alerts.append(alert.message);
            return 0;
        };
        pasteKeyringQuietly();
        coordinator = std::make_unique<AppCoordinator>();
        window = coordinator->makeRuduzovaWindow();
        window->showAndActivate();
        QApplication::setActiveWindow(window->window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
        model().setSplitMode(SplitMode::horizontal);
        PaneModel& source = model().pane(0).active();
        source.navigate(QUrl::fromLocalFile(local), QSet<QString>());
        VOREL_WAIT_UNTIL(!source.isLoading() && source.url() == QUrl::fromLocalFile(local));
    }

    // The beep hook and the alert presenter capture the fixture, and both are process-wide, so
    // they must be gone before it is destroyed.
    void TearDown() override
    {
        RemoteTransferCommand::resetServices();
        ObjectStoreKeychain::resetBackend();
        SystemBeep::setHook({});
    }

    RuduzovaModel& model() { return window->model(); }

    // Shows the server in pane 1, on a tab whose own folder was removed
    // after the tab listed it.
    void showServer(const RemoteConnection& connection)
    {
        const QString gone = TestHome::makeScratchFolder(u"gone"_s);
        PaneModel& tab = model().pane(1).active();
        tab.navigate(QUrl::fromLocalFile(gone), QSet<QString>());
        VOREL_WAIT_UNTIL(!tab.isLoading() && tab.url() == QUrl::fromLocalFile(gone));
        ASSERT_TRUE(QDir(gone).removeRecursively());
        // The tab listed the folder while it existed; the refresh makes it find the loss and
        // record a refusal. The server opened next thus covers a tab that would itself refuse a
        // paste.
        tab.refresh();
        VOREL_WAIT_UNTIL(tab.folderRefusal().has_value());
        ASSERT_TRUE(tab.folderRefusal()) << "the tab's own folder is gone";
        // openRemote() is not told a pane, so pane 1 has to be the active one first. Otherwise the
        // server could open over the source folder.
        model().setActivePaneIndex(1);
        QCoreApplication::processEvents();
        model().openRemote(connection);
        VOREL_WAIT_UNTIL(model().remote(1).connection == connection);
        ASSERT_TRUE(model().remote(1).connection == connection) << "the server shows in pane 1";
    }

    // Pane 1 takes the keyboard, as a click into its list gives it.
    void focusPane()
    {
        if (QApplication::activeWindow() != window->window()) {
            QApplication::setActiveWindow(window->window());
            VOREL_WAIT_UNTIL(QApplication::activeWindow() == window->window());
        }
        model().setActivePaneIndex(1);
        QCoreApplication::processEvents();
        // A visible server browser is taken first, since these tests open a server in pane 1
        // alone. Folder lists are visible in both panes, so there the body must also belong to
        // pane 1's active tab.
        QWidget* target = nullptr;
        for (RemoteBrowserView* server : window->window()->findChildren<RemoteBrowserView*>())
            if (server->isVisible())
                target = server;
        if (!target)
            for (PaneBody* body : window->window()->findChildren<PaneBody*>())
                if (body->isVisible() && body->pane() == &model().pane(1).active())
                    target = body->table();
        ASSERT_NE(target, nullptr) << "no list in pane 1";
        target->setFocus(Qt::MouseFocusReason);
        // The focus may settle on a child of the target, such as a list inside the server browser,
        // so an ancestor check is used instead of equality.
        VOREL_WAIT_UNTIL(QApplication::focusWidget() && target->isAncestorOf(QApplication::focusWidget()));
    }

    // Finds the menu by its exact text, so a title with a mnemonic such as "&Edit" would not
    // match. The entry need only begin with "Paste". Null means not found, which the caller
    // asserts against.
    QAction* editMenuPaste() const
    {
        for (QAction* menu : window->window()->menuBar()->actions())
            if (menu->menu() && menu->text() == u"Edit"_s)
                for (QAction* entry : menu->menu()->actions())
                    if (entry->text().startsWith(u"Paste"_s))
                        return entry;
        return nullptr;
    }

    // There may be several bars in the window, one or more of them hidden; a click only makes
    // sense on a visible one.
    CommandToolButton* commandBarPaste() const
    {
        for (CommandBarButtons* bar : window->window()->findChildren<CommandBarButtons*>())
            if (bar->isVisible())
                return bar->pasteButton();
        return nullptr;
    }

    // Puts a new local file on the clipboard, pastes it into pane 1 by each
    // road and waits until `arrived` finds its contents there.
    void pasteByEachRoad(const std::function<QByteArray(const QString& name)>& arrived)
    {
        struct Road {
            const char* what;
            std::function<void()> paste;
        };
        const QList<Road> roads{
            {"the Edit menu",
             [this] {
                 focusPane();
                 // Looked up after the focus has moved, so the action is triggered in the state it
                 // has for pane 1. An action that is switched off ignores trigger(), which then
                 // shows as a file that never arrives.
                 QAction* paste = editMenuPaste();
                 ASSERT_NE(paste, nullptr);
                 paste->trigger();
             }},
            {"the command bar",
             [this] {
                 focusPane();
                 CommandToolButton* paste = commandBarPaste();
                 ASSERT_NE(paste, nullptr);
                 // The tooltip is printed because it can tell why the button is off.
                 EXPECT_TRUE(paste->isEnabled()) << paste->toolTip().toStdString();
                 QTest::mouseClick(paste, Qt::LeftButton);
             }},
            {"Ctrl+V",
             [this] {
                 focusPane();
                 QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
             }},
        };
        int number = 0;
        for (const Road& road : roads) {
            SCOPED_TRACE(road.what);
            // The number and a fresh UUID make the name unique, so neither an earlier road nor an
            // earlier run can have left a file that passes for this one, and no name conflict
            // arises.
            const QString name = u"pasted %1 %2.txt"_s.arg(++number).arg(QUuid::createUuid().toString(QUuid::Id128));
            // The contents name the road, for example "by Ctrl+V", and are never empty. An empty
            // answer from `arrived` therefore always means "not there yet".
            const QByteArray contents = QByteArray("by ") + road.what;
            TestFiles::writeFile(QFile::encodeName(local + u'/' + name), contents);
            // The clipboard takes ownership of the data, so a new object is made for each road and
            // not deleted here.
            auto* data = new QMimeData;
            data->setUrls({QUrl::fromLocalFile(local + u'/' + name)});
            QGuiApplication::clipboard()->setMimeData(data);
            beeps = 0;
            alerts.clear();
            road.paste();
            // Compares contents and not mere existence, so a file still being written is waited
            // out. The same comparison follows as an expectation that reports the beeps and alerts
            // of this road.
            VOREL_WAIT_UNTIL(arrived(name) == contents, 30000);
            EXPECT_EQ(arrived(name), contents) << "beeps: " << beeps << "; " << alerts.join(u" | "_s).toStdString();
            EXPECT_EQ(beeps, 0);
            EXPECT_TRUE(QFile::exists(local + u'/' + name)) << "a paste copies";
        }
    }

    QString local;
    int beeps = 0;
    QStringList alerts;
    // Declared after the members that the hooks write to, so it is destroyed before them. The
    // window pointer below comes from the coordinator and is not deleted here.
    std::unique_ptr<AppCoordinator> coordinator;
    RuduzovaWindowController* window = nullptr;
};

TEST_F(PasteRoadsTest, IntoAFolderPane)
{
    const QString into = QDir(TestHome::makeScratchFolder(u"into"_s)).canonicalPath();
    PaneModel& tab = model().pane(1).active();
    // focusPane() gives the keyboard to the pane's table, so the tab is put into the view that
    // shows one.
    tab.setViewMode(FileViewMode::details);
    tab.navigate(QUrl::fromLocalFile(into), QSet<QString>());
    VOREL_WAIT_UNTIL(!tab.isLoading() && tab.url() == QUrl::fromLocalFile(into));
    pasteByEachRoad([&](const QString& name) { return TestFiles::readFile(into + u'/' + name); });
}

// The server's root is also reachable as a local folder, so arrival is checked on disk and not
// through the FTP connection that made the copy.
TEST_F(PasteRoadsTest, IntoAnFTPPane)
{
    VOREL_REQUIRE_SERVER("ftp");
    // The process id keeps test runs going on at the same time apart. A folder left by an earlier
    // process with the same id is removed before the new one is made.
    const QString workName = u"paste-roads-"_s + QString::number(::getpid());
    const QString work = pasteServerValue("ftp", "VOREL_FTP_PLAIN_ROOT") + u'/' + workName;
    QDir(work).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(work));
    // The server writes as its login user, who must own the folder for an upload to succeed.
    TestFiles::giveTo(pasteServerValue("ftp", "VOREL_FTP_USER").toUtf8().constData(), work);
    auto ftp = std::make_shared<FTPModel>();
    ftp->alertPresenter = [](const Alert&) { return 0; };
    ftp->setServer(FTPServer(pasteServerValue("ftp", "VOREL_FTP_HOST"), pasteServerValue("ftp", "VOREL_FTP_PLAIN_PORT").toInt(),
                             pasteServerValue("ftp", "VOREL_FTP_USER"), FTPServer::Security::plain, u'/' + workName,
                             false));
    ftp->setPassword(pasteServerValue("ftp", "VOREL_FTP_PASSWORD"));
    ftp->connect();
    // Waits for a connection or an error, so a refused login ends the wait early and the assertion
    // below can print its reason.
    VOREL_WAIT_UNTIL(!ftp->isBusy() && (ftp->isConnected() || ftp->error()), 30000);
    ASSERT_TRUE(ftp->isConnected()) << ftp->error().value_or(QString()).toStdString();
    showServer(RemoteConnection(ftp));
    pasteByEachRoad([&](const QString& name) { return TestFiles::readFile(work + u'/' + name); });
    QDir(work).removeRecursively();
}

TEST_F(PasteRoadsTest, IntoAWebDAVPane)
{
    VOREL_REQUIRE_SERVER("webdav");
    const QString workName = u"paste-roads-"_s + QString::number(::getpid());
    const QString work = pasteServerValue("webdav", "VOREL_WEBDAV_ROOT") + u'/' + workName;
    QDir(work).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(work));
    // The web server's account on Debian-like systems; it is the one that creates the uploaded
    // files, so the folder has to be its own.
    TestFiles::giveTo("www-data", work);
    auto dav = std::make_shared<WebDAVModel>();
    dav->alertPresenter = [](const Alert&) { return 0; };
    // The address is joined as scheme, host, colon, port and path. No slash is put between port
    // and path, so the configured path must begin with one.
    dav->setServer(WebDAVServer{u"https://"_s + pasteServerValue("webdav", "VOREL_WEBDAV_HOST") + u':'
                                    + pasteServerValue("webdav", "VOREL_WEBDAV_HTTPS_PORT")
                                    + pasteServerValue("webdav", "VOREL_WEBDAV_PATH"),
                                pasteServerValue("webdav", "VOREL_WEBDAV_USER"), u'/' + workName, true});
    dav->setPassword(pasteServerValue("webdav", "VOREL_WEBDAV_PASSWORD"));
    dav->connect();
    VOREL_WAIT_UNTIL(!dav->isBusy() && (dav->isConnected() || dav->error()), 30000);
    ASSERT_TRUE(dav->isConnected()) << dav->error().value_or(QString()).toStdString();
    showServer(RemoteConnection(dav));
    pasteByEachRoad([&](const QString& name) { return TestFiles::readFile(work + u'/' + name); });
    QDir(work).removeRecursively();
}

TEST_F(PasteRoadsTest, IntoAnObjectStorePane)
{
    VOREL_REQUIRE_SERVER("s3");
    // Ends in a slash, so prefix plus file name gives the object's key: "paste-roads-<uuid>/" and
    // "x.txt" become "paste-roads-<uuid>/x.txt".
    const QString prefix = u"paste-roads-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'/';
    // A client apart from the pane's own model, so the check does not rest on what the pane
    // believes it has uploaded.
    const S3Client bucket(TestServerModels::bucketConfig(prefix), TestServerModels::bucketSecret());
    const std::shared_ptr<ObjectStoreModel> store = TestServerModels::bucket(prefix);
    store->connect();
    VOREL_WAIT_UNTIL(!store->isBusy(), 30000);
    ASSERT_TRUE(store->isConnected()) << store->error().value_or(QString()).toStdString();
    showServer(RemoteConnection(store));
    const QString fetched = TestHome::makeScratchFolder(u"fetched"_s);
    pasteByEachRoad([&](const QString& name) -> QByteArray {
        const QString to = fetched + u'/' + name;
        // The download fails as long as the object is not there; the empty answer keeps the wait
        // polling, and the next poll asks the bucket again.
        if (!bucket.download(prefix + name, QUrl::fromLocalFile(to)))
            return {};
        return TestFiles::readFile(to);
    });
}

// The ssh client reads its home from passwd: the SFTP case runs as a
// throwaway user whose home is the test's.
TEST(PasteRoadsAsUser, IntoAnSFTPPane)
{
    VOREL_MAKE_SSH_USER(user);
    // With the server's host key already known, the ssh client has no reason to ask about an
    // unknown host. The file must be in place before the child process starts.
    ASSERT_TRUE(user.copyIn(SSHTestLogin::sshdValue("VOREL_SSHD_KNOWN_HOSTS"), u".ssh/known_hosts"_s, 0600));
    const QString remote = SSHTestLogin::sshdValue("VOREL_SSHD_DATA") + u"/paste-roads-"_s
        + QString::number(::getpid());
    QDir(remote).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(remote));
    ::chmod(QFile::encodeName(remote).constData(), 0755);
    // Starts the test below by its full name, so renaming that test or its fixture must be
    // followed here. The remote folder's path travels in the environment.
    SSHTestLogin::runAsThrowawayUser(u"PasteRoadsTest.DISABLED_IntoAnSFTPPane"_s, user,
                                     {{u"VOREL_TEST_REMOTE"_s, remote}});
    QDir(remote).removeRecursively();
}

// The DISABLED_ prefix keeps it out of an ordinary run, where the throwaway user and its home are
// missing. The assertion on the next line stops it when disabled tests are run by hand.
TEST_F(PasteRoadsTest, DISABLED_IntoAnSFTPPane)
{
    ASSERT_TRUE(SSHTestLogin::isRunningAsChild());
    const QString remote = qEnvironmentVariable("VOREL_TEST_REMOTE");
    SFTPServer server = SSHTestLogin::keyServer();
    // The pane opens in this folder, so the pastes land where the check reads them back from disk.
    server.startPath = remote;
    auto sftp = std::make_shared<SFTPModel>();
    sftp->setServer(server);
    sftp->connect();
    VOREL_WAIT_UNTIL(!sftp->isBusy() && (sftp->isConnected() || sftp->error()), 30000);
    ASSERT_TRUE(sftp->isConnected()) << sftp->error().value_or(QString()).toStdString();
    showServer(RemoteConnection(sftp));
    pasteByEachRoad([&](const QString& name) { return TestFiles::readFile(remote + u'/' + name); });
    sftp->disconnect();
}

} // namespace
