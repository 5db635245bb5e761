// The server browsers and a keyring that does not answer: a Secret Service on
// the test's own session bus that takes every call and holds it unanswered
// until the case lets it refuse. The window's thread must keep turning while
// a model waits for the saved password, and once the keyring gives nothing
// the connect goes on without one (against Debian's vsftpd on 127.0.0.1,
// tests/servers/ftp), so the form asks for it; nor may a connect that saves
// the typed password wait for the keyring, and what the keyring never
// confirmed keeping or removing is told. The cases tell what happened while
// the keyring held its answer, never how long anything took.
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
#include <mutex>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Takes every call to any of its objects and holds it unanswered; once told
// to refuse, it answers what it holds and every later call with an error.
class SilentSecretService final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        ++calls;
        const std::lock_guard lock(mutex_);
        if (refusing_)
            refuse(message, connection);
        else
            held_.append({message, connection});
        return true;
    }

    // Holds every call from now on (the calls held so far stay unanswered).
    void hold()
    {
        const std::lock_guard lock(mutex_);
        refusing_ = false;
    }

    // Refuses the calls it holds and every later one.
    void refuseAll()
    {
        const std::lock_guard lock(mutex_);
        refusing_ = true;
        for (const auto& [message, connection] : std::as_const(held_))
            refuse(message, connection);
        held_.clear();
    }

    std::atomic<int> calls = 0;

private:
    static void refuse(const QDBusMessage& message, const QDBusConnection& connection)
    {
        connection.send(message.createErrorReply(u"org.freedesktop.DBus.Error.Failed"_s, u"refused here"_s));
    }

    std::mutex mutex_;
    bool refusing_ = false;
    QList<std::pair<QDBusMessage, QDBusConnection>> held_;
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
    // Longer than the case: only the keyring's refusal below ends the wait.
    SecretStore::answerTimeout = std::chrono::minutes(30);
    keyring.service.hold();

    const FTPServer site(keyringTestFTPValue(u"VOREL_FTP_HOST"_s), keyringTestFTPValue(u"VOREL_FTP_EXPLICIT_PORT"_s).toInt(),
                         keyringTestFTPValue(u"VOREL_FTP_USER"_s), FTPServer::Security::explicitTLS, u"/"_s, true);
    FTPModel model;
    model.setServer(site);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();

    const int callsBefore = keyring.service.calls;
    model.connect();
    // connect() came back while the keyring holds its answer.
    EXPECT_TRUE(model.isBusy());
    // The keyring was asked and holds its answer; the window's timer ticks on.
    VOREL_WAIT_UNTIL(keyring.service.calls > callsBefore && ticks >= 10);
    EXPECT_TRUE(model.isBusy());
    EXPECT_FALSE(model.status()) << "still waiting for the keyring, not listing yet";

    // The keyring gives nothing: no saved password, and the server refuses
    // the login without one, so the form shows why and waits for it.
    keyring.service.refuseAll();
    VOREL_WAIT_UNTIL(!model.isBusy(), 30000);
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
    // Longer than the case: only the keyring's refusals below end its calls.
    SecretStore::answerTimeout = std::chrono::minutes(30);
    keyring.service.hold();

    const FTPServer site(keyringTestFTPValue(u"VOREL_FTP_HOST"_s), keyringTestFTPValue(u"VOREL_FTP_EXPLICIT_PORT"_s).toInt(),
                         keyringTestFTPValue(u"VOREL_FTP_USER"_s), FTPServer::Security::explicitTLS, u"/"_s, true);
    FTPModel model;
    model.setServer(site);
    model.setPassword(keyringTestFTPValue(u"VOREL_FTP_PASSWORD"_s));
    model.setRemembersPassword(true);
    const int callsBefore = keyring.service.calls;
    QStringList told;
    QObject::connect(&model, &RemoteBrowserModel::keyringUnconfirmed,
                     [&told](const QString& message) { told.append(message); });

    model.connect();
    VOREL_WAIT_UNTIL(model.isConnected(), 30000);
    EXPECT_FALSE(model.error());
    // The password went to the keyring, which holds its answer: the pane is
    // connected and idle, and the window's loop handles an event queued now.
    VOREL_WAIT_UNTIL(keyring.service.calls > callsBefore);
    bool handled = false;
    QMetaObject::invokeMethod(&model, [&handled] { handled = true; }, Qt::QueuedConnection);
    VOREL_WAIT_UNTIL(handled);
    EXPECT_TRUE(told.isEmpty()) << "the keyring has not answered yet";
    EXPECT_TRUE(model.isConnected());
    EXPECT_FALSE(model.isBusy());

    // The keyring never confirms keeping the password: the pane says so and
    // stays connected.
    keyring.service.refuseAll();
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
    keyring.service.hold();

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
