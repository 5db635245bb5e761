#pragma once
// One planned copy or move, as the planner makes it and the confirmation step
// adjusts it (resolutions, measured sizes, merge expansion) before the engine
// carries it out. A plain value.

#include "ConflictResolution.h"
#include "TransferItem.h"
#include "TransferKind.h"

#include <QList>
#include <QUrl>

#include <cstdint>
#include <optional>

struct TransferPlan {
    TransferKind kind = TransferKind::copy;
    QUrl destinationFolder;             // standardized by the planner
    QList<TransferItem> items;          // in the order of the sources
    QList<QUrl> mergedSourceFolders;    // folders a merge expansion walked, outermost first
    // The result keeps what each copy read of its source's entries
    // (TransferResult::read), for a caller that checks the copies against it.
    bool keepsWhatWasRead = false;

    TransferPlan() = default;
    TransferPlan(TransferKind kind, const QUrl& destinationFolder, const QList<TransferItem>& items);

    // Items whose name is taken (conflict existingItem), in plan order. Copies
    // onto themselves (sameItem) need no decision and are not listed.
    QList<TransferItem> conflicts() const;
    bool hasConflicts() const;
    // Some item clashes with an existing folder, is resolved merge and can merge.
    bool mergesFolders() const;
    // Sum of byteSize over the items that are not skipped; absent as soon as one
    // of them has no size; 0 when nothing is to be transferred.
    std::optional<int64_t> totalBytes() const;
    // Sets `resolution` on every item with conflict existingItem; an item that
    // cannot merge gets keepBoth instead of merge. Other items are left alone.
    void resolveConflicts(ConflictResolution resolution);

    bool operator==(const TransferPlan&) const = default;
};
