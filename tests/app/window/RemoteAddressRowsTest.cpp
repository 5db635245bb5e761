/*
 * Checks the address rows shown above remote tabs: SFTP, FTP, WebDAV, terminal and object store. A
 * row is built on a shared model, follows the model's path, server and busy state, and sends
 * clicks and typed text back as requests to open a folder. The SFTP tests use a fake model that
 * records these requests, while the bucket tests use the real ObjectStoreModel against a scripted
 * bucket and so have to wait for listings. For FTP, WebDAV and terminals the tests compare labels
 * and lock symbols.
 */
#include "app/window/RemoteAddressRows.h"

#include "tests/app/explorer/WindowFixture.h"

#include "app/window/AddressBar.h"
#include "tests/support/ScriptedBucket.h"
#include "tests/support/WaitUntil.h"

#include <QLabel>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace {

// An SFTP browser that records what it is asked to open and answers at
// once unless it is told to stay busy.
class FakeSFTPModel final : public SFTPModel {
public:
    // The model starts out connected, so rows can be built at once. The port is not SFTP's usual
    // 22, which is why the first breadcrumb ends in ":2222".
    FakeSFTPModel()
    {
        setConnected(true);
        setServer(SFTPServer{u"files.example"_s, u"anna"_s, 2222, u"/"_s});
    }
    // Records the request first, so it counts even when no answer follows. With staysBusy set no
    // listing is applied, and the model stays on its old path.
    void open(const QString& path, bool connecting, Move move) override
    {
        opened.append(path);
        if (!staysBusy)
            show(path, move, connecting);
    }
    // What a listing of the folder that the server reports as `path` does.
    void show(const QString& path, Move move = Move::navigate, bool connecting = false)
    {
        // Feeds the text a server would print for its working directory through the model's own
        // listing code, so path and history change the way they do in real use.
        applyListing(u"Remote working directory: "_s + path + u'\n', path, this->path(), move, connecting);
    }
    // Makes the base class's busy state reachable for tests, separately from staysBusy, which
    // merely withholds the answer.
    void setBusyForTest(bool busy) { setBusy(busy); }

    QStringList opened;
    bool staysBusy = false;
};

class RemoteAddressRowsTest : public WindowFixture {};

TEST_F(RemoteAddressRowsTest, TheSFTPBreadcrumbOpensTheRightPathsAndUpIsDisabledAtTheRoot)
{
    auto model = std::make_shared<FakeSFTPModel>();
    model->show(u"/"_s);
    SFTPAddressRow row(model);
    // At the root the server's name is the sole crumb and there is no folder above, so Up must be
    // off.
    ASSERT_EQ(row.breadcrumbButtons().size(), 1);
    EXPECT_EQ(row.breadcrumbButtons()[0]->text(), u"anna@files.example:2222"_s);
    EXPECT_FALSE(row.upButton()->isEnabled());

    model->go(u"/home/anna/site"_s);
    // go() itself passes through open() and is recorded, so the list is emptied to leave just what
    // the clicks ask for.
    model->opened.clear();
    QStringList titles;
    for (QAbstractButton* button : row.breadcrumbButtons())
        titles.append(button->text());
    EXPECT_EQ(titles, (QStringList{u"anna@files.example:2222"_s, u"home"_s, u"anna"_s, u"site"_s}));
    EXPECT_TRUE(row.upButton()->isEnabled());

    row.breadcrumbButtons()[3]->click(); // the folder shown: nothing
    EXPECT_TRUE(model->opened.isEmpty());
    row.breadcrumbButtons()[2]->click();
    EXPECT_EQ(model->opened, QStringList{u"/home/anna"_s});
    row.breadcrumbButtons()[0]->click();
    EXPECT_EQ(model->opened, (QStringList{u"/home/anna"_s, u"/"_s}));
    // The index counts folder names from zero and leaves out the server crumb: 0 is "home" and 1
    // is "anna", so the crumb at position 2 above corresponds to index 1.
    EXPECT_EQ(SFTPAddressRow::path(u"/home/anna/site"_s, 1), u"/home/anna"_s);

    model->go(u"/home/anna/site"_s);
    model->opened.clear();
    // The fake answers Up at once, so the model is already on /home/anna when Refresh asks for the
    // folder shown; hence the same path twice.
    row.upButton()->click();
    row.refreshButton()->click();
    EXPECT_EQ(model->opened, (QStringList{u"/home/anna"_s, u"/home/anna"_s}));
}

TEST_F(RemoteAddressRowsTest, WhileBusyAllFourButtonsAreDisabled)
{
    auto model = std::make_shared<FakeSFTPModel>();
    model->show(u"/srv"_s);
    // Two steps forward and one back leave /srv/www shown, with a folder on either side in the
    // history. Back and Forward are thus both enabled before the busy state turns them off.
    model->go(u"/srv/www"_s);
    model->go(u"/srv/www/site"_s);
    model->goBack();
    SFTPAddressRow row(model);
    EXPECT_TRUE(row.backButton()->isEnabled());
    EXPECT_TRUE(row.forwardButton()->isEnabled());
    model->setBusyForTest(true);
    for (NavigationButton* button : {row.backButton(), row.forwardButton(), row.upButton(), row.refreshButton()})
        EXPECT_FALSE(button->isEnabled()) << button->symbol().toStdString();
    model->setBusyForTest(false);
    EXPECT_TRUE(row.refreshButton()->isEnabled());
}

TEST_F(RemoteAddressRowsTest, ReturnAlwaysClosesTheFieldAndHandsTheTextOnUnchanged)
{
    auto model = std::make_shared<FakeSFTPModel>();
    model->show(u"/srv"_s);
    SFTPAddressRow row(model);
    struct Row {
        QString typed;
        QStringList opened;
    };
    // The path already shown, an empty text and blanks open nothing. A relative name is joined to
    // the folder shown, so "www" becomes /srv/www, and blanks around " /etc " are dropped.
    const QList<Row> rows{
        {u"/srv"_s, {}},
        {QString(), {}},
        {u"  "_s, {}},
        {u"www"_s, {u"/srv/www"_s}},
        {u" /etc "_s, {u"/etc"_s}},
    };
    for (const Row& typed : rows) {
        SCOPED_TRACE(typed.typed.toStdString());
        // Without an answer the model stays on /srv, so every row starts from the same folder, and
        // the field can't have closed merely because the path changed.
        model->staysBusy = true;
        model->opened.clear();
        row.beginEditing();
        EXPECT_EQ(row.editor()->text(), model->path());
        row.editor()->setText(typed.typed);
        row.commitTypedPath();
        EXPECT_FALSE(row.isEditing());
        EXPECT_EQ(model->opened, typed.opened);
    }
    // Escape closes; a new path closes too.
    row.beginEditing();
    QTest::keyClick(row.editor(), Qt::Key_Escape);
    EXPECT_FALSE(row.isEditing());
    // The fake has to answer again, because it is the new path that closes the field in the next
    // step.
    model->staysBusy = false;
    row.beginEditing();
    model->go(u"/tmp"_s);
    EXPECT_FALSE(row.isEditing());
}

// Typing into the field (Edit Address, or a click on the path) replaces the
// path it shows; a relative path is taken from the folder shown.
TEST_F(RemoteAddressRowsTest, ATypedPathReplacesTheOneShown)
{
    auto model = std::make_shared<FakeSFTPModel>();
    model->show(u"/srv/vs"_s);
    SFTPAddressRow row(model);
    row.show();
    struct Row {
        QString typed;
        QString opened;
    };
    const QList<Row> rows{
        {u"/srv/vs/lo"_s, u"/srv/vs/lo"_s},
        {u"/etc"_s, u"/etc"_s},
        {u"lo"_s, u"/srv/vs/lo"_s},
    };
    model->staysBusy = true;
    for (const Row& typed : rows) {
        SCOPED_TRACE(typed.typed.toStdString());
        model->opened.clear();
        row.beginEditing();
        // The keys go in without clearing the field first, so the expected paths come out only if
        // beginEditing() selects the text shown. Otherwise "/etc" would be added to "/srv/vs".
        QTest::keyClicks(row.editor(), typed.typed);
        QTest::keyClick(row.editor(), Qt::Key_Return);
        EXPECT_FALSE(row.isEditing());
        EXPECT_EQ(model->opened, QStringList{typed.opened});
    }
}

TEST_F(RemoteAddressRowsTest, TheFTPLockAndTitleFollowTheSecurity)
{
    auto model = std::make_shared<Connected<FTPModel>>();
    FTPServer server;
    server.host = u"ftp.example"_s;
    server.user = u"bo"_s;
    model->setPath(u"/pub/releases"_s);
    struct Row {
        FTPServer::Security security;
        int port;
        QString lock;
        QString title;
    };
    // The port appears in the title only when it differs from the usual one for the kind of
    // security. Implicit TLS expects 990, so 990 is left out and 21 is shown, while 21 is left out
    // for the other two.
    const QList<Row> rows{
        {FTPServer::Security::plain, 21, u"lock.open"_s, u"FTP · bo@ftp.example"_s},
        {FTPServer::Security::explicitTLS, 21, u"lock"_s, u"FTPS · bo@ftp.example"_s},
        {FTPServer::Security::implicitTLS, 990, u"lock"_s, u"FTPS · bo@ftp.example"_s},
        {FTPServer::Security::implicitTLS, 21, u"lock"_s, u"FTPS · bo@ftp.example:21"_s},
    };
    // One row serves all the cases, so it has to update its lock and title each time the model
    // gets another server.
    FTPAddressRow row(model);
    for (const Row& expected : rows) {
        server.security = expected.security;
        server.port = expected.port;
        model->setServer(server);
        EXPECT_EQ(row.lockSymbol(), expected.lock);
        EXPECT_EQ(row.titleLabel()->text(), expected.title);
        EXPECT_EQ(row.pathLabel()->text(), u"/pub/releases"_s);
    }
}

TEST_F(RemoteAddressRowsTest, TheWebDAVLockAndKindFollowTheAddress)
{
    auto model = std::make_shared<Connected<WebDAVModel>>();
    model->setPath(u"/dav/photos"_s);
    struct Row {
        QString address;
        QString lock;
        QString title;
    };
    // An address without a scheme counts as encrypted, and both http and webdav show the open
    // lock. A scheme that WebDAV can't use, such as ftp, leaves the address in the title as typed,
    // without the user name.
    const QList<Row> rows{
        {u"http://nas.local:8080/dav"_s, u"lock.open"_s, u"WebDAV (http) · bo@nas.local:8080"_s},
        {u"webdav://nas.local/dav"_s, u"lock.open"_s, u"WebDAV (http) · bo@nas.local"_s},
        {u"nas.local/dav"_s, u"lock"_s, u"WebDAV · bo@nas.local"_s},
        {u"davs://nas.local:5006"_s, u"lock"_s, u"WebDAV · bo@nas.local:5006"_s},
        {u"ftp://nas.local"_s, u"lock"_s, u"WebDAV · ftp://nas.local"_s},
    };
    const RemoteConnection connection{std::shared_ptr<WebDAVModel>(model)};
    RemoteAddressRow picked(connection);
    // The host widget picks the row class from the connection's kind; the cast gives null if it
    // picked another one.
    auto* row = qobject_cast<WebDAVAddressRow*>(picked.row());
    ASSERT_NE(row, nullptr) << "a WebDAV tab gets the WebDAV row";
    for (const Row& expected : rows) {
        model->setServer(WebDAVServer{expected.address, u"bo"_s, QString(), false});
        EXPECT_EQ(row->lockSymbol(), expected.lock) << expected.address.toStdString();
        EXPECT_EQ(row->titleLabel()->text(), expected.title);
        EXPECT_EQ(row->pathLabel()->text(), u"/dav/photos"_s);
    }
    model->setPath(u"/dav/photos/2024"_s);
    EXPECT_EQ(row->pathLabel()->text(), u"/dav/photos/2024"_s) << "the row follows the folder shown";
}

TEST_F(RemoteAddressRowsTest, TerminalBadgesSayThisComputerOrSSH)
{
    auto local = std::make_shared<TerminalSession>(folder("a"), std::make_shared<FakeShell>());
    TerminalAddressRow localRow(local);
    EXPECT_EQ(localRow.badgeLabel()->text(), u"This computer"_s);
    // isHidden() is asked instead of isVisible() because the row is never shown: a child of an
    // unshown window is not visible even when nobody hid it.
    EXPECT_TRUE(localRow.startPathLabel()->isHidden());
    EXPECT_EQ(localRow.titleLabel()->text(), u"a"_s);

    auto ssh = std::make_shared<TerminalSession>(sftpServer(), u"/var/www"_s, std::make_shared<FakeShell>());
    TerminalAddressRow sshRow(ssh);
    EXPECT_EQ(sshRow.badgeLabel()->text(), u"SSH"_s);
    EXPECT_FALSE(sshRow.startPathLabel()->isHidden());
    EXPECT_EQ(sshRow.startPathLabel()->text(), u"/var/www"_s);
    EXPECT_EQ(sshRow.titleLabel()->text(), sftpServer().displayName());
}

TEST_F(RemoteAddressRowsTest, TheBucketCrumbsOpenTheirPrefixesAndTheButtonsWaitForListings)
{
    ScriptedBucket bucket;
    bucket.setFolders({u"a/"_s, u"a/b/"_s, u"a/b/c/"_s, u"slow/"_s});
    // A listing of this folder does not finish by itself, which gives the last part of the test a
    // busy state that lasts as long as needed.
    bucket.setHanging(u"slow/"_s);
    auto model = std::make_shared<ObjectStoreModel>();
    ASSERT_TRUE(bucket.connect(*model));
    RemoteAddressRow host{RemoteConnection(model)};
    auto* row = qobject_cast<ObjectStoreAddressRow*>(host.row());
    ASSERT_NE(row, nullptr);
    // Reads the buttons anew at each call, since the crumbs change with the prefix and pointers
    // kept from before might be stale.
    const auto titles = [row] {
        QStringList shown;
        for (QAbstractButton* button : row->crumbButtons())
            shown.append(button->text());
        return shown;
    };
    EXPECT_EQ(titles(), QStringList{u"media"_s});
    EXPECT_FALSE(row->upButton()->isEnabled()) << "nothing above the bucket's top";
    EXPECT_FALSE(row->backButton()->isEnabled());

    model->go(u"a/b/c/"_s);
    VOREL_WAIT_UNTIL(!model->isBusy(), 30000);
    EXPECT_EQ(titles(), (QStringList{u"media"_s, u"a"_s, u"b"_s, u"c"_s}));
    EXPECT_TRUE(row->upButton()->isEnabled());
    EXPECT_TRUE(row->backButton()->isEnabled());
    // The index counts prefix parts from zero without the bucket's own crumb, so 1 gives "a/b/",
    // the same prefix that the crumb at position 2 opens in the next step.
    EXPECT_EQ(ObjectStoreAddressRow::prefixThrough(u"a/b/c/"_s, 1), u"a/b/"_s);
    QTest::mouseClick(row->crumbButtons()[2], Qt::LeftButton);
    VOREL_WAIT_UNTIL(!model->isBusy(), 30000);
    EXPECT_EQ(model->prefix(), u"a/b/"_s);
    QTest::mouseClick(row->crumbButtons()[0], Qt::LeftButton);
    VOREL_WAIT_UNTIL(!model->isBusy(), 30000);
    EXPECT_EQ(model->prefix(), QString());
    QTest::mouseClick(row->crumbButtons()[0], Qt::LeftButton);
    EXPECT_FALSE(model->isBusy()) << "the top is shown already";

    // The places visited so far are the top, a/b/c/, a/b/ and the top again. Back therefore
    // returns to a/b/, and the click on the crumb already shown must not have added an entry.
    QTest::mouseClick(row->backButton(), Qt::LeftButton);
    VOREL_WAIT_UNTIL(!model->isBusy(), 30000);
    EXPECT_EQ(model->prefix(), u"a/b/"_s);
    EXPECT_TRUE(row->forwardButton()->isEnabled());

    // While a listing runs, all four wait.
    model->go(u"slow/"_s);
    ASSERT_TRUE(model->isBusy());
    for (NavigationButton* button : {row->backButton(), row->forwardButton(), row->upButton(), row->refreshButton()})
        EXPECT_FALSE(button->isEnabled()) << button->symbol().toStdString();
    // Cancelling ends the busy state without a finished listing, and the buttons must come back
    // from that too.
    model->cancel();
    EXPECT_TRUE(row->refreshButton()->isEnabled());
    EXPECT_TRUE(row->upButton()->isEnabled());
}

TEST_F(RemoteAddressRowsTest, ATypedPrefixIsNormalisedAndEditingEndsEveryWay)
{
    ScriptedBucket bucket;
    bucket.setFolders({u"photos/"_s});
    auto model = std::make_shared<ObjectStoreModel>();
    ASSERT_TRUE(bucket.connect(*model, u"photos/"_s));
    ObjectStoreAddressRow row(model);
    row.resize(600, 42);
    row.show();
    // The click below is aimed by the crumb area's width, which is settled only once the row has
    // been laid out and shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));

    // A click on the crumbs beside the buttons edits the prefix shown.
    QTest::mouseClick(row.crumbArea(), Qt::LeftButton, {}, QPoint(row.crumbArea()->width() - 5, 10));
    ASSERT_TRUE(row.isEditing());
    EXPECT_EQ(row.editor()->text(), u"photos/"_s);
    EXPECT_EQ(row.editor()->placeholderText(), u"/"_s);
    QTest::keyClick(row.editor(), Qt::Key_Escape);
    EXPECT_FALSE(row.isEditing());

    struct Case {
        QString typed{};
        QString opened{}; // empty with `lists` false: nothing is listed
        bool lists{};
    };
    // Outer blanks and one leading slash go, a missing final slash is added, and doubled slashes
    // inside stay. The order of the rows matters: "photos" lists nothing because the row before it
    // already opened "photos/", and "photos/" does list because the rows before that left the
    // bucket at its top.
    const Case cases[] = {
        {u"  /photos//2024  "_s, u"photos//2024/"_s, true},
        {u"/"_s, QString(), true},
        {u"docs"_s, u"docs/"_s, true},
        {QString(), QString(), true},
        {u"//"_s, QString(), false},
        {u"photos/"_s, u"photos/"_s, true},
        {u"photos"_s, u"photos/"_s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const QString before = model->prefix();
        row.beginEditing();
        row.editor()->setText(c.typed);
        QTest::keyClick(row.editor(), Qt::Key_Return);
        EXPECT_FALSE(row.isEditing());
        // Read straight after Return, before events are processed again, so a listing that has
        // just begun is still seen as running.
        EXPECT_EQ(model->isBusy(), c.lists);
        VOREL_WAIT_UNTIL(!model->isBusy(), 30000);
        EXPECT_EQ(model->prefix(), c.lists ? c.opened : before);
    }

    // Any change of the prefix ends editing too.
    row.beginEditing();
    model->go(u"elsewhere/"_s);
    VOREL_WAIT_UNTIL(!model->isBusy(), 30000);
    EXPECT_FALSE(row.isEditing());
}

} // namespace
