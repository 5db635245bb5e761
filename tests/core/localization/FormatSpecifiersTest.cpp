/*
 * Checks how printf-style specifiers are pulled out of a text and compared: specifiers() returns
 * the length modifier and conversion of each one as a sorted list, and matches() accepts two texts
 * when those lists agree.
 */
#include "core/localization/FormatSpecifiers.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(FormatSpecifiers, ExtractsLengthAndConversionSorted)
{
    // Flags, width, precision and the "1$" position are dropped, so "%5.2f" gives "f". Sorting
    // goes by character code, which puts "@" before "L" before small letters. "%%" is consumed as
    // a pair: "%%%d" leaves one "d", and "%%d" leaves nothing.
    const std::pair<QString, QStringList> cases[] = {
        {u"%ld of %ld texts translated"_s, {u"ld"_s, u"ld"_s}},
        {u"%1$@ and %2$ld"_s, {u"@"_s, u"ld"_s}},
        {u"%ld and %@"_s, {u"@"_s, u"ld"_s}},
        {u"100%% done"_s, {}},
        {u"%%d is literal"_s, {}},
        {u"%%%d"_s, {u"d"_s}},
        {u"%lld items"_s, {u"lld"_s}},
        {u"%5.2f and %f"_s, {u"f"_s, u"f"_s}},
        {u"%-+ 0#8.*lu %*zu %hhx %qd %Lf %jd %td"_s, {u"Lf"_s, u"hhx"_s, u"jd"_s, u"lu"_s, u"qd"_s, u"td"_s, u"zu"_s}},
        {u"50%, %y and %k are nothing"_s, {}},
        {u"50% off"_s, {u"o"_s}}, // "% o" is a blank flag and an octal conversion
        {u"no specifiers"_s, {}},
        {u"%"_s, {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(FormatSpecifiers::specifiers(text), expected) << text.toStdString();
}

TEST(FormatSpecifiers, MatchesOnlyEqualLists)
{
    struct Case {
        QString first;
        QString second;
        bool matches;
    };
    // The order in the text does not matter, but the number of specifiers does: "%@ %@" against
    // "%@" fails.
    const Case cases[] = {
        {u"%ld of %ld texts translated"_s, u"%2$ld von %1$ld Texten übersetzt"_s, true},
        {u"%1$@ and %2$ld"_s, u"%ld and %@"_s, true},
        {u"%5.2f"_s, u"%f"_s, true},
        {u"100%% done"_s, u"fertig"_s, true},
        {u"%d"_s, u"%ld"_s, false},
        {u"%ld"_s, u"%@"_s, false},
        {u"%@ %@"_s, u"%@"_s, false},
        {u"The item “%@” couldn’t be moved."_s, u"L’élément « %@ » n’a pas pu être déplacé."_s, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatSpecifiers::matches(c.first, c.second), c.matches)
            << c.first.toStdString() << " / " << c.second.toStdString();
}
