// Where the keys go once a server pane's path field or one of its sheets
// closes: to that pane's list, never to the folder pane beside it. The
// window is the coordinator's, with its menu bar, split with a folder of
// real files in the first pane and a server in the second; the servers are
// stand-ins that list three files in every folder (the object store a
// scripted bucket on the loopback). Keys go to whatever has the focus.

#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/filelist/FileTableView.h"
#include "app/objectstore/views/ObjectStoreTableView.h"
#include "app/objectstore/views/ObjectStoreView.h"
#include "app/remote/FTPModel.h"
#include "app/remote/ObjectStoreModel.h"
#include "app/remote/RemoteConnection.h"
#include "app/remote/SFTPModel.h"
#include "app/remote/WebDAVModel.h"
#include "app/remotefolder/RemoteFolderBrowser.h"
#include "app/remotefolder/RemoteFolderView.h"
#include "app/sftp/RemoteBrowserView.h"
#include "app/sftp/SFTPTableView.h"
#include "app/sftp/SFTPView.h"
#include "app/window/PaneView.h"
#include "app/window/RuduzovaView.h"

#include "tests/support/ExplorerWindow.h"
#include "tests/support/ListedServers.h"
#include "tests/support/ScriptedBucket.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using namespace ListedServers;

enum class Kind { sftp, ftp, webdav, objectStore };

const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::sftp: return "SFTP";
    case Kind::ftp: return "FTP";
    case Kind::webdav: return "WebDAV";
    case Kind::objectStore: return "object store";
    }
    return "";
}

// What the user does in the server pane before the keys are looked for.
enum class Step { typedPath, newFolderOK, newFolderCancel, renameOK, renameCancel, permissionsCancel };

const char* stepName(Step step)
{
    switch (step) {
    case Step::typedPath: return "a typed path and Return";
    case Step::newFolderOK: return "New Folder, a name and Return";
    case Step::newFolderCancel: return "New Folder and Escape";
    case Step::renameOK: return "Rename, a name and Return";
    case Step::renameCancel: return "Rename and Escape";
    case Step::permissionsCancel: return "Permissions and Escape";
    }
    return "";
}

class ServerPaneFocusTest : public ExplorerWindowTest {
protected:
    void SetUp() override
    {
        makeRoot(u"serverfocus"_s);
        for (const QString& name : {u"one.txt"_s, u"two.txt"_s, u"three.txt"_s}) {
            QFile file(path(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        ASSERT_NO_FATAL_FAILURE(openWindow());
        SFTPModel::services().runBatch = [](const SFTPServer&, const QStringList&, const CancelToken&) {
            return std::expected<QString, SFTPError>(QString());
        };
        SFTPModel::services().lookUpIdentity = [](const SFTPServer&) { return std::optional<RemoteIdentity>(); };
        pane(0).setViewMode(FileViewMode::details);
        pane(0).navigate(QUrl::fromLocalFile(root), QSet<QString>());
        VOREL_WAIT_UNTIL(!pane(0).isLoading() && pane(0).items().size() == 3);
        bucket.setObjects({{u"a.txt"_s, {"a", {}}}, {u"b.txt"_s, {"b", {}}}, {u"c.txt"_s, {"c", {}}},
                           {u"lo/a.txt"_s, {"a", {}}}, {u"lo/b.txt"_s, {"b", {}}}});
    }
    void TearDown() override
    {
        for (const RemoteConnection& connection : QList<RemoteConnection>(model().remoteConnections()))
            model().closeRemote(connection);
        ExplorerWindowTest::TearDown();
        SFTPModel::resetServices();
    }

    // A connected server of the kind, shown in the second pane.
    RemoteConnection openServer(Kind kind)
    {
        std::optional<RemoteConnection> connection;
        switch (kind) {
        case Kind::sftp:
            connection = RemoteConnection(std::shared_ptr<SFTPModel>(std::make_shared<ListedSFTP>()));
            break;
        case Kind::ftp:
            connection = RemoteConnection(std::shared_ptr<FTPModel>(std::make_shared<ListedFolder<FTPModel>>()));
            break;
        case Kind::webdav:
            connection = RemoteConnection(std::shared_ptr<WebDAVModel>(std::make_shared<ListedFolder<WebDAVModel>>()));
            break;
        case Kind::objectStore: {
            auto store = std::make_shared<ObjectStoreModel>();
            EXPECT_TRUE(bucket.connect(*store));
            connection = RemoteConnection(store);
            break;
        }
        }
        // As a server opens from a window of one pane: beside the folder.
        model().setSplitMode(SplitMode::single);
        model().openRemote(*connection);
        EXPECT_EQ(model().splitMode(), SplitMode::horizontal);
        return *connection;
    }

    // The second pane's server browser of the kind, once it shows.
    QWidget* content() const
    {
        auto* browser = qobject_cast<RemoteBrowserView*>(view->paneView(1)->special());
        return browser ? browser->content() : nullptr;
    }
    // The server pane's list, once it shows its rows.
    QAbstractItemView* serverList(Kind kind) const
    {
        QAbstractItemView* list = nullptr;
        switch (kind) {
        case Kind::sftp:
            if (auto* sftp = qobject_cast<SFTPView*>(content()))
                list = sftp->table();
            break;
        case Kind::ftp:
        case Kind::webdav:
            if (auto* folder = qobject_cast<RemoteFolderView*>(content()); folder && folder->browser())
                list = folder->browser()->list();
            break;
        case Kind::objectStore:
            if (auto* store = qobject_cast<ObjectStoreView*>(content()))
                list = store->table();
            break;
        }
        return list && list->isVisible() && list->model() && list->model()->rowCount() > 0 ? list : nullptr;
    }
    static QList<int> selectedRows(const QAbstractItemView& list)
    {
        QList<int> rows;
        for (const QModelIndex& index : list.selectionModel()->selectedRows())
            rows.append(index.row());
        std::ranges::sort(rows);
        return rows;
    }
    // The dialog the step opened, holding the keys.
    static QDialog* sheet()
    {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QWidget* focus = QApplication::focusWidget();
        return dialog && dialog->isVisible() && focus && dialog->isAncestorOf(focus) ? dialog : nullptr;
    }
    // Chooses `item` of the menu that `open` pops up, with a click.
    static void chooseFromMenu(const std::function<void()>& open, const QString& item)
    {
        bool chosen = false;
        QTimer::singleShot(0, [item, &chosen] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            for (QAction* action : menu->actions())
                if (action->text() == item) {
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                    chosen = true;
                }
        });
        open();
        VOREL_WAIT_UNTIL(chosen);
    }
    // "Permissions and Group…" of the context menu of the SFTP table's first row.
    static void choosePermissions(SFTPView& sftp)
    {
        QAbstractItemView* table = sftp.table();
        const QPoint row = table->visualRect(table->model()->index(0, 0)).center();
        chooseFromMenu([&] {
            QContextMenuEvent event(QContextMenuEvent::Mouse, row, table->viewport()->mapToGlobal(row));
            QApplication::sendEvent(table->viewport(), &event);
        }, u"Permissions and Group…"_s);
    }

    // Opens the New Folder sheet of the server pane as a user does.
    void openNewFolder(Kind kind)
    {
        switch (kind) {
        case Kind::sftp:
            QTest::mouseClick(qobject_cast<SFTPView*>(content())->newFolderButton(), Qt::LeftButton);
            break;
        case Kind::ftp:
        case Kind::webdav: {
            RemoteFolderBrowser& browser = *qobject_cast<RemoteFolderView*>(content())->browser();
            chooseFromMenu([&] { QTest::mouseClick(browser.moreButton(), Qt::LeftButton); },
                           browser.newFolderAction()->text());
            break;
        }
        case Kind::objectStore:
            QTest::mouseClick(qobject_cast<ObjectStoreView*>(content())->newFolderButton(), Qt::LeftButton);
            break;
        }
    }

    ScriptedBucket bucket;
};

TEST_F(ServerPaneFocusTest, AClosedFieldOrSheetGivesTheKeysBackToTheServersList)
{
    const struct {
        Kind kind;
        QList<Step> steps;
    } cases[] = {
        {Kind::sftp, {Step::typedPath, Step::newFolderOK, Step::newFolderCancel, Step::renameOK, Step::renameCancel,
                      Step::permissionsCancel}},
        {Kind::ftp, {Step::typedPath, Step::newFolderOK, Step::newFolderCancel, Step::renameOK, Step::renameCancel}},
        {Kind::webdav, {Step::typedPath, Step::newFolderOK, Step::newFolderCancel, Step::renameOK, Step::renameCancel}},
        {Kind::objectStore,
         {Step::typedPath, Step::newFolderOK, Step::newFolderCancel, Step::renameOK, Step::renameCancel}},
    };
    FileTableView* local = list(0);
    ASSERT_NE(local, nullptr);
    for (const auto& c : cases) {
        const RemoteConnection connection = openServer(c.kind);
        for (const Step step : c.steps) {
            SCOPED_TRACE(testing::Message() << kindName(c.kind) << ": " << stepName(step));
            VOREL_WAIT_UNTIL(serverList(c.kind) != nullptr);
            QAbstractItemView* list = serverList(c.kind);
            // A click on the server's first row gives its pane the keys.
            const auto clickFirstRow = [&] {
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                  list->visualRect(list->model()->index(0, 0)).center());
                VOREL_WAIT_UNTIL(QApplication::focusWidget() == list && model().activePaneIndex() == 1);
            };
            // The server's first row chosen, then the keys in the folder
            // pane, as after working there.
            clickFirstRow();
            QTest::mouseClick(local->viewport(), Qt::LeftButton, {},
                              local->visualRect(local->model()->index(0, 0)).center());
            VOREL_WAIT_UNTIL(QApplication::focusWidget() == local && model().activePaneIndex() == 0);
            const QSet<QUrl> localSelection = pane(0).selection();
            ASSERT_EQ(localSelection.size(), 1);
            // Return in the sheet's field, else Escape.
            const auto answerSheet = [&](bool confirm, const QString& typed) {
                VOREL_WAIT_UNTIL(sheet() != nullptr);
                if (confirm) {
                    QTest::keyClicks(QApplication::focusWidget(), typed);
                    press(Qt::Key_Return);
                } else {
                    press(Qt::Key_Escape);
                }
            };

            switch (step) {
            case Step::typedPath:
                clickFirstRow();
                press(Qt::Key_L, Qt::ControlModifier);
                VOREL_WAIT_UNTIL(qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr
                                 && view->paneChrome()->isAncestorOf(QApplication::focusWidget()));
                QTest::keyClicks(QApplication::focusWidget(), u"lo"_s);
                press(Qt::Key_Return);
                break;
            case Step::newFolderOK:
            case Step::newFolderCancel:
                // Its button takes no keys: they stay in the folder pane's list.
                openNewFolder(c.kind);
                answerSheet(step == Step::newFolderOK, u"made"_s);
                break;
            case Step::renameOK:
            case Step::renameCancel:
                if (auto* folder = qobject_cast<RemoteFolderView*>(content())) {
                    // From the "more" menu, the first row still chosen.
                    RemoteFolderBrowser& browser = *folder->browser();
                    chooseFromMenu([&] { QTest::mouseClick(browser.moreButton(), Qt::LeftButton); },
                                   browser.renameAction()->text());
                } else {
                    clickFirstRow();
                    press(Qt::Key_F2);
                }
                answerSheet(step == Step::renameOK, u"renamed.txt"_s);
                break;
            case Step::permissionsCancel:
                clickFirstRow();
                choosePermissions(*qobject_cast<SFTPView*>(content()));
                answerSheet(false, {});
                break;
            }
            VOREL_WAIT_UNTIL(QApplication::activeModalWidget() == nullptr && !connection.browser()->isBusy()
                             && serverList(c.kind) != nullptr);
            // What a window manager does once a dialog has gone (the
            // offscreen platform has none): the window is active again.
            if (QGuiApplication::platformName() == u"offscreen"_s)
                window->window()->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
            list = serverList(c.kind);
            const bool backInList =
                QTest::qWaitFor([&] { return QApplication::focusWidget() == list; }, vorelWaitMilliseconds(10000));
            QWidget* focus = QApplication::focusWidget();
            EXPECT_TRUE(backInList) << "the keys are in " << (focus ? focus->metaObject()->className() : "nothing");
            EXPECT_EQ(model().activePaneIndex(), 1);
            if (!backInList)
                continue;

            // A real Down moves the server list's selection, not the folder's.
            const QList<int> before = selectedRows(*list);
            press(Qt::Key_Down);
            VOREL_WAIT_UNTIL(!selectedRows(*list).isEmpty() && selectedRows(*list) != before);
            EXPECT_EQ(pane(0).selection(), localSelection);
        }
        model().closeRemote(connection);
        VOREL_WAIT_UNTIL(view->paneView(1)->special() == nullptr);
    }
    EXPECT_EQ(beeps, 0);
}

} // namespace
