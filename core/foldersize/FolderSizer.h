#pragma once
// Folder measuring: walk a folder and add up its regular files, give the size
// of any single item, and the free space of a volume. Stateless; every call
// runs synchronously on the caller's thread.
//
// The walk includes hidden items, descends into every subfolder (packages
// too) but never follows a symbolic link and never crosses into another
// mount: a mount point inside the folder is seen, nothing below it counted.
// A file reached through several hard links counts once per link. Links,
// sockets, devices and folders themselves add nothing. A subfolder that
// cannot be opened or read adds 1 to unreadableCount and the walk goes on.
// The walk works relative to open folder descriptors, so a folder renamed or
// replaced by a link while it is walked cannot lead it elsewhere.
//
// Cost: one statx per file and per folder, one open and listing per folder.
// A large folder is walked by several threads (at most one per core, at most
// 8) with a bounded number of open descriptors; a small one stays on the
// calling thread. The cancel token is asked on every 512th entry a thread
// sees; a cancelled walk returns absent, never a partial size, but one that
// ends before its next check returns its complete size.

#include "FolderSize.h"

#include "core/platform/CancelToken.h"

#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>

namespace FolderSizer {

using Progress = std::function<void(const FolderSize& runningTotal)>;

inline constexpr int64_t defaultProgressInterval = 2000; // files between progress reports
inline constexpr uint64_t cancelCheckInterval = 512;     // entries between cancel checks

// How far one measuring may spread. The defaults suit every caller; tests and
// benchmarks narrow them.
struct WalkLimits {
    int walkers = 0;               // threads in all; 0: the number of cores, at most 8
    int descriptors = 0;           // folder descriptors open at once; 0: an eighth of RLIMIT_NOFILE, 16 to 512
    uint64_t parallelAfter = 4096; // entries the calling thread sees alone before others join
};

// Walks the folder (a final link is followed: the caller asked for that
// folder). progress, when given, gets the running totals on the measuring
// thread after every progressEvery-th counted file (an interval below 1
// counts as 1); while several threads walk, the totals arrive in batches, so
// one report may cover more than one interval; reported totals only grow. A
// folder that cannot be opened measures as 0 bytes, 0 files, 1 unreadable.
// Absent when cancelled.
std::optional<FolderSize> measure(const QUrl& folder, int64_t progressEvery, const Progress& progress = {},
                                  const CancelToken& cancel = CancelToken(), const WalkLimits& limits = {});

// A symbolic link is one empty file (never followed); a folder is measured
// (interval 2000, no progress); anything else is one file of its size.
// Absent when the item cannot be read or the measuring was cancelled.
std::optional<FolderSize> size(const QUrl& of, const CancelToken& cancel = CancelToken());

// The room an item takes on a volume that allocates in blocks of blockSize
// bytes (below 1 counts as 1): a regular file rounded up to whole blocks; a
// folder walked as measure walks it, each file rounded up and each folder,
// its own included, one block; a symbolic link nothing. Absent when the item
// cannot be read or the measuring was cancelled.
std::optional<int64_t> spaceTaken(const QUrl& item, int64_t blockSize, const CancelToken& cancel = CancelToken(),
                                  const WalkLimits& limits = {});

// bytes rounded up to whole blocks (blockSize at least 1).
inline int64_t roundedToBlocks(int64_t bytes, int64_t blockSize)
{
    return bytes <= 0 ? 0 : (bytes + blockSize - 1) / blockSize * blockSize;
}

// The block size the volume holding the location allocates in (f_frsize of
// statvfs, f_bsize when that is 0); absent when it cannot be read.
std::optional<int64_t> blockSize(const QUrl& at);

// Space available to the user on the volume holding the location
// (f_bavail * f_frsize of statvfs); absent when it cannot be read.
std::optional<int64_t> availableCapacity(const QUrl& at);

} // namespace FolderSizer
