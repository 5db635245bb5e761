/*
 * Tests text helpers that count and compare whole characters as a reader sees them, not UTF-16
 * units, and that trim blanks but not line breaks.
 */
#include "core/commands/QueryText.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(QueryTextTest, WholeCharacters)
{
    const QString cafe = u"cafe\u0301 au lait"_s; // "e" and a combining accent: one character
    EXPECT_EQ(QueryText::characterCount(cafe), 12);
    // The fourth character takes two units, so the offset is 5.
    EXPECT_EQ(QueryText::offsetAfterCharacters(cafe, 4), 5);
    EXPECT_EQ(QueryText::offsetAfterCharacters(cafe, 40), cafe.size());
    EXPECT_FALSE(QueryText::startsWith(cafe, u"cafe"));
    EXPECT_TRUE(QueryText::startsWith(cafe, u"cafe\u0301"));
    EXPECT_FALSE(QueryText::contains(cafe, u"e"));
    EXPECT_TRUE(QueryText::contains(cafe, u"e\u0301 a"));
    EXPECT_TRUE(QueryText::contains(u"ee\u0301e"_s, u"e")) << "a later whole match counts";
    // A thumb and its skin tone are two code points but one character, so the thumb alone is no
    // prefix below.
    EXPECT_EQ(QueryText::firstCharacter(u"\U0001F44D\U0001F3FDx"_s), u"\U0001F44D\U0001F3FD"_s);
    EXPECT_FALSE(QueryText::startsWith(u"\U0001F44D\U0001F3FD"_s, u"\U0001F44D"));
    EXPECT_EQ(QueryText::characterCount(u"a\r\nb"_s), 3);
}

TEST(QueryTextTest, BlanksAreSpaceSeparatorsAndTabs)
{
    EXPECT_EQ(QueryText::trimBlanks(u"\t\u00a0 x y\u2003 "_s), u"x y"_s);
    EXPECT_EQ(QueryText::trimBlanks(u"\nx\n"_s), u"\nx\n"_s) << "line breaks stay";
    EXPECT_EQ(QueryText::trimBlanks(u" \t "_s), u""_s);
}
