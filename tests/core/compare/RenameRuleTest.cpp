/*
 * Checks how a rename rule turns an item and its index into a new name, and how a rule goes to
 * JSON and comes back. Small builders make one rule of each kind, and tables of cases run them
 * through newName, toJson and fromJson. The naming table needs real entries on disk, because the
 * point where a name is split from its extension depends on what stands at the path. The reading
 * table compares error texts word for word, so a change of wording in the rule has to be made here
 * too.
 */
#include "core/compare/RenameRule.h"

#include "core/platform/BytePath.h"

#include "tests/support/TestFiles.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

using namespace Qt::StringLiterals;
using namespace TestFiles;

namespace {

// The last two arguments are both bool, so a swapped pair still compiles: case sensitivity comes
// first, then whether find is a pattern.
RenameRule replaceRule(const QString& find, const QString& with, bool caseSensitive, bool regex)
{
    return RenameRule{RenameRule::Replace{find, with, caseSensitive, regex}};
}

// start is the number given to the item at index 0, and digits is the least width, filled with
// zeros: start 1, digits 3 and index 2 give 003.
RenameRule numberRule(const QString& base, int64_t start, int64_t digits)
{
    return RenameRule{RenameRule::Number{base, start, digits}};
}

RenameRule affixRule(const QString& prefix, const QString& suffix)
{
    return RenameRule{RenameRule::Affix{prefix, suffix}};
}

} // namespace

TEST(RenameRuleTest, newNamesOfEachCase)
{
    // Only the suffix cases name these three entries. The other names in the table are never made,
    // so their rules run on paths where nothing stands.
    const QByteArray folder = scratch("names");
    ASSERT_EQ(::mkdir(QByteArray(folder + "/Photos 2024.06").constData(), 0755), 0);
    ASSERT_EQ(::mkdir(QByteArray(folder + "/Tool.app").constData(), 0755), 0);
    // A link is split like a file even where it leads to a folder: v1.2 becomes v1-old.2, while
    // the folder itself keeps its dot and takes the suffix at the very end.
    ASSERT_EQ(::symlink("Photos 2024.06", QByteArray(folder + "/v1.2").constData()), 0);

    struct Case {
        const char* what;
        RenameRule rule;
        const char* name;
        int64_t index;
        // Nothing where the rule can give no name, as with a broken pattern. A name the rule
        // leaves unchanged is still a result and is given back as it was.
        std::optional<QString> expected;
    };
    const std::optional<QString> none;
    // An empty find leaves the name alone even as a pattern, where it would otherwise match at
    // every position. Digits only pad and never cut, so 1000 with three digits stays 1000.
    // INT64_MAX at index 1 gives no name instead of a wrapped sum.
    const Case cases[] = {
        {"an empty find", replaceRule(u""_s, u"X"_s, false, true), "img_0042.JPG", 0, u"img_0042.JPG"_s},
        {"an unclosed group", replaceRule(u"(ab"_s, u"X"_s, false, true), "ab.txt", 0, none},
        {"a group the pattern lacks", replaceRule(u"a"_s, u"$3"_s, false, true), "ab.txt", 0, none},
        {"plain text, any case", replaceRule(u"IMG"_s, u"Photo"_s, false, false), "img_0042.JPG", 0, u"Photo_0042.JPG"_s},
        {"plain text, exact case", replaceRule(u"IMG"_s, u"Photo"_s, true, false), "img_0042.JPG", 0, u"img_0042.JPG"_s},
        {"the extension is never searched", replaceRule(u"jpg"_s, u"x"_s, false, false), "a.jpg", 0, u"a.jpg"_s},
        {"groups swapped", replaceRule(uR"((\d+)-(\d+))"_s, u"$2-$1"_s, false, true), "scan 12-34.png", 0,
         u"scan 34-12.png"_s},
        {"a pattern, any case", replaceRule(u"^img"_s, u"Photo"_s, false, true), "IMG_1.jpg", 0, u"Photo_1.jpg"_s},
        {"a pattern, exact case", replaceRule(u"^img"_s, u"Photo"_s, true, true), "IMG_1.jpg", 0, u"IMG_1.jpg"_s},
        {"an escaped dollar", replaceRule(u"a"_s, uR"(\$0)"_s, true, true), "a.txt", 0, u"$0.txt"_s},
        {"every match", replaceRule(u"o"_s, u"0"_s, true, true), "foo boo.txt", 0, u"f00 b00.txt"_s},
        {"numbered, base trimmed", numberRule(u"  Holiday "_s, 1, 3), "x.jpg", 0, u"Holiday 001.jpg"_s},
        {"numbered by index", numberRule(u"  Holiday "_s, 1, 3), "y.jpg", 2, u"Holiday 003.jpg"_s},
        {"numbered, no base", numberRule(u""_s, 1, 3), "z.jpg", 1, u"002.jpg"_s},
        {"numbered, nothing cut", numberRule(u"n"_s, 1000, 3), "z.jpg", 0, u"n 1000.jpg"_s},
        {"numbered, no padding", numberRule(u"n"_s, 7, 0), "z", 0, u"n 7"_s},
        {"numbered past the 64-bit range", numberRule(u"n"_s, INT64_MAX, 1), "z", 1, none},
        {"padded beyond any name", numberRule(u"n"_s, 1, 1'000'000'000'000), "z", 0, none},
        {"a suffix on a file", affixRule(u""_s, u"-old"_s), "report.pdf", 0, u"report-old.pdf"_s},
        {"a suffix on a package", affixRule(u""_s, u"-old"_s), "Tool.app", 0, u"Tool-old.app"_s},
        {"a suffix on a plain folder", affixRule(u""_s, u"-old"_s), "Photos 2024.06", 0, u"Photos 2024.06-old"_s},
        {"a suffix on a link to a folder", affixRule(u""_s, u"-old"_s), "v1.2", 0, u"v1-old.2"_s},
        {"a prefix, nothing trimmed", affixRule(u" new "_s, u""_s), "a.txt", 0, u" new a.txt"_s},
        {"upper case", RenameRule{RenameRule::CaseStyle::upper}, "archive.tar.gz", 0, u"ARCHIVE.TAR.gz"_s},
        {"upper case, full mapping", RenameRule{RenameRule::CaseStyle::upper}, "straße.txt", 0, u"STRASSE.txt"_s},
        {"title case", RenameRule{RenameRule::CaseStyle::title}, "my summer TRIP.txt", 0, u"My Summer Trip.txt"_s},
        {"lower case, already lower", RenameRule{RenameRule::CaseStyle::lower}, "notes.md", 0, u"notes.md"_s},
        {"lower case, no locale", RenameRule{RenameRule::CaseStyle::lower}, "ISTANBUL.JPG", 0, u"istanbul.JPG"_s},
        {"a leading dot is no extension", RenameRule{RenameRule::CaseStyle::upper}, ".bashrc", 0, u".BASHRC"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rule is given the whole location and not just the name, since it has to tell a
        // folder from a file or a link.
        const QUrl item = url(BytePath::join(folder, QByteArray(c.name)));
        EXPECT_EQ(c.rule.newName(item, c.index), c.expected);
    }
}

TEST(RenameRuleTest, writesOneKeyPerCaseAndReadsItBack)
{
    struct Case {
        RenameRule rule;
        // The keys stand in alphabetical order because QJsonObject keeps them sorted, so the text
        // compares exactly whatever order toJson inserts them in.
        const char* json;
    };
    const Case cases[] = {
        {replaceRule(u"IMG"_s, u"Photo"_s, false, true),
         R"({"replace":{"caseSensitive":false,"find":"IMG","regex":true,"with":"Photo"}})"},
        {numberRule(u"Holiday"_s, 1, 3), R"({"number":{"base":"Holiday","digits":3,"start":1}})"},
        {affixRule(u""_s, u"-old"_s), R"({"affix":{"prefix":"","suffix":"-old"}})"},
        {RenameRule{RenameRule::CaseStyle::title}, R"({"changeCase":{"_0":"title"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(QJsonDocument(c.rule.toJson()).toJson(QJsonDocument::Compact), QByteArray(c.json));
        // Reads the literal text above, so each direction is held to the same fixed form.
        const auto read = RenameRule::fromJson(QJsonDocument::fromJson(c.json).object());
        ASSERT_TRUE(read.has_value()) << read.error().detail.toStdString();
        EXPECT_EQ(*read, c.rule);
    }
}

TEST(RenameRuleTest, readingErrors)
{
    // Only keys that name a kind of rule are counted: two of them, none, or a lone unknown key all
    // give this text, while "note" beside "affix" is passed over.
    const QString wrongCount = u"Invalid number of keys found, expected one."_s;
    struct Case {
        const char* json;
        std::optional<QString> detail; // nothing: reads
    };
    // Numbers must be whole JSON numbers: 1.5 is refused for start, and so is the string "3" for
    // digits.
    const Case cases[] = {
        {R"({"replace":{"find":"a","with":"b","caseSensitive":true,"regex":false},"affix":{"prefix":"","suffix":""}})",
         wrongCount},
        {R"({})", wrongCount},
        {R"({"other":1})", wrongCount},
        {R"({"affix":{"prefix":"p","suffix":"s"},"note":"kept aside"})", std::nullopt},
        {R"({"replace":{"find":"a","with":"b","caseSensitive":true}})", u"No value associated with key \"regex\"."_s},
        {R"({"number":{"base":"b","start":1,"digits":"3"}})", u"Expected to decode Int64 for key \"digits\"."_s},
        {R"({"number":{"base":"b","start":1.5,"digits":3}})", u"Expected to decode Int64 for key \"start\"."_s},
        {R"({"affix":{"prefix":1,"suffix":""}})", u"Expected to decode String for key \"prefix\"."_s},
        {R"({"changeCase":{"_0":"shout"}})", u"Cannot initialize CaseStyle from invalid String value shout."_s},
        {R"({"changeCase":"upper"})", u"Expected to decode Dictionary for key \"changeCase\"."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto read = RenameRule::fromJson(QJsonDocument::fromJson(c.json).object());
        if (!c.detail) {
            EXPECT_TRUE(read.has_value());
            // A result that holds a value has no error to ask for, so the checks below are left
            // out.
            continue;
        }
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().detail, *c.detail);
    }
}
