// The global hot key against a private Xvfb, with presses sent by xdotool.
#include "app/platform/GlobalHotkey.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"
#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"
#include "app/shell/AppCoordinator.h"
#include "app/platform/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Runs a private X server for the length of one test, so grabs and synthetic presses stay off the
// desktop the tests run on. SetUp puts the server's number in DISPLAY, which is how xdotool,
// OtherClient and the hot key all reach the same server.
class GlobalHotkeyIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GoogleTest still calls TearDown after a skip here, which is why TearDown looks at the
        // process state before it ends anything.
        if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty() || QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
            GTEST_SKIP() << "no Xvfb or xdotool";
        // A display number may be taken already, in which case the server exits and the next round
        // tries another. After 20 failed rounds display is still empty and the assertion below
        // stops the test.
        for (int attempt = 0; attempt < 20 && display.isEmpty(); ++attempt) {
            // bounded(3000) yields 0 to 2999, so the displays tried are 400 to 3399, well above
            // the low numbers desktops use.
            const int number = 400 + int(QRandomGenerator::global()->bounded(3000));
            xvfb.start(u"Xvfb"_s, {u":%1"_s.arg(number), u"-displayfd"_s, u"1"_s, u"-nolisten"_s, u"tcp"_s});
            ASSERT_TRUE(xvfb.waitForStarted());
            (void)QTest::qWaitFor([&] { return xvfb.canReadLine() || xvfb.state() == QProcess::NotRunning; }, vorelWaitMilliseconds(20000));
            // With -displayfd 1 the server writes its display number to standard output once it
            // accepts clients. Reading the chosen number back therefore proves both that it is
            // ready and that it is the server started here.
            if (xvfb.canReadLine() && xvfb.readLine().trimmed() == QByteArray::number(number))
                display = u":%1"_s.arg(number);
            else if (xvfb.state() != QProcess::NotRunning)
                xvfb.kill(), xvfb.waitForFinished(5000);
        }
        ASSERT_FALSE(display.isEmpty());
        // Has to happen before a test body makes a GlobalHotkey or an OtherClient, and before
        // xdotool starts, since it inherits this environment.
        qputenv("DISPLAY", display.toUtf8());
    }
    void TearDown() override
    {
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            xvfb.waitForFinished(5000);
        }
    }

    // Returns once xdotool has exited, but the hot key's callback still needs the event loop, so
    // callers wait with qWaitFor afterwards. A failed assertion in here leaves this helper, not
    // the calling test.
    void press(const QString& keys)
    {
        QProcess tool;
        tool.start(u"xdotool"_s, {u"key"_s, keys});
        ASSERT_TRUE(tool.waitForFinished(10000));
        ASSERT_EQ(tool.exitCode(), 0);
    }

    // Another X client grabbing Ctrl+Alt+Space; true when it got it.
    struct OtherClient {
        // A null display name makes xcb read DISPLAY, so this must be constructed after SetUp has
        // set it.
        OtherClient() : connection(xcb_connect(nullptr, nullptr)) {}
        // The X server drops a client's grabs when its connection closes, so a grab lasts as long
        // as this object.
        ~OtherClient() { xcb_disconnect(connection); }
        bool grab(quint16 modifiers)
        {
            xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
            // The list is allocated by xcb and is the caller's to free. Its first key code is the
            // one grabbed.
            xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 0x20);
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
            // The checked form waits for the server's verdict. A null error means the grab was
            // granted; an error comes back when another client already holds the same key with the
            // same modifiers.
            xcb_generic_error_t* error = xcb_request_check(
                connection, xcb_grab_key_checked(connection, 1, root, modifiers, codes[0], XCB_GRAB_MODE_ASYNC,
                                                 XCB_GRAB_MODE_ASYNC));
            std::free(codes);
            xcb_key_symbols_free(symbols);
            std::free(error);
            return error == nullptr;
        }
        xcb_connection_t* connection;
    };

    static GlobalHotkey::Shortcut ctrlAltSpace()
    {
        return {GlobalHotkey::spaceKey, GlobalHotkey::ctrl | GlobalHotkey::alt, u"Ctrl+Alt+Space"_s};
    }

    QProcess xvfb;
    QString display;
};

// The same combination is registered twice and unregistered once. If the second registration had
// added a grab instead of replacing the first, the other client would still be refused at the end.
TEST_F(GlobalHotkeyIntegrationTest, APressCallsOnceAndTheGrabIsHeldOnce)
{
    int presses = 0;
    GlobalHotkey hotkey([&] { ++presses; });
    ASSERT_TRUE(hotkey.registerShortcut(ctrlAltSpace()).has_value());
    ASSERT_TRUE(hotkey.registerShortcut(ctrlAltSpace()).has_value()) << "registering again replaces the grab";
    EXPECT_EQ(hotkey.shortcut(), ctrlAltSpace());

    press(u"ctrl+alt+space"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return presses > 0; }, vorelWaitMilliseconds(10000)));
    // Sent between two matching presses, so a wrong call for it would add to the count compared
    // with 2 below.
    press(u"alt+space"_s);
    press(u"ctrl+alt+space"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return presses > 1; }, vorelWaitMilliseconds(10000)));
    EXPECT_EQ(presses, 2) << "one call per press, none for another combination";

    OtherClient other;
    EXPECT_FALSE(other.grab(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1)) << "held";
    hotkey.unregister();
    EXPECT_EQ(hotkey.shortcut(), std::nullopt);
    EXPECT_TRUE(other.grab(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1)) << "given up";
}

// The other client must hold the key before registerShortcut runs, as the X server gives a
// combination to whoever asks first.
TEST_F(GlobalHotkeyIntegrationTest, ACombinationAnotherClientHoldsFails)
{
    OtherClient other;
    ASSERT_TRUE(other.grab(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    GlobalHotkey hotkey([] {});
    const auto registered = hotkey.registerShortcut(ctrlAltSpace());
    ASSERT_FALSE(registered.has_value());
    // Compares the kind and the code together, so a change of either one fails here.
    EXPECT_EQ(registered.error(), (GlobalHotkey::RegistrationError{
                                      GlobalHotkey::RegistrationError::Kind::registrationFailed, -9878}));
    EXPECT_EQ(hotkey.shortcut(), std::nullopt);
    EXPECT_EQ(AppCoordinator::hotkeyErrorMessage(registered.error(), u"Ctrl+Alt+Space"_s),
              u"Ctrl+Alt+Space is already used by another app. Choose another shortcut in Settings."_s);
    // Nothing of ours is left: the other modifiers of the lock keys are free.
    EXPECT_TRUE(other.grab(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_2));
}

TEST_F(GlobalHotkeyIntegrationTest, TheCoordinatorAlertsOffersSettingsAndTogglesTheQuickBar)
{
    AppCoordinator coordinator;
    QList<Alert> alerts;
    // Stands in for the dialog: it records the alert and answers 1 at once, so nothing waits for a
    // user.
    coordinator.presentAlert = [&](const Alert& alert) {
        alerts.append(alert);
        return 1;
    };
    AppSettings::setQuickBarShortcut(ctrlAltSpace(), UserDefaults::standard());
    coordinator.installHotkey();
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(coordinator.hotkeyError(), std::nullopt);
    press(u"ctrl+alt+space"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator.quickBar().isPanelVisible(); }, vorelWaitMilliseconds(10000)));

    // Switching the Quick Bar off must also release the grab, or the other client could not take
    // the combination just below.
    EXPECT_EQ(coordinator.setQuickBarEnabled(false), std::nullopt);
    EXPECT_EQ(AppSettings::quickBarEnabled(UserDefaults::standard()), false);
    OtherClient other;
    ASSERT_TRUE(other.grab(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    // The failed registration comes back as the message to show, and the stored setting stays
    // false.
    EXPECT_EQ(coordinator.setQuickBarEnabled(true),
              u"Ctrl+Alt+Space is already used by another app. Choose another shortcut in Settings."_s);
    EXPECT_EQ(AppSettings::quickBarEnabled(UserDefaults::standard()), false) << "nothing stored";

    // 0xffc2 is the X keysym of F5. Nobody holds Alt+F5, so applying it succeeds and stores it.
    const GlobalHotkey::Shortcut altF5{0xffc2, GlobalHotkey::alt, u"Alt+F5"_s};
    EXPECT_EQ(coordinator.applyHotkey(altF5), std::nullopt);
    EXPECT_EQ(AppSettings::quickBarShortcut(UserDefaults::standard()), altF5);
    // The other client still holds Ctrl+Alt+Space, so this fails and the coordinator must fall
    // back to Alt+F5.
    EXPECT_NE(coordinator.applyHotkey(ctrlAltSpace()), std::nullopt);
    EXPECT_EQ(coordinator.hotkey()->shortcut(), altF5) << "the stored one is registered again";

    // The first coordinator is still alive and holds Alt+F5, which makes it the rival of the
    // second one within the same process.
    AppCoordinator second;
    second.presentAlert = [&](const Alert& alert) {
        alerts.append(alert);
        return 1;
    };
    AppSettings::setQuickBarShortcut(altF5, UserDefaults::standard());
    // Written straight to the defaults because the refused setQuickBarEnabled(true) above left the
    // value false.
    UserDefaults::standard().setBool(u"quickBar.enabled"_s, true);
    second.installHotkey();
    // Both coordinators append to the same list, so one entry also shows that the first
    // coordinator's refused changes were returned to the caller and raised no alert.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message, u"Quick Bar shortcut unavailable"_s);
    EXPECT_EQ(alerts[0].buttons, (QStringList{u"Open Settings"_s, u"Later"_s}));
    EXPECT_EQ(second.hotkeyError(), u"Alt+F5 is already used by another app. Choose another shortcut in Settings."_s);
}

// Uses no fixture, so no server is started. DISPLAY is removed first because the fixture tests
// leave it set in this process.
TEST(GlobalHotkeyTest, WithoutAnXServerRegistrationFailsClearly)
{
    qunsetenv("DISPLAY");
    GlobalHotkey hotkey([] {});
    const auto registered = hotkey.registerShortcut({GlobalHotkey::spaceKey, GlobalHotkey::alt, u"Alt+Space"_s});
    ASSERT_FALSE(registered.has_value());
    // A missing server is reported as another kind than a combination already taken, and its
    // message names the command line switch that works without a hot key.
    EXPECT_EQ(registered.error().kind, GlobalHotkey::RegistrationError::Kind::handlerInstallFailed);
    EXPECT_TRUE(AppCoordinator::hotkeyErrorMessage(registered.error(), u"Alt+Space"_s).contains(u"--toggle-quick-bar"_s));
}

} // namespace
