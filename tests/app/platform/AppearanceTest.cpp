/*
 * Runs Appearance against a settings service registered on the session bus by the test itself, and
 * against a name nobody owns. The scheme is read once when the object is made and then follows the
 * SettingChanged signals: 1 is dark, 2 is light, and 0 or no answer leaves the decision to the
 * application's palette. The fake service has to be registered and its thread running before an
 * Appearance is built, because that first read waits for the reply. The scheme value is shared
 * between the test and the service thread.
 */
#include "app/platform/Appearance.h"

#include "tests/support/WaitUntil.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

// A stand-in for the desktop portal's settings, on a bus connection of its
// own and a thread of its own (the object's first read blocks the main thread).
class FakePortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Both are atomic because the test sets and checks them on the main thread while Read runs on
    // the service thread.
    std::atomic<uint> scheme{0};
    std::atomic<int> reads{0};

public Q_SLOTS:
    // Every call is counted, whatever key it asks for, so the count of reads in a test covers all
    // requests. Unknown keys are answered with an empty string instead of a D-Bus error.
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        ++reads;
        if (nameSpace == u"org.freedesktop.appearance"_s && key == u"color-scheme"_s)
            // Older portals wrap the value twice.
            return QDBusVariant(QVariant::fromValue(QDBusVariant(uint(scheme))));
        return QDBusVariant(QVariant(QString()));
    }
};

class AppearanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus";
        // The process id in the name keeps test processes that run at the same time from competing
        // for it on a shared session bus.
        service_ = u"org.vorel.test.portal.p%1"_s.arg(QCoreApplication::applicationPid());
        portalBus_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake-portal"_s));
        thread_.start();
        // The move comes before the registration, so incoming calls are run by the thread's event
        // loop and never by the main thread.
        portal_.moveToThread(&thread_);
        ASSERT_TRUE(portalBus_->registerObject(QString::fromLatin1(Appearance::portalPath), &portal_,
                                               QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(portalBus_->registerService(service_));
    }

    // This runs even when SetUp skipped. The connection may then be null and the thread never
    // started, in which case quit and wait return at once.
    void TearDown() override
    {
        if (portalBus_) {
            portalBus_->unregisterService(service_);
            portalBus_->unregisterObject(QString::fromLatin1(Appearance::portalPath));
        }
        // The thread is joined only after the object is unregistered, and before portal_ and
        // thread_ are destroyed. The named connection is closed last, once the copy held here is
        // gone.
        thread_.quit();
        thread_.wait();
        portalBus_.reset();
        QDBusConnection::disconnectFromBus(u"fake-portal"_s);
    }

    // The stored scheme changes before the signal goes out, so a read prompted by the signal would
    // get the same value. The signal wraps the value in one variant, where Read uses two.
    void announce(uint scheme)
    {
        portal_.scheme = scheme;
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(Appearance::portalPath),
                                                         QString::fromLatin1(Appearance::settingsInterface),
                                                         u"SettingChanged"_s);
        signal << u"org.freedesktop.appearance"_s << u"color-scheme"_s << QVariant::fromValue(QDBusVariant(scheme));
        ASSERT_TRUE(portalBus_->send(signal));
    }

    QString service_;
    std::unique_ptr<QDBusConnection> portalBus_;
    QThread thread_;
    FakePortalSettings portal_;
};

// Lightness runs from 0 to 255, so 128 splits it in the middle. Comparing with the palette in use
// keeps the tests independent of the platform's theme.
bool paletteLooksDark()
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}


TEST_F(AppearanceTest, ReadsThePortalAndFollowsItsChanges)
{
    portal_.scheme = 1;
    Appearance appearance(service_);
    EXPECT_EQ(portal_.reads, 1);
    EXPECT_EQ(appearance.colorScheme(), 1u);
    EXPECT_TRUE(appearance.isDark());

    QSignalSpy changed(&appearance, &Appearance::darkChanged);
    announce(2);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(changed.takeFirst().at(0).toBool(), false);
    EXPECT_FALSE(appearance.isDark());

    // No preference: the palette decides.
    announce(0);
    // The wait is on the scheme and not on darkChanged: the palette may be light as well, and then
    // going from 2 to 0 changes nothing about darkness.
    ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.colorScheme() == 0u; }, vorelWaitMilliseconds(5000)));
    EXPECT_EQ(appearance.isDark(), paletteLooksDark());

    // Other settings of the portal are not the colour scheme.
    QDBusMessage other = QDBusMessage::createSignal(QString::fromLatin1(Appearance::portalPath),
                                                    QString::fromLatin1(Appearance::settingsInterface),
                                                    u"SettingChanged"_s);
    other << u"org.freedesktop.appearance"_s << u"accent-color"_s << QVariant::fromValue(QDBusVariant(uint(1)));
    ASSERT_TRUE(portalBus_->send(other));
    announce(1);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_TRUE(appearance.isDark());
}

TEST_F(AppearanceTest, WithoutAPortalThePaletteDecides)
{
    // With nobody to answer, the scheme is an empty optional, which is distinct from a portal that
    // answers 0.
    Appearance appearance(u"org.vorel.test.nobody.p%1"_s.arg(QCoreApplication::applicationPid()));
    EXPECT_FALSE(appearance.colorScheme());
    EXPECT_EQ(appearance.isDark(), paletteLooksDark());

    QSignalSpy changed(&appearance, &Appearance::darkChanged);
    QPalette dark;
    // This grey has a lightness of 32, well below 128, so it counts as dark.
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    const QPalette before = QGuiApplication::palette();
    QGuiApplication::setPalette(dark);
    EXPECT_TRUE(appearance.isDark());
    // The palette belongs to the whole application, so it is put back before going on.
    QGuiApplication::setPalette(before);
    EXPECT_EQ(appearance.isDark(), paletteLooksDark());

    // The forced value wins over the palette until nullopt lifts it.
    appearance.setDarkForTesting(true);
    EXPECT_TRUE(appearance.isDark());
    appearance.setDarkForTesting(std::nullopt);
    EXPECT_EQ(appearance.isDark(), paletteLooksDark());
}

} // namespace

#include "AppearanceTest.moc"
