/*
 * Keeps a focused row, a range anchor and a set of selected rows in step with a row count.
 * Resetting sets the count that the other changes check rows against, so it comes before them when
 * the list changes. An extending move keeps an anchor already set; the other changes put it on the
 * cursor's row.
 */
#include "ListSelection.h"

#include <algorithm>

ListSelection::ListSelection(int count)
{
    reset(count);
}

void ListSelection::reset(int newCount)
{
    count = std::max(newCount, 0);
    if (count > 0) {
        cursor = 0;
        anchor = 0;
        selected = {0};
    } else {
        cursor.reset();
        anchor.reset();
        selected.clear();
    }
}

void ListSelection::move(int step, bool extending)
{
    if (count == 0)
        return;
    // Without a cursor the start lies just outside the list: with 5 rows, step 1 goes from -1 to 0
    // and step -1 from 5 to 4.
    const qint64 start = cursor ? *cursor : (step <= 0 ? count : -1);
    const qint64 sum = start + step;
    const int next = sum <= 0 ? 0 : (sum > count - 1 ? count - 1 : int(sum));
    cursor = next;
    if (!extending) {
        anchor = next;
        selected = {next};
        return;
    }
    if (!anchor)
        anchor = next;
    // Built anew so that a range can shrink: anchor 2 and cursor 5 moved by -1 leave rows 2 to 4.
    selected.clear();
    for (int row = std::min(*anchor, next); row <= std::max(*anchor, next); ++row)
        selected.insert(row);
}

void ListSelection::select(int index)
{
    if (index < 0 || index >= count)
        return;
    cursor = index;
    anchor = index;
    selected = {index};
}

void ListSelection::restore(const QList<int>& indices)
{
    QList<int> kept;
    for (const int index : indices)
        if (index >= 0 && index < count)
            kept.append(index);
    if (kept.isEmpty())
        return;
    const int smallest = *std::min_element(kept.begin(), kept.end());
    cursor = smallest;
    anchor = smallest;
    selected = QSet<int>(kept.begin(), kept.end());
}

QList<int> ListSelection::sortedIndices() const
{
    QList<int> indices(selected.begin(), selected.end());
    std::sort(indices.begin(), indices.end());
    return indices;
}
