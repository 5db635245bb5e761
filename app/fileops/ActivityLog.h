#pragma once
// The application's one owner of the activity log: the logged runs of the
// last 90 days in memory for the activity views, and the only road by which
// a finished run reaches "activity-log.jsonl". It also carries out a
// confirmed undo of a run (undo), on disk and in the log.
//
// Made on first use (shared()); the log file is pruned then, once per start.
// GUI thread only; every file operation runs synchronously in the call.
// Write failures are swallowed: a run whose append failed is still shown
// until the application quits.
//
// Undo never overwrites anything: moves back use FileOps::moveNoReplace (an
// item that comes out of the Trash goes through Trash::putBack, as the Undo
// command's does, so its .trashinfo goes with it), the
// move into the "Undone" folder avoids a taken name, and a folder the run
// created is removed only while it holds nothing but ".DS_Store", never
// recursively. Moves back to another volume are queued as transfer jobs of
// the operation center that are not undoable.
//
// Below the side folders a run names (a sync's target and source), every
// step reaches its items as the run did: from the side folder, one name at
// a time, without following a link, and a folder missing on the way is made
// the same way. A folder another program swapped for a link since leads
// nowhere: the step fails naming it ("“sub” is a link now; nothing was
// written through it."), and every step acts on its item through the
// folders so opened (the move back, the rename back, the move to the Trash
// or the "Undone" folder, the tags, the removal of a created folder), never
// by a path looked up again.

#include "core/activity/ActivityLogStore.h"
#include "core/activity/ActivityRecord.h"
#include "core/activity/ActivityUndoStep.h"
#include "core/activity/UndoOutcome.h"

#include "core/platform/PlatformError.h"
#include "core/transfer/TransferResult.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <expected>
#include <optional>

class ActivityLog : public QObject {
    Q_OBJECT
public:
    static inline const QString logsFilesKey = QStringLiteral("activity.logsFiles");
    static inline const QString fileName = QStringLiteral("activity-log.jsonl");

    // The one instance over AppPaths::appFile("activity-log.jsonl").
    static ActivityLog& shared();

    // A log over `store`; prunes its file with the current time.
    explicit ActivityLog(const ActivityLogStore& store, QObject* parent = nullptr);

    const ActivityLogStore& store() const { return store_; }

    // The runs in file order (oldest appended first). A run with more than
    // the store's inlineLimit changes is held with none, like its line.
    const QList<ActivityRecord>& records() const { return records_; }

    // Appends a finished run to the file and to records(); a run with no
    // changes and no failures is dropped without a trace.
    void record(const ActivityRecord& run);
    // Puts `run` in place of the logged run with its id (a sync run that the
    // retry of one of its copies changed), in memory and in the file, keeping
    // its undone mark; records it anew when it is not held.
    void update(const ActivityRecord& run);
    // The runs of one origin (all without one), newest appended first.
    QList<ActivityRecord> records(std::optional<ActivityRecord::Origin> origin) const;
    // The destinations that runs of `originID` produced within the last
    // `within` seconds and that were not undone.
    QSet<QString> recentDestinations(const QUuid& originID, double within) const;
    // Marks the first run with this id undone, in memory and, when the file
    // holds it, in the file.
    void markUndone(const QUuid& id);
    // Takes the mark back once the undone run was redone (the Redo command):
    // the run can be undone again.
    void markRedone(const QUuid& id);
    // Forgets every run, in memory and in the file (a failed rewrite leaves
    // the file; the list is empty all the same). Files are not touched.
    void clearAll();

    // Whether plain file operations are logged: "activity.logsFiles", true
    // unless it holds the Boolean false.
    static bool logsFileOperations();

    // Adds what a transfer did to `record`: a change of `kind` for each item
    // that arrived (one whose move left what another program changed
    // meanwhile is marked so, for undo), a failure for each item that
    // failed, and a note naming what such a move left where it was. A move
    // whose copy arrived but whose original could not be removed adds the
    // copy it made: "copied" beside a file that stayed whole, "moved" and
    // marked so beside a folder, which may have lost part of what it held.
    static void addTransfer(ActivityRecord& record, ActivityRecord::Change::Kind kind, const TransferResult& result);

    // Carries out the confirmed steps of undoing `run`, in order, and marks
    // the run undone. Never fails as a whole: each failed step adds its text.
    UndoOutcome undo(const ActivityRecord& run, const QList<ActivityUndoStep>& steps);
    // Takes a copy away: to the Trash, else (a volume without one) into the
    // folder "Undone" of the run's archive folder under a free name. Returns
    // where it went.
    static std::expected<QUrl, PlatformError> moveToUndoneFolder(const QUrl& copy,
                                                                 const std::optional<QString>& archiveFolder);
    // That "Undone" folder of a run's archive folder; none without one.
    static std::optional<QUrl> undoneFolder(const std::optional<QString>& archiveFolder);

Q_SIGNALS:
    void recordsChanged();
    // undo carried out the steps of `run` and marked it undone; the origin
    // puts back what it keeps of its own beside the files (a sync task's
    // baseline).
    void runUndone(const ActivityRecord& run);

private:
    void setUndone(const QUuid& id, bool undone);
    ActivityLogStore store_;
    QList<ActivityRecord> records_;
};
