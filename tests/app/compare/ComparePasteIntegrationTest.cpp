// The compare editor's copy and paste on a private Xvfb with the X server's
// own clipboard (the offscreen platform keeps the clipboard inside the
// process): a copy and paste right after typing, in fresh windows, saves the
// file once with the typing; text another X client owns pastes once and
// undoes in one step, the X selection pastes with the middle button, and a
// clipboard whose owner has ended pastes nothing instead of ending the
// program.
#include "tests/support/PrivateDisplay.h"
#include "tests/support/TestHome.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString pasteCheckPath = QStringLiteral(VOREL_BINARY_DIR "/tests/helpers/vorel-compare-paste-check");

TEST(ComparePasteIntegrationTest, CopyAndPasteThroughTheXClipboardKeepTheFileWhole)
{
    PrivateDisplay display(PrivateDisplay::Options{.windowManager = true});
    if (display.name().isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: no Xvfb to paste on";
    if (QStandardPaths::findExecutable(u"xclip"_s).isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: no xclip to own the clipboard as another program";
    const PrivateDisplay::Check check = display.runCheck(pasteCheckPath, {TestHome::makeScratchFolder(u"paste"_s)});
    ASSERT_TRUE(check.finished);
    const std::string output = check.output.toStdString();
    EXPECT_EQ(check.exitCode, 0) << "the program ended early:\n" << output;
    for (const QString& step : {u"typedCopiedPasted1"_s, u"typedCopiedPasted2"_s, u"typedCopiedPasted3"_s,
                                u"typedCopiedPasted4"_s, u"otherProgram"_s, u"middleButton"_s, u"ownerGone"_s}) {
        SCOPED_TRACE(step.toStdString());
        EXPECT_EQ(check.said.value(step, u"(not reached)"_s).toStdString(), "ok") << output;
    }
}

} // namespace
