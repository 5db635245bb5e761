#pragma once
// The local planner and the archive and copy steps of a sync run.
//
// The planner decides what a run to a local target would do to every item,
// changing nothing on disk; see plan() below.
//
// The archive and copy steps never destroy anything:
// what a run removes moves into a dated run folder inside
// ".vorel-sync-archive" on the side that loses it, keeping its relative
// path, and what it replaces moves there as its new version takes its place
// (SyncRun); a file changed on both sides keeps the target's version under a
// conflict name; the copy plans made here never replace what is in their way.
//
// Relative paths are "/"-separated, in FileOps::decodePath form, as the
// folder comparer makes them. Dates in names are local time, POSIX locale.
// Stateless; synchronous; may run on any thread.

#include "ComparisonEntry.h"
#include "FileStamp.h"
#include "FolderComparer.h"
#include "SyncBaseline.h"
#include "SyncPlan.h"
#include "SyncTask.h"

#include "core/platform/PlatformError.h"
#include "core/transfer/TransferPlan.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

namespace SyncEngine {

// Free bytes of the volume holding a location; absent when unknown.
// FolderSizer::availableCapacity unless a test injects another.
using Capacity = std::function<std::optional<int64_t>(const QUrl&)>;
using IsCancelled = std::function<bool()>;
using Progress = std::function<void(qint64 count)>;

// Plans the task (its target local): the set-up problem, then whether the
// source and the target are folders, whether each is still mounted when the
// last run found a disk mounted there (SyncRunSummary's devices; else
// notMounted, so an empty mount point is never synced as if it were the
// disk), and whether the target can be written; then
// scans the source and the target (one shared count, progress every 512
// items) and goes through the comparison rows, one way or two ways (the
// baseline only matters two ways). After the rows, an empty side that would
// make the run remove things sets emptySourceWouldRemove, and otherwise
// add and update bytes beyond the target volume's free space set
// notEnoughSpace. A plan with a problem is still a plan; absent only when
// cancelled (asked by the scans and before every row).
//
// Nothing is planned at, into, out of or below a folder that could not be
// read on either side (its contents would look deleted or unknown): nothing
// there is copied, removed, replaced or updated, in either direction; a new
// folder that holds one is copied file by file without it (filesToCopy);
// the folders are listed in unreadablePaths. A
// folder known to the baseline and gone on one side is one removal only when
// every file below it on the other side is known and unchanged; otherwise
// its entries are planned one by one, so new and edited files are copied
// back. Removed folders carry the number of files below them. Hidden items
// (without includesHidden) and what the leave-out patterns match take no
// part at any depth, in either direction: a folder new on one side that
// holds such an item is copied file by file (filesToCopy), so the item
// stays where it is and is never listed.
std::optional<SyncPlan> plan(const SyncTask& task, const std::optional<SyncBaseline>& baseline,
                             const IsCancelled& isCancelled, const Progress& progress = {},
                             const Capacity& capacity = {});

// The folder's device when it is the root of a mount (a disk mounted on
// it, its device or mount other than its parent's); absent when it lies on
// its parent's file system or cannot be read.
std::optional<qint64> mountDevice(const QString& folder);

// Whether the folder's file system ignores case in names (FAT and exFAT
// disks, many network shares, casefolded folders): a fresh probe file is
// made in it and looked up in the other case, then removed. False when no
// probe can be made there.
bool ignoresCase(const QString& folder);

// On such a target the plan compares names without case: an item whose
// spelling differs from the source's only in case is the same item, and a
// file gets a renameCase item that gives it the source's spelling (before
// the other items; a folder keeps its spelling, as some drivers lose what a
// renamed folder holds); two ways, where the baseline shows that only the
// target's spelling of a file changed since the last run, the source's file
// gets a renameSourceCase item that gives it the target's instead, and the
// plan uses that spelling. Source names that differ only in case from one
// another are listed in caseCollisions and left out, with the target's item.

// Renames the item `from` below `root` to `to`, which differs from it only
// in case, through a free temporary name in its folder, so a file system
// that ignores case never sees the new name as taken. Never replaces
// anything. A file keeps its modification date where the driver gives a
// renamed file a new one.
std::expected<void, PlatformError> renameCase(const QUrl& root, const QString& from, const QString& to);

// The two-way rows, then the empty-side and free-space checks. `plan` is the
// fresh plan (with its unreadablePaths); `sourceTree` and `targetTree` are
// the scans the rows were merged from.
std::optional<SyncPlan> planItems(SyncPlan plan, const QList<ComparisonEntry>& rows,
                                  const std::optional<SyncBaseline>& baseline, const SyncTask& task,
                                  const IsCancelled& isCancelled, const FolderComparer::Tree& sourceTree,
                                  const FolderComparer::Tree& targetTree, const Capacity& capacity = {});

// Both sides hold the same bytes: two files (not folders) of equal size and
// kind whose whole-file digests exist and are equal.
bool contentsEqual(const ComparisonEntry& row, const SyncTask& task);
// The source item and the target item are both folders, both not folders,
// or both unreadable.
bool sameKind(const ComparisonEntry& row, const SyncTask& task);

struct FileToCopy {
    QString relativePath; // relative to the root
    qint64 bytes = 0;
    bool operator==(const FileToCopy&) const = default;
};
// The files of a folder below `root` that only that side has, one by one,
// when something inside it is left out by the patterns, (without
// includesHidden) hidden, or cannot be read (an entry whose values cannot be
// read, a folder that cannot be opened or listed: none of it is listed);
// absent when nothing inside is left out (copy the folder whole) or the
// folder itself cannot be opened. A package is listed whole; empty
// subfolders are not listed. One way asks it of the source, two ways of
// whichever side holds the new folder.
std::optional<QList<FileToCopy>> filesToCopy(const QString& root, const QString& inFolder, bool includesHidden,
                                             const QStringList& patterns);
// All regular files below the folder (hidden and left-out ones too); 0 when
// it cannot be read.
qint64 folderBytes(const QUrl& folder);
// A folder's folderBytes, else the stamp's size (0 without one).
qint64 itemBytes(const QUrl& root, const QString& path, const std::optional<FileStamp>& stamp);

// The folder inside a synced folder that holds its archive run folders.
inline const QString archiveFolderName = QStringLiteral(".vorel-sync-archive");

struct ArchiveMove {
    QUrl from; // where the item was
    QUrl to;   // where it is now, inside the run folder
    bool operator==(const ArchiveMove&) const = default;
};

struct ArchiveFailure {
    QString relativePath;
    PlatformError error;
    bool operator==(const ArchiveFailure&) const = default;
};

struct ArchiveResult {
    QList<ArchiveMove> moves;       // in input order
    QList<ArchiveFailure> failures; // in input order
};

// target/.vorel-sync-archive/<"yyyy-MM-dd HHmmss" of date>. Creates nothing.
QUrl archiveFolder(const QUrl& target, const QDateTime& date);

// Moves each path of `root` to the same relative path inside `archive`,
// making the folders on the way. Never replaces anything: when the place is
// taken, the item gets the first free name "a 2.txt", "a 3.txt" … ("Makefile
// 2"; ".env 2": a name that starts with its only dot has no extension). An
// item on another file system than its archive (EXDEV) fails, as does a
// missing one. Goes on after a failure; nothing is rolled back.
ArchiveResult moveToArchive(const QStringList& paths, const QUrl& root, const QUrl& archive);

// Parent folder path ("" for the top level) -> its paths, in input order.
QHash<QString, QStringList> groupByFolder(const QStringList& paths);

// The copy plan of one parent folder: its paths (in byte order) copied from
// `from` into the same folder below `to`, which is made when missing. An
// item whose destination exists is resolved skip, so a copy never replaces
// anything; names that differ only in case are different items. When the
// folder cannot be made or used, the error that says why.
std::expected<TransferPlan, PlatformError> transferPlan(const QString& folder, const QHash<QString, QStringList>& groups,
                                                       const QUrl& from, const QUrl& to);

// One plan per parent folder that could be planned, in byte order of the folders.
QList<TransferPlan> transferPlans(const QStringList& paths, const QUrl& from, const QUrl& to);

// "notes (conflict 2024-03-05 1407).txt", "README (conflict 2024-03-05 1407)".
QString conflictName(const QString& name, const QDateTime& date);

} // namespace SyncEngine
