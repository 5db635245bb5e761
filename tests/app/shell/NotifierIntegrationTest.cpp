/*
 * Runs the notifier against a mock notification server on a private D-Bus session and checks that
 * a key posts once within a day and that a click hands on the link of the notification clicked.
 * SetUp points the session address at the private bus, starts the server, and builds the notifier
 * over fresh defaults with a clock that reads now_. It ends by waiting until server signals get
 * through, which the click test depends on. A held-back post leaves nothing to wait for, so
 * settle() sends a marker under an unused key and counts the calls that are not markers.
 */
#include "app/shell/Notifier.h"

#include "tests/support/MockNotificationServer.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"
#include "core/platform/UserDefaults.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The bus connection takes its slot by name, so this must be a QObject with a declared slot, and
// the moc include at the end of the file belongs to it.
class SignalProbe : public QObject {
    Q_OBJECT
public:
    int count = 0;
public Q_SLOTS:
    void heard() { ++count; }
};

// The notifier on a private bus with the mock server, over its own defaults.
class NotifierIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (bus_.address().isEmpty())
            GTEST_SKIP() << "dbus-daemon did not start";
        // Qt reads this address when it first opens the session bus, so it is set before the
        // server and the notifier are made.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().toUtf8());
        server_ = std::make_unique<MockNotificationServer>();
        if (!server_->isRunning())
            GTEST_SKIP() << "python3-dbusmock's notification daemon did not start";
        defaults_ = std::make_unique<UserDefaults>(TestHome::makeScratchFolder(u"defaults"_s) + u"/defaults.json"_s);
        notifier_ = std::make_unique<Notifier>(*defaults_);
        // Reads now_ at each call, so a test moves time by changing the member.
        notifier_->now = [this] { return now_; };
        waitUntilSignalsArrive();
    }

    // The bus subscribes to a server's signals asynchronously: once a probe
    // subscribed after the notifier hears the server, the notifier does too.
    void waitUntilSignalsArrive()
    {
        SignalProbe probe;
        QDBusConnection::sessionBus().connect(QString(), u"/org/freedesktop/Notifications"_s,
                                              u"org.freedesktop.Notifications"_s, u"NotificationClosed"_s, &probe,
                                              SLOT(heard()));
        EXPECT_TRUE(QTest::qWaitFor([&] {
            // A signal sent before the subscription is in place is lost, so the close is repeated
            // every 100 ms until one is heard. The id is far above those the tests' few posts get.
            server_->close(999999);
            return QTest::qWaitFor([&] { return probe.count > 0; }, 100);
        }, vorelWaitMilliseconds(10000)));
    }

    // Posts a notification with a fresh key and waits for it: every post
    // before it has reached the server by then, or never will.
    qsizetype settle()
    {
        notifier_->postThrottledNotification(u"marker.%1"_s.arg(++markers_), u"marker"_s, {});
        // After the second case, two real posts and two markers make 4 expected calls, and the
        // result is 4 - 2 = 2.
        const qsizetype expected = markers_ + posted_;
        EXPECT_TRUE(server_->waitForCalls(expected));
        return server_->calls().size() - markers_;
    }

    // Members are destroyed in reverse order: the notifier before its defaults and the server, the
    // bus last.
    PrivateBus bus_;
    std::unique_ptr<MockNotificationServer> server_;
    std::unique_ptr<UserDefaults> defaults_;
    std::unique_ptr<Notifier> notifier_;
    QDateTime now_ = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    int markers_ = 0;
    // Posts expected so far, running on over all cases because the server keeps its calls.
    int posted_ = 0;
};

TEST_F(NotifierIntegrationTest, OneNotificationPerKeyAndDay)
{
    const QString key = u"backup.failed.E621E1F8-C36C-495A-93FC-0C247A3E6E5F"_s;
    struct Case {
        const char* name;
        std::function<void()> before; // what is stored, and the clock, before the second post
        bool postsAgain;
    };
    // The limit is exact: 86399 seconds holds the second post back, 86400 lets it through. A
    // stored value that is in the future or unreadable must not block posting.
    const QList<Case> cases{
        {"a minute later", [&] { now_ = now_.addSecs(60); }, false},
        {"just under a day later", [&] { now_ = now_.addSecs(86399); }, false},
        {"a day later", [&] { now_ = now_.addSecs(86400); }, true},
        {"after the throttle is reset", [&] { notifier_->resetThrottle(key); }, true},
        {"another key", [&] { defaults_->remove(Notifier::defaultsKey(key)); }, true},
        {"a stored date in the future (clock set back)",
         [&] { defaults_->setString(Notifier::defaultsKey(key), now_.addDays(30).toString(Qt::ISODate)); }, true},
        {"a stored value that is no date",
         [&] { defaults_->setString(Notifier::defaultsKey(key), u"yesterday"_s); }, true},
        {"a stored value of another type", [&] { defaults_->setInt(Notifier::defaultsKey(key), 1); }, true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Lets the first post of each case through; otherwise the second case would start only 60
        // seconds after the first one's post.
        defaults_->remove(Notifier::defaultsKey(key));
        notifier_->postThrottledNotification(key, u"Backup failed"_s, u"The disk is missing."_s);
        ++posted_;
        EXPECT_EQ(defaults_->stringValue(Notifier::defaultsKey(key)), now_.toString(Qt::ISODate))
            << "the date of the post is kept";
        testCase.before();
        notifier_->postThrottledNotification(key, u"Backup failed"_s, u"The disk is missing."_s);
        if (testCase.postsAgain)
            ++posted_;
        EXPECT_EQ(settle(), posted_);
    }
    const MockNotificationServer::Call first = server_->calls().constFirst();
    EXPECT_EQ(first.appName, u"Vorel Ruduzova"_s);
    EXPECT_EQ(first.title, u"Backup failed"_s);
    EXPECT_EQ(first.body, u"The disk is missing."_s);
}

TEST_F(NotifierIntegrationTest, AClickRoutesExactlyThatNotificationsLink)
{
    QSignalSpy routed(notifier_.get(), &Notifier::linkActivated);
    const QUrl first(u"vorelexplorer://backup?id=E621E1F8-C36C-495A-93FC-0C247A3E6E5F"_s);
    const QUrl second(u"vorelexplorer://sync?id=0C247A3E-C36C-495A-93FC-E621E1F86E5F"_s);
    notifier_->postThrottledNotification(u"backup.failed.1"_s, u"Backup failed"_s, {}, first);
    notifier_->postThrottledNotification(u"sync.review.2"_s, u"Sync waits"_s, {}, second);
    notifier_->postThrottledNotification(u"backup.stale.3"_s, u"Backup overdue"_s, {});
    ASSERT_TRUE(server_->waitForCalls(3));
    const QList<MockNotificationServer::Call> calls = server_->calls();
    EXPECT_EQ(calls[0].actions.value(0), u"default"_s);
    EXPECT_EQ(calls[1].actions.value(0), u"default"_s);
    EXPECT_TRUE(calls[2].actions.isEmpty()) << "no link, nothing to click";

    // The middle one is clicked first, so a notifier that kept only the first or the latest link
    // would fail.
    server_->invoke(2, u"default"_s);
    ASSERT_TRUE(routed.wait(10000));
    EXPECT_EQ(routed.takeFirst().constFirst().toUrl(), second);

    // Another action, and a notification without a link, route nothing.
    server_->invoke(1, u"dismiss"_s);
    server_->invoke(3, u"default"_s);
    // Sent last on purpose: signals arrive in order, so once this link is routed the two clicks
    // before it have been handled, and a single entry shows they routed nothing.
    server_->invoke(1, u"default"_s);
    ASSERT_TRUE(routed.wait(10000));
    ASSERT_EQ(routed.size(), 1);
    EXPECT_EQ(routed.takeFirst().constFirst().toUrl(), first);
}

} // namespace

#include "NotifierIntegrationTest.moc"
