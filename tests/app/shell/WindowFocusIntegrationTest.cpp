// Where the keyboard goes in an explorer window: Tab and Shift+Tab between
// the window's areas, back to the list after a typed path or Escape in the
// search field, to the list of a place opened from the sidebar or of a pane
// whose server was signed out of or into, and along the sidebar's rows. The
// window is the coordinator's, with its menu bar, on folders of real files
// and the test servers (the object store; the sshd, whose client side runs
// as a throwaway user, tests/support/SSHTestLogin.h); keys go to whatever
// widget has the focus.

#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/filelist/FileTableView.h"
#include "app/objectstore/ObjectStoreKeychain.h"
#include "app/objectstore/views/ObjectStoreConnectForm.h"
#include "app/objectstore/views/ObjectStoreTableView.h"
#include "app/objectstore/views/ObjectStoreView.h"
#include "app/platform/SystemBeep.h"
#include "app/remote/FTPModel.h"
#include "app/remote/ObjectStoreModel.h"
#include "app/remote/RemoteConnection.h"
#include "app/remote/SFTPModel.h"
#include "app/remotefolder/RemoteFolderBrowser.h"
#include "app/remotefolder/RemoteFolderView.h"
#include "app/sftp/RemoteBrowserView.h"
#include "app/sftp/SFTPConnectForm.h"
#include "app/sftp/SFTPTableView.h"
#include "app/sftp/SFTPView.h"
#include "app/shell/AppCoordinator.h"
#include "app/sidebar/SidebarModel.h"
#include "app/sidebar/views/NavRow.h"
#include "app/sidebar/views/SidebarView.h"
#include "app/window/AddressBar.h"
#include "app/window/FolderSearchField.h"
#include "app/window/PaneChrome.h"
#include "app/window/PaneView.h"
#include "app/window/RuduzovaView.h"
#include "app/window/RuduzovaWindowController.h"
#include "app/window/TabBar.h"
#include "app/window/SidebarSplit.h"
#include "core/platform/AppPaths.h"
#include "core/remote/FTPServer.h"
#include "core/remote/S3Client.h"

#include "tests/support/ExplorerWindow.h"
#include "tests/support/SSHTestLogin.h"
#include "tests/support/TestHome.h"
#include "tests/support/TestServerModels.h"
#include "tests/support/TestServers.h"
#include "tests/support/WaitUntil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTreeWidget>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUuid>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// What a row of the focus table clicks: something that changes what the
// pane shows.
enum class Target { place, network, recents, otherTab, signOut, signIn };
// The server a row shows in the pane first.
enum class Server { none, objectStore, ftp, sftp };

const struct ClickCase {
    const char* name;
    Target target;
    Server server;
    int pane;
} clickCases[] = {
    {"a place in the sidebar, left pane", Target::place, Server::none, 0},
    {"Network in the sidebar, left pane", Target::network, Server::none, 0},
    {"Recents in the sidebar, left pane", Target::recents, Server::none, 0},
    {"a tab of the strip, left pane", Target::otherTab, Server::none, 0},
    {"a tab of the strip, right pane", Target::otherTab, Server::none, 1},
    {"Disconnect of a bucket, right pane", Target::signOut, Server::objectStore, 1},
    {"Disconnect of a bucket, left pane", Target::signOut, Server::objectStore, 0},
    {"Connect in a bucket's login form, left pane", Target::signIn, Server::objectStore, 0},
    {"Log In in an FTP login form, left pane", Target::signIn, Server::ftp, 0},
    {"the eject of an SFTP server, left pane", Target::signOut, Server::sftp, 0},
    {"the eject of an SFTP server, right pane", Target::signOut, Server::sftp, 1},
    {"Connect in an SFTP login form, left pane", Target::signIn, Server::sftp, 0},
    {"Connect in an SFTP login form, right pane", Target::signIn, Server::sftp, 1},
};

QString serverValue(const char* server, const char* key)
{
    return TestServers::value(QString::fromLatin1(server), QString::fromLatin1(key)).value_or(QString());
}

class WindowFocusTest : public ExplorerWindowTest {
protected:
    void SetUp() override
    {
        makeRoot(u"focus"_s);
        ASSERT_NO_FATAL_FAILURE(openWindow());
        for (const int index : {0, 1}) {
            pane(index).setViewMode(FileViewMode::details);
            show(index, index == 0 ? u"left"_s : u"right"_s, {u"b.txt"_s, u"a.txt"_s, u"c.txt"_s});
        }
    }
    void TearDown() override
    {
        // The sidebar is the application's: the places a case added go with it.
        for (const SidebarModel::Place& place : QList<SidebarModel::Place>(SidebarModel::shared().favorites()))
            if (place.url.toLocalFile().startsWith(root + u'/'))
                SidebarModel::shared().removeFavorite(place.url);
        ExplorerWindowTest::TearDown();
        ObjectStoreKeychain::resetBackend();
    }

    // Runs the rows of the focus table that sign in with ssh, or the others.
    void clickIntoEachPane(bool withSSH);

    // A server of the kind, signed in or, as a restored tab leaves it, only
    // filled in; none when its test server is not running. Its folder holds
    // two items and a folder "typed": in the bucket a prefix of its own, on
    // the FTP server a folder of this process, and the parent's folder on
    // the sshd (VOREL_TEST_REMOTE).
    std::optional<RemoteConnection> makeServer(Server server, bool signIn)
    {
        const char* names[] = {"", "s3", "ftp", "sshd"};
        if (TestServers::values(QString::fromLatin1(names[int(server)])).isEmpty()) {
            ADD_FAILURE() << "test server " << names[int(server)] << " is not running (see tests/servers/README.md)";
            return std::nullopt;
        }
        std::optional<RemoteConnection> made;
        const auto signedIn = [&](RemoteBrowserModel& browser) {
            return !signIn || QTest::qWaitFor([&] { return !browser.isBusy() && browser.isConnected(); },
                                              vorelWaitMilliseconds(30000));
        };
        switch (server) {
        case Server::none:
            break;
        case Server::objectStore: {
            ObjectStoreKeychain::Backend& keychain = ObjectStoreKeychain::backend();
            keychain.read = [](const QString&, QObject*, const auto& answer) { answer(std::nullopt); };
            keychain.write = [](const QString&, const QString&, QObject*, const auto& done) { done(true); };
            keychain.remove = [](const QString&, QObject*, const auto& done) { done(true); };
            const QString prefix = u"focus-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'/';
            const S3Client bucket(TestServerModels::bucketConfig(prefix), TestServerModels::bucketSecret());
            for (const QString& folder : {u"inner/"_s, u"typed/"_s})
                EXPECT_TRUE(bucket.createFolder(prefix + folder)) << folder.toStdString();
            const std::shared_ptr<ObjectStoreModel> store = TestServerModels::bucket(prefix);
            store->setAdvancedEndpoint(true); // as a restored bucket of its own server
            if (signIn)
                store->connect();
            made = RemoteConnection(store);
            typedServerPath_ = prefix + u"typed"_s;
            break;
        }
        case Server::ftp: {
            const QString folder = u"/focus-"_s + QString::number(::getpid());
            const QString onDisk = serverValue("ftp", "VOREL_FTP_PLAIN_ROOT") + folder;
            EXPECT_TRUE(QDir().mkpath(onDisk + u"/typed"_s));
            EXPECT_TRUE(QFile(onDisk + u"/one.txt"_s).open(QIODevice::WriteOnly));
            auto ftp = std::make_shared<FTPModel>();
            ftp->alertPresenter = [](const Alert&) { return 0; };
            ftp->setServer(FTPServer(serverValue("ftp", "VOREL_FTP_HOST"),
                                     serverValue("ftp", "VOREL_FTP_PLAIN_PORT").toInt(),
                                     serverValue("ftp", "VOREL_FTP_USER"), FTPServer::Security::plain, folder, false));
            ftp->setPassword(serverValue("ftp", "VOREL_FTP_PASSWORD"));
            if (signIn)
                ftp->connect();
            made = RemoteConnection(ftp);
            typedServerPath_ = folder + u"/typed"_s;
            break;
        }
        case Server::sftp: {
            const QString remote = qEnvironmentVariable("VOREL_TEST_REMOTE");
            SFTPServer signInTo = SSHTestLogin::keyServer();
            signInTo.startPath = remote;
            auto sftp = std::make_shared<SFTPModel>();
            sftp->setServer(signInTo);
            if (signIn)
                sftp->connect();
            made = RemoteConnection(sftp);
            typedServerPath_ = remote + u"/typed"_s;
            break;
        }
        }
        if (made && !signedIn(*made->browser())) {
            ADD_FAILURE() << "not signed in: " << made->browser()->error().value_or(QString()).toStdString();
            return std::nullopt;
        }
        return made;
    }
    // The folder of the last server made that a typed path opens, and
    // whether the server shows it.
    QString typedServerPath_;
    bool showsTypedPath(const RemoteConnection& server) const
    {
        if (server.browser()->isBusy())
            return false;
        if (const std::shared_ptr<ObjectStoreModel> store = server.objectStore())
            return store->prefix() == typedServerPath_ + u'/';
        if (const std::shared_ptr<SFTPModel> sftp = server.sftp())
            return sftp->path() == typedServerPath_;
        return server.ftp() && server.ftp()->path() == typedServerPath_;
    }

    // Opens the server in the active pane, once the window model has taken
    // in which pane that is (on its next turn, as after a user's click).
    void openServer(const RemoteConnection& server)
    {
        QCoreApplication::processEvents();
        model().openRemote(server);
    }

    // What the pane's server browser shows: its list, the button that
    // signs out and the login form's button; null while none shows.
    QWidget* serverContent(int index) const
    {
        auto* browser = qobject_cast<RemoteBrowserView*>(view->paneView(index)->special());
        return browser ? browser->content() : nullptr;
    }
    QAbstractItemView* serverList(int index) const
    {
        QWidget* content = serverContent(index);
        if (auto* sftp = qobject_cast<SFTPView*>(content))
            return sftp->table();
        if (auto* store = qobject_cast<ObjectStoreView*>(content))
            return store->table();
        if (auto* folder = qobject_cast<RemoteFolderView*>(content); folder && folder->browser())
            return folder->browser()->list();
        return nullptr;
    }
    QAbstractButton* signOutButton(int index) const
    {
        QWidget* content = serverContent(index);
        if (auto* sftp = qobject_cast<SFTPView*>(content))
            return sftp->ejectButton();
        if (auto* store = qobject_cast<ObjectStoreView*>(content))
            return store->disconnectButton();
        return nullptr;
    }
    QAbstractButton* signInButton(int index) const
    {
        QWidget* content = serverContent(index);
        if (auto* sftp = qobject_cast<SFTPView*>(content))
            return sftp->connectForm()->connectButton();
        if (auto* store = qobject_cast<ObjectStoreView*>(content))
            return store->connectForm()->connectButton();
        if (auto* folder = qobject_cast<RemoteFolderView*>(content))
            return folder->loginButton();
        return nullptr;
    }

    // A click on the first row of a server's list, once it lists one: its
    // pane takes the keys.
    void clickFirstRow(int index, QAbstractItemView* list)
    {
        VOREL_WAIT_UNTIL(list->isVisible() && list->model() && list->model()->rowCount() > 0, 30000);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        VOREL_WAIT_UNTIL(QApplication::focusWidget() == list && model().activePaneIndex() == index);
    }

    // Makes the folder holding the files and shows it in the pane, listed.
    void show(int index, const QString& relative, const QStringList& files)
    {
        ASSERT_TRUE(QDir().mkpath(path(relative)));
        for (const QString& name : files) {
            QFile file(path(relative + u'/' + name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        pane(index).navigate(url(relative), QSet<QString>());
        VOREL_WAIT_UNTIL(pane(index).url() == url(relative) && !pane(index).isLoading()
                         && pane(index).items().size() == files.size());
    }

    void focusList(int index)
    {
        VOREL_WAIT_UNTIL(list(index) != nullptr && list(index)->model()->rowCount() > 0);
        list(index)->setFocus(Qt::MouseFocusReason);
        VOREL_WAIT_UNTIL(list(index)->hasFocus());
    }
    AddressRow* addressRow() const { return qobject_cast<AddressRow*>(view->paneChrome()->locationRow()); }

    // The title of the row drawn with the keys' frame, empty when none is.
    QString keyboardRowTitle() const
    {
        QString title;
        for (const SidebarList::Row& row : sidebar()->rows())
            if (auto* navRow = qobject_cast<NavRow*>(row.widget); navRow && navRow->isKeyboardFocused())
                title += navRow->title();
        return title;
    }

    // The area that holds the keyboard: "address" (the path as a field),
    // "sidebar", "list 0", "list 1", or the focused widget's class.
    QString area() const
    {
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return u"nothing"_s;
        const auto inside = [focus](const QWidget* area) { return area && (area == focus || area->isAncestorOf(focus)); };
        if (addressRow() && addressRow()->addressBar() && focus == addressRow()->addressBar()->editor()
            && addressRow()->addressBar()->isEditing())
            return u"address"_s;
        if (inside(view->sidebarSplit()->sidebar()))
            return u"sidebar"_s;
        for (const int index : {0, 1})
            if (focus == list(index))
                return u"list "_s + QString::number(index);
        return QString::fromLatin1(focus->metaObject()->className());
    }
};

TEST_F(WindowFocusTest, TabAndShiftTabWalkTheWindowsAreas)
{
    const struct {
        const char* name;
        SplitMode split;
        int startList;
        Qt::KeyboardModifiers modifiers;
        QStringList walk;
    } cases[] = {
        {"Tab in a split window", SplitMode::horizontal, 0, Qt::NoModifier,
         {u"list 1"_s, u"address"_s, u"sidebar"_s, u"list 0"_s}},
        {"Shift+Tab in a split window", SplitMode::horizontal, 0, Qt::ShiftModifier,
         {u"sidebar"_s, u"address"_s, u"list 1"_s, u"list 0"_s}},
        {"Tab from the second list", SplitMode::horizontal, 1, Qt::NoModifier,
         {u"address"_s, u"sidebar"_s, u"list 0"_s, u"list 1"_s}},
        {"Tab in one pane", SplitMode::single, 0, Qt::NoModifier, {u"address"_s, u"sidebar"_s, u"list 0"_s}},
        {"Shift+Tab in one pane", SplitMode::single, 0, Qt::ShiftModifier, {u"sidebar"_s, u"address"_s, u"list 0"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model().setSplitMode(c.split);
        focusList(c.startList);
        for (const QString& expected : c.walk) {
            press(Qt::Key_Tab, c.modifiers);
            VOREL_WAIT_UNTIL(area() == expected, 2000);
        }
        VOREL_WAIT_UNTIL(!addressRow()->addressBar()->isEditing()); // leaving the address ends its editing
    }
    EXPECT_EQ(pane(0).url(), url(u"left"_s)) << "nothing navigated";
    EXPECT_EQ(beeps, 0);
}

TEST_F(WindowFocusTest, ATypedPathAndEscapeInTheSearchGiveTheKeysBackToTheList)
{
    model().setSplitMode(SplitMode::horizontal);
    for (const int index : {0, 1}) {
        SCOPED_TRACE(index);
        const QString target = index == 0 ? u"left/typed"_s : u"right/typed"_s;
        show(index, target, {u"one.txt"_s, u"two.txt"_s, u"three.txt"_s});
        pane(index).navigate(url(index == 0 ? u"left"_s : u"right"_s), QSet<QString>());
        VOREL_WAIT_UNTIL(!pane(index).isLoading() && pane(index).items().size() == 4);

        // Ctrl+L, the path, Return.
        focusList(index);
        press(Qt::Key_L, Qt::ControlModifier);
        VOREL_WAIT_UNTIL(area() == u"address"_s);
        QLineEdit* field = addressRow()->addressBar()->editor();
        field->selectAll();
        QTest::keyClicks(field, path(target));
        QTest::keyClick(field, Qt::Key_Return);
        VOREL_WAIT_UNTIL(pane(index).url() == url(target) && list(index)->model()->rowCount() == 3);
        VOREL_WAIT_UNTIL(area() == u"list "_s + QString::number(index));
        VOREL_WAIT_UNTIL(list(index)->currentIndex().row() == 0);
        EXPECT_EQ(model().activePaneIndex(), index);
        EXPECT_TRUE(pane(index).selection().isEmpty());
        // The arrows go on from the first row.
        const QList<FileItem>& rows = list(index)->coordinator()->rows();
        press(Qt::Key_Down);
        VOREL_WAIT_UNTIL(pane(index).selection() == QSet<QUrl>{rows.at(1).url});

        // Escape in the search field: the search cleared, the keys back in the list.
        QLineEdit* search = addressRow()->searchField()->textField();
        QTest::mouseClick(search, Qt::LeftButton);
        VOREL_WAIT_UNTIL(search->hasFocus());
        QTest::keyClicks(search, u"t"_s);
        VOREL_WAIT_UNTIL(pane(index).filterText() == u"t"_s);
        QTest::keyClick(search, Qt::Key_Escape);
        EXPECT_EQ(pane(index).filterText(), QString());
        VOREL_WAIT_UNTIL(area() == u"list "_s + QString::number(index));
    }
    EXPECT_EQ(beeps, 0);
}

TEST_F(WindowFocusTest, APlaceClickedInTheSidebarTakesTheKeysInItsList)
{
    model().setSplitMode(SplitMode::single);
    for (const QString& made : {u"place/inner"_s, u"place/apple.txt"_s, u"place/cherry.txt"_s}) {
        if (made.endsWith(u".txt"_s))
            ASSERT_TRUE(QFile(path(made)).open(QIODevice::WriteOnly));
        else
            ASSERT_TRUE(QDir().mkpath(path(made)));
    }
    SidebarModel::shared().addFavorite(url(u"place"_s));
    const QString title = u"place"_s;
    focusList(0);

    const auto clickPlace = [&] {
        NavRow* row = nullptr;
        VOREL_WAIT_UNTIL((row = sidebarRow(title)) != nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        VOREL_WAIT_UNTIL(pane(0).url() == url(u"place"_s) && !pane(0).isLoading());
        VOREL_WAIT_UNTIL(list(0)->model()->rowCount() == 3);
        VOREL_WAIT_UNTIL(area() == u"list 0"_s);
    };

    // Back from the place with Alt+Left: the arrows act in the folder before it.
    clickPlace();
    press(Qt::Key_Left, Qt::AltModifier);
    VOREL_WAIT_UNTIL(pane(0).url() == url(u"left"_s) && !pane(0).isLoading());
    VOREL_WAIT_UNTIL(area() == u"list 0"_s);
    press(Qt::Key_Down);
    VOREL_WAIT_UNTIL(pane(0).selection().size() == 1);

    // In the place: Down, Down; type-ahead; Return opens the folder chosen.
    clickPlace();
    const QList<FileItem>& rows = list(0)->coordinator()->rows();
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    VOREL_WAIT_UNTIL(pane(0).selection() == QSet<QUrl>{rows.at(2).url});
    QTest::keyClicks(QApplication::focusWidget(), u"inn"_s);
    VOREL_WAIT_UNTIL(pane(0).selection() == QSet<QUrl>{url(u"place/inner"_s)});
    press(Qt::Key_Return);
    VOREL_WAIT_UNTIL(pane(0).url() == url(u"place/inner"_s));
    VOREL_WAIT_UNTIL(area() == u"list 0"_s);
    EXPECT_EQ(beeps, 0);
}

void WindowFocusTest::clickIntoEachPane(bool withSSH)
{
    model().setSplitMode(SplitMode::horizontal);
    ASSERT_TRUE(QDir().mkpath(path(u"place"_s)));
    ASSERT_TRUE(QFile(path(u"place/one.txt"_s)).open(QIODevice::WriteOnly));
    SidebarModel::shared().addFavorite(url(u"place"_s));
    const QString home[] = {u"left"_s, u"right"_s};
    for (const QString& folder : home) {
        ASSERT_TRUE(QDir().mkpath(path(folder + u"/typed"_s)));
        ASSERT_TRUE(QFile(path(folder + u"/typed/t.txt"_s)).open(QIODevice::WriteOnly));
    }
    for (const ClickCase& c : clickCases) {
        if ((c.server == Server::sftp) != withSSH)
            continue;
        SCOPED_TRACE(c.name);
        const int other = 1 - c.pane;
        const QString typed = home[c.pane] + u"/typed"_s;
        for (const int index : {0, 1}) {
            pane(index).navigate(url(home[index]), QSet<QString>());
            VOREL_WAIT_UNTIL(pane(index).url() == url(home[index]) && !pane(index).isLoading()
                             && pane(index).items().size() == 4);
        }
        focusList(c.pane);
        VOREL_WAIT_UNTIL(model().activePaneIndex() == c.pane);

        // A server row opens its server in the pane first, signed in to
        // sign out of, else to sign in to.
        std::optional<RemoteConnection> server;
        if (c.server != Server::none) {
            server = makeServer(c.server, c.target == Target::signOut);
            ASSERT_TRUE(server);
            openServer(*server);
        }
        switch (c.target) {
        case Target::place:
        case Target::network:
        case Target::recents: {
            const QString title = c.target == Target::place     ? u"place"_s
                                  : c.target == Target::network ? u"Network"_s
                                                                : u"Recents"_s;
            NavRow* row = nullptr;
            VOREL_WAIT_UNTIL((row = sidebarRow(title)) != nullptr);
            QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
            if (c.target == Target::place)
                VOREL_WAIT_UNTIL(pane(c.pane).url() == url(u"place"_s) && !pane(c.pane).isLoading());
            else if (c.target == Target::network)
                VOREL_WAIT_UNTIL(view->paneView(c.pane)->special() != nullptr);
            else
                VOREL_WAIT_UNTIL(pane(c.pane).virtualLocation().has_value());
            break;
        }
        case Target::otherTab: {
            PaneTabs& tabs = model().pane(c.pane);
            const QUuid first = tabs.activeID();
            tabs.addTab(url(home[c.pane]), {}, true);
            focusList(c.pane);
            VOREL_WAIT_UNTIL(view->tabBar() && view->tabBar()->buttons().size() == 2);
            QTest::mouseClick(view->tabBar()->buttons().at(0), Qt::LeftButton, {}, QPoint(40, 10));
            VOREL_WAIT_UNTIL(tabs.activeID() == first);
            break;
        }
        case Target::signOut: {
            // The server's list clicked into, then its Disconnect.
            QAbstractItemView* rows = nullptr;
            VOREL_WAIT_UNTIL((rows = serverList(c.pane)) != nullptr);
            clickFirstRow(c.pane, rows);
            QTest::mouseClick(signOutButton(c.pane), Qt::LeftButton);
            // The pane shows its folder again.
            VOREL_WAIT_UNTIL(view->paneView(c.pane)->special() == nullptr && pane(c.pane).url() == url(home[c.pane])
                             && !pane(c.pane).isLoading() && list(c.pane) != nullptr);
            break;
        }
        case Target::signIn: {
            QAbstractButton* button = nullptr;
            VOREL_WAIT_UNTIL((button = signInButton(c.pane)) != nullptr && button->isVisible() && button->isEnabled());
            QTest::mouseClick(button, Qt::LeftButton);
            VOREL_WAIT_UNTIL(server->browser()->isConnected() && !server->browser()->isBusy()
                             && serverList(c.pane) && serverList(c.pane)->isVisible(), 30000)
                << server->browser()->error().value_or(QString()).toStdString();
            break;
        }
        }
        QTest::qWait(50); // the pane's new content settles
        const bool stillActive = model().activePaneIndex() == c.pane;
        EXPECT_TRUE(stillActive) << "the active pane is " << model().activePaneIndex();

        // Ctrl+L, the path, Return: it opens in the pane clicked into.
        if (stillActive) {
            const bool signedIn = c.target == Target::signIn;
            press(Qt::Key_L, Qt::ControlModifier);
            QLineEdit* field = nullptr;
            VOREL_WAIT_UNTIL((field = qobject_cast<QLineEdit*>(QApplication::focusWidget())) != nullptr);
            field->selectAll();
            QTest::keyClicks(field, signedIn ? typedServerPath_ : path(typed));
            QTest::keyClick(field, Qt::Key_Return);
            if (signedIn) {
                VOREL_WAIT_UNTIL(showsTypedPath(*server), 30000);
                VOREL_WAIT_UNTIL(QApplication::focusWidget() == serverList(c.pane));
            } else {
                VOREL_WAIT_UNTIL(pane(c.pane).url() == url(typed) && !pane(c.pane).isLoading());
                VOREL_WAIT_UNTIL(area() == u"list "_s + QString::number(c.pane));
            }
            EXPECT_EQ(pane(other).url(), url(home[other]));
            EXPECT_EQ(model().activePaneIndex(), c.pane);
        }

        // Back to one tab a pane, showing its folder, for the next case.
        if (server) {
            model().closeRemote(*server);
            VOREL_WAIT_UNTIL(view->paneView(c.pane)->special() == nullptr);
        }
        for (const int index : {0, 1})
            model().pane(index).closeOtherTabs(model().pane(index).activeID());
    }
    if (!withSSH)
        QDir(serverValue("ftp", "VOREL_FTP_PLAIN_ROOT") + u"/focus-"_s + QString::number(::getpid())).removeRecursively();
    EXPECT_EQ(beeps, 0);
}

// Each click acts in the pane whose list has the keys; afterwards that pane
// is still the active one, and Ctrl+L with a typed path opens the path
// there, not in the other pane.
TEST_F(WindowFocusTest, TheKeysActInThePaneTheUserClickedInto)
{
    clickIntoEachPane(false);
}

// The SFTP rows: ssh reads its home from passwd, so they run as a throwaway
// user whose home is the test's.
TEST(WindowFocusAsUser, TheKeysActInThePaneTheUserClickedIntoOnAnSFTPServer)
{
    VOREL_MAKE_SSH_USER(user);
    ASSERT_TRUE(user.copyIn(SSHTestLogin::sshdValue("VOREL_SSHD_KNOWN_HOSTS"), u".ssh/known_hosts"_s, 0600));
    const QString remote =
        SSHTestLogin::sshdValue("VOREL_SSHD_DATA") + u"/focus-"_s + QString::number(::getpid());
    QDir(remote).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(remote + u"/typed"_s));
    ASSERT_TRUE(QFile(remote + u"/one.txt"_s).open(QIODevice::WriteOnly));
    for (const QString& made : QStringList{remote, remote + u"/typed"_s})
        ::chmod(QFile::encodeName(made).constData(), 0755);
    SSHTestLogin::runAsThrowawayUser(u"WindowFocusTest.DISABLED_TheKeysActInThePaneTheUserClickedIntoOnAnSFTPServer"_s,
                                     user, {{u"VOREL_TEST_REMOTE"_s, remote}});
    QDir(remote).removeRecursively();
}

TEST_F(WindowFocusTest, DISABLED_TheKeysActInThePaneTheUserClickedIntoOnAnSFTPServer)
{
    ASSERT_TRUE(SSHTestLogin::isRunningAsChild());
    clickIntoEachPane(true);
}

TEST_F(WindowFocusTest, TheSidebarsTabStopMarksARowThatTheArrowsMoveAndReturnOpens)
{
    model().setSplitMode(SplitMode::single);
    show(0, u"first"_s, {u"one.txt"_s, u"four.txt"_s});
    show(0, u"second"_s, {u"two.txt"_s, u"three.txt"_s});
    for (const char* name : {"first", "second"})
        SidebarModel::shared().addFavorite(url(QString::fromLatin1(name)));
    VOREL_WAIT_UNTIL(sidebarRow(u"second"_s) != nullptr && sidebarRow(u"second"_s)->isCurrent());
    focusList(0);
    EXPECT_EQ(keyboardRowTitle(), QString()) << "no frame while the list has the keys";

    // Tab and Shift+Tab land on the row of the place the pane shows.
    press(Qt::Key_Tab);
    VOREL_WAIT_UNTIL(area() == u"address"_s);
    press(Qt::Key_Tab);
    VOREL_WAIT_UNTIL(area() == u"sidebar"_s);
    EXPECT_EQ(keyboardRowTitle(), u"second"_s);

    press(Qt::Key_Up);
    EXPECT_EQ(keyboardRowTitle(), u"first"_s);
    press(Qt::Key_Up);
    press(Qt::Key_Down);
    EXPECT_EQ(keyboardRowTitle(), u"first"_s);
    press(Qt::Key_Return);
    VOREL_WAIT_UNTIL(pane(0).url() == url(u"first"_s) && !pane(0).isLoading() && pane(0).items().size() == 2);
    VOREL_WAIT_UNTIL(area() == u"list 0"_s);
    EXPECT_EQ(keyboardRowTitle(), QString());
    press(Qt::Key_Down);
    VOREL_WAIT_UNTIL(pane(0).selection().size() == 1);

    // Back in the sidebar the frame is on the row now current; Space opens too.
    press(Qt::Key_Tab, Qt::ShiftModifier);
    VOREL_WAIT_UNTIL(area() == u"sidebar"_s);
    EXPECT_EQ(keyboardRowTitle(), u"first"_s);
    press(Qt::Key_Down);
    EXPECT_EQ(keyboardRowTitle(), u"second"_s);
    press(Qt::Key_Space);
    VOREL_WAIT_UNTIL(pane(0).url() == url(u"second"_s) && area() == u"list 0"_s);
    EXPECT_EQ(beeps, 0);
}

TEST_F(WindowFocusTest, AfterBackTheSidebarMarksOnlyThePlaceShown)
{
    model().setSplitMode(SplitMode::single);
    show(0, u"first"_s, {u"one.txt"_s});
    show(0, u"second"_s, {u"two.txt"_s});
    for (const char* name : {"first", "second"})
        SidebarModel::shared().addFavorite(url(QString::fromLatin1(name)));
    pane(0).navigate(url(u"first"_s), QSet<QString>());
    NavRow* row = nullptr;
    VOREL_WAIT_UNTIL((row = sidebarRow(u"second"_s)) != nullptr && sidebarRow(u"first"_s) && sidebarRow(u"first"_s)->isCurrent());

    // The pointer rests on the row it clicked while Alt+Left goes back.
    QWindow* screen = view->window()->windowHandle();
    // A pointer that moves over a row passes a few points of it; the
    // pointer's position is where a row made under it finds it.
    const auto movePointerTo = [screen](NavRow* onto, QPoint at) {
        for (const QPoint& step : {at - QPoint(4, 0), at - QPoint(2, 0), at}) {
            QCursor::setPos(onto->mapToGlobal(step));
            QTest::mouseMove(screen, screen->mapFromGlobal(onto->mapToGlobal(step)));
        }
    };
    movePointerTo(row, row->rect().center());
    VOREL_WAIT_UNTIL(row->isHovering());
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    VOREL_WAIT_UNTIL(pane(0).url() == url(u"second"_s) && area() == u"list 0"_s);
    VOREL_WAIT_UNTIL(sidebarRow(u"second"_s) && sidebarRow(u"second"_s)->isCurrent());
    press(Qt::Key_Left, Qt::AltModifier);
    VOREL_WAIT_UNTIL(pane(0).url() == url(u"first"_s));
    VOREL_WAIT_UNTIL(sidebarRow(u"first"_s) && sidebarRow(u"first"_s)->isCurrent());
    QStringList marked;
    for (const SidebarList::Row& entry : sidebar()->rows())
        if (auto* navRow = qobject_cast<NavRow*>(entry.widget); navRow && (navRow->isCurrent() || navRow->isHovering()))
            marked << navRow->title();
    EXPECT_EQ(marked.join(u", "_s).toStdString(), "first");

    // Moving the pointer shows where it is again.
    row = sidebarRow(u"second"_s);
    movePointerTo(row, row->rect().center() + QPoint(8, 0));
    EXPECT_TRUE(row->isHovering());
}

} // namespace
