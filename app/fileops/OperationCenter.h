#pragma once
// The application's queue of local copies and moves. Jobs are appended at
// the end and run one at a time, first queued first: the running job's
// TransferEngine works on the center's own worker thread, its progress and
// its end come back to the GUI thread as later turns. When a job ends, the
// folders it changed are announced (notifyFolderContentsChanged, with the
// arrived items to select), its finish handler runs, and the next queued job
// starts.
//
// Busy means some job is queued or running. Whenever the center becomes
// idle (a job ends with nothing left to run, or cancelAll leaves nothing
// running) it takes the idle handlers, empties the list and calls each.
//
// GUI thread only. Destroying the center cancels the running job and waits
// for its thread.

#include "TransferJob.h"

#include <QList>
#include <QObject>
#include <QThreadPool>
#include <QUuid>

#include <functional>
#include <memory>

class TransferEngine;

class OperationCenter : public QObject {
    Q_OBJECT
public:
    // The one application-wide center, made on first use.
    static OperationCenter& shared();

    explicit OperationCenter(QObject* parent = nullptr);
    ~OperationCenter() override;

    // Every job in queue order, finished ones included.
    const QList<std::shared_ptr<TransferJob>>& jobs() const { return jobs_; }
    // Appends a queued job at the end; it runs when startQueuedTransferJobs() reaches it.
    void append(std::shared_ptr<TransferJob> job);
    // Returns at once while a job runs; else starts the first queued job.
    void startQueuedTransferJobs();

    // True while any job is queued or running.
    virtual bool isBusy() const;
    // Queued jobs end as cancelled at once; the running job is told to stop
    // and ends when its engine returns.
    virtual void cancelAll();

    // Actions run once, the next time nothing is busy.
    QList<std::function<void()>> idleHandlers;

protected:
    // Calls and forgets the idle handlers when nothing is busy.
    void runIdleHandlersIfIdle();

Q_SIGNALS:
    void jobsChanged();                // a job was appended, started or finished
    void jobChanged(const QUuid& id);  // a job's state or progress changed

private:
    void start(const std::shared_ptr<TransferJob>& job);
    void finish(const std::shared_ptr<TransferJob>& job, const TransferResult& result);

    QList<std::shared_ptr<TransferJob>> jobs_;
    std::shared_ptr<TransferEngine> running_; // the running job's engine
    QThreadPool worker_;
};
