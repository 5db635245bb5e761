#include "app/network/ConnectToServerModel.h"
#include "app/network/NetworkFavorites.h"
#include "app/network/NetworkMounter.h"
#include "core/network/NetworkVolumes.h"
#include "app/network/ServerPasswordDialog.h"

#include "tests/support/TestHome.h"
#include "tests/support/PrivateGvfs.h"
#include "tests/support/TestServers.h"
#include "tests/support/WaitUntil.h"

#include "core/platform/AppNotifications.h"
#include "core/platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;


// Connecting to the loopback WebDAV share through gvfs, with our password
// dialog answering, mounts it below the private runtime folder; the second
// connection finds it mounted; an automatic connection without user
// interface fails and is recorded; a cancel shows no message.
TEST(ConnectToServerIntegrationTest, AWebDAVShareMountsThroughGvfs)
{
    VOREL_REQUIRE_SERVER("webdav");
    PrivateGvfs gvfs;
    if (!gvfs.ready())
        GTEST_SKIP() << gvfs.reason();

    const auto server = [](const char* key) {
        return TestServers::value(u"webdav"_s, QString::fromLatin1(key)).value_or(QString());
    };
    // The user name in the address stays in the mount's address (and so in its label).
    const QString address = u"http://"_s + server("VOREL_WEBDAV_USER") + u"@127.0.0.1:"_s
                          + server("VOREL_WEBDAV_HTTP_PORT") + server("VOREL_WEBDAV_PATH") + u'/';
    int asked = 0;
    bool answerQuestions = true;
    std::function<void()> pendingCancel;
    MountPresenter& presenter = NetworkMounter::presenter();
    const MountPresenter dialogs = presenter;
    // The first sign-in goes through our own dialog, filled in as a user would.
    presenter.askPassword = [&](const MountPasswordQuestion& question,
                                std::function<void(std::optional<MountPasswordAnswer>)> answer) {
        ++asked;
        if (asked == 1)
            return dialogs.askPassword(question, std::move(answer));
        if (!answerQuestions) {
            pendingCancel();
            return std::function<void()>([answer] { answer(std::nullopt); });
        }
        MountPasswordAnswer given;
        given.user = question.needsUser ? server("VOREL_WEBDAV_USER") : question.defaultUser;
        given.password = server("VOREL_WEBDAV_PASSWORD");
        answer(given);
        return std::function<void()>([] {});
    };
    const auto fillTheDialog = [&] {
        ServerPasswordDialog* dialog = nullptr;
        if (!QTest::qWaitFor([&] {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (auto* found = qobject_cast<ServerPasswordDialog*>(top); found && found->isVisible())
                        dialog = found;
                return dialog != nullptr;
            }, vorelWaitMilliseconds(30000)))
            return false;
        if (dialog->userField())
            dialog->userField()->setText(server("VOREL_WEBDAV_USER"));
        dialog->passwordField()->setText(server("VOREL_WEBDAV_PASSWORD"));
        QTest::keyClick(dialog->passwordField(), Qt::Key_Return);
        return true;
    };

    std::optional<QUrl> opened;
    ConnectToServerModel model([&](const QUrl& folder) { opened = folder; });
    model.setAddress(address);
    model.connect();
    ASSERT_TRUE(fillTheDialog()) << "the sign-in dialog did not appear";
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened || model.errorMessage(); }, vorelWaitMilliseconds(60000)));
    ASSERT_TRUE(opened) << model.errorMessage().value_or(QString()).toStdString();
    EXPECT_GE(asked, 1) << "the password came from our dialog";
    EXPECT_TRUE(opened->toLocalFile().startsWith(gvfs.runtime() + u"/gvfs/"_s)) << opened->toLocalFile().toStdString();
    EXPECT_TRUE(QDir(opened->toLocalFile()).exists());
    EXPECT_EQ(model.recents().value(0), QUrl(address).toString());
    EXPECT_EQ(UserDefaults::standard().stringListValue(u"network.recentServers"_s).value_or(QStringList()).value(0),
              QUrl(address).toString());

    NetworkVolumes& volumes = NetworkVolumes::shared();
    volumes.refreshNetworkVolumes();
    std::optional<NetworkVolumes::Share> share = volumes.shareContaining(*opened);
    ASSERT_TRUE(share.has_value());
    EXPECT_EQ(share->mountPoint, *opened);
    EXPECT_EQ(share->kindLabel(), u"WebDAV"_s);
    EXPECT_EQ(share->hostLabel(), server("VOREL_WEBDAV_USER") + u"@127.0.0.1"_s);
    EXPECT_EQ(NetworkVolumes::mountedVolume(QUrl(address)), opened);

    // The same address again: gvfs says it is mounted, and the mounted share is found.
    const int askedBefore = asked;
    const std::optional<QUrl> first = opened;
    opened.reset();
    model.connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened || model.errorMessage(); }, vorelWaitMilliseconds(30000)));
    EXPECT_EQ(opened, first);
    EXPECT_EQ(asked, askedBefore);

    // An automatic connection asks nothing, so the password-protected share fails.
    const QString otherAddress = u"http://localhost:"_s + server("VOREL_WEBDAV_HTTP_PORT") + server("VOREL_WEBDAV_PATH");
    setFavoriteServer(otherAddress, true);
    setAutoConnect(otherAddress, true);
    int posted = 0;
    QObject listener; // the connection ends with the test, not with the process
    QObject::connect(&AppNotifications::shared(), &AppNotifications::networkFavoritesChanged, &listener, [&] { ++posted; });
    autoConnectFavoriteServers();
    ASSERT_TRUE(QTest::qWaitFor([&] { return posted > 0; }, vorelWaitMilliseconds(30000)));
    EXPECT_TRUE(autoConnectFailures().contains(otherAddress));
    EXPECT_EQ(asked, askedBefore);

    // Cancel while gvfs waits for the password: the request ends without a message.
    answerQuestions = false;
    pendingCancel = [&] { model.cancel(); };
    model.setAddress(otherAddress);
    model.connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked > askedBefore; }, vorelWaitMilliseconds(30000)));
    EXPECT_FALSE(model.isConnecting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.requestID; }, vorelWaitMilliseconds(30000))) << "the cancelled request ended";
    EXPECT_FALSE(model.errorMessage());

    bool unmounted = false;
    NetworkMounter::unmount(*first, [&] { unmounted = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return unmounted; }, vorelWaitMilliseconds(30000)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !volumes.isOnShare(*first); }, vorelWaitMilliseconds(30000))) << "gvfs told of the unmount";
    EXPECT_TRUE(volumes.goneShares().contains(first->toLocalFile()));
    presenter = dialogs;
}
