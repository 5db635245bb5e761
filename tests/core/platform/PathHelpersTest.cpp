/*
 * Checks three small helpers: path rules on plain text, the equality of mount keys, and a table
 * that maps enum values to names and back. Several path rules are run on bytes and again on
 * QString views, and both forms must give the same answer.
 */
#include "core/platform/BytePath.h"
#include "core/platform/FileStat.h"
#include "core/platform/NameTable.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(BytePath, JoinsWithOneSlash)
{
    EXPECT_EQ(BytePath::join(QByteArray("/"), "a"), "/a");
    EXPECT_EQ(BytePath::join(QByteArray("/x"), "a"), "/x/a");
    EXPECT_EQ(BytePath::join(QByteArrayView("/x/"), QByteArrayView("a")), "/x/a");
    EXPECT_EQ(BytePath::join(QByteArray("/x"), QByteArray("caf\xe9")), "/x/caf\xe9");
}

TEST(BytePath, AtOrBelowComparesWholeComponents)
{
    // /a/bc begins with the text /a/b but lies beside it, so a match must end at a slash or at the
    // end of the path. The root already ends in a slash, and an empty folder contains nothing.
    const struct {
        QByteArray path;
        QByteArray folder;
        bool expected;
    } cases[] = {
        {"/a/b", "/a/b", true}, {"/a/b/c", "/a/b", true}, {"/a/bc", "/a/b", false},
        {"/a", "/a/b", false},  {"/anything", "/", true},  {"relative", "/", false},
        {"/a/b", "", false},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(BytePath::isAtOrBelow(QByteArrayView(row.path), QByteArrayView(row.folder)), row.expected)
            << row.path.constData() << " in " << row.folder.constData();
        EXPECT_EQ(BytePath::isAtOrBelow(QStringView(QString::fromUtf8(row.path)), QStringView(QString::fromUtf8(row.folder))),
                  row.expected);
    }
}

TEST(BytePath, PlainNamesAndDotComponents)
{
    // Three dots are an ordinary name. The row with a zero byte gives its length of 3, as the
    // constructor would otherwise stop after the a.
    const struct {
        QByteArray name;
        bool plain;
    } names[] = {
        {"a", true}, {"...", true}, {".hidden", true}, {"", false}, {".", false}, {"..", false},
        {"a/b", false}, {QByteArray("a\0b", 3), false},
    };
    for (const auto& row : names) {
        EXPECT_EQ(BytePath::isPlainName(QByteArrayView(row.name)), row.plain) << row.name.constData();
        EXPECT_EQ(BytePath::isPlainName(QStringView(QString::fromUtf8(row.name))), row.plain);
    }
    // Just the last component counts, and a trailing slash doesn't hide it: /a/../ is true, /a/..b
    // is false.
    const struct {
        QByteArray path;
        bool dot;
    } paths[] = {
        {"/a/..", true}, {"/a/../", true}, {"..", true}, {"/a/.", true}, {".", true},
        {"/a/...", false}, {"/a/..b", false}, {"/", false}, {"/a", false},
    };
    for (const auto& row : paths)
        EXPECT_EQ(BytePath::endsInDotComponent(row.path), row.dot) << row.path.constData();
    // Here the component may stand anywhere in the path, first and middle included.
    for (const char* inside : {"a/../b", "../a", "a/./b", "./a"})
        EXPECT_TRUE(BytePath::hasDotComponent(inside)) << inside;
    for (const char* none : {"a/..b/c", "/a/b", "...", "a//b", ""})
        EXPECT_FALSE(BytePath::hasDotComponent(none)) << none;
}

TEST(FileStatMount, MountIdDecidesWhereBothAreKnown)
{
    // The first number is the mount id, 0 if unknown, and the second the device. This equality
    // isn't transitive: {1, 5} and {2, 5} differ, yet by the device rule both equal {0, 5}, so
    // keys with unknown ids can't be sorted into groups by it.
    const struct {
        FileStat::MountKey a;
        FileStat::MountKey b;
        bool same;
    } cases[] = {
        {{1, 5}, {1, 5}, true},
        {{1, 5}, {2, 5}, false}, // bind mounts of one device
        {{0, 5}, {2, 5}, true},  // no mount id: the device decides
        {{0, 5}, {0, 6}, false},
    };
    for (const auto& row : cases)
        EXPECT_EQ(row.a == row.b, row.same);
}

namespace {

enum class Fruit { apple, pear, plum };

// plum is left out so that the test has a value without a name to ask for.
constexpr auto fruitNames = nameTable<Fruit>({{Fruit::apple, u"apple"}, {Fruit::pear, u"pear"}});

} // namespace

TEST(NameTable, ReadsBothWays)
{
    EXPECT_EQ(fruitNames.name(Fruit::apple), u"apple"_s);
    EXPECT_EQ(fruitNames.name(Fruit::pear), u"pear"_s);
    EXPECT_EQ(fruitNames.name(Fruit::plum), QString()); // not in the table
    EXPECT_EQ(fruitNames.value(u"pear"), Fruit::pear);
    EXPECT_EQ(fruitNames.value(u"Pear"), std::nullopt); // raw values are exact
    EXPECT_EQ(fruitNames.value(u""), std::nullopt);
    // The values come back in the order of the table's rows.
    EXPECT_EQ(fruitNames.values(), (std::array{Fruit::apple, Fruit::pear}));
}
