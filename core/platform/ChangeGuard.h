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

// ---- Writes that move no time
//
// Two common writes leave a file's size and times as they were: a write
// through a shared writable mapping to a page the writer dirtied shortly
// before (Linux dates a mapped page only at its first write after
// writeback), and a write within the step in which the disk dates its files
// (FAT: two seconds; elsewhere the clock's tick). readWhole cannot see
// them; a read lease and the file's date tell when one may have come.

// Whether a process holds the open file `fd` open for writing, a writable
// mapping included: a read lease (F_SETLEASE, F_RDLCK) is refused while one
// does, and is let go at once when granted. `fd` must be open read-only.
// Unknown where no lease can be asked: a file of another owner (leases need
// the owner or CAP_LEASE), a file system without leases, or one whose leases
// follow a server's grants (NFS, SMB), which refuses them whoever writes.
enum class Writers { none, some, unknown };
Writers writersOf(int fd);

// The step, in nanoseconds, in which the file system holding the open file
// `fd` dates its files: two seconds on FAT and on disks served through
// FUSE, a second on those that keep whole seconds, else a nanosecond (the
// clock's tick comes on top: see datedWithin). One statfs.
int64_t timeStepOf(int fd);

// The widest step timeStepOf gives: a file dated further back than this
// (and a tick) before a read needs no look at its disk.
inline constexpr int64_t widestTimeStep = 2'000'000'000;

// Whether a write to the file `stat` at or after `at` (nanoseconds since
// the epoch, the real-time clock) could leave its modification and change
// time as they are: one of them lies within `step` and the clock's tick of
// it (or later). A date with no part of a second is taken as a disk's that
// keeps whole seconds, whatever `step` says.
bool datedWithin(const FileStat& stat, int64_t at, int64_t step);

// Now on the real-time clock, in nanoseconds since the epoch.
int64_t nowNanoseconds();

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
