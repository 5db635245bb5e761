/*
 * Holds the lists of local transfers, remote transfers, archive, backup and progress jobs, starts
 * the jobs and takes their cards away once they have ended well. Local transfers run one at a time
 * from a queue, remote ones up to a limit for each server, and the other kinds start as soon as
 * they are handed in. When a job ends, its DidFinish method announces the change, schedules the
 * removal, runs the idle handlers if nothing is busy and, for the two queued kinds, looks for the
 * next job. The five lists are the shared state, each with its own changed signal.
 */
#include "OperationCenter.h"

#include "TransferStatusTexts.h"
#include "core/platform/MountEvents.h"
#include "app/platform/SystemBeep.h"
#include "core/platform/UserDefaults.h"
#include "core/transfer/TransferPlanner.h"

#include <QHash>
#include <QTimer>

#include <algorithm>

namespace {

template <typename Job>
bool removeById(QList<std::shared_ptr<Job>>& list, const QUuid& id)
{
    return list.removeIf([&](const std::shared_ptr<Job>& job) { return job->id() == id; }) > 0;
}

QUrl operationCenterParentFolder(const QUrl& item)
{
    return item.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
}

} // namespace

OperationCenter& OperationCenter::shared()
{
    static OperationCenter center;
    // The static flag makes the connection once, however often shared is called. A change that
    // only unmounts volumes has an empty mounted list and is ignored, as it cannot bring back what
    // a stalled transfer waits for.
    static const bool followsMounts = [] {
        QObject::connect(&MountEvents::shared(), &MountEvents::mountsChanged, &center,
                         [](const QList<MountEntry>& mounted, const QList<MountEntry>&) {
                             if (!mounted.isEmpty())
                                 center.volumeDidMount();
                         });
        return true;
    }();
    Q_UNUSED(followsMounts);
    return center;
}

OperationCenter::OperationCenter(QObject* parent)
    : QObject(parent)
{
    worker_.setMaxThreadCount(1);
    worker_.setObjectName(QStringLiteral("vorel.operations"));
}

OperationCenter::~OperationCenter()
{
    // The cancel has to come first: waitForDone blocks until the pool's work returns, so a
    // transfer left going would hold up the destructor until it was through.
    for (const auto& job : jobs_)
        if (job->status() == TransferJob::Status::running || job->status() == TransferJob::Status::paused)
            job->engine().cancel();
    worker_.waitForDone();
}

void OperationCenter::append(std::shared_ptr<TransferJob> job)
{
    jobs_.append(std::move(job));
    Q_EMIT jobsChanged();
}

void OperationCenter::appendRemoteJob(std::shared_ptr<AbstractRemoteTransferJob> job)
{
    remoteJobs_.append(std::move(job));
    Q_EMIT remoteJobsChanged();
}

void OperationCenter::appendArchiveJob(std::shared_ptr<ArchiveJob> job)
{
    archiveJobs_.append(std::move(job));
    Q_EMIT archiveJobsChanged();
}

// The caller need not know the kind of job: the id is looked for in each list, and just a list
// that lost a job is announced. The job is not cancelled by this.
void OperationCenter::dismiss(const QUuid& id)
{
    if (removeById(jobs_, id))
        Q_EMIT jobsChanged();
    if (removeById(remoteJobs_, id))
        Q_EMIT remoteJobsChanged();
    if (removeById(archiveJobs_, id))
        Q_EMIT archiveJobsChanged();
    if (removeById(backupJobs_, id))
        Q_EMIT backupJobsChanged();
    if (removeById(progressJobs_, id))
        Q_EMIT progressJobsChanged();
}

void OperationCenter::replaceRemoteJob(const QUuid& id, std::shared_ptr<AbstractRemoteTransferJob> replacement)
{
    for (auto& job : remoteJobs_)
        if (job->id() == id) {
            // The replacement takes the same place in the list, so its card does not move. The
            // method returns right after the signal, since a receiver may change the list that the
            // loop walks.
            job = std::move(replacement);
            Q_EMIT remoteJobsChanged();
            return;
        }
}

std::shared_ptr<TransferJob> OperationCenter::enqueue(const TransferPlan& plan, bool undoable,
                                                      TransferJob::FinishHandler onFinish,
                                                      TransferJob::ReadBack readBack)
{
    auto job = std::make_shared<TransferJob>(plan, undoable, std::move(onFinish), std::move(readBack));
    // Appended before the queue is started, so that the new job is found there. With no transfer
    // running or paused and none queued before it, it starts at once.
    append(job);
    startQueuedTransferJobs();
    return job;
}

std::shared_ptr<TransferJob> OperationCenter::enqueueLanding(const TransferPlan& plan, const DownloadLanding& landing,
                                                             TransferJob::FinishHandler onFinish)
{
    auto job = std::make_shared<TransferJob>(plan, false, std::move(onFinish));
    // Set before the job joins the queue, since startQueuedTransferJobs may run it at once.
    job->setLanding(landing);
    append(job);
    startQueuedTransferJobs();
    return job;
}

void OperationCenter::startQueuedTransferJobs()
{
    // A paused transfer holds the queue just as a running one does. When the queue is free, the
    // first queued job in list order goes next: with finished, queued, queued, the second entry
    // starts.
    const bool holding = std::any_of(jobs_.cbegin(), jobs_.cend(), [](const std::shared_ptr<TransferJob>& job) {
        return job->status() == TransferJob::Status::running || job->status() == TransferJob::Status::paused;
    });
    if (holding)
        return;
    const auto queued = std::find_if(jobs_.cbegin(), jobs_.cend(), [](const std::shared_ptr<TransferJob>& job) {
        return job->status() == TransferJob::Status::queued;
    });
    if (queued == jobs_.cend())
        return;
    // A pointer of its own keeps the job alive should the list change during run. The status is
    // set before run, so that a nested call sees the queue as held and starts no second job.
    const std::shared_ptr<TransferJob> job = *queued;
    job->startedAt_ = QDateTime::currentDateTimeUtc();
    job->setStatus(TransferJob::Status::running);
    job->run(this);
    Q_EMIT jobsChanged();
}

void OperationCenter::cancel(const std::shared_ptr<TransferJob>& job)
{
    switch (job->status()) {
    case TransferJob::Status::running:
    case TransferJob::Status::paused:
        job->engine().cancel();
        return;
    case TransferJob::Status::finished:
    case TransferJob::Status::cancelled:
        return;
    case TransferJob::Status::queued:
        break;
    }
    // A queued job never ran, so the center itself sets its end and calls its finish handler with
    // a result that says cancelled. A running or paused one was just told to stop through its
    // engine above.
    job->result_ = TransferResult();
    job->setStatus(TransferJob::Status::cancelled);
    if (job->onFinish_) {
        TransferResult cancelled;
        cancelled.cancelled = true;
        job->onFinish_(cancelled);
    }
    runIdleHandlersIfIdle();
}

// Builds new jobs for what the old one left undone, one for each destination folder, then takes
// the old card away. With /a/x planned for /d and /a/y for /e, two plans result. Moves whose copy
// already arrived get plans of their own, which carry the place of that copy. The plans are
// complete before the job list is touched, so a planning error leaves the old job where it was.
void OperationCenter::retryRemaining(const std::shared_ptr<TransferJob>& job)
{
    const QList<QUrl> remaining = job->remainingItems();
    if (remaining.isEmpty())
        return;
    const TransferPlan& old = job->plan();
    QHash<QUrl, TransferItem> planned;
    for (const TransferItem& item : old.items)
        if (!planned.contains(item.source))
            planned.insert(item.source, item);
    // Moves whose copies arrived: only their originals are left to remove,
    // whether this job's copies or those of an earlier run it did not reach.
    // With what their copies read of them: the retry removes only what is still that.
    QHash<QUrl, QUrl> arrivedCopies;
    QHash<QUrl, std::shared_ptr<const FileOps::Stamps>> originalsRead;
    for (const TransferItem& item : old.items)
        if (item.copyArrivedAt && !arrivedCopies.contains(item.source)) {
            arrivedCopies.insert(item.source, *item.copyArrivedAt);
            originalsRead.insert(item.source, item.originalRead);
        }
    // Read after the plan's own items, and insert overwrites, so a copy reported by the last run
    // wins over one known from an earlier run.
    if (job->result())
        for (const TransferFailure& failure : job->result()->failures)
            if (failure.arrivedAt) {
                arrivedCopies.insert(failure.source, *failure.arrivedAt);
                originalsRead.insert(failure.source, failure.originalRead);
            }

    QList<QUrl> folders; // in first-seen order
    QHash<QUrl, QList<QUrl>> groups;
    QList<QUrl> leftFolders;
    QHash<QUrl, QList<TransferItem>> leftOriginals;
    for (const QUrl& source : remaining) {
        if (const auto copy = arrivedCopies.constFind(source); copy != arrivedCopies.cend()) {
            TransferItem item = planned.value(source);
            item.source = source;
            item.destination = *copy;
            item.conflict = TransferItem::Conflict::none;
            item.copyArrivedAt = *copy;
            item.originalRead = originalsRead.value(source);
            const QUrl folder = operationCenterParentFolder(*copy);
            if (!leftOriginals.contains(folder))
                leftFolders.append(folder);
            leftOriginals[folder].append(item);
            continue;
        }
        // The parent of the planned destination is used, as it can differ from the plan's own
        // folder. A source that the plan does not name falls back to the plan's folder.
        const auto found = planned.constFind(source);
        const QUrl folder =
            found != planned.cend() ? operationCenterParentFolder(found->destination) : old.destinationFolder;
        if (!groups.contains(folder))
            folders.append(folder);
        groups[folder].append(source);
    }

    QList<TransferPlan> plans;
    for (const QUrl& folder : folders) {
        auto plan = TransferPlanner::plan(old.kind, groups.value(folder), folder);
        if (!plan) {
            SystemBeep::beep();
            return;
        }
        for (TransferItem& item : plan->items) {
            const auto found = planned.constFind(item.source);
            // What the first plan kept a replaced item for, and the tests it
            // asked of it before writing and right before the swap, hold for
            // the retry too: a sync's archive, an item changed since its
            // check stays, and a folder swapped for a link is not entered.
            if (found != planned.cend() && found->destination == item.destination) {
                item.keepReplacedAt = found->keepReplacedAt;
                item.replacesOnlyIf = found->replacesOnlyIf;
                item.entersOnlyIf = found->entersOnlyIf;
            }
            if (item.conflict != TransferItem::Conflict::existingItem)
                continue;
            // A clash takes the answer given before, without a new question. Two cases become
            // skip: a merge, and a source the old plan did not hold, for which there is no answer.
            const ConflictResolution before = found != planned.cend() ? found->resolution : ConflictResolution::skip;
            item.resolution = before == ConflictResolution::merge ? ConflictResolution::skip : before;
        }
        plan->mergedSourceFolders = old.mergedSourceFolders;
        plans.append(*plan);
    }
    for (const QUrl& folder : leftFolders) {
        TransferPlan plan(TransferKind::move, folder, leftOriginals.value(folder));
        plan.mergedSourceFolders = old.mergedSourceFolders;
        plans.append(plan);
    }

    if (!job->isActive() && removeById(jobs_, job->id()))
        Q_EMIT jobsChanged();
    for (const TransferPlan& plan : plans) {
        auto retry = std::make_shared<TransferJob>(plan, job->undoable(), job->retryHandler(), job->readBack_);
        retry->setRetryHandler(job->retryHandler());
        append(retry);
        startQueuedTransferJobs();
    }
}

int OperationCenter::remotePerServerLimit()
{
    // Without a stored value the 0 is clamped to 1; a stored 2 stays 2 and a stored 9 becomes 3.
    const qint64 stored = UserDefaults::standard().intValue(remotePerServerKey).value_or(0);
    return int(std::clamp<qint64>(stored, 1, 3));
}

void OperationCenter::startRemoteTransferJobs()
{
    const int limit = remotePerServerLimit();
    using Kind = AbstractRemoteTransferJob::Status::Kind;
    // A job may start or end others while it starts: walk a copy.
    const QList<std::shared_ptr<AbstractRemoteTransferJob>> queue = remoteJobs_;
    for (const auto& job : queue) {
        if (job->status().kind != Kind::queued)
            continue;
        const QString key = job->server().displayName();
        // Counted anew for each queued job from the live list, not the copy, so a job that this
        // loop has just set running counts too. With a limit of 2 and one running, one more may
        // start and the next one waits.
        const auto running = std::count_if(remoteJobs_.cbegin(), remoteJobs_.cend(), [&](const auto& other) {
            return other->status().kind == Kind::running && other->server().displayName() == key;
        });
        if (running < limit)
            job->start(QPointer<OperationCenter>(this));
    }
}

void OperationCenter::startArchiveJob(std::shared_ptr<ArchiveJob> job)
{
    appendArchiveJob(job);
    const QPointer<OperationCenter> center(this);
    // Held weakly, so that the callback does not keep alive a job that may itself hold the
    // callback. If the job is gone by the end, there is no card to update, but the idle handlers
    // still get their turn.
    const std::weak_ptr<ArchiveJob> weakJob = job;
    job->run([center, weakJob] {
        const auto ended = weakJob.lock();
        if (center && ended)
            center->archiveJobDidFinish(ended);
        else if (center)
            center->runIdleHandlersIfIdle();
    });
}

void OperationCenter::startBackupJob(std::shared_ptr<AbstractBackupJob> job, AbstractBackupJob::Then then)
{
    backupJobs_.append(job);
    Q_EMIT backupJobsChanged();
    const QPointer<OperationCenter> center(this);
    const std::weak_ptr<AbstractBackupJob> weakJob = job;
    // The caller's then runs first and does not depend on the center or the job still being there;
    // the card is updated after it if both are.
    job->start([center, weakJob, then = std::move(then)](const BackupResult& result) {
        if (then)
            then(result);
        const auto ended = weakJob.lock();
        if (center && ended)
            center->backupJobDidFinish(ended, result);
    });
}

std::shared_ptr<ProgressJob> OperationCenter::startProgressJob(const QString& title, ProgressJob::Operation operation)
{
    auto job = std::make_shared<ProgressJob>(title);
    progressJobs_.append(job);
    Q_EMIT progressJobsChanged();
    const QPointer<OperationCenter> center(this);
    const std::weak_ptr<ProgressJob> weakJob = job;
    job->start(std::move(operation), [center, weakJob] {
        const auto ended = weakJob.lock();
        if (center && ended)
            center->progressJobDidFinish(ended);
    });
    return job;
}

void OperationCenter::cancelAll()
{
    // A copy is walked, because cancelling a queued job calls its finish handler and perhaps the
    // idle handlers, which may add or remove jobs.
    const auto localJobs = jobs_;
    for (const auto& job : localJobs)
        cancel(job);
    const auto remote = remoteJobs_;
    for (const auto& job : remote) {
        const bool wasQueued = job->status().kind == AbstractRemoteTransferJob::Status::Kind::queued;
        if (!job->isActive())
            continue;
        job->cancel();
        if (wasQueued)
            runIdleHandlersIfIdle();
    }
    for (const auto& job : archiveJobs_)
        job->cancel();
    for (const auto& job : backupJobs_)
        job->cancelEngine();
    for (const auto& job : progressJobs_)
        job->cancel();
}

bool OperationCenter::isBusy() const
{
    return std::any_of(jobs_.cbegin(), jobs_.cend(), [](const auto& job) { return job->isActive(); })
           || std::any_of(remoteJobs_.cbegin(), remoteJobs_.cend(), [](const auto& job) { return job->isActive(); })
           || std::any_of(archiveJobs_.cbegin(), archiveJobs_.cend(), [](const auto& job) { return job->isRunning(); })
           || std::any_of(backupJobs_.cbegin(), backupJobs_.cend(), [](const auto& job) { return !job->result(); })
           || std::any_of(progressJobs_.cbegin(), progressJobs_.cend(),
                          [](const auto& job) { return job->isRunning(); });
}

bool OperationCenter::hasVisibleJobs() const
{
    return !jobs_.isEmpty() || !remoteJobs_.isEmpty() || !archiveJobs_.isEmpty() || !backupJobs_.isEmpty()
           || !progressJobs_.isEmpty();
}

void OperationCenter::runIdleHandlersIfIdle()
{
    if (isBusy())
        return;
    // The list is emptied before the handlers run, so each runs once. A handler that leads back
    // here does not start the old ones again, and one that it registers waits for a later idle
    // check.
    const QList<std::function<void()>> handlers = std::exchange(idleHandlers, {});
    for (const auto& handler : handlers)
        if (handler)
            handler();
}

void OperationCenter::volumeDidMount()
{
    const auto localJobs = jobs_;
    for (const auto& job : localJobs) {
        // Just transfers that stopped because their volume went away are resumed; one stalled for
        // another reason stays as it is.
        const auto stall = job->stall();
        if (stall && stall->kind == FailureKind::volumeGone)
            job->engine().resume();
    }
}

template <typename Job>
void OperationCenter::removeLater(QList<std::shared_ptr<Job>>& list, const std::shared_ptr<Job>& job,
                                  std::chrono::milliseconds delay, std::function<bool(const Job&)> stillEnded,
                                  void (OperationCenter::*changed)())
{
    // The timer is bound to the center and dies with it, so the reference to the member list stays
    // valid. The job is held weakly, so the delay does not keep a dismissed one alive. If the job
    // became active again in the meantime, stillEnded says no and the card stays.
    const std::weak_ptr<Job> weakJob = job;
    const QUuid id = job->id();
    QTimer::singleShot(delay, this, [this, &list, weakJob, id, stillEnded = std::move(stillEnded), changed] {
        const auto held = weakJob.lock();
        if (held && !stillEnded(*held))
            return;
        if (removeById(list, id))
            Q_EMIT(this->*changed)();
    });
}

void OperationCenter::transferJobDidFinish(const std::shared_ptr<TransferJob>& job)
{
    Q_EMIT jobsChanged();
    scheduleRemoval(job);
    // The idle handlers get their turn before the next queued transfer is started, and run just
    // when isBusy finds nothing going.
    runIdleHandlersIfIdle();
    startQueuedTransferJobs();
}

void OperationCenter::scheduleRemoval(const std::shared_ptr<TransferJob>& job)
{
    // A card that has something to say stays: failures, items set aside, an
    // item that arrived under another name.
    if (job->status() != TransferJob::Status::finished || !job->result() || !job->result()->failures.isEmpty()
        || !job->result()->setAside.isEmpty()
        || !TransferStatusTexts::renamedArrivals(job->plan(), *job->result()).isEmpty())
        return;
    removeLater<TransferJob>(jobs_, job, delays_.local, [](const TransferJob& held) { return !held.isActive(); },
                             &OperationCenter::jobsChanged);
}

void OperationCenter::remoteJobDidFinish(const std::shared_ptr<AbstractRemoteTransferJob>& job)
{
    Q_EMIT remoteJobsChanged();
    // A job with a note keeps its card, so that the note can be read; so does one that ended in
    // another way than finished.
    if (job->status().kind == AbstractRemoteTransferJob::Status::Kind::finished && !job->note())
        removeLater<AbstractRemoteTransferJob>(remoteJobs_, job, delays_.remote,
                                               [](const AbstractRemoteTransferJob& held) { return !held.isActive(); },
                                               &OperationCenter::remoteJobsChanged);
    runIdleHandlersIfIdle();
    startRemoteTransferJobs();
}

void OperationCenter::archiveJobDidFinish(const std::shared_ptr<ArchiveJob>& job)
{
    Q_EMIT archiveJobsChanged();
    if (job->status().kind == ArchiveJob::Status::Kind::finished)
        removeLater<ArchiveJob>(archiveJobs_, job, delays_.archive,
                                [](const ArchiveJob& held) { return !held.isRunning(); },
                                &OperationCenter::archiveJobsChanged);
    runIdleHandlersIfIdle();
}

void OperationCenter::backupJobDidFinish(const std::shared_ptr<AbstractBackupJob>& job, const BackupResult& result)
{
    Q_EMIT backupJobsChanged();
    // A backup that did not complete cleanly gets no timer, so its card stays until it is
    // dismissed.
    if (result.completedCleanly())
        removeLater<AbstractBackupJob>(backupJobs_, job, delays_.backup,
                                       [](const AbstractBackupJob& held) { return held.result().has_value(); },
                                       &OperationCenter::backupJobsChanged);
    runIdleHandlersIfIdle();
}

void OperationCenter::progressJobDidFinish(const std::shared_ptr<ProgressJob>& job)
{
    Q_EMIT progressJobsChanged();
    // As with remote jobs, a note keeps the card in place.
    if (job->status().kind == ProgressJob::Status::Kind::finished && !job->note())
        removeLater<ProgressJob>(progressJobs_, job, delays_.progress,
                                 [](const ProgressJob& held) { return !held.isRunning(); },
                                 &OperationCenter::progressJobsChanged);
    runIdleHandlersIfIdle();
}
