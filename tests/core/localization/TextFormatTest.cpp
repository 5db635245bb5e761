/*
 * Checks how format strings and argument lists turn into text. Two tables of UTF-16 literals drive
 * TextFormat::format, one for formats whose arguments are there and one for formats that must come
 * through partly or wholly unchanged. The last test goes through localizedFormat, where the lookup
 * installed in Localizer picks the format before the arguments are filled in. That lookup stays
 * installed between calls, so the test that sets it must also take it out.
 */
#include "core/localization/TextFormat.h"

#include "core/localization/Localizer.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

TEST(TextFormat, AppliesArguments)
{
    struct Row {
        const char16_t* format;
        QVariantList arguments;
        const char16_t* expected;
    };
    // 2.25 and 2.5 are exact in binary, so they are true ties and round to the even digit: 2.2 and
    // 2. The width in %05d counts the sign, so -42 becomes -0042. A star takes its number from the
    // arguments first: 4 and then 7 give a 7 padded to four places.
    const Row rows[] = {
        {u"The item “%@” couldn’t be moved.", {u"a.txt"_s}, u"The item “a.txt” couldn’t be moved."},
        {u"%d of %ld · %lld", {1, qint64(2), std::numeric_limits<qint64>::max()}, u"1 of 2 · 9223372036854775807"},
        {u"%i %u %lu %llu %zd", {-5, 6u, qulonglong(7), std::numeric_limits<quint64>::max(), 9},
         u"-5 6 7 18446744073709551615 9"},
        {u"%f|%.1f|%.0f|%.2f", {1.5, 2.25, 2.5, -0.004}, u"1.500000|2.2|2|-0.00"},
        {u"100%% done", {}, u"100% done"},
        {u"%2$@ → %1$@", {u"from"_s, u"to"_s}, u"to → from"},
        {u"%1$@ and again %1$@", {u"x"_s}, u"x and again x"},
        {u"%2$d files in “%1$@”", {u"Docs"_s, 3}, u"3 files in “Docs”"},
        {u"[%5d|%-5d|%05d|%+d|%x|%X|%#x]", {42, 42, -42, 42, 255, 255, 255}, u"[   42|42   |-0042|+42|ff|FF|0xff]"},
        {u"[%8.2f|%-6@|%.3@]", {3.14159, u"ab"_s, u"abcdef"_s}, u"[    3.14|ab    |abc]"},
        {u"%*d|%.*f", {4, 7, 1, 2.25}, u"   7|2.2"},
        {u"%@ %@", {5, 2.5}, u"5 2.5"},             // numbers put in for text
        {u"%d", {u"12"_s}, u"12"},                  // text holding a number put in for a number
        {u"%d", {u"many"_s}, u"many"},              // text that is no number is shown as it is
        {u"%c%c", {u"xyz"_s, 0x2192}, u"x→"},
        {u"no specifiers", {1, 2}, u"no specifiers"},
        {u"%e", {12345.678}, u"1.234568e+04"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(TextFormat::format(QString::fromUtf16(row.format), row.arguments), QString::fromUtf16(row.expected))
            << QString::fromUtf16(row.format).toStdString();
}

TEST(TextFormat, MissingArgumentsAndStrayPercentsStayAsWritten)
{
    struct Row {
        const char16_t* format;
        QVariantList arguments;
        const char16_t* expected;
    };
    // Running out of arguments is judged per specifier, so filled and untouched ones can stand in
    // one result. Positions count from 1, which leaves %0$@ without an argument.
    const Row rows[] = {
        {u"“%@” and “%@”", {u"one"_s}, u"“one” and “%@”"},
        {u"%3$@ %1$@", {u"a"_s}, u"%3$@ a"},
        {u"%ld items", {}, u"%ld items"},
        {u"%.1f MB", {}, u"%.1f MB"},
        {u"%*d", {}, u"%*d"},
        {u"50%", {1}, u"50%"},
        {u"%", {}, u"%"},
        {u"%y %k %$", {1}, u"%y %k %$"},
        {u"%0$@", {u"a"_s}, u"%0$@"},
        {u"%99999999999999999999d", {1}, u""}, // a silly width is capped, never allocated
    };
    for (const Row& row : rows) {
        const QString out = TextFormat::format(QString::fromUtf16(row.format), row.arguments);
        // An empty expected text marks the row whose exact output is not pinned; only its length
        // is bounded.
        if (QStringView(row.expected).isEmpty())
            EXPECT_LE(out.size(), 4096);
        else
            EXPECT_EQ(out, QString::fromUtf16(row.expected)) << QString::fromUtf16(row.format).toStdString();
    }
}

TEST(TextFormat, LocalizedFormatLooksUpOnlyTheKey)
{
    QStringList asked;
    // The translation swaps the two positions, so the result shows that the looked-up format was
    // used and not the key.
    Localizer::setLookup([&](const QString& key) {
        asked.append(key);
        if (key == u"%1$@ → %2$@"_s)
            return u"%2$@ ← %1$@"_s;
        return key;
    });
    // The first argument is spelled like the key. Looking it up, or formatting the result a second
    // time, would change the text after the arrow.
    EXPECT_EQ(localizedFormat(u"%1$@ → %2$@"_s, {u"%1$@ → %2$@"_s, u"b"_s}), u"b ← %1$@ → %2$@"_s);
    EXPECT_EQ(asked, QStringList{u"%1$@ → %2$@"_s});
    // The lambda refers to the local list, so it must not stay installed after this test returns.
    // The check below then runs without a lookup and gets the key itself as the format.
    Localizer::setLookup(nullptr);
    EXPECT_EQ(localizedFormat(u"The item “%@” couldn’t be moved."_s, {u"x"_s}), u"The item “x” couldn’t be moved."_s);
}

} // namespace
