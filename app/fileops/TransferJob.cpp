/*
 * Carries one planned copy or move from its start to its end across two threads. run() gives the
 * worker its own copies of the plan and the read-back and shares the engine and the relay with it,
 * so the worker reads no member of the job. Engine reports enter the relay through offer() on the
 * worker; applyWaitingReport() takes them out on the GUI thread and feeds applyProgress(). end()
 * closes the job on the GUI thread and settles result and status first, because remainingItems()
 * and refusingFolders() answer nothing until both are set.
 */
#include "TransferJob.h"

#include "FileUndo.h"
#include "OperationCenter.h"

#include "ActivityLog.h"
#include "core/activity/ActivityRecord.h"
#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/FolderWatcher.h"
#include "core/filemodel/FolderContentsNotification.h"
#include "app/localization/Localization.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"
#include "core/platform/Threading.h"
#include "core/transfer/TransferJournal.h"

#include <QHash>
#include <QSet>
#include <QTimer>

#include <mutex>

#include <algorithm>

// Runs on the worker for each engine report. A newer report overwrites a waiting one, so only the
// newest is kept; the GUI thread empties the slot through take().
std::optional<std::chrono::milliseconds> TransferJob::ReportRelay::offer(const TransferProgress& report,
                                                                          Clock::time_point now)
{
    std::lock_guard lock(mutex_);
    waiting_ = report;
    if (asked_)
        return std::nullopt;
    // With the last turn at 0 ms and the same stall, a report at 30 ms waits 70 ms, one at 150 ms
    // not at all. Rounding up keeps a turn from running before the interval is over.
    std::chrono::milliseconds wait{0};
    if (lastTurn_ && report.stall == lastStall_ && now - *lastTurn_ < reportInterval)
        wait = std::chrono::ceil<std::chrono::milliseconds>(*lastTurn_ + reportInterval - now);
    asked_ = true;
    // The time the turn is due is kept, not the time of the offer, so the next interval counts
    // from the turn itself.
    lastTurn_ = now + wait;
    lastStall_ = report.stall;
    return wait;
}

// Clearing asked_ lets the next offer ask for a turn again, even when pause() or end() took the
// report early. The turn asked for before then finds an empty slot, or a newer report, and needs
// no cancelling.
std::optional<TransferProgress> TransferJob::ReportRelay::take()
{
    std::lock_guard lock(mutex_);
    asked_ = false;
    return std::exchange(waiting_, std::nullopt);
}

namespace {

QUrl transferJobParentFolder(const QUrl& item)
{
    return item.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
}

// Skipped items are left out, so the total shown on a queued job counts just what the engine is to
// transfer.
int64_t itemsToTransfer(const TransferPlan& plan)
{
    return std::count_if(plan.items.cbegin(), plan.items.cend(),
                         [](const TransferItem& item) { return !item.isSkipped(); });
}

} // namespace

// The progress starts with the plan's totals and nothing done, so a queued job can be shown before
// the engine has reported.
TransferJob::TransferJob(const TransferPlan& plan, bool undoable, FinishHandler onFinish, ReadBack readBack)
    : id_(QUuid::createUuid()), plan_(plan), undoable_(undoable),
      progress_(itemsToTransfer(plan), plan.totalBytes()),
      engine_(std::make_shared<TransferEngine>(true, &transferJournal())), onFinish_(std::move(onFinish)),
      readBack_(std::move(readBack)), relay_(std::make_shared<ReportRelay>())
{
}

// Defined here because the header only forward-declares FolderWatcher, and destroying the
// unique_ptrs in refusingWatchers_ needs the complete type.
TransferJob::~TransferJob() = default;

bool TransferJob::isActive() const
{
    return status_ == Status::queued || status_ == Status::running || status_ == Status::paused;
}

bool TransferJob::hasFailures() const
{
    return result_ && std::any_of(result_->failures.cbegin(), result_->failures.cend(),
                                  [](const TransferFailure& failure) { return !failure.movedKeepingChanged(); });
}

std::optional<TransferProgress::Stall> TransferJob::stall() const
{
    if (status_ != Status::running)
        return std::nullopt;
    return progress_.stall;
}

// The order of the tests decides: an unreadable entry names its own folder, even if a copy
// arrived. Next, a failure with an arrived copy is about removing the original, so it names
// refusedIn or else the folder of the source. What is left was refused at the destination.
QByteArray TransferJob::folderThatRefused(const TransferFailure& failure) const
{
    if (failure.unreadable)
        return BytePath::parent(LocalURL::path(*failure.unreadable));
    if (failure.arrivedAt)
        return failure.refusedIn ? LocalURL::path(*failure.refusedIn) : BytePath::parent(LocalURL::path(failure.source));
    return LocalURL::path(plan_.destinationFolder);
}

// Each folder is listed once, in the order of the failures, however many items it refused.
QList<QByteArray> TransferJob::refusingFolders() const
{
    QList<QByteArray> folders;
    if (isActive() || !result_)
        return folders;
    for (const TransferFailure& failure : result_->failures) {
        if (failure.kind != FailureKind::permission)
            continue;
        const QByteArray folder = folderThatRefused(failure);
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

QList<QUrl> TransferJob::remainingItems() const
{
    if (isActive() || !result_)
        return {};
    // Starts with what arrived and then also gathers the items that are not worth a retry, so from
    // here on being in this set means the item is done with.
    QSet<QUrl> arrived;
    for (const TransferRecord& record : result_->records)
        arrived.insert(record.source);
    // A name too long for the destination, or one it does not take, fails
    // on every try, and so does an item refused by a folder that takes no new
    // entries (while it does not): the destination folder, or for a move whose
    // copy arrived, the folder of its original, which it could not leave; and
    // an item holding an entry the user may not read (while they may not).
    // Such an item is no item to retry; nor is a move whose copy is gone since,
    // nor an item kept from replacing what changed since it was planned.
    QHash<QByteArray, bool> refuses;
    // Remembers the answer for each folder during this call, so 500 items refused by one folder
    // probe the disk once. Nothing is kept between calls, as permissions may change in the
    // meantime.
    const auto folderRefuses = [&refuses](const QByteArray& folder) {
        if (!refuses.contains(folder))
            refuses.insert(folder, !FileOps::takesNewEntries(folder));
        return refuses.value(folder);
    };
    QSet<QUrl> failedWithoutCopy;
    for (const TransferFailure& failure : result_->failures) {
        const bool refused = failure.kind == FailureKind::permission
            && (failure.unreadable ? !FileOps::mayBeRead(LocalURL::path(*failure.unreadable))
                                   : folderRefuses(folderThatRefused(failure)));
        if (failure.kind == FailureKind::nameTooLong || failure.kind == FailureKind::nameRefused || refused
            || failure.keptChanged || (failure.arrivedAt && !FileMetadata::exists(*failure.arrivedAt)))
            arrived.insert(failure.source);
        if (!failure.arrivedAt)
            failedWithoutCopy.insert(failure.source);
    }
    // An item that was to remove an original whose copy had arrived is done
    // with when its copy is gone, or when it failed without naming the copy:
    // the copy did not hold the original, which was kept on purpose, and a
    // retry would find the same.
    for (const TransferItem& item : plan_.items)
        if (item.copyArrivedAt && (failedWithoutCopy.contains(item.source) || !FileMetadata::exists(*item.copyArrivedAt)))
            arrived.insert(item.source);
    QList<QUrl> remaining;
    // Walking the plan again, not the failures, keeps plan order and also finds items the engine
    // never reached, as after a cancel.
    for (const TransferItem& item : plan_.items)
        if (!item.isSkipped() && !arrived.contains(item.source) && FileMetadata::exists(item.source))
            remaining.append(item.source);
    return remaining;
}

void TransferJob::followRefusingFolders()
{
    // A folder that takes new entries again brings the retry back: the card
    // is drawn again whenever one of them changes its permissions.
    refusingWatchers_.clear();
    // refusingFolders() is empty until the result and the final status are set, so this must run
    // after both. A folder for which no watcher can be made is passed over.
    for (const QByteArray& folder : refusingFolders())
        if (auto watcher = FolderWatcher::make(LocalURL::fromPath(folder), [this] { Q_EMIT changed(); },
                                               FolderWatcher::Follow::access))
            refusingWatchers_.push_back(std::move(watcher));
}

// The engine is stopped first and its last waiting report applied, so the numbers are current when
// the pause shows. pausedAt_ is set before setStatus(), whose changed() signal lets listeners read
// it.
void TransferJob::pause(const QDateTime& now)
{
    if (status_ != Status::running)
        return;
    engine_->pause();
    applyWaitingReport();
    pausedAt_ = now;
    setStatus(Status::paused);
}

void TransferJob::applyWaitingReport()
{
    if (const auto report = relay_->take())
        applyProgress(*report);
}

// Adds the length of this pause to the total: paused at 12:00:00 and resumed at 12:00:30 adds
// 30000 ms. If the system clock was set back meanwhile the difference is negative and counts as 0.
// The total is up to date before setStatus() announces the change.
void TransferJob::resume(const QDateTime& now)
{
    if (status_ != Status::paused)
        return;
    engine_->resume();
    if (pausedAt_)
        pausedMilliseconds_ += std::max<qint64>(pausedAt_->msecsTo(now), 0);
    pausedAt_.reset();
    // The next speed sample measures from here, not across the pause.
    lastSample_.reset();
    setStatus(Status::running);
}

// Reports are accepted while paused too, since one may still come in after the engine was told to
// pause.
void TransferJob::applyProgress(const TransferProgress& report, const QDateTime& now)
{
    if (status_ != Status::running && status_ != Status::paused)
        return;
    progress_ = report;
    recordSample(report.completedBytes, now);
    // Several reports in a row may name the same file; comparing with the last entry adds it once.
    // Beyond the limit the oldest names go first.
    if (report.currentFile && (recentFiles_.isEmpty() || recentFiles_.last() != *report.currentFile)) {
        recentFiles_.append(*report.currentFile);
        if (recentFiles_.size() > maxRecentFiles)
            recentFiles_.remove(0, recentFiles_.size() - maxRecentFiles);
    }
    Q_EMIT changed();
}

// The first call only sets the reference point. Calls that come too soon leave it in place, so
// their bytes count in the next sample: from 1,000,000 bytes to 4,000,000 in 1.5 s gives one
// sample of 2,000,000 bytes per second.
void TransferJob::recordSample(int64_t bytes, const QDateTime& now)
{
    if (!lastSample_) {
        lastSample_ = Sample{now, bytes};
        return;
    }
    const qint64 elapsedMs = lastSample_->time.msecsTo(now);
    if (elapsedMs < sampleIntervalMs)
        return;
    speedSamples_.append(double(bytes - lastSample_->bytes) / (double(elapsedMs) / 1000.0));
    if (speedSamples_.size() > maxSpeedSamples)
        speedSamples_.remove(0, speedSamples_.size() - maxSpeedSamples);
    lastSample_ = Sample{now, bytes};
}

// A move also changes the folders its items leave, so these are announced as well, one entry per
// item even if several share a folder. The items to select come from result_, which end() sets
// beforehand.
void TransferJob::postFolderChanges() const
{
    QList<QUrl> folders{plan_.destinationFolder};
    if (plan_.kind == TransferKind::move)
        for (const TransferItem& item : plan_.items)
            folders.append(transferJobParentFolder(item.source));
    notifyFolderContentsChanged(folders, result_ ? result_->copiedURLs() : QList<QUrl>());
}

// The worker's task holds a strong reference, so the job lives until its end has been posted. The
// progress turns hold only a weak one, so a late timer does not keep an ended job alive.
void TransferJob::run(OperationCenter* center)
{
    center_ = center;
    const std::weak_ptr<TransferJob> weakJob = weak_from_this();
    std::shared_ptr<TransferJob> job = shared_from_this();
    const std::shared_ptr<TransferEngine> engine = engine_;
    const std::shared_ptr<ReportRelay> relay = relay_;
    const TransferPlan plan = plan_;
    const ReadBack readBack = readBack_;
    center->worker_.start([weakJob, job, engine, relay, plan, readBack]() mutable {
        TransferResult result = engine->run(plan, [weakJob, relay](const TransferProgress& report) {
            const auto wait = relay->offer(report, ReportRelay::Clock::now());
            if (!wait)
                return;
            // The timer is started from the GUI thread because a single shot fires in the event
            // loop of the thread that starts it. The turn carries no report; it applies whatever
            // is newest when it runs.
            postToMain([weakJob, wait = *wait] {
                const auto apply = [weakJob] {
                    if (const auto alive = weakJob.lock())
                        alive->applyWaitingReport();
                };
                if (wait.count() > 0)
                    QTimer::singleShot(wait, apply);
                else
                    apply();
            });
        });
        // The job still counts as running during the read-back, which also takes place after a
        // cancelled run. Its failures must be added before the end is posted, as end() gets a copy
        // of the result.
        if (readBack)
            result.failures += readBack(result);
        // The job travels to the GUI thread and is let go there.
        postToMain([job, result] { job->end(result); });
        job.reset();
    });
}

void TransferJob::end(const TransferResult& result)
{
    // Must come before the status changes: applyProgress() drops reports once the job is no longer
    // running or paused.
    applyWaitingReport();
    result_ = result;
    // Set directly and not through setStatus(), so that changed() goes out once below, when
    // result, status, recent files and watchers all agree.
    status_ = result.cancelled ? Status::cancelled : Status::finished;
    // A file the read-back did not find whole is no longer shown as copied.
    for (const TransferFailure& lost : result.failures) {
        if (!lost.lostAfterCopy)
            continue;
        // Recent files are matched by their path inside the planned item. For the item
        // /home/u/docs, a lost /home/u/docs/x/y.txt removes "x/y.txt", and a lost item itself
        // removes "docs". The added slash keeps /home/u/docs2 from passing as part of docs.
        const QByteArray path = LocalURL::path(lost.source);
        for (const TransferItem& item : plan_.items) {
            const QByteArray source = LocalURL::path(item.source);
            if (path == source)
                recentFiles_.removeAll(FileOps::decodePath(BytePath::name(source)));
            else if (path.startsWith(QByteArray(source + '/')))
                recentFiles_.removeAll(FileOps::decodePath(path.mid(source.size() + 1)));
        }
    }
    followRefusingFolders();
    Q_EMIT changed();
    postFolderChanges();
    // A landing is tested first, so a download is registered with its own run and not as a move.
    // In both branches a finish handler keeps the job from writing an activity record.
    if (landing_) {
        if (!onFinish_ && ActivityLog::logsFileOperations())
            writeLandingRecord(result);
        FileUndo::shared().registerDownload(result, landing_->run);
    } else if (undoable_) {
        // The id is null when nothing was recorded; the undo step is registered all the same.
        const QUuid run = !onFinish_ && ActivityLog::logsFileOperations() ? writeActivityRecord(result) : QUuid();
        FileUndo::shared().registerTransfer(plan_, result, run);
    }
    if (onFinish_)
        onFinish_(result);
    // The center is held through a QPointer, which turns null if it is destroyed before the job
    // ends.
    if (OperationCenter* center = center_.data())
        center->transferJobDidFinish(shared_from_this());
}

// Lists the items set aside first, as archived, then lets addTransfer() work the result into the
// record. Only after that can emptiness be judged; a record with neither changes nor failures is
// not written and gives a null id.
QUuid TransferJob::writeActivityRecord(const TransferResult& result) const
{
    using Change = ActivityRecord::Change;
    QList<Change> changes;
    for (const TransferRecord& record : result.setAside)
        changes.append(Change(Change::Kind::archived, std::optional<QUrl>(record.source),
                              std::optional<QUrl>(record.destination), std::nullopt));
    const QString name = plan_.kind == TransferKind::move ? localized(QStringLiteral("Move"))
                                                          : localized(QStringLiteral("Copy"));
    const QUuid run = QUuid::createUuid();
    ActivityRecord record(run, QDateTime::currentDateTimeUtc(), ActivityRecord::Origin::files, QUuid::createUuid(),
                          name, ActivityRecord::Trigger::manual, changes, 0, {}, std::nullopt, false);
    ActivityLog::addTransfer(record,
                             plan_.kind == TransferKind::move ? Change::Kind::moved : Change::Kind::copied, result);
    if (record.changes.isEmpty() && record.failures.isEmpty())
        return {};
    ActivityLog::shared().record(record);
    return run;
}

// Needs landing_ to be set, which end() checks before the call. Each failure becomes one line of
// the form "name: message".
void TransferJob::writeLandingRecord(const TransferResult& result) const
{
    QStringList failures;
    for (const TransferFailure& failure : result.failures)
        failures.append(failure.name + u": " + failure.message);
    ActivityLog::shared().record(landing_->record(landing_->copiedChanges(result.records), failures));
}

// Emits changed() only on a real change. Listeners run inside this call, so fields that belong to
// the new status must be set before it.
void TransferJob::setStatus(Status status)
{
    if (status_ == status)
        return;
    status_ = status;
    Q_EMIT changed();
}
