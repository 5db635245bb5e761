#pragma once
// One planned source of a copy or move: where it comes from, the name it is
// meant to get, whether that name is taken and what to do about it.

#include "ConflictResolution.h"

#include "core/platform/FileOps.h"

#include <QByteArray>
#include <QUrl>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

struct TransferItem {
    enum class Conflict {
        none,         // the destination name is free
        existingItem, // an item of that name is in the destination, or an earlier item of the plan takes it (case-insensitive)
        sameItem,     // the source already lies in the destination folder (a copy onto itself)
    };

    QUrl source;      // the item's identity
    QUrl destination; // destination folder plus the source's name
    Conflict conflict = Conflict::none;
    ConflictResolution resolution = ConflictResolution::skip; // no effect without a conflict
    std::optional<int64_t> byteSize{}; // absent until somebody measures the source
    bool canMerge = false; // clash with an existing plain folder, and the source is a plain folder
    // Where an item this one replaces is kept (a sync archive, a conflict
    // name): the new item takes the path and the old one moves there, or to
    // the first free "name 2" beside it. Absent: the Trash or ".vorel-replaced".
    std::optional<QUrl> keepReplacedAt{};
    // Asked on the engine's thread right before this item takes the place
    // of what is at its destination (given that item's path), as close to
    // the swap as the engine gets: false leaves that item where it is, and
    // this one fails ("Changed since the check."). Absent: no such test.
    using StillReplaceable = std::function<bool(const QByteArray& existing)>;
    std::shared_ptr<const StillReplaceable> replacesOnlyIf{};
    // Asked on the engine's thread before this item writes anything into its
    // destination folder, and again right before it takes its name there:
    // the path of a link that now stands on the way where the plan saw a
    // folder leaves everything as it is, and this item fails, naming that
    // link ("“sub” is a link now; nothing was written through it.").
    // Absent: no such test.
    using StillEnterable = std::function<std::expected<void, QByteArray>()>;
    std::shared_ptr<const StillEnterable> entersOnlyIf{};
    // Asked on the engine's thread once this item's copy is made, before it
    // takes its place, with the item's source path and what the copy read of
    // each source entry (by path, as FileCopier::sourceStamps keeps it):
    // false (an entry is not the kind it was planned as) removes the copy,
    // and this item fails ("Changed since the check."). Absent: no such test.
    using AsPlanned = std::function<bool(const QByteArray& source, const FileOps::Stamps& read)>;
    std::shared_ptr<const AsPlanned> copiesOnlyIf{};
    // A move whose copy arrived here in an earlier run that could not remove
    // the original: all that is left is to remove what is left of the
    // original, once the copy is found to hold all of it, and of that only
    // what is still as that run's copy read it (originalRead,
    // TransferFailure::originalRead; none: nothing is removed).
    std::optional<QUrl> copyArrivedAt{};
    std::shared_ptr<const FileOps::Stamps> originalRead{};

    bool hasConflict() const { return conflict != Conflict::none; }
    // The one test by which totals, the engine's run and the skip count select items.
    bool isSkipped() const { return hasConflict() && resolution == ConflictResolution::skip; }

    bool operator==(const TransferItem&) const = default;
};
