#pragma once
// One local copy or move of a confirmed plan in the operation center's queue.
// The job owns its engine; the center starts it (run) when no other local job
// runs or is paused. The engine works on the center's worker thread; its
// progress and then its end come back to the GUI thread as later turns, in
// that order, so a report that arrives after the end is dropped. Reports
// reach the GUI thread at most ten times a second (a change of stall at
// once), with at most one turn queued, which always applies the newest
// report: a tree of small files cannot flood the event loop, and the newest
// report is applied before a pause shows and before the end.
//
// The end, in this order: the result and the final status; the folders that
// changed are announced with the arrived items to select; an undoable job
// registers its undo step and, when the caller gave no finish handler and
// file operations are logged, writes its "Copy"/"Move" activity record; the
// finish handler runs; then the center schedules the card's removal, runs its
// idle handlers and starts the next queued job.
//
// Memory stays bounded on long runs: at most 120 speed samples (taken no
// closer than 0.5 s apart) and the last 200 finished file names.
//
// GUI thread only; the engine is reached from there only through its own
// thread-safe pause, resume and cancel.

#include "core/activity/DownloadLanding.h"
#include "core/transfer/TransferEngine.h"
#include "core/transfer/TransferPlan.h"
#include "core/transfer/TransferProgress.h"
#include "core/transfer/TransferResult.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class FolderWatcher;
class OperationCenter;

class TransferJob : public QObject, public std::enable_shared_from_this<TransferJob> {
    Q_OBJECT
public:
    enum class Status { queued, running, paused, finished, cancelled };
    using FinishHandler = std::function<void(const TransferResult&)>;
    // Reads back what the engine reported done, on the worker after the
    // engine's run and before the end: the failures it gives join the
    // result, so the card, the retry and the finish handler see them.
    using ReadBack = std::function<QList<TransferFailure>(const TransferResult&)>;

    struct Sample {
        QDateTime time;
        int64_t bytes = 0;
    };

    static constexpr qsizetype maxSpeedSamples = 120;
    static constexpr qsizetype maxRecentFiles = 200;
    static constexpr qint64 sampleIntervalMs = 500;
    static constexpr std::chrono::milliseconds reportInterval{100};

    // Hands the engine's reports to the GUI thread: the worker keeps the newest
    // one here and asks for one turn at a time on the GUI thread, which takes
    // the newest report. A turn comes at once when the last one was at least
    // reportInterval ago or the stall changed, else when the interval is up,
    // so a report is never held back for longer than that.
    class ReportRelay {
    public:
        using Clock = std::chrono::steady_clock;
        // Keeps the report. Answers the wait before a turn should run, or
        // nothing when a turn is already asked for.
        std::optional<std::chrono::milliseconds> offer(const TransferProgress& report, Clock::time_point now);
        // The turn: the newest report, if one is waiting.
        std::optional<TransferProgress> take();

    private:
        std::mutex mutex_;
        std::optional<TransferProgress> waiting_;
        bool asked_ = false;
        std::optional<Clock::time_point> lastTurn_;
        std::optional<TransferProgress::Stall> lastStall_;
    };

    // A queued job; it does nothing until the operation center starts it.
    TransferJob(const TransferPlan& plan, bool undoable, FinishHandler onFinish = {}, ReadBack readBack = {});
    ~TransferJob() override;

    const QUuid& id() const { return id_; }
    const TransferPlan& plan() const { return plan_; }
    bool undoable() const { return undoable_; }
    Status status() const { return status_; }
    const TransferProgress& progress() const { return progress_; }
    const std::optional<TransferResult>& result() const { return result_; }
    const std::optional<QDateTime>& startedAt() const { return startedAt_; }
    // Time spent paused before the current pause, and the start of the
    // current pause (none unless paused).
    qint64 pausedMilliseconds() const { return pausedMilliseconds_; }
    const std::optional<QDateTime>& pausedAt() const { return pausedAt_; }
    const QList<QString>& recentFiles() const { return recentFiles_; }
    const QList<double>& speedSamples() const { return speedSamples_; }
    bool hasFinishHandler() const { return bool(onFinish_); }
    // The finish handler of the jobs that retry this one's remaining items
    // (and of their retries in turn), which also read back as this one does:
    // how a sync run hears what the retry of its copy did. None: a retry
    // ends as a job of its own.
    const FinishHandler& retryHandler() const { return retryHandler_; }
    void setRetryHandler(FinishHandler handler) { retryHandler_ = std::move(handler); }
    // The download this move puts in place, if it is one (set before the
    // center starts it): its undo step then trashes what arrived, and without
    // a finish handler it writes the download's record, never a "Move" out of
    // the staging folder. Such a job is not undoable as a move.
    const std::optional<DownloadLanding>& landing() const { return landing_; }
    void setLanding(const DownloadLanding& landing) { landing_ = landing; }
    // The job's own engine (tests install a CopyIO or a VolumeWatch before the start).
    TransferEngine& engine() { return *engine_; }

    bool isActive() const;    // queued, running or paused
    // A result with failures; a note on an item that moved all the same
    // (TransferFailure::movedKeepingChanged) is none.
    bool hasFailures() const;
    // The stall of the progress while running; none otherwise.
    std::optional<TransferProgress::Stall> stall() const;
    // The sources of planned, not skipped items that did not arrive and still
    // exist, in plan order, but for those whose name was too long or not taken by the disk,
    // those refused for want of permission while the folder that refused them takes no new
    // entries, and those holding an entry the user may not read while they may not (no
    // retry can mend that); empty while active or before a result. A move whose
    // copy arrived but whose original stayed is among them while its copy is there: its
    // retry removes the original, and is over once the copy is found not to hold it.
    // Once ended, the job follows the folders that refused items or hold an unreadable
    // entry and announces changed() when one of them or its entries changes permissions.
    QList<QUrl> remainingItems() const;
    // The folders whose refusal held items back: the destination folder, the
    // folder of each original that could not be removed, and the folder of each
    // entry that may not be read; empty while active.
    QList<QByteArray> refusingFolders() const;

    // Only while running: pauses the engine, then the status. Otherwise nothing.
    void pause(const QDateTime& now = QDateTime::currentDateTimeUtc());
    // Only while paused: resumes the engine, then the status. Otherwise
    // nothing. The pause counts neither in the speed nor in the elapsed time.
    void resume(const QDateTime& now = QDateTime::currentDateTimeUtc());

    // One engine report on the GUI thread; dropped unless running or paused.
    void applyProgress(const TransferProgress& report, const QDateTime& now = QDateTime::currentDateTimeUtc());
    // Adds a speed sample once 0.5 s have passed since the last reference point.
    void recordSample(int64_t bytes, const QDateTime& now = QDateTime::currentDateTimeUtc());
    // Announces the destination folder (and, for a move, each source's folder)
    // with the arrived items to select.
    void postFolderChanges() const;

Q_SIGNALS:
    void changed(); // status, progress, result, samples or recent files

private:
    friend class OperationCenter;

    // Started by the center, which has set the status running and startedAt.
    void run(OperationCenter* center);
    // Applies the newest report the engine left waiting, if any.
    void applyWaitingReport();
    void end(const TransferResult& result);
    // Returns the run's id; none when there was nothing to record.
    QUuid writeActivityRecord(const TransferResult& result) const;
    // The landing's record: what arrived, as copies from the server.
    void writeLandingRecord(const TransferResult& result) const;
    void setStatus(Status status);
    void followRefusingFolders();
    // The folder whose refusal a permission failure tells of: the destination,
    // the folder of an original that could not leave it, or the folder holding
    // the entry that may not be read.
    QByteArray folderThatRefused(const TransferFailure& failure) const;

    const QUuid id_;
    const TransferPlan plan_;
    const bool undoable_;
    std::optional<DownloadLanding> landing_;
    Status status_ = Status::queued;
    TransferProgress progress_;
    std::optional<TransferResult> result_;
    std::optional<QDateTime> startedAt_;
    qint64 pausedMilliseconds_ = 0;
    std::optional<QDateTime> pausedAt_;
    QList<QString> recentFiles_;
    QList<double> speedSamples_;
    std::optional<Sample> lastSample_;
    const std::shared_ptr<TransferEngine> engine_;
    const FinishHandler onFinish_;
    const ReadBack readBack_;
    FinishHandler retryHandler_;
    QPointer<OperationCenter> center_;
    std::shared_ptr<ReportRelay> relay_;
    std::vector<std::unique_ptr<FolderWatcher>> refusingWatchers_;
};
