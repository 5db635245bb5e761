/*
 * Computes totals over a plan's items, with a fresh pass on each call and nothing cached, and
 * judges whether a number of removals is large.
 */
#include "SyncPlan.h"

#include <algorithm>

qint64 SyncPlan::count(SyncItem::Action action) const
{
    return std::count_if(items.cbegin(), items.cend(), [&](const SyncItem& item) { return item.action == action; });
}

qint64 SyncPlan::bytes(const QSet<SyncItem::Action>& actions) const
{
    qint64 total = 0;
    for (const SyncItem& item : items)
        if (actions.contains(item.action))
            total += item.bytes;
    return total;
}

qint64 SyncPlan::removalCount() const
{
    qint64 total = 0;
    // An empty folder may stand for 0 files, yet its removal still counts as one.
    for (const SyncItem& item : items)
        if (item.isRemoval())
            total += std::max<qint64>(item.fileCount, 1);
    return total;
}

bool SyncPlan::isLargeRemoval(qint64 removals) const
{
    // With 50 target files the share is reached at 10 removals; with no target files only the
    // limit of 100 applies.
    return removals >= 100 || (targetFileCount > 0 && double(removals) >= 0.2 * double(targetFileCount));
}

