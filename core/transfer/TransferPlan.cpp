/*
 * Answers questions about a plan's items and applies one decision to those that clash. Nothing is
 * cached: every answer is worked out from the items as they are at the call, so it follows later
 * changes to resolutions and sizes.
 */
#include "TransferPlan.h"

TransferPlan::TransferPlan(TransferKind kind, const QUrl& destinationFolder, const QList<TransferItem>& items)
    : kind(kind), destinationFolder(destinationFolder), items(items)
{
}

QList<TransferItem> TransferPlan::conflicts() const
{
    QList<TransferItem> out;
    for (const TransferItem& item : items)
        if (item.conflict == TransferItem::Conflict::existingItem)
            out.append(item);
    return out;
}

bool TransferPlan::hasConflicts() const
{
    for (const TransferItem& item : items)
        if (item.conflict == TransferItem::Conflict::existingItem)
            return true;
    return false;
}

bool TransferPlan::mergesFolders() const
{
    for (const TransferItem& item : items)
        if (item.conflict == TransferItem::Conflict::existingItem && item.resolution == ConflictResolution::merge
            && item.canMerge)
            return true;
    return false;
}

std::optional<int64_t> TransferPlan::totalBytes() const
{
    int64_t total = 0;
    for (const TransferItem& item : items) {
        if (item.isSkipped())
            continue;
        // Skipped items were passed over above, so a missing size matters only for an item to be
        // transferred: 10, absent and 5 give no total, but 15 if the middle one is skipped.
        if (!item.byteSize)
            return std::nullopt;
        total += *item.byteSize;
    }
    return total;
}

void TransferPlan::resolveConflicts(ConflictResolution resolution)
{
    for (TransferItem& item : items) {
        if (item.conflict != TransferItem::Conflict::existingItem)
            continue;
        // Choosing merge for a folder pair and a file clash gives the folder merge and the file
        // keepBoth.
        item.resolution = (resolution == ConflictResolution::merge && !item.canMerge) ? ConflictResolution::keepBoth
                                                                                      : resolution;
    }
}
