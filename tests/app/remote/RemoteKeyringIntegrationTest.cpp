// The server browsers and a keyring that never answers: a Secret Service on
// the test's own session bus that takes every call and leaves it unanswered.
// The window's thread must keep turning while a model waits for the saved
// password, and once the wait runs out the connect goes on without one
// (against Debian's vsftpd on 127.0.0.1, tests/servers/ftp), so the form
// asks for it; nor may a connect that saves the typed password wait for the
// keyring, and what the keyring never confirmed keeping or removing is told.
#include "app/remote/FTPModel.h"

#include "core/platform/SecretStore.h"
#include "core/remote/FTPServer.h"

#include "tests/support/StandInKeyring.h"
#include "tests/support/TestServers.h"
#include "tests/support/WaitUntil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Takes every call to any of its objects and never replies.
class SilentSecretService final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override
    {
        ++calls;
        return true;
    }

    std::atomic<int> calls = 0;
};

// The private bus with the silent service on it.
using SilentKeyring = StandInKeyring<SilentSecretService>;

SilentKeyring& silentKeyring()
{
    static auto* keyring = new SilentKeyring(u"silent-secrets"_s);
    return *keyring;
}

QString keyringTestFTPValue(const QString& key)
{
    return TestServers::value(u"ftp"_s, key).value_or(QString());
}

TEST(RemoteKeyring, TheWindowKeepsTurningWhileTheKeyringDoesNotAnswerAndTheFormThenAsks)
{
    VOREL_REQUIRE_SERVER("ftp");
    SilentKeyring& keyring = silentKeyring();
    ASSERT_TRUE(keyring.serving) << "the stand-in Secret Service is not on the bus";
    qputenv("DBUS_SESSION_BUS_ADDRESS", keyring.bus.address().toUtf8());
    RemoteFolderModel::resetServices(); // the real keyring
    SecretStore::answerTimeout = 3s;

    const FTPServer site(keyringTestFTPValue(u"VOREL_FTP_HOST"_s), keyringTestFTPValue(u"VOREL_FTP_EXPLICIT_PORT"_s).toInt(),
                         keyringTestFTPValue(u"VOREL_FTP_USER"_s), FTPServer::Security::explicitTLS, u"/"_s, true);
    FTPModel model;
    model.setServer(site);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();

    QElapsedTimer clock;
    clock.start();
    model.connect();
    EXPECT_LT(clock.elapsed(), 1000) << "connect() waited for the keyring";
    EXPECT_TRUE(model.isBusy());
    // The keyring was asked and keeps silent; the window's timer ticks on.
    VOREL_WAIT_UNTIL(keyring.service.calls > 0 && ticks >= 10);
    EXPECT_TRUE(model.isBusy());
    EXPECT_FALSE(model.status()) << "still waiting for the keyring, not listing yet";
    EXPECT_LT(clock.elapsed(), 3000);

    // The wait ran out: no saved password, and the server refuses the login
    // without one, so the form shows why and waits for it.
    VOREL_WAIT_UNTIL(!model.isBusy(), 30000);
    EXPECT_GE(clock.elapsed(), 3000);
    EXPECT_FALSE(model.isConnected());
    EXPECT_TRUE(model.password().isEmpty());
    EXPECT_EQ(model.error(), u"The user name or password was not accepted."_s);
}

TEST(RemoteKeyring, AConnectThatSavesThePasswordKeepsTheWindowTurningAndTellsWhatTheKeyringDidNotConfirm)
{
    VOREL_REQUIRE_SERVER("ftp");
    SilentKeyring& keyring = silentKeyring();
    ASSERT_TRUE(keyring.serving) << "the stand-in Secret Service is not on the bus";
    qputenv("DBUS_SESSION_BUS_ADDRESS", keyring.bus.address().toUtf8());
    RemoteFolderModel::resetServices(); // the real keyring
    SecretStore::answerTimeout = 3s;

    const FTPServer site(keyringTestFTPValue(u"VOREL_FTP_HOST"_s), keyringTestFTPValue(u"VOREL_FTP_EXPLICIT_PORT"_s).toInt(),
                         keyringTestFTPValue(u"VOREL_FTP_USER"_s), FTPServer::Security::explicitTLS, u"/"_s, true);
    FTPModel model;
    model.setServer(site);
    model.setPassword(keyringTestFTPValue(u"VOREL_FTP_PASSWORD"_s));
    model.setRemembersPassword(true);
    // The longest time the window's loop did not turn.
    qint64 longestStill = 0;
    int ticks = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        longestStill = std::max(longestStill, sinceTick.restart());
        ++ticks;
    });
    timer.start();
    const int callsBefore = keyring.service.calls;
    QStringList told;
    QObject::connect(&model, &RemoteBrowserModel::keyringUnconfirmed,
                     [&told](const QString& message) { told.append(message); });

    model.connect();
    VOREL_WAIT_UNTIL(model.isConnected(), 30000);
    EXPECT_FALSE(model.error());
    // The password went to the keyring, which keeps silent; the timer ticks on.
    const int ticksConnected = ticks;
    VOREL_WAIT_UNTIL(keyring.service.calls > callsBefore && ticks >= ticksConnected + 10);
    EXPECT_LT(longestStill, 1000) << "the window waited for the keyring";
    EXPECT_FALSE(model.isBusy());

    // The keyring never confirmed keeping the password: once the call is
    // given up, the pane says so and stays connected.
    const QString notSaved = u"The password for %1 could not be saved in the keyring."_s.arg(site.displayName());
    VOREL_WAIT_UNTIL(model.error() == notSaved, 30000);
    EXPECT_EQ(told, QStringList{notSaved});
    EXPECT_TRUE(model.isConnected());
    // Nor does it confirm forgetting the site's password.
    model.forget(site);
    EXPECT_TRUE(model.recents().isEmpty());
    const QString notRemoved =
        u"The password for %1 could not be removed from the keyring."_s.arg(site.displayName());
    VOREL_WAIT_UNTIL(model.error() == notRemoved, 30000);
    EXPECT_EQ(told, (QStringList{notSaved, notRemoved}));
}

// Each call the keyring leaves unanswered fails at its time-out, and the
// next call reaches the keyring at once instead of waiting behind it.
TEST(RemoteKeyring, ACallTheKeyringDoesNotAnswerHoldsUpNoLaterCall)
{
    SilentKeyring& keyring = silentKeyring();
    ASSERT_TRUE(keyring.serving) << "the stand-in Secret Service is not on the bus";
    qputenv("DBUS_SESSION_BUS_ADDRESS", keyring.bus.address().toUtf8());
    SecretStore::answerTimeout = 1s;

    QObject receiver;
    // A call an earlier case left waits for its own time-out, and calls
    // whose time runs out behind it never reach the keyring: ask until one
    // does, so that each call below is the only one.
    for (bool reached = false; !reached;) {
        const int before = keyring.service.calls;
        std::optional<bool> answer;
        SecretStore::readAsync(u"vorel.test"_s, u"a"_s, &receiver,
                               [&](const std::optional<QString>& secret) { answer = secret.has_value(); });
        VOREL_WAIT_UNTIL(answer.has_value());
        reached = keyring.service.calls > before;
    }
    using Call = std::function<void(std::function<void(bool)>)>;
    const std::pair<const char*, Call> calls[] = {
        {"read", [&](auto done) {
             SecretStore::readAsync(u"vorel.test"_s, u"a"_s, &receiver,
                                    [done](const std::optional<QString>& secret) { done(secret.has_value()); });
         }},
        {"write", [&](auto done) { SecretStore::writeAsync(u"vorel.test"_s, u"a"_s, u"pw"_s, &receiver, done); }},
        {"remove", [&](auto done) { SecretStore::removeAsync(u"vorel.test"_s, u"a"_s, &receiver, done); }},
        {"second write", [&](auto done) { SecretStore::writeAsync(u"vorel.test"_s, u"b"_s, u"pw"_s, &receiver, done); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        const int before = keyring.service.calls;
        std::optional<bool> answer;
        int callsAtAnswer = 0;
        QElapsedTimer clock;
        clock.start();
        call([&](bool succeeded) {
            answer = succeeded;
            callsAtAnswer = keyring.service.calls;
        });
        VOREL_WAIT_UNTIL(answer.has_value());
        EXPECT_FALSE(*answer);
        EXPECT_GE(clock.elapsed(), 900);
        EXPECT_GT(callsAtAnswer, before) << "the call never reached the keyring";
    }
}

} // namespace
