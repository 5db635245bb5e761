#pragma once
// The application's one list of long-running work, shown in the transfer
// panel: local copies and moves (jobs), transfers with servers (remoteJobs),
// compressions (archiveJobs), backup runs (backupJobs) and other long
// operations (progressJobs).
//
// Rules it keeps:
// - Local jobs run one at a time, first queued first, each engine on the
//   center's worker thread; a running or paused job holds the whole local
//   queue, and jobs cancelled while queued are passed over.
// - Remote jobs run at most "transfers.remotePerServer" (1 to 3, default 1)
//   at a time per server label.
// - Once nothing is busy, the idle handlers run once each, in the order they
//   were appended; one appended while they run waits for the next idle moment.
// - Cleanly ended cards leave by themselves after a delay (local, remote and
//   compress 1.0 s, progress 1.5 s, backup 3.0 s); cancelled, failed ones and
//   those with failures, a note or items set aside stay until dismissed.
// - When a volume mounts, local jobs stalled on a vanished volume are resumed.
//
// Callers append jobs and then call the matching start operation; dismiss()
// removes a job from its list by id. GUI thread only. Destroying the center
// cancels the running local job and waits for its engine.

#include "AbstractBackupJob.h"
#include "AbstractRemoteTransferJob.h"
#include "ArchiveJob.h"
#include "ProgressJob.h"
#include "TransferJob.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>

class OperationCenter : public QObject {
    Q_OBJECT
public:
    static inline const QString remotePerServerKey = QStringLiteral("transfers.remotePerServer");

    // How long a cleanly ended card stays; tests shorten them.
    struct RemovalDelays {
        std::chrono::milliseconds local{1000};
        std::chrono::milliseconds remote{1000};
        std::chrono::milliseconds archive{1000};
        std::chrono::milliseconds progress{1500};
        std::chrono::milliseconds backup{3000};
    };

    // The one application-wide center, made on first use; it follows mounts
    // through MountEvents::shared().
    static OperationCenter& shared();

    explicit OperationCenter(QObject* parent = nullptr);
    ~OperationCenter() override;

    const QList<std::shared_ptr<TransferJob>>& jobs() const { return jobs_; }
    const QList<std::shared_ptr<AbstractRemoteTransferJob>>& remoteJobs() const { return remoteJobs_; }
    const QList<std::shared_ptr<ArchiveJob>>& archiveJobs() const { return archiveJobs_; }
    const QList<std::shared_ptr<AbstractBackupJob>>& backupJobs() const { return backupJobs_; }
    const QList<std::shared_ptr<ProgressJob>>& progressJobs() const { return progressJobs_; }

    // Appending does not start anything: call the matching start operation.
    void append(std::shared_ptr<TransferJob> job);
    void appendRemoteJob(std::shared_ptr<AbstractRemoteTransferJob> job);
    void appendArchiveJob(std::shared_ptr<ArchiveJob> job);
    // Removes every job with this id from whichever list holds it (a card's Dismiss).
    void dismiss(const QUuid& id);
    // Puts `replacement` where the job with `id` is in remoteJobs (a remote card's Try Again).
    void replaceRemoteJob(const QUuid& id, std::shared_ptr<AbstractRemoteTransferJob> replacement);

    // Run once, in order, as soon as nothing is busy: append while isBusy()
    // is true, else act at once.
    QList<std::function<void()>> idleHandlers;

    void setRemovalDelays(const RemovalDelays& delays) { delays_ = delays; }
    const RemovalDelays& removalDelays() const { return delays_; }

    // Makes a job of the plan, appends it and starts the queue.
    std::shared_ptr<TransferJob> enqueue(const TransferPlan& plan, bool undoable,
                                         TransferJob::FinishHandler onFinish = {},
                                         TransferJob::ReadBack readBack = {});
    // The local move that puts a download in place from its staging folder:
    // appended and started as enqueue does, undone as a copy from the server.
    std::shared_ptr<TransferJob> enqueueLanding(const TransferPlan& plan, const DownloadLanding& landing,
                                                TransferJob::FinishHandler onFinish = {});
    // Starts the first queued local job unless one is running or paused.
    void startQueuedTransferJobs();
    // A running or paused job through its engine; a queued one at once.
    void cancel(const std::shared_ptr<TransferJob>& job);
    // Queues again what a finished job left behind, one job per target
    // folder; beeps and queues nothing when planning fails for any of them.
    // A move whose copy arrived but whose original stayed is not copied
    // again: its job removes the original (TransferItem::copyArrivedAt).
    void retryRemaining(const std::shared_ptr<TransferJob>& job);

    void startRemoteTransferJobs();
    void startArchiveJob(std::shared_ptr<ArchiveJob> job);
    void startBackupJob(std::shared_ptr<AbstractBackupJob> job, AbstractBackupJob::Then then = {});
    std::shared_ptr<ProgressJob> startProgressJob(const QString& title, ProgressJob::Operation operation);
    // Cancels every job of every kind; each ends through its own end handling.
    virtual void cancelAll();

    // True while some job of some list is busy (queued or running, paused
    // included; a backup without its result).
    virtual bool isBusy() const;
    bool hasVisibleJobs() const;
    void runIdleHandlersIfIdle();
    // Resumes every running local job stalled on a vanished volume.
    void volumeDidMount();

    // The end handlers of the jobs.
    void remoteJobDidFinish(const std::shared_ptr<AbstractRemoteTransferJob>& job);
    void archiveJobDidFinish(const std::shared_ptr<ArchiveJob>& job);
    void backupJobDidFinish(const std::shared_ptr<AbstractBackupJob>& job, const BackupResult& result);
    void progressJobDidFinish(const std::shared_ptr<ProgressJob>& job);

    // The per-server limit as the setting gives it: 1, 2 or 3.
    static int remotePerServerLimit();

Q_SIGNALS:
    void jobsChanged();
    void remoteJobsChanged();
    void archiveJobsChanged();
    void backupJobsChanged();
    void progressJobsChanged();

private:
    friend class TransferJob;

    void transferJobDidFinish(const std::shared_ptr<TransferJob>& job);
    void scheduleRemoval(const std::shared_ptr<TransferJob>& job);
    template <typename Job>
    void removeLater(QList<std::shared_ptr<Job>>& list, const std::shared_ptr<Job>& job,
                     std::chrono::milliseconds delay, std::function<bool(const Job&)> stillEnded,
                     void (OperationCenter::*changed)());

    QList<std::shared_ptr<TransferJob>> jobs_;
    QList<std::shared_ptr<AbstractRemoteTransferJob>> remoteJobs_;
    QList<std::shared_ptr<ArchiveJob>> archiveJobs_;
    QList<std::shared_ptr<AbstractBackupJob>> backupJobs_;
    QList<std::shared_ptr<ProgressJob>> progressJobs_;
    RemovalDelays delays_;
    QThreadPool worker_; // the local jobs' engines, one at a time
};
