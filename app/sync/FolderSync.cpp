#include "FolderSync.h"

#include "app/fileops/ActivityLog.h"
#include "app/fileops/OperationCenter.h"
#include "app/fileops/ProgressJob.h"
#include "app/localization/Localization.h"
#include "app/remote/SFTPModel.h"
#include "core/filemodel/FolderContentsNotification.h"
#include "core/localization/TextFormat.h"
#include "core/platform/MountEvents.h"
#include "core/platform/PlatformError.h"
#include "core/platform/Threading.h"
#include "core/platform/UserDefaults.h"
#include "core/remote/RemotePath.h"
#include "core/remote/SFTPProgressTally.h"
#include "core/remote/SFTPTransfers.h"
#include "core/ssh/RemoteSyncBatch.h"
#include "core/ssh/RemoteSyncFailure.h"
#include "core/ssh/RemoteTreeListing.h"
#include "core/ssh/SFTPProgressRunner.h"
#include "core/ssh/SSHConnectionSharing.h"
#include "core/ssh/SSHFailure.h"
#include "core/sync/RemoteSyncPlan.h"
#include "core/sync/RemoteSyncPlanner.h"
#include "core/sync/SyncEngine.h"
#include "core/sync/SyncRun.h"
#include "core/sync/UnattendedSync.h"
#include "core/transfer/TransferJournal.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <mutex>

#include <cerrno>

namespace {

QString removalHistoryKey(const QUuid& task)
{
    return QStringLiteral("sync.removals.") + task.toString(QUuid::WithoutBraces).toUpper();
}

QString folderSyncUUIDText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The standardized absolute path of a local folder ("" stays "").
QString folderSyncStandardPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    QString clean = QDir::cleanPath(path);
    return clean;
}

bool folderSyncLiesOn(const QString& path, const QString& volume)
{
    if (path.isEmpty())
        return false;
    if (path == volume)
        return true;
    const QString prefix = volume.endsWith(u'/') ? volume : volume + u'/';
    return path.startsWith(prefix);
}

SyncRun::ConflictChoice folderSyncRunChoice(FolderSync::ConflictChoice choice)
{
    switch (choice) {
    case FolderSync::ConflictChoice::source:
        return SyncRun::ConflictChoice::source;
    case FolderSync::ConflictChoice::target:
        return SyncRun::ConflictChoice::target;
    case FolderSync::ConflictChoice::both:
        break;
    }
    return SyncRun::ConflictChoice::both;
}

// The title of a run's card once it has ended, saying how it ended.
QString remoteSyncEndTitle(const QString& task, const QString& server, bool cancelled, bool failed)
{
    if (cancelled)
        return localizedFormat(QStringLiteral("Sync of “%@” to %@ cancelled"), {task, server});
    if (failed)
        return localizedFormat(QStringLiteral("Sync of “%@” to %@ did not finish"), {task, server});
    return localizedFormat(QStringLiteral("Synced “%@” to %@"), {task, server});
}

} // namespace

// The working values of one local run, shared with its copy jobs' handlers.
struct FolderSync::LocalRun {
    explicit LocalRun(SyncRun r) : run(std::move(r)) {}
    SyncRun run;
    // The run's copies go through the queue's engines, one folder at a time:
    // the journal keeps one file for the whole run, until its end.
    std::optional<TransferJournal::Batch> journalBatch{std::in_place, &transferJournal()};
    bool ended = false; // its record is logged and its summary stored
};

// The baselines being built on the pool and the runs undone meanwhile,
// shared with the builds: a run's undo and the save of its baseline never
// cross.
struct FolderSync::BaselineSaves {
    std::mutex lock;
    QHash<QUuid, int> building; // a run's id -> its builds not yet ended
    QSet<QUuid> saved;          // runs whose baseline was saved
    QSet<QUuid> undone;         // runs undone: a baseline they build is dropped
};

FolderSync& FolderSync::shared()
{
    static FolderSync* service = [] {
        auto* made = new FolderSync(SyncTaskStore::standard(), SyncBaselineStore::standard(), OperationCenter::shared());
        QObject::connect(&MountEvents::shared(), &MountEvents::mountsChanged, made,
                         [made](const QList<MountEntry>& mounted, const QList<MountEntry>&) {
                             made->volumeDidMount(mounted);
                         });
        QPointer<FolderSync> weak(made);
        Scheduler::shared().sources.append([weak] { return weak ? weak->scheduledJobs() : QList<Scheduler::Job>(); });
        return made;
    }();
    return *service;
}

FolderSync::FolderSync(const SyncTaskStore& store, const SyncBaselineStore& baselines, OperationCenter& center,
                       QObject* parent)
    : QObject(parent)
    , store_(store)
    , baselines_(baselines)
    , center_(center)
    , tasks_(store.load())
    , baselineSaves_(std::make_shared<BaselineSaves>())
{
    connect(&ActivityLog::shared(), &ActivityLog::runUndone, this, &FolderSync::baselineUndone);
}

void FolderSync::setPendingNew(const std::optional<SyncTask>& task)
{
    pendingNew_ = task;
    Q_EMIT pendingNewChanged();
}

void FolderSync::setPendingCheck(const std::optional<QUuid>& id)
{
    pendingCheck_ = id;
    Q_EMIT pendingCheckChanged();
}

SyncTask FolderSync::draft(const std::optional<QUrl>& source, const std::optional<QUrl>& target)
{
    SyncTask task;
    task.id = QUuid::createUuid();
    if (source) {
        const QString path = source->toLocalFile();
        const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
        task.name = name.isEmpty() ? QDir::cleanPath(path) : name;
        task.sourcePath = path;
    } else {
        task.name = localized(QStringLiteral("New Sync"));
    }
    if (target)
        task.targetPath = target->toLocalFile();
    return task;
}

void FolderSync::update(const SyncTask& task)
{
    auto it = std::find_if(tasks_.begin(), tasks_.end(), [&](const SyncTask& t) { return t.id == task.id; });
    if (it == tasks_.end()) {
        tasks_.append(task);
    } else {
        if (it->sourcePath != task.sourcePath || it->targetPath != task.targetPath || it->direction != task.direction)
            baselines_.remove(task.id);
        const bool sourceMoved = it->sourcePath != task.sourcePath;
        const bool targetMoved = it->targetPath != task.targetPath || it->isRemote() != task.isRemote();
        *it = task;
        // A disk seen mounted on the old folder says nothing of the new one.
        if (it->lastRun && sourceMoved)
            it->lastRun->sourceDevice.reset();
        if (it->lastRun && targetMoved)
            it->lastRun->targetDevice.reset();
    }
    save();
}

void FolderSync::remove(const QUuid& id)
{
    tasks_.removeIf([&](const SyncTask& t) { return t.id == id; });
    save();
}

void FolderSync::save()
{
    (void)store_.save(tasks_); // a failed save keeps the list in memory, unreported
    Q_EMIT tasksChanged();
}

void FolderSync::volumeDidMount(const QList<MountEntry>& mounted)
{
    for (const MountEntry& entry : mounted)
        runConnected(QUrl::fromLocalFile(QString::fromUtf8(entry.mountPoint)));
}

void FolderSync::runConnected(const std::optional<QUrl>& volume)
{
    if (!volume || !volume->isLocalFile())
        return;
    const QString volumePath = folderSyncStandardPath(volume->toLocalFile());
    const QDateTime current = now();
    for (const SyncTask& task : std::as_const(tasks_)) {
        if (!task.runsWhenConnected || task.isRemote())
            continue;
        if (!folderSyncLiesOn(folderSyncStandardPath(task.sourcePath), volumePath)
            && !folderSyncLiesOn(folderSyncStandardPath(task.targetPath), volumePath))
            continue;
        if (task.lastRun && task.lastRun->date.secsTo(current) < recentRunInterval.count())
            continue;
        QTimer::singleShot(mountStartDelay, this, [this, copy = task] { runAutomatically(copy); });
    }
}

QList<Scheduler::Job> FolderSync::scheduledJobs()
{
    QList<Scheduler::Job> jobs;
    QPointer<FolderSync> self(this);
    for (const SyncTask& task : std::as_const(tasks_)) {
        if (!task.schedule || task.setupProblem())
            continue;
        jobs.append({task.id, task.name, *task.schedule, [self, id = task.id] {
                         if (!self)
                             return;
                         const QList<SyncTask>& current = self->tasks_;
                         const auto it = std::find_if(current.cbegin(), current.cend(),
                                                      [&](const SyncTask& t) { return t.id == id; });
                         if (it != current.cend())
                             self->runAutomatically(*it);
                     }});
    }
    return jobs;
}

void FolderSync::runAutomatically(const SyncTask& task)
{
    if (running_.contains(task.id))
        return;
    QPointer<FolderSync> self(this);
    if (task.isRemote()) {
        // A server that cannot be reached or listed ends the run unseen: no
        // record, no message, no review mark.
        QThreadPool::globalInstance()->start([self, task] {
            std::expected<SyncPlan, SFTPError> plan = planOnServer(task);
            if (!plan)
                return;
            postToMain([self, plan = std::move(*plan)] {
                if (self)
                    self->runUnattended(plan);
            });
        });
        return;
    }
    std::optional<SyncBaseline> baseline;
    if (task.direction == SyncTask::Direction::twoWay)
        baseline = baselines_.load(task.id);
    QThreadPool::globalInstance()->start([self, task, baseline] {
        std::optional<SyncPlan> plan = SyncEngine::plan(task, baseline, [] { return false; });
        postToMain([self, plan = std::move(plan)] {
            if (self && plan)
                self->runUnattended(*plan);
        });
    });
}

void FolderSync::runUnattended(const SyncPlan& plan)
{
    const SyncTask& task = plan.task;
    if (const std::optional<UnattendedSync::Hold> hold = UnattendedSync::hold(plan, removalHistory(task.id))) {
        const QString message = hold->message();
        needsReview_.insert(task.id, message);
        Q_EMIT needsReviewChanged();
        if (notify) {
            const QString id = folderSyncUUIDText(task.id);
            notify(QStringLiteral("sync.review.") + id,
                   localizedFormat(QStringLiteral("“%@” waits for you"), {task.name}), message,
                   QUrl(QStringLiteral("vorelexplorer://sync?id=") + id));
        }
        return;
    }
    QSet<QString> selected;
    for (const SyncItem& item : plan.items)
        if (item.action != SyncItem::Action::targetNewer)
            selected.insert(item.relativePath);
    if (selected.isEmpty())
        return;
    run(plan, selected, {}, ActivityRecord::Trigger::automatic);
}

void FolderSync::run(const SyncPlan& plan, const QSet<QString>& selected, const QHash<QString, ConflictChoice>& choices,
                     ActivityRecord::Trigger trigger)
{
    const SyncTask& task = plan.task;
    if (needsReview_.remove(task.id) > 0)
        Q_EMIT needsReviewChanged();
    if (running_.contains(task.id))
        return;
    const bool any = std::any_of(plan.items.cbegin(), plan.items.cend(),
                                 [&](const SyncItem& item) { return selected.contains(item.relativePath); });
    if (!any)
        return;
    running_.insert(task.id);
    nothingLeft_.remove(task.id);
    Q_EMIT runningChanged();
    if (task.isRemote()) {
        QList<SyncItem> kept;
        for (const SyncItem& item : plan.items)
            if (selected.contains(item.relativePath))
                kept.append(item);
        startRemote(task, kept, plan.skippedLinks, plan.targetFolder, trigger);
        return;
    }
    startLocal(plan, selected, choices, trigger);
}

void FolderSync::startLocal(const SyncPlan& plan, const QSet<QString>& selected,
                            const QHash<QString, ConflictChoice>& choices, ActivityRecord::Trigger trigger)
{
    QHash<QString, SyncRun::ConflictChoice> runChoices;
    for (auto it = choices.cbegin(); it != choices.cend(); ++it)
        runChoices.insert(it.key(), folderSyncRunChoice(it.value()));
    auto state = std::make_shared<LocalRun>(SyncRun(plan, selected, runChoices, trigger, now()));
    state->run.archiveRemovals();
    queueNext(state);
}

void FolderSync::queueNext(const std::shared_ptr<LocalRun>& state)
{
    std::optional<TransferPlan> next = state->run.nextPlan();
    if (!next) {
        finishLocal(state, false);
        return;
    }
    QPointer<FolderSync> self(this);
    const std::shared_ptr<TransferJob> job = center_.enqueue(
        *next, false,
        [self, state](const TransferResult& result) {
            state->run.copyFinished(result);
            if (!self)
                return;
            if (result.cancelled)
                self->finishLocal(state, true);
            else
                self->queueNext(state);
        },
        // On the job's worker, before its card shows it done: what is not
        // there whole fails there too.
        [](const TransferResult& result) { return SyncRun::lostFailures(result, SyncRun::readBack(result)); });
    // The card's retry of what the job left: the run hears it, however long after its end.
    job->setRetryHandler([self, state](const TransferResult& result) {
        if (self)
            self->retryFinished(state, result);
    });
}

void FolderSync::finishLocal(const std::shared_ptr<LocalRun>& state, bool cancelled)
{
    SyncRun& run = state->run;
    run.finish(cancelled);
    state->journalBatch.reset();
    state->ended = true;
    ActivityLog::shared().record(run.record());
    recordRemovals(run.summary().removed, run.task().id);
    if (run.summary().didNothing()) {
        // A plan older than the folders (a run since the check did its work)
        // finds its items there: the line of the run that did it stays, and
        // the row says that this one had nothing left to do.
        nothingLeft_.insert(run.task().id,
                            SyncRunSummary::nothingLeftLine(run.summary().date, run.record().skipped));
        endRunning(run.task().id);
    } else {
        storeLastRun(run.task(), run.summary());
    }
    notifyFolderContentsChanged({run.task().targetURL(), run.task().sourceURL()}, {});
    saveBaselineAfter(run);
    Q_EMIT runFinished(run.task().id);
}

void FolderSync::retryFinished(const std::shared_ptr<LocalRun>& state, const TransferResult& result)
{
    SyncRun& run = state->run;
    run.retryFinished(result);
    if (!state->ended)
        return; // the run's own end logs what the retry did
    ActivityLog::shared().update(run.record());
    // The task's last run, while it is still this one, follows what the retry did.
    const auto it =
        std::find_if(tasks_.cbegin(), tasks_.cend(), [&](const SyncTask& t) { return t.id == run.task().id; });
    if (it != tasks_.cend() && it->lastRun && it->lastRun->date == run.summary().date) {
        SyncTask stored = *it;
        SyncRunSummary summary = run.summary();
        summary.sourceDevice = stored.lastRun->sourceDevice;
        summary.targetDevice = stored.lastRun->targetDevice;
        stored.lastRun = summary;
        update(stored);
        saveBaselineAfter(run);
    }
    Q_EMIT runFinished(run.task().id);
}

void FolderSync::saveBaselineAfter(const SyncRun& run)
{
    if (!run.savesBaseline())
        return;
    const SyncTask task = run.task();
    const QUuid runID = run.record().id;
    const SyncBaselineStore baselines = baselines_;
    const std::shared_ptr<BaselineSaves> saves = baselineSaves_;
    {
        const std::lock_guard held(saves->lock);
        ++saves->building[runID];
    }
    QThreadPool::globalInstance()->start([task, runID, baselines, saves] {
        const std::optional<SyncBaseline> baseline = SyncBaseline::build(task, [] { return false; });
        const std::lock_guard held(saves->lock);
        if (--saves->building[runID] <= 0)
            saves->building.remove(runID);
        if (!baseline || saves->undone.contains(runID))
            return;
        if (baselines.save(*baseline, task.id, runID)) // a failed save keeps the old baseline
            saves->saved.insert(runID);
    });
}

void FolderSync::baselineUndone(const ActivityRecord& run)
{
    if (run.origin != ActivityRecord::Origin::sync)
        return;
    const std::lock_guard held(baselineSaves_->lock);
    baselineSaves_->undone.insert(run.id);
    // Still building its first: the task's baseline is the one from before it.
    if (baselineSaves_->building.contains(run.id) && !baselineSaves_->saved.contains(run.id))
        return;
    baselines_.putBackBefore(run.originID, run.id);
}

std::expected<SyncPlan, SFTPError> FolderSync::planOnServer(const SyncTask& task, const CancelToken& cancel)
{
    if (!task.remoteServer)
        return std::unexpected(SFTPError::failed(localized(QStringLiteral("The operation was cancelled."))));
    const SFTPServer& server = *task.remoteServer;
    const QDateTime scanStarted = QDateTime::currentDateTimeUtc();
    RemoteSyncScan local(task, cancel); // the source folder, scanned while the server is listed
    if (std::expected<void, SFTPError> master = SSHConnectionSharing::checkMaster(server); !master)
        return std::unexpected(master.error());
    // What an upload that lost this server left there goes first.
    SFTPModel::cleanStagingLeftovers(server);
    const QString root = task.normalizedTargetPath();
    std::expected<RemoteTreeListing::Listed, SFTPError> listed = RemoteTreeListing::list(server, root, cancel);
    if (!listed)
        return std::unexpected(listed.error());
    std::optional<SyncPlan> plan = local.plan(listed->tree);
    if (!plan)
        return std::unexpected(SFTPError::failed(localized(QStringLiteral("The operation was cancelled."))));
    plan->scanStarted = scanStarted;
    plan->targetFolder = listed->folder;
    return std::move(*plan);
}

void FolderSync::startRemote(const SyncTask& task, const QList<SyncItem>& items, const QStringList& skippedLinks,
                             const std::optional<FolderIdentity>& folder, ActivityRecord::Trigger trigger)
{
    const SFTPServer server = *task.remoteServer;
    const QDateTime runDate = now();
    const QString archiveName = SyncEngine::archiveFolder(task.targetURL(), runDate).fileName();
    const QString root = task.normalizedTargetPath();
    ActivityRecord record(QUuid::createUuid(), runDate, ActivityRecord::Origin::sync, task.id, task.name, trigger, {},
                          0, {}, RemotePath::join(RemotePath::join(root, SyncEngine::archiveFolderName), archiveName),
                          false);

    QPointer<FolderSync> self(this);
    const QString title = localizedFormat(QStringLiteral("Syncing “%@” to %@"), {task.name, server.displayName()});
    center_.startProgressJob(title, [self, task, items, skippedLinks, folder, archiveName, record, server, root](
                                        ProgressJob& job, const CancelToken& cancel, ProgressJob::Finish finish) {
        if (!self) {
            finish({});
            return;
        }
        const std::weak_ptr<ProgressJob> weakJob = job.weak_from_this();
        const QDateTime started = self->now();
        auto tally = std::make_shared<SFTPProgressTally>();
        QThreadPool::globalInstance()->start([=] {
            // The plan may be older than the folder: what became a link
            // since is left out like the links the plan found.
            const QStringList linkedNow = remoteSyncLinkedNow(items, task.sourceURL());
            QList<SyncItem> sending = items;
            sending.removeIf([&](const SyncItem& item) { return linkedNow.contains(item.relativePath); });
            const QStringList skipped = skippedLinks + linkedNow;
            const std::optional<RemoteSyncPlanner::BatchScript> batch = RemoteSyncPlanner::batchScript(
                sending, task.sourceURL(), root, archiveName, SFTPTransfers::newUUIDToken);
            qint64 totalBytes = 0;
            for (const SyncItem& item : sending)
                totalBytes += item.bytes;
            const SFTPProgressRunner::Progress onProgress = [weakJob, tally, totalBytes](const SFTPProgressLine& line) {
                postToMain([weakJob, tally, totalBytes, line] {
                    const std::shared_ptr<ProgressJob> shown = weakJob.lock();
                    tally->update(line);
                    if (!shown)
                        return;
                    shown->setDetail(line.name);
                    if (totalBytes > 0)
                        shown->setFraction(std::min(1.0, double(tally->transferredBytes()) / double(totalBytes)));
                });
            };
            // A batch stopped between an archive move and the rename into
            // place has the old file moved back to its path. A batch sftp
            // cannot be given sends nothing: every item fails, the one to
            // blame named.
            RemoteSyncBatch::Sent outcome{QString(), std::nullopt}; // nothing left to send
            const QStringList refused = batch ? QStringList() : RemoteSyncPlanner::batchRefusalLines(sending);
            if (batch && !sending.isEmpty()) {
                // Every staging name is noted before anything is sent; none
                // outlives the batch where the server still answers, and
                // what a lost connection leaves goes at the next connection.
                SFTPModel::cleanStagingLeftovers(server);
                // Where the listing told which folder the server folder led
                // to, the batch goes only while it still leads there.
                std::expected<void, SFTPError> samePlace;
                if (folder)
                    samePlace = RemoteTreeListing::stillLeadsTo(server, root, *folder, cancel);
                if (!samePlace) {
                    outcome.result = std::unexpected(samePlace.error());
                } else if (SFTPModel::noteStaged(server, batch->staged)) {
                    outcome = RemoteSyncBatch::send(server, *batch, onProgress, cancel);
                    SFTPModel::settleStaged(server, batch->staged, outcome.result.has_value());
                } else {
                    outcome.result = std::unexpected(SFTPError::failed(
                        localized(QStringLiteral("The list of interrupted transfers could not be written."))));
                }
            }
            std::expected<QString, SFTPRunError> sent = std::move(outcome.result);
            const std::optional<SFTPRunError> notMovedBack = std::move(outcome.notMovedBack);
            // Why the batch stopped (this may look at the source folder); a
            // cancel ends sftp as abruptly as a lost connection does.
            const RemoteSyncFailure::Stop stopOfRun = !batch || sent ? RemoteSyncFailure::Stop{}
                : cancel.isCancelled()
                ? RemoteSyncFailure::Stop{QString(), errnoSentence(ECANCELED)}
                : RemoteSyncFailure::stopOf(sent.error(), *batch, task.sourcePath);
            postToMain([=, sent = std::move(sent)]() mutable {
                // Which items reached the server, and why the others did not.
                QSet<QString> complete;
                std::optional<RemoteSyncFailure::Stop> stop;
                if (batch && sent) {
                    for (const SyncItem& item : sending)
                        complete.insert(item.relativePath);
                } else if (batch) {
                    stop = stopOfRun;
                    if (const auto* failure = std::get_if<SFTPRunFailure>(&sent.error()))
                        complete = RemoteSyncPlanner::completedCommands(failure->output, batch->completion);
                }
                SyncRunSummary summary{started, 0, 0, 0, 0, false};
                QStringList failedPaths;
                for (const SyncItem& item : sending)
                    if (!complete.contains(item.relativePath))
                        failedPaths.append(item.relativePath);
                // One line per item that did not go, so the counts agree.
                if (!batch)
                    record.failures = refused;
                else if (stop)
                    record.failures = RemoteSyncFailure::failureLines(*stop, failedPaths);
                if (notMovedBack)
                    record.failures.append(
                        localizedFormat(QStringLiteral("Old files could not be moved back from %@: %@"),
                                        {record.archiveFolder.value_or(QString()),
                                         SSHFailure::lostOrMessage(*notMovedBack)}));
                for (const SyncItem& item : sending) {
                    if (!complete.contains(item.relativePath))
                        continue;
                    if (item.action == SyncItem::Action::remove)
                        ++summary.removed;
                    else if (item.action == SyncItem::Action::add)
                        ++summary.added;
                    else
                        ++summary.updated;
                    record.changes.append(ActivityRecord::Change(
                        ActivityRecord::Change::Kind::remote,
                        std::optional<QString>(QDir::cleanPath(task.sourcePath + u'/' + item.relativePath)),
                        std::optional<QString>(server.displayName() + u':' + RemotePath::join(root, item.relativePath)),
                        std::nullopt, std::nullopt, std::nullopt));
                }
                if (!failedPaths.isEmpty()) {
                    record.failedPaths = failedPaths;
                    summary.failed = failedPaths.size();
                }
                // Links are reported, never passed over in silence: the
                // run's record, its summary and the job's note name them.
                summary.skipped = skipped.size();
                record.skipped = skipped.size();
                if (const std::shared_ptr<ProgressJob> shown = weakJob.lock()) {
                    shown->setDetail(localizedFormat(QStringLiteral("%ld added · %ld updated · %ld archived"),
                                                     {summary.added, summary.updated, summary.removed}));
                    if (!skipped.isEmpty())
                        shown->setNote(SyncPlan::skippedLinksMessage(skipped));
                }
                record.changeCount = record.changes.size();
                if (self) {
                    ActivityLog::shared().record(record);
                    recordRemovals(summary.removed, task.id);
                    self->storeLastRun(task, summary);
                    Q_EMIT self->runFinished(task.id);
                }
                if (const std::shared_ptr<ProgressJob> shown = weakJob.lock())
                    shown->setEndTitle(remoteSyncEndTitle(task.name, server.displayName(), cancel.isCancelled(),
                                                          !record.failures.isEmpty()));
                if (record.failures.isEmpty())
                    finish({});
                else
                    finish(std::unexpected(stop ? stop->sentence : record.failures.first()));
            });
        });
    });
}

void FolderSync::storeLastRun(const SyncTask& ran, const SyncRunSummary& summary)
{
    auto it = std::find_if(tasks_.cbegin(), tasks_.cend(), [&](const SyncTask& t) { return t.id == ran.id; });
    SyncTask stored = it == tasks_.cend() ? ran : *it;
    SyncRunSummary kept = summary;
    if (!stored.isRemote()) {
        // Which folders had a disk mounted on them, for the next plan to see
        // whether it still has. A device seen before stays when the folder
        // is bare now (the disk went during the run).
        const std::optional<SyncRunSummary> before = stored.lastRun;
        kept.sourceDevice = SyncEngine::mountDevice(stored.sourcePath);
        kept.targetDevice = SyncEngine::mountDevice(stored.targetPath);
        if (!kept.sourceDevice && before)
            kept.sourceDevice = before->sourceDevice;
        if (!kept.targetDevice && before)
            kept.targetDevice = before->targetDevice;
    }
    stored.lastRun = kept;
    update(stored);
    endRunning(ran.id);
}

void FolderSync::endRunning(const QUuid& task)
{
    running_.remove(task);
    Q_EMIT runningChanged();
}

QList<qint64> FolderSync::removalHistory(const QUuid& of)
{
    return UserDefaults::standard().intListValue(removalHistoryKey(of)).value_or(QList<qint64>());
}

void FolderSync::recordRemovals(qint64 count, const QUuid& task)
{
    QList<qint64> history = removalHistory(task);
    history.append(count);
    if (history.size() > removalHistoryLength)
        history.remove(0, history.size() - removalHistoryLength);
    UserDefaults::standard().setIntList(removalHistoryKey(task), history);
}
