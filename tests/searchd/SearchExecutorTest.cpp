/*
 * Tests the scan on small indexes built in memory, without an engine or files on disk. A helper
 * parses the text, runs the scan without a thread pool and turns the paths into strings. The cases
 * cover which matches survive a limit when many rank equally, and how glob patterns treat
 * characters of several bytes.
 */
#include "searchd/SearchExecutor.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>

namespace {

QStringList run(const NameIndex& index, const char* text, int64_t limit, uint64_t* total = nullptr)
{
    const auto query = SearchQuery::parse(text, true);
    EXPECT_TRUE(query.has_value());
    std::atomic<bool> cancel{false};
    const SearchOutcome outcome = SearchExecutor::run(index, *query, limit, cancel, nullptr, nullptr);
    if (total)
        *total = outcome.total;
    QStringList out;
    for (const QByteArray& p : outcome.paths)
        out.append(QString::fromUtf8(p));
    return out;
}

} // namespace

TEST(SearchExecutor, ManyTiesAtTheLimitAreCutInPathOrder)
{
    NameIndex index;
    const uint32_t top = index.addTop("/r");
    // Folder b is added before a, and the names below in falling order, so the order of insertion
    // differs from the path order the result must have.
    const uint32_t b = index.add(top, "b", EntryKind::Folder);
    const uint32_t a = index.add(top, "a", EntryKind::Folder);
    QStringList expected;
    for (int i = 89; i >= 0; --i) {
        const std::string name = "tie-" + std::to_string(10 + i) + ".txt"; // all of one length
        index.add(b, name, EntryKind::File);
        index.add(a, name, EntryKind::File);
        expected.append(QString::fromStdString("/r/a/" + name));
    }
    index.add(top, "tie", EntryKind::File); // the exact name comes first
    expected.sort();
    uint64_t total = 0;
    // After the exact name, five places are left. They go to /r/a/tie-10.txt up to tie-14.txt, so
    // `expected` needs no names from b.
    EXPECT_EQ(run(index, "tie", 6, &total), QStringList{"/r/tie"} + expected.mid(0, 5));
    // Ninety names in each of two folders and the exact one: 2 * 90 + 1.
    EXPECT_EQ(total, 181u);
    EXPECT_EQ(run(index, "tie", 300).size(), 181);
}

TEST(SearchExecutor, GlobsHonourCharactersNotBytes)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // "ä" and "é" take two bytes in UTF-8 but must satisfy a single "?". The byte 0xff is not
    // valid UTF-8 and still counts as one character. "*" also matches an empty name.
    const Case cases[] = {
        {"a?c", "abc", true},   {"a?c", "ac", false},      {"a?c", "aäc", true}, {"*.jpg", "x.jpg", true},
        {"*.jpg", "x.jpgx", false}, {"*a*b*", "xxaxxbxx", true}, {"a*", "", false}, {"*", "", true},
        {"**?", "é", true},     {"?", "\xff", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchQuery::globMatches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}
