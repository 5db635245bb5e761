/*
 * Exercises the in-memory tree of names: folding, lookup by parent and by full path, removal,
 * compaction, grafting and growth. Entries are addressed by the numbers that adding returns, and
 * the tests follow these through operations that renumber them. After compact or graft, the
 * returned table has to translate an old number before it is used again.
 */
#include "searchd/NameIndex.h"

#include <gtest/gtest.h>

namespace {
std::string_view sv(const char* s)
{
    return std::string_view(s);
}
} // namespace

TEST(NameIndex, FoldingKeepsByteLength)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Each capital sigma folds to the same letter, even at the end of a word, where Greek writes
    // another form. The last literal is split because a hex escape would otherwise swallow the A
    // as a further digit.
    const Case cases[] = {
        {"ABC.Txt", "abc.txt"},
        {"ÄÖÜ", "äöü"},
        {"ΣΑΣ", "σασ"},
        {"İx", "İx"},            // its lower case is longer: kept as it is
        {"\xff\xfe" "A", "\xff\xfe" "a"}, // bytes that are not UTF-8 stay
    };
    for (const Case& c : cases) {
        const QByteArray folded = NameIndex::fold(sv(c.in));
        EXPECT_EQ(folded, QByteArray(c.out)) << c.in;
        EXPECT_EQ(folded.size(), qsizetype(strlen(c.in)));
    }
}

TEST(NameIndex, ChildrenPathsAndFind)
{
    NameIndex index;
    const uint32_t top = index.addTop(sv("/home/ann"));
    const uint32_t docs = index.add(top, sv("Documents"), EntryKind::Folder);
    const uint32_t file = index.add(docs, sv("a.txt"), EntryKind::File);
    EXPECT_EQ(index.child(top, sv("Documents")), docs);
    EXPECT_EQ(index.child(docs, sv("a.txt")), file);
    EXPECT_FALSE(index.child(top, sv("a.txt")));
    EXPECT_EQ(index.path(file), "/home/ann/Documents/a.txt");
    EXPECT_EQ(index.find(sv("/home/ann/Documents/a.txt")), file);
    // A trailing slash still finds the top, while "/home/annex" must not match merely because it
    // begins with the same characters.
    EXPECT_EQ(index.find(sv("/home/ann/")), top);
    EXPECT_FALSE(index.find(sv("/home/annex")));
    EXPECT_FALSE(index.find(sv("/home/ann/Documents/b.txt")));
    // Three entries exist, but the top does not count as an item.
    EXPECT_EQ(index.itemCount(), 2u);
    // One byte past a name's start is still inside that name, so entryAt must map offsets within a
    // name, not just first bytes, to the entry.
    for (uint32_t e = 0; e < index.count(); ++e)
        EXPECT_EQ(index.entryAt(index.nameOffset(e) + 1), e);
}

TEST(NameIndex, RemoveTakesTheSubtreeAndCompactRenumbers)
{
    NameIndex index;
    const uint32_t top = index.addTop(sv("/r"));
    const uint32_t a = index.add(top, sv("a"), EntryKind::Folder);
    const uint32_t b = index.add(top, sv("b"), EntryKind::File);
    const uint32_t inner = index.add(a, sv("inner"), EntryKind::Folder);
    index.add(inner, sv("deep"), EntryKind::File);
    index.setStat(b, 42, 7);
    index.setTags(b, {"Red"});
    index.remove(a);
    // Five entries were added; removing "a" takes "inner" and "deep" along, leaving the top and
    // "b".
    EXPECT_EQ(index.liveCount(), 2u);
    EXPECT_FALSE(index.child(top, sv("a")));
    EXPECT_FALSE(index.find(sv("/r/a/inner/deep")));

    // The table has one slot per old number, dead ones included, hence five slots for two
    // survivors. Size and tags must move with "b" to its new number.
    const std::vector<uint32_t> remap = index.compact();
    ASSERT_EQ(remap.size(), 5u);
    EXPECT_EQ(remap[a], NameIndex::None);
    const uint32_t nb = remap[b];
    EXPECT_EQ(index.count(), 2u);
    EXPECT_EQ(index.path(nb), "/r/b");
    EXPECT_EQ(index.size(nb), 42u);
    ASSERT_TRUE(index.tags(nb));
    EXPECT_EQ(index.tags(nb)->value(0), "Red");
    EXPECT_EQ(index.child(remap[top], sv("b")), nb);
}

TEST(NameIndex, GraftAppendsATreeBelowAFolder)
{
    NameIndex index;
    const uint32_t top = index.addTop(sv("/r"));
    const uint32_t dir = index.add(top, sv("new"), EntryKind::Folder);
    NameIndex tree;
    const uint32_t ttop = tree.addTop(sv("/r/new"));
    const uint32_t sub = tree.add(ttop, sv("sub"), EntryKind::Folder);
    const uint32_t leaf = tree.add(sub, sv("leaf.txt"), EntryKind::File);
    tree.setStat(leaf, 5, 100);
    const std::vector<uint32_t> remap = index.graft(dir, tree);
    // The grafted tree's top merges into the existing folder instead of becoming a second "new"
    // below it.
    EXPECT_EQ(remap[ttop], dir);
    EXPECT_EQ(index.path(remap[leaf]), "/r/new/sub/leaf.txt");
    EXPECT_EQ(index.size(remap[leaf]), 5u);
    EXPECT_EQ(index.find(sv("/r/new/sub/leaf.txt")), remap[leaf]);
}

TEST(NameIndex, ManyEntriesStayFindableThroughRehashes)
{
    NameIndex index;
    const uint32_t top = index.addTop(sv("/r"));
    for (int i = 0; i < 20000; ++i)
        index.add(top, std::to_string(i), EntryKind::File);
    // The stride samples 21 names from 0 to 19940, spread over early and late insertions.
    for (int i = 0; i < 20000; i += 997)
        EXPECT_TRUE(index.child(top, std::to_string(i))) << i;
    EXPECT_LT(index.memoryBytes() / index.count(), 100u);
}
