// The add-server window's content, offscreen and driven by keys and clicks:
// how it opens, the saved-site column, the kind pop-up swapping the forms,
// Return and Escape, Cancel while an SFTP sign-in waits (the host-key step
// is held back by the test), Save of a selected FTP site, and the two ways
// of removing a site.
#include "app/addserver/views/AddServerDialog.h"

#include "app/addserver/views/AddServerSiteRow.h"
#include "app/looks/MiddleElidedLabel.h"
#include "app/network/ConnectToServerModel.h"
#include "app/network/ConnectToServerView.h"
#include "app/objectstore/ObjectStoreKeychain.h"
#include "app/objectstore/ObjectStoreRecents.h"
#include "app/objectstore/views/ObjectStoreConnectForm.h"
#include "app/objectstore/views/ObjectStoreView.h"
#include "app/platform/ToolViews.h"
#include "app/remote/FTPModel.h"
#include "app/remote/ObjectStoreModel.h"
#include "app/remote/SFTPModel.h"
#include "app/remotefolder/FTPView.h"
#include "app/remotefolder/WebDAVView.h"
#include "app/remote/WebDAVModel.h"
#include "app/sftp/SFTPConnectForm.h"
#include "app/sftp/SFTPView.h"

#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Builds the add-server dialog against an in-memory keyring and fake sign-in steps, so each test
// drives the real widgets with keys and clicks and reads the result back from them or from the
// saved-site stores. A test seeds those stores first, then calls open(), because the dialog is
// expected to list what was saved before it was built. Connections the dialog hands over collect
// in `handed`, and its requests to close are counted in `closes`. An SFTP sign-in stops at the
// host-key step until the test releases `gate`, which makes the busy state last as long as the
// test needs it. TearDown destroys the dialog before it takes the fakes away.
class AddServerDialogTest : public ::testing::Test {
protected:
    // The fakes must be in place before a model or dialog is made, since seeding a site already
    // goes through them. Most of them capture the fixture itself, so TearDown has to reset them
    // before the fixture is destroyed.
    void SetUp() override
    {
        SFTPModel::Services& sftp = SFTPModel::services();
        // Answers straight away, inside the call, so a password is known as soon as a click on a
        // site returns. A missing entry answers nullopt, which is different from a stored empty
        // password.
        sftp.readPassword = [this](const QString& account, QObject*, const SFTPModel::SecretAnswer& answer) {
            answer(keyring.contains(account) ? std::optional<QString>(keyring.value(account)) : std::nullopt);
        };
        sftp.writePassword = [this](const QString& account, const QString& password, QObject*, const auto& done) {
            keyring.insert(account, password);
            done(true);
        };
        sftp.removePassword = [this](const QString& account, QObject*, const auto& done) {
            keyring.remove(account);
            done(true);
        };
        // The host-key step waits until the test lets it go.
        sftp.checkHostKey = [gate = gate](const SFTPServer&) {
            // Blocks the calling thread until a permit comes. The lambda owns its own reference to
            // the semaphore, so a step that is still waiting, or wakes late, never touches a
            // destroyed one even if the fixture is gone.
            gate->acquire();
            return HostKeyStatus{};
        };
        RemoteFolderModel::Services& folders = RemoteFolderModel::services();
        folders.readPassword = [this](const QString& service, const QString& account, QObject*, const auto& answer) {
            // Service and account are joined with a bar, so the same account under two services
            // gets two entries. SFTP entries above use the bare account as their key.
            const QString key = service + u'|' + account;
            answer(keyring.contains(key) ? std::optional<QString>(keyring.value(key)) : std::nullopt);
        };
        folders.writePassword = [this](const QString& service, const QString& account, const QString& password,
                                       QObject*, const auto& done) {
            keyring.insert(service + u'|' + account, password);
            done(true);
        };
        folders.removePassword = [this](const QString& service, const QString& account, QObject*, const auto& done) {
            keyring.remove(service + u'|' + account);
            done(true);
        };
        ObjectStoreKeychain::Backend& keys = ObjectStoreKeychain::backend();
        // Object-store secrets are not kept here: reading finds nothing, while writing and
        // removing report success. Tests with S3 or R2 sites therefore can't expect a secret in
        // the form.
        keys.read = [](const QString&, QObject*, const auto& answer) { answer(std::nullopt); };
        keys.write = [](const QString&, const QString&, QObject*, const auto& done) { done(true); };
        keys.remove = [](const QString&, QObject*, const auto& done) { done(true); };
        AddServerDialog::installMaker();
    }
    void TearDown() override
    {
        // The dialog goes first, while the fakes are still installed, so nothing it does while
        // closing reaches the services that the resets below put back.
        dialog.reset();
        // Host-key steps still blocked in acquire() would hold their threads for good. A hundred
        // permits is far more than the one or two sign-ins a test starts, and spare permits do no
        // harm because each test has its own semaphore.
        gate->release(100);
        ToolViews::setMaker(u"addserver"_s, {});
        SFTPModel::resetServices();
        RemoteFolderModel::resetServices();
        ObjectStoreKeychain::resetBackend();
    }

    // The content as the tool window's maker builds it.
    AddServerDialog& open(const QString& kind = u"sftp"_s)
    {
        // The builder takes the request and returns a function, which is then called with the
        // action that closes the window. Here that action only counts, so the dialog stays alive
        // and can be examined after it asked to close.
        ToolViews::Request request;
        request.kind = kind;
        request.onConnected = [this](const RemoteConnection& connection) { handed.append(connection); };
        QWidget* built = ToolViews::builder(u"addserver"_s, request)([this] { ++closes; });
        // The cast gives null if the maker built some other widget. Replacing the pointer also
        // destroys a dialog left from an earlier open() in the same test.
        dialog.reset(qobject_cast<AddServerDialog*>(built));
        EXPECT_NE(dialog, nullptr);
        dialog->resize(760, 440);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        // Key clicks and focus changes need an active window; the event pass after it lets the
        // activation and the first layout take effect before the test reads sizes.
        dialog->activateWindow();
        QApplication::processEvents();
        return *dialog;
    }

    // Goes through FTPModel rather than writing the store directly, so the site and its password
    // land where the dialog will look for them. The password ends up in `keyring` by way of the
    // fake writer, so SetUp must have run.
    static void seedFTP(const FTPServer& site, const QString& password)
    {
        FTPModel seed;
        seed.setServer(site);
        seed.setPassword(password);
        seed.rememberServer();
    }

    // Returns the ids from top to bottom, including the "new" row, so one comparison checks both
    // which sites are listed and their order.
    static QStringList rowIDs(const AddServerDialog& view)
    {
        QStringList ids;
        for (const AddServerSiteRow* row : view.rows())
            ids.append(row->id());
        return ids;
    }

    // Looks the row up afresh, which matters after a save or removal, when the list may have been
    // rebuilt and an older pointer may be stale. If two rows share an id, the upper one is
    // returned; null means there is no such row.
    static AddServerSiteRow* row(const AddServerDialog& view, const QString& id)
    {
        for (AddServerSiteRow* row : view.rows())
            if (row->id() == id)
                return row;
        return nullptr;
    }

    // Gives null while another kind's form is showing, so a test that switched kinds has to come
    // back to SFTP first.
    static SFTPConnectForm* sftpForm(const AddServerDialog& view)
    {
        auto* form = qobject_cast<SFTPView*>(view.form());
        return form ? form->connectForm() : nullptr;
    }

    // Picks a kind with the keyboard, as a user steps through the pop-up.
    static void chooseKind(AddServerDialog& view, AddServerKind kind)
    {
        QComboBox* popup = view.kindPopup();
        popup->setFocus();
        // Relies on the pop-up listing the kinds in the order of all(). The kind must be in that
        // list: indexOf() gives -1 for an unknown one, an index the Up key can't reach.
        const int target = int(AddServerKinds::all().indexOf(kind));
        // Each key press moves one entry, so the kinds in between are chosen on the way too. At
        // most one of the two loops runs; if the kind is already current, neither does and only
        // the pending events are handled.
        while (popup->currentIndex() < target)
            QTest::keyClick(popup, Qt::Key_Down);
        while (popup->currentIndex() > target)
            QTest::keyClick(popup, Qt::Key_Up);
        QApplication::processEvents();
    }

    // Runs `choose` on the context menu a right click on the row opens.
    static void chooseInMenu(AddServerSiteRow* row, const QString& item)
    {
        bool chosen = false;
        // Sending the context-menu event may not return until the menu closes, so the choice is
        // made from a timer that was started beforehand and keeps firing inside a nested event
        // loop as well.
        QTimer picker;
        picker.setInterval(20);
        QObject::connect(&picker, &QTimer::timeout, [&] {
            // Until the menu is up there is no active popup and the tick does nothing; the next
            // one comes 20 ms later. After the choice, `chosen` keeps further ticks from
            // triggering the action twice.
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || chosen)
                return;
            for (QAction* action : menu->actions())
                if (action->text() == item) {
                    chosen = true;
                    // The menu is closed before the action runs, so whatever the action does, such
                    // as rebuilding the list, does not happen under an open popup.
                    menu->close();
                    action->trigger();
                    return;
                }
        });
        picker.start();
        const QPoint at = row->rect().center();
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, row->mapToGlobal(at));
        QApplication::sendEvent(row, &request);
        // Fails after ten seconds if no menu appeared or none of its items has this exact text,
        // since `chosen` is set only on a match.
        VOREL_WAIT_UNTIL(chosen, 10000);
        QApplication::processEvents();
    }

    // Starts with no permits, so the first host-key step waits. Each release() lets one step
    // through, whether it is called before or after the step begins.
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>();
    // Stands in for the system keyring: SFTP passwords under their account, FTP and WebDAV ones
    // under service and account joined by a bar.
    QHash<QString, QString> keyring;
    std::unique_ptr<AddServerDialog> dialog;
    QList<RemoteConnection> handed;
    int closes = 0;
};

// Pins the state before any input: Log In is disabled because there is no host yet, while Save
// stays enabled and explains what is missing when it is pressed.
TEST_F(AddServerDialogTest, OpensOnTheSFTPFormWithNewSiteSelectedAndNoMessage)
{
    AddServerDialog& view = open();
    EXPECT_EQ(view.content()->minimumSize(), QSize(720, 440));
    EXPECT_EQ(view.content()->size(), view.size()) << "the content fills the window";
    EXPECT_EQ(view.siteColumn()->width(), 230);
    EXPECT_EQ(view.kindPopup()->width(), 200);
    EXPECT_EQ(view.kindPopup()->currentText(), u"SFTP"_s);
    ASSERT_NE(sftpForm(view), nullptr);
    EXPECT_TRUE(sftpForm(view)->isDialogMode());
    EXPECT_EQ(sftpForm(view)->connectButton(), nullptr) << "the dialog owns the buttons";
    ASSERT_EQ(rowIDs(view), QStringList{u"new"_s});
    EXPECT_TRUE(view.rows().first()->isSelected());
    EXPECT_EQ(view.rows().first()->title(), u"New Site"_s);
    EXPECT_EQ(view.savedSitesHeader(), nullptr) << "no saved sites, no header";
    EXPECT_FALSE(view.removeButton()->isEnabled());
    EXPECT_TRUE(view.messageLabel()->isHidden());
    EXPECT_TRUE(view.spinner()->isHidden());
    EXPECT_FALSE(view.logInButton()->isEnabled());
    EXPECT_TRUE(view.logInButton()->isDefault());
    EXPECT_TRUE(view.saveButton()->isEnabled());
    EXPECT_EQ(view.closeButton()->text(), u"Close"_s);

    // Escape while idle closes the window.
    QTest::keyClick(sftpForm(view)->hostField(), Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
}

// Seeds one site of each family in an order other than the one expected, so the listing is shown
// to go by family and not by when a site was saved. Then it clicks through the rows and checks
// that kind, form and buttons follow.
TEST_F(AddServerDialogTest, SavedSitesListEachFamilyInOrderAndAClickFillsTheForm)
{
    {
        // The seeding models live only in their own blocks, so they are gone before the dialog
        // opens and it can only know the sites from what was stored.
        SFTPModel sftp;
        sftp.save({u"web.local"_s, u"ann"_s, 22, u"/var/www"_s});
        ConnectToServerModel netfs({});
        netfs.rememberServer(u"smb://nas.local/music"_s, std::nullopt);
    }
    seedFTP(FTPServer(u"ftp.local"_s, std::nullopt, u"bo"_s, FTPServer::Security::plain, {}, false), u"pw"_s);
    {
        WebDAVModel webdav;
        webdav.setServer({u"https://dav.local"_s, u"ann"_s, u"docs"_s, false});
        webdav.saveSite();
    }
    ObjectStoreConfig r2 = ObjectStoreConfig::cloudflareR2(u"acc"_s, u"pics"_s, u"RK"_s, {});
    ObjectStoreRecents::save({r2});
    // Put into the keyring directly, because save() above was given no password. Clicking the row
    // below has to find it under this same account and fill the password field.
    keyring.insert(SFTPModel::keychainAccount({u"web.local"_s, u"ann"_s, 22, u"/var/www"_s}), u"secret"_s);

    AddServerDialog& view = open();
    // The ids carry the port even where none was set: the FTP site was saved without one and shows
    // 21. The SFTP id leaves out the folder, so /var/www appears only in the subtitle.
    EXPECT_EQ(rowIDs(view), (QStringList{u"new"_s, u"sftp:ann@web.local:22"_s, u"ftp:bo@ftp.local:21"_s,
                                         u"webdav:ann@https://dav.local"_s, u"object:" + r2.displayName + u":RK"_s,
                                         u"share:smb://nas.local/music"_s}));
    ASSERT_NE(view.savedSitesHeader(), nullptr);
    EXPECT_EQ(view.savedSitesHeader()->text(), u"Saved Sites"_s);
    EXPECT_EQ(view.rows()[1]->title(), u"ann@web.local"_s);
    EXPECT_EQ(view.rows()[1]->subtitle(), u"SFTP · /var/www"_s);
    EXPECT_EQ(view.rows()[2]->subtitle(), u"FTP"_s);
    EXPECT_EQ(view.rows()[3]->subtitle(), u"WebDAV · docs"_s);
    EXPECT_EQ(view.rows()[4]->subtitle(), u"Cloudflare R2"_s);

    QTest::mouseClick(view.rows()[1], Qt::LeftButton);
    EXPECT_TRUE(view.rows()[1]->isSelected());
    EXPECT_FALSE(view.rows()[0]->isSelected());
    EXPECT_TRUE(view.removeButton()->isEnabled());
    ASSERT_NE(sftpForm(view), nullptr);
    EXPECT_EQ(sftpForm(view)->hostField()->text(), u"web.local"_s);
    EXPECT_EQ(sftpForm(view)->passwordField()->text(), u"secret"_s);
    EXPECT_TRUE(view.logInButton()->isEnabled());

    QTest::mouseClick(view.rows()[3], Qt::LeftButton);
    EXPECT_EQ(view.kindPopup()->currentText(), u"WebDAV (direct)"_s);
    auto* dav = qobject_cast<WebDAVView*>(view.form());
    ASSERT_NE(dav, nullptr);
    EXPECT_EQ(dav->addressField()->text(), u"https://dav.local"_s);
    EXPECT_TRUE(dav->loginRow()->isHidden()) << "dialog mode";
    EXPECT_TRUE(view.logInButton()->isEnabled());

    QTest::mouseClick(view.rows()[4], Qt::LeftButton);
    EXPECT_EQ(view.kindPopup()->currentText(), u"Cloudflare R2"_s);
    auto* store = qobject_cast<ObjectStoreView*>(view.form());
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->connectForm()->flavor(), ObjectStoreFlavor::r2);
    EXPECT_TRUE(store->connectForm()->isDialogMode());

    QTest::mouseClick(view.rows()[5], Qt::LeftButton);
    auto* share = qobject_cast<ConnectToServerView*>(view.form());
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(view.kindPopup()->currentText(), u"SMB"_s);
    EXPECT_EQ(share->addressField()->text(), u"smb://nas.local/music"_s);

    QTest::mouseClick(view.rows()[0], Qt::LeftButton);
    EXPECT_TRUE(view.rows()[0]->isSelected());
    EXPECT_FALSE(view.removeButton()->isEnabled());
    // New Site empties the form of the kind that is showing and does not go back to SFTP: the same
    // share form is still there, with only the scheme left in its address.
    EXPECT_EQ(share->addressField()->text(), u"smb://"_s);
}

// Switching kinds has two rules: a form keeps what was typed while another kind is shown, but S3
// and R2, which share one view class, each get a newly built form of their own flavor.
TEST_F(AddServerDialogTest, ThePopUpSwapsFormsAndRebuildsTheObjectStoreFormBetweenS3AndR2)
{
    AddServerDialog& view = open();
    chooseKind(view, AddServerKind::ftp);
    auto* ftp = qobject_cast<FTPView*>(view.form());
    ASSERT_NE(ftp, nullptr);
    EXPECT_TRUE(ftp->loginRow()->isHidden()) << "dialog mode";
    ftp->hostField()->setFocus();
    QTest::keyClicks(ftp->hostField(), u"ftp.local"_s);
    EXPECT_TRUE(view.logInButton()->isEnabled());

    chooseKind(view, AddServerKind::s3);
    auto* s3 = qobject_cast<ObjectStoreView*>(view.form());
    ASSERT_NE(s3, nullptr);
    EXPECT_EQ(s3->connectForm()->flavor(), ObjectStoreFlavor::s3);
    // The old form may be deleted at once or a little later. The QPointer turns null on deletion,
    // so the checks below hold in either case without touching freed memory.
    const QPointer<QWidget> s3Form(s3);
    chooseKind(view, AddServerKind::r2);
    auto* r2 = qobject_cast<ObjectStoreView*>(view.form());
    ASSERT_NE(r2, nullptr);
    EXPECT_EQ(r2->connectForm()->flavor(), ObjectStoreFlavor::r2);
    EXPECT_TRUE(s3Form.isNull() || s3Form->isHidden()) << "a fresh form, not the S3 one";
    EXPECT_NE(static_cast<QWidget*>(r2), s3Form.data());

    chooseKind(view, AddServerKind::afp);
    auto* share = qobject_cast<ConnectToServerView*>(view.form());
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(share->addressField()->text(), u"afp://"_s);
    // The bare scheme that the form starts with doesn't count as an address, so there is nothing
    // to log in to yet.
    EXPECT_FALSE(view.logInButton()->isEnabled());

    chooseKind(view, AddServerKind::ftp);
    // The view is asked for its form again, because the pointer from before the switches need not
    // be the widget showing now. Only the typed text is required to survive.
    ftp = qobject_cast<FTPView*>(view.form());
    ASSERT_NE(ftp, nullptr);
    EXPECT_EQ(ftp->hostField()->text(), u"ftp.local"_s) << "what was typed is still there";
}

// The host-key step is held back throughout, so the sign-in can't finish by itself and each change
// of the busy state comes from the keys and clicks here.
TEST_F(AddServerDialogTest, ReturnLogsInAndCancelStopsTheSignInEvenAfterAKindSwitch)
{
    AddServerDialog& view = open();
    QLineEdit* host = sftpForm(view)->hostField();
    host->setFocus();
    QTest::keyClicks(host, u"web.local"_s);
    ASSERT_TRUE(view.logInButton()->isEnabled());

    QTest::keyClick(host, Qt::Key_Return);
    ASSERT_TRUE(view.model().sftp().isBusy());
    EXPECT_EQ(view.closeButton()->text(), u"Cancel"_s);
    EXPECT_FALSE(view.spinner()->isHidden());
    EXPECT_FALSE(view.saveButton()->isEnabled());
    EXPECT_FALSE(view.logInButton()->isEnabled());

    // Another kind does not stop the sign-in; coming back shows it again.
    chooseKind(view, AddServerKind::ftp);
    EXPECT_TRUE(view.model().sftp().isBusy());
    // The buttons follow the kind on show, not the dialog as a whole, so Close can be offered
    // while the SFTP attempt is still running behind the FTP form.
    EXPECT_EQ(view.closeButton()->text(), u"Close"_s) << "the FTP model is idle";
    chooseKind(view, AddServerKind::sftp);
    EXPECT_EQ(view.closeButton()->text(), u"Cancel"_s);

    QTest::mouseClick(view.closeButton(), Qt::LeftButton);
    EXPECT_FALSE(view.model().sftp().isBusy());
    EXPECT_EQ(view.closeButton()->text(), u"Close"_s);
    EXPECT_TRUE(view.spinner()->isHidden());
    EXPECT_TRUE(view.logInButton()->isEnabled());
    EXPECT_EQ(closes, 0) << "Cancel only stopped the attempt";
    // Gives the permit that the stopped attempt's host-key step was waiting for. Its late answer
    // must not revive the attempt, which the empty `handed` at the end confirms.
    gate->release();

    // A second attempt, stopped with Escape from the form.
    QTest::keyClick(sftpForm(view)->hostField(), Qt::Key_Return);
    ASSERT_TRUE(view.model().sftp().isBusy());
    QTest::keyClick(sftpForm(view)->hostField(), Qt::Key_Escape);
    EXPECT_FALSE(view.model().sftp().isBusy());
    EXPECT_EQ(view.closeButton()->text(), u"Close"_s);
    EXPECT_EQ(closes, 0);
    // Neither attempt may have delivered a connection, although the first one's host-key step was
    // let go after Cancel.
    EXPECT_TRUE(handed.isEmpty());
}

// A saved site whose folder is changed before Log In stays as it was: the
// connection comes first beside it (the account's password kept), other
// sites stay.
TEST_F(AddServerDialogTest, LoggingInToASavedSiteWithAnotherFolderKeepsThatSite)
{
    const SFTPServer saved{u"web.local"_s, u"ann"_s, 22, u"/srv"_s};
    const SFTPServer other{u"db.local"_s, u"ann"_s, 22, {}};
    {
        // Recent sites come newest first, so saving `other` before `saved` puts web.local on top
        // and db.local below it.
        SFTPModel seed;
        seed.save(other);
        seed.save(saved);
    }
    keyring.insert(SFTPModel::keychainAccount(saved), u"secret"_s);
    SFTPModel::services().lookUpIdentity = [](const SFTPServer&) { return std::optional<RemoteIdentity>(); };
    SFTPModel::services().runBatch = [](const SFTPServer&, const QStringList& lines, const CancelToken&) {
        QString folder = u"/home/ann"_s;
        if (lines.first().startsWith(u"cd \""_s))
            folder = lines.first().mid(4).chopped(1);
        return std::expected<QString, SFTPError>(
            u"sftp> pwd\nRemote working directory: %1\nsftp> ls -la\n"
            u"drwxr-xr-x    1 ann ann 4096 Jan  1 12:00 .\n"_s.arg(folder));
    };

    AddServerDialog& view = open();
    ASSERT_EQ(rowIDs(view), (QStringList{u"new"_s, u"sftp:ann@web.local:22"_s, u"sftp:ann@db.local:22"_s}));
    QTest::mouseClick(view.rows()[1], Qt::LeftButton);
    QLineEdit* folder = sftpForm(view)->folderField();
    ASSERT_EQ(folder->text(), u"/srv"_s);
    folder->setFocus();
    folder->selectAll();
    QTest::keyClicks(folder, u"/var/www"_s);
    // The permit is given before Log In, so the host-key step passes as soon as it is reached and
    // this sign-in runs through.
    gate->release();
    QTest::mouseClick(view.logInButton(), Qt::LeftButton);
    VOREL_WAIT_UNTIL(!handed.isEmpty(), 10000);
    const std::shared_ptr<SFTPModel> connected = handed.first().sftp();
    ASSERT_NE(connected, nullptr);
    // The connection may be handed over while the model is still working, so its path is read only
    // once it is idle.
    VOREL_WAIT_UNTIL(!connected->isBusy(), 10000);
    EXPECT_EQ(connected->path(), u"/var/www"_s);

    SFTPServer changed = saved;
    changed.startPath = u"/var/www"_s;
    QStringList sites;
    // A new model reads the stored list again, which shows what was really saved and not just what
    // the dialog holds in memory.
    const SFTPModel stored;
    for (const SFTPServer& site : stored.recents())
        sites.append(site.displayName() + u' ' + site.startPath);
    // Each entry is the display name, a space and the start folder. db.local has no folder, so its
    // text ends in the space.
    EXPECT_EQ(sites, (QStringList{u"ann@web.local /var/www"_s, u"ann@web.local /srv"_s, u"ann@db.local "_s}))
        << "the connection first, the saved site as it was";
    // The two web.local rows have the same id, because the id has user, host and port but no
    // folder. Looking a row up by id would only find the upper one.
    EXPECT_EQ(rowIDs(view), (QStringList{u"new"_s, u"sftp:ann@web.local:22"_s, u"sftp:ann@web.local:22"_s,
                                         u"sftp:ann@db.local:22"_s}));
    EXPECT_EQ(keyring.value(SFTPModel::keychainAccount(changed)), u"secret"_s);
    connected->disconnect();
}

// Saving with "remember" switched off has to drop the password already in the keyring, yet keep
// the site itself, as one row that is still selected.
TEST_F(AddServerDialogTest, SaveShowsItsNoticeAndKeepsASelectedFTPSiteWithoutItsPassword)
{
    const FTPServer site(u"ftp.local"_s, std::nullopt, u"ann"_s, FTPServer::Security::explicitTLS, {}, false);
    seedFTP(site, u"pw"_s);
    const QString key = FTPModel::keychainService + u'|' + FTPModel::keychainAccount(site);
    // Makes sure the password was there to begin with; otherwise its absence at the end would
    // prove nothing.
    ASSERT_TRUE(keyring.contains(key));

    AddServerDialog& view = open();
    QTest::mouseClick(view.saveButton(), Qt::LeftButton);
    EXPECT_FALSE(view.messageLabel()->isHidden());
    EXPECT_EQ(view.messageLabel()->text(), u"Enter a host name first."_s);

    QTest::mouseClick(row(view, u"ftp:ann@ftp.local:21"_s), Qt::LeftButton);
    auto* ftp = qobject_cast<FTPView*>(view.form());
    ASSERT_NE(ftp, nullptr);
    EXPECT_TRUE(view.messageLabel()->isHidden()) << "choosing a site clears the notice";
    ASSERT_TRUE(ftp->rememberToggle()->isChecked());
    // The click aims 8 pixels from the left edge at half height, on the box itself. A check box
    // reacts only over its box and text, so a click in the middle of a wide one could miss.
    QTest::mouseClick(ftp->rememberToggle(), Qt::LeftButton,  {}, QPoint(8, ftp->rememberToggle()->height() / 2));
    ASSERT_FALSE(ftp->rememberToggle()->isChecked());
    QTest::mouseClick(view.saveButton(), Qt::LeftButton);
    QApplication::processEvents();

    EXPECT_EQ(view.messageLabel()->text(), u"Saved. It stays in the Saved Sites list."_s);
    EXPECT_EQ(rowIDs(view), (QStringList{u"new"_s, u"ftp:ann@ftp.local:21"_s}));
    ASSERT_NE(row(view, u"ftp:ann@ftp.local:21"_s), nullptr);
    EXPECT_TRUE(row(view, u"ftp:ann@ftp.local:21"_s)->isSelected());
    EXPECT_FALSE(keyring.contains(key)) << "the stored password is gone";
}

// Two ways lead to removal: the row's menu acts at once, while the Remove button asks through the
// alert presenter and acts only on the confirming answer.
TEST_F(AddServerDialogTest, TheMenuRemovesAtOnceWhileRemoveAsksFirst)
{
    {
        SFTPModel sftp;
        sftp.save({u"one.local"_s, {}, 22, {}});
        sftp.save({u"two.local"_s, {}, 22, {}});
    }
    AddServerDialog& view = open();
    QList<Alert> asked;
    // The presenter returns the index of the chosen button: 1 is Cancel here and 0 confirms. It
    // captures this variable by reference, so changing it later changes the next answer.
    int answer = 1;
    view.model().alertPresenter = [&](const Alert& alert) {
        asked.append(alert);
        return answer;
    };
    ASSERT_EQ(rowIDs(view), (QStringList{u"new"_s, u"sftp:two.local:22"_s, u"sftp:one.local:22"_s}));

    EXPECT_EQ(row(view, u"new"_s)->makeContextMenu(&view), nullptr) << "New Site has no menu";
    chooseInMenu(row(view, u"sftp:one.local:22"_s), u"Remove from Saved Sites"_s);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(rowIDs(view), (QStringList{u"new"_s, u"sftp:two.local:22"_s}));
    EXPECT_EQ(view.messageLabel()->text(), u"Removed “one.local” from the saved sites."_s);

    QTest::mouseClick(row(view, u"sftp:two.local:22"_s), Qt::LeftButton);
    QTest::mouseClick(view.removeButton(), Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].message, u"Remove “two.local” from the saved sites?"_s);
    EXPECT_EQ(rowIDs(view), (QStringList{u"new"_s, u"sftp:two.local:22"_s})) << "Cancel keeps it";

    answer = 0;
    QTest::mouseClick(view.removeButton(), Qt::LeftButton);
    QApplication::processEvents();
    // With the last saved site gone, the selection falls back to New Site, and Remove and the
    // header go back to their state without saved sites.
    EXPECT_EQ(rowIDs(view), QStringList{u"new"_s});
    EXPECT_TRUE(view.rows().first()->isSelected());
    EXPECT_FALSE(view.removeButton()->isEnabled());
    EXPECT_EQ(view.savedSitesHeader(), nullptr);
}

// The text of a QCheckBox doesn't wrap, so the long sentence sits in a label beside an empty check
// box. The test checks that the label is shown whole and that clicking it works like clicking the
// box.
TEST_F(AddServerDialogTest, TheTrustTogglesTextWrapsWholeInsideTheFormAndAClickOnItToggles)
{
    const QString text = u"Trust this server's certificate even if the system does not (your own NAS)"_s;
    AddServerDialog& view = open();
    for (AddServerKind kind : {AddServerKind::ftp, AddServerKind::webdavDirect}) {
        chooseKind(view, kind);
        QCheckBox* toggle = nullptr;
        if (auto* ftp = qobject_cast<FTPView*>(view.form()))
            toggle = ftp->trustToggle();
        else if (auto* dav = qobject_cast<WebDAVView*>(view.form()))
            toggle = dav->trustToggle();
        ASSERT_NE(toggle, nullptr) << int(kind);
        QLabel* shown = nullptr;
        // The label is found by its full text, so a shortened or reworded sentence shows up as a
        // missing label.
        for (QLabel* label : view.form()->findChildren<QLabel*>())
            if (label->text() == text)
                shown = label;
        ASSERT_NE(shown, nullptr) << int(kind) << ": the text is not shown by a label that can wrap";
        EXPECT_TRUE(toggle->text().isEmpty()) << int(kind);
        EXPECT_TRUE(shown->isVisible()) << int(kind);
        EXPECT_TRUE(shown->wordWrap()) << int(kind);
        // heightForWidth() is the height the wrapped text needs at the label's present width; if
        // the label were lower, its last line would be cut off.
        EXPECT_LE(shown->heightForWidth(shown->width()), shown->height()) << int(kind);
        EXPECT_TRUE(view.rect().contains(QRect(shown->mapTo(&view, QPoint()), shown->size()))) << int(kind);

        const bool before = toggle->isChecked();
        QTest::mouseClick(shown, Qt::LeftButton);
        EXPECT_NE(toggle->isChecked(), before) << int(kind);
        // The second click has to bring back the first state, which rules out a label that can
        // only switch the box on.
        QTest::mouseClick(shown, Qt::LeftButton);
        EXPECT_EQ(toggle->isChecked(), before) << int(kind);
    }
}

// A failure of several lines (a changed host key's) shows whole on the
// message line: the label is as high as its text needs at its width and
// lies inside the window, whose content follows the window's size; a wider
// window gives the line more width, so it takes fewer lines, still whole.
TEST_F(AddServerDialogTest, AFailureOfSeveralLinesShowsWholeAndWrapsToTheWindowsWidth)
{
    // Fails each batch with the several-line output ssh prints for a changed host key; the dialog
    // is expected to show its own explanation, not this raw text.
    SFTPModel::services().runBatch = [](const SFTPServer&, const QStringList&, const CancelToken&) {
        return std::expected<QString, SFTPError>(std::unexpected(SFTPError::failed(
            u"Host key verification failed."_s,
            u"@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
            u"@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\n"
            u"@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
            u"Host key verification failed.\n"_s)));
    };
    AddServerDialog& view = open();
    QLineEdit* host = sftpForm(view)->hostField();
    host->setFocus();
    QTest::keyClicks(host, u"web.local"_s);
    // The permit lets the attempt past the host-key step, so it gets as far as the failing batch.
    gate->release();
    QTest::keyClick(host, Qt::Key_Return);
    QLabel* message = view.messageLabel();
    VOREL_WAIT_UNTIL(message->isVisible(), 10000);
    ASSERT_TRUE(message->text().startsWith(u"The server's host key is different from the one saved before."_s))
        << message->text().toStdString();

    QList<int> heights;
    for (const int width : {760, 1200}) {
        view.resize(width, 440);
        // The resize reaches the layout through events, so the label's new width and height can be
        // read only after this.
        QApplication::processEvents();
        EXPECT_EQ(view.content()->size(), view.size()) << width;
        EXPECT_GE(view.content()->width(), AddServerDialog::contentWidth) << width;
        EXPECT_GE(message->height(), message->heightForWidth(message->width())) << width << ": the text is cut";
        EXPECT_TRUE(view.rect().contains(QRect(message->mapTo(&view, QPoint()), message->size()))) << width;
        EXPECT_TRUE(view.logInButton()->isVisible()) << width;
        heights.append(message->heightForWidth(message->width()));
    }
    // More than two line spacings means at least three lines: with a spacing of 16 pixels, say,
    // the height must be above 32. It uses the height noted at 760 pixels, since the window is now
    // 1200 wide.
    EXPECT_GT(heights[0], 2 * message->fontMetrics().lineSpacing()) << "at its first width the text takes three lines";
    EXPECT_LT(heights[1], heights[0]) << "a wider window takes fewer lines";
}

// A saved site whose name is longer than the column, in a list long enough
// to scroll: its title is shortened in the middle ("…") to fit beside the
// scroll bar, inside the list's viewport, and tells the whole name in its
// tooltip.
TEST_F(AddServerDialogTest, ALongSiteNameIsShortenedInTheMiddleWithinTheList)
{
    const ObjectStoreConfig named =
        ObjectStoreConfig::custom(QUrl(u"https://storage-cluster-of-the-archive-department.example.internal"_s),
                                  u"us-east-1"_s, u"quarterly-reports-and-scans"_s, u"AK"_s, {});
    QList<ObjectStoreConfig> saved{named};
    // Twelve more sites, each with its own endpoint and bucket (s3-0 with b0 up to s3-11 with
    // b11), so none can be taken for a duplicate and the list outgrows its column.
    for (int i = 0; i < 12; ++i)
        saved.append(ObjectStoreConfig::custom(QUrl(u"https://s3-%1.example"_s.arg(i)), u"us-east-1"_s,
                                               u"b"_s + QString::number(i), u"AK"_s, {}));
    ObjectStoreRecents::save(saved);
    AddServerDialog& view = open();
    auto* scroll = view.siteColumn()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(scroll->verticalScrollBar()->isVisible()) << "the list scrolls";
    // The id is worked out from the same config through AddServerSite, so the test doesn't depend
    // on how an object-store id is put together.
    AddServerSiteRow* site = row(view, AddServerSite{named}.id());
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->title(), named.displayName);
    const QList<MiddleElidedLabel*> lines = site->findChildren<MiddleElidedLabel*>();
    ASSERT_FALSE(lines.isEmpty());
    // Takes the row's first eliding label as its title; the comparison of its full text with the
    // display name confirms that it is the right one.
    MiddleElidedLabel* title = lines.first();
    EXPECT_EQ(title->fullText(), named.displayName);
    EXPECT_TRUE(title->text().contains(u'…')) << title->text().toStdString();
    EXPECT_EQ(title->toolTip(), named.displayName);
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->contentsRect().width());
    // The rectangle is moved into the viewport's coordinates. The viewport leaves out the scroll
    // bar, so a title reaching under the bar would fail the check.
    const QRect shown(title->mapTo(scroll->viewport(), QPoint()), title->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown))
        << shown.x() << "+" << shown.width() << " in " << scroll->viewport()->width();
}

} // namespace
