// The WebDAV model without a server: recent sites and keyring accounts,
// the title and warning, and what connecting refuses before anything is
// sent.
#include "app/remote/WebDAVModel.h"

#include "core/platform/UserDefaults.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Runs the WebDAV model with an in-memory hash in place of the keyring. SetUp puts three lambdas
// into the services RemoteFolderModel shares, so what saveSite(), use() and forget() do with
// passwords ends up in that hash, and TearDown takes them out again. The lambdas answer before
// they return, so a case can check the result on its next line. Recents go through UserDefaults,
// which the fixture leaves alone: a case that counts them from a new model needs an empty stored
// list at its start.
class WebDAVModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RemoteFolderModel::Services& services = RemoteFolderModel::services();
        // An account that was never stored answers nullopt, which is not the same as a stored
        // empty password.
        services.readPassword = [this](const QString& service, const QString& account, QObject*, const auto& answer) {
            const QString key = service + u'|' + account;
            answer(keyring.contains(key) ? std::optional<QString>(keyring.value(key)) : std::nullopt);
        };
        services.writePassword = [this](const QString& service, const QString& account, const QString& password,
                                        QObject*, const auto& done) {
            keyring.insert(service + u'|' + account, password);
            done(true);
        };
        services.removePassword = [this](const QString& service, const QString& account, QObject*, const auto& done) {
            keyring.remove(service + u'|' + account);
            done(true);
        };
    }
    // The lambdas capture this fixture, which is destroyed after the case; left in place, they
    // would reach into a dead object.
    void TearDown() override { RemoteFolderModel::resetServices(); }

    static WebDAVServer site(const QString& address, const QString& user = u"ann"_s, const QString& start = {})
    {
        return WebDAVServer{address, user, start, false};
    }

    // Passwords by "service|account", the key all three lambdas build.
    QHash<QString, QString> keyring;
};

TEST_F(WebDAVModelTest, KeyringAccountsNameUserAndBaseURL)
{
    struct Case {
        WebDAVServer server;
        QString account;
    };
    // In turn: the port stays and the trailing slash goes; a missing scheme becomes https and an
    // empty user still leaves the "@"; webdav becomes http, while "bo:pw" and the query are
    // dropped, as the user comes from the server's own field; an ftp address still yields an
    // account, since only connecting refuses it.
    const QList<Case> cases{
        {site(u"https://nas.local:5006/dav/"_s), u"ann@https://nas.local:5006/dav"_s},
        {site(u"nas.local/dav"_s, u""_s), u"@https://nas.local/dav"_s},
        {site(u"webdav://bo:pw@nas.local/dav?x=1"_s), u"ann@http://nas.local/dav"_s},
        {site(u"ftp://nas.local"_s), u"ann@ftp://nas.local"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebDAVModel::keychainAccount(c.server), c.account) << c.server.address.toStdString();
}

TEST_F(WebDAVModelTest, ANewModelStartsWithHTTPSAndTheStoredRecents)
{
    {
        WebDAVModel writer;
        writer.setServer(site(u"https://a.example/dav"_s));
        writer.saveSite();
    }
    WebDAVModel model;
    EXPECT_EQ(model.server().address, u"https://"_s);
    EXPECT_TRUE(model.remembersPassword());
    EXPECT_FALSE(model.isConnected());
    ASSERT_EQ(model.recents().size(), 1);
    EXPECT_EQ(model.recents().front().address, u"https://a.example/dav"_s);

    // The address is a number where a string belongs. A new model has to be made to see it, as the
    // one above has already loaded its list.
    UserDefaults::standard().setData(QString::fromLatin1(WebDAVModel::recentServersKey), "[{\"address\":1}]");
    EXPECT_TRUE(WebDAVModel().recents().isEmpty()) << "recents that do not decode start empty";
}

TEST_F(WebDAVModelTest, RecentsKeepThirtySitesOnePerBaseURLAndUserWithoutPasswords)
{
    WebDAVModel model;
    model.setPassword(u"pw"_s);
    // One save more than the list holds: host30 ends up in front and host0, the oldest, falls off,
    // which leaves host1 last.
    for (int i = 0; i < 31; ++i) {
        model.setServer(site(u"https://host"_s + QString::number(i) + u"/dav"_s));
        model.saveSite();
    }
    ASSERT_EQ(model.recents().size(), 30);
    EXPECT_EQ(model.recents().front().address, u"https://host30/dav"_s);
    EXPECT_EQ(model.recents().back().address, u"https://host1/dav"_s);

    // The same base URL and user replaces the older record, however typed.
    const WebDAVServer retyped{u"host5/dav/"_s, u"ann"_s, u"/photos"_s, true};
    model.setServer(retyped);
    model.saveSite();
    EXPECT_EQ(model.recents().size(), 30);
    EXPECT_EQ(model.recents().front(), retyped);
    const auto onHost5 = [](const WebDAVServer& s) { return s.baseURL() == QUrl(u"https://host5/dav"_s); };
    EXPECT_EQ(std::ranges::count_if(model.recents(), onHost5), 1);
    model.setServer(site(u"https://host5/dav"_s, u"bo"_s));
    model.saveSite();
    EXPECT_EQ(std::ranges::count_if(model.recents(), onHost5), 2) << "another user is another site";

    const QByteArray stored =
        UserDefaults::standard().dataValue(QString::fromLatin1(WebDAVModel::recentServersKey)).value();
    // The password was set before every save, and no address, user or start path here contains
    // "pw", so a match would mean it leaked into the record.
    EXPECT_FALSE(stored.contains("pw"));
    EXPECT_EQ(WebDAVModel::storedRecents(), model.recents());
}

TEST_F(WebDAVModelTest, PasswordsAreSavedOnlyWhenWantedAndForgottenByAccount)
{
    WebDAVModel model;
    model.setServer(site(u"https://h/dav"_s, u"ann"_s, u"/a"_s));
    model.saveSite(); // an empty password writes nothing
    EXPECT_TRUE(keyring.isEmpty());
    model.setPassword(u"pw"_s);
    // The password is still set, so only the flag can keep it out of the keyring now.
    model.setRemembersPassword(false);
    model.saveSite();
    EXPECT_TRUE(keyring.isEmpty());
    model.setRemembersPassword(true);
    model.saveSite();
    EXPECT_EQ(keyring.value(WebDAVModel::keychainService + u"|ann@https://h/dav"_s), u"pw"_s);

    WebDAVModel other;
    other.use(site(u"h/dav/"_s, u"ann"_s));
    EXPECT_EQ(other.password(), u"pw"_s) << "the same account however typed";
    // No item exists for this account, so the password loaded by the use() before must not linger.
    other.use(site(u"https://elsewhere/dav"_s));
    EXPECT_TRUE(other.password().isEmpty());

    // forget() removes only the equal recent, but the one keyring item of
    // that user and base URL.
    model.forget(site(u"https://h/dav"_s, u"ann"_s, u"/other"_s));
    EXPECT_EQ(model.recents().size(), 1);
    EXPECT_TRUE(keyring.isEmpty());
    model.forget(site(u"https://h/dav"_s, u"ann"_s, u"/a"_s));
    EXPECT_TRUE(model.recents().isEmpty());
}

TEST_F(WebDAVModelTest, TitleAndWarningFollowTheScheme)
{
    WebDAVModel model;
    model.setServer(site(u"https://nas.local:5006/dav"_s));
    model.setPath(u"/"_s);
    EXPECT_EQ(model.title(), u"WebDAV · ann@nas.local:5006 · /"_s);
    EXPECT_FALSE(model.securityWarning());
    model.setServer(site(u"http://nas.local/dav"_s));
    EXPECT_EQ(model.title(), u"WebDAV (http) · ann@nas.local · /"_s);
    EXPECT_EQ(model.securityWarning(), u"http without encryption: the password and files travel unencrypted."_s);
}

TEST_F(WebDAVModelTest, ConnectingRefusesBadAddressesAndAsksBeforePlainHTTP)
{
    WebDAVModel model;
    int alerts = 0;
    model.alertPresenter = [&](const Alert& alert) {
        ++alerts;
        EXPECT_EQ(alert.message, u"Connect without encryption?"_s);
        return 1; // Cancel
    };
    // An unsupported scheme, the bare prefix a new model starts with, and nothing at all. Each is
    // refused before the question about encryption, so the alert count stays at zero.
    for (const QString& address : {u"ftp://nas.local/dav"_s, u"https://"_s, u""_s}) {
        model.setServer(site(address));
        model.connect();
        EXPECT_EQ(model.error(), u"Enter a server address such as https://nas.example.com/dav."_s);
        EXPECT_FALSE(model.isBusy()) << "nothing is sent";
    }
    EXPECT_EQ(alerts, 0);

    model.setServer(site(u"http://nas.local/dav"_s));
    // The error from the last refused address is still set here, so finding none afterwards shows
    // that the cancelled attempt cleared it.
    model.connect();
    EXPECT_EQ(alerts, 1);
    EXPECT_FALSE(model.error()) << "only the error is cleared";
    EXPECT_FALSE(model.isBusy());
    EXPECT_TRUE(model.path().isEmpty());
}

} // namespace
