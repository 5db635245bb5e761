#pragma once
// The keyboard and pointer selection of a result list: the number of rows,
// the focused row, the fixed end of a range extension and the selected rows.
// The operations never put the cursor or the anchor outside the rows.
// Plain value.

#include <QList>
#include <QSet>

#include <optional>

struct ListSelection {
    int count = 0;
    std::optional<int> cursor;
    std::optional<int> anchor;
    QSet<int> selected;

    ListSelection() = default;
    // The first row focused and selected; nothing for no rows (a negative
    // count counts as none).
    explicit ListSelection(int count);
    void reset(int count);

    // Moves the cursor by `step` rows, clamped to the list (with no cursor
    // the first step down lands on the first row, any other on the last);
    // selects the new row alone, or with `extending` every row from the
    // anchor to it.
    void move(int step, bool extending);
    // A row chosen with the pointer: focused and selected alone. A row
    // outside the list changes nothing.
    void select(int index);
    // Selects the rows of `indices` that lie in the list again, with the
    // cursor on the first of them; nothing changes when none does.
    void restore(const QList<int>& indices);

    QList<int> sortedIndices() const;
    bool contains(int index) const { return selected.contains(index); }

    bool operator==(const ListSelection&) const = default;
};
