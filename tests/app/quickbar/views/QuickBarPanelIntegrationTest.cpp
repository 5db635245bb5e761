// The quick-bar panel on a real X display with a window manager and two
// monitors side by side, driven by xdotool from a helper program: it opens
// on the pointer's monitor where the placement rule says, on every desktop
// and out of the task bar (each time it shows), typed keys reach
// the query, a second show() keeps one key filter, Ctrl+Shift+K is left
// alone, the preview keeps it up, and a click into another window hides it
// and removes the filter so that window's Ctrl+K is its own again. The hot
// key pressed right after start, while the first window is still coming up,
// gives the panel the keys.
#include "tests/support/PrivateDisplay.h"

#include <QHash>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString quickBarCheckPath = QStringLiteral(VOREL_BINARY_DIR "/tests/helpers/vorel-quickbar-check");

TEST(QuickBarPanelIntegrationTest, OnTwoMonitorsUnderAWindowManager)
{
    PrivateDisplay::Options options;
    options.size = u"2560x800"_s;
    options.monitors = {QRect(0, 0, 1280, 800), QRect(1280, 0, 1280, 800)};
    options.windowManager = true;
    PrivateDisplay display(options);
    if (display.name().isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: no Xvfb to show the panel on";
    if (!display.monitorsReady() || !display.windowManagerRunning())
        GTEST_SKIP() << "SKIPPED LOUDLY: needs xrandr and openbox (scripts/setup installs them)";

    const PrivateDisplay::Check check = display.runCheck(quickBarCheckPath, {});
    ASSERT_TRUE(check.finished);
    const QString& output = check.output;
    ASSERT_EQ(check.exitCode, 0) << output.toStdString();
    const QHash<QString, QString>& said = check.said;

    EXPECT_EQ(said.value(u"screens"_s), u"2"_s);
    const QStringList placed = said.value(u"placed"_s).split(u'|');
    ASSERT_EQ(placed.size(), 2) << output.toStdString();
    EXPECT_EQ(placed[0], placed[1]) << "where it is | where the rule puts it";
    EXPECT_EQ(placed[1], u"1580,176"_s);
    // Every desktop is desktop 0xFFFFFFFF.
    EXPECT_EQ(said.value(u"hints"_s), u"4294967295|1"_s);
    EXPECT_EQ(said.value(u"hintsAgain"_s), u"4294967295|1"_s);
    EXPECT_EQ(said.value(u"typed"_s), u"notes"_s);
    EXPECT_EQ(said.value(u"afterCtrlK"_s), u"actions"_s) << "one filter: Ctrl+K toggled once";
    EXPECT_EQ(said.value(u"afterCtrlShiftK"_s), u"actions"_s);
    EXPECT_EQ(said.value(u"otherActionInPanel"_s), u"0"_s);
    EXPECT_EQ(said.value(u"previewStays"_s), u"1"_s);
    EXPECT_EQ(said.value(u"hiddenByClick"_s), u"0"_s);
    EXPECT_EQ(said.value(u"filterAfterClick"_s), u"0"_s);
    EXPECT_EQ(said.value(u"otherActionAfter"_s), u"1"_s);
}

TEST(QuickBarPanelIntegrationTest, TheHotKeyRightAfterStartGivesThePanelTheKeys)
{
    PrivateDisplay::Options options;
    options.windowManager = true;
    PrivateDisplay display(options);
    if (display.name().isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: no Xvfb to show the panel on";
    if (!display.windowManagerRunning())
        GTEST_SKIP() << "SKIPPED LOUDLY: needs openbox (scripts/setup installs it)";

    const PrivateDisplay::Check check = display.runCheck(quickBarCheckPath, {u"--start"_s});
    ASSERT_TRUE(check.finished);
    const QString& output = check.output;
    ASSERT_EQ(check.exitCode, 0) << output.toStdString();
    const QHash<QString, QString>& said = check.said;

    EXPECT_EQ(said.value(u"typed"_s), u"notes"_s) << output.toStdString();
    EXPECT_EQ(said.value(u"startWindowGot"_s), QString()) << "typed text went to the start-up window";
    EXPECT_EQ(said.value(u"panelActive"_s), u"1"_s);
}

} // namespace
