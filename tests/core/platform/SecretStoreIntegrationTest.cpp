// The keyring through a real Secret Service: gnome-keyring-daemon on a
// private session bus of the test's own, its keyring files in the test's
// HOME, unlocked with a password on standard input so that nothing prompts.
#include "core/platform/SecretStore.h"

#include "core/platform/ProcessRunner.h"

#include "tests/support/PrivateBus.h"
#include "tests/support/WaitUntil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QThread>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString secretService = u"org.freedesktop.secrets"_s;

// gnome-keyring-daemon in the foreground on the given bus, ended with the test.
class TestKeyring {
public:
    // unlocked: the login keyring is opened (and made, the first time) with
    // the password given on standard input; otherwise it stays locked.
    bool start(const QString& busAddress, bool unlocked)
    {
        daemon_.setProgram(u"gnome-keyring-daemon"_s);
        QStringList arguments{u"--foreground"_s, u"--components=secrets"_s};
        if (unlocked)
            arguments.append(u"--unlock"_s);
        else
            arguments.append(u"--replace"_s);
        daemon_.setArguments(arguments);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, busAddress);
        daemon_.setProcessEnvironment(environment);
        daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        daemon_.start();
        if (!daemon_.waitForStarted(10000))
            return false;
        if (unlocked)
            daemon_.write("keyring password");
        daemon_.closeWriteChannel();
        QDBusConnection bus = QDBusConnection::connectToBus(busAddress, u"keyring-watch"_s);
        const bool registered = QTest::qWaitFor(
            [&] { return bus.interface() && bus.interface()->isServiceRegistered(secretService).value(); }, vorelWaitMilliseconds(20000));
        QDBusConnection::disconnectFromBus(u"keyring-watch"_s);
        return registered;
    }

    void stop()
    {
        if (daemon_.state() == QProcess::NotRunning)
            return;
        daemon_.terminate();
        if (!daemon_.waitForFinished(10000))
            daemon_.kill();
        daemon_.waitForFinished(10000);
    }

    ~TestKeyring() { stop(); }

private:
    QProcess daemon_;
};

bool haveKeyringTools()
{
    return !ProcessRunner::findExecutable(u"gnome-keyring-daemon"_s).isEmpty()
        && !ProcessRunner::findExecutable(u"secret-tool"_s).isEmpty()
        && !ProcessRunner::findExecutable(u"dbus-daemon"_s).isEmpty();
}

#define VOREL_REQUIRE_KEYRING_TOOLS()                                                                   \
    do {                                                                                                \
        if (!haveKeyringTools())                                                                        \
            GTEST_SKIP() << "SKIPPED LOUDLY: gnome-keyring, libsecret-tools or dbus missing (scripts/setup)"; \
    } while (false)

// The test's session bus lives as long as the process: libsecret's bus
// connection ends the process (SIGTERM) when the bus goes away under it.
PrivateBus& keyringBus()
{
    static auto* bus = new PrivateBus({}, PrivateBus::Lifetime::process);
    return *bus;
}

ProcessSpec secretToolSpec(const QStringList& arguments)
{
    ProcessSpec spec;
    spec.program = u"secret-tool"_s;
    spec.arguments = arguments;
    spec.timeout = 20s;
    return spec;
}

// What `secret-tool search` prints about the items of a service and account.
QString searchWithTool(const QString& service, const QString& account)
{
    ProcessSpec spec = secretToolSpec({u"search"_s, u"--all"_s, u"server"_s, service, u"user"_s, account});
    const ProcessResult result = ProcessRunner::run(spec);
    return QString::fromUtf8(result.standardOutput + result.standardError);
}

} // namespace

TEST(SecretStoreIntegration, WritesReadsUpdatesAndRemovesAnItem)
{
    VOREL_REQUIRE_KEYRING_TOOLS();
    PrivateBus& bus = keyringBus();
    ASSERT_FALSE(bus.address().isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    TestKeyring keyring;
    ASSERT_TRUE(keyring.start(bus.address(), true));

    const QString service = u"net.hollimark.vorelexplorer.sftp"_s;
    const QString account = u"ann@example.org:22"_s;
    const QString first = u"pa\"ss wörd\\1"_s;
    EXPECT_EQ(SecretStore::read(service, account), std::nullopt);

    ASSERT_TRUE(SecretStore::write(service, account, first));
    EXPECT_EQ(SecretStore::read(service, account), first);
    const QString listed = searchWithTool(service, account);
    EXPECT_TRUE(listed.contains(u"attribute.user = "_s + account)) << listed.toStdString();
    EXPECT_TRUE(listed.contains(u"attribute.server = "_s + service)) << listed.toStdString();
    // Another account of the same service is another item.
    EXPECT_EQ(SecretStore::read(service, u"ann@example.org:2222"_s), std::nullopt);

    ASSERT_TRUE(SecretStore::write(service, account, u"second"_s));
    EXPECT_EQ(SecretStore::read(service, account), u"second"_s);
    EXPECT_EQ(searchWithTool(service, account).count(u"attribute.user = "_s), 1) << "an update adds no second item";

    ASSERT_TRUE(SecretStore::remove(service, account));
    EXPECT_EQ(SecretStore::read(service, account), std::nullopt);
    EXPECT_FALSE(searchWithTool(service, account).contains(u"attribute.user"_s));
    EXPECT_TRUE(SecretStore::remove(service, account)) << "nothing left to remove is not a failure";
}

// readAsync answers in a later turn of the receiver's thread, and never to
// a receiver that is gone by then.
TEST(SecretStoreIntegration, ReadsWithoutWaitingAndAnswersOnlyAReceiverThatLives)
{
    VOREL_REQUIRE_KEYRING_TOOLS();
    PrivateBus& bus = keyringBus();
    ASSERT_FALSE(bus.address().isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    TestKeyring keyring;
    ASSERT_TRUE(keyring.start(bus.address(), true));
    const QString service = u"net.hollimark.vorelexplorer.ftp"_s;
    ASSERT_TRUE(SecretStore::write(service, u"ann@h:21"_s, u"kept"_s));

    struct Answer {
        bool came = false;
        std::optional<QString> secret;
        QThread* thread = nullptr;
    };
    const auto readInto = [&service](const QString& account, QObject* receiver, Answer& answer) {
        SecretStore::readAsync(service, account, receiver, [&answer](const std::optional<QString>& secret) {
            answer = {true, secret, QThread::currentThread()};
        });
    };
    QObject receiver;
    Answer kept;
    Answer none;
    Answer dropped;
    readInto(u"ann@h:21"_s, &receiver, kept);
    readInto(u"bo@h:21"_s, &receiver, none);
    {
        QObject gone;
        readInto(u"ann@h:21"_s, &gone, dropped);
    }
    EXPECT_FALSE(kept.came) << "the answer comes in a later turn";
    ASSERT_TRUE(QTest::qWaitFor([&] { return kept.came && none.came; }, vorelWaitMilliseconds(20000)));
    EXPECT_EQ(kept.secret, u"kept"_s);
    EXPECT_EQ(kept.thread, QThread::currentThread());
    EXPECT_EQ(none.secret, std::nullopt);
    // A read after the dropped one came back: the dropped one had its turn.
    Answer last;
    readInto(u"ann@h:21"_s, &receiver, last);
    ASSERT_TRUE(QTest::qWaitFor([&] { return last.came; }, vorelWaitMilliseconds(20000)));
    EXPECT_FALSE(dropped.came);
    ASSERT_TRUE(SecretStore::remove(service, u"ann@h:21"_s));
}

// Longer than the case may run: a call that waited for it would fail the case
// instead of failing by itself.
constexpr auto longerThanTheCase = std::chrono::minutes(30);

TEST(SecretStoreIntegration, WithoutASecretServiceEveryCallFailsWithoutWaitingForAnAnswer)
{
    VOREL_REQUIRE_KEYRING_TOOLS();
    PrivateBus& bus = keyringBus(); // nothing serves or activates secrets on it
    ASSERT_FALSE(bus.address().isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());

    SecretStore::answerTimeout = longerThanTheCase;
    EXPECT_EQ(SecretStore::read(u"vorel.test"_s, u"someone"_s), std::nullopt);
    EXPECT_FALSE(SecretStore::write(u"vorel.test"_s, u"someone"_s, u"secret"_s));
    EXPECT_FALSE(SecretStore::remove(u"vorel.test"_s, u"someone"_s));
}

TEST(SecretStoreIntegration, ALockedKeyringGivesNothingAndKeepsItsItem)
{
    VOREL_REQUIRE_KEYRING_TOOLS();
    PrivateBus& bus = keyringBus();
    ASSERT_FALSE(bus.address().isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    const QString service = u"vorel.test"_s;
    // The item is made by another client, so this process meets the
    // keyring only while it is locked.
    {
        TestKeyring unlocked;
        ASSERT_TRUE(unlocked.start(bus.address(), true));
        ProcessSpec store =
            secretToolSpec({u"store"_s, u"--label=kept"_s, u"server"_s, service, u"user"_s, u"kept"_s});
        store.standardInput = "old secret";
        ASSERT_TRUE(ProcessRunner::run(store).succeeded());
    }
    // The daemon again without the password: the keyring stays locked and
    // its unlock prompt cannot appear (nothing on this bus can show one).
    TestKeyring locked;
    ASSERT_TRUE(locked.start(bus.address(), false));
    // The keyring answers that the item stays locked; nothing waits for a
    // prompt that cannot appear.
    SecretStore::answerTimeout = longerThanTheCase;
    EXPECT_EQ(SecretStore::read(service, u"kept"_s), std::nullopt);
    EXPECT_FALSE(SecretStore::write(service, u"kept"_s, u"new secret"_s));
    locked.stop();

    TestKeyring again;
    ASSERT_TRUE(again.start(bus.address(), true));
    ProcessSpec lookup = secretToolSpec({u"lookup"_s, u"server"_s, service, u"user"_s, u"kept"_s});
    EXPECT_EQ(ProcessRunner::run(lookup).standardOutput, "old secret");
}
