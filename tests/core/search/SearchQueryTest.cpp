/*
 * Checks how SearchQuery::parse turns typed text into name terms, a scope and filter limits, and
 * which texts it refuses. Most tests go through parsed(), which folds case, and compare terms with
 * ones built by word(). Scope paths get two tests of their own, since quotes and blanks inside a
 * folder name make the end of the path ambiguous; one of them writes paths with
 * SearchScope::queryPath and reads them back. The last test checks size limits by applying them to
 * sizes around each boundary.
 */
#include "core/search/SearchQuery.h"
#include "core/search/SearchScope.h"

#include <QDate>
#include <QDateTime>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Builds the term expected for one word: a single alternative, marked as a glob if it holds * or ?
// and as a path if it holds a slash. The text is taken as it is, so with folding on the caller
// passes lower case, as in word("img_*.jpg") for IMG_*.JPG.
NameTerm word(const char* text, bool negated = false)
{
    const QByteArray t(text);
    return NameTerm{{NamePattern{t, t.contains('*') || t.contains('?'), t.contains('/')}}, negated};
}

int64_t localDay(int y, int m, int d)
{
    // Asks for the start of the day instead of 00:00, which does not exist on days when the clock
    // jumps forward at midnight.
    return QDate(y, m, d).startOfDay(Qt::LocalTime).toSecsSinceEpoch();
}

// Parses with case folding. A refused text is recorded as a failure and gives an empty query, so
// the calling test can go on.
SearchQuery parsed(const char* text)
{
    const auto q = SearchQuery::parse(QByteArray(text), true);
    EXPECT_TRUE(q.has_value()) << text;
    return q.value_or(SearchQuery{});
}

} // namespace

TEST(SearchQuery, WordsAreFoldedAndGlobsRecognised)
{
    // Two spaces and a tab separate the words, and no empty term may come from the double space.
    const SearchQuery q = parsed("Report  IMG_*.JPG\tpart?");
    ASSERT_EQ(q.terms.size(), 3);
    EXPECT_EQ(q.terms[0], word("report"));
    EXPECT_EQ(q.terms[1], word("img_*.jpg"));
    EXPECT_EQ(q.terms[2], word("part?"));
    EXPECT_EQ(q.scope, SearchQuery::Scope::All);
}

TEST(SearchQuery, NegationAlternativesAndPaths)
{
    // The bar at the end of a|B| adds no empty alternative, so that term has two: a and b.
    const SearchQuery q = parsed("!tmp a|B| /Src/x");
    ASSERT_EQ(q.terms.size(), 3);
    EXPECT_EQ(q.terms[0], word("tmp", true));
    ASSERT_EQ(q.terms[1].alternatives.size(), 2);
    EXPECT_EQ(q.terms[1].alternatives[1].text, "b");
    EXPECT_TRUE(q.terms[2].alternatives[0].matchesPath);
    // A lone ! has nothing to negate and stays an ordinary word.
    EXPECT_EQ(parsed("!").terms[0], word("!"));
}

TEST(SearchQuery, ScopePrefixes)
{
    struct Case {
        const char* text;
        SearchQuery::Scope scope;
        const char* path;
        int terms;
    };
    // The scope token is taken out of the terms: "in:/home/ann " leaves none, while in "report
    // in:/x" the second token stays a word and makes two.
    const Case cases[] = {
        {"in:/home/ann report", SearchQuery::Scope::Below, "/home/ann", 1},
        {"parent:/home/ann/Documents report", SearchQuery::Scope::DirectlyIn, "/home/ann/Documents", 1},
        {"in:\"/home/ann/My Files\" report", SearchQuery::Scope::Below, "/home/ann/My Files", 1},
        {"in:/home/ann ", SearchQuery::Scope::Below, "/home/ann", 0},
        {"in:/a\tb", SearchQuery::Scope::Below, "/a", 1},              // a tab ends an unquoted path
        {"in:/a\"b c", SearchQuery::Scope::Below, "/a\"b", 1},         // quote inside, no space: unquoted
        {"report in:/x", SearchQuery::Scope::All, "", 2},              // only at the start
    };
    for (const Case& c : cases) {
        const SearchQuery q = parsed(c.text);
        EXPECT_EQ(q.scope, c.scope) << c.text;
        EXPECT_EQ(q.scopePath, QByteArray(c.path)) << c.text;
        EXPECT_EQ(q.terms.size(), c.terms) << c.text;
    }
}

TEST(SearchQuery, QuotedScopeWithQuotesInsideAsksWhichFolderExists)
{
    const QByteArray text = "in:\"/a \"b\" c\" word";
    const auto plain = SearchQuery::parse(text, true);
    ASSERT_TRUE(plain);
    // With no folder check, the first quote followed by a space closes the path. That is the one
    // after b, so the path is cut to /a "b.
    EXPECT_EQ(plain->scopePath, "/a \"b");
    // With a check, the longer reading wins because the folder it names exists, and only the text
    // after it becomes a term.
    const auto known = SearchQuery::parse(text, true, [](const QByteArray& p) { return p == "/a \"b\" c"; });
    ASSERT_TRUE(known);
    EXPECT_EQ(known->scopePath, "/a \"b\" c");
    ASSERT_EQ(known->terms.size(), 1);
    EXPECT_EQ(known->terms[0], word("word"));
}

// What the client writes for a folder the service reads back as that very
// folder, whatever the name holds and whichever other folders are indexed.
TEST(SearchQuery, EveryScopePathTheClientWritesReadsBack)
{
    const QString names[] = {
        u"/plain"_s,   u"/a b"_s,     u"/a\tb"_s,     u"/a\nb"_s,  u"/a\rb"_s,        u"/a\vb"_s,
        u"/a\fb"_s,    u"/a\x01b"_s,  u"/a\x7f"_s,    u"/a\"b"_s,  u"/a\" b"_s,       u"/a\" b\" c"_s,
        u"/a\\b"_s,   u"/a\\"_s,     u"/a\\\" b"_s, u"/a\""_s,   u"/a\\\\ \"\t"_s,
    };
    for (const QString& name : names) {
        const QByteArray path = name.toUtf8();
        const QByteArray text = "in:" + SearchScope::queryPath(name).toUtf8() + " word";
        // "/a" is a folder too: a path cut short there would still name one.
        for (const auto& indexed : {std::function<bool(const QByteArray&)>(),
                                    std::function<bool(const QByteArray&)>([](const QByteArray& p) { return p == "/a"; })}) {
            const auto query = SearchQuery::parse(text, true, indexed);
            ASSERT_TRUE(query) << text.constData();
            EXPECT_EQ(query->scopePath, path) << text.constData();
            // The word written after the path must come back as the only term: none would mean the
            // path swallowed it, more would mean the path ended too early.
            ASSERT_EQ(query->terms.size(), 1) << text.constData();
            EXPECT_EQ(query->terms[0], word("word"));
        }
    }
}

TEST(SearchQuery, FilterTokens)
{
    // Covers each filter once. Extensions are folded, lose a leading dot and skip empty pieces, so
    // JPG;.png;; gives two. The quotes keep the space inside the content text, and no token is
    // left over as a name term.
    const SearchQuery q = parsed("ext:JPG;.png;; size:>=1kb size:<=2kb dm:>=2026/12/04 content:\"Two Words\" tag:Red sort:modified");
    EXPECT_EQ(q.extensions, (QList<QByteArray>{"jpg", "png"}));
    EXPECT_EQ(q.minimumBytes, 1024u);
    EXPECT_EQ(q.maximumBytes, 2048u);
    EXPECT_EQ(q.modifiedFrom, localDay(2026, 12, 4));
    EXPECT_EQ(q.content, "two words");
    EXPECT_EQ(q.tags, (QList<QByteArray>{"red"}));
    EXPECT_TRUE(q.newestFirst);
    EXPECT_TRUE(q.terms.isEmpty());

    // A limit of zero is still a limit and must not read as "not set".
    EXPECT_EQ(parsed("size:<=0kb").maximumBytes, 0u);
    // The end date includes its whole day: the limit is the last second before 5 December begins.
    EXPECT_EQ(parsed("dm:<=2026/12/04").modifiedTo, localDay(2026, 12, 5) - 1);
    // The number times 1024 is about 1.02e20, above the 64-bit maximum of about 1.8e19, so the
    // limit stops at that maximum instead of wrapping.
    EXPECT_EQ(parsed("size:>=99999999999999999kb").minimumBytes, UINT64_MAX);
    // An unknown key is an ordinary word (names may hold colons).
    EXPECT_EQ(parsed("note:1").terms[0], word("note:1"));
}

TEST(SearchQuery, CaseSensitiveKeepsCase)
{
    const auto q = SearchQuery::parse("Report ext:JPG", false);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->terms[0].alternatives[0].text, "Report");
    EXPECT_EQ(q->extensions[0], "JPG");
}

TEST(SearchQuery, BadTokensAreRefusedWithTheirText)
{
    // Refused here are values that do not parse, a size or date without an operator, a size below
    // zero bytes, lists and tags with nothing in them, an unknown sort key, a relative scope path
    // and an unclosed quote.
    for (const char* text : {"size:>=abc", "size:1kb", "size:<0kb", "dm:>=yesterday", "dm:2026/12/04", "ext:;",
                             "tag:", "sort:size", "in:relative/path x", "in:\"/unterminated x"}) {
        const auto q = SearchQuery::parse(QByteArray(text), true);
        EXPECT_FALSE(q.has_value()) << text;
    }
    EXPECT_TRUE(SearchQuery::parse("size:>=abc", true).error().contains("size:>=abc"));
}

// Bytes are compared with the number times its unit for every operator, so
// exactly one of <, = and > holds for any file, and <= and >= agree with them.
TEST(SearchQuery, SizeComparisonsAgreeForEveryUnit)
{
    // Applies the limits as inclusive bounds, where a missing one admits every size. A strict
    // operator therefore has to move its bound by one byte: size:<2kb must give a maximum of 2047.
    const auto holds = [](const SearchQuery& q, uint64_t size) {
        return !(q.minimumBytes && size < *q.minimumBytes) && !(q.maximumBytes && size > *q.maximumBytes);
    };
    const struct {
        const char* suffix;
        uint64_t unit;
    } units[] = {{"b", 1}, {"", 1}, {"kb", 1024}, {"mb", 1024 * 1024}, {"gb", 1024ull * 1024 * 1024}};
    for (const auto& unit : units) {
        // Counts start at 1, so value - 1 does not wrap below zero and "<" never asks for less
        // than zero bytes, which is refused.
        for (const uint64_t count : {uint64_t(1), uint64_t(2), uint64_t(7)}) {
            const uint64_t value = count * unit.unit;
            const auto parsed = [&](const char* op) {
                const QByteArray text = QByteArray("size:") + op + QByteArray::number(count) + unit.suffix;
                const auto q = SearchQuery::parse(text, true);
                EXPECT_TRUE(q) << text.constData();
                return q.value_or(SearchQuery());
            };
            const SearchQuery below = parsed("<"), equal = parsed("="), above = parsed(">");
            const SearchQuery atMost = parsed("<="), atLeast = parsed(">=");
            // The larger sizes catch rounding to whole units: 1536 bytes against 1kb must count as
            // above it, not equal to it.
            for (const uint64_t size : {value - 1, value, value + 1, value + value / 2, value * 2 - 1}) {
                SCOPED_TRACE(QByteArray(QByteArray::number(count) + unit.suffix + " against " + QByteArray::number(size)).constData());
                EXPECT_EQ(int(holds(below, size)) + int(holds(equal, size)) + int(holds(above, size)), 1);
                EXPECT_EQ(holds(below, size), size < value);
                EXPECT_EQ(holds(equal, size), size == value);
                EXPECT_EQ(holds(above, size), size > value);
                EXPECT_EQ(holds(atMost, size), size <= value);
                EXPECT_EQ(holds(atLeast, size), size >= value);
            }
        }
    }
}
