#pragma once
// The one test every job asks right before a step that cannot be taken
// back: removing an original, deleting a server item, replacing or renaming
// onto a name, stamping a copy. A job keeps what it read of each item (a
// local item's statx; a server item's listing) and asks here whether what is
// there now is still that. docs/change-guard.md says what the guard promises,
// which roads ask it, and where Linux or a protocol leaves a gap.

#include "FileStat.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace ChangeGuard {

// What a local item is now, against what a job read of it.
enum class Verdict {
    same,    // still the item that was read, unchanged
    changed, // another item, another kind, or the same item written to, renamed away and back, chmod-ed
    gone,    // nothing at the path
};

// Whether `now` is still the local item `read`: the same kind and identity
// (device, inode and, where the file system keeps one, birth time) and, for
// anything but a folder, the same size, modification and change time. A
// folder is judged by its kind and identity only: what it holds is judged
// entry by entry.
bool sameLocal(const FileStat& read, const FileStat& now);

// Whether `now` is still the local item `read` was taken of: the same kind
// and identity (device, inode and, where the file system keeps one, birth
// time), whatever was written into it since. What a question showed of an
// item: the answer holds for that item, not for another put at its name.
bool sameItem(const FileStat& read, const FileStat& now);

// The item at `path` now (one statx, a final link not followed), against `read`.
Verdict localAt(const QByteArray& path, const FileStat& read);

// Whether the local item `now` was changed (written, renamed, chmod-ed,
// anything below it added or removed) after `sinceMilliseconds` (since the
// epoch): its change time is later. For a job that kept the moment its scan
// began rather than each item's statx (a sync's check).
bool changedAfter(const FileStat& now, int64_t sinceMilliseconds);

// Whether a source read for a copy came out whole: what the open file
// showed after its data was read (`after`) has the size, modification and
// change time it showed before (`before`). A write during the read moves at
// least the change time, so a copy of a source for which this fails may
// mix two versions and must not be recorded as whole.
bool readWhole(const FileStat& before, const FileStat& after);

// What a server listing gave of an item.
struct Listed {
    enum class Kind { file, folder, link, other };
    Kind kind = Kind::other;
    std::optional<int64_t> size{}; // absent where the listing gives none (a folder on some servers)
    QString modified{};            // as the listing gave it; empty when it gave none

    bool operator==(const Listed&) const = default;
};

// Whether the server item listed now (`now`; absent: not listed) is still
// what a job read of it: the same kind and, for anything but a folder, the
// same size and modification time. A listing is all a server shows, so a
// rewrite that keeps both is not seen (docs/change-guard.md).
Verdict listed(const Listed& read, const std::optional<Listed>& now);

} // namespace ChangeGuard
