#pragma once
// The application's folder-sync service: the sync tasks and their store, the
// baselines of two-way tasks, and the state the Folder Sync window shows
// (running tasks, unattended runs waiting for the user, requests handed to
// the window). Every run goes through it: by hand from the check, from the
// scheduler's jobs and when a volume holding a task's folder is mounted.
//
// A task is never run twice at once: its id is in running() from the start
// of a run until its end is stored, and a second start is dropped. A local
// run hands its copies to the operation center one job at a time, each
// queued when the previous one has ended; a run to a server is one sftp
// batch inside a progress job of the same center. Local symbolic links
// never go to a server (those of the plan, and items that became links
// since it was made): such a run counts them as skipped in its summary and
// record, and its job ends with a note that names them.
//
// Main thread only; planning and baselines run on the global thread pool.

#include "app/schedule/Scheduler.h"
#include "core/activity/ActivityRecord.h"
#include "core/platform/CancelToken.h"
#include "core/ssh/SFTPError.h"
#include "core/platform/MountTable.h"
#include "core/sync/SyncBaselineStore.h"
#include "core/sync/SyncPlan.h"
#include "core/sync/SyncTask.h"
#include "core/sync/SyncTaskStore.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

class OperationCenter;
class SyncRun;
struct TransferResult;

class FolderSync : public QObject {
    Q_OBJECT
public:
    // The side the user chose for a conflict.
    enum class ConflictChoice { source, target, both };

    // Posts a user notification at most once a day per key; the shell sets
    // it to its notifier. Unset: nothing is posted.
    using Notify = std::function<void(const QString& key, const QString& title, const QString& body, const QUrl& link)>;

    // Made on first use over the standard stores and the shared operation
    // center; follows MountEvents::shared() and adds scheduledJobs to the
    // shared scheduler's sources.
    static FolderSync& shared();

    // A service over these stores that queues its jobs on `center`; it does
    // not follow mounts (tests call volumeDidMount themselves).
    FolderSync(const SyncTaskStore& store, const SyncBaselineStore& baselines, OperationCenter& center,
               QObject* parent = nullptr);

    const QList<SyncTask>& tasks() const { return tasks_; }
    const QSet<QUuid>& running() const { return running_; }
    // The tasks whose last unattended run was held, with the reason.
    const QHash<QUuid, QString>& needsReview() const { return needsReview_; }
    // The tasks whose last run found nothing left to do (its items were
    // already there), with the line that says so. Such a run leaves the
    // task's lastRun as the run before it left it; the line goes when the
    // task's next run starts. Set before runningChanged at a run's end,
    // cleared before it at the next start.
    const QHash<QUuid, QString>& nothingLeft() const { return nothingLeft_; }
    const SyncBaselineStore& baselines() const { return baselines_; }

    // A new task another part of the application prepared for the window's
    // editor; the window takes it and clears it.
    std::optional<SyncTask> pendingNew() const { return pendingNew_; }
    void setPendingNew(const std::optional<SyncTask>& task);

    // The task the Folder Sync window is asked to check once it looks;
    // each change is announced, the window takes the value and clears it.
    std::optional<QUuid> pendingCheck() const { return pendingCheck_; }
    void setPendingCheck(const std::optional<QUuid>& id);

    // The one maker of new tasks: a fresh id, named after the source folder
    // ("New Sync" without one), one way, nothing else set. Not stored.
    static SyncTask draft(const std::optional<QUrl>& source, const std::optional<QUrl>& target);

    // Replaces the task with the same id, or appends it, and saves the list
    // (a failed save is dropped). A changed source, target or direction
    // deletes the task's baseline; a new name or schedule keeps it.
    void update(const SyncTask& task);
    // Removes every task with the id and saves; the baseline, removal
    // history and archives stay.
    void remove(const QUuid& id);

    // Mounted volumes: each starts the unattended runs of the local tasks
    // with runsWhenConnected whose source or target lies on it, unless the
    // task ran within recentRunInterval, mountStartDelay later.
    void volumeDidMount(const QList<MountEntry>& mounted);
    void runConnected(const std::optional<QUrl>& volume);

    // One scheduler job per task with a schedule and no set-up problem, in
    // list order; a job's run is runAutomatically of the task listed under
    // its id when it runs (nothing once the task is gone).
    QList<Scheduler::Job> scheduledJobs();

    // Plans the task off the main thread, then runs it (trigger automatic)
    // or, when the plan is held, marks it in needsReview and notifies.
    void runAutomatically(const SyncTask& task);

    // The plan of a task with a server target, on the calling thread (never
    // the main one: it waits for ssh): the server's shared connection, its
    // tree by find, else by sftp listings, then the local scan against it.
    // The plan's scanStarted is the time before the server was listed.
    static std::expected<SyncPlan, SFTPError> planOnServer(const SyncTask& task, const CancelToken& cancel = {});

    // Carries out a reviewed plan: the selected items, the conflicts as
    // chosen. Returns once the copies or the batch are handed on.
    void run(const SyncPlan& plan, const QSet<QString>& selected, const QHash<QString, ConflictChoice>& choices,
             ActivityRecord::Trigger trigger);

    // How many items each of a task's last runs moved into an archive,
    // oldest first, at most removalHistoryLength: "sync.removals.<id>" in the
    // standard user defaults. A missing or damaged history reads as empty.
    static QList<qint64> removalHistory(const QUuid& of);
    // Appends a run's count, dropping the oldest beyond removalHistoryLength.
    static void recordRemovals(qint64 count, const QUuid& task);
    static constexpr qsizetype removalHistoryLength = 5;

    // Seams; tests shorten the waits and move the clock.
    std::chrono::milliseconds mountStartDelay{5000};
    std::chrono::seconds recentRunInterval{3600};
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    Notify notify;

Q_SIGNALS:
    void tasksChanged();
    void runningChanged();
    void needsReviewChanged();
    void pendingNewChanged();
    void pendingCheckChanged();
    // A run's end was stored (its lastRun, the activity record).
    void runFinished(const QUuid& task);

private:
    struct LocalRun;
    struct BaselineSaves;

    void save();
    void runUnattended(const SyncPlan& plan);
    void startLocal(const SyncPlan& plan, const QSet<QString>& selected,
                    const QHash<QString, ConflictChoice>& choices, ActivityRecord::Trigger trigger);
    void queueNext(const std::shared_ptr<LocalRun>& state);
    void finishLocal(const std::shared_ptr<LocalRun>& state, bool cancelled);
    // A retry of one of the run's copy jobs ended after the run: its record
    // and, while it is the task's last run, its summary follow what it did.
    void retryFinished(const std::shared_ptr<LocalRun>& state, const TransferResult& result);
    // A clean two-way run's new baseline, built and saved on the pool,
    // keeping the one it replaces for the run's undo.
    void saveBaselineAfter(const SyncRun& run);
    // A sync run was undone: its task's baseline goes back to the one from
    // before it, or, where that was not kept, is deleted; a baseline the run
    // is still building is never saved.
    void baselineUndone(const ActivityRecord& run);
    void storeLastRun(const SyncTask& ran, const SyncRunSummary& summary);
    // The task runs no more: out of running(), announced.
    void endRunning(const QUuid& task);
    // `folder`: the folder the server folder led to when it was listed; the
    // run writes nothing when it leads elsewhere by then.
    void startRemote(const SyncTask& task, const QList<SyncItem>& items, const QStringList& skippedLinks,
                     const std::optional<FolderIdentity>& folder, ActivityRecord::Trigger trigger);

    SyncTaskStore store_;
    SyncBaselineStore baselines_;
    OperationCenter& center_;
    QList<SyncTask> tasks_;
    QSet<QUuid> running_;
    QHash<QUuid, QString> needsReview_;
    QHash<QUuid, QString> nothingLeft_;
    std::optional<SyncTask> pendingNew_;
    std::optional<QUuid> pendingCheck_;
    std::shared_ptr<BaselineSaves> baselineSaves_;
};
