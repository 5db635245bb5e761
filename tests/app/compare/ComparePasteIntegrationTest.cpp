// The compare editor's copy and paste on a private Xvfb with the X server's
// own clipboard (the offscreen platform keeps the clipboard inside the
// process): a copy and paste right after typing, in fresh windows, saves the
// file once with the typing; text another X client owns pastes once and
// undoes in one step, the X selection pastes with the middle button, and a
// clipboard whose owner has ended pastes nothing instead of ending the
// program.
#include "CompareDisplayCheck.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString pasteCheckPath = QStringLiteral(VOREL_BINARY_DIR "/tests/helpers/vorel-compare-paste-check");

TEST(ComparePasteIntegrationTest, CopyAndPasteThroughTheXClipboardKeepTheFileWhole)
{
    if (QStandardPaths::findExecutable(u"xclip"_s).isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: no xclip to own the clipboard as another program";
    expectCompareCheckSteps(pasteCheckPath, u"paste"_s,
                            {u"typedCopiedPasted1"_s, u"typedCopiedPasted2"_s, u"typedCopiedPasted3"_s,
                             u"typedCopiedPasted4"_s, u"otherProgram"_s, u"middleButton"_s, u"ownerGone"_s});
}

} // namespace
