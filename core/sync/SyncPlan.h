#pragma once
// What one sync run would do: the task as planned, the items in the
// comparer's row order, the counts of what is left alone and at most one
// problem that forbids the run. Made by the local and remote planners,
// reviewed by the check, judged by the holds and carried out by the run.
// Plain value.

#include "FolderComparer.h"
#include "FolderIdentity.h"
#include "SyncItem.h"
#include "SyncProblem.h"
#include "SyncTask.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <optional>

struct SyncPlan {
    SyncTask task;
    QList<SyncItem> items;
    qint64 sameCount = 0;        // files found equal
    // One way: target-only rows kept, but for those below a target folder
    // that an item of another kind replaces (they go into the archive with it).
    qint64 keptExtras = 0;
    qint64 differentSkipped = 0; // one way: different rows left alone
    qint64 targetFileCount = 0;  // rows with a target side that are not folders
    std::optional<SyncProblem> problem;
    qint64 keptDeletions = 0;    // two way: deletions not carried over
    bool isFirstTwoWayRun = false;
    // Folders of either side that could not be read: nothing at or below
    // them is removed, and the check lists them.
    QStringList unreadablePaths;
    // Remote plans: the source's symbolic links that take part, in name
    // order. sftp would send what a link points to, which may lie outside
    // the source folder, so none is sent and nothing on the server at or
    // below its path is removed; a run lists them as skipped.
    QStringList skippedLinks;
    // Remote plans given the rule of what the server's listing shows
    // (deploys): the source paths, in name order, whose name it cannot show
    // (sftp escapes a byte that is not UTF-8 or a control character). No
    // later plan could find such an item on the server, so none is sent;
    // nothing on the server at or below its path, nor any server item of such
    // a name, is removed or replaced; a run names them.
    QStringList unshownNames;
    // A target that ignores case: source paths whose names differ from
    // another's only in case, in name order. Both would land on one name
    // there, so neither is synced, nor anything below them, and the target's
    // item of that name stays; the check lists them.
    QStringList caseCollisions;
    // New items (and items below new folders) whose name the disk they
    // would go to does not take (":" on a FAT disk), in row order: their
    // copy would fail on every run, so they are not planned; the check lists
    // them.
    QStringList refusedNames;
    // When the scans began (UTC): a removal or a replacement whose item, or
    // anything below it, has a later change time (statx) is not carried out.
    // Invalid: no such check.
    QDateTime scanStarted{};
    // What the scans saw of every item of each side: relative path -> its
    // node (kind, size and modification date). An item a run would remove
    // or replace that differs in any of them by the time of the run is not
    // carried out either: a disk may keep no change time of its own (on a
    // FAT disk fusefat leaves it as it was when a file is written, and a
    // folder made there may carry any date). An item the run copies, or
    // anything below it, that is no longer the kind seen (a file, a folder,
    // a link, or a pipe, socket or device) is not copied. Local plans only.
    FolderComparer::Tree seenInTarget{};
    FolderComparer::Tree seenInSource{};
    // Remote plans whose server listing told it: the folder the server
    // folder led to when it was listed (a link at its path followed). A run
    // writes nothing when the path leads to another folder by then.
    std::optional<FolderIdentity> targetFolder{};

    qint64 count(SyncItem::Action action) const;
    qint64 bytes(const QSet<SyncItem::Action>& actions) const;
    // Removals the holds and the check weigh: files and folders alike, a
    // folder by the files below it.
    qint64 removalCount() const;
    // At least 100 removals, or at least a fifth of the target's files.
    bool isLargeRemoval(qint64 removals) const;

    // "2 symbolic links were skipped; what they point to is not sent: a, b"
    // for a run's log or note (looked up; at most skippedNamesShown paths,
    // then "…"); empty without any.
    static QString skippedLinksMessage(const QStringList& paths);
    static constexpr qsizetype skippedNamesShown = 10;

    bool operator==(const SyncPlan&) const = default;
};
