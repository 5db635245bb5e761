#pragma once
// A walk of local folder trees for searches that have no index to ask. It is
// bounded so that a search of a large home folder ends: at most maxEntries
// entries are looked at (all roots together) and folders deeper than maxDepth
// levels below a root are not listed.
//
// Breadth first, so a walk cut short by its caps has seen the shallow parts of
// every branch. It never follows a symbolic link below a root, never crosses
// into another mount (a mount point is visited, nothing below it), never
// descends into hidden folders (leading ".", unless its limits say so) or
// into the folders it is told to skip (matched by identity, however they are
// spelled). A folder is listed only when it is still the folder seen in its
// parent's listing, so a folder swapped for a link while the walk runs cannot
// lead it elsewhere.
//
// Synchronous on the caller's thread; the cancel token is asked every few
// hundred entries. Cost: one listing per folder, one statx per subfolder
// (and per entry whose type the listing does not tell).

#include "core/platform/CancelToken.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <cstdint>
#include <functional>

namespace BoundedTreeWalk {

struct Limits {
    int64_t maxEntries = 200000; // entries looked at, all roots together
    int maxDepth = 24;           // folder levels below a root that are listed
    bool entersHiddenFolders = false; // also lists folders whose name begins with "."
};

enum class Ending {
    complete,  // every reachable folder was listed
    capped,    // stopped at maxEntries
    cancelled, // the token was cancelled
};

// path: the entry's full byte path; name: its last component; isFolder:
// whether it is a folder (a link to a folder is not).
using Visit = std::function<void(const QByteArray& path, QByteArrayView name, bool isFolder)>;

// Walks the folders `roots` (a root given as a link is followed: the caller
// asked for it; a root that is not a folder is left out) and calls `visit`
// for every entry below them, never for a root itself. `skip` names folders
// whose contents are left out (they are still visited as entries).
Ending walk(const QList<QByteArray>& roots, const QList<QByteArray>& skip, const Limits& limits,
            const CancelToken& cancel, const Visit& visit);

// The same, also handing `visit` the open folder the entry was listed in
// (valid during the call only) and that folder's path, so that it can look
// at the entry by its name (name.data() ends in a NUL) instead of its whole path.
using VisitInFolder = std::function<void(int folderFd, const QByteArray& folderPath, const QByteArray& path,
                                         QByteArrayView name, bool isFolder)>;
Ending walkInFolders(const QList<QByteArray>& roots, const QList<QByteArray>& skip, const Limits& limits,
                     const CancelToken& cancel, const VisitInFolder& visit);

inline constexpr uint32_t cancelCheckInterval = 256; // entries between cancel checks

} // namespace BoundedTreeWalk
