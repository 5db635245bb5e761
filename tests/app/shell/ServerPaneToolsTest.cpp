// The window's tools that look at folders on this computer, chosen from the
// menu bar while a server pane is the active one: Compare Folders opens and
// says that it compares no server folder, and offers no sync of the folder
// hidden behind that pane; Find Duplicates is off there and on again in the
// folder pane. The window is the coordinator's, split with a folder of real
// files in the first pane and, in the second, a stand-in SFTP server opened
// over a folder that pane showed before. Everything by mouse clicks, but for
// the quick bar's commands, which are run as the quick bar runs them.

#include "app/compare/CompareView.h"
#include "app/compare/DuplicatesView.h"
#include "app/compare/FolderToolViews.h"
#include "app/platform/ToolViews.h"
#include "app/platform/ToolWindows.h"
#include "app/remote/RemoteConnection.h"
#include "app/sftp/RemoteBrowserView.h"
#include "app/sftp/SFTPView.h"

#include "tests/support/ExplorerWindow.h"
#include "tests/support/ListedServers.h"
#include "tests/support/QuickBarCommands.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class ServerPaneToolsTest : public ExplorerWindowTest {
protected:
    void SetUp() override
    {
        makeRoot(u"servertools"_s);
        behind = QDir(TestHome::makeScratchFolder(u"behind"_s)).canonicalPath();
        for (const QString& folder : {root, behind}) {
            QFile file(folder + u"/same.txt"_s);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("the same in both");
        }
        FolderToolViews::installMakers([this](const QUrl& source, const QUrl& target) {
            handedOver.append({source, target});
        });
        SFTPModel::services().lookUpIdentity = [](const SFTPServer&) { return std::optional<RemoteIdentity>(); };
        ASSERT_NO_FATAL_FAILURE(openWindow());
        model().setSplitMode(SplitMode::horizontal);
        pane(0).navigate(QUrl::fromLocalFile(root), QSet<QString>());
        pane(1).navigate(QUrl::fromLocalFile(behind), QSet<QString>());
        VOREL_WAIT_UNTIL(!pane(0).isLoading() && pane(0).items().size() == 1 && !pane(1).isLoading()
                         && pane(1).items().size() == 1);
        VOREL_WAIT_UNTIL(list(1) && list(1)->isVisible() && list(1)->model()->rowCount() == 1);
        // As a server opens from a window of one pane: beside the folder, in
        // the second pane, over the folder that pane showed.
        model().setSplitMode(SplitMode::single);
        connection = RemoteConnection(std::shared_ptr<SFTPModel>(std::make_shared<ListedServers::ListedSFTP>()));
        model().openRemote(*connection);
        ASSERT_EQ(model().remote(1).connection, connection) << "the server shows in the second pane";
        ASSERT_EQ(pane(1).url(), QUrl::fromLocalFile(behind));
    }
    void TearDown() override
    {
        for (const RemoteConnection& open : QList<RemoteConnection>(model().remoteConnections()))
            model().closeRemote(open);
        ExplorerWindowTest::TearDown();
        for (const QString& tool : {u"compare"_s, u"duplicates"_s})
            ToolViews::setMaker(tool, {});
        SFTPModel::resetServices();
    }

    // The server pane's list, once it shows its rows.
    QAbstractItemView* serverList() const
    {
        auto* browser = qobject_cast<RemoteBrowserView*>(view->paneView(1)->special());
        auto* sftp = browser ? qobject_cast<SFTPView*>(browser->content()) : nullptr;
        QAbstractItemView* list = sftp ? sftp->table() : nullptr;
        return list && list->isVisible() && list->model() && list->model()->rowCount() > 0 ? list : nullptr;
    }
    // A click on the first row of the list makes its pane the active one.
    void clickFirstRow(QAbstractItemView* list, int paneIndex)
    {
        ASSERT_NE(list, nullptr);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        VOREL_WAIT_UNTIL(model().activePaneIndex() == paneIndex && QApplication::focusWidget() == list);
    }

    // The menu bar's "Ruduzova" menu, opened with a click on its title.
    QMenu* openRuduzovaMenu()
    {
        QMenuBar* bar = window->window()->menuBar();
        for (QAction* title : bar->actions()) {
            if (title->text() != u"Ruduzova"_s)
                continue;
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
            QMenu* menu = nullptr;
            EXPECT_TRUE(QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); },
                                        vorelWaitMilliseconds(10000)));
            return menu;
        }
        ADD_FAILURE() << "no Ruduzova menu";
        return nullptr;
    }
    static QAction* entry(QMenu* menu, const QString& text)
    {
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
        ADD_FAILURE() << "no entry " << text.toStdString();
        return nullptr;
    }
    static void click(QMenu* menu, QAction* action)
    {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    }
    static void closeMenu()
    {
        if (QWidget* popup = QApplication::activePopupWidget())
            QTest::keyClick(popup, Qt::Key_Escape);
        VOREL_WAIT_UNTIL(!QApplication::activePopupWidget());
    }

    template <typename View>
    static View* shownTool()
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                if (auto* found = top->findChild<View*>())
                    return found;
        return nullptr;
    }

    std::optional<QString> runCommand(const CommandID& id, const std::optional<QString>& argument = std::nullopt,
                                      const QList<SearchHit>& selection = {})
    {
        return runQuickBarCommand(*coordinator, id, argument, selection);
    }

    QString behind;
    std::optional<RemoteConnection> connection;
    QList<QList<QUrl>> handedOver;
};

TEST_F(ServerPaneToolsTest, TheMenusToolsSayWhyTheyLeaveTheServerPaneAlone)
{
    VOREL_WAIT_UNTIL(serverList() != nullptr);
    ASSERT_NO_FATAL_FAILURE(clickFirstRow(serverList(), 1));

    QMenu* menu = openRuduzovaMenu();
    ASSERT_NE(menu, nullptr);
    QAction* duplicates = entry(menu, u"Find Duplicates…"_s);
    QAction* compare = entry(menu, u"Compare Folders…"_s);
    ASSERT_TRUE(duplicates && compare);
    EXPECT_FALSE(duplicates->isEnabled()) << "no folder of this computer shows in the server pane";
    click(menu, duplicates);
    closeMenu();
    EXPECT_EQ(shownTool<DuplicatesView>(), nullptr);

    menu = openRuduzovaMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(entry(menu, u"Compare Folders…"_s)->isEnabled());
    click(menu, entry(menu, u"Compare Folders…"_s));
    CompareView* compareView = nullptr;
    VOREL_WAIT_UNTIL((compareView = shownTool<CompareView>()) != nullptr);
    VOREL_WAIT_UNTIL(compareView->model()->hasCompared() && !compareView->model()->isComparing());
    EXPECT_EQ(beeps, 0);
    EXPECT_FALSE(compareView->showsTable());
    EXPECT_EQ(compareView->emptyText()->text(),
              u"The right pane shows the server folder “"_s + connection->place()
                  + u"”; only folders on this computer can be compared."_s);
    QPushButton* saveAsSync = compareView->saveAsSyncButton();
    EXPECT_FALSE(saveAsSync->isEnabled()) << "the folder behind the server pane is not what the window compares";
    QTest::mouseClick(saveAsSync, Qt::LeftButton, {}, saveAsSync->rect().center());
    EXPECT_TRUE(handedOver.isEmpty());
    compareView->window()->close();

    // In the folder pane, Find Duplicates looks at its folder again.
    QApplication::setActiveWindow(window->window());
    VOREL_WAIT_UNTIL(QApplication::activeWindow() == window->window());
    ASSERT_NO_FATAL_FAILURE(clickFirstRow(list(0), 0));
    menu = openRuduzovaMenu();
    ASSERT_NE(menu, nullptr);
    duplicates = entry(menu, u"Find Duplicates…"_s);
    ASSERT_NE(duplicates, nullptr);
    EXPECT_TRUE(duplicates->isEnabled());
    click(menu, duplicates);
    DuplicatesView* duplicatesView = nullptr;
    VOREL_WAIT_UNTIL((duplicatesView = shownTool<DuplicatesView>()) != nullptr);
    EXPECT_EQ(duplicatesView->model()->folder(), QUrl::fromLocalFile(root));
}

// The quick bar's commands that act in the active pane's folder say why
// they do nothing while that pane shows a server, and one that opens a
// folder shows it in that pane: never the folder hidden behind the server.
TEST_F(ServerPaneToolsTest, TheQuickBarsFolderCommandsNeverReachTheFolderBehindTheServerPane)
{
    VOREL_WAIT_UNTIL(serverList() != nullptr);
    ASSERT_NO_FATAL_FAILURE(clickFirstRow(serverList(), 1));
    const QString why = u"The active pane shows the server folder “"_s + connection->place()
        + u"”, not a folder on this computer."_s;

    EXPECT_EQ(runCommand(CommandID::folderNew, u"made"_s), why);
    EXPECT_FALSE(QFileInfo::exists(behind + u"/made"_s));
    EXPECT_EQ(runCommand(CommandID::toolsFindDuplicates), why);
    EXPECT_EQ(shownTool<DuplicatesView>(), nullptr);
    EXPECT_EQ(model().remote(1).connection, connection) << "the server still shows";

    // A folder chosen among the results is searched whatever the pane shows.
    SearchHit folderHit = SearchHit::fromFileURL(QUrl::fromLocalFile(root));
    folderHit.kind = ItemKind::folder;
    EXPECT_EQ(runCommand(CommandID::toolsFindDuplicates, std::nullopt, {folderHit}), std::nullopt);
    DuplicatesView* duplicatesView = nullptr;
    VOREL_WAIT_UNTIL((duplicatesView = shownTool<DuplicatesView>()) != nullptr);
    EXPECT_EQ(duplicatesView->model()->folder(), QUrl::fromLocalFile(root));
    duplicatesView->window()->close();

    // "go" to a file shows its folder in the pane, with the file chosen.
    QApplication::setActiveWindow(window->window());
    VOREL_WAIT_UNTIL(QApplication::activeWindow() == window->window());
    EXPECT_EQ(runCommand(CommandID::navigationGo, root + u"/same.txt"_s), std::nullopt);
    EXPECT_EQ(model().remote(1).kind, RuduzovaModel::TabContent::Kind::folder);
    EXPECT_EQ(pane(1).url(), QUrl::fromLocalFile(root));
    VOREL_WAIT_UNTIL(!pane(1).isLoading() && pane(1).selection().size() == 1);
    EXPECT_EQ(pane(1).selection(), QSet<QUrl>{QUrl::fromLocalFile(root + u"/same.txt"_s)});
    EXPECT_EQ(runCommand(CommandID::folderNew, u"made"_s), std::nullopt);
    EXPECT_TRUE(QFileInfo(root + u"/made"_s).isDir());
    EXPECT_FALSE(QFileInfo::exists(behind + u"/made"_s));
}

} // namespace
