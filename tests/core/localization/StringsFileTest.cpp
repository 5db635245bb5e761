/*
 * Checks the reading and writing of strings files: decode() turns bytes into text, parse() and
 * parseWithError() read the full syntax, entries() reads one entry per line, and render() writes
 * text that both readers accept. The full parser returns a table in which a later duplicate
 * replaces the earlier one, while entries() returns a list that keeps order and duplicates.
 * unescape() knows fewer escapes than the full parser. Failing input gives an empty optional or,
 * from parseWithError(), a line and a reason.
 */
#include "core/localization/StringsFile.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Shifting and masking fix the byte order whatever machine the test runs on. A character outside
// the basic plane arrives as two QChars and is written as two units.
QByteArray utf16le(const QString& text)
{
    QByteArray out("\xFF\xFE", 2);
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

QByteArray utf16be(const QString& text)
{
    QByteArray out("\xFE\xFF", 2);
    for (QChar c : text) {
        out.append(char(c.unicode() >> 8));
        out.append(char(c.unicode() & 0xFF));
    }
    return out;
}
} // namespace

TEST(StringsFile, DecodesByByteOrderMark)
{
    const QString text = u"\"Cancel\" = \"Abbrechen\"; // 日本語"_s;
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<QString> expected;
    };
    // Lengths are given where the bytes contain zeros, since a plain literal would end at the
    // first one. Some literals are split because a hex escape would swallow a following "a" as
    // another digit. The lone surrogate is D800, followed by an ordinary letter. UTF-16 without a
    // mark is read as UTF-8 and fails on the FF byte. Empty data is valid and differs from a
    // failed decode.
    const Case cases[] = {
        {"UTF-16LE with mark", utf16le(text), text},
        {"UTF-16BE with mark", utf16be(text), text},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + text.toUtf8(), text},
        {"UTF-8 without mark", text.toUtf8(), text},
        {"only one UTF-8 mark is dropped", "\xEF\xBB\xBF\xEF\xBB\xBF" "a", u"\uFEFFa"_s},
        {"empty data", QByteArray(), QString()},
        {"invalid UTF-8", QByteArray("\"a\" = \"\xC3\x28\";"), std::nullopt},
        {"truncated UTF-8 sequence", QByteArray("abc\xE6\x97"), std::nullopt},
        {"UTF-16 without a mark is not recognised", QByteArray("a\0b\0\xFF\0", 6), std::nullopt},
        {"UTF-16 with a lone surrogate", QByteArray("\xFF\xFE\x00\xD8" "a\0", 6), std::nullopt},
        {"UTF-16 with an odd byte count", QByteArray("\xFF\xFE" "a\0b", 5), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StringsFile::decode(c.bytes), c.expected);
    }
}

TEST(StringsFile, ParsesTheFullSyntax)
{
    struct Case {
        const char* name;
        QString text;
        StringsFile::Table expected;
    };
    // Octal escapes take at most three digits: "\101" is 65 or "A", "\60" is 48 or "0", and
    // "\0071" is the bell character followed by "1". "\U" takes up to four hex digits, so "\U41g"
    // is "Ag", and two surrogate escapes join into one character. An unknown escape such as "\z"
    // loses its backslash. A key without a value stands for itself.
    const Case cases[] = {
        {"blank text", u" \n\t\r\n "_s, {}},
        {"empty text", QString(), {}},
        {"one entry", u"\"Cancel\" = \"Abbrechen\";"_s, {{u"Cancel"_s, u"Abbrechen"_s}}},
        {"entries over several lines and comments",
         u"/* header\n   comment */\n\"a\" =\n  \"b\"; // trailing\n\"c\"/*x*/=/*y*/\"d\";"_s,
         {{u"a"_s, u"b"_s}, {u"c"_s, u"d"_s}}},
        {"two entries on one line", u"\"a\" = \"1\"; \"b\" = \"2\";"_s, {{u"a"_s, u"1"_s}, {u"b"_s, u"2"_s}}},
        {"unquoted strings", u"key_1 = value.with/$:-chars;"_s, {{u"key_1"_s, u"value.with/$:-chars"_s}}},
        {"single quotes", u"'it\"s' = 'x';"_s, {{u"it\"s"_s, u"x"_s}}},
        {"key shorthand", u"\"Cancel\";"_s, {{u"Cancel"_s, u"Cancel"_s}}},
        {"simple escapes", uR"("a" = "\"q\" \\ \n\t\r\a\b\f\v\z";)"_s, {{u"a"_s, u"\"q\" \\ \n\t\r\a\b\f\v" "z"_s}}},
        {"escaped line feed", u"\"a\" = \"x\\\ny\";"_s, {{u"a"_s, u"x\ny"_s}}},
        {"\\U with four hex digits", uR"("a" = "\U00e9\U65E5";)"_s, {{u"a"_s, u"é日"_s}}},
        {"\\U stops at a non-hex digit", uR"("a" = "\U41g";)"_s, {{u"a"_s, u"Ag"_s}}},
        {"\\U surrogate pair", uR"("a" = "\Ud83d\Ude00";)"_s, {{u"a"_s, u"😀"_s}}},
        {"octal escapes", uR"("a" = "\101\60\0071";)"_s, {{u"a"_s, u"A0\a1"_s}}},
        {"octal above 127 is NeXTSTEP", uR"("a" = "\341\351\373";)"_s, {{u"a"_s, u"ÆØß"_s}}},
        {"later key wins", u"\"a\" = \"1\";\n\"a\" = \"2\";"_s, {{u"a"_s, u"2"_s}}},
        {"empty value", u"\"a\" = \"\";"_s, {{u"a"_s, QString()}}},
        {"unicode line separators are blanks", u"\"a\"\u2028=\u2029\"b\";"_s, {{u"a"_s, u"b"_s}}},
        {"slash inside an unquoted string", u"a/b = c;"_s, {{u"a/b"_s, u"c"_s}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<StringsFile::Table> table = StringsFile::parse(c.text);
        ASSERT_TRUE(table.has_value());
        EXPECT_EQ(*table, c.expected);
    }
}

TEST(StringsFile, RefusesInvalidTextWithTheLineOfTheFault)
{
    struct Case {
        const char* name;
        QString text;
        int line;
    };
    const Case cases[] = {
        {"unterminated quote", u"\"a\" = \"b\";\n\"c\" = \"d;\n\n"_s, 2},
        {"missing semicolon", u"\"a\" = \"b\"\n\"c\" = \"d\";"_s, 2},
        {"missing semicolon at the end", u"\"a\" = \"b\";\n\n\"c\" = \"d\""_s, 3},
        {"a list as value", u"\"a\" = \"b\";\n\"c\" = (\"d\", \"e\");"_s, 2},
        {"a dictionary as value", u"\n\n\"c\" = { \"d\" = \"e\"; };"_s, 3},
        {"data as value", u"\"c\" = <0fa1>;"_s, 1},
        {"no value after =", u"\"a\" = ;"_s, 1},
        {"text ends after =", u"\"a\" =\n"_s, 2},
        {"key without = or ;", u"\"a\" \"b\";"_s, 1},
        {"key at the end", u"\"a\"\n"_s, 1},
        {"unterminated comment", u"\"a\" = \"b\";\r\n/* open\r\n"_s, 2},
        {"stray character", u"\"a\" = \"b\";\n\n  } "_s, 3},
        {"backslash at the very end", u"\"a\" = \"b\\"_s, 1},
        {"lone carriage returns count as line ends", u"\"a\" = \"b\";\r\"c\" = (\r"_s, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(StringsFile::parse(c.text).has_value());
        // Both entry points must refuse the same text; only this one tells where and why.
        const auto parsed = StringsFile::parseWithError(c.text);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error().line, c.line) << parsed.error().reason.toStdString();
        EXPECT_FALSE(parsed.error().reason.isEmpty());
    }
}

TEST(StringsFile, LineReaderKeepsOrderAndSkipsWhatIsNotOneEntryPerLine)
{
    // Blanks around an entry are allowed, and the ones after the semicolon in the second entry are
    // there on purpose. Two entries on a line, a trailing comment and an entry split over lines
    // are skipped. The "\r\n" is added outside the raw string so that the "crlf" line really ends
    // that way.
    const QString text = uR"(/* comment */
"Zebra" = "Zebra";
  "with \"quotes\"" =   "tab\there" ;   
"Zebra" = "again";
"a" = "1"; "b" = "2";
"trailing" = "comment"; // here
"split" =
"over lines";
"crlf" = "line";)"_s
        + u"\r\n\"unicode \\u\" = \"日本\";\n"_s;
    const StringsFile::EntryList expected{
        {u"Zebra"_s, u"Zebra"_s},
        {u"with \"quotes\""_s, u"tab\there"_s},
        {u"Zebra"_s, u"again"_s},
        {u"crlf"_s, u"line"_s},
        {u"unicode u"_s, u"日本"_s},
    };
    EXPECT_EQ(StringsFile::entries(text), expected);
    // The full reader takes the entry with a trailing comment that the line reader skips.
    EXPECT_EQ(StringsFile::parse(u"\"trailing\" = \"comment\"; // here"_s)->value(u"trailing"_s), u"comment"_s);
}

TEST(StringsFile, UnescapesAndEscapes)
{
    // Only line feed, tab, carriage return, quote and backslash are known here. Any other escape
    // just loses its backslash, so "\101" gives "101" where the full parser reads an octal "A". A
    // single backslash at the end is dropped.
    const std::pair<QString, QString> unescapes[] = {
        {uR"(a\nb)"_s, u"a\nb"_s},
        {uR"(\t\r)"_s, u"\t\r"_s},
        {uR"(\"\\)"_s, u"\"\\"_s},
        {uR"(\u00e9)"_s, u"u00e9"_s},
        {uR"(\101)"_s, u"101"_s},
        {uR"(end\)"_s, u"end"_s},
    };
    for (const auto& [quoted, plain] : unescapes)
        EXPECT_EQ(StringsFile::unescape(quoted), plain) << quoted.toStdString();

    EXPECT_EQ(StringsFile::escape(u"a\\b\"c\nd\te\rf é"_s), uR"(a\\b\"c\nd\te\rf é)"_s);
    // The text with a real backslash before "n" would come back as a line feed if escape() did not
    // double the backslash.
    for (const QString& text : {u"\\\"\n\t\r"_s, u"\\n is not a line feed"_s, u"ends with \\"_s, QString(), u"“%@” → x"_s})
        EXPECT_EQ(StringsFile::unescape(StringsFile::escape(text)), text) << text.toStdString();
}

TEST(StringsFile, RendersWhatBothReadersReadBack)
{
    // The keys must differ from each other, because the size of the parsed table is compared with
    // the length of this list.
    const StringsFile::EntryList entries{
        {u"Cancel"_s, u"Cancel"_s},
        {u"Quote \" and \\ backslash"_s, u"Zitat \" und \\"_s},
        {u"Two\nlines\tand\rreturn"_s, u"x"_s},
        {u"“%@” of %ld"_s, u"%2$ld für „%1$@“"_s},
    };
    const QString rendered = StringsFile::render(entries, u"Translate this. Never */ close early."_s);
    EXPECT_TRUE(rendered.startsWith(u"/* Translate this. Never * / close early. */\n\n\"Cancel\" = \"Cancel\";\n"_s));
    EXPECT_TRUE(rendered.endsWith(u"\";\n"_s));
    EXPECT_FALSE(rendered.endsWith(u"\n\n"_s));
    EXPECT_EQ(StringsFile::entries(rendered), entries);
    const std::optional<StringsFile::Table> table = StringsFile::parse(rendered);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->size(), entries.size());
    for (const auto& [key, value] : entries)
        EXPECT_EQ(table->value(key), value);

    // Without a note there is no comment and no blank line before the first entry. An empty list
    // still gives one line feed.
    EXPECT_EQ(StringsFile::render({{u"a"_s, u"b"_s}}, std::nullopt), u"\"a\" = \"b\";\n"_s);
    EXPECT_EQ(StringsFile::render({}, std::nullopt), u"\n"_s);
}
