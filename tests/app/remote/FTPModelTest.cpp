// The FTP model without a server: recent sites and keyring accounts, and
// the history rules of navigation over listings the test hands in.
#include "app/remote/FTPModel.h"

#include "core/platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Security = FTPServer::Security;

namespace {

// The saved password as the model reads it (the test's keyring answers at once).
std::optional<QString> ftpSavedPassword(const FTPServer& server)
{
    QObject receiver;
    std::optional<QString> saved;
    FTPModel::savedPassword(server, &receiver, [&saved](const std::optional<QString>& answer) { saved = answer; });
    return saved;
}

// Listings succeed at once with no entries, except for the paths in `refused`.
class ListedFTPModel final : public FTPModel {
public:
    ListedFTPModel() { setConnected(true); }
    void list(const QString& path, bool recordingHistory, std::function<void()> then = {}) override
    {
        requested.append(path);
        if (refused.contains(path))
            return setError(u"refused"_s);
        applyListing(path, {}, recordingHistory);
        if (then)
            then();
    }
    QStringList requested;
    QStringList refused;
};

class FTPModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RemoteFolderModel::Services& services = RemoteFolderModel::services();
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
    void TearDown() override { RemoteFolderModel::resetServices(); }

    static FTPServer site(const QString& host, const QString& user = u"ann"_s, std::optional<int> port = std::nullopt)
    {
        return FTPServer(host, port, user, Security::explicitTLS, QString(), false);
    }

    QHash<QString, QString> keyring;
};

TEST_F(FTPModelTest, KeyringAccountsNameUserHostAndPort)
{
    const QList<std::pair<FTPServer, QString>> cases{
        {site(u"h"_s), u"ann@h:21"_s},
        {site(u"h"_s, u""_s), u"@h:21"_s},
        {FTPServer(u"h"_s, std::nullopt, u""_s, Security::implicitTLS, QString(), false), u"@h:990"_s},
        {site(u"h"_s, u"bo"_s, 2121), u"bo@h:2121"_s},
    };
    for (const auto& [server, account] : cases)
        EXPECT_EQ(FTPModel::keychainAccount(server), account);
}

TEST_F(FTPModelTest, RecentsKeepThirtySitesWithoutPasswords)
{
    ListedFTPModel model;
    model.setPassword(u"pw"_s);
    for (int i = 0; i < 31; ++i) {
        model.setServer(site(u"host"_s + QString::number(i)));
        model.rememberServer();
    }
    ASSERT_EQ(model.recents().size(), 30);
    EXPECT_EQ(model.recents().front().host, u"host30"_s);
    EXPECT_EQ(model.recents().back().host, u"host1"_s);

    // The same host, port and user replaces the older record, whatever else differs.
    FTPServer changed = site(u"host5"_s);
    changed.startPath = u"/in"_s;
    changed.security = Security::plain;
    changed.port = 21;
    model.setServer(changed);
    model.rememberServer();
    EXPECT_EQ(model.recents().size(), 30);
    EXPECT_EQ(model.recents().front(), changed);
    EXPECT_EQ(std::ranges::count_if(model.recents(), [](const FTPServer& s) { return s.host == u"host5"_s; }), 1);

    // Another user on the same host and port is another site.
    model.setServer(site(u"host5"_s, u"bo"_s));
    model.rememberServer();
    EXPECT_EQ(std::ranges::count_if(model.recents(), [](const FTPServer& s) { return s.host == u"host5"_s; }), 2);

    const QByteArray stored = UserDefaults::standard().dataValue(QString::fromLatin1(FTPModel::recentServersKey)).value();
    EXPECT_FALSE(stored.contains("pw"));
    EXPECT_EQ(FTPModel::storedRecents(), model.recents());
    EXPECT_EQ(FTPModel().recents(), model.recents());
}

TEST_F(FTPModelTest, PasswordsAreSavedOnlyWhenWantedAndForgottenByAccount)
{
    ListedFTPModel model;
    model.setServer(site(u"h"_s));
    model.rememberServer(); // an empty password writes nothing
    EXPECT_TRUE(keyring.isEmpty());
    EXPECT_EQ(model.recents().size(), 1);
    model.setPassword(u"pw"_s);
    model.setRemembersPassword(false);
    model.rememberServer();
    EXPECT_TRUE(keyring.isEmpty());
    model.setRemembersPassword(true);
    model.rememberServer();
    EXPECT_EQ(ftpSavedPassword(site(u"h"_s)), u"pw"_s);

    // use() fills the password of the site, or none.
    ListedFTPModel other;
    other.use(site(u"h"_s));
    EXPECT_EQ(other.password(), u"pw"_s);
    other.use(site(u"elsewhere"_s));
    EXPECT_TRUE(other.password().isEmpty());

    // forget() with a site differing only in its start folder keeps the
    // recent but still removes the keyring item of that account.
    FTPServer differing = site(u"h"_s);
    differing.startPath = u"/other"_s;
    model.forget(differing);
    EXPECT_EQ(model.recents().size(), 1);
    EXPECT_FALSE(ftpSavedPassword(site(u"h"_s)));
    model.forget(site(u"h"_s));
    EXPECT_TRUE(model.recents().isEmpty());
}

TEST_F(FTPModelTest, HistoryRecordsOnlyAChangeOfFolder)
{
    ListedFTPModel model;
    model.setServer(site(u"h"_s));
    model.list(u"/"_s, true);
    model.goBack(); // empty history: nothing
    model.goUp();   // at the top: nothing
    EXPECT_EQ(model.requested, QStringList{u"/"_s});

    model.list(u"/a"_s, true);
    model.list(u"/a"_s, true); // the same folder again records nothing
    model.reload();
    EXPECT_EQ(model.history(), QStringList{u"/"_s});
    model.list(u"/a/b"_s, true);
    model.goUp();
    EXPECT_EQ(model.path(), u"/a"_s);
    EXPECT_EQ(model.history(), (QStringList{u"/"_s, u"/a"_s, u"/a/b"_s}));

    // goBack takes the path off first; a failed listing does not put it back.
    model.refused = {u"/a/b"_s};
    model.goBack();
    EXPECT_EQ(model.path(), u"/a"_s);
    EXPECT_EQ(model.history(), (QStringList{u"/"_s, u"/a"_s}));
    model.goBack();
    EXPECT_EQ(model.path(), u"/a"_s);
    EXPECT_EQ(model.history(), QStringList{u"/"_s});
}

TEST_F(FTPModelTest, DuplicateTakesTheConnectionNotTheHistory)
{
    ListedFTPModel model;
    model.setServer(site(u"h"_s));
    model.setPassword(u"pw"_s);
    model.list(u"/"_s, true);
    model.list(u"/a"_s, true);
    model.setRemembersPassword(false);
    const auto copy = model.duplicate();
    EXPECT_EQ(copy->server(), model.server());
    EXPECT_EQ(copy->password(), u"pw"_s);
    EXPECT_EQ(copy->path(), u"/a"_s);
    EXPECT_TRUE(copy->isConnected());
    EXPECT_TRUE(copy->history().isEmpty());
    EXPECT_TRUE(copy->remembersPassword());
    EXPECT_EQ(copy->title(), u"FTPS · ann@h · /a"_s);
    EXPECT_FALSE(copy->securityWarning());
}

} // namespace
