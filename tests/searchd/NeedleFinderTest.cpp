/*
 * Checks the byte search and the threaded name scan against plain, slower answers. A seeded arena
 * of names is searched with NeedleFinder and with memmem over the same ranges, and both must give
 * the same offset. A large random index is then scanned with and without a thread pool, and both
 * results must agree with a count made by walking over its names.
 */
#include "searchd/NeedleFinder.h"
#include "searchd/SearchExecutor.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>

namespace {

// What memmem() answers over text[from, to).
size_t memmemAt(const std::string& text, size_t from, size_t to, const QByteArray& needle)
{
    // The needle's own length is passed, so zero bytes inside it count. The hit is measured from
    // the start of the text, not from `from`, to match what find() returns.
    const void* hit = ::memmem(text.data() + from, to - from, needle.constData(), size_t(needle.size()));
    return hit ? size_t(static_cast<const char*>(hit) - text.data()) : NeedleFinder::NotFound;
}

// An arena of names as the index keeps them: "\0name\0name\0...".
std::string arenaOf(int names, unsigned seed)
{
    const char* stems[] = {"report-", "IMG_", "notes ", "photo-", "file-", "Ab.c", "x", "..", "xcf"};
    const char* tails[] = {".txt", ".jpg", ".md", ".xcf", ".png", "", ".tar.gz"};
    std::mt19937 random(seed);
    // The leading zero puts a zero before the first name too, so a needle that starts with one can
    // match there.
    std::string arena(1, '\0');
    for (int i = 0; i < names; ++i) {
        arena += stems[random() % std::size(stems)];
        arena += std::to_string(random() % 5000);
        arena += tails[random() % std::size(tails)];
        arena += '\0';
    }
    return arena;
}

TEST(NeedleFinder, FindsWhatMemmemFindsFromEveryStartAndEnd)
{
    const std::string arena = arenaOf(300, 7);
    // Needles with a zero byte need an explicit length, since QByteArray would otherwise stop at
    // the first zero. Some cannot occur: no name is empty, so "\0\0" is absent, and "\0img_4"
    // differs in case from the stem "IMG_".
    const QByteArray needles[] = {
        QByteArray("4"),           QByteArray("xc"),          QByteArray("report-4"), QByteArray(".xcf\0", 5),
        QByteArray("\0img_4", 6),  QByteArray(".\0", 2),      QByteArray("..", 2),    QByteArray("\0\0", 2),
        QByteArray("-1.txt\0", 7), QByteArray("notes 12.md"), QByteArray("no such name in here at all, longer than a block"),
    };
    for (const QByteArray& needle : needles) {
        const NeedleFinder finder(needle);
        // Every start, and ends that cut a block, a name or the needle itself.
        for (size_t from = 0; from < arena.size(); from += 7) {
            // from + needle.size() leaves room for exactly one position, while from + 40 is too
            // short for the last needle of 48 bytes, so the answer there must be NotFound.
            for (const size_t to : {arena.size(), from + 1, from + 40, from + 33, from + 97, from + size_t(needle.size())}) {
                const size_t end = std::min(to, arena.size());
                ASSERT_EQ(finder.find(arena.data(), from, end), memmemAt(arena, from, end, needle))
                    << needle.toHex().constData() << " from " << from << " to " << end;
            }
        }
    }
}

TEST(SearchExecutor, AScanSplitOverThreadsFindsEveryMatchOnce)
{
    // Enough names for the scan to be split over several threads.
    NameIndex index;
    const uint32_t top = index.addTop("/r");
    std::mt19937 random(11);
    std::vector<uint32_t> folders{top};
    const char* names[] = {"Report-%d.txt", "img_%d.jpg", "notes %d.md", "drawing-%d.xcf", "file-%d.dat"};
    for (int i = 0; i < 60000; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, names[random() % std::size(names)], int(random() % 100000));
        const uint32_t parent = folders[random() % folders.size()];
        // The number i keeps folder names unique. File names are drawn at random and can repeat
        // within a folder, hence the child() check below.
        if (i % 40 == 0)
            folders.push_back(index.add(parent, std::string(name) + "-folder-" + std::to_string(i), EntryKind::Folder));
        else if (!index.child(parent, name))
            index.add(parent, name, EntryKind::File);
    }
    ASSERT_GT(index.names().size(), 600000u);

    struct Case {
        const char* query;
        bool (*matches)(std::string_view folded);
    };
    const Case cases[] = {
        {"report-4", [](std::string_view n) { return n.find("report-4") != n.npos; }},
        {"ext:xcf", [](std::string_view n) { return n.ends_with(".xcf"); }},
        {"img_1*.jpg", [](std::string_view n) { return n.starts_with("img_1") && n.ends_with(".jpg"); }},
        {"7.md|drawing-9", [](std::string_view n) { return n.find("7.md") != n.npos || n.find("drawing-9") != n.npos; }},
    };
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    std::atomic<bool> cancel{false};
    for (const Case& c : cases) {
        uint64_t expected = 0;
        for (uint32_t e = 0; e < index.count(); ++e)
            expected += !index.isTop(e) && c.matches(index.foldedName(e)) ? 1 : 0;
        // Without a match the comparisons below would hold for a scan that finds nothing.
        ASSERT_GT(expected, 0u) << c.query;
        const auto query = SearchQuery::parse(c.query, true);
        ASSERT_TRUE(query.has_value());
        // The limit is far above the number of names, so no path is cut and the two lists can be
        // compared whole, order included.
        const SearchOutcome parallel = SearchExecutor::run(index, *query, 1 << 30, cancel, &pool, nullptr);
        const SearchOutcome serial = SearchExecutor::run(index, *query, 1 << 30, cancel, nullptr, nullptr);
        EXPECT_EQ(parallel.total, expected) << c.query;
        EXPECT_EQ(serial.total, expected) << c.query;
        EXPECT_EQ(parallel.paths, serial.paths) << c.query;
        EXPECT_EQ(uint64_t(parallel.paths.size()), expected) << c.query;
    }
}

} // namespace
