// The transfer panel on a real X display: a large copy started from an
// explorer window shows it 0.8 s later without taking the focus from the
// window, with the title and size of the look, and it closes once the
// finished copy's card has left. There is no window manager here, so the
// focus check catches the application activating the panel itself; that
// the panel asks a window manager not to focus it is checked offscreen.
#include "tests/support/PrivateDisplay.h"

#include <QHash>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString checkPath = QStringLiteral(VOREL_BINARY_DIR "/tests/helpers/vorel-transfer-panel-check");

TEST(TransferPanelIntegrationTest, ALargeCopyShowsThePanelLateWithoutTakingTheFocus)
{
    PrivateDisplay display;
    if (display.name().isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: no Xvfb to show the panel on";
    const struct {
        const char* look;
        const char* panel;
    } cases[] = {
        {"macOS", "File Transfer|540x360"},
        {"windows7", "Copying files|480x230"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.look);
        const PrivateDisplay::Check check = display.runCheck(checkPath, {QString::fromLatin1(c.look)});
        ASSERT_TRUE(check.finished);
        const QString& output = check.output;
        ASSERT_EQ(check.exitCode, 0) << output.toStdString();
        const QHash<QString, QString>& said = check.said;

        const QString explorer = said.value(u"focused"_s);
        EXPECT_FALSE(explorer.isEmpty());
        const int shownAfter = said.value(u"shownAfterMs"_s).toInt();
        EXPECT_GE(shownAfter, 790);
        EXPECT_LT(shownAfter, 5000);
        EXPECT_EQ(said.value(u"panel"_s), QString::fromLatin1(c.panel));
        EXPECT_EQ(said.value(u"focusAfterShow"_s), explorer) << "the panel must not take the focus";
        const int closedAfter = said.value(u"closedAfterEndMs"_s).toInt();
        EXPECT_GE(closedAfter, 900) << "the clean card stays a second";
        EXPECT_LT(closedAfter, 5000);
    }
}

} // namespace
