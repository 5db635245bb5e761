// A split explorer window with a local folder beside a live SFTP connection
// to the shared OpenSSH server (tests/servers/sshd): the pane shows the
// server's files and its status, two local files dropped on the table are
// uploaded, Backspace opens the parent, a right click selects its row and
// the eject button gives the tab back to its folder. ssh reads "~" from
// passwd, so the window runs in a child test as a throwaway user; the
// parent prepares the server folder and checks what arrived.
#include "app/sftp/RemoteBrowserView.h"

#include "app/sftp/RemoteStatusBar.h"
#include "app/sftp/SFTPTableView.h"
#include "app/sftp/SFTPView.h"
#include "app/window/PaneView.h"
#include "app/window/RuduzovaView.h"
#include "core/platform/FileOps.h"
#include "core/ssh/SFTPRun.h"
#include "core/remote/SFTPCommands.h"

#include "tests/app/explorer/WindowFixture.h"
#include "tests/support/PermissionSheet.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SSHTestLogin.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString paneRemoteFolder()
{
    return qEnvironmentVariable("VOREL_TEST_REMOTE");
}

void writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(contents);
}

QStringList rowNames(const SFTPTableView& table)
{
    QStringList names;
    for (const RemoteEntry& entry : table.rows())
        names.append(entry.name);
    return names;
}

QPoint rowPoint(const SFTPTableView& table, const QString& name)
{
    return table.visualRect(table.model()->index(int(rowNames(table).indexOf(name)), 0)).center();
}

class SFTPPaneChild : public WindowFixture {};

TEST(SFTPPaneAsUser, ASplitWindowBrowsesUploadsAndDisconnects)
{
    VOREL_MAKE_SSH_USER(user);
    ASSERT_TRUE(user.copyIn(SSHTestLogin::sshdValue("VOREL_SSHD_KNOWN_HOSTS"), u".ssh/known_hosts"_s, 0600));
    const QString remote =
        SSHTestLogin::sshdValue("VOREL_SSHD_DATA") + u"/pane-"_s + QString::number(::getpid()) + u"/site"_s;
    FileOps::removeRecursive(FileOps::encodePath(QFileInfo(remote).path()));
    writeFile(remote + u"/index.html"_s, "<p>hello</p>");
    QDir().mkpath(remote + u"/assets"_s);
    for (const QString& folder : QStringList{QFileInfo(remote).path(), remote, remote + u"/assets"_s})
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    SSHTestLogin::runAsThrowawayUser(u"SFTPPaneChild.DISABLED_SplitWindow"_s, user,
                                     {{u"VOREL_TEST_REMOTE"_s, remote}});
    EXPECT_TRUE(QFileInfo::exists(remote + u"/one.txt"_s));
    EXPECT_TRUE(QFileInfo::exists(remote + u"/two.txt"_s));
    FileOps::removeRecursive(FileOps::encodePath(QFileInfo(remote).path()));
}

TEST_F(SFTPPaneChild, DISABLED_SplitWindow)
{
    ASSERT_TRUE(SSHTestLogin::isRunningAsChild());
    SFTPServer server = SSHTestLogin::keyServer();
    server.startPath = paneRemoteFolder();
    writeFile(root + u"/home/one.txt"_s, "one");
    writeFile(root + u"/home/two.txt"_s, "two");

    auto window = makeWindow();
    RuduzovaView view(window.get());
    view.resize(1200, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));

    auto sftp = std::make_shared<SFTPModel>();
    sftp->setServer(server);
    sftp->connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!sftp->isBusy() && (sftp->isConnected() || sftp->error())); }, vorelWaitMilliseconds(30000)));
    ASSERT_TRUE(sftp->isConnected()) << sftp->error().value_or(QString()).toStdString();
    // A server opens beside the folder, in the second pane.
    const RemoteConnection connection{sftp};
    window->openRemote(connection);
    settle();
    ASSERT_EQ(window->splitMode(), SplitMode::horizontal);

    auto* browser = qobject_cast<RemoteBrowserView*>(view.paneView(1)->special());
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->canUploadSelection()) << "a local folder on the other side";
    auto* pane = qobject_cast<SFTPView*>(browser->content());
    ASSERT_NE(pane, nullptr);
    SFTPTableView& table = *pane->table();
    EXPECT_TRUE(table.hasFocus()) << "the server shown in the focused pane takes the keys";
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(rowNames(table).contains(u"index.html"_s)); }, vorelWaitMilliseconds(30000)));
    EXPECT_TRUE(rowNames(table).contains(u"assets"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(sftp->identity().has_value()); }, vorelWaitMilliseconds(30000)));
    EXPECT_EQ(pane->statusBar()->messageText(), u"2 items"_s);
    EXPECT_EQ(pane->networkText(), SSHTestLogin::sshdValue("VOREL_SSHD_USER") + u"@127.0.0.1"_s);
    EXPECT_TRUE(pane->uploadButton()->isEnabled());

    // Two local files dropped on the table go up and appear.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(root + u"/home/one.txt"_s), QUrl::fromLocalFile(root + u"/home/two.txt"_s)});
    const QPoint at = rowPoint(table, u"index.html"_s);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(table.viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent dropped(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(table.viewport(), &dropped);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(
        rowNames(table).contains(u"one.txt"_s) && rowNames(table).contains(u"two.txt"_s) && !sftp->isBusy()); }, vorelWaitMilliseconds(30000)))
        << sftp->error().value_or(QString()).toStdString();
    EXPECT_EQ(pane->statusBar()->messageText().section(u" | "_s, 0, 0), u"4 items"_s);

    // A right click on an unselected row makes it the only selection.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, rowPoint(table, u"one.txt"_s));
    ASSERT_EQ(sftp->selection(), QSet<QString>{u"one.txt"_s});
    int menusShown = 0;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&menusShown] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            ++menusShown;
            menu->close();
        }
    });
    closer.start();
    const QPoint other = rowPoint(table, u"two.txt"_s);
    QTest::mousePress(table.viewport(), Qt::RightButton, {}, other);
    QTest::mouseRelease(table.viewport(), Qt::RightButton, {}, other);
    if (menusShown == 0) {
        // The platform sends the menu request after the press where it has one.
        QContextMenuEvent request(QContextMenuEvent::Mouse, other, table.viewport()->mapToGlobal(other));
        QApplication::sendEvent(table.viewport(), &request);
    }
    closer.stop();
    const bool menuShown = menusShown == 1;
    EXPECT_TRUE(menuShown);
    EXPECT_EQ(sftp->selection(), QSet<QString>{u"two.txt"_s});

    // Backspace opens the parent.
    table.setFocus();
    QTest::keyClick(&table, Qt::Key_Backspace);
    const QString parent = QFileInfo(paneRemoteFolder()).path();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(sftp->path() == parent && !sftp->isBusy()); }, vorelWaitMilliseconds(30000)))
        << sftp->error().value_or(QString()).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(rowNames(table) == QStringList{u"site"_s}); }, vorelWaitMilliseconds(30000)));

    // Eject: the model is disconnected, the tab shows its folder again and
    // the connection leaves the window's list; the site stays in the model.
    QTest::mouseClick(pane->ejectButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(sftp->isConnected());
    EXPECT_TRUE(window->remoteConnections().isEmpty());
    EXPECT_EQ(window->remote(1).kind, RuduzovaModel::TabContent::Kind::folder);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(view.paneView(1)->special() == nullptr); }, vorelWaitMilliseconds(10000)));
    EXPECT_EQ(sftp->server().host, server.host);
    EXPECT_EQ(sftp->server().user, server.user);
    EXPECT_EQ(sftp->server().port, server.port);
}

// ---- permissions -------------------------------------------------------

// The server folders of the permission cases: each holds perm.txt, other.txt
// and plain.txt (0644), tree (0755) holding in.txt (0644) and outside
// (0755) holding out.txt (0644).
const QStringList permissionCases{u"file-linked"_s, u"folder-linked"_s, u"file-made-folder"_s};

mode_t remoteMode(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : mode_t(-1);
}

TEST(SFTPPaneAsUser, APermissionChangeActsOnlyOnTheItemsTheSheetShowed)
{
    VOREL_MAKE_SSH_USER(user);
    ASSERT_TRUE(user.copyIn(SSHTestLogin::sshdValue("VOREL_SSHD_KNOWN_HOSTS"), u".ssh/known_hosts"_s, 0600));
    const QString remote =
        SSHTestLogin::sshdValue("VOREL_SSHD_DATA") + u"/pane-modes-"_s + QString::number(::getpid());
    FileOps::removeRecursive(FileOps::encodePath(remote));
    for (const QString& folder : permissionCases) {
        for (const QString& name : {u"perm.txt"_s, u"other.txt"_s, u"plain.txt"_s, u"tree/in.txt"_s, u"outside/out.txt"_s}) {
            writeFile(remote + u'/' + folder + u'/' + name, "text");
            ::chmod(QFile::encodeName(remote + u'/' + folder + u'/' + name).constData(), 0644);
        }
        for (const QString& name : {QString(), u"/tree"_s, u"/outside"_s})
            ::chmod(QFile::encodeName(remote + u'/' + folder + name).constData(), 0755);
    }
    ::chmod(QFile::encodeName(remote).constData(), 0755);
    SSHTestLogin::runAsThrowawayUser(u"SFTPSheetChild.DISABLED_PermissionSwaps"_s, user,
                                     {{u"VOREL_TEST_REMOTE"_s, remote}});
    FileOps::removeRecursive(FileOps::encodePath(remote));
}

// The sheet open on the chosen items, another program (a second sftp
// session) changes them, then Apply: an item swapped for a link, or for
// another kind of item, is left alone with what it leads to, and named;
// the rest is changed.
TEST(SFTPSheetChild, DISABLED_PermissionSwaps)
{
    ASSERT_TRUE(SSHTestLogin::isRunningAsChild());
    struct Case {
        QString folder;
        QStringList chosen;
        QStringList swap; // the other session's batch, in the case's folder
        bool inside;      // "Also apply inside the folders"
        QString said;
        QStringList changed; // to the typed mode; every other path keeps its mode
    };
    const QString linked = u"“%1” was replaced by a link after it was read, so its permissions were not changed."_s;
    const QList<Case> cases{
        {u"file-linked"_s, {u"other.txt"_s, u"perm.txt"_s}, {u"rm perm.txt"_s, u"ln -s plain.txt perm.txt"_s}, false,
         linked.arg(u"perm.txt"_s), {u"other.txt"_s}},
        {u"folder-linked"_s, {u"tree"_s}, {u"rm tree/in.txt"_s, u"rmdir tree"_s, u"ln -s outside tree"_s}, true,
         linked.arg(u"tree"_s), {}},
        {u"file-made-folder"_s, {u"perm.txt"_s}, {u"rm perm.txt"_s, u"mkdir perm.txt"_s}, false,
         u"“perm.txt” was replaced or removed after it was read, so its permissions were not changed."_s, {}},
    };
    const QStringList watched{u"perm.txt"_s, u"other.txt"_s, u"plain.txt"_s, u"outside"_s, u"outside/out.txt"_s};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        const QString folder = paneRemoteFolder() + u'/' + c.folder;
        SFTPServer server = SSHTestLogin::keyServer();
        server.startPath = folder;
        SFTPModel model;
        model.setServer(server);
        model.connect();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!model.isBusy() && (model.isConnected() || model.error())); },
                                    vorelWaitMilliseconds(30000)));
        ASSERT_TRUE(model.isConnected()) << model.error().value_or(QString()).toStdString();
        SFTPView pane(&model, SFTPView::Options{.onDisconnect = [] {}});
        pane.resize(700, 480);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        QList<RemoteEntry> chosen;
        for (const RemoteEntry& entry : model.entries())
            if (c.chosen.contains(entry.name))
                chosen.append(entry);
        ASSERT_EQ(chosen.size(), c.chosen.size());
        pane.showPermissions(chosen);
        QDialog* sheet = pane.permissionsDialog();
        ASSERT_NE(sheet, nullptr);
        auto* octal = PermissionSheet::octalField(*sheet);
        ASSERT_NE(octal, nullptr);
        if (c.inside) {
            ASSERT_NO_FATAL_FAILURE(PermissionSheet::switchOnApplyInside(*sheet));
        }

        // Another program, while the sheet is open.
        ASSERT_TRUE(run(SSHTestLogin::keyServer(), QStringList{u"cd "_s + SFTPCommands::quoted(folder)} + c.swap)
                        .has_value());
        QHash<QString, mode_t> before;
        for (const QString& path : watched)
            before.insert(path, remoteMode(folder + u'/' + path));

        octal->setFocus();
        octal->selectAll();
        QTest::keyClicks(octal, u"600"_s);
        QTest::keyClick(octal, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!model.isBusy() && model.error()); }, vorelWaitMilliseconds(30000)))
            << model.status().value_or(QString()).toStdString();
        EXPECT_EQ(model.error(), c.said);
        for (const QString& path : watched)
            EXPECT_EQ(remoteMode(folder + u'/' + path), c.changed.contains(path) ? 0600 : before.value(path))
                << path.toStdString();
        model.disconnect();
    }
}

} // namespace
