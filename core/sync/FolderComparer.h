#pragma once
// Scans folders into flat trees (relative path -> node) and merges two trees
// into sorted comparison rows. Stateless; every function runs synchronously
// on the caller's thread and may run on any thread.
//
// What a scan promises:
// - Every item below the root at any depth has its own key: the path below
//   the root, components joined by "/", in FileOps::decodePath form (a name
//   that is not UTF-8 keeps its bytes).
// - Nothing is followed: an item is stat'ed itself (statx, no link
//   followed), so a symbolic link, to a folder or dangling, is a file item
//   with the link's own size and date, marked isLink. Only the root itself
//   may be a link.
// - A folder with a package extension is a file item of size 0; its contents
//   are not scanned. Folders have size 0.
// - Without includesHidden, items whose name starts with "." or that the
//   folder's ".hidden" file lists are left out with everything in them, and
//   are not counted.
// - An excluded item is counted but left out; an excluded folder's contents
//   are never read.
// - The shared count grows by one per item seen; at every 512th, isCancelled
//   is asked (true: the scan gives nothing, never a part) and then progress
//   is told the count. Never at any other count.
// - A folder that cannot be opened or read for want of rights or of a
//   working device (EACCES, EIO, ENOTCONN, ESTALE) is listed in
//   unreadablePaths ("" for the root), since its contents, missing from the
//   tree, would otherwise look deleted. A missing root scans as empty.
// - An item whose values (statx) cannot be read is left out: one that is
//   gone since the listing (ENOENT) quietly, any other makes its folder
//   unreadable (as a folder the user may list but not enter). So an item
//   is never guessed: a folder that could not be looked at is never a file.
// Cost: one listing per folder, one statx per item; at most two folder
// descriptors open at a time.

#include "ComparisonEntry.h"
#include "FileStamp.h"

#include "core/filemodel/NameOrder.h"

#include <QCollatorSortKey>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace FolderComparer {

struct TreeNode {
    bool isFolder = false;
    FileStamp stamp;
    double precision = 0; // seconds: how coarse this side's dates are; 0 for local scans
    bool isLink = false;  // a symbolic link (local scans; server trees leave links out)
    bool isSpecial = false; // a pipe, socket or device node (local scans)

    bool operator==(const TreeNode&) const = default;
    // Whether both are a file, a folder, a link, or a pipe, socket or device.
    bool sameKind(const TreeNode& other) const
    {
        return isFolder == other.isFolder && isLink == other.isLink && isSpecial == other.isSpecial;
    }
};

using Tree = QHash<QString, TreeNode>;

// The node a local scan makes of an item called `name` with these values (a
// folder with a package extension is a file item): what the scan saw of an
// item and what is there now compare equal while its kind, size and
// modification date are the same.
TreeNode localNode(const QString& name, const FileStat& stat);

// Returns true to leave the item out; gets its relative path and whether it is a folder.
using Excludes = std::function<bool(const QString& relativePath, bool isFolder)>;
using IsCancelled = std::function<bool()>;
using Progress = std::function<void(qint64 count)>;

struct Scan {
    Tree tree;
    QStringList unreadablePaths; // relative paths of folders that could not be read, in scan order

    bool operator==(const Scan&) const = default;
};

// Dates at most this far apart (seconds) count as equal, unless a side's precision is coarser.
inline constexpr double minimumTolerance = 2.0;
inline constexpr qint64 checkInterval = 512;

// Absent only when cancelled. `count` belongs to the caller, so several
// scans can share it.
std::optional<Scan> buildTree(const QUrl& root, bool includesHidden, const Excludes& excludes,
                              const IsCancelled& isCancelled, const Progress& progress, qint64& count);
// buildTree with a fresh count.
std::optional<Scan> scan(const QUrl& root, bool includesHidden, const Excludes& excludes,
                         const IsCancelled& isCancelled, const Progress& progress);
// Scans left, then right with one shared count, and merges the trees. The
// right folder is not scanned when the left scan was cancelled.
std::optional<QList<ComparisonEntry>> compare(const QUrl& left, const QUrl& right, bool includesHidden,
                                              const Excludes& excludes, const IsCancelled& isCancelled,
                                              const Progress& progress);

// The rows of two trees in the standard name order (NameOrder) of their
// relative paths. A folder on one side only is one row that stands for all
// it holds; a folder on both sides has no row of its own; a file against a
// folder is one `different` row, the folder's contents one-sided rows.
QList<ComparisonEntry> merge(const Tree& left, const Tree& right);
// The same rows in no particular order: for callers that keep only a few of
// them, which they may put in merge's order with sortByPath.
QList<ComparisonEntry> mergeUnordered(const Tree& left, const Tree& right);

// Whether a folder of `folders` holds the relative path (at any depth; the
// path itself does not count).
bool hasAncestorIn(const QString& path, const QSet<QString>& folders);

// Puts `list` in merge's order of the relative paths `pathOf` gives: the
// standard name order, ties in the paths' own order.
template <typename T, typename PathOf>
void sortByPath(QList<T>& list, PathOf pathOf)
{
    struct Keyed {
        QCollatorSortKey key;
        qsizetype index = 0;
    };
    std::vector<Keyed> keys;
    keys.reserve(size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i)
        keys.push_back({NameOrder::sortKey(pathOf(std::as_const(list)[i])), i});
    std::sort(keys.begin(), keys.end(), [&](const Keyed& a, const Keyed& b) {
        const int order = a.key.compare(b.key);
        return order != 0 ? order < 0 : pathOf(std::as_const(list)[a.index]) < pathOf(std::as_const(list)[b.index]);
    });
    QList<T> sorted;
    sorted.reserve(list.size());
    for (const Keyed& keyed : keys)
        sorted.append(std::move(list[keyed.index]));
    list = std::move(sorted);
}

// folder against file: different; else dates within the tolerance (the
// largest of minimumTolerance and both precisions): same or different by
// size; otherwise the side with the later date is newer.
ComparisonEntry::Status status(const TreeNode& left, const TreeNode& right);

} // namespace FolderComparer
