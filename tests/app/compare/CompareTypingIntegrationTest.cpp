// The compare editor's typing around control pictures (a CR or LF inside a
// line, and the pictures ␍ and ␊ a file holds itself) with real key events
// on a private Xvfb with a window manager: each case saves both sides and
// compares them byte for byte (tests/helpers/compare-typing-check.cpp).
#include "CompareDisplayCheck.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString typingCheckPath = QStringLiteral(VOREL_BINARY_DIR "/tests/helpers/vorel-compare-typing-check");

TEST(CompareTypingIntegrationTest, APictureBecomesAControlCharacterOnlyWhereTheLineHeldOne)
{
    expectCompareCheckSteps(typingCheckPath, u"typing"_s,
                            {u"picturesInTheText"_s, u"loneLineFeed"_s, u"loneCarriageReturnAfterTyping"_s,
                             u"backspaceOverALoneLineFeed"_s, u"aTypedPictureStaysAPicture"_s,
                             u"aNewLineAfterALoneLineFeed"_s, u"typedOnTheRight"_s});
}

} // namespace
