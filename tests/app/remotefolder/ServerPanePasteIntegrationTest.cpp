// Copy and Paste between a folder pane and an FTP or WebDAV pane of a real
// window, against the test servers (tests/servers/ftp, webdav), typed as a
// user types: Ctrl+C in one pane, Ctrl+V in the other runs the upload or
// download that F5 runs, and server items pasted into a server pane are
// refused with a message. The server pane's own keys are those of every
// server list: F2 renames, Delete deletes, and its item menu offers Open,
// Rename… and Delete….
#include "app/explorer/FileOperationsController.h"
#include "app/explorer/RemoteTransferCommand.h"
#include "app/remote/FTPModel.h"
#include "app/remote/WebDAVModel.h"
#include "app/remotefolder/RemoteFolderBrowser.h"
#include "app/remotefolder/RemoteFolderView.h"
#include "app/sftp/RemoteBrowserView.h"
#include "app/window/PaneView.h"
#include "app/window/RuduzovaView.h"

#include "tests/app/explorer/WindowFixture.h"
#include "tests/support/NoPasswordStore.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestServers.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A key the server settings don't hold comes back as an empty string, so a port read through here
// with toInt() becomes 0 instead of stopping at this point.
QString serverValue(const QString& server, const QString& key)
{
    return TestServers::value(server, key).value_or(QString());
}

// Missing parent folders are made first and an existing file is overwritten. The ASSERT leaves
// only this helper, so the calling test runs on after a failed open. The file is closed when the
// helper returns, so its bytes can be read by others from then on.
void writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(contents);
}

// A file that can't be opened reads as empty, which lets a wait poll this before the transfer has
// created the file. It can't tell a missing file from an empty one, so compare the result with
// non-empty text.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

enum class Kind { ftp, webdav };

// One run of each test. The text in what becomes the end of the test's name, so it must be unique
// and hold only letters, digits and underscores.
struct ServerCase {
    const char* what;
    Kind kind;
};

// Runs each test once per server kind. SetUp prepares the folder on the server's disk; a test then
// calls showWindow() and connect() itself, so that it can change the local folders before the
// window is made.
class ServerPanePaste : public WindowFixture, public ::testing::WithParamInterface<ServerCase> {
protected:
    QString work;  // the server folder the pane shows, as the server's disk holds it
    // Alerts raised through the transfer command's services, in order. The questions of the model
    // don't land here, because connect() gives it a presenter of its own.
    QList<Alert> refused;

    void SetUp() override
    {
        WindowFixture::SetUp();
        const bool ftp = GetParam().kind == Kind::ftp;
        if (ftp) {
            VOREL_REQUIRE_SERVER("ftp");
        } else {
            VOREL_REQUIRE_SERVER("webdav");
        }
        // The process id keeps two runs against the same server apart: process 4711 works in
        // paste-4711. Tests within one process share the name, which is why the folder is removed
        // both before and after each of them.
        const QString name = u"paste-"_s + QString::number(::getpid());
        work = (ftp ? serverValue(u"ftp"_s, u"VOREL_FTP_PLAIN_ROOT"_s) : serverValue(u"webdav"_s, u"VOREL_WEBDAV_ROOT"_s))
            + u'/' + name;
        QDir(work).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(work));
        writeFile(work + u"/down.txt"_s, "from the server");
        // The test process made the folder, but the server works in it under another account: the
        // login user for FTP, www-data for WebDAV. The temporary behind constData() lives until
        // the call ends, so the pointer is valid throughout it.
        TestFiles::giveTo(ftp ? serverValue(u"ftp"_s, u"VOREL_FTP_USER"_s).toUtf8().constData() : "www-data", work);

        keepNoServerPasswords();
        // The lambda holds this fixture and is stored in services that outlive it, so TearDown has
        // to reset them. Each alert is recorded and answered with 0.
        RemoteTransferCommand::services().alertPresenter = [this](const Alert& alert) {
            refused.append(alert);
            return 0;
        };
    }

    void TearDown() override
    {
        // The window is null when a test ended before showWindow(). Its raw pointer to the
        // controller is cleared first, then the objects go in reverse order of making: the
        // controller was given the view and the window, and the view was given the window.
        if (window)
            window->fileOperations = nullptr;
        controller.reset();
        view.reset();
        window.reset();
        RemoteTransferCommand::resetServices();
        QDir(work).removeRecursively();
        WindowFixture::TearDown();
    }

    // Logs in with the last part of work as the start folder, so a work folder ending in
    // paste-4711 opens as /paste-4711. The model is returned even when the login failed, because a
    // function with a result can't use ASSERT; callers must check isConnected() themselves.
    std::shared_ptr<RemoteFolderModel> connect() const
    {
        const QString name = QFileInfo(work).fileName();
        std::shared_ptr<RemoteFolderModel> model;
        if (GetParam().kind == Kind::ftp) {
            auto ftp = std::make_shared<FTPModel>();
            ftp->setServer(FTPServer(serverValue(u"ftp"_s, u"VOREL_FTP_HOST"_s),
                                     serverValue(u"ftp"_s, u"VOREL_FTP_PLAIN_PORT"_s).toInt(),
                                     serverValue(u"ftp"_s, u"VOREL_FTP_USER"_s), FTPServer::Security::plain,
                                     u'/' + name, false));
            ftp->setPassword(serverValue(u"ftp"_s, u"VOREL_FTP_PASSWORD"_s));
            // A plain connection is asked about first; every question says yes.
            ftp->alertPresenter = [](const Alert&) { return 0; };
            ftp->connect();
            model = ftp;
        } else {
            auto dav = std::make_shared<WebDAVModel>();
            // The address is put together as https, host, port and path. The closing true accepts
            // any certificate.
            dav->setServer(WebDAVServer{u"https://"_s + serverValue(u"webdav"_s, u"VOREL_WEBDAV_HOST"_s) + u':'
                                            + serverValue(u"webdav"_s, u"VOREL_WEBDAV_HTTPS_PORT"_s)
                                            + serverValue(u"webdav"_s, u"VOREL_WEBDAV_PATH"_s),
                                        serverValue(u"webdav"_s, u"VOREL_WEBDAV_USER"_s), u'/' + name, true});
            dav->setPassword(serverValue(u"webdav"_s, u"VOREL_WEBDAV_PASSWORD"_s));
            dav->alertPresenter = [](const Alert&) { return 0; };
            dav->connect();
            model = dav;
        }
        // Being idle is not enough to stop waiting: the model must also be connected or hold an
        // error. A failed login therefore ends the wait at once instead of using up the whole
        // time.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model->isBusy() && (model->isConnected() || model->error()); },
                                    vorelWaitMilliseconds(30000)));
        EXPECT_TRUE(model->isConnected()) << model->error().value_or(QString()).toStdString();
        return model;
    }

    // The window shown and active, with its file operations.
    void showWindow()
    {
        // An ASSERT in here returns only from this method, so tests check HasFatalFailure() right
        // after calling it.
        window = makeWindow();
        view = std::make_unique<RuduzovaView>(window.get());
        view->resize(1200, 700);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // Keyboard focus takes effect only in the active window, and the tests move it from pane
        // to pane before they type.
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        controller = std::make_unique<FileOperationsController>(window.get(), view.get());
        window->fileOperations = controller.get();
    }

    // The browser of the server the pane shows, once it is there.
    RemoteFolderBrowser* serverBrowser(int pane) const
    {
        // Goes from the pane's special view to the folder view inside it. A pane showing anything
        // else gives null at once; a folder view without its browser yet is given time to make
        // one.
        auto* browserView = qobject_cast<RemoteBrowserView*>(view->paneView(pane)->special());
        auto* folderView = browserView ? qobject_cast<RemoteFolderView*>(browserView->content()) : nullptr;
        if (!folderView || !QTest::qWaitFor([&] { return folderView->browser() != nullptr; }, vorelWaitMilliseconds(5000)))
            return nullptr;
        return folderView->browser();
    }

    // Declared so that destruction without TearDown would also run controller, view, window.
    std::unique_ptr<RuduzovaModel> window;
    std::unique_ptr<RuduzovaView> view;
    std::unique_ptr<FileOperationsController> controller;

    // Names in the order of the model's entries; the menu step below relies on that order matching
    // the rows of the list.
    static QStringList names(const RemoteFolderModel& model)
    {
        QStringList result;
        for (const RemoteEntry& entry : model.entries())
            result.append(entry.name);
        return result;
    }

    // RemoteConnection is built from the concrete model type. What isn't FTP is taken as WebDAV,
    // which holds because connect() makes only these two.
    static RemoteConnection connectionOf(const std::shared_ptr<RemoteFolderModel>& model)
    {
        if (auto ftp = std::dynamic_pointer_cast<FTPModel>(model))
            return RemoteConnection(ftp);
        return RemoteConnection(std::dynamic_pointer_cast<WebDAVModel>(model));
    }
};

// The steps build on each other: the uploaded up.txt is later renamed and then deleted, and the
// server item copied for the download is still on the clipboard for the refused paste. Moving a
// step means checking what it inherits.
TEST_P(ServerPanePaste, CopyAndPasteRunTheTransfersAndTheListTakesTheServerKeys)
{
    showWindow();
    ASSERT_FALSE(HasFatalFailure());
    const std::shared_ptr<RemoteFolderModel> model = connect();
    ASSERT_TRUE(model->isConnected());
    // The server opens in a pane of its own, beside a folder.
    window->openRemote(connectionOf(model));
    settle();
    ASSERT_TRUE(window->showsTwoPanes());
    // With no connection in pane 0 the server is in pane 1 and the folder in pane 0; otherwise the
    // other way round.
    const int serverPane = window->remote(0).connection ? 0 : 1;
    const int localPane = 1 - serverPane;
    const QString local = window->pane(localPane).active().url().toLocalFile();
    writeFile(local + u"/up.txt"_s, "from the disk");
    RemoteFolderBrowser* browser = serverBrowser(serverPane);
    ASSERT_NE(browser, nullptr);
    QTreeWidget* list = browser->list();
    ASSERT_TRUE(QTest::qWaitFor([&] { return names(*model).contains(u"down.txt"_s); }, vorelWaitMilliseconds(30000)));

    // Ctrl+C on a local file, Ctrl+V in the server's list: the file goes up.
    FileTableView* table = view->paneView(localPane)->body()->table();
    ASSERT_NE(table, nullptr);
    // The file was written behind the pane's back, so the listing is read again before the file is
    // selected by its URL.
    window->pane(localPane).active().refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->pane(localPane).active().items().isEmpty(); }, vorelWaitMilliseconds(5000)));
    window->pane(localPane).active().setSelection({QUrl::fromLocalFile(local + u"/up.txt"_s)});
    settle();
    table->setFocus();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_V, Qt::ControlModifier);
    // Checks the bytes on the server's own disk, not the model's listing. Comparing contents also
    // keeps waiting while the file exists but is only partly written.
    ASSERT_TRUE(QTest::qWaitFor([&] { return contentsOf(work + u"/up.txt"_s) == "from the disk"; }, vorelWaitMilliseconds(30000)))
        << model->error().value_or(QString()).toStdString();
    EXPECT_TRUE(QFileInfo::exists(local + u"/up.txt"_s)) << "a copy leaves the local file";
    // The rename step selects up.txt by name, so the model has to be idle and list it first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isBusy() && names(*model).contains(u"up.txt"_s); }, vorelWaitMilliseconds(30000)));

    // Ctrl+C on a server item, Ctrl+V in the folder pane: it comes down.
    model->setSelection({u"down.txt"_s});
    list->setFocus();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    // Only the end is compared, since what comes before the file name differs between the two
    // servers.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(u"/down.txt"_s)) << "the place as text";
    table->setFocus();
    QTest::keyClick(table, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return contentsOf(local + u"/down.txt"_s) == "from the server"; }, vorelWaitMilliseconds(30000)));
    EXPECT_TRUE(QFileInfo::exists(work + u"/down.txt"_s));

    // Server items pasted into a server pane: a message, no transfer.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_V, Qt::ControlModifier);
    // Nothing is waited for, so the message must come while the key press is handled. The ASSERT
    // also guards last(), which must not be called on an empty list.
    ASSERT_FALSE(refused.isEmpty());
    EXPECT_EQ(refused.last().message,
              u"Copying between two servers is not supported yet. Download to a local folder first."_s);

    // F2 renames the one selected item through the rename sheet.
    model->setSelection({u"up.txt"_s});
    settle();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_F2);
    ASSERT_TRUE(browser->renameSheet() != nullptr) << "F2 opens the rename sheet";
    // With the old name selected, the typed text replaces it, whatever part the sheet had
    // selected.
    browser->renameField()->selectAll();
    QTest::keyClicks(browser->renameField(), u"renamed.txt"_s);
    QTest::keyClick(browser->renameField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(work + u"/renamed.txt"_s); }, vorelWaitMilliseconds(30000)));
    // The disk shows the new name before the model may have listed it, and the menu step needs its
    // row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isBusy() && names(*model).contains(u"renamed.txt"_s); }, vorelWaitMilliseconds(30000)));

    // The item menu offers what the SFTP pane's does for these servers.
    QMenu menu;
    // The index among the model's entries serves as the row number. The wait above makes sure the
    // name is found; otherwise the index would be -1 and the item null.
    QTreeWidgetItem* item = list->topLevelItem(int(names(*model).indexOf(u"renamed.txt"_s)));
    browser->menuNeedsUpdate(menu, item);
    QStringList titles;
    for (QAction* action : menu.actions())
        if (!action->isSeparator())
            titles.append(action->text());
    EXPECT_EQ(titles, (QStringList{u"Open"_s, u"Rename…"_s, u"Delete…"_s}));

    // Delete deletes the selection once the model's question is answered.
    model->setSelection({u"renamed.txt"_s});
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    // The question is answered with 0 by the presenter set in connect(), so no dialog has to be
    // clicked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(work + u"/renamed.txt"_s); }, vorelWaitMilliseconds(30000)));
}

// The server opens in the pane whose own folder is not there (a home
// without its Downloads folder): a paste there still goes to the server.
TEST_P(ServerPanePaste, APasteGoesUpWhenTheTabsOwnFolderIsMissing)
{
    // Has to happen before showWindow(), so that the window already finds the folder missing when
    // it is made.
    ASSERT_TRUE(QDir(root + u"/downloads"_s).removeRecursively());
    showWindow();
    ASSERT_FALSE(HasFatalFailure());
    const std::shared_ptr<RemoteFolderModel> model = connect();
    ASSERT_TRUE(model->isConnected());
    window->openRemote(connectionOf(model));
    settle();
    // These two checks prove the setup: without the server in pane 1 and a refused folder beneath
    // it, the paste would pass without testing this case.
    ASSERT_TRUE(window->remote(1).connection) << "the server takes the pane on the missing folder";
    ASSERT_TRUE(window->pane(1).active().folderRefusal());
    const QString local = window->pane(0).active().url().toLocalFile();
    writeFile(local + u"/up.txt"_s, "from the disk");
    RemoteFolderBrowser* browser = serverBrowser(1);
    ASSERT_NE(browser, nullptr);
    QTreeWidget* list = browser->list();

    FileTableView* table = view->paneView(0)->body()->table();
    ASSERT_NE(table, nullptr);
    window->pane(0).active().refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->pane(0).active().items().isEmpty(); }, vorelWaitMilliseconds(5000)));
    window->pane(0).active().setSelection({QUrl::fromLocalFile(local + u"/up.txt"_s)});
    settle();
    table->setFocus();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    // Counts from the paste on, so that a beep during the setup can't fail the check below.
    beeps = 0;
    list->setFocus();
    QTest::keyClick(list, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return contentsOf(work + u"/up.txt"_s) == "from the disk"; }, vorelWaitMilliseconds(30000)))
        << "beeps: " << beeps << "; " << model->error().value_or(QString()).toStdString();
    EXPECT_EQ(beeps, 0);
    EXPECT_TRUE(refused.isEmpty());
}

// The last argument names the runs after the server, so they end in /ftp and /webdav instead of /0
// and /1.
INSTANTIATE_TEST_SUITE_P(Kinds, ServerPanePaste,
                         ::testing::Values(ServerCase{"ftp", Kind::ftp}, ServerCase{"webdav", Kind::webdav}),
                         [](const auto& info) { return std::string(info.param.what); });

} // namespace
