// The add-server dialog's model without a display or servers: the kind a
// request opens on, the share address prefill, when Log In is possible, the
// Save notices and the site each Save selects, the saved-site list (order,
// identifiers, titles, subtitles, symbols), choosing a site of each family,
// removing with and without the question, New Site, and the hand-off of a
// model that connected (a bucket on loopback).
#include "app/addserver/AddServerView.h"

#include "app/network/ConnectToServerModel.h"
#include "app/objectstore/ObjectStoreKeychain.h"
#include "app/objectstore/ObjectStoreRecents.h"
#include "app/remote/FTPModel.h"
#include "app/remote/ObjectStoreModel.h"
#include "app/remote/SFTPModel.h"
#include "app/remote/WebDAVModel.h"
#include "core/platform/UserDefaults.h"

#include "tests/support/ScriptedBucket.h"
#include "tests/support/WaitUntil.h"

#include <QJsonArray>
#include <QSemaphore>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Kind = AddServerKind;
using Site = AddServerSite;

// Every keyring the models use, as tables in memory.
class AddServerViewTest : public ::testing::Test {
protected:
    // Puts one table in the place of the keyrings behind the models. The keys start with "sftp",
    // the service name or "object", so equal accounts of different families do not collide. The
    // answers come within the call itself, so a test can check the result on its next line.
    void SetUp() override
    {
        SFTPModel::Services& sftp = SFTPModel::services();
        sftp.readPassword = [this](const QString& account, QObject*, const SFTPModel::SecretAnswer& answer) {
            // A missing entry answers with no value and not with an empty string, which keeps
            // "nothing saved" apart from "saved as empty".
            const QString key = u"sftp|"_s + account;
            answer(keyring.contains(key) ? std::optional<QString>(keyring.value(key)) : std::nullopt);
        };
        sftp.writePassword = [this](const QString& account, const QString& password, QObject*, const auto& done) {
            keyring.insert(u"sftp|"_s + account, password);
            done(true);
        };
        sftp.removePassword = [this](const QString& account, QObject*, const auto& done) {
            keyring.remove(u"sftp|"_s + account);
            done(true);
        };
        // The remote folder models, FTP and WebDAV, share these services and tell their entries
        // apart by the service name.
        RemoteFolderModel::Services& folders = RemoteFolderModel::services();
        folders.readPassword = [this](const QString& service, const QString& account, QObject*, const auto& answer) {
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
        keys.read = [this](const QString& account, QObject*, const auto& answer) {
            const QString key = u"object|"_s + account;
            answer(keyring.contains(key) ? std::optional<QString>(keyring.value(key)) : std::nullopt);
        };
        keys.write = [this](const QString& account, const QString& secret, QObject*, const auto& done) {
            keyring.insert(u"object|"_s + account, secret);
            done(true);
        };
        keys.remove = [this](const QString& account, QObject*, const auto& done) {
            keyring.remove(u"object|"_s + account);
            done(true);
        };
    }
    // The services are global and the functions set above hold a pointer to this fixture, so they
    // must be put back before it is destroyed.
    void TearDown() override
    {
        SFTPModel::resetServices();
        RemoteFolderModel::resetServices();
        ObjectStoreKeychain::resetBackend();
    }

    // A view reads the stored sites when it is made, so tests store their sites first and then
    // call this. The callback collects what the view reports as mounted.
    std::unique_ptr<AddServerView> makeView(Kind kind = Kind::sftp)
    {
        // The parameter hides the member of the same name, hence the explicit "this".
        return std::make_unique<AddServerView>(kind, [this](const QUrl& mounted) { this->mounted.append(mounted); });
    }

    static FTPServer ftpSite(const QString& host, const QString& user = u"ann"_s)
    {
        return FTPServer(host, std::nullopt, user, FTPServer::Security::explicitTLS, QString(), false);
    }

    // Stands for all keyrings at once; a test may fill it beforehand or look up what a model
    // stored.
    QHash<QString, QString> keyring;
    QList<QUrl> mounted;
};

TEST_F(AddServerViewTest, OpensOnTheRequestedKindWithNewSiteAndNoNotice)
{
    // The names are matched exactly: "SFTP" in capitals and the empty string are unknown and fall
    // back to SFTP. "objectStore" and "share" name a family and open on its first kind, S3 and
    // SMB.
    const QList<std::pair<QString, Kind>> cases{
        {u"sftp"_s, Kind::sftp},       {u"ftp"_s, Kind::ftp},     {u"r2"_s, Kind::r2},
        {u"webdavDirect"_s, Kind::webdavDirect}, {u"objectStore"_s, Kind::s3}, {u"share"_s, Kind::smb},
        {u"nfs"_s, Kind::nfs},         {u"SFTP"_s, Kind::sftp},   {u""_s, Kind::sftp},
    };
    for (const auto& [requested, kind] : cases)
        EXPECT_EQ(AddServerView::initialKind(requested), kind) << requested.toStdString();

    auto view = makeView();
    EXPECT_EQ(view->kind(), Kind::sftp);
    // "new" is the selection that stands for no saved site; Save then adds a site instead of
    // changing one.
    EXPECT_EQ(view->selectedSite(), u"new"_s);
    EXPECT_FALSE(view->notice().has_value());
    EXPECT_FALSE(view->currentError().has_value());
    EXPECT_FALSE(view->canLogIn()) << "an empty SFTP form";
    EXPECT_FALSE(view->selectedSavedSite().has_value());
    EXPECT_TRUE(view->sites().isEmpty());
}

// The raw values are what other code passes in and gets back, so a change to one of them breaks
// callers, while a changed label is only seen by the user.
TEST_F(AddServerViewTest, KindsKeepTheirOrderLabelsAndPrefixes)
{
    QStringList raw;
    QStringList labels;
    QStringList prefixes;
    for (const Kind kind : AddServerKinds::all()) {
        raw.append(AddServerKinds::rawValue(kind));
        labels.append(AddServerKinds::label(kind));
        // The dash marks a kind without a prefix, so that all three lists have one entry per kind
        // and can be compared by position.
        prefixes.append(AddServerKinds::addressPrefix(kind).value_or(u"-"_s));
        // Each raw value must lead back to its own kind, which also rules out two kinds sharing
        // one.
        EXPECT_EQ(AddServerKinds::fromRawValue(AddServerKinds::rawValue(kind)), kind);
    }
    EXPECT_EQ(raw, (QStringList{u"sftp"_s, u"ftp"_s, u"smb"_s, u"s3"_s, u"r2"_s, u"webdav"_s, u"webdavDirect"_s,
                                u"afp"_s, u"nfs"_s}));
    EXPECT_EQ(labels, (QStringList{u"SFTP"_s, u"FTP / FTPS"_s, u"SMB"_s, u"Amazon S3"_s, u"Cloudflare R2"_s,
                                   u"WebDAV"_s, u"WebDAV (direct)"_s, u"AFP"_s, u"NFS"_s}));
    EXPECT_EQ(prefixes, (QStringList{u"-"_s, u"-"_s, u"smb://"_s, u"-"_s, u"-"_s, u"https://"_s, u"-"_s, u"afp://"_s,
                                     u"nfs://"_s}));
    // The lookup is exact about capitals: "webdavDirect" is known, "webdavdirect" is not.
    EXPECT_FALSE(AddServerKinds::fromRawValue(u"webdavdirect"_s).has_value());
}

TEST_F(AddServerViewTest, ChoosingAKindPrefillsOnlyAnEmptyOrBareShareAddress)
{
    struct Case {
        const char* name;
        QString typed;
        // Chosen one after the other on the same view, so a case can check that a prefix filled in
        // by one kind gives way to that of the next.
        QList<Kind> chosen;
        QString address;
    };
    const QList<Case> cases{
        {"empty address, SMB", u""_s, {Kind::smb}, u"smb://"_s},
        {"blanks, mounted WebDAV", u"   "_s, {Kind::webdav}, u"https://"_s},
        {"SMB prefix, then AFP", u""_s, {Kind::smb, Kind::afp}, u"afp://"_s},
        {"bare prefix with blanks", u" nfs:// "_s, {Kind::smb}, u"smb://"_s},
        {"a typed SMB address stays under NFS", u"smb://nas.local/music"_s, {Kind::nfs}, u"smb://nas.local/music"_s},
        {"browsed kinds never touch it", u"afp://"_s,
         {Kind::sftp, Kind::ftp, Kind::s3, Kind::r2, Kind::webdavDirect}, u"afp://"_s},
    };
    for (const Case& c : cases) {
        auto view = makeView();
        // Set before any kind is chosen. The view starts on SFTP, which has no prefix, so the
        // typed text is still as given when the first switch comes.
        view->netfs().setAddress(c.typed);
        for (const Kind kind : c.chosen)
            view->setKind(kind);
        EXPECT_EQ(view->netfs().address(), c.address) << c.name;
    }
    // Opening on a share kind fills its prefix at once.
    auto view = makeView(Kind::afp);
    EXPECT_EQ(view->netfs().address(), u"afp://"_s);
}

// Checks the least each kind needs before it can connect. Nothing here goes to a server: canLogIn
// looks at the forms.
TEST_F(AddServerViewTest, LogInNeedsWhatEachKindConnectsWith)
{
    struct Case {
        const char* name;
        Kind kind;
        std::function<void(AddServerView&)> fill;
        bool canLogIn;
    };
    // Blanks count as nothing, so a host of spaces and a tab is no host, while " h " is one.
    const QList<Case> cases{
        {"SFTP without host", Kind::sftp, [](AddServerView& v) { v.sftp().setServer({u"  \t"_s, u"ann"_s, 22, {}}); }, false},
        {"SFTP host with blanks", Kind::sftp, [](AddServerView& v) { v.sftp().setServer({u" h "_s, {}, 22, {}}); }, true},
        {"FTP without host", Kind::ftp, [](AddServerView& v) { v.ftp().setServer(ftpSite(u"  "_s)); }, false},
        {"FTP with host", Kind::ftp, [](AddServerView& v) { v.ftp().setServer(ftpSite(u"ftp.local"_s)); }, true},
        {"S3 without secret", Kind::s3,
         [](AddServerView& v) {
             // Filled in completely except for the secret, which alone is enough to hold back Log
             // In.
             ObjectStoreForm form;
             form.bucket = u"b"_s;
             form.accessKeyID = u"AK"_s;
             v.objectStore().setForm(form);
         },
         false},
        {"S3 complete", Kind::s3,
         [](AddServerView& v) {
             ObjectStoreForm form;
             form.bucket = u"b"_s;
             form.accessKeyID = u"AK"_s;
             form.secret = u"s"_s;
             v.objectStore().setForm(form);
         },
         true},
        {"the same form under R2 lacks the account", Kind::r2,
         [](AddServerView& v) {
             // The fields that suffice for S3 are not enough here: R2 also needs the account, so
             // the answer depends on the kind shown and not on the form alone.
             ObjectStoreForm form;
             form.bucket = u"b"_s;
             form.accessKeyID = u"AK"_s;
             form.secret = u"s"_s;
             v.objectStore().setForm(form);
         },
         false},
        {"S3 advanced without endpoint", Kind::s3,
         [](AddServerView& v) {
             // A complete form again; switching to an own endpoint makes the endpoint a required
             // field, and it is empty.
             ObjectStoreForm form;
             form.bucket = u"b"_s;
             form.accessKeyID = u"AK"_s;
             form.secret = u"s"_s;
             v.objectStore().setForm(form);
             v.objectStore().setAdvancedEndpoint(true);
         },
         false},
        {"WebDAV without address", Kind::webdavDirect, [](AddServerView&) {}, false},
        {"WebDAV with a bare host", Kind::webdavDirect,
         [](AddServerView& v) { v.webdav().setServer({u"nas.local"_s, {}, {}, false}); }, true},
        {"SMB bare prefix", Kind::smb, [](AddServerView&) {}, false},
        {"SMB without scheme", Kind::smb, [](AddServerView& v) { v.netfs().setAddress(u"nas.local/music"_s); }, true},
        {"NFS with a host", Kind::nfs, [](AddServerView& v) { v.netfs().setAddress(u"nfs://nas/export"_s); }, true},
    };
    for (const Case& c : cases) {
        auto view = makeView();
        view->setKind(c.kind);
        c.fill(*view);
        EXPECT_EQ(view->canLogIn(), c.canLogIn) << c.name;
    }
}

// A refused Save must leave no trace: a notice appears, but no site is stored, the selection stays
// on New Site and the kind does not change.
TEST_F(AddServerViewTest, SaveRefusesIncompleteFormsWithANotice)
{
    struct Case {
        const char* name;
        Kind kind;
        std::function<void(AddServerView&)> fill;
        // Left empty where the message comes from the model; the test then checks only that there
        // is a notice and that it does not claim success.
        QString notice;
    };
    const QString hostFirst = u"Enter a host name first."_s;
    const QString share = u"Enter a server address such as smb://nas.example.com/share."_s;
    const QList<Case> cases{
        {"SFTP blanks", Kind::sftp, [](AddServerView& v) { v.sftp().setServer({u"   "_s, u"ann"_s, 22, {}}); }, hostFirst},
        {"FTP blanks", Kind::ftp, [](AddServerView& v) { v.ftp().setServer(ftpSite(u" \t"_s)); }, hostFirst},
        {"WebDAV without address", Kind::webdavDirect, [](AddServerView&) {},
         u"Enter a server address such as https://nas.example.com/dav."_s},
        {"AFP without host", Kind::afp, [](AddServerView& v) { v.netfs().setAddress(u"afp://"_s); }, share},
        {"SMB with a scheme that cannot mount", Kind::smb,
         [](AddServerView& v) { v.netfs().setAddress(u"gopher://nas/x"_s); }, share},
        {"S3 incomplete: the model's own message", Kind::s3, [](AddServerView&) {}, {}},
    };
    for (const Case& c : cases) {
        auto view = makeView();
        view->setKind(c.kind);
        c.fill(*view);
        view->save();
        // Fatal, because the notice is read through the optional right below.
        ASSERT_TRUE(view->notice().has_value()) << c.name;
        if (!c.notice.isEmpty()) {
            EXPECT_EQ(*view->notice(), c.notice) << c.name;
        }
        EXPECT_NE(*view->notice(), u"Saved. It stays in the Saved Sites list."_s) << c.name;
        EXPECT_TRUE(view->sites().isEmpty()) << c.name;
        EXPECT_EQ(view->selectedSite(), u"new"_s) << c.name;
        EXPECT_EQ(view->kind(), c.kind) << c.name;
    }
}

// Saves one site of each family and checks the identifier it is selected by afterwards.
TEST_F(AddServerViewTest, SaveStoresTheFormAndSelectsItsSite)
{
    struct Case {
        const char* name;
        Kind kind;
        std::function<void(AddServerView&)> fill;
        QString selected;
    };
    const QList<Case> cases{
        {"SFTP", Kind::sftp, [](AddServerView& v) { v.sftp().setServer({u"web.local"_s, u"ann"_s, 2222, u"/srv"_s}); },
         u"sftp:ann@web.local:2222"_s},
        {"FTP", Kind::ftp, [](AddServerView& v) { v.ftp().setServer(ftpSite(u"ftp.local"_s, u""_s)); },
         u"ftp:@ftp.local:21"_s},
        {"S3", Kind::s3,
         [](AddServerView& v) {
             ObjectStoreForm form;
             form.region = u"eu-west-1"_s;
             form.bucket = u"media"_s;
             form.accessKeyID = u"AK"_s;
             form.secret = u"s"_s;
             v.objectStore().setForm(form);
         },
         u"object:media (S3):AK"_s},
        {"WebDAV", Kind::webdavDirect,
         [](AddServerView& v) { v.webdav().setServer({u"dav.local/files/"_s, u"ann"_s, u"docs"_s, false}); },
         u"webdav:ann@https://dav.local/files"_s},
        {"SMB, trimmed", Kind::smb, [](AddServerView& v) { v.netfs().setAddress(u"  smb://nas/music "_s); },
         u"share:smb://nas/music"_s},
    };
    // Runs over all cases: each new view also loads what the earlier ones stored, so the list
    // grows from 1 to 5.
    qsizetype saved = 0;
    for (const Case& c : cases) {
        auto view = makeView();
        view->setKind(c.kind);
        c.fill(*view);
        view->save();
        EXPECT_EQ(view->notice(), u"Saved. It stays in the Saved Sites list."_s) << c.name;
        EXPECT_EQ(view->selectedSite(), c.selected) << c.name;
        // The selected identifier must lead to an entry of the list and not just look right as
        // text.
        ASSERT_TRUE(view->selectedSavedSite().has_value()) << c.name;
        EXPECT_EQ(view->sites().size(), ++saved) << "one more site each time: " << c.name;
        EXPECT_EQ(view->kind(), c.kind) << c.name;
        EXPECT_FALSE(view->isBusy()) << "Save never connects: " << c.name;
    }
}

// After the first Save the new site is selected, so a second Save changes that site even though
// its host, and with it its identifier, is different now.
TEST_F(AddServerViewTest, SavingASelectedSiteReplacesIt)
{
    auto view = makeView();
    view->sftp().setServer({u"old.local"_s, u"ann"_s, 22, {}});
    view->save();
    view->sftp().setServer({u"new.local"_s, u"ann"_s, 22, {}});
    view->save();
    ASSERT_EQ(view->sites().size(), 1) << "the selected site was changed, not a second one added";
    // The usual port 22 is left out of the title.
    EXPECT_EQ(view->sites().first().title(), u"ann@new.local"_s);

    // New Site drops the selection, and that alone turns the next Save from changing into adding.
    view->newSite();
    view->sftp().setServer({u"third.local"_s, {}, 22, {}});
    view->save();
    EXPECT_EQ(view->sites().size(), 2) << "with New Site selected, Save adds";
}

// Save without remembering the password has to do two things: keep the site and delete the
// password stored for it earlier.
TEST_F(AddServerViewTest, SavingASelectedFTPSiteWithoutRememberKeepsItAndDropsItsPassword)
{
    const FTPServer site = ftpSite(u"ftp.local"_s);
    {
        // A model of its own stores the site, and the block ends its life before the view is made,
        // so the view can know the site only from storage.
        FTPModel seed;
        seed.setServer(site);
        seed.setPassword(u"pw"_s);
        seed.rememberServer();
    }
    // The same form the fixture's table uses for remote folders: service, a bar, account.
    const QString key = FTPModel::keychainService + u'|' + FTPModel::keychainAccount(site);
    // Without this check the test could pass later on merely because no password had ever been
    // stored.
    ASSERT_EQ(keyring.value(key), u"pw"_s);

    auto view = makeView();
    ASSERT_EQ(view->sites().size(), 1);
    // Selecting fills the form and fetches the password, which the table answers at once.
    view->select(view->sites().first());
    EXPECT_EQ(view->kind(), Kind::ftp);
    EXPECT_EQ(view->ftp().password(), u"pw"_s) << "the saved password fills the form";
    view->ftp().setRemembersPassword(false);
    view->save();
    ASSERT_EQ(view->sites().size(), 1);
    // Compares the whole server, since dropping the password must not change any other field of
    // the site.
    EXPECT_EQ(std::get<FTPServer>(view->sites().first().value), site);
    EXPECT_FALSE(keyring.contains(key));
    EXPECT_EQ(view->selectedSite(), u"ftp:ann@ftp.local:21"_s);
}

// Checks the texts and symbols of the site list without a view; a site computes them from its
// value alone.
TEST_F(AddServerViewTest, SitesHaveIdentifiersTitlesSubtitlesAndSymbols)
{
    struct Case {
        const char* name;
        Site site;
        // The identifier keeps what the title may leave out, such as port 22, so two sites that
        // read alike in part can still be told apart.
        QString id;
        QString title;
        QString subtitle;
        QString symbol;
    };
    // Covers the parts a WebDAV entry can show: the scheme is named in the subtitle because it is
    // plain http, and the share name "docs" follows it.
    WebDAVServer plainDav{u"http://dav.local:8080/files/"_s, u"ann"_s, u"docs"_s, false};
    WebDAVServer bareDav{u"dav.local"_s, {}, {}, false};
    // An "ftp" scheme cannot be normalised for WebDAV. The identifier then falls back to the
    // address as typed, so that the entry can still be selected and removed.
    WebDAVServer broken{u"ftp://dav.local"_s, u"bo"_s, {}, false};
    ObjectStoreConfig custom =
        ObjectStoreConfig::custom(QUrl(u"https://minio.local"_s), u"us-east-1"_s, u"media"_s, u"AK"_s, {});
    // The display name goes into the identifier as well as the title, giving "object:Media:AK".
    custom.displayName = u"Media"_s;
    ObjectStoreConfig r2 = ObjectStoreConfig::cloudflareR2(u"acc"_s, u"pics"_s, u"RK"_s, {});
    r2.displayName = u"Pictures"_s;
    // An IPv6 host is too long for a title, so only its last four characters are shown. For
    // "2001:db8::42" that is "::42"; with a zone, the separator is dropped first, so "5566" and
    // "en0" end in "6en0". The subtitle keeps the full address.
    const QList<Case> cases{
        {"SFTP on 22", {SFTPServer{u"web.local"_s, u"ann"_s, 22, {}}}, u"sftp:ann@web.local:22"_s,
         u"ann@web.local"_s, u"SFTP"_s, u"lock.shield"_s},
        {"SFTP elsewhere with a path", {SFTPServer{u"web.local"_s, {}, 2222, u"/var/www"_s}}, u"sftp:web.local:2222"_s,
         u"web.local:2222"_s, u"SFTP · /var/www"_s, u"lock.shield"_s},
        {"FTPS anonymous", {ftpSite(u"ftp.local"_s, {})}, u"ftp:@ftp.local:21"_s, u"ftp.local"_s, u"FTPS"_s,
         u"arrow.up.arrow.down.circle"_s},
        {"plain FTP with a path",
         {FTPServer(u"ftp.local"_s, 2121, u"bo"_s, FTPServer::Security::plain, u"/pub"_s, false)},
         u"ftp:bo@ftp.local:2121"_s, u"bo@ftp.local:2121"_s, u"FTP · /pub"_s, u"arrow.up.arrow.down.circle"_s},
        {"WebDAV over http", {plainDav}, u"webdav:ann@http://dav.local:8080/files"_s, plainDav.displayName(),
         u"WebDAV (http) · docs"_s, u"globe.badge.chevron.backward"_s},
        {"WebDAV without scheme", {bareDav}, u"webdav:@https://dav.local"_s, bareDav.displayName(), u"WebDAV"_s,
         u"globe.badge.chevron.backward"_s},
        {"WebDAV that cannot be normalised", {broken}, u"webdav:bo@ftp://dav.local"_s, broken.displayName(),
         u"WebDAV"_s, u"globe.badge.chevron.backward"_s},
        {"custom endpoint", {custom}, u"object:Media:AK"_s, u"Media"_s, u"Amazon S3"_s, u"cloud"_s},
        {"R2", {r2}, u"object:Pictures:RK"_s, u"Pictures"_s, u"Cloudflare R2"_s, u"cloud"_s},
        {"share", {Site::Share{u"smb://nas.local/music"_s}}, u"share:smb://nas.local/music"_s, u"nas.local"_s,
         u"smb://nas.local/music"_s, u"externaldrive.connected.to.line.below"_s},
        {"share without host", {Site::Share{u"nas.local"_s}}, u"share:nas.local"_s, u"nas.local"_s, u"nas.local"_s,
         u"externaldrive.connected.to.line.below"_s},
        {"IPv6 share", {Site::Share{u"smb://[fe80::1c2:3ff:fe44:5566%25en0]/share"_s}},
         u"share:smb://[fe80::1c2:3ff:fe44:5566%25en0]/share"_s, u"Network computer (…6en0)"_s,
         u"smb://[fe80::1c2:3ff:fe44:5566%25en0]/share"_s, u"externaldrive.connected.to.line.below"_s},
        {"IPv6 share without zone", {Site::Share{u"afp://[2001:db8::42]/"_s}}, u"share:afp://[2001:db8::42]/"_s,
         u"Network computer (…::42)"_s, u"afp://[2001:db8::42]/"_s, u"externaldrive.connected.to.line.below"_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.site.id(), c.id) << c.name;
        // "new" is taken by New Site; a saved site with that identifier could not be told from it.
        EXPECT_NE(c.site.id(), u"new"_s) << c.name;
        EXPECT_EQ(c.site.title(), c.title) << c.name;
        EXPECT_EQ(c.site.subtitle(), c.subtitle) << c.name;
        EXPECT_EQ(c.site.symbolName(), c.symbol) << c.name;
    }
}

// A stored share has an address but no kind, so the kind is worked out from the scheme when the
// site is chosen.
TEST_F(AddServerViewTest, ASavedShareAddressNamesItsKindByScheme)
{
    // Capitals in the scheme do not matter. Only https means WebDAV: http, an unknown scheme such
    // as "cifs", no scheme and an empty address all fall back to SMB. Leading colons do not hide
    // the scheme that follows them.
    const QList<std::pair<QString, Kind>> cases{
        {u"smb://nas/music"_s, Kind::smb},   {u"HTTPS://nas/dav"_s, Kind::webdav}, {u"https://nas"_s, Kind::webdav},
        {u"http://nas/dav"_s, Kind::smb},    {u"nas.local/music"_s, Kind::smb},    {u"AFP://mac.local/x"_s, Kind::afp},
        {u"nfs://nas/export"_s, Kind::nfs},  {u"cifs://nas/x"_s, Kind::smb},       {u""_s, Kind::smb},
        {u"::nfs://x"_s, Kind::nfs},
    };
    for (const auto& [address, kind] : cases)
        EXPECT_EQ(AddServerView::kindForShareAddress(address), kind) << address.toStdString();
}

// The families come in a fixed order, SFTP, FTP, WebDAV, object stores and shares, and inside a
// family the model's own order is kept.
TEST_F(AddServerViewTest, SitesListEachFamilyInItsModelsOrder)
{
    {
        SFTPModel sftp;
        sftp.save({u"web.local"_s, u"ann"_s, 22, {}});
        FTPModel ftp;
        ftp.setServer(ftpSite(u"ftp.local"_s));
        ftp.rememberServer();
        WebDAVModel webdav;
        webdav.setServer({u"https://dav.local"_s, u"ann"_s, {}, false});
        webdav.saveSite();
        ConnectToServerModel netfs({});
        netfs.rememberServer(u"smb://older/a"_s, std::nullopt);
        netfs.rememberServer(u"afp://newer/b"_s, std::nullopt);
    }
    // Stored directly, without a model, because the view reads the same list.
    ObjectStoreRecents::save({ObjectStoreConfig::awsS3(u"eu-west-1"_s, u"media"_s, u"AK"_s, {})});
    auto view = makeView();
    QStringList ids;
    for (const Site& site : view->sites())
        ids.append(site.id());
    EXPECT_EQ(ids, (QStringList{u"sftp:ann@web.local:22"_s, u"ftp:ann@ftp.local:21"_s, u"webdav:ann@https://dav.local"_s,
                                u"object:media (S3):AK"_s, u"share:afp://newer/b"_s, u"share:smb://older/a"_s}));

    int changes = 0;
    // Connected only now, so the count leaves out whatever was signalled while the view was being
    // set up.
    QObject::connect(view.get(), &AddServerView::sitesChanged, [&changes] { ++changes; });
    // Saved through the view's own SFTP model and not through the view's Save, so the list must
    // follow the model by itself.
    view->sftp().save({u"second.local"_s, {}, 22, {}});
    // More than one signal for a single save is allowed; what matters is that there is one at all.
    EXPECT_GT(changes, 0) << "the list follows the models' saved lists";
    EXPECT_EQ(view->sites().first().id(), u"sftp:second.local:22"_s);
}

// Chooses sites of each family one after the other on a single view, so that each choice also has
// to clear what the one before left behind.
TEST_F(AddServerViewTest, SelectingASiteSetsTheKindAndFillsItsForm)
{
    const SFTPServer withPassword{u"web.local"_s, u"ann"_s, 22, {}};
    const SFTPServer without{u"other.local"_s, u"bo"_s, 2222, u"/srv"_s};
    // Only the first of the two SFTP sites gets a password, so the second shows what happens when
    // none is found.
    keyring.insert(u"sftp|"_s + SFTPModel::keychainAccount(withPassword), u"secret"_s);
    const ObjectStoreConfig custom =
        ObjectStoreConfig::custom(QUrl(u"https://minio.local"_s), u"us-east-1"_s, u"media"_s, u"AK"_s, {});
    const ObjectStoreConfig aws = ObjectStoreConfig::awsS3(u"eu-west-1"_s, u"logs"_s, u"AK2"_s, {});
    const ObjectStoreConfig r2 = ObjectStoreConfig::cloudflareR2(u"acc"_s, u"pics"_s, u"RK"_s, {});

    // Starts on another kind with a typed address, so a change of kind is visible from the very
    // first choice.
    auto view = makeView(Kind::afp);
    view->netfs().setAddress(u"afp://typed/x"_s);

    view->select({withPassword});
    EXPECT_EQ(view->kind(), Kind::sftp);
    EXPECT_EQ(view->sftp().server(), withPassword);
    EXPECT_EQ(view->sftp().password(), u"secret"_s);
    EXPECT_EQ(view->selectedSite(), u"sftp:ann@web.local:22"_s);
    view->select({without});
    EXPECT_EQ(view->sftp().server(), without);
    // Otherwise the password of the site chosen before would stay in the form and could be sent to
    // a different host.
    EXPECT_EQ(view->sftp().password(), QString()) << "no password saved: the field is emptied";

    // Set to off by hand, so that the check below proves the choice turned it on.
    view->objectStore().setAdvancedEndpoint(false);
    view->select({custom});
    EXPECT_EQ(view->kind(), Kind::s3) << "a custom endpoint is shown under Amazon S3";
    EXPECT_TRUE(view->objectStore().advancedEndpoint());
    EXPECT_EQ(view->objectStore().form().endpoint, u"https://minio.local"_s);
    // Amazon's own endpoint must switch the setting off again after the custom one had switched it
    // on.
    view->select({aws});
    EXPECT_EQ(view->kind(), Kind::s3);
    EXPECT_FALSE(view->objectStore().advancedEndpoint());
    view->select({r2});
    EXPECT_EQ(view->kind(), Kind::r2);
    EXPECT_FALSE(view->objectStore().advancedEndpoint());

    const QList<std::pair<QString, Kind>> shares{{u"HTTPS://nas.local/dav"_s, Kind::webdav},
                                                 {u"http://nas.local/dav"_s, Kind::smb},
                                                 {u"nfs://nas.local/export"_s, Kind::nfs}};
    // The http address is shown under SMB, whose prefix differs from it. The address must still
    // survive the change of kind, since it is more than a bare prefix.
    for (const auto& [address, kind] : shares) {
        view->select({Site::Share{address}});
        EXPECT_EQ(view->kind(), kind) << address.toStdString();
        EXPECT_EQ(view->netfs().address(), address) << "the prefill leaves a stored address alone";
    }

    view->select({ftpSite(u"ftp.local"_s)});
    EXPECT_EQ(view->kind(), Kind::ftp);
    EXPECT_EQ(view->ftp().server(), ftpSite(u"ftp.local"_s));

    const WebDAVServer dav{u"https://dav.local"_s, u"ann"_s, {}, false};
    view->select({dav});
    EXPECT_EQ(view->kind(), Kind::webdavDirect);
    EXPECT_EQ(view->webdav().server(), dav);
    // Choosing a site is no event to report, so none of the choices above may have left a notice.
    EXPECT_FALSE(view->notice().has_value());
}

// The two ways to remove a site differ only in the question: confirmRemoveSelected asks about the
// selected one, while remove takes the site it is given and acts at once.
TEST_F(AddServerViewTest, RemoveAsksFirstWhileTheMenuRemovesAtOnce)
{
    const SFTPServer web{u"web.local"_s, u"ann"_s, 22, {}};
    const SFTPServer other{u"other.local"_s, {}, 22, {}};
    {
        SFTPModel seed;
        seed.setPassword(u"pw"_s);
        // The site saved last comes first in the list, so "web" ends up above "other".
        seed.save(other);
        seed.save(web);
    }
    const QString webKey = u"sftp|"_s + SFTPModel::keychainAccount(web);
    // Makes sure that the password is there, so that its absence after the removal means
    // something.
    ASSERT_TRUE(keyring.contains(webKey));
    auto view = makeView();
    QList<Alert> asked;
    // The index of the button pressed, in the order the alert lists them: 0 is Remove and 1 is
    // Cancel.
    int answer = 1;
    // Takes the place of a real dialog, so the test can read the question and choose the reply.
    // Answer is captured by reference, so setting it later changes the next reply.
    view->alertPresenter = [&](const Alert& alert) {
        asked.append(alert);
        return answer;
    };

    view->confirmRemoveSelected();
    EXPECT_TRUE(asked.isEmpty()) << "nothing selected: nothing to ask";

    view->select({web});
    view->confirmRemoveSelected();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].message, u"Remove “ann@web.local” from the saved sites?"_s);
    EXPECT_EQ(asked[0].informativeText, u"Only the saved entry is removed. Nothing on the server is changed."_s);
    EXPECT_EQ(asked[0].buttons, (QStringList{u"Remove"_s, u"Cancel"_s}));
    EXPECT_EQ(view->sites().size(), 2) << "Cancel keeps the site";

    answer = 0;
    view->confirmRemoveSelected();
    // Fatal, so that the checks on what came with the removal are not read when the removal itself
    // did not happen.
    ASSERT_EQ(view->sites().size(), 1);
    EXPECT_FALSE(keyring.contains(webKey)) << "its password goes with it";
    EXPECT_EQ(view->selectedSite(), u"new"_s);
    // The removal resets the selection but not the form, so a site removed by mistake can be saved
    // again from what is still there.
    EXPECT_EQ(view->sftp().server(), web) << "the form keeps the removed site's values";
    EXPECT_EQ(view->notice(), u"Removed “ann@web.local” from the saved sites."_s);

    // Removing a site that is not the selected one keeps the selection.
    view->sftp().setServer({u"third.local"_s, {}, 22, {}});
    // The selection went back to New Site with the removal, so this adds a third site and selects
    // it.
    view->save();
    const QString selected = view->selectedSite();
    asked.clear();
    // Called for a site that is not selected; the selection may be reset only when it points to
    // the site removed.
    view->remove({other});
    EXPECT_TRUE(asked.isEmpty()) << "removing from the row's menu asks nothing";
    EXPECT_EQ(view->selectedSite(), selected);
    ASSERT_EQ(view->sites().size(), 1);
    EXPECT_EQ(view->sites().first().id(), selected);
}

// Removing a site has to clear both the stored entry and the secret in the keyring, and each
// family keeps these in places of its own.
TEST_F(AddServerViewTest, RemovingEachFamilyDropsItsEntry)
{
    ObjectStoreRecents::save({ObjectStoreConfig::awsS3(u"eu-west-1"_s, u"media"_s, u"AK"_s, {})});
    // The secret is put in by hand, as storing the list alone writes nothing to the keyring. The
    // account is taken from the loaded entry, so it matches the one the removal will use.
    keyring.insert(u"object|"_s + ObjectStoreKeychain::account(ObjectStoreRecents::load().first()), u"s"_s);
    {
        FTPModel ftp;
        ftp.setServer(ftpSite(u"ftp.local"_s));
        ftp.setPassword(u"pw"_s);
        ftp.rememberServer();
        ConnectToServerModel netfs({});
        netfs.rememberServer(u"smb://nas/music"_s, std::nullopt);
        WebDAVModel webdav;
        webdav.setServer({u"https://dav.local"_s, u"ann"_s, {}, false});
        webdav.setPassword(u"pw"_s);
        webdav.saveSite();
    }
    auto view = makeView();
    // One site each of FTP, WebDAV, object store and share.
    ASSERT_EQ(view->sites().size(), 4);
    // Takes the first site again and again, because the list shrinks with each removal. The loop
    // ends only if every removal really shortens the list.
    while (!view->sites().isEmpty())
        view->remove(view->sites().first());
    // Empty means that the three secrets stored above are gone; the share had none.
    EXPECT_TRUE(keyring.isEmpty());
    EXPECT_TRUE(ObjectStoreRecents::load().isEmpty());
    EXPECT_TRUE(FTPModel::storedRecents().isEmpty());
    EXPECT_TRUE(WebDAVModel::storedRecents().isEmpty());
    // Shares are kept in the user defaults under this key. A key that is no longer there counts as
    // empty too.
    EXPECT_TRUE(UserDefaults::standard().stringListValue(u"network.recentServers"_s).value_or(QStringList()).isEmpty());
}

// A keyring that takes the call and does not keep or remove the secret
// answers false in a later turn: the dialog says so for every family, after
// its own notice, whichever kind it shows by then.
TEST_F(AddServerViewTest, WhatTheKeyringDidNotConfirmIsToldInTheNotice)
{
    // Answers from a later turn of the event loop, unlike the fixture's table, which answers
    // within the call. Bound to the receiver, the timer does not fire once that object is gone.
    const auto refuse = [](QObject* receiver, const auto& done) {
        QTimer::singleShot(0, receiver, [done] { done(false); });
    };
    // Replaces the functions that SetUp put in; TearDown resets them, so the next test is not
    // affected.
    SFTPModel::services().writePassword = [refuse](const QString&, const QString&, QObject* receiver,
                                                   const auto& done) { refuse(receiver, done); };
    SFTPModel::services().removePassword = [refuse](const QString&, QObject* receiver, const auto& done) {
        refuse(receiver, done);
    };
    RemoteFolderModel::services().writePassword = [refuse](const QString&, const QString&, const QString&,
                                                           QObject* receiver, const auto& done) {
        refuse(receiver, done);
    };
    RemoteFolderModel::services().removePassword = [refuse](const QString&, const QString&, QObject* receiver,
                                                            const auto& done) { refuse(receiver, done); };
    // Only the removal refuses, as no object-store site is saved through the view in this test.
    ObjectStoreKeychain::backend().remove = [refuse](const QString&, QObject* receiver, const auto& done) {
        refuse(receiver, done);
    };
    ObjectStoreRecents::save({ObjectStoreConfig::awsS3(u"eu-west-1"_s, u"media"_s, u"AK"_s, {})});

    struct Case {
        const char* name;
        Kind kind;
        std::function<void(AddServerView&)> fill;
        // The name the message uses for the site; it carries no port, since each site here uses
        // its usual one.
        QString site;
    };
    const QList<Case> cases{
        {"SFTP", Kind::sftp,
         [](AddServerView& v) {
             v.sftp().setServer({u"web.local"_s, u"ann"_s, 22, {}});
             v.sftp().setPassword(u"pw"_s);
         },
         u"ann@web.local"_s},
        {"FTP", Kind::ftp,
         [](AddServerView& v) {
             v.ftp().setServer(ftpSite(u"ftp.local"_s));
             v.ftp().setPassword(u"pw"_s);
             v.ftp().setRemembersPassword(true);
         },
         u"ann@ftp.local"_s},
        {"WebDAV", Kind::webdavDirect,
         [](AddServerView& v) {
             v.webdav().setServer({u"https://dav.local"_s, u"ann"_s, {}, false});
             v.webdav().setPassword(u"pw"_s);
             v.webdav().setRemembersPassword(true);
         },
         u"ann@dav.local"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeView(c.kind);
        c.fill(*view);
        view->save();
        // The refusal waits for the event loop, so directly after Save the first notice still
        // stands.
        EXPECT_EQ(view->notice(), u"Saved. It stays in the Saved Sites list."_s);
        const QString notSaved = u"The password for %1 could not be saved in the keyring."_s.arg(c.site);
        // Waits for the notice to become something else and not for the expected text, so a wrong
        // text is reported by the check below instead of as a timeout.
        VOREL_WAIT_UNTIL(view->notice() != u"Saved. It stays in the Saved Sites list."_s);
        EXPECT_EQ(view->notice(), notSaved);
    }

    // Opened on SMB, a kind that none of the sites to be removed has, so each message has to reach
    // the dialog although another family is on show.
    auto view = makeView(Kind::smb);
    QStringList told;
    while (!view->sites().isEmpty()) {
        // A copy, because the removal changes the list the site comes from and the title is needed
        // afterwards.
        const Site site = view->sites().first();
        view->remove(site);
        EXPECT_EQ(view->notice(), u"Removed “%1” from the saved sites."_s.arg(site.title()));
        // Each message is awaited before the next removal, which would otherwise overwrite the
        // notice.
        VOREL_WAIT_UNTIL(!view->notice()->startsWith(u"Removed"_s));
        told.append(view->notice().value_or(QString()));
    }
    // In the order of the list, one message for each site. The object store speaks of a secret key
    // where the others speak of a password.
    EXPECT_EQ(told, (QStringList{
                        u"The password for ann@web.local could not be removed from the keyring."_s,
                        u"The password for ann@ftp.local could not be removed from the keyring."_s,
                        u"The password for ann@dav.local could not be removed from the keyring."_s,
                        u"The secret key for media (S3) could not be removed from the keyring."_s,
                    }));
}

// New Site does not empty all forms: the SFTP form and the share address are cleared, while the
// FTP form keeps what was typed.
TEST_F(AddServerViewTest, NewSiteClearsTheSFTPFormAndTheShareAddressOnly)
{
    auto view = makeView();
    view->sftp().setServer({u"web.local"_s, u"ann"_s, 2222, u"/srv"_s});
    view->sftp().setPassword(u"pw"_s);
    view->save();
    view->ftp().setServer(ftpSite(u"ftp.local"_s));
    view->setKind(Kind::afp);
    view->netfs().setAddress(u"afp://mac.local/x"_s);
    // Left by the Save above. It has to be there for its disappearance after New Site to prove
    // anything.
    ASSERT_TRUE(view->notice().has_value());

    view->newSite();
    EXPECT_EQ(view->selectedSite(), u"new"_s);
    EXPECT_FALSE(view->notice().has_value());
    EXPECT_EQ(view->kind(), Kind::afp);
    // The address goes back to the prefix of the kind shown and not to nothing, the same state as
    // after opening on AFP.
    EXPECT_EQ(view->netfs().address(), u"afp://"_s);
    // A cleared form still has port 22, so it can be used once a host is typed.
    EXPECT_EQ(view->sftp().server(), (SFTPServer{{}, {}, 22, {}}));
    EXPECT_EQ(view->sftp().password(), QString());
    EXPECT_EQ(view->ftp().server(), ftpSite(u"ftp.local"_s)) << "the FTP form keeps its contents";

    view->setKind(Kind::s3);
    view->newSite();
    EXPECT_EQ(view->netfs().address(), QString()) << "a kind without a prefix empties the address";
}

// The view hands over the very model that connected, and that model has to outlive both a change
// of kind and the view itself.
TEST_F(AddServerViewTest, AConnectedModelIsHandedOverAliveAndAKindSwitchDoesNotStopIt)
{
    ScriptedBucket bucket;
    bucket.setFolders({u"photos/"_s});
    auto view = makeView(Kind::s3);
    QList<RemoteConnection> handed;
    // Keeps the connections it is given, and with them a share in the ownership of the model.
    view->onConnected = [&](const RemoteConnection& connection) { handed.append(connection); };
    view->objectStore().setForm(bucket.form());
    // The bucket answers on an address of its own, so the endpoint of the form must be used; the
    // check on the Custom provider below confirms that it was.
    view->objectStore().setAdvancedEndpoint(true);
    ASSERT_TRUE(view->canLogIn());
    view->logIn();
    // The attempt goes on after logIn returns; the steps below act while it is under way.
    EXPECT_TRUE(view->isBusy());
    EXPECT_FALSE(view->canLogIn()) << "not while busy";
    // isBusy speaks for the kind on show, so it turns false here although the object store is
    // still connecting in the background.
    view->setKind(Kind::ftp);
    EXPECT_FALSE(view->isBusy()) << "the FTP model is idle";
    VOREL_WAIT_UNTIL(!handed.isEmpty(), 30000);
    ASSERT_EQ(handed.size(), 1);
    // Compares addresses: the same model and not a second one set up alike, which would have no
    // connection.
    ASSERT_EQ(handed[0].objectStore().get(), &view->objectStore());
    EXPECT_TRUE(handed[0].objectStore()->isConnected());
    EXPECT_EQ(handed[0].objectStore()->form().provider, ObjectStoreConfig::Provider::Custom);

    // The window keeps the model after the dialog is gone.
    const std::shared_ptr<ObjectStoreModel> kept = handed[0].objectStore();
    // After this and the reset of the view, "kept" is the test's last hold on the model, so a
    // model owned by the view alone would be gone by the check.
    handed.clear();
    view.reset();
    EXPECT_TRUE(kept->isConnected());
}

// Cancel has two meanings: while the shown kind is connecting it stops the attempt, and only when
// nothing is running does it close the dialog.
TEST_F(AddServerViewTest, CancelStopsTheCurrentKindsAttemptThenCloses)
{
    // The host-key step waits until the test lets it go.
    auto gate = std::make_shared<QSemaphore>();
    // The gate is captured as a shared pointer, so it still exists if the check is waiting on it
    // after the test's own variables are gone.
    SFTPModel::services().checkHostKey = [gate](const SFTPServer&) {
        gate->acquire();
        return HostKeyStatus{};
    };
    auto view = makeView();
    int closed = 0;
    view->onClose = [&closed] { ++closed; };
    view->sftp().setServer({u"web.local"_s, {}, 22, {}});
    // The attempt now hangs in the host-key check, so it cannot finish by itself before the first
    // press.
    view->logIn();
    ASSERT_TRUE(view->isBusy());
    view->cancelOrClose();
    // Cancelling does not wait for the blocked check: the view is idle again while that is still
    // held at the gate.
    EXPECT_FALSE(view->isBusy());
    EXPECT_EQ(view->sftp().status(), u"Cancelled"_s);
    EXPECT_EQ(closed, 0) << "the first press only cancels";
    view->cancelOrClose();
    EXPECT_EQ(closed, 1);
    // Lets the held check run to its end, so that no thread stays blocked after the test. There
    // are more permits than the single check needs.
    gate->release(10);
}

// A saved object-store connection edited in the form: Save changes that one
// site (the secret kept for an identity it no longer has goes with it); Log
// In connects with the edit for this visit and puts it first, leaving the
// saved site and its secret as they were. An edit of one identity (the
// start folder only) still reads as one site.
TEST_F(AddServerViewTest, AnEditedObjectStoreSiteChangesOnlyOnSave)
{
    enum class Edit { endpoint, startFolder };
    struct Case {
        const char* name;
        bool logsIn;
        Edit edit;
        int savedSites;
        // Whether the secret stored for the site before the edit is still in the keyring
        // afterwards.
        bool oldSecretKept;
    };
    // Two things decide the result. A new endpoint is a new identity, so Log In adds a second
    // entry and Save drops the old secret. A new start folder keeps the identity, so even Log In
    // leaves one entry, which takes over the edit.
    const Case cases[] = {
        {"Save of another endpoint", false, Edit::endpoint, 1, false},
        {"Log In to another endpoint", true, Edit::endpoint, 2, true},
        {"Log In to another start folder", true, Edit::startFolder, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case with a keyring of its own, which is why the secrets are looked
        // up there and not in the fixture's table.
        ScriptedBucket bucket;
        ObjectStoreForm before = bucket.form();
        if (c.edit == Edit::endpoint)
            before.endpoint = u"http://127.0.0.1:1"_s; // where the bucket used to answer
        else
            before.startPrefix = u"old/"_s;
        {
            ObjectStoreModel seed;
            seed.setForm(before);
            seed.setAdvancedEndpoint(true);
            // False means success here: saveSite gives something back only when there is a problem
            // to report.
            ASSERT_FALSE(seed.saveSite(ObjectStoreFlavor::s3, std::nullopt, nullptr, {}));
        }
        // Read back from storage, since this is the form the view will load and the one to compare
        // with later.
        const ObjectStoreConfig old = ObjectStoreRecents::load().value(0);
        ASSERT_EQ(bucket.keyring.value(ObjectStoreKeychain::account(old)), u"secret"_s);

        auto view = makeView(Kind::s3);
        QList<RemoteConnection> handed;
        view->onConnected = [&](const RemoteConnection& connection) { handed.append(connection); };
        ASSERT_EQ(view->sites().size(), 1);
        view->select(view->sites().first());
        // Starts from the form the selection filled in and changes one field, as a user would, so
        // the secret in it is the one that was saved.
        ObjectStoreForm edited = view->objectStore().form();
        ASSERT_EQ(edited.secret, u"secret"_s) << "the saved secret fills the form";
        if (c.edit == Edit::endpoint)
            edited.endpoint = bucket.endpoint();
        else
            edited.startPrefix = {};
        view->objectStore().setForm(edited);
        // The two ways out of the form: Log In is finished once the connection has been handed
        // over, while Save is finished on return.
        if (c.logsIn) {
            view->logIn();
            VOREL_WAIT_UNTIL(!handed.isEmpty(), 30000);
        } else {
            view->save();
        }

        const QList<ObjectStoreConfig> saved = ObjectStoreRecents::load();
        // Fatal, because the entries are read by index below.
        ASSERT_EQ(saved.size(), c.savedSites);
        EXPECT_EQ(view->sites().size(), c.savedSites);
        // True in both edits: with a new endpoint it is the edited one, and with a new start
        // folder the endpoint was the bucket's from the beginning.
        EXPECT_EQ(saved[0].endpoint, QUrl(bucket.endpoint())) << "the connection used comes first";
        EXPECT_EQ(saved[0].startPrefix, c.edit == Edit::startFolder ? QString() : old.startPrefix);
        if (c.savedSites == 2) {
            EXPECT_EQ(saved[1], old) << "the saved site stays as it was";
        }
        // Whatever the case, the first entry must find its secret under its own account.
        EXPECT_EQ(bucket.keyring.value(ObjectStoreKeychain::account(saved[0])), u"secret"_s);
        EXPECT_EQ(bucket.keyring.contains(ObjectStoreKeychain::account(old)), c.oldSecretKept);
        // The stored list outlives the view and the bucket; left as it is, the next case would
        // start with a site too many.
        ObjectStoreRecents::save({});
    }
}

// A saved SFTP site edited in the form: Save changes that one site (the
// password kept for an account it no longer has goes with it); Log In
// connects with the edit for this visit and puts it first, its password
// kept for its own account, leaving the saved site and its password as they
// were. Another saved site stays in every case.
TEST_F(AddServerViewTest, AnEditedSFTPSiteChangesOnlyOnSave)
{
    const SFTPServer saved{u"web.local"_s, u"ann"_s, 22, u"/srv"_s};
    const SFTPServer other{u"db.local"_s, u"ann"_s, 22, {}};
    // Another user is another account, so its password gets an entry of its own in the keyring.
    const SFTPServer anotherUser{u"web.local"_s, u"bob"_s, 22, u"/srv"_s};
    // The folder is not part of the account: this site and the saved one share a single keyring
    // entry, which is why saving the edit must not delete it.
    const SFTPServer anotherFolder{u"web.local"_s, u"ann"_s, 22, u"/var/www"_s};
    struct Case {
        const char* name;
        bool logsIn;
        SFTPServer edited;
        QList<SFTPServer> sites; // the saved sites afterwards, in order
        bool oldPasswordKept;
    };
    // Log In adds an entry even when just the start folder differs, unlike the object store above,
    // where such an edit stays one site. Save replaces the selected entry, and "other" remains
    // last throughout.
    const Case cases[] = {
        {"Save as another user", false, anotherUser, {anotherUser, other}, false},
        {"Log In as another user", true, anotherUser, {anotherUser, saved, other}, true},
        {"Save of another start folder", false, anotherFolder, {anotherFolder, other}, true},
        {"Log In to another start folder", true, anotherFolder, {anotherFolder, saved, other}, true},
    };
    // These three functions carry the login to its end without a network: the host key is known,
    // no identity is found, and the batch gives back a fixed listing of one folder.
    SFTPModel::services().checkHostKey = [](const SFTPServer&) { return HostKeyStatus{HostKeyStatus::Kind::known, {}}; };
    SFTPModel::services().lookUpIdentity = [](const SFTPServer&) { return std::optional<RemoteIdentity>(); };
    SFTPModel::services().runBatch = [](const SFTPServer&, const QStringList&, const CancelToken&) {
        return std::expected<QString, SFTPError>(u"sftp> pwd\nRemote working directory: /srv\nsftp> ls -la\n"
                                                 u"drwxr-xr-x    1 ann ann 4096 Jan  1 12:00 .\n"_s);
    };
    const QString oldKey = u"sftp|"_s + SFTPModel::keychainAccount(saved);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keyring.clear();
        // Both the keyring and the stored list carry over from case to case, so each starts by
        // clearing them.
        UserDefaults::standard().remove(QString::fromLatin1(SFTPModel::recentServersKey));
        {
            SFTPModel seed;
            // Saved before a password is set, so this site has none, and first, so that the other
            // one ends up at the top of the list where the view picks it.
            seed.save(other);
            seed.setPassword(u"secret"_s);
            seed.save(saved);
        }
        ASSERT_EQ(keyring.value(oldKey), u"secret"_s);

        auto view = makeView();
        QList<RemoteConnection> handed;
        view->onConnected = [&](const RemoteConnection& connection) { handed.append(connection); };
        ASSERT_EQ(view->sites().size(), 2);
        view->select(view->sites().first());
        ASSERT_EQ(view->sftp().password(), u"secret"_s) << "the saved password fills the form";
        // Only the server is replaced. The password stays in the form and is stored again, now for
        // the edited account.
        view->sftp().setServer(c.edited);
        if (c.logsIn) {
            view->logIn();
            VOREL_WAIT_UNTIL(!handed.isEmpty(), 10000);
        } else {
            view->save();
        }

        // Turns sites into text, so that a mismatch prints readable lines. The folder is added
        // because two of the sites differ in nothing else.
        const auto shown = [](const QList<SFTPServer>& sites) {
            QStringList texts;
            for (const SFTPServer& site : sites)
                texts.append(site.displayName() + u' ' + site.startPath);
            return texts;
        };
        EXPECT_EQ(shown(SFTPModel::storedRecents()), shown(c.sites));
        EXPECT_EQ(view->sites().size(), c.sites.size());
        EXPECT_EQ(keyring.value(u"sftp|"_s + SFTPModel::keychainAccount(c.edited)), u"secret"_s)
            << "the connection used keeps its password";
        // Gone in one case only: Save as another user. There no saved site uses the old account
        // any more.
        EXPECT_EQ(keyring.contains(oldKey), c.oldPasswordKept);
        // Only the Log In cases have a connection to end; after Save nothing was handed over.
        if (!handed.isEmpty())
            handed.first().disconnect();
    }
}

} // namespace
