// The SFTP browser view over a model whose state the test sets: which face
// shows, the connect form and its recent servers, the header, the status
// bar's texts, the transfer row, the eject button and the three sheets,
// driven by real clicks and keys. Server commands are recorded in place of
// being run.
#include "app/sftp/SFTPView.h"

#include "app/fileops/ItemNames.h"
#include "app/looks/WrappingToolTip.h"
#include "app/sftp/RemoteStatusBar.h"
#include "app/sftp/SFTPConnectForm.h"
#include "app/sftp/SFTPNameSheet.h"
#include "app/sftp/SFTPTableView.h"
#include "core/localization/ByteCount.h"
#include "core/filemodel/FileItem.h"
#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"
#include "core/remote/RemoteIdentity.h"

#include "tests/app/sftp/ListedSFTPModel.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using ViewModel = ListedSFTP::Model;

// The view points to a model that each test moves into the state it needs. The replaced services
// record what would go to a server, so a test can follow a click through view and model to the
// exact command text.
class SFTPViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SFTPModel::services().lookUpIdentity = [](const SFTPServer&) {
            RemoteIdentity identity;
            identity.users = {u"ann"_s, u"1000"_s};
            identity.groups = QSet<QString>{u"ann"_s, u"1000"_s};
            return std::optional(identity);
        };
        // Each batch is kept as one text with its lines joined. Most get an empty answer, which
        // stands for success without output; the look at /srv/www gets the standard listing, so a
        // reload after a change finds the same entries again.
        SFTPModel::services().runBatch = [this](const SFTPServer&, const QStringList& lines,
                                                const CancelToken&) -> std::expected<QString, SFTPError> {
            // The model may run a batch away from the test's thread, so the list is written and
            // read under the lock.
            QMutexLocker lock(&batchLock);
            batches.append(lines.join(u'\n'));
            // A look at the folder shown finds what the view shows.
            if (lines == QStringList{u"cd \"/srv/www\""_s, u"ls -la"_s})
                return u"sftp> ls -la\n"_s + ListedSFTP::standardListing();
            return QString();
        };
        // The service holds its own share of the counter, so the number it adds to lives as long
        // as the service does. It is atomic because the check may run on another thread while the
        // test waits for the count.
        hostKeyChecks = std::make_shared<std::atomic<int>>(0);
        SFTPModel::services().checkHostKey = [checks = hostKeyChecks](const SFTPServer&) {
            ++*checks;
            return HostKeyStatus{};
        };
        model = std::make_unique<ViewModel>();
        model->setServer(SFTPServer{u"127.0.0.1"_s, u"ann"_s, 22, {}});
    }
    void TearDown() override
    {
        // The order matters: the view points to the model and goes first, then the model, and the
        // services are put back last, when neither is left to call them.
        view.reset();
        model.reset();
        SFTPModel::resetServices();
    }

    // Gives a copy made under the lock, so a test can look through it while another batch comes
    // in.
    QStringList sentBatches()
    {
        QMutexLocker lock(&batchLock);
        return batches;
    }

    // The model listing `folder` (owned by `owner`), signed in as ann.
    void connectModel(const QString& folder = u"/srv/www"_s, const QString& owner = u"ann"_s)
    {
        model->show(folder, owner, ListedSFTP::standardListing());
        // Whether the folder is read-only depends on the identity, which arrives later than the
        // listing.
        VOREL_WAIT_UNTIL(model->identity().has_value());
    }

    SFTPView& makeView(SFTPView::Options options = {})
    {
        // A test that passes its own handler keeps it; otherwise the fixture counts the
        // disconnects.
        if (!options.onDisconnect)
            options.onDisconnect = [this] { ++disconnects; };
        // The assignment destroys an earlier view only once the new one exists. Tests that must
        // not have two views on the model at the same time reset the view first.
        view = std::make_unique<SFTPView>(model.get(), options);
        view->resize(700, 480);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return *view;
    }

    // Goes through the model, so the table and the status bar have to pick the change up from
    // there, as they would after a click.
    void select(const QSet<QString>& names) { model->setSelection(names); }
    RemoteEntry entry(const QString& name) const
    {
        for (const RemoteEntry& listed : model->entries())
            if (listed.name == name)
                return listed;
        // A missing name fails the test here but still returns an empty entry, so the caller goes
        // on and the message says which name was not found.
        ADD_FAILURE() << "no entry " << name.toStdString();
        return {};
    }
    int rowOf(const QString& name) const
    {
        for (qsizetype row = 0; row < view->table()->rows().size(); ++row)
            if (view->table()->rows().at(row).name == name)
                return int(row);
        return -1;
    }

    QMutex batchLock;
    QStringList batches;
    // Counts host key checks. A connection attempt reaches this check, so a test can tell that
    // connecting began without a real server.
    std::shared_ptr<std::atomic<int>> hostKeyChecks;
    std::unique_ptr<ViewModel> model;
    std::unique_ptr<SFTPView> view;
    int disconnects = 0;
};

TEST_F(SFTPViewTest, FacesFollowTheConnection)
{
    // The model has a server but no listing yet, so the form shows and not the browser.
    SFTPView& pane = makeView();
    EXPECT_TRUE(pane.connectForm()->isVisible());
    EXPECT_FALSE(pane.browser()->isVisible());
    ASSERT_NE(pane.statusBar(), nullptr);
    EXPECT_TRUE(pane.statusBar()->isVisible());
    EXPECT_FALSE(pane.networkLabel()->isVisible()) << "no network label before connecting";

    // Connecting while the form has the focus moves it into the table.
    pane.activateWindow();
    // Focus can only be tested in an active window. The host field gets the focus next, since the
    // table is to take it over when the form goes away.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
    pane.connectForm()->hostField()->setFocus();
    connectModel();
    EXPECT_FALSE(pane.connectForm()->isVisible());
    EXPECT_TRUE(pane.browser()->isVisible());
    EXPECT_TRUE(pane.table()->hasFocus());

    // The dialog form: no heading, button or recents, no status bar even when busy.
    view.reset();
    // The dialog gets a model of its own. It is declared before the dialog and so destroyed after
    // it.
    auto other = std::make_unique<ViewModel>();
    // Busy is the state in which a status bar would have something to show, which makes its
    // absence in the dialog a real check.
    other->setBusy(true);
    SFTPView dialog(other.get(), SFTPView::Options{true, {}, {}, false, true, {}});
    dialog.show();
    EXPECT_EQ(dialog.statusBar(), nullptr);
    EXPECT_TRUE(dialog.connectForm()->isDialogMode());
    EXPECT_EQ(dialog.connectForm()->connectButton(), nullptr);
    EXPECT_TRUE(dialog.connectForm()->recentRows().isEmpty());
    ASSERT_NE(dialog.connectForm()->savesPasswordBox(), nullptr);
    // The box may start on or off, so the test compares with the value before the click and
    // expects the opposite.
    const bool saves = other->savesPassword();
    // The click goes 6 pixels from the left edge, on the box itself: a check box does not react in
    // the blank space to the right of its text.
    QTest::mouseClick(dialog.connectForm()->savesPasswordBox(), Qt::LeftButton, {},
                      QPoint(6, dialog.connectForm()->savesPasswordBox()->height() / 2));
    EXPECT_EQ(other->savesPassword(), !saves);
}

TEST_F(SFTPViewTest, ConnectFormEditsTheModel)
{
    // The server from SetUp has a host, which would turn Connect on before anything is typed.
    model->setServer(SFTPServer{});
    SFTPView& pane = makeView();
    SFTPConnectForm& form = *pane.connectForm();
    QPushButton& connect = *form.connectButton();

    struct Case {
        const char* host{};
        bool enabled{};
    };
    // The host reaches the model as typed, blanks included; they are left out only when deciding
    // whether there is a host. So " example.org " turns Connect on, while three spaces do not.
    for (const Case& c : {Case{"", false}, Case{"   ", false}, Case{" example.org ", true}}) {
        form.hostField()->clear();
        QTest::keyClicks(form.hostField(), QString::fromUtf8(c.host));
        EXPECT_EQ(model->server().host, QString::fromUtf8(c.host));
        EXPECT_EQ(connect.isEnabled(), c.enabled) << '"' << c.host << '"';
    }
    // From here the change comes from the model, and both the field and the button have to follow
    // it.
    model->setServer(SFTPServer{u" \t "_s, {}, 22, {}});
    EXPECT_FALSE(connect.isEnabled()) << "tabs are blanks too";
    EXPECT_EQ(form.hostField()->text(), u" \t "_s) << "the form shows the model's host";
    model->setServer(SFTPServer{u" example.org "_s, {}, 22, {}});
    EXPECT_TRUE(connect.isEnabled());
    model->setBusy(true);
    EXPECT_FALSE(connect.isEnabled()) << "busy";
    model->setBusy(false);

    QTest::keyClicks(form.userField(), u"bob"_s);
    // The field already shows a port, so its text is selected for typing to replace it; otherwise
    // 2222 would be added to the old digits.
    form.portField()->selectAll();
    QTest::keyClicks(form.portField(), u"2222"_s);
    QTest::keyClicks(form.passwordField(), u"secret"_s);
    QTest::keyClicks(form.folderField(), u"/var/www"_s);
    EXPECT_EQ(model->server(), (SFTPServer{u" example.org "_s, u"bob"_s, 2222, u"/var/www"_s}));
    EXPECT_EQ(model->password(), u"secret"_s);
    // "x" replaces the whole port text. It is no number, so the model keeps 2222 and does not fall
    // back to 22 or 0.
    form.portField()->selectAll();
    QTest::keyClicks(form.portField(), u"x"_s);
    EXPECT_EQ(model->server().port, 2222) << "an unreadable port leaves the model's";

    // In a pane Connect is no default button: Return in a field does nothing.
    QTest::keyClick(form.hostField(), Qt::Key_Return);
    // A connection attempt makes the model busy at once, so this can be checked right after the
    // key without waiting.
    EXPECT_FALSE(model->isBusy()) << "a connection attempt is busy from its start";
    QTest::mouseClick(&connect, Qt::LeftButton);
    VOREL_WAIT_UNTIL(*hostKeyChecks >= 1);
}

TEST_F(SFTPViewTest, RecentServersFillTheFormAndConnect)
{
    const SFTPServer withPath{u"files.example.org"_s, u"ann"_s, 22, u"/srv"_s};
    const SFTPServer plain{u"10.0.0.2"_s, {}, 2222, {}};
    // The order of saving matters: the server saved last is listed first, so row 0 is the plain
    // one and row 1 the one with a path.
    model->save(withPath);
    model->save(plain);
    // Clears the server so that what the form shows after the click can only come from the row.
    model->setServer(SFTPServer{});
    model->setPassword(u"typed"_s);
    SFTPView& pane = makeView();
    const QList<QWidget*> rows = pane.connectForm()->recentRows();
    ASSERT_EQ(rows.size(), 2);
    QStringList shown;
    for (QWidget* row : rows) {
        QString text = row->findChild<QLabel*>(u"recentName"_s)->text();
        if (auto* path = row->findChild<QLabel*>(u"recentPath"_s))
            text += u" "_s + path->text();
        shown.append(text);
    }
    EXPECT_EQ(shown, (QStringList{u"10.0.0.2:2222"_s, u"ann@files.example.org /srv"_s}));

    // A click between the texts fills the form, keeps the password, connects nothing.
    QTest::mouseClick(rows.at(1), Qt::LeftButton, {}, QPoint(rows.at(1)->width() - 4, rows.at(1)->height() / 2));
    EXPECT_EQ(model->server(), withPath);
    EXPECT_EQ(pane.connectForm()->hostField()->text(), withPath.host);
    EXPECT_EQ(pane.connectForm()->folderField()->text(), withPath.startPath);
    EXPECT_EQ(model->password(), u"typed"_s);
    EXPECT_FALSE(model->isBusy()) << "a single click does not connect";

    QTest::mouseDClick(rows.at(0), Qt::LeftButton, {}, QPoint(4, rows.at(0)->height() / 2));
    EXPECT_EQ(model->server(), plain);
    // The double click needs no further press of Connect: the host key check shows that the
    // attempt has begun.
    VOREL_WAIT_UNTIL(*hostKeyChecks >= 1) << "a double click connects";
}

TEST_F(SFTPViewTest, HeaderButtonsAndLock)
{
    // The opener writes into this list by reference. The view that holds it is reset before the
    // test ends, while the list still exists.
    QList<std::pair<SFTPServer, std::optional<QString>>> terminals;
    SFTPView::Options options;
    options.openTerminal = [&terminals](const SFTPServer& server, const std::optional<QString>& path) {
        terminals.append({server, path});
    };
    connectModel(u"/srv"_s);
    SFTPView& pane = makeView(options);
    EXPECT_TRUE(pane.upButton()->isEnabled());
    // The parent of /srv is the root. The test's model records the folder it is asked to open, and
    // the reload below adds /srv, so the two clicks give "/" and then "/srv".
    QTest::mouseClick(pane.upButton(), Qt::LeftButton);
    EXPECT_EQ(model->opened, QStringList{u"/"_s});
    QTest::mouseClick(pane.reloadButton(), Qt::LeftButton);
    EXPECT_EQ(model->opened, (QStringList{u"/"_s, u"/srv"_s}));
    EXPECT_EQ(pane.pathLabel()->toolTip(), u"ann@127.0.0.1:/srv"_s);
    EXPECT_FALSE(pane.lockLabel()->isVisible());
    EXPECT_TRUE(pane.newFolderButton()->isEnabled());
    ASSERT_NE(pane.terminalButton(), nullptr);
    QTest::mouseClick(pane.terminalButton(), Qt::LeftButton);
    ASSERT_EQ(terminals.size(), 1);
    EXPECT_EQ(terminals.first().second, std::optional(u"/srv"_s));

    // While the model is busy, the buttons that would start another server command are off.
    model->setBusy(true);
    EXPECT_FALSE(pane.upButton()->isEnabled());
    EXPECT_FALSE(pane.reloadButton()->isEnabled());
    EXPECT_FALSE(pane.newFolderButton()->isEnabled());
    model->setBusy(false);

    // The root: up is off. A folder of root's: the lock with the folder's summary.
    connectModel(u"/"_s, u"root"_s);
    EXPECT_FALSE(pane.upButton()->isEnabled());
    EXPECT_TRUE(pane.lockLabel()->isVisible());
    EXPECT_EQ(pane.lockLabel()->toolTip(), u"You cannot add, rename or delete here (drwxr-xr-x  root:root)."_s);
    EXPECT_FALSE(pane.newFolderButton()->isEnabled());

    // Without a terminal opener there is no terminal button.
    view.reset();
    EXPECT_EQ(makeView().terminalButton(), nullptr);
}

TEST_F(SFTPViewTest, StatusBarTexts)
{
    const QString kb = ByteCount::fileStyle(1536);
    struct Case {
        const char* what{};
        QSet<QString> selection{};
        QString summary{};
    };
    // A model that lives only inside this function turns the listing text into entries. It adds a
    // second folder, which the case of two folders needs.
    const QList<RemoteEntry> entries = [] {
        ViewModel listed;
        listed.show(u"/srv"_s, u"ann"_s,
                    ListedSFTP::standardListing()
                        + ListedSFTP::listed(u"drwxr-xr-x"_s, u"ann"_s, 4096, u"more"_s));
        return listed.entries();
    }();
    // Only files add to the size: a.txt with 1536 bytes and docs give two items and the size of
    // a.txt alone. When the sum is zero, as with folders, a link or an empty file, the size is
    // left out altogether.
    for (const Case& c : {
             Case{"none", {}, {}},
             Case{"a file and a folder", {u"a.txt"_s, u"docs"_s}, u"2 selected, "_s + kb},
             Case{"two folders", {u"docs"_s, u"more"_s}, u"2 selected"_s},
             Case{"an empty file", {u"locked.txt"_s}, u"1 selected"_s},
             Case{"a link counts nothing", {u"latest"_s}, u"1 selected"_s},
         })
        EXPECT_EQ(SFTPView::selectionSummary(entries, c.selection), c.summary) << c.what;

    // The folder is root's, so that the read-only label has a reason to show.
    connectModel(u"/srv/www"_s, u"root"_s);
    SFTPView& pane = makeView();
    RemoteStatusBar& bar = *pane.statusBar();
    EXPECT_EQ(bar.messageText(), u"4 items"_s);
    select({u"a.txt"_s, u"docs"_s});
    EXPECT_EQ(bar.messageText(), u"4 items | 2 selected, "_s + kb);
    EXPECT_TRUE(pane.readOnlyLabel()->isVisible());
    EXPECT_TRUE(pane.networkLabel()->isVisible());
    EXPECT_EQ(pane.networkText(), u"ann@127.0.0.1"_s);

    model->setBusy(true);
    model->setStatus(u"Renaming…"_s);
    EXPECT_EQ(bar.messageText(), u"Renaming…"_s);
    EXPECT_TRUE(bar.spinner()->isVisible());
    EXPECT_TRUE(bar.cancelButton()->isVisible());
    // The model is still busy and still has its status text, yet the error is what shows.
    model->setError(u"No such file"_s);
    EXPECT_EQ(bar.messageText(), u"No such file"_s);
    EXPECT_TRUE(bar.showsError());

    // A sentence wider than a narrow pane ends in "…", whole in the tooltip.
    const QString full = u"“full.bin” could not be downloaded: The file could not be saved on this computer: "
                         u"its disk is full or may not be written."_s;
    // The pane is made narrow before the error is set. The layout follows later through the event
    // loop, so the label's width is waited for before its text is read.
    pane.resize(360, 480);
    model->setError(full);
    VOREL_WAIT_UNTIL(bar.messageLabel()->width() < 300);
    // The label holds rich text, so it is turned into plain text before it is compared or
    // measured.
    const QString shown = QTextDocumentFragment::fromHtml(bar.messageLabel()->text()).toPlainText();
    EXPECT_TRUE(shown.endsWith(u'…')) << shown.toStdString();
    // Without its last character, the "…", the text shown must be the start of the full sentence,
    // so it is cut at the end and not in the middle.
    EXPECT_TRUE(full.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_LE(bar.messageLabel()->fontMetrics().horizontalAdvance(shown), bar.messageLabel()->contentsRect().width());
    EXPECT_EQ(wrappingToolTipText(bar.messageLabel()->toolTip()), full);
    // At this width the whole sentence fits, so the text must grow back and not stay cut.
    pane.resize(2400, 480);
    VOREL_WAIT_UNTIL(QTextDocumentFragment::fromHtml(bar.messageLabel()->text()).toPlainText() == full);
    model->setBusy(false);
    EXPECT_FALSE(bar.cancelButton()->isVisible());

    // Names left out of the listing keep their marks in the tooltip too: a
    // line break inside a name never reads as two names.
    model->setError(std::nullopt);
    model->setStatus(std::nullopt);
    // The entries stay as they are; the second list holds the names left out. Each control
    // character gets a visible mark, so "nl\nname.txt" reads nl⏎name.txt and the comma stays the
    // only thing between two names.
    model->setEntries(model->entries(), {u"nl\nname.txt"_s, u"tab\tname.txt"_s});
    const QString tip = wrappingToolTipText(bar.messageLabel()->toolTip());
    EXPECT_TRUE(tip.endsWith(u"2 items with names this server cannot send were left out: nl⏎name.txt, tab⇥name.txt"_s))
        << tip.toStdString();
}

// One name whose bytes are not UTF-8 ("bad", 0xff, 0xfe, ".txt") reaches the
// program as sftp prints it (octal escapes), as a local path, and as a local
// folder's entry; wherever it is shown, it reads the same: one "�" a byte.
TEST_F(SFTPViewTest, ANameThatIsNotUtf8ReadsTheSameInEveryPlace)
{
    // The name is nine bytes long: three for "bad", the two that are not UTF-8, and four for
    // ".txt". The second escape ends at the dot, which is no hex digit.
    const QByteArray bytes = "bad\xff\xfe.txt";
    // Octal 377 is 0xff and octal 376 is 0xfe, so these are the same two bytes, here as eight
    // printed characters.
    const QString printed = u"bad\\377\\376.txt"_s; // as sftp's listing prints it
    const QString shown = u"bad\uFFFD\uFFFD.txt"_s;
    const QString local = TestHome::makeScratchFolder(u"local"_s);
    // The path is put together from bytes, because a QString made from these two would not keep
    // them as they are.
    const QByteArray localPath = FileOps::encodePath(local) + '/' + bytes;
    TestFiles::writeFile(localPath, "x");

    connectModel();
    SFTPView& pane = makeView();
    model->show(u"/srv/www"_s, u"ann"_s,
                ListedSFTP::standardListing() +
                    ListedSFTP::listed(u"-rw-r--r--"_s, u"ann"_s, 1, printed));
    struct Place {
        const char* what;
        QString text;
    };
    // Each text comes from a different part of the program, by its own way from bytes or escapes
    // to text. The places put words or a path before the name, so only the end is compared.
    const QList<Place> places{
        {"the listing's note", wrappingToolTipText(pane.statusBar()->messageLabel()->toolTip())},
        {"what a Delete or a permission change left", SFTPModel::unshownText({u"/srv/www/"_s + printed}, u"/srv/www"_s)},
        {"an upload's card", SFTPModel::notUploadedText({FileOps::decodePath(localPath)}, {FileOps::decodePath(localPath)}, local)},
        {"the local list's row", FileItem::fromStatus(LocalURL::fromPath(localPath), bytes, std::nullopt, true, {}).name},
        {"a question naming the item", ItemNames::nameOf(LocalURL::fromPath(localPath))},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        EXPECT_TRUE(place.text.endsWith(shown)) << place.text.toStdString();
        // An octal escape left in the text would show as a backslash and a 3, which an end that
        // matches does not rule out further forward.
        EXPECT_FALSE(place.text.contains(u"\\3"_s)) << place.text.toStdString();
    }
}

TEST_F(SFTPViewTest, TransferRow)
{
    connectModel();
    int asked = 0;
    // Offers no files. The test only counts that the model asks for them, so nothing is sent.
    model->uploadSources = [&asked] {
        ++asked;
        return QList<QUrl>{};
    };
    struct Case {
        const char* what{};
        bool canUpload{};
        QString owner{};
        bool busy{};
        bool enabled{};
    };
    SFTPView& pane = makeView();
    // Upload needs three things at once: files offered by the other pane, a model that is not
    // busy, and a folder ann may write to. Each of the last three cases takes one of them away.
    for (const Case& c : {Case{"other pane offers files", true, u"ann"_s, false, true},
                          Case{"no other pane", false, u"ann"_s, false, false},
                          Case{"busy", true, u"ann"_s, true, false},
                          Case{"read-only folder", true, u"root"_s, false, false}}) {
        connectModel(u"/srv/www"_s, c.owner);
        model->setBusy(c.busy);
        pane.setCanUploadSelection(c.canUpload);
        EXPECT_EQ(pane.uploadButton()->isEnabled(), c.enabled) << c.what;
        // The button has a tooltip only when the other pane offers nothing; when busy or read-only
        // it is off without one.
        EXPECT_EQ(pane.uploadButton()->toolTip().isEmpty(), c.canUpload) << c.what;
        EXPECT_TRUE(pane.dropHint()->isVisible()) << c.what;
        EXPECT_TRUE(pane.uploadButton()->isVisible()) << c.what;
        model->setBusy(false);
    }
    // The last case left root's folder showing, so ann's is shown again before the click.
    connectModel();
    pane.setCanUploadSelection(true);
    QTest::mouseClick(pane.uploadButton(), Qt::LeftButton);
    EXPECT_EQ(asked, 1);

    EXPECT_FALSE(pane.downloadButton()->isEnabled()) << "nothing selected";
    select({u"a.txt"_s});
    EXPECT_TRUE(pane.downloadButton()->isEnabled());
}

// Disconnecting keeps the server in the model, and the form fills from there, so the user can
// connect again without typing.
TEST_F(SFTPViewTest, EjectDisconnectsAndKeepsTheSite)
{
    connectModel();
    SFTPView& pane = makeView();
    QTest::mouseClick(pane.ejectButton(), Qt::LeftButton);
    EXPECT_EQ(disconnects, 1);
    EXPECT_FALSE(model->isConnected());
    EXPECT_EQ(model->server(), (SFTPServer{u"127.0.0.1"_s, u"ann"_s, 22, {}}));
    EXPECT_TRUE(pane.connectForm()->isVisible());
    EXPECT_EQ(pane.connectForm()->hostField()->text(), u"127.0.0.1"_s);
}

TEST_F(SFTPViewTest, RenameSheet)
{
    connectModel();
    SFTPView& pane = makeView();
    // The row is chosen with a real click, and F2 then goes to the table, so the whole way from
    // the key through the table's callback to the sheet is covered.
    QTest::mouseClick(pane.table()->viewport(), Qt::LeftButton, {},
                      pane.table()->visualRect(pane.table()->model()->index(rowOf(u"a.txt"_s), 0)).center());
    ASSERT_EQ(model->selection(), QSet<QString>{u"a.txt"_s});
    pane.table()->setFocus();
    QTest::keyClick(pane.table(), Qt::Key_F2);
    SFTPNameSheet* sheet = pane.renameSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->windowModality() == Qt::WindowModal);
    EXPECT_EQ(sheet->width(), SFTPNameSheet::sheetWidth);
    EXPECT_EQ(pane.renaming()->name, u"a.txt"_s);
    EXPECT_EQ(sheet->field()->text(), u"a.txt"_s);

    struct Case {
        QString typed{};
        bool enabled{};
    };
    // A slash, "." and ".." cannot be names of an item in the folder, and blanks alone count as
    // empty. " b.txt " is allowed, since its blanks are cut off when it is sent.
    for (const Case& c : {Case{u"a/b"_s, false}, Case{u"."_s, false}, Case{u".."_s, false}, Case{u"   "_s, false},
                          Case{u""_s, false}, Case{u" b.txt "_s, true}}) {
        // The old text is removed with a key press first. For the empty case typing adds nothing,
        // so without this the text of the case before would stay.
        sheet->field()->selectAll();
        QTest::keyClick(sheet->field(), Qt::Key_Backspace);
        QTest::keyClicks(sheet->field(), c.typed);
        EXPECT_EQ(pane.newName(), c.typed);
        EXPECT_EQ(sheet->confirmButton()->isEnabled(), c.enabled) << c.typed.toStdString();
    }
    sheet->field()->selectAll();
    QTest::keyClicks(sheet->field(), u"a/b"_s);
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    EXPECT_TRUE(pane.renaming().has_value()) << "Return does nothing while Rename is off";
    QTest::keyClick(sheet->field(), Qt::Key_Escape);
    EXPECT_FALSE(pane.renaming().has_value()) << "Escape closes";
    // The renaming state ends at once, but the sheet itself goes away later. Waiting here keeps
    // the next step from meeting the old one.
    VOREL_WAIT_UNTIL(pane.renameSheet() == nullptr);

    // The same name closes the sheet and sends nothing; a new one is trimmed and sent.
    pane.beginRename(entry(u"a.txt"_s));
    QTest::mouseClick(pane.renameSheet()->confirmButton(), Qt::LeftButton);
    EXPECT_FALSE(pane.renaming().has_value());
    // A batch would make the model busy at once, so this check needs no waiting time to prove that
    // nothing was sent.
    EXPECT_FALSE(model->isBusy()) << "a batch is busy from its start";
    EXPECT_TRUE(sentBatches().isEmpty());
    pane.beginRename(entry(u"a.txt"_s));
    // Each rename has a sheet of its own, so the pointer is fetched again; the earlier one belongs
    // to a sheet that has closed.
    sheet = pane.renameSheet();
    sheet->field()->selectAll();
    QTest::keyClicks(sheet->field(), u" b.txt "_s);
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    EXPECT_FALSE(pane.renaming().has_value());
    VOREL_WAIT_UNTIL(!sentBatches().isEmpty());
    // The blanks around b.txt are gone, and both names are quoted with "./" before them. The batch
    // is searched and not compared whole, as it can hold other lines too.
    EXPECT_TRUE(sentBatches().first().contains(u"rename -l \"./a.txt\" \"./b.txt\""_s)) << sentBatches().first().toStdString();
}

TEST_F(SFTPViewTest, NewFolderSheetKeepsItsTextAfterCancel)
{
    connectModel();
    SFTPView& pane = makeView();
    QTest::mouseClick(pane.newFolderButton(), Qt::LeftButton);
    ASSERT_NE(pane.newFolderSheet(), nullptr);
    EXPECT_TRUE(pane.showsNewFolder());
    EXPECT_TRUE(pane.newFolderSheet()->confirmButton()->isEnabled()) << "Create is always on";
    QTest::keyClicks(pane.newFolderSheet()->field(), u"draft"_s);
    // Cancel closes the sheet and leaves the typed name in the pane, which the next sheet starts
    // from. Create, further down, clears it.
    QTest::mouseClick(pane.newFolderSheet()->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(pane.showsNewFolder());
    EXPECT_EQ(pane.newFolderName(), u"draft"_s);
    VOREL_WAIT_UNTIL(pane.newFolderSheet() == nullptr);

    QTest::mouseClick(pane.newFolderButton(), Qt::LeftButton);
    ASSERT_NE(pane.newFolderSheet(), nullptr);
    EXPECT_EQ(pane.newFolderSheet()->field()->text(), u"draft"_s);
    QTest::mouseClick(pane.newFolderSheet()->confirmButton(), Qt::LeftButton);
    EXPECT_FALSE(pane.showsNewFolder());
    EXPECT_EQ(pane.newFolderName(), QString());
    VOREL_WAIT_UNTIL(!sentBatches().isEmpty());
    EXPECT_TRUE(sentBatches().first().contains(u"mkdir \"./draft\""_s)) << sentBatches().first().toStdString();
}

TEST_F(SFTPViewTest, PermissionsApplyToTheEntriesTheSheetOpenedFor)
{
    connectModel();
    SFTPView& pane = makeView();
    pane.showPermissions({entry(u"a.txt"_s)});
    ASSERT_TRUE(pane.permissionSheet().has_value());
    // The id tells one opening of the sheet from the next, which the check at the end of the test
    // needs.
    const QUuid first = pane.permissionSheet()->id;
    QDialog* dialog = pane.permissionsDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->windowModality() == Qt::WindowModal);

    // The selection moves on while the sheet is open.
    select({u"docs"_s});
    auto* octal = dialog->findChild<QLineEdit*>(u"octalField"_s);
    ASSERT_NE(octal, nullptr);
    octal->selectAll();
    QTest::keyClicks(octal, u"600"_s);
    QTest::mouseClick(dialog->findChild<QPushButton*>(u"applyButton"_s), Qt::LeftButton);
    EXPECT_FALSE(pane.permissionSheet().has_value());
    // Waits for two batches and for the model to be idle again. They are then joined, so the test
    // does not depend on which one holds the chmod.
    VOREL_WAIT_UNTIL(!model->isBusy() && sentBatches().size() >= 2);
    const QString sent = sentBatches().join(u'\n');
    // The two parts are looked for separately, so other text may stand between the command and the
    // mode. The path is the full one, not one relative to the folder shown.
    EXPECT_TRUE(sent.contains(u"chmod "_s) && sent.contains(u"600 \"/srv/www/a.txt\""_s)) << sent.toStdString();
    // The batches hold only what was sent, not the answers, so the docs entry in the listing that
    // comes back cannot upset this check.
    EXPECT_FALSE(sent.contains(u"docs"_s)) << sent.toStdString();

    // A second request is a new sheet; Cancel only closes it.
    pane.showPermissions({entry(u"docs"_s)});
    EXPECT_NE(pane.permissionSheet()->id, first);
    QTest::keyClick(pane.permissionsDialog()->findChild<QLineEdit*>(u"octalField"_s), Qt::Key_Escape);
    VOREL_WAIT_UNTIL(!pane.permissionSheet().has_value());
}

TEST_F(SFTPViewTest, RowTooltips)
{
    connectModel();
    SFTPView& pane = makeView();
    EXPECT_EQ(pane.accessHelp(entry(u"a.txt"_s)), u"-rw-r--r--  ann:ann\nYou can change it."_s);
    EXPECT_EQ(pane.accessHelp(entry(u"locked.txt"_s)), u"-rw-r--r--  root:root\nRead-only for you."_s);
    // An entry with nothing but a name has no permissions or owner to show, so the first line is
    // empty and the text starts with the line break. With no rights to judge by, the help says
    // that it depends on the groups and claims neither answer.
    RemoteEntry bare;
    bare.name = u"x"_s;
    EXPECT_EQ(pane.accessHelp(bare), u"\nWhether you can change it depends on your groups on the server."_s);
}

} // namespace
