/*
 * Drives a real RuduzovaView over the model that the fixture's makeWindow() builds and checks that
 * view and model stay in step in both directions. Some tests change the model (split, active pane,
 * drawer, open server) and look at the widgets; others click widgets and look at the model. Where
 * an update may arrive later, settle() or a bounded wait stands between the action and the check.
 * Tests about keyboard focus first go through showActive(), because QApplication::focusWidget() is
 * only meaningful while the window is active.
 */
#include "app/window/RuduzovaView.h"

#include "tests/app/explorer/WindowFixture.h"
#include "tests/support/FakeDesktopApp.h"
#include "tests/support/WaitUntil.h"

#include "app/explorer/RuduzovaTool.h"
#include "app/network/views/NetworkAddressRow.h"
#include "app/remotefolder/FTPView.h"
#include "app/remotefolder/RemoteFolderBrowser.h"
#include "app/remotefolder/WebDAVView.h"
#include "app/sftp/RemoteBrowserView.h"
#include "app/sftp/SFTPView.h"
#include "app/filelist/FileTableView.h"
#include "app/window/PaneChrome.h"
#include "app/window/PaneStatusBar.h"
#include "app/window/PaneView.h"
#include "app/window/TabBar.h"
#include "app/window/TerminalDrawer.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Flattens the menu into text, with a separator written as "-", so a test can compare order and
// grouping in one list comparison.
QStringList menuTitles(const QMenu& menu)
{
    QStringList titles;
    for (const QAction* action : menu.actions())
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return titles;
}

// Compares the whole text and returns the first match, or null when there is none. The menu keeps
// the action, so the pointer must not be used after the menu is gone.
QAction* actionTitled(const QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

class RuduzovaViewTest : public WindowFixture {
protected:
    // Shows the window at a working size as the active window, settled.
    bool showActive(RuduzovaView& view)
    {
        view.resize(1100, 700);
        view.show();
        view.activateWindow();
        // Returning false lets the caller's ASSERT_TRUE stop the test before it reads focus from a
        // window that never became active.
        if (!QTest::qWaitForWindowActive(&view))
            return false;
        settle();
        return true;
    }
};

TEST_F(RuduzovaViewTest, HeadersAndTheOutlineShowOnlyInASplitWindowAndTheChromeFollowsTheFocusedPane)
{
    auto model = makeWindow();
    RuduzovaView view(model.get());
    view.resize(1100, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.minimumSizeHint(), QSize(760, 440));
    EXPECT_FALSE(view.paneView(0)->header()->isVisible());
    EXPECT_FALSE(view.paneView(1)->isVisible());
    // Pane 0 is the active pane in the model here too, but an unsplit window does not mark it; the
    // same check turns true once the window is split below.
    EXPECT_FALSE(view.paneView(0)->isActive());
    ASSERT_TRUE(view.paneView(0)->body());
    EXPECT_TRUE(view.paneView(0)->body()->statusBar());

    model->changeSplitMode(SplitMode::vertical);
    settle();
    EXPECT_EQ(view.paneSplitter()->orientation(), Qt::Vertical);
    EXPECT_TRUE(view.paneView(0)->header()->isVisible());
    EXPECT_TRUE(view.paneView(1)->header()->isVisible());
    EXPECT_TRUE(view.paneView(0)->isActive());
    EXPECT_FALSE(view.paneView(1)->isActive());

    // The click goes to the header, not to the list inside the pane, so this covers the header's
    // own way of activating its pane.
    QTest::mouseClick(view.paneView(1)->header(), Qt::LeftButton, {}, QPoint(30, 10));
    settle();
    EXPECT_EQ(model->activePaneIndex(), 1);
    EXPECT_TRUE(view.paneView(1)->isActive());
    // The tab bar follows the focused pane: its single button now stands for the active tab of
    // pane 1. The pointers are compared, so an equal but different tab would fail.
    ASSERT_EQ(view.tabBar()->buttons().size(), 1);
    EXPECT_EQ(view.tabBar()->buttons().first()->tab().get(), &model->pane(1).active());

    // A tab opened in the second pane of the explorer layout joins the first.
    view.tabBar()->plusButton()->click();
    settle();
    // Pane 1 was active when the plus button was clicked, yet pane 0 is the one that grows from
    // one tab to two. Only its header shows a count, since a pane with a single tab hides the
    // label.
    ASSERT_EQ(model->pane(0).tabs().size(), 2);
    EXPECT_EQ(view.paneView(0)->header()->tabCountLabel()->text(), QStringLiteral("2 tabs"));
    EXPECT_FALSE(view.paneView(0)->header()->tabCountLabel()->isHidden());
    EXPECT_TRUE(view.paneView(1)->header()->tabCountLabel()->isHidden());
    EXPECT_EQ(view.paneView(0)->body()->pane(), &model->pane(0).active()) << "a new body for the new tab";
}

TEST_F(RuduzovaViewTest, AShownWindowKeepsItsActivePaneAndGivesItTheKeys)
{
    // Either pane, holding a folder or a server, as a restored window has it.
    const struct {
        int active;
        bool server;
    } cases[] = {{1, false}, {0, false}, {0, true}, {1, true}};
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << "active " << row.active << (row.server ? " server" : " folder"));
        auto model = makeWindow();
        model->changeSplitMode(SplitMode::horizontal);
        model->setActivePaneIndex(row.active);
        if (row.server)
            model->openRemote(webDAVConnection());
        // Opening the server must leave the chosen pane active; otherwise the checks after showing
        // the window would be about a different pane than the row names.
        ASSERT_EQ(model->activePaneIndex(), row.active);
        RuduzovaView view(model.get());
        ASSERT_TRUE(showActive(view));
        EXPECT_EQ(model->activePaneIndex(), row.active);
        // Asserted fatally because the next check passes this pointer on and its failure message
        // dereferences it.
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        // The exact widget is left open, since a folder and a server give the keys to different
        // ones; it only has to lie inside the active pane.
        EXPECT_TRUE(view.paneView(row.active)->isAncestorOf(QApplication::focusWidget()))
            << QApplication::focusWidget()->metaObject()->className();
    }
}

// A press in a folder pane's list makes that pane the active one even when
// the list kept the keys while the other pane became active (a press on a
// button there, which takes no keys).
TEST_F(RuduzovaViewTest, APressInAListThatKeptTheKeysActivatesItsPane)
{
    auto model = makeWindow();
    model->changeSplitMode(SplitMode::horizontal);
    model->setActivePaneIndex(0);
    RuduzovaView view(model.get());
    ASSERT_TRUE(showActive(view));
    FileTableView* left = view.paneView(0)->body()->table();
    ASSERT_NE(left, nullptr);
    left->setFocus();
    settle();
    // Changing the active pane through the model does not move the focus. That builds the state
    // under test: pane 1 active while the left list still has the keys, so the later press causes
    // no focus change that could activate pane 0.
    model->setActivePaneIndex(1);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), left) << "the keys stayed in the left list";
    // The press lands 4 pixels above the lower edge of the viewport, and goes to the viewport
    // because that is the widget which receives mouse events in a Qt item view.
    QTest::mouseClick(left->viewport(), Qt::LeftButton, {}, QPoint(40, left->viewport()->height() - 4));
    settle();
    EXPECT_EQ(model->activePaneIndex(), 0);
}

TEST_F(RuduzovaViewTest, ADropActivatesItsPaneEvenWithoutFileOperations)
{
    auto model = makeWindow();
    model->changeSplitMode(SplitMode::horizontal);
    settle();
    RuduzovaView view(model.get());
    // The window is never shown and the outcome of the copy is not looked at; the only expectation
    // is that the drop target, pane 1, becomes active.
    view.dropFiles(1, {folder("a")}, folder("b"), TransferKind::copy);
    EXPECT_EQ(model->activePaneIndex(), 1);
}

TEST_F(RuduzovaViewTest, TheDrawerShowsWhileTheModelHasOne)
{
    auto model = makeWindow();
    RuduzovaView view(model.get());
    EXPECT_FALSE(view.drawer());
    model->toggleDrawer();
    settle();
    ASSERT_TRUE(view.drawer());
    model->setShowsDrawer(false);
    settle();
    EXPECT_FALSE(view.drawer());
}

TEST_F(RuduzovaViewTest, ContextMenusComeFromTheWindowAndActOnTheirItems)
{
    // No program of this machine offers to open the text file.
    FakeDesktopApp::useOnlyTestApplications();
    QFile file(root + QStringLiteral("/home/notes.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    auto model = makeWindow();
    RuduzovaView view(model.get());
    view.resize(1100, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    PaneModel& pane = model->pane(0).active();
    // The folder is listed asynchronously, so row 0 exists only after this wait. The menu below is
    // asked for by that row number.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.items().size() == 1; }, vorelWaitMilliseconds(10000)));
    settle();
    FileTableView* table = view.paneView(0)->body()->table();
    ASSERT_TRUE(table);

    QMenu menu;
    // Fills the menu directly for row 0 without popping it up, which keeps a modal menu loop out
    // of the test.
    table->coordinator()->menuNeedsUpdate(menu, 0);
    const QStringList titles = menuTitles(menu);
    ASSERT_GE(titles.size(), 5);
    // Only the first four entries are fixed. The check above for at least five titles proves that
    // the menu goes on after "Cut".
    EXPECT_EQ(titles.mid(0, 4),
              (QStringList{QStringLiteral("Open"), QStringLiteral("Quick Look"), QStringLiteral("-"), QStringLiteral("Cut")}));
    QAction* copyPath = actionTitled(menu, QStringLiteral("Copy Path"));
    ASSERT_TRUE(copyPath);
    copyPath->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), root + QStringLiteral("/home/notes.txt"));
    EXPECT_EQ(view.paneView(0)->body()->statusBar()->countLabel()->text(), QStringLiteral("1 items"));
}

TEST_F(RuduzovaViewTest, AServerTabShowsItsBrowserWithThePanesCallbacks)
{
    auto model = makeWindow();
    RuduzovaView view(model.get());
    view.resize(1100, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Starts from one pane, so the horizontal split expected below can only come from opening the
    // server.
    model->changeSplitMode(SplitMode::single);
    settle();
    // A server opens beside the folder, in the second pane.
    const RemoteConnection connection = sftpConnection();
    model->openRemote(connection);
    settle();
    ASSERT_EQ(model->splitMode(), SplitMode::horizontal);
    auto* browser = qobject_cast<RemoteBrowserView*>(view.paneView(1)->special());
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->remote(), connection);
    auto* sftp = qobject_cast<SFTPView*>(browser->content());
    ASSERT_NE(sftp, nullptr);
    // The view must work on the very model held by the connection, not on a second one for the
    // same server; the disconnect check after Eject relies on that.
    EXPECT_EQ(sftp->model(), connection.sftp().get());
    EXPECT_TRUE(browser->canUploadSelection()) << "a folder on the other side";
    EXPECT_TRUE(sftp->uploadButton()->isEnabled());

    // The terminal button opens the server in a terminal of its tab.
    ASSERT_NE(sftp->terminalButton(), nullptr);
    const qsizetype sessions = model->terminalSessions().size();
    QTest::mouseClick(sftp->terminalButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(model->terminalSessions().size(), sessions + 1);
    // The terminal takes the place of the server in the same tab, and the server is parked under
    // the tab's id until showParkedRemote() brings it back.
    const QUuid tab = model->pane(1).active().id();
    ASSERT_TRUE(model->hasParkedRemote(tab));
    model->showParkedRemote(tab);
    settle();
    // Both pointers are fetched again because the tab's content was swapped twice since they were
    // read, and the earlier widgets may be gone.
    browser = qobject_cast<RemoteBrowserView*>(view.paneView(1)->special());
    ASSERT_NE(browser, nullptr);
    sftp = qobject_cast<SFTPView*>(browser->content());
    ASSERT_NE(sftp, nullptr);

    // Eject: disconnected, out of the window's list, the tab shows its folder.
    QTest::mouseClick(sftp->ejectButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(connection.sftp()->isConnected());
    EXPECT_FALSE(model->remoteConnections().contains(connection));
    EXPECT_EQ(model->remote(1).kind, RuduzovaModel::TabContent::Kind::folder);
    // The model already reports a folder at this point; the pane's special view is waited for
    // separately because it may be removed later.
    VOREL_WAIT_UNTIL(view.paneView(1)->special() == nullptr);
    EXPECT_EQ(connection.sftp()->server(), sftpServer());

    // A connected WebDAV server shows its browser.
    const RemoteConnection dav = webDAVConnection();
    model->openRemote(dav);
    settle();
    auto* webdav = qobject_cast<RemoteBrowserView*>(view.paneView(1)->special());
    ASSERT_NE(webdav, nullptr);
    auto* davView = qobject_cast<WebDAVView*>(webdav->content());
    ASSERT_NE(davView, nullptr);
    ASSERT_NE(davView->browser(), nullptr);

    // A press anywhere in a server's pane makes it the active one, in its
    // list as on its toolbar, also in a browser made after the pane (each
    // sign-in makes a new one).
    const auto pressesActivate = [&] {
        // The places are read from davView on every call, so the second call, after the reconnect,
        // presses the newly made browser instead of the old one.
        const QList<QWidget*> places{davView->browser()->list()->viewport(), davView->browser()};
        for (QWidget* place : places) {
            // Going back to pane 0 before each press means that a pass needs this press and cannot
            // be left over from the one before.
            model->setActivePaneIndex(0);
            settle();
            ASSERT_EQ(model->activePaneIndex(), 0);
            QTest::mouseClick(place, Qt::LeftButton, {}, QPoint(4, 4));
            settle();
            EXPECT_EQ(model->activePaneIndex(), 1) << place->metaObject()->className();
        }
    };
    pressesActivate();
    // The unchecked cast relies on webDAVConnection() building a Connected<WebDAVModel>. Switching
    // the connection off and on stands in for a new sign-in, after which the view makes another
    // browser.
    auto* server = static_cast<Connected<WebDAVModel>*>(dav.webdav().get());
    server->setConnected(false);
    server->setConnected(true);
    settle();
    ASSERT_NE(davView->browser(), nullptr);
    pressesActivate();
}

// An FTP pane that lists two files, one of them left out of its listing
// under a long name.
class ListedFTP final : public FTPModel {
public:
    // Already connected with its listing set, so the browser has rows without any server. The
    // third kind of data, the name left out, is 400 characters long: far wider than a pane if its
    // label were allowed to set the width.
    ListedFTP()
    {
        setConnected(true);
        setEntries({{QStringLiteral("a.txt"), RemoteEntry::Kind::file, 1, {}, {}, {}, {}},
                    {QStringLiteral("b.txt"), RemoteEntry::Kind::file, 2, {}, {}, {}, {}}},
                   {QString(400, u'n')});
    }
};

// A server pane of two rows: a press in the empty space below them makes
// the pane the active one, and a long name its status line names leaves
// the panes their widths.
TEST_F(RuduzovaViewTest, AnFTPPaneTakesAPressBelowItsRowsAndKeepsItsWidth)
{
    auto model = makeWindow();
    RuduzovaView view(model.get());
    ASSERT_TRUE(showActive(view));
    model->openRemote(RemoteConnection(std::shared_ptr<FTPModel>(std::make_shared<ListedFTP>())));
    settle();
    ASSERT_EQ(model->splitMode(), SplitMode::horizontal);
    auto* browser = qobject_cast<RemoteBrowserView*>(view.paneView(1)->special());
    ASSERT_NE(browser, nullptr);
    auto* ftp = qobject_cast<FTPView*>(browser->content());
    ASSERT_NE(ftp, nullptr);
    ASSERT_NE(ftp->browser(), nullptr);
    QTreeWidget* list = ftp->browser()->list();
    VOREL_WAIT_UNTIL(list->topLevelItemCount() == 2 && list->isVisible());

    // The widths may differ by a tenth of the window, which is 110 pixels at the 1100 that
    // showActive() sets. A status line demanding room for the long name would push the panes
    // further apart.
    const int left = view.paneView(0)->width();
    const int right = view.paneView(1)->width();
    EXPECT_LE(std::abs(left - right), view.width() / 10) << left << " and " << right;

    // The folder pane takes a press first, and with it the keys.
    FileTableView* table = view.paneView(0)->body()->table();
    ASSERT_NE(table, nullptr);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(20, table->viewport()->height() - 10));
    settle();
    ASSERT_EQ(model->activePaneIndex(), 0);
    // The point lies 40 pixels under the second row. The two assertions after it prove that it is
    // still inside the viewport and hits no item, so the press really tests empty space.
    const QRect last = list->visualItemRect(list->topLevelItem(1));
    const QPoint below(last.center().x(), last.bottom() + 40);
    ASSERT_LT(below.y(), list->viewport()->height());
    ASSERT_EQ(list->itemAt(below), nullptr);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, below);
    settle();
    EXPECT_EQ(model->activePaneIndex(), 1);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(view.paneView(1)->isAncestorOf(QApplication::focusWidget()))
        << QApplication::focusWidget()->metaObject()->className();
}

TEST_F(RuduzovaViewTest, TheNetworkRowsAddServerOpensConnectToServer)
{
    auto model = makeWindow();
    QList<RuduzovaTool> opened;
    // Replaces the model's way of opening a tool with a recorder, so the click is observed as a
    // request and no dialog appears.
    model->openTool = [&opened](const RuduzovaTool& tool) { opened.append(tool); };
    RuduzovaView view(model.get());
    view.resize(1100, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    model->setShowsNetwork(true);
    settle();
    ASSERT_TRUE(view.paneChrome());
    auto* row = qobject_cast<NetworkAddressRow*>(view.paneChrome()->locationRow());
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->addServerButton()->isVisible());
    QTest::mouseClick(row->addServerButton(), Qt::LeftButton);
    // Comparing whole lists also proves that one click asks for exactly one tool.
    EXPECT_EQ(opened, (QList<RuduzovaTool>{RuduzovaTool{RuduzovaTool::ConnectToServer{}}}));
}

} // namespace
