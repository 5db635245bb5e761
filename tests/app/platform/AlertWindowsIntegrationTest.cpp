// The application's questions on a private Xvfb with a window manager, over
// a window of the application: each is drawn where the X server shows it,
// reads back the same through xwd (which a window with a colormap of its own
// inside another window of ours came out of black), and carries a name, so
// that programs that find windows by name (window lists, xdotool, screenshot
// tools) find it; the window a question is over stays drawn around it, and no
// question is hidden under the transfer panel.
#include "tests/support/PrivateDisplay.h"

#include <QHash>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

const QString alertCheckPath = QStringLiteral(VOREL_BINARY_DIR "/tests/helpers/vorel-alert-window-check");

TEST(AlertWindowsIntegrationTest, EveryQuestionIsNamedAndItsTextDrawnOnTheDisplay)
{
    PrivateDisplay display(PrivateDisplay::Options{.windowManager = true});
    if (display.name().isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: no Xvfb to show the questions on";
    if (QStandardPaths::findExecutable(u"xwd"_s).isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: no xwd to read the questions back with";
    const PrivateDisplay::Check check = display.runCheck(alertCheckPath);
    ASSERT_TRUE(check.finished);
    const QString& output = check.output;
    ASSERT_EQ(check.exitCode, 0) << output.toStdString();

    for (const QString& question :
         QStringList{u"hostKey"_s, u"saveChanges"_s, u"restoreTo"_s, u"undoQuestion"_s, u"undoResult"_s}) {
        SCOPED_TRACE(question.toStdString());
        const QStringList seen = check.said.value(question).split(u'|');
        ASSERT_EQ(seen.size(), 5) << output.toStdString();
        EXPECT_FALSE(seen[0].isEmpty()) << "the window has a name";
        EXPECT_GE(seen[1].toDouble(), 0.95) << "the message as drawn, in the window";
        EXPECT_GE(seen[2].toDouble(), 0.95) << "the message as drawn, on the screen";
        EXPECT_GE(seen[3].toDouble(), 0.95) << "the message as drawn, read back by xwd";
        EXPECT_GT(seen[4].toInt(), 50) << "the message has ink: not a blank or black window";
    }
    // The shell's questions name no window: each is still a dialog of the
    // window the user is in, framed by the window manager and centred on
    // that window, not on the screen or in its corner.
    for (const QString& question : QStringList{u"hostKey"_s, u"saveChanges"_s, u"restoreTo"_s}) {
        SCOPED_TRACE(question.toStdString());
        const QStringList placed = check.said.value(question + u".placed"_s).split(u'|');
        ASSERT_EQ(placed.size(), 4) << output.toStdString();
        if (display.windowManagerRunning()) {
            EXPECT_EQ(placed[0], u"1"_s) << "framed by the window manager";
        }
        EXPECT_EQ(placed[1], u"1"_s) << "transient for the active window";
        EXPECT_LE(std::abs(placed[2].toInt()), 24) << "centred across the window";
        EXPECT_LE(std::abs(placed[3].toInt()), 24) << "centred down the window";
    }
    // The Activity window stays drawn around its undo question and the undo's
    // result: opening them once turned the window's widgets into windows of
    // their own, black until each was painted again.
    for (const QString& window : QStringList{u"activityUnderQuestion"_s, u"activityUnderResult"_s}) {
        SCOPED_TRACE(window.toStdString());
        const QStringList seen = check.said.value(window).split(u'|');
        ASSERT_EQ(seen.size(), 2) << output.toStdString();
        EXPECT_GE(seen[0].toDouble(), 0.95) << "the window as drawn, on the screen";
        EXPECT_GE(seen[1].toDouble(), 0.95) << "the window as drawn, read back by xwd";
    }
    // The transfer panel stays above the other windows; a question of the
    // window under it, or a sheet, comes above the panel, never hidden by it.
    for (const QString& question : QStringList{u"question"_s, u"nameQuestion"_s, u"sheet"_s}) {
        SCOPED_TRACE(question.toStdString());
        const QStringList seen = check.said.value(u"overPanel."_s + question).split(u'|');
        ASSERT_EQ(seen.size(), 2) << output.toStdString();
        EXPECT_EQ(seen[0], u"1"_s) << "the panel lies where the question opens";
        EXPECT_GE(seen[1].toDouble(), 0.95) << "the question as drawn, on the screen";
    }
}

} // namespace
