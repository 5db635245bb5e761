// Explorer windows beside the open file drawer on a private Xvfb with a
// window manager, read back from the X server as screenshot tools read them:
// with a second window open, the front window came out black while the
// drawer was open (each window had a colormap of its own).
#include "tests/support/PrivateDisplay.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString drawerCheckPath = QStringLiteral(VOREL_BINARY_DIR "/tests/helpers/vorel-drawer-windows-check");

TEST(DrawerWindowsIntegrationTest, EveryWindowReadsBackAsDrawnWhileTheDrawerIsOpen)
{
    PrivateDisplay display(PrivateDisplay::Options{.size = u"1400x900"_s, .windowManager = true});
    if (display.name().isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: no Xvfb to show the windows on";
    if (QStandardPaths::findExecutable(u"xwd"_s).isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: no xwd to read the windows back with";
    const PrivateDisplay::Check check = display.runCheck(drawerCheckPath);
    ASSERT_TRUE(check.finished);
    ASSERT_EQ(check.exitCode, 0) << check.output.toStdString();

    for (const QString& window : {u"second"_s, u"drawer"_s, u"first"_s}) {
        SCOPED_TRACE(window.toStdString());
        const QStringList seen = check.said.value(window).split(u'|');
        ASSERT_EQ(seen.size(), 3) << check.output.toStdString();
        EXPECT_GE(seen[0].toDouble(), 0.95) << "the window as drawn, on the screen";
        EXPECT_GE(seen[1].toDouble(), 0.95) << "the window as drawn, read back alone by xwd";
        EXPECT_GE(seen[2].toDouble(), 0.95) << "the window as drawn, in the screen read back by xwd";
    }
}

} // namespace
