// The compare editor's typing around control pictures (a CR or LF inside a
// line, and the pictures ␍ and ␊ a file holds itself) with real key events
// on a private Xvfb with a window manager: each case saves both sides and
// compares them byte for byte (tests/helpers/compare-typing-check.cpp).
#include "tests/support/PrivateDisplay.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString typingCheckPath = QStringLiteral(VOREL_BINARY_DIR "/tests/helpers/vorel-compare-typing-check");

TEST(CompareTypingIntegrationTest, APictureBecomesAControlCharacterOnlyWhereTheLineHeldOne)
{
    PrivateDisplay display(PrivateDisplay::Options{.windowManager = true});
    if (display.name().isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: no Xvfb to type on";
    const PrivateDisplay::Check check = display.runCheck(typingCheckPath, {TestHome::makeScratchFolder(u"typing"_s)});
    ASSERT_TRUE(check.finished);
    const std::string output = check.output.toStdString();
    EXPECT_EQ(check.exitCode, 0) << "the program ended early:\n" << output;
    for (const QString& step : {u"picturesInTheText"_s, u"loneLineFeed"_s, u"loneCarriageReturnAfterTyping"_s,
                                u"backspaceOverALoneLineFeed"_s, u"aTypedPictureStaysAPicture"_s,
                                u"aNewLineAfterALoneLineFeed"_s, u"typedOnTheRight"_s}) {
        SCOPED_TRACE(step.toStdString());
        EXPECT_EQ(check.said.value(step, u"(not reached)"_s).toStdString(), "ok") << output;
    }
}

} // namespace
