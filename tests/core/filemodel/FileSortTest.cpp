/*
 * Checks the order FileSort gives to lists of items built in memory, first against tables written
 * by hand and then against its own pairwise comparison on a long random list. The helpers make
 * items with chosen or absent sizes, dates and types, and names() reduces a sorted list to
 * something easy to compare. Across the tables folders stay ahead of files in both directions,
 * packages sort among the files, and ties fall back to the name and then to input order.
 */
#include "core/filemodel/DirectoryListing.h"
#include "core/filemodel/FileSort.h"

#include "FileSystemFixture.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using Key = FileSort::Key;

namespace {

// A fixed hour in UTC keeps the values the same in any time zone. The day must lie within January,
// 1 to 31, or the date is invalid.
QDateTime day(int d)
{
    return QDateTime(QDate(2024, 1, d), QTime(12, 0), Qt::UTC);
}

// An absent optional stands for a value that is not known, which the sort must place without
// reading it. Nothing is created under /x/.
FileItem file(const QString& name, std::optional<qint64> size, std::optional<QDateTime> modified = {},
              std::optional<QString> type = {}, std::optional<QDateTime> added = {})
{
    FileItem item;
    item.url = QUrl::fromLocalFile(u"/x/"_s + name);
    item.name = name;
    item.kind = ItemKind::file;
    item.byteSize = size;
    item.modifiedAt = modified;
    item.addedAt = added;
    item.typeDescription = type;
    return item;
}

// The item is taken by value, so the caller's copy keeps its kind and size. The size is cleared
// but dates and type stay, so folders tie under the size key and can still differ by date.
FileItem withKind(FileItem item, ItemKind kind)
{
    item.kind = kind;
    item.byteSize.reset();
    return item;
}

// A mixed list: two folders, a package, files of two types with sizes and dates.
QList<FileItem> sample()
{
    // "b" and "a9" share a size and a date, and "b" comes first here, so a result with "a9" ahead
    // proves that the name fallback ran and not just a stable sort.
    return {
        file(u"b"_s, 10, day(3), u"text"_s, day(1)),
        withKind(file(u"Zeta"_s, {}, day(9), u"folder"_s), ItemKind::folder),
        file(u"a10"_s, 0, {}, u"image"_s, day(5)),
        file(u"A"_s, 300, day(1), {}, {}),
        withKind(file(u"Tool.app"_s, {}, day(2), u"folder"_s), ItemKind::package),
        file(u"a9"_s, 10, day(3), u"image"_s, day(2)),
        withKind(file(u"alpha"_s, {}, {}, u"folder"_s), ItemKind::folder),
    };
}

} // namespace

TEST(FileSort, KeysAndDirections)
{
    struct Case {
        FileSort sort;
        QStringList expected;
    };
    // Size ascending, traced: the folders have no size and order by name, then come Tool.app at
    // -1, a10 at 0, a9 and b at 10, and A at 300. Digits in names compare by value, so a9 precedes
    // a10.
    const Case cases[] = {
        {{Key::name, true}, {u"alpha"_s, u"Zeta"_s, u"A"_s, u"a9"_s, u"a10"_s, u"b"_s, u"Tool.app"_s}},
        {{Key::name, false}, {u"Zeta"_s, u"alpha"_s, u"Tool.app"_s, u"b"_s, u"a10"_s, u"a9"_s, u"A"_s}},
        // Absent sizes count as -1: the package comes before the empty file.
        {{Key::size, true}, {u"alpha"_s, u"Zeta"_s, u"Tool.app"_s, u"a10"_s, u"a9"_s, u"b"_s, u"A"_s}},
        // Descending reverses the key, never the name fallback (a9 before b).
        {{Key::size, false}, {u"alpha"_s, u"Zeta"_s, u"A"_s, u"a9"_s, u"b"_s, u"a10"_s, u"Tool.app"_s}},
        // No date counts as older than any date.
        {{Key::modified, true}, {u"alpha"_s, u"Zeta"_s, u"a10"_s, u"A"_s, u"Tool.app"_s, u"a9"_s, u"b"_s}},
        {{Key::modified, false}, {u"Zeta"_s, u"alpha"_s, u"a9"_s, u"b"_s, u"Tool.app"_s, u"A"_s, u"a10"_s}},
        {{Key::added, true}, {u"alpha"_s, u"Zeta"_s, u"A"_s, u"Tool.app"_s, u"b"_s, u"a9"_s, u"a10"_s}},
        {{Key::added, false}, {u"alpha"_s, u"Zeta"_s, u"a10"_s, u"a9"_s, u"b"_s, u"A"_s, u"Tool.app"_s}},
        // Kind orders by description; no description sorts first.
        {{Key::kind, true}, {u"alpha"_s, u"Zeta"_s, u"A"_s, u"Tool.app"_s, u"a9"_s, u"a10"_s, u"b"_s}},
        {{Key::kind, false}, {u"alpha"_s, u"Zeta"_s, u"b"_s, u"a9"_s, u"a10"_s, u"Tool.app"_s, u"A"_s}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(c.sort.sorted(sample())), c.expected)
            << FileSort::toString(c.sort.key).toStdString() << (c.sort.ascending ? " up" : " down");
    }
}

TEST(FileSort, SmallListsAndStability)
{
    EXPECT_TRUE(FileSort().sorted({}).isEmpty());
    const QList<FileItem> one = {file(u"x"_s, 1)};
    EXPECT_EQ(FileSort().sorted(one), one);

    // Names equal under the standard order keep their input order.
    QList<FileItem> equal = {file(u"x1"_s, 5), file(u"X01"_s, 5), file(u"x01"_s, 5)};
    // Case and leading zeros do not tell these names apart. Descending order must therefore swap
    // the comparison and not reverse a finished list, which would turn the equal items around.
    for (FileSort sort : {FileSort{Key::name, true}, FileSort{Key::name, false}, FileSort{Key::size, false}})
        EXPECT_EQ(names(sort.sorted(equal)), (QStringList{u"x1"_s, u"X01"_s, u"x01"_s}));
}

TEST(FileSort, KeyedSortMatchesTheComparison)
{
    // Long lists go through precomputed keys; the order must be the comparison's.
    QRandomGenerator random(7);
    // The stems differ by case, accent, space or underscore, and "x0" adds a leading zero to the
    // number, which are the places where a precomputed key could part from the comparison.
    const QStringList stems = {u"a"_s, u"A"_s, u"b"_s, u"file "_s, u"File_"_s, u"é"_s, u"e"_s, u"x0"_s, u""_s};
    const QStringList types = {u"text"_s, u"Text"_s, u"image"_s, u"PDF document"_s};
    QList<FileItem> items;
    // Nine stems and sixty numbers give at most 540 names, so 3000 items hold many duplicates and
    // stability is tested too.
    for (int i = 0; i < 3000; ++i) {
        const QString name = stems[random.bounded(stems.size())] + QString::number(random.bounded(60));
        std::optional<qint64> size;
        // Zero means absent here, so about one item in four has no size.
        if (random.bounded(4))
            size = random.bounded(5);
        std::optional<QDateTime> modified;
        if (random.bounded(4))
            modified = day(1 + random.bounded(5));
        std::optional<QString> type;
        if (random.bounded(5))
            type = types[random.bounded(types.size())];
        FileItem item = file(name, size, modified, type, modified);
        if (random.bounded(8) == 0)
            item = withKind(item, ItemKind::folder);
        items.append(item);
    }
    for (Key key : {Key::name, Key::modified, Key::added, Key::kind, Key::size}) {
        for (bool ascending : {true, false}) {
            const FileSort sort{key, ascending};
            QList<FileItem> expected = items;
            // The reference must be a stable sort, since whole items are compared below and two of
            // the same name may differ in size or date.
            std::stable_sort(expected.begin(), expected.end(),
                             [&](const FileItem& a, const FileItem& b) { return sort.areInIncreasingOrder(a, b); });
            EXPECT_EQ(sort.sorted(items), expected) << FileSort::toString(key).toStdString() << ascending;
        }
    }
}

TEST(FileSort, RawValuesAndDefault)
{
    EXPECT_EQ(FileSort::keyFromString(u"size"), Key::size);
    // Raw values are case-sensitive, and an unknown one gives no key instead of a default.
    EXPECT_EQ(FileSort::keyFromString(u"Size"), std::nullopt);
    for (Key key : {Key::name, Key::modified, Key::added, Key::kind, Key::size})
        EXPECT_EQ(FileSort::keyFromString(FileSort::toString(key)), key);
    EXPECT_EQ(FileSort::defaultSort(), (FileSort{Key::name, true}));

    EXPECT_TRUE(DirectoryListing::listingOrder(withKind(file(u"z"_s, {}), ItemKind::folder), file(u"a"_s, 1)));
    EXPECT_TRUE(DirectoryListing::listingOrder(file(u"a9"_s, 1), file(u"a10"_s, 1)));
    // Case alone does not put "A" before "a".
    EXPECT_FALSE(DirectoryListing::listingOrder(file(u"A"_s, 1), file(u"a"_s, 1)));
}
