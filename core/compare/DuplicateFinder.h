#pragma once
// Finds the files below a folder whose contents are identical.
//
// The walk: every entry below the folder at any depth is examined without
// following links; hidden items (a leading "." or a name in the folder's
// ".hidden" file) are left out with everything in them, package folders are
// not entered, nor the folders the caller leaves out, and only regular
// files of at least `minimumSize` bytes take part. Several hard links to one file (one device and inode) count once, as
// the first the walk meets. A folder that cannot be read is passed over.
//
// The comparison: only files that share their size with another are read.
// Those are first grouped by a digest of their ends: of the whole file up to
// two blocks (blockLength bytes each), else of its first and last block.
// Larger files whose ends match are then grouped by the digest of their
// whole contents, read on several threads: a file up to partLimit bytes
// as its SHA-256, a larger one in parts, each part on whichever thread is
// free (its digest is that of its parts' digests). A file without a digest
// (it cannot be opened, is no longer a regular file of the size the walk
// saw, or a read failed) joins no group. Digests are SHA-256, read by at
// most as many threads as there are cores; results do not depend on the
// threads.
//
// The result: the groups, the one with most reclaimable bytes first (a stable
// order: equal ones keep the order they were found in); the files of a group
// in the standard name order of their paths. Absent only when cancelled:
// the token is read after every 512 entries of the walk, between the files of
// the first reading, and before each set of files with matching ends (a
// candidate), never a partial list. A folder that cannot be read gives an
// empty list.
//
// Progress: after each candidate, the running count of files compared so
// far, on the searching thread. Synchronous; runs on the caller's thread
// (the reading threads are the search's own).
//
// Each group keeps the digest of its contents, as the search computed it,
// and the modification time each file had, so that isUnchanged can tell,
// before other copies go, whether a copy to keep is still the file the
// search found.

#include "DuplicateGroup.h"

#include "core/platform/CancelToken.h"
#include "core/platform/CopyIO.h"

#include <QList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>

namespace DuplicateFinder {

inline constexpr int64_t blockLength = 65536;  // bytes digested at each end before a whole file is
inline constexpr int64_t checkInterval = 512;  // entries of the walk between looks at the token
inline constexpr int64_t partLimit = 16 << 20;  // the largest file digested in one piece

using Progress = std::function<void(int compared)>;
// Whether the walk leaves a folder out, with everything in it: asked once
// for each folder below the searched one, on the searching thread, with the
// folder's whole path.
using LeaveOut = std::function<bool(const QByteArray& folderPath)>;

std::optional<QList<DuplicateGroup>> findDuplicates(const QUrl& in, int64_t minimumSize, const Progress& progress,
                                                    const CancelToken& cancel = CancelToken(),
                                                    CopyIO& io = CopyIO::system(), const LeaveOut& leaveOut = {});

// Whether a file of the group is still as the search saw it: a regular file
// at its path (a link is not followed) with the group's size and the
// modification time it had then, and, when the group knows its digest, the
// same contents, read whole again whatever the size. Any thread.
bool isUnchanged(const DuplicateGroup& group, const QUrl& file, CopyIO& io = CopyIO::system());

} // namespace DuplicateFinder
