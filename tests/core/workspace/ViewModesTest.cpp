/*
 * Checks the text forms of the split and view modes, and the switch between split orientations.
 */
#include "core/workspace/FileViewMode.h"
#include "core/workspace/SplitMode.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ViewModesTest, RawValuesRoundTripAndOnlyExactTextsRead)
{
    for (SplitMode mode : allSplitModes)
        EXPECT_EQ(splitModeFromString(toString(mode)), mode);
    for (FileViewMode mode : allFileViewModes)
        EXPECT_EQ(fileViewModeFromString(toString(mode)), mode);
    EXPECT_EQ(toString(SplitMode::horizontal), u"horizontal"_s);
    EXPECT_EQ(toString(FileViewMode::columns), u"columns"_s);

    // Both readers must refuse these: a different case, a leading space and an unknown word are
    // not corrected.
    for (const QString& wrong : {u"Single"_s, u" single"_s, u""_s, u"list"_s, u"Details"_s}) {
        EXPECT_FALSE(splitModeFromString(wrong)) << wrong.toStdString();
        EXPECT_FALSE(fileViewModeFromString(wrong)) << wrong.toStdString();
    }
}

TEST(ViewModesTest, ToggledSwitchesTheOrientation)
{
    // An unsplit view becomes horizontal, then the two orientations alternate; toggling never
    // leads back to single.
    EXPECT_EQ(toggled(SplitMode::single), SplitMode::horizontal);
    EXPECT_EQ(toggled(SplitMode::horizontal), SplitMode::vertical);
    EXPECT_EQ(toggled(SplitMode::vertical), SplitMode::horizontal);
}
