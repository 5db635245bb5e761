/*
 * Tests the selection of a list: a row count, a cursor, an anchor and the set of selected rows.
 * Each test puts a value into a known state, changes it and compares all four parts at once. Rows
 * run from 0 to count - 1, and an empty list has neither cursor nor anchor.
 */
#include "core/commands/ListSelection.h"

#include <gtest/gtest.h>

namespace {

// Sets the fields directly, which allows states such as a list with rows but no cursor.
ListSelection selection(int count, std::optional<int> cursor, std::optional<int> anchor, QSet<int> selected)
{
    ListSelection value;
    value.count = count;
    value.cursor = cursor;
    value.anchor = anchor;
    value.selected = std::move(selected);
    return value;
}

} // namespace

TEST(ListSelectionTest, ACountGivesTheFirstRow)
{
    EXPECT_EQ(ListSelection(0), selection(0, {}, {}, {}));
    EXPECT_EQ(ListSelection(-3), selection(0, {}, {}, {}));
    EXPECT_EQ(ListSelection(5), selection(5, 0, 0, {0}));
    ListSelection value = selection(5, 3, 1, {1, 2, 3});
    value.reset(-1);
    EXPECT_EQ(value, selection(0, {}, {}, {}));
}

// Steps stop at the first and last row, even where adding them to the cursor would overflow an
// int. Extending keeps the anchor and selects from it to the cursor: from row 3 with anchor 1, a
// step of -3 leaves rows 0 and 1.
TEST(ListSelectionTest, Moves)
{
    struct Case {
        ListSelection start;
        int step;
        bool extending;
        ListSelection expected;
    };
    const QList<Case> cases{
        {ListSelection(0), 1, false, ListSelection(0)},
        {ListSelection(0), -1, true, ListSelection(0)},
        // Without a cursor the first step down lands on the first row, any
        // other on the last.
        {selection(5, {}, {}, {}), 1, false, selection(5, 0, 0, {0})},
        {selection(5, {}, {}, {}), -1, false, selection(5, 4, 4, {4})},
        {selection(5, {}, {}, {}), 0, false, selection(5, 4, 4, {4})},
        {selection(5, 3, 3, {3}), 10, false, selection(5, 4, 4, {4})},
        {selection(5, 3, 3, {3}), -10, false, selection(5, 0, 0, {0})},
        {selection(5, 3, 3, {3}), std::numeric_limits<int>::max(), false, selection(5, 4, 4, {4})},
        {selection(5, 1, 1, {1}), 2, true, selection(5, 3, 1, {1, 2, 3})},
        {selection(5, 3, 1, {1, 2, 3}), -3, true, selection(5, 0, 1, {0, 1})},
        {selection(5, 0, 1, {0, 1}), 1, false, selection(5, 1, 1, {1})},
        // Extending without an anchor anchors at the new row; rows selected
        // before outside the range go.
        {selection(5, 2, {}, {4}), 1, true, selection(5, 3, 3, {3})},
    };
    for (const Case& c : cases) {
        ListSelection value = c.start;
        value.move(c.step, c.extending);
        EXPECT_EQ(value, c.expected) << "step " << c.step << (c.extending ? " extending" : "");
    }
}

TEST(ListSelectionTest, SelectAndRestore)
{
    ListSelection value = selection(5, 2, 1, {1, 2});
    // Rows outside the list are ignored and leave the selection as it was.
    value.select(5);
    value.select(-1);
    EXPECT_EQ(value, selection(5, 2, 1, {1, 2}));
    value.select(4);
    EXPECT_EQ(value, selection(5, 4, 4, {4}));

    // Row 7 is outside the list and the second 3 is a duplicate; cursor and anchor go to the
    // smallest row left.
    value.restore({7, 3, 1, 3});
    EXPECT_EQ(value, selection(5, 1, 1, {1, 3}));
    EXPECT_EQ(value.sortedIndices(), (QList<int>{1, 3}));
    EXPECT_TRUE(value.contains(3));
    EXPECT_FALSE(value.contains(2));
    // With no valid row left, the old selection stays.
    value.restore({9});
    EXPECT_EQ(value, selection(5, 1, 1, {1, 3}));
}
