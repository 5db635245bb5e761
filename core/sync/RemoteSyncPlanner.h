#pragma once
// The one-way sync of a local folder to a folder on an SFTP server: the
// plan, the sftp batch that carries chosen items out, and, after a batch
// that stopped, which items reached the server. Pure functions; they touch
// neither the disk nor the network and may run on any thread.
//
// A remote plan reads only the task's leave-out patterns, includesHidden,
// extras and replacesDifferent: it always copies from the local folder to
// the server and compares by size and date (the comparer's tolerance widens
// with the server listing's precision). It checks neither free space nor the
// folders: its callers have listed both sides.
//
// The batch never destroys anything on the server. What a run replaces or
// removes is renamed into R/.vorel-sync-archive/<run>/<relative path>;
// every upload goes to a hidden staging name (uploadStagingPrefix) beside
// its target and takes its name only once complete. Every rename is "rename
// -l", the plain rename that refuses a taken name (sftp's own rename
// replaces it), so neither an archived item nor a file that appeared on the
// server after planning is overwritten: such a rename stops the batch.
//
// Order: the removals' archive moves first; then, per uploaded item, its
// put to the staging name, for an item that replaces one the archive move
// of the old server item, and the rename into place. So a batch stopped
// during an upload leaves the server's old file at its path. A batch
// stopped between an item's archive move and its rename into place leaves
// the old item only in the archive: the run then sends restoreLines, a
// second batch that moves it back.

#include "FolderComparer.h"
#include "SyncItem.h"
#include "SyncPlan.h"
#include "SyncTask.h"

#include "core/remote/SFTPTransfers.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace RemoteSyncPlanner {

// Whether a relative path takes part in a plan: not matched by a pattern,
// nor below a folder that is; without includesHidden, neither the path's
// own name nor any of its folders' names starts with ".".
bool keeps(const QString& relativePath, const QStringList& patterns, bool includesHidden);

// Plans `local` (the scan of the task's source folder) against `remote` (the
// tree of the server folder). `unreadableLocal` lists the local folders the
// scan could not read ("" is the root): no server item at or below one of
// them is removed (it is counted as a kept extra) or replaced, and the plan
// lists them.
// A local symbolic link (TreeNode::isLink) is never an item: sftp would send
// what it points to, which may lie outside the source folder. The plan lists
// it in skippedLinks (below a folder that goes up whole too: sftp's put -r
// leaves links out) and removes nothing on the server at or below its path.
// A local folder against a server file (or the other way round) is one
// update of the whole folder; the rows below it are not planned. A removal
// when the local tree holds no file at all (links do not count) sets
// emptySourceWouldRemove; the items stay.
// Given `shows` (whether the server's listing shows a name), a path holding
// a name it does not show is no item on either side: the local ones are
// listed in unshownNames (the topmost of each), and a new folder holding one
// goes up item by item instead of whole, so that the rest of it goes.
SyncPlan plan(const SyncTask& task, const FolderComparer::Tree& local, const FolderComparer::Tree& remote,
              const QStringList& unreadableLocal = {},
              const std::function<bool(QStringView name)>& shows = {});

// Relative path -> the one batch line whose success completes that item.
using CompletionTable = QHash<QString, QString>;

// For an item that replaces a server item: the line moving the old item
// into the archive, and the line moving it back to its path.
struct ArchiveMove {
    QString line{};
    QString back{};

    bool operator==(const ArchiveMove&) const = default;
};

struct BatchScript {
    QStringList lines{};
    CompletionTable completion{};
    // Relative path -> its archive move, for the items that replace one.
    QHash<QString, ArchiveMove> replaced{};
    // Batch line -> the relative path of the item it serves.
    QHash<QString, QString> owners{};
    // Every staging item the batch puts up, in batch order.
    QList<SFTPTransfers::UploadBatch::Staged> staged{};

    bool operator==(const BatchScript&) const = default;
};

// The batch for the chosen items. `localSource` is the task's source folder,
// `remoteRoot` the server folder (absolute, no trailing "/"), `archiveName`
// the run's dated archive folder name; `token` is called once per uploaded
// item for its staging name. Missing folders are made with "-mkdir" lines
// (a failure does not stop the batch), never the root or above it. Nothing
// when any path of a line would hold a carriage return, a line feed or NUL
// (sftp would read the rest as a command of its own), or when an item's
// path would leave the root (RemoteTree::isTreePath).
std::optional<BatchScript> batchScript(const QList<SyncItem>& items, const QUrl& localSource,
                                       const QString& remoteRoot, const QString& archiveName,
                                       const SFTPTransfers::TokenGenerator& token = SFTPTransfers::newUUIDToken);
// The first item whose path a batch line cannot carry (a carriage return,
// a line feed or NUL in it), in item order; nothing when every path fits.
// batchScript gives nothing for such items: this names the one to blame.
std::optional<QString> unsendablePath(const QList<SyncItem>& items);
// Why sftp cannot send the item at `path` (relative to the source folder):
// "“%@” cannot be sent with sftp: its name holds a line break.", with the
// path as it is (a view that shows it on one line marks its line breaks).
QString lineBreakRefusal(const QString& path);
// Why batchScript gave nothing for `items`: lineBreakRefusal of their
// unsendablePath, else "A file name with a line break cannot be sent with
// sftp.".
QString batchRefusal(const QList<SyncItem>& items);
// The failure lines of a run whose batch sftp could not be given, one per
// item, as nothing of it was sent: lineBreakRefusal of each item that is
// to blame, in item order, then each other item's path, ": " and
// batchRefusal.
QStringList batchRefusalLines(const QList<SyncItem>& items);
// The lines of batchScript alone.
std::optional<QStringList> batchLines(const QList<SyncItem>& items, const QUrl& localSource,
                                      const QString& remoteRoot, const QString& archiveName,
                                      const SFTPTransfers::TokenGenerator& token = SFTPTransfers::newUUIDToken);

// After a batch that stopped: the items whose line sftp echoed ("sftp> "
// and the line, at the start of an output line) before the last echoed
// line, which is the one that failed or was running.
QSet<QString> completedCommands(const QString& output, const CompletionTable& table);

// After a batch that stopped (its output as for completedCommands): the
// lines of a second batch moving back to its path every old server item
// the batch moved into the archive while the item replacing it never took
// its place. Empty when there is none. The move back of an archive move
// that certainly ran (echoed before the last echoed line) is a plain line:
// its failure stops the batch and is worth reporting. Where the stop left
// it open whether the archive move or the rename into place ran (it was
// the last echoed line), the move back starts with "-": a refusal there
// only means there was nothing to move back ("rename -l" never replaces
// the new item, nor anything else that took the name).
QStringList restoreLines(const QString& output, const BatchScript& script);

} // namespace RemoteSyncPlanner
