#pragma once
// The application's backup service: the one place where backup tasks are
// saved, deleted and started, and what the application knows about their
// runs since it started (who runs, the status line of each task's last run,
// old snapshots waiting for the user's consent). A run is a BackupJob of the
// operation center; its end writes one activity record, sets the task's
// status line, notifies the user of an unattended run that did not finish
// cleanly, offers what retention would remove and answers the application
// that proposed the task. The service also feeds the scheduler (one job per
// scheduled task and an hourly reminder check), removes and checks
// snapshots, and restores items from a snapshot through copy jobs.
//
// Two tasks whose snapshots would land in one task folder are never run:
// each would delete the other's snapshots and unfinished runs.
//
// Made on first use; main thread only. Snapshot removal and checks run on
// pool threads and come back to the main thread.

#include "BackupJob.h"

#include "app/platform/AlertPresenter.h"
#include "app/schedule/Scheduler.h"
#include "core/backup/BackupProblem.h"
#include "core/backup/BackupResult.h"
#include "core/backup/BackupTask.h"
#include "core/backup/BackupTaskStore.h"
#include "core/backup/RetentionPlanner.h"
#include "core/backup/Snapshot.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ActivityLog;
class BackupEngine;
class OperationCenter;

class Backups : public QObject {
    Q_OBJECT
public:
    // Posts a notification at most once a day per key; the shell sets it to
    // its notifier. Unset: nothing is posted.
    using Notify = std::function<void(const QString& key, const QString& title, const QString& body, const QUrl& link)>;
    // Lets the next notification of a key through at once.
    using ResetThrottle = std::function<void(const QString& key)>;
    // The free and the total bytes of the volume holding a folder; either
    // absent when it cannot be read.
    struct VolumeValues {
        std::optional<qint64> available{};
        std::optional<qint64> total{};
    };
    using VolumeReader = std::function<VolumeValues(const QUrl& folder)>;

    // The reminder check runs at most this often from the scheduler's ticks.
    static constexpr std::chrono::seconds healthInterval{3600};
    // How many names the removal question and the check's alert list.
    static constexpr qsizetype removalNamesShown = 10;
    static constexpr qsizetype verifyPathsShown = 12;
    // Unattended runs remove up to this many old snapshots without asking.
    static constexpr qsizetype silentRemovalLimit = 3;
    // How many missing folders the restore's question lists.
    static constexpr qsizetype missingTargetsShown = 8;
    // How many names a restore's question lists, and a place text.
    static constexpr qsizetype restoreNamesShown = 8;
    static constexpr qsizetype restorePlacesShown = 3;

    // What one restore wrote once all its copies ended: each item that
    // arrived, under the name it has there (a kept-both copy's new name),
    // and the failures ("name: message").
    struct RestoreOutcome {
        QList<QUrl> written;
        QStringList failures;
    };
    using RestoreFinished = std::function<void(const RestoreOutcome& outcome)>;

    static Backups& shared();

    // A service over this store that adds its job source and ticker to
    // `scheduler`, queues its runs and restores on `center` and records into
    // `log`.
    Backups(const BackupTaskStore& store, Scheduler& scheduler, OperationCenter& center, ActivityLog& log,
            QObject* parent = nullptr);
    ~Backups() override;

    const QList<BackupTask>& tasks() const { return tasks_; }
    // Old snapshots retention would remove after an unattended run, by task.
    const QHash<QUuid, QList<Snapshot>>& pendingRemoval() const { return pendingRemoval_; }
    // The status line of each task's last run since the start.
    const QHash<QUuid, QString>& lastRun() const { return lastRun_; }
    const QSet<QUuid>& running() const { return running_; }
    const BackupTaskStore& store() const { return store_; }
    QDateTime lastHealthCheck() const { return lastHealthCheck_; }
    Scheduler& scheduler() const { return scheduler_; }

    // What the Backups window is asked to show once it looks: a task to
    // open, and an unsaved task another application handed over. Each
    // change is announced; the window takes the value and clears it.
    std::optional<QUuid> pendingOpen() const { return pendingOpen_; }
    void setPendingOpen(const std::optional<QUuid>& id);
    std::optional<BackupTask> pendingDraft() const { return pendingDraft_; }
    void setPendingDraft(const std::optional<BackupTask>& draft);

    // Replaces the stored task with the same id, or appends it, and writes
    // the list (a failed write is not reported). A schedule that is added,
    // changed or removed counts from now.
    void save(const BackupTask& task);
    // Removes every task with the id and writes the list; its snapshots stay.
    void remove(const QUuid& id);

    // Why the task cannot run or be saved as it is: the layout's set-up
    // problem, else another stored task sharing its task folder.
    std::optional<BackupProblem> problem(const BackupTask& task) const;

    // Starts a run unless the task runs already. A task that shares its
    // folder with another ends at once with that problem.
    void start(const BackupTask& task, bool automatic);
    // Asks, then removes the snapshots as removeRetired does; any waiting
    // offer of the task is gone.
    void confirmRemoval(const QList<Snapshot>& snapshots, const BackupTask& task);
    // Deletes old snapshots retention offered, on a pool thread. Right before
    // each one its folder is read again: a snapshot pinned by then, or the
    // newest complete one by then, stays (the offer may be hours old). Then
    // announces snapshotsChanged, names those kept and those that could not
    // be removed.
    void removeRetired(const QList<Snapshot>& snapshots);
    // Deletes the snapshots on a pool thread, then announces snapshotsChanged
    // and names those that could not be removed.
    void removeSnapshots(const QList<Snapshot>& snapshots);
    // Has the snapshot read back with the engine on a pool thread, then shows
    // the outcome (nothing when the engine was cancelled).
    void verify(const Snapshot& snapshot, const std::shared_ptr<BackupEngine>& engine);
    // Overdue and disk-space reminders of every task.
    void checkHealth();
    // Copies items out of a snapshot: into `destination`, or each back to
    // the folder its source had (none). One undoable copy job per target
    // folder; name conflicts keep both. A restore of more than the user
    // selected (`selected` false: the items stand for the folder shown, with
    // nothing selected; or the snapshot folder itself, which stands for all
    // its folders) first asks, naming what (how many, the first names) and
    // where. Each job's activity record names the places it wrote;
    // `finished` hears what the whole restore wrote once every job ended
    // (never when the user said no).
    void restore(const QList<QUrl>& items, const QUrl& snapshot, const std::optional<QUrl>& destination,
                 bool selected = true, RestoreFinished finished = {});
    // "“note 2.txt” in /home/me/Docs, … and 3 more": where restored items
    // are now.
    static QString placesText(const QList<QUrl>& written);

    // The steps of a run's end and of the scheduler.
    void offerRetention(const BackupTask& task, bool automatic);
    void replyToHandoff(const BackupTask& task, const BackupResult& result);
    QList<Scheduler::Job> scheduledJobs() const;
    void runScheduled(const QUuid& id);
    void healthTick();
    // Announces snapshotsChanged (the snapshot list after a pin).
    void announceSnapshotsChanged() { Q_EMIT snapshotsChanged(); }

    // The status line of a finished run at `handled`.
    static QString statusText(const BackupResult& result, const QDateTime& handled);
    // The link that opens the backup window on the task's snapshots.
    static QUrl link(const QUuid& task);
    // A snapshot's date as the windows show it: abbreviated date, short time.
    static QString dateText(const QDateTime& date);

    // Alerts (removal question, removal failures, checks, missing folders).
    AlertPresenter alertPresenter;
    Notify notify;
    ResetThrottle resetThrottle;
    // Opens a hand-off reply (the desktop's URL handler).
    std::function<void(const QUrl&)> openURL;
    VolumeReader volumeValues;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    // Makes the job of a run (a BackupJob; tests hand in their own).
    std::function<std::shared_ptr<AbstractBackupJob>(const BackupTask& task)> makeJob;
    std::function<RetentionPlanner::Calendar()> calendar = [] { return RetentionPlanner::Calendar::current(); };

Q_SIGNALS:
    void tasksChanged();
    void pendingRemovalChanged();
    void lastRunChanged();
    void runningChanged();
    void pendingOpenChanged();
    void pendingDraftChanged();
    // Snapshots on a disk changed (removed, pinned): lists read the disk again.
    void snapshotsChanged();
    // A run has been handled (tests and views wait on it).
    void runFinished(const QUuid& task, const BackupResult& result);

private:
    void finishRun(const BackupTask& task, bool automatic, const BackupResult& result);

    BackupTaskStore store_;
    Scheduler& scheduler_;
    OperationCenter& center_;
    ActivityLog& log_;
    QList<BackupTask> tasks_;
    QHash<QUuid, QList<Snapshot>> pendingRemoval_;
    QHash<QUuid, QString> lastRun_;
    QSet<QUuid> running_;
    std::optional<QUuid> pendingOpen_;
    std::optional<BackupTask> pendingDraft_;
    QDateTime lastHealthCheck_;
    // Lets the scheduler's callbacks outlive the service harmlessly.
    std::shared_ptr<Backups*> self_;
};
