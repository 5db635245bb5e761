#pragma once
// The local steps of one sync run, without any user interface: the kept
// items sorted into what goes to the target, to the source and into each
// side's archive; the archive step; one copy plan per destination folder,
// made only when its job is about to run; what each finished job did; and
// the run's activity record and summary at its end. The folder-sync service
// drives it through the operation queue, tests and tools straight through a
// TransferEngine (runAll).
//
// The promise, for both trees: at every moment each path holds its original
// or its final contents (after a crash, once the transfer journal has
// recovered), and every item the run replaces or removes is in its side's
// archive run folder or, for a conflict kept on both sides, under its
// conflict name.
// - The archive step moves only the items the run removes. An item that is
//   replaced stays at its path until its new version is complete: the copy
//   job then puts the new version in place and the old one into the archive
//   run folder in one journaled placement (TransferItem::keepReplacedAt). So
//   a cancel, a failed copy or a crash never leaves a path empty with its
//   file only in the archive.
// - A conflict kept on both sides: the source's version replaces the
//   target's file, which is kept under its conflict name in its folder (the
//   first free "name 2" when that is taken, never over an earlier copy), and
//   that file is then copied to the source under the same name.
// - A removal or a replacement whose item (on the side that would lose it),
//   or anything below it, changed after the plan's scans began is left where
//   it is ("Changed since the check."); nothing of it is archived or copied
//   over. Changed: a change time after the scans began, or a kind, size or
//   modification date other than the scan saw (a FAT disk keeps no change
//   time of its own). A removal is looked at right before its move into the
//   archive; a replacement before the run changes anything and again right
//   before the copy job swaps it for its new version
//   (TransferItem::replacesOnlyIf), so an edit while earlier items copy
//   keeps it too.
// - What lies below an item the run replaces is not archived on its own: it
//   goes whole into the archive with that item when its new version takes
//   its place, so the run's own steps never count as a change to it; a
//   removal below it counts as done only once it has.
// - The run enters the folders of either side without following a link
//   (from each side's folder, its own links resolved once the run begins):
//   an item whose folder is now reached through a link, where the check saw
//   a folder, is left undone, naming that link ("“sub” is a link now;
//   nothing was written through it."), whenever the swap came: looked at
//   before the run removes or replaces anything there, when its job is
//   planned and again by the copy job before it writes into that folder
//   and before it takes its name there (TransferItem::entersOnlyIf).
//   Nothing goes out of the trees through a folder swapped for a link.
// - A side's archive folder and the run folder in it are reached without
//   following a link; the archive folder must be the user's own and the
//   run folder made by this run (in a target open to all, another user may
//   have put either there, or a link out of the tree; on a disk that keeps
//   no owners, where every item shows one owner, plain folders the user may
//   write in), made before anything
//   is archived or replaced there, and the folders below it are made without
//   following a link. Otherwise nothing is archived on that side: what the
//   run would remove or replace there stays, failing with a sentence that
//   names the folder.
// - An item whose archive move or placement failed is not copied over.
// - What a job reports as copied is read back before it counts: an item
//   not there whole (a driver that lost it) fails.
//
// The record's changes come in the order they happen: the "renamed" files
// of a target that ignores case (renameCase items, and renameSourceCase items
// on the source, done first), the archive
// step's "archived" changes, then per job its replaced items ("archived" into
// the archive, "renamed" to a conflict name) before its "copied" ones, so an
// undo takes each copy away before it puts the old item back.
//
// Not thread-safe: one thread drives a run (the service's main thread, or
// the caller of runAll). The file work of archiveRemovals and nextPlan runs
// on that thread; copies run wherever the caller runs their plans.

#include "SyncArrival.h"
#include "SyncItem.h"
#include "SyncPlan.h"
#include "SyncRunSummary.h"

#include "core/activity/ActivityRecord.h"
#include "core/transfer/TransferPlan.h"
#include "core/transfer/TransferResult.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <functional>
#include <optional>

class TransferEngine;
struct TransferProgress;

class SyncRun {
public:
    // The side the user chose for a conflict.
    enum class ConflictChoice { source, target, both };

    // Keeps, in plan order, the items whose relative path is selected and
    // sorts them; makes the record (a fresh id, origin sync, the task's id and
    // name, the trigger) and the summary, both dated `runDate`, which also
    // names the archive run folders and conflict copies. Touches no file.
    SyncRun(const SyncPlan& plan, const QSet<QString>& selected, const QHash<QString, ConflictChoice>& choices,
            ActivityRecord::Trigger trigger, const QDateTime& runDate = QDateTime::currentDateTime());

    // No item was selected: nothing is to be run and nothing reported.
    bool isEmpty() const { return items_.isEmpty(); }
    const SyncTask& task() const { return plan_.task; }
    const QList<SyncItem>& items() const { return items_; }
    const QDateTime& runDate() const { return runDate_; }

    // The archive step: first every item to be replaced that changed since
    // the scans began is kept (reported, never copied over); then the
    // target's removals into the target's run folder, then the source's into
    // the source's; `afterEach` is told each removal's relative path it
    // handled. Counts the removals that went.
    void archiveRemovals(const std::function<void(const QString& relativePath)>& afterEach = {});

    // The plan of the next copy job, made now (so it sees what earlier jobs
    // left): first one per folder of what goes to the target, then one per
    // folder of what goes to the source, in byte order of the folders. Items
    // in the way are skipped, except those the run replaces. Absent when no
    // job is left. A folder that cannot be made or entered fails each of its
    // items with the reason, and the next job is planned.
    std::optional<TransferPlan> nextPlan();

    // What a finished job's copies hold where they went, read back, with
    // the source's times set again (SyncArrival). Touches only the copies
    // and keeps no state: the service calls it off its thread.
    static QList<SyncArrival::Shortfall> readBack(const TransferResult& result);
    // readBack's answer as failures of the job's result (lostAfterCopy, with
    // the copied item's name), so that whatever shows the job shows them.
    static QList<TransferFailure> lostFailures(const TransferResult& result,
                                               const QList<SyncArrival::Shortfall>& shortfalls);
    // What the job of the last plan did, its failures holding what did not
    // read back: an item not there whole fails ("“a.txt” is not there after
    // the copy."), whatever the copy reported. After a cancelled job, call
    // finish(true).
    void copyFinished(const TransferResult& result);
    // The same with readBack's answer beside the job's own result.
    void copyFinished(const TransferResult& result, const QList<SyncArrival::Shortfall>& shortfalls);
    // What a job that took up failed items of this run did, after its end
    // (the transfer card's retry of one of its jobs), read back as
    // copyFinished's: the items it copied no longer fail, those that failed
    // again fail with the new reason, and the summary and the record then
    // say so (as finish leaves them). The run's date and cancel flag stay.
    void retryFinished(const TransferResult& result);

    // The end: the summary's failure count and cancel flag, the record's
    // change count and failed paths.
    void finish(bool cancelled);

    // Everything in order on the calling thread: the archive step, each plan
    // through `engine`, then finish. Ends early, cancelled, when a job does.
    void runAll(TransferEngine& engine, const std::function<void(const TransferProgress&)>& onProgress = {});

    const ActivityRecord& record() const { return record_; }
    const SyncRunSummary& summary() const { return summary_; }
    // The relative paths of the failed items, sorted, but for those whose
    // name the disk refused: no other try takes them.
    QStringList failedPaths() const;
    // A two-way run that was not cancelled and left nothing failed: its
    // baseline is built and saved now; otherwise the old one stays.
    bool savesBaseline() const;

    // What the run moves or copies, by relative path, in plan order (for
    // tests and for the service's counts).
    QStringList toTarget() const { return toTarget_; }
    QStringList toSource() const { return toSource_; }

    // The failure text of a removal whose item changed after the scans began.
    static QString changedSinceCheckMessage();

private:
    enum class Side { target, source };
    struct Job {
        Side to = Side::target;
        QString folder; // the destination folder's relative path ("" for the root)
    };

    void sort(const QHash<QString, ConflictChoice>& choices);
    // Why the item at the path on that side may not go: it, or anything
    // below it, changed since the plan's scans (SyncPlan::scanStarted,
    // seenInTarget, seenInSource), "Changed since the check.", or its folder
    // is reached through a link now, naming the link. None when neither.
    // `onDisk`: where the item is before the run renames it, when elsewhere.
    std::optional<QString> changedSinceCheck(const QString& relativePath, Side side, const QString& onDisk = {}) const;
    // What the plan's scans saw of that side's items.
    const FolderComparer::Tree& seenOn(Side side) const;
    const QSet<QString>& replacedOn(Side side) const;
    void keepChangedReplacements(const QSet<QString>& replaced, Side side);
    // The side's archive run folder (a path without links), made by this run
    // in an archive folder of the user's own, both reached without following
    // a link; else why nothing may be archived on that side. Made the first
    // time it is asked for.
    const std::expected<QByteArray, QString>& runFolder(Side side);
    // Why nothing may be archived in the folder `relativeFolder` below the
    // side's run folder ("" for the run folder), which is made without
    // following a link; none when it may.
    std::optional<QString> archiveRefused(Side side, const QString& relativeFolder);
    // Whether the item at the path may be copied: one the run replaces on
    // that side only where its archive may take the old version; else the
    // item fails with the reason.
    bool keptInArchive(const QString& relativePath, Side side);
    void archiveSide(const QStringList& removals, const QByteArray& root, Side side,
                     const std::function<void(const QString&)>& afterEach);
    void fail(const QString& relativePath, const QString& message);
    void addFailureLine(const QString& relativePath, const QString& line);
    // Takes back the failure lines of the item at the path and of what lies below it.
    void clearFailures(const QString& relativePath);
    // One more copy that arrived: added when its path is new, else updated.
    void countArrived(const QString& relativePath);
    // What a folder copied whole to that side held of the run's own items
    // arrived with it (a folder that replaced a file, say): each such item
    // counts once, here, and no job of its own takes it again.
    void carryBelow(const QString& relativePath, Side side);
    QString relativeToRoots(const QUrl& url) const;
    std::optional<TransferPlan> planJob(const Job& job);

    SyncPlan plan_;
    QList<SyncItem> items_;
    QDateTime runDate_;
    ActivityRecord record_;
    SyncRunSummary summary_;

    QStringList toTarget_;
    QStringList archiveTarget_;
    QStringList toSource_;
    QStringList archiveSource_;
    QList<SyncItem> renames_; // renameCase and renameSourceCase items, in plan order
    QSet<QString> renamedInTarget_; // their relative paths, once renamed on that side
    QSet<QString> renamedInSource_;
    QStringList both_;
    QSet<QString> bothSet_;
    QHash<QString, QStringList> targetGroups_; // destination folder -> its paths, in plan order
    QHash<QString, QStringList> sourceGroups_;
    QHash<QString, QStringList> bothGroups_;
    QSet<QString> replacedInTarget_; // paths of toTarget_ whose copy replaces, its old version archived
    QSet<QString> replacedInSource_;
    QSet<QString> archivedReplaced_; // those whose old version went into the archive
    QSet<QString> newPaths_;
    QHash<QString, QString> conflictCopies_; // a both path -> its conflict copy's relative path, once made
    QSet<QString> failed_;
    QStringList failureLinePaths_; // the relative path each of the record's failure lines tells of
    QSet<QString> carried_; // items that arrived inside a folder copied whole (carryBelow)
    QHash<QString, QStringList> targetBelow_; // an item of toTarget_ -> those of its items below it
    QHash<QString, QStringList> sourceBelow_;
    QSet<QString> refused_; // failed because the disk does not take their name

    QString targetRoot_; // "/" at the end
    QString sourceRoot_;
    QByteArray targetFolder_; // the same without links, once the run begins
    QByteArray sourceFolder_;
    QUrl targetArchive_;
    QUrl sourceArchive_;
    std::optional<std::expected<QByteArray, QString>> targetRunFolder_; // once asked for (runFolder)
    std::optional<std::expected<QByteArray, QString>> sourceRunFolder_;

    QList<Job> jobs_;
    qsizetype nextJob_ = 0;
    bool archived_ = false;
};
