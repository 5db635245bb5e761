#include "app/network/ConnectToServerModel.h"
#include "app/network/ConnectToServerView.h"
#include "app/network/NetworkFavorites.h"
#include "app/network/NetworkMounter.h"
#include "app/network/ServerPasswordDialog.h"

#include "core/platform/AppNotifications.h"
#include "core/platform/UserDefaults.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gio/gio.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Mounts nothing: records each request and lets the test answer it.
struct FakeMounter {
    struct Call {
        QUrl server;
        bool allowUI = false;
        NetworkMounter::Result done;
        bool cancelled = false;
    };
    struct FakeRequest final : NetworkMounter::Request {
        FakeMounter* owner;
        qsizetype index;
        FakeRequest(FakeMounter* o, qsizetype i) : owner(o), index(i) {}
        void cancel() override { owner->calls[index].cancelled = true; }
    };
    QList<Call> calls;

    FakeMounter()
    {
        NetworkMounter::setBackend([this](const QUrl& server, bool allowUI, NetworkMounter::Result done) {
            calls.append({server, allowUI, std::move(done)});
            return std::make_shared<FakeRequest>(this, calls.size() - 1);
        });
    }
    ~FakeMounter() { NetworkMounter::setBackend({}); }
    void answer(qsizetype index, int status, const QStringList& mountPoints = {})
    {
        calls[index].done(status, mountPoints);
    }
};

} // namespace

TEST(ConnectToServerTest, AddressesNormalizeToServerURLs)
{
    const struct {
        QString address;
        std::optional<QString> url;
    } cases[] = {
        {u"smb://"_s, std::nullopt},
        {u"nas"_s, std::nullopt},
        {u"  smb:/  "_s, std::nullopt}, // six characters once trimmed
        {u"server7"_s, u"smb://server7"_s},
        {u" \tfiles/projects \t"_s, u"smb://files/projects"_s},
        {u"SMB://Nas/Share"_s, u"smb://nas/Share"_s}, // accepted; QUrl keeps schemes and hosts in lower case
        {u"https://dav.example.com/remote"_s, u"https://dav.example.com/remote"_s},
        {u"afp://mac.local/Public"_s, u"afp://mac.local/Public"_s},
        {u"nfs://server/export"_s, u"nfs://server/export"_s},
        {u"webdav://h/x"_s, u"webdav://h/x"_s},
        {u"ftp://server/pub"_s, std::nullopt},
        {u"file:///home/user"_s, std::nullopt},
        {u"smb:///share-without-host"_s, std::nullopt},
        {u"smb://bad host/x"_s, std::nullopt},
    };
    ConnectToServerModel model([](const QUrl&) {});
    EXPECT_EQ(model.address(), u"smb://"_s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        model.setAddress(c.address);
        const std::optional<QUrl> url = model.normalizedURL();
        EXPECT_EQ(url ? std::optional(url->toString()) : std::nullopt, c.url);
    }
}

TEST(ConnectToServerTest, RecentServersAreNewestFirstUniqueAndAtMostFifty)
{
    UserDefaults::standard().setStringList(u"network.recentServers"_s, {u"smb://a/x"_s, u"smb://b/y"_s});
    ConnectToServerModel model([](const QUrl&) {});
    EXPECT_EQ(model.recents(), (QStringList{u"smb://a/x"_s, u"smb://b/y"_s}));
    model.addRecent(u"smb://b/y"_s);
    EXPECT_EQ(model.recents(), (QStringList{u"smb://b/y"_s, u"smb://a/x"_s}));
    for (int i = 0; i < 60; ++i)
        model.addRecent(u"smb://host%1/s"_s.arg(i));
    EXPECT_EQ(model.recents().size(), 50);
    EXPECT_EQ(model.recents().first(), u"smb://host59/s"_s);
    EXPECT_EQ(model.recents().last(), u"smb://host10/s"_s);

    model.removeRecent(u"smb://host59/s"_s);
    model.rememberServer(u"  afp://new/share "_s, u"smb://host58/s"_s);
    EXPECT_EQ(model.recents().mid(0, 2), (QStringList{u"afp://new/share"_s, u"smb://host57/s"_s}));
    EXPECT_EQ(UserDefaults::standard().stringListValue(u"network.recentServers"_s), model.recents());
    EXPECT_EQ(ConnectToServerModel([](const QUrl&) {}).recents(), model.recents()) << "read back by a new model";
}

TEST(ConnectToServerTest, MountStatusesDecideWhatFollows)
{
    FakeMounter mounter;
    QList<QUrl> opened;
    ConnectToServerModel model([&](const QUrl& folder) { opened.append(folder); });

    model.setAddress(u"smb://"_s);
    model.connect();
    EXPECT_EQ(model.errorMessage(), u"Enter a server address such as smb://server/share."_s);
    EXPECT_TRUE(mounter.calls.isEmpty());

    const struct {
        int status;
        QStringList mountPoints;
        bool opens;
        std::optional<QString> message;
    } cases[] = {
        {0, {u"/run/user/1/gvfs/share"_s}, true, std::nullopt},
        {17, {u"/run/user/1/gvfs/share"_s}, true, std::nullopt},
        {0, {}, false, u"Could not connect to nas. The share is mounted, but has no folder on this computer."_s},
        // nothing mounted serves it here
        {17, {}, false, u"Could not connect to nas. The share is mounted, but has no folder on this computer."_s},
        // GIO's numbers are never shown: the reason in words, or none
        {G_IO_ERROR_PERMISSION_DENIED, {}, false,
         u"Could not connect to nas. The user name or password was not accepted."_s},
        {G_IO_ERROR_CONNECTION_REFUSED, {}, false, u"Could not connect to nas. The server refused the connection."_s},
        {NetworkMounter::statusNameNotFound, {}, false,
         u"Could not connect to nas. The server name could not be found."_s},
        {NetworkMounter::statusSecureConnectionFailed, {}, false,
         u"Could not connect to nas. The secure connection to the server failed."_s},
        {G_IO_ERROR_IS_DIRECTORY, {}, false, u"Could not connect to nas."_s},
        {-1, {}, false, u"Could not connect to nas."_s}, // a failure GIO gives no number of its own
        {89, {}, false, std::nullopt},
        {-128, {}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        opened.clear();
        model.setAddress(u"smb://nas/photos"_s);
        model.rememberAs = u"smb://nas.local"_s;
        model.connect();
        EXPECT_TRUE(model.isConnecting());
        EXPECT_TRUE(model.requestID);
        const QStringList recentsBefore = model.recents();
        mounter.answer(mounter.calls.size() - 1, c.status, c.mountPoints);
        EXPECT_FALSE(model.isConnecting());
        EXPECT_FALSE(model.requestID);
        EXPECT_EQ(!opened.isEmpty(), c.opens);
        if (c.opens) {
            EXPECT_EQ(opened.first(), QUrl::fromLocalFile(c.mountPoints.first()));
            EXPECT_EQ(model.recents().first(), u"smb://nas.local"_s) << "stored under rememberAs";
            EXPECT_FALSE(model.rememberAs);
            EXPECT_FALSE(model.errorMessage());
        } else {
            EXPECT_EQ(model.recents(), recentsBefore) << "a failure leaves the recent servers";
            EXPECT_EQ(model.rememberAs, u"smb://nas.local"_s);
        }
        EXPECT_EQ(model.errorMessage(), c.message);
    }
    EXPECT_TRUE(std::all_of(mounter.calls.begin(), mounter.calls.end(), [](const auto& call) { return call.allowUI; }));
}

// The form says passwords are never stored: one typed into the address goes
// to the mount and nowhere else.
TEST(ConnectToServerTest, APasswordInTheAddressReachesTheMountButNeverTheSettings)
{
    FakeMounter mounter;
    ConnectToServerModel model([](const QUrl&) {});
    model.setAddress(u"smb://alice:s3cr%40t@nas/photos"_s);
    model.connect();
    ASSERT_EQ(mounter.calls.size(), 1);
    EXPECT_EQ(mounter.calls[0].server.password(), u"s3cr@t"_s);
    mounter.answer(0, 0, {u"/run/user/1/gvfs/share"_s});
    model.rememberServer(u"afp://bob:hunter2@mac/share"_s, std::nullopt);

    EXPECT_EQ(model.recents(), (QStringList{u"afp://bob@mac/share"_s, u"smb://alice@nas/photos"_s}));
    QFile settings(UserDefaults::standard().filePath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray stored = settings.readAll();
    EXPECT_TRUE(stored.contains("alice@nas")) << stored.toStdString();
    for (const QByteArray secret : {"s3cr", "hunter2"})
        EXPECT_FALSE(stored.contains(secret)) << stored.toStdString();
}

TEST(ConnectToServerTest, CancelStopsTheRequestAndShowsNoMessage)
{
    FakeMounter mounter;
    ConnectToServerModel model([](const QUrl&) { ADD_FAILURE() << "nothing opens"; });
    const QStringList recents = model.recents();
    model.setAddress(u"https://dav.example.com/remote"_s);
    model.connect();
    model.cancel();
    EXPECT_TRUE(mounter.calls.first().cancelled);
    EXPECT_FALSE(model.isConnecting());
    mounter.answer(0, NetworkMounter::statusCancelled);
    EXPECT_FALSE(model.errorMessage());
    EXPECT_EQ(model.recents(), recents);
}

TEST(ConnectToServerTest, TheFormFollowsTheModel)
{
    FakeMounter mounter;
    ConnectToServerModel model([](const QUrl&) {});
    ConnectToServerView view(model, [] {}, true);
    view.show();
    EXPECT_EQ(view.addressField()->text(), u"smb://"_s);
    EXPECT_TRUE(view.errorLabel()->isHidden());
    QTest::keyClick(view.addressField(), Qt::Key_Return);
    EXPECT_TRUE(view.errorLabel()->isVisible()) << "Return with the starting text shows the hint";
    view.addressField()->selectAll();
    QTest::keyClicks(view.addressField(), u"nas/media"_s);
    QTest::keyClick(view.addressField(), Qt::Key_Return);
    ASSERT_EQ(mounter.calls.size(), 1);
    EXPECT_EQ(mounter.calls.first().server, QUrl(u"smb://nas/media"_s));
    EXPECT_TRUE(view.errorLabel()->isHidden());
}

TEST(ConnectToServerTest, GioStatusesAndAddresses)
{
    using Domain = NetworkMounter::ErrorDomain;
    const struct {
        Domain domain;
        int code;
        int status;
    } statuses[] = {
        {Domain::io, G_IO_ERROR_ALREADY_MOUNTED, 17},
        {Domain::io, G_IO_ERROR_CANCELLED, 89},
        {Domain::io, G_IO_ERROR_FAILED_HANDLED, -128},
        {Domain::io, G_IO_ERROR_FAILED, -1},
        {Domain::io, G_IO_ERROR_PERMISSION_DENIED, G_IO_ERROR_PERMISSION_DENIED},
        {Domain::resolver, G_RESOLVER_ERROR_NOT_FOUND, NetworkMounter::statusNameNotFound},
        {Domain::tls, G_TLS_ERROR_BAD_CERTIFICATE, NetworkMounter::statusSecureConnectionFailed},
        {Domain::other, 0, -1},
    };
    for (const auto& c : statuses)
        EXPECT_EQ(NetworkMounter::statusFor(c.domain, c.code), c.status) << c.code;

    const struct {
        QString server;
        std::optional<QString> uri;
    } addresses[] = {
        {u"http://127.0.0.1:8080/dav/"_s, u"dav://127.0.0.1:8080/dav/"_s},
        {u"HTTPS://h/x"_s, u"davs://h/x"_s},
        {u"webdav://h/x"_s, u"dav://h/x"_s},
        {u"cifs://nas/share"_s, u"smb://nas/share"_s},
        {u"Smb://nas/share"_s, u"smb://nas/share"_s},
        {u"afp://mac/Public"_s, u"afp://mac/Public"_s},
        {u"nfs://server/export"_s, u"nfs://server/export"_s},
        {u"ftp://server/"_s, std::nullopt},
        {u"smb:///nohost"_s, std::nullopt},
    };
    for (const auto& c : addresses) {
        const std::optional<QUrl> uri = NetworkMounter::gioURL(QUrl(c.server));
        EXPECT_EQ(uri ? std::optional(uri->toString()) : std::nullopt, c.uri) << c.server.toStdString();
    }
}

TEST(NetworkFavoritesTest, EditingTheListsPostsAndKeepsOneOfEach)
{
    int posted = 0;
    QObject listener; // the connection ends with the test, not with the process
    QObject::connect(&AppNotifications::shared(), &AppNotifications::networkFavoritesChanged, &listener, [&] { ++posted; });
    UserDefaults::standard().setStringList(u"network.favoriteServers"_s, {u"smb://a/x"_s, u"smb://a/x"_s, u"afp://b"_s});
    setFavoriteServer(u"smb://a/x"_s, true);
    EXPECT_EQ(favoriteServers(), (QStringList{u"afp://b"_s, u"smb://a/x"_s})) << "moved to the end, once";
    EXPECT_EQ(posted, 1);
    setAutoConnect(u"smb://a/x"_s, true);
    setAutoConnect(u"smb://a/x/"_s, true);
    EXPECT_EQ(autoConnectServers(), (QStringList{u"smb://a/x"_s, u"smb://a/x/"_s})) << "exact strings";
    setFavoriteServer(u"smb://a/x"_s, false);
    EXPECT_EQ(favoriteServers(), QStringList{u"afp://b"_s});
    EXPECT_EQ(autoConnectServers(), QStringList{u"smb://a/x/"_s});
    setFavoriteServer(u"smb://a/x"_s, true);
    EXPECT_FALSE(autoConnectServers().contains(u"smb://a/x"_s)) << "favourite again, not automatic again";
    setFavoriteServer(u"afp://b"_s, false);
    setFavoriteServer(u"smb://a/x"_s, false);
    EXPECT_EQ(UserDefaults::standard().stringListValue(u"network.favoriteServers"_s), QStringList())
        << "an empty list is stored";

    const struct {
        QString address;
        QString title;
    } titles[] = {
        {u"smb://nas/"_s, u"nas"_s},
        {u"afp://H/Share"_s, u"h/Share"_s},
        {u"smb://H/Media/Photos/"_s, u"h/Media/Photos"_s},
        {u"fileserver"_s, u"fileserver"_s},
    };
    for (const auto& c : titles)
        EXPECT_EQ(favoriteServerTitle(c.address), c.title) << c.address.toStdString();
}

TEST(NetworkFavoritesTest, AutomaticConnectionRecordsItsResults)
{
    FakeMounter mounter;
    int posted = 0;
    QObject listener; // the connection ends with the test, not with the process
    QObject::connect(&AppNotifications::shared(), &AppNotifications::networkFavoritesChanged, &listener, [&] { ++posted; });
    UserDefaults::standard().setStringList(u"network.favoriteServers"_s,
                                           {u"smb://nas/a"_s, u"smb://nas/b"_s, u"afp://mac/c"_s});
    UserDefaults::standard().setStringList(u"network.autoConnectServers"_s,
                                           {u"afp://mac/c"_s, u"smb://nas/a"_s, u"smb://elsewhere/z"_s});
    autoConnectFavoriteServers();
    ASSERT_EQ(mounter.calls.size(), 2);
    EXPECT_EQ(mounter.calls.at(0).server, QUrl(u"smb://nas/a"_s)) << "favourites' order";
    EXPECT_EQ(mounter.calls.at(1).server, QUrl(u"afp://mac/c"_s));
    EXPECT_FALSE(mounter.calls.at(0).allowUI);
    EXPECT_EQ(posted, 0);

    mounter.answer(1, G_IO_ERROR_PERMISSION_DENIED);
    mounter.answer(0, NetworkMounter::statusMounted, {u"/run/user/1/gvfs/smb-share:server=nas,share=a"_s});
    EXPECT_EQ(autoConnectFailures(), QSet<QString>{u"afp://mac/c"_s});
    EXPECT_EQ(posted, 2);

    std::optional<QUrl> got;
    mountServer(QUrl(u"afp://mac/c"_s), true, [&](const std::optional<QUrl>& folder) { got = folder; });
    mounter.answer(2, NetworkMounter::statusMounted, {u"/run/user/1/gvfs/afp-volume:host=mac,volume=c"_s});
    recordAutoConnectResult(got, u"afp://mac/c"_s);
    EXPECT_TRUE(autoConnectFailures().isEmpty()) << "a later mount clears the failure";
}

TEST(ConnectToServerTest, TheSignInDialogAsksWhatGvfsAsks)
{
    MountPasswordQuestion question;
    question.message = u"Authentication Required\nEnter user and password for share “media” on “nas”:"_s;
    question.defaultUser = u"ann"_s;
    question.needsUser = true;
    question.canRemember = true;
    question.anonymousAllowed = true;
    ServerPasswordDialog dialog(question);
    ASSERT_TRUE(dialog.userField());
    EXPECT_EQ(dialog.userField()->text(), u"ann"_s);
    dialog.passwordField()->setText(u"se cret\""_s);
    MountPasswordAnswer answer = dialog.answer();
    EXPECT_EQ(answer.user, u"ann"_s);
    EXPECT_EQ(answer.password, u"se cret\""_s);
    EXPECT_FALSE(answer.remember);
    EXPECT_FALSE(answer.anonymous);

    ASSERT_TRUE(dialog.guestBox());
    dialog.guestBox()->setChecked(true);
    EXPECT_FALSE(dialog.passwordField()->isEnabled());
    EXPECT_TRUE(dialog.answer().anonymous);

    EXPECT_FALSE(dialog.refusalLabel()) << "asked the first time";

    MountPasswordQuestion passwordOnly;
    passwordOnly.refused = true;
    ServerPasswordDialog plain(passwordOnly);
    EXPECT_FALSE(plain.userField());
    EXPECT_FALSE(plain.guestBox());
    EXPECT_EQ(plain.passwordField()->echoMode(), QLineEdit::Password);
    ASSERT_TRUE(plain.refusalLabel()) << "asked again: the server did not accept the last answer";
    EXPECT_EQ(plain.refusalLabel()->text(), u"The user name or password was not accepted."_s);
}
