/*
 * Keeps the list of backup tasks, runs them by hand or on schedule and looks after their
 * snapshots: retention, removal, verifying, health notices and restore. A run goes from start
 * through the operation center to finishRun, which logs it, offers old snapshots for removal,
 * notifies and answers a hand-off. Removal and verifying work on pool threads and come back
 * through postToMain, where a QPointer tells whether the service still exists. The scheduler
 * reaches the object through a weak handle. Tasks are matched by id throughout, as the list may
 * change while a run is going.
 */
#include "Backups.h"

#include "app/explorer/FileCommands.h"
#include "app/fileops/ActivityLog.h"
#include "app/fileops/OperationCenter.h"
#include "app/localization/Localization.h"
#include "app/looks/OneLineText.h"
#include "core/activity/ActivityRecord.h"
#include "core/backup/BackupEngine.h"
#include "core/backup/BackupLayout.h"
#include "core/filemodel/FolderContentsNotification.h"
#include "core/filemodel/FileMetadata.h"
#include "core/foldersize/FolderSizer.h"
#include "core/handoff/VorelHandoff.h"
#include "core/localization/ByteCount.h"
#include "core/localization/TextFormat.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/JsonStore.h"
#include "core/platform/LocalURL.h"
#include "core/platform/Threading.h"
#include "core/transfer/TransferPlanner.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// One key for each kind of notice and task, so finishRun can reset exactly the notices sent for
// that task.
QString backupKey(const QString& prefix, const QUuid& task)
{
    return prefix + JsonStore::uuidText(task);
}

Backups::VolumeValues systemVolumeValues(const QUrl& folder)
{
    // A capacity that cannot be read stays empty, and checkHealth then skips the disk test instead
    // of counting it as zero.
    Backups::VolumeValues values;
    if (const std::optional<int64_t> available = FolderSizer::availableCapacity(folder))
        values.available = qint64(*available);
    values.total = volumeTotalCapacity(folder);
    return values;
}

// The path of a local URL, cleaned ("a/./b/" is "a/b").
QString restorePath(const QUrl& url)
{
    return QDir::cleanPath(url.toLocalFile());
}

} // namespace

Backups& Backups::shared()
{
    // Made on first use and not deleted, so it is still there for code that runs while the program
    // ends.
    static Backups* service =
        new Backups(BackupTaskStore::standard(), Scheduler::shared(), OperationCenter::shared(), ActivityLog::shared());
    return *service;
}

// Alerts, links, disk sizes and the making of jobs are held as functions that can be exchanged.
// The last health check starts a thousand years before the epoch, so the first tick finds the
// interval long past and checks at once.
Backups::Backups(const BackupTaskStore& store, Scheduler& scheduler, OperationCenter& center, ActivityLog& log,
                 QObject* parent)
    : QObject(parent)
    , alertPresenter(presentAlertModally)
    , openURL([](const QUrl& url) { QDesktopServices::openUrl(url); })
    , volumeValues(systemVolumeValues)
    , makeJob([](const BackupTask& task) { return std::make_shared<BackupJob>(task); })
    , store_(store)
    , scheduler_(scheduler)
    , center_(center)
    , log_(log)
    , tasks_(store_.load())
    , lastHealthCheck_(QDateTime::fromSecsSinceEpoch(0, Qt::UTC).addYears(-1000))
    , self_(std::make_shared<Backups*>(this))
{
    // The scheduler keeps these closures, so they must not hold the object itself. Once it is
    // gone, the source gives an empty list and the ticker does nothing. The handle's inner pointer
    // is set to null by the destructor, which also covers a handle that is locked at that moment.
    const std::weak_ptr<Backups*> weak = self_;
    scheduler_.sources.append([weak]() -> QList<Scheduler::Job> {
        const std::shared_ptr<Backups*> held = weak.lock();
        return held && *held ? (*held)->scheduledJobs() : QList<Scheduler::Job>();
    });
    scheduler_.tickers.append([weak] {
        if (const std::shared_ptr<Backups*> held = weak.lock(); held && *held)
            (*held)->healthTick();
    });
}

Backups::~Backups()
{
    *self_ = nullptr;
}

// Signals even when the id is unchanged, so a second request to open the same task is noticed too.
void Backups::setPendingOpen(const std::optional<QUuid>& id)
{
    pendingOpen_ = id;
    Q_EMIT pendingOpenChanged();
}

void Backups::setPendingDraft(const std::optional<BackupTask>& draft)
{
    pendingDraft_ = draft;
    Q_EMIT pendingDraftChanged();
}

// ---- tasks

void Backups::save(const BackupTask& task)
{
    // Replaces the task with the same id or appends a new one, so a caller can save an edited copy
    // without knowing its place.
    const auto it = std::find_if(tasks_.begin(), tasks_.end(), [&](const BackupTask& t) { return t.id == task.id; });
    if (it != tasks_.end()) {
        // Marked only if the schedule itself changed; saving a new name or other settings leaves
        // the scheduler's mark for this task alone.
        if (it->schedule != task.schedule)
            scheduler_.markRun(task.id);
        *it = task;
    } else {
        // A new task without a schedule has nothing to be marked for.
        if (task.schedule)
            scheduler_.markRun(task.id);
        tasks_.append(task);
    }
    (void)store_.save(tasks_);
    // The result of the write is dropped, so listeners see the new list in memory whether or not
    // it reached the disk.
    Q_EMIT tasksChanged();
}

void Backups::remove(const QUuid& id)
{
    // Takes the task off the list and leaves its snapshots on disk. A run still going works on its
    // own copy and ends in finishRun as usual.
    tasks_.removeIf([&](const BackupTask& t) { return t.id == id; });
    (void)store_.save(tasks_);
    Q_EMIT tasksChanged();
}

std::optional<BackupProblem> Backups::problem(const BackupTask& task) const
{
    // Faults of the task by itself come first; the comparison with the folders of the other tasks
    // is made when there are none.
    if (std::optional<BackupProblem> found = BackupLayout::problem(task))
        return found;
    return BackupLayout::sharedFolder(task, tasks_);
}

// ---- runs

void Backups::start(const BackupTask& task, bool automatic)
{
    // One run per task at a time: a request made during a run is dropped without a result or a
    // signal.
    if (running_.contains(task.id))
        return;
    if (std::optional<BackupProblem> shared = BackupLayout::sharedFolder(task, tasks_)) {
        // Never run: this task's clean-up and retention would delete the
        // other task's snapshots and its unfinished run.
        BackupResult refused;
        refused.outcome = BackupResult::Outcome::ofProblem(*shared);
        // A refused run is finished like any other, so it gets its log record, status text and
        // runFinished. It was not put into running_, so runningChanged stays silent.
        finishRun(task, automatic, refused);
        return;
    }
    // Marked before the center gets the job, so a start from a slot of runningChanged is turned
    // away and a job that ends at once finds its mark to clear.
    running_.insert(task.id);
    Q_EMIT runningChanged();
    std::shared_ptr<AbstractBackupJob> job = makeJob ? makeJob(task) : std::make_shared<BackupJob>(task);
    const QPointer<Backups> self(this);
    // The callback carries the task as it was at the start, so an edit made during the run does
    // not change what the result is judged by.
    center_.startBackupJob(job, [self, task, automatic](const BackupResult& result) {
        if (self)
            self->finishRun(task, automatic, result);
    });
}

QString Backups::statusText(const BackupResult& result, const QDateTime& handled)
{
    using Kind = BackupResult::Outcome::Kind;
    switch (result.outcome.kind) {
    case Kind::completed:
        // The time is that of handling the result, in the user's zone and short form, as in "14:05
        // · 120 files, 8 new or changed (3 MB)".
        return localizedFormat(u"%@ · %ld files, %ld new or changed (%@)"_s,
                               {QLocale::system().toString(handled.toLocalTime().time(), QLocale::ShortFormat),
                                qint64(result.filesTotal), qint64(result.filesWritten),
                                ByteCount::fileStyle(result.bytesWritten)});
    case Kind::cancelled:
        return localized(u"Cancelled"_s);
    case Kind::failed:
        return result.outcome.message;
    case Kind::problem:
        // A problem outcome without a problem attached falls back to the plain message.
        return result.outcome.problem ? result.outcome.problem->message() : result.outcome.message;
    }
    return {};
}

QUrl Backups::link(const QUuid& task)
{
    return QUrl(u"vorelexplorer://backup?id="_s + JsonStore::uuidText(task));
}

QString Backups::dateText(const QDateTime& date)
{
    const QLocale locale = QLocale::system();
    const QDateTime local = date.toLocalTime();
    // The order of the date's parts is fixed, while month names and the form of the time come from
    // the system's locale.
    return locale.toString(local.date(), u"MMM d, yyyy"_s) + u", "_s + locale.toString(local.time(), QLocale::ShortFormat);
}

// Everything that follows a run, in an order that counts: running_ is cleared before anything can
// ask for a new run, and lastRun_ is filled before the notice and the hand-off reply read their
// text from it. runFinished comes last, when the record, the status and the reply are done.
void Backups::finishRun(const BackupTask& task, bool automatic, const BackupResult& result)
{
    using Kind = BackupResult::Outcome::Kind;
    // Taken once, so the log record and both uses of the status text name the same time.
    const QDateTime handled = now();
    // remove is false for a run that start refused, and then there is no change to announce.
    if (running_.remove(task.id))
        Q_EMIT runningChanged();

    QList<ActivityRecord::Change> changes;
    if (result.snapshot) {
        ActivityRecord::Change change;
        change.kind = ActivityRecord::Change::Kind::snapshot;
        change.to = result.snapshot->toLocalFile();
        changes.append(change);
    }
    // The log gets one list: items that failed to copy, then files that did not read back the
    // same.
    QStringList failures = result.failures;
    for (const QString& path : result.verifyFailures)
        failures.append(localizedFormat(u"Did not read back the same: %@"_s, {path}));
    // A run refused or stopped before any item failed is a failure all the same.
    if (failures.isEmpty() && (result.outcome.kind == Kind::problem || result.outcome.kind == Kind::failed))
        failures.append(statusText(result, handled));
    log_.record(ActivityRecord(QUuid::createUuid(), handled, ActivityRecord::Origin::backup, task.id, task.name,
                               automatic ? ActivityRecord::Trigger::automatic : ActivityRecord::Trigger::manual,
                               changes, 0, failures, std::nullopt, false));

    lastRun_.insert(task.id, statusText(result, handled));
    Q_EMIT lastRunChanged();
    // The run wrote into the task's folder: what shows it, its size and its
    // disk's free space follow.
    if (result.outcome.kind != Kind::problem)
        notifyFolderContentsChanged({BackupLayout::taskFolder(task)}, {});

    const bool completed = result.outcome.kind == Kind::completed;
    // Old snapshots are offered only after a completed run without failed items, so an unfinished
    // backup does not cost an older good one.
    if (completed && result.failures.isEmpty())
        offerRetention(task, automatic);

    const QUrl taskLink = link(task.id);
    // Concerns scheduled runs alone; a cancelled one counts as unfinished too. In the other branch
    // a completed run resets both keys, so the next failed or stale notice of this task is not
    // held back by an earlier one.
    if (automatic && (!completed || !result.failures.isEmpty())) {
        if (notify)
            notify(backupKey(u"backup.failed."_s, task.id),
                   localizedFormat(u"Backup of \u201C%@\u201D did not finish"_s, {task.name}),
                   lastRun_.value(task.id), taskLink);
    } else if (completed && resetThrottle) {
        resetThrottle(backupKey(u"backup.failed."_s, task.id));
        resetThrottle(backupKey(u"backup.stale."_s, task.id));
    }

    replyToHandoff(task, result);
    Q_EMIT runFinished(task.id, result);
}

void Backups::replyToHandoff(const BackupTask& task, const BackupResult& result)
{
    using Kind = BackupResult::Outcome::Kind;
    // Looks at the stored task and not at the run's copy, since the hand-off may have been
    // answered, or the task removed, while the run was going.
    const auto stored = std::find_if(tasks_.cbegin(), tasks_.cend(), [&](const BackupTask& t) { return t.id == task.id; });
    if (stored == tasks_.cend() || !stored->handoff)
        return;
    // A cancelled run answers nothing and leaves the hand-off open for a later run.
    if (result.outcome.kind == Kind::cancelled)
        return;
    const bool succeeded =
        result.outcome.kind == Kind::completed && result.failures.isEmpty() && result.verifyFailures.isEmpty();
    // At most one failure is reported per hand-off. A failed run sends a reply, a second failure
    // is silent, a later success sends the good reply and ends the hand-off, and runs after that
    // find none.
    if (!succeeded && stored->handoff->failureSent)
        return;
    const std::optional<QString> snapshot =
        result.snapshot ? std::optional<QString>(result.snapshot->toLocalFile()) : std::nullopt;
    const std::optional<QUrl> reply =
        VorelHandoff::replyURL(*stored->handoff, succeeded, snapshot, qint64(result.filesTotal),
                               succeeded && task.verifyAfterRun,
                               succeeded ? std::nullopt : std::optional<QString>(lastRun_.value(task.id)));
    // Works on a copy because `stored` points into tasks_, which save changes. The reply was built
    // above, while the hand-off data was still there.
    BackupTask answered = *stored;
    if (succeeded)
        answered.handoff.reset();
    else
        answered.handoff->failureSent = true;
    // Saved before the reply is opened, so the answer is already noted if opening the link leads
    // back here. The schedule is unchanged, so save does not mark the task as run.
    save(answered);
    if (reply && openURL)
        openURL(*reply);
}

// ---- retention and removal

void Backups::offerRetention(const BackupTask& task, bool automatic)
{
    // Reads the task's snapshots from disk and lets the planner pick those that the retention
    // settings no longer keep. After a manual run the user is asked; after an automatic one a few
    // are removed directly and a larger number waits for an answer.
    const QList<Snapshot> snapshots = BackupLayout::snapshots(BackupLayout::taskFolder(task));
    const QList<Snapshot> removable = RetentionPlanner::removable(snapshots, task.retention, now(), calendar());
    if (removable.isEmpty())
        return;
    if (!automatic) {
        confirmRemoval(removable, task);
        return;
    }
    // Exactly silentRemovalLimit snapshots still go without a question; one more and the list
    // waits in pendingRemoval_. A newer offer replaces the waiting one of the same task.
    if (removable.size() > silentRemovalLimit) {
        pendingRemoval_.insert(task.id, removable);
        Q_EMIT pendingRemovalChanged();
        return;
    }
    removeRetired(removable);
}

void Backups::confirmRemoval(const QList<Snapshot>& snapshots, const BackupTask& task)
{
    QStringList names;
    // Lists the first removalNamesShown names, while the title gives the full count.
    for (qsizetype i = 0; i < std::min(snapshots.size(), removalNamesShown); ++i)
        names.append(snapshots[i].name);
    Alert alert;
    alert.message = localizedFormat(u"Remove %ld old snapshots of \u201C%@\u201D?"_s, {qint64(snapshots.size()), task.name});
    alert.informativeText =
        localized(u"The retention settings keep newer ones. Removed snapshots are deleted for good."_s) + u"\n\n"_s +
        names.join(u'\n');
    alert.buttons = {localized(u"Remove"_s), localized(u"Keep All"_s)};
    // The waiting offer is taken away before the question and whatever the answer, so Keep All
    // drops it until a later run makes a new one.
    if (pendingRemoval_.remove(task.id))
        Q_EMIT pendingRemovalChanged();
    // The answer is the button's index: 0 is Remove, and any other value keeps the snapshots.
    if (alertPresenter(alert) == 0)
        removeRetired(snapshots);
}

// Deletes the offered snapshots on a pool thread, checking each against the disk first. What was
// kept and what failed is collected by name and told on the main thread.
void Backups::removeRetired(const QList<Snapshot>& snapshots)
{
    const QDateTime current = now();
    const QPointer<Backups> self(this);
    QThreadPool::globalInstance()->start([snapshots, current, self] {
        QStringList failed;
        QStringList pinned;
        QStringList newest;
        // The folder is listed again for each snapshot, so a check also sees what the rounds
        // before it deleted.
        for (const Snapshot& offered : snapshots) {
            // The catalogue as it is now, not as it was offered: the user may
            // have pinned one since, or removed the newer ones.
            const QList<Snapshot> present =
                BackupLayout::snapshots(offered.url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash));
            const auto found = std::find_if(present.cbegin(), present.cend(),
                                            [&](const Snapshot& snapshot) { return snapshot.name == offered.name; });
            // Gone already, which is what was wanted: it counts neither as kept nor as failed.
            if (found == present.cend())
                continue;
            if (found->info && found->info->pinned) {
                pinned.append(found->name);
                continue;
            }
            // Protects the newest complete snapshot that is there now. If A and B were offered
            // because C was newer, and C has since been removed, B stays and A may go.
            if (RetentionPlanner::lastGood(present, current) == found->name) {
                newest.append(found->name);
                continue;
            }
            if (!BackupEngine::forceRemove(found->url))
                failed.append(found->name);
        }
        postToMain([self, failed, pinned, newest] {
            if (!self)
                return;
            // Sent even if nothing was deleted, as the listing may have turned out different from
            // what was offered.
            Q_EMIT self->snapshotsChanged();
            if (!pinned.isEmpty() || !newest.isEmpty()) {
                QStringList lines;
                for (const QString& name : pinned)
                    lines.append(localizedFormat(u"%@ (pinned)"_s, {name}));
                for (const QString& name : newest)
                    lines.append(localizedFormat(u"%@ (the newest complete snapshot)"_s, {name}));
                Alert alert;
                alert.message = localizedFormat(u"%ld snapshots were kept"_s, {qint64(lines.size())});
                alert.informativeText = lines.join(u'\n');
                self->alertPresenter(alert);
            }
            // The alert above can run its own event loop, and the service may be deleted in that
            // time, so self is tested again before the second alert.
            if (!self || failed.isEmpty())
                return;
            Alert alert;
            alert.message = localizedFormat(u"%ld snapshots could not be removed"_s, {qint64(failed.size())});
            alert.informativeText = failed.join(u'\n');
            self->alertPresenter(alert);
        });
    });
}

// Deletes exactly the snapshots it is given, without removeRetired's look at pins or at the newest
// one, so the caller decides what may go. Just the folder addresses are handed to the thread.
void Backups::removeSnapshots(const QList<Snapshot>& snapshots)
{
    QList<QUrl> folders;
    for (const Snapshot& snapshot : snapshots)
        folders.append(snapshot.url);
    const QPointer<Backups> self(this);
    QThreadPool::globalInstance()->start([folders, self] {
        QStringList failed;
        for (const QUrl& folder : folders)
            if (!BackupEngine::forceRemove(folder))
                failed.append(QFileInfo(folder.toLocalFile()).fileName());
        postToMain([self, failed] {
            if (!self)
                return;
            Q_EMIT self->snapshotsChanged();
            if (failed.isEmpty())
                return;
            Alert alert;
            alert.message = localizedFormat(u"%ld snapshots could not be removed"_s, {qint64(failed.size())});
            alert.informativeText = failed.join(u'\n');
            self->alertPresenter(alert);
        });
    });
}

// Checks a snapshot with the caller's engine, which the closure keeps alive until the check is
// over; it must not be null. Without a report nothing is marked and no alert comes.
void Backups::verify(const Snapshot& snapshot, const std::shared_ptr<BackupEngine>& engine)
{
    const QPointer<Backups> self(this);
    QThreadPool::globalInstance()->start([snapshot, engine, self] {
        // Progress is ignored here. Damaged and missing paths are marked in the folder above the
        // snapshot before the alert is posted, so the alert's promise is prepared by the time the
        // user reads it.
        const std::optional<VerifyReport> report = engine->verify(snapshot.url, [](const BackupProgress&) {});
        // The alert promises that the next backup copies these again.
        if (report && !report->isIntact())
            (void)BackupEngine::markForRecopy(LocalURL::fromPath(BytePath::parent(LocalURL::path(snapshot.url))),
                                              report->damaged + report->missing);
        postToMain([self, snapshot, report] {
            if (!self || !report)
                return;
            Alert alert;
            if (report->isIntact()) {
                alert.message = localizedFormat(u"\u201C%@\u201D is intact: %ld files read back the same."_s,
                                                {oneLineText(snapshot.name), qint64(report->checked)});
                alert.informational = true;
            } else {
                alert.message = localizedFormat(u"\u201C%@\u201D has %ld damaged and %ld missing files."_s,
                                                {oneLineText(snapshot.name), qint64(report->damaged.size()),
                                                 qint64(report->missing.size())});
                // One path a line: a line break or a tab inside one shows as its mark.
                QStringList paths;
                // Damaged paths come first, then missing ones, cut at verifyPathsShown in all; the
                // message above carries the full counts.
                for (const QString& path : (report->damaged + report->missing).mid(0, verifyPathsShown))
                    paths.append(oneLineText(path));
                alert.informativeText =
                    paths.join(u'\n') + u"\n\n"_s +
                    localized(u"The next backup copies files that are still the same in the source again."_s);
            }
            self->alertPresenter(alert);
        });
    });
}

// ---- the scheduler

QList<Scheduler::Job> Backups::scheduledJobs() const
{
    // Built from tasks_ each time the scheduler asks, so a saved or removed task needs no
    // registering of its own.
    QList<Scheduler::Job> jobs;
    const std::weak_ptr<Backups*> weak = self_;
    for (const BackupTask& task : tasks_) {
        // Leaves out tasks that have no schedule or a fault of their own. A folder shared with
        // another task is not tested here; start refuses such a run and logs it.
        if (!task.schedule || BackupLayout::problem(task))
            continue;
        // The job keeps the id and not the task, so runScheduled starts the task as it is when due
        // and does nothing if it has been removed.
        const QUuid id = task.id;
        jobs.append({id, task.name, *task.schedule, [weak, id] {
                         if (const std::shared_ptr<Backups*> held = weak.lock(); held && *held)
                             (*held)->runScheduled(id);
                     }});
    }
    return jobs;
}

void Backups::runScheduled(const QUuid& id)
{
    const auto it = std::find_if(tasks_.cbegin(), tasks_.cend(), [&](const BackupTask& t) { return t.id == id; });
    if (it != tasks_.cend())
        start(*it, true);
}

void Backups::healthTick()
{
    const QDateTime current = now();
    // The scheduler may tick far more often than the disks should be read; the checks run once
    // healthInterval has passed since the last ones.
    if (lastHealthCheck_.secsTo(current) < healthInterval.count())
        return;
    lastHealthCheck_ = current;
    checkHealth();
}

void Backups::checkHealth()
{
    const QDateTime current = now();
    // Two independent notices for each task: the last backup is too old, or the disk is nearly
    // full. The missing or unread value of one does not stop the other.
    for (const BackupTask& task : tasks_) {
        if (BackupLayout::problem(task))
            continue;
        const QUrl taskLink = link(task.id);
        const QList<Snapshot> snapshots = BackupLayout::snapshots(BackupLayout::taskFolder(task));
        const qint64 days = task.alertDays();
        // An alert time below one day turns this notice off, and without a snapshot there is no
        // date to count from.
        if (days >= 1 && !snapshots.isEmpty()) {
            const qint64 elapsed = snapshots.first().date.msecsTo(current);
            // With 3 days the limit is 3 * 86400 * 1000 = 259,200,000 ms; a backup of exactly that
            // age is not yet stale.
            if (elapsed > days * 86400 * 1000 && notify)
                notify(backupKey(u"backup.stale."_s, task.id),
                       localizedFormat(u"\u201C%@\u201D has not been backed up for a while"_s, {task.name}),
                       localizedFormat(u"The last backup is from %@."_s, {dateText(snapshots.first().date)}), taskLink);
        }
        if (!volumeValues)
            continue;
        const VolumeValues values = volumeValues(task.destinationURL());
        // Without both sizes, or with a total of zero, fullness cannot be judged.
        if (!values.available || !values.total || *values.total <= 0)
            continue;
        // An unknown size of the last run counts as 0, and then the tenth of the disk alone
        // decides.
        const qint64 lastBytes =
            !snapshots.isEmpty() && snapshots.first().info ? qint64(snapshots.first().info->bytesWritten) : 0;
        const qint64 available = *values.available;
        // Nearly full means under a tenth free, or less than twice what the last run wrote. With
        // 120 GB free of 1000 GB the first test passes, but after a run of 70 GB the second one
        // notifies, as 120 is less than 140.
        const bool nearlyFull = double(*values.total) * 0.1 > double(available) || available < 2 * lastBytes;
        if (nearlyFull && notify)
            notify(backupKey(u"backup.space."_s, task.id),
                   localizedFormat(u"The backup disk of \u201C%@\u201D is nearly full"_s, {task.name}),
                   localizedFormat(u"%@ free."_s, {ByteCount::fileStyle(available)}), taskLink);
    }
}

// ---- restore

QString Backups::placesText(const QList<QUrl>& written)
{
    // Sorts a copy by path, so the same files give the same text whatever order the jobs ended in.
    QList<QUrl> sorted = written;
    std::sort(sorted.begin(), sorted.end(),
              [](const QUrl& a, const QUrl& b) { return restorePath(a) < restorePath(b); });
    QStringList places;
    for (const QUrl& url : sorted.mid(0, restorePlacesShown)) {
        // Splits the cleaned path, so "/home/u/Docs/x.txt" is shown as the item "x.txt" in
        // "/home/u/Docs".
        const QFileInfo item(restorePath(url));
        places.append(localizedFormat(u"\u201C%@\u201D in %@"_s, {item.fileName(), item.path()}));
    }
    const QString text = places.join(u", "_s);
    if (written.size() > restorePlacesShown)
        return localizedFormat(u"%@ and %ld more"_s, {text, qint64(written.size() - restorePlacesShown)});
    return text;
}

// Sorts the items by the folder they go to, asks where needed, then queues one copy job per
// folder. `finished` is called once after the last job, or at once with an empty outcome if there
// is nothing to copy. It is not called when the snapshot has no manifest or the user cancels a
// question.
void Backups::restore(const QList<QUrl>& items, const QUrl& snapshot, const std::optional<QUrl>& destination,
                      bool selected, RestoreFinished finished)
{
    const std::optional<SnapshotInfo> manifest = BackupLayout::manifest(snapshot);
    if (!manifest)
        return;
    const QString snapshotPath = restorePath(snapshot);
    // The closing slash keeps a neighbour with a longer name out: an item in "/b/S10" does not
    // start with "/b/S1/".
    const QString prefix = snapshotPath + u'/';

    // The snapshot folder itself stands for each of its top-level folders.
    QList<QUrl> wanted;
    // Set when the list goes beyond what the user picked: nothing was selected, or the snapshot
    // folder itself is among the items. It brings up the question below.
    bool more = !selected;
    for (const QUrl& item : items) {
        if (restorePath(item) != snapshotPath) {
            wanted.append(item);
            continue;
        }
        more = true;
        // The manifest maps the name of each top-level folder in the snapshot to its original
        // path; names that are not in the snapshot on disk are passed over.
        for (auto it = manifest->sources.cbegin(); it != manifest->sources.cend(); ++it)
            if (FileMetadata::exists(QUrl::fromLocalFile(prefix + it.key())))
                wanted.append(QUrl::fromLocalFile(prefix + it.key()));
    }

    // A QHash has no order of its own, so the targets are also kept in the order they first came
    // up, for the alerts and the jobs.
    QList<QString> order;
    QHash<QString, QList<QUrl>> table;
    for (const QUrl& item : wanted) {
        const QString path = restorePath(item);
        // An item outside this snapshot has no place in its manifest and is skipped.
        if (!path.startsWith(prefix))
            continue;
        const QString rel = path.mid(prefix.size());
        QString target;
        // With a chosen destination the items go straight into it; the folders between the
        // snapshot and the item are not rebuilt.
        if (destination) {
            target = restorePath(*destination);
        } else {
            const QStringList parts = rel.split(u'/', Qt::SkipEmptyParts);
            if (parts.isEmpty())
                continue;
            // Without an entry in the manifest the original place is unknown, so the item is left
            // out.
            const auto source = manifest->sources.constFind(parts.first());
            if (source == manifest->sources.cend())
                continue;
            const QString root = QDir::cleanPath(*source);
            // The target is the folder that will hold the copy. If "Docs" stands for
            // "/home/u/Docs", restoring "Docs" itself goes to "/home/u", and "Docs/a/b.txt" goes
            // to "/home/u/Docs/a": the loop adds the middle parts and leaves off the name.
            if (parts.size() == 1) {
                target = QFileInfo(root).path();
            } else {
                target = root;
                for (qsizetype i = 1; i + 1 < parts.size(); ++i)
                    target += u'/' + parts[i];
                // Also removes the doubled slash that comes up when the root is "/".
                target = QDir::cleanPath(target);
            }
        }
        if (!table.contains(target))
            order.append(target);
        table[target].append(item);
    }

    // With nothing to copy there is no question; the code runs on to the empty outcome below.
    if (more && !order.isEmpty()) {
        // More than the user picked: say what goes where before copying it.
        QStringList names;
        qsizetype count = 0;
        for (const QString& target : order)
            for (const QUrl& item : table.value(target)) {
                if (names.size() < restoreNamesShown)
                    names.append(u"\u201C"_s + QFileInfo(restorePath(item)).fileName() + u"\u201D"_s);
                ++count;
            }
        QString what = names.join(u", "_s);
        // count covers all items while names stops at restoreNamesShown, so the difference is what
        // the list leaves out.
        if (count > names.size())
            what = localizedFormat(u"%@ and %ld more"_s, {what, qint64(count - names.size())});
        Alert alert;
        alert.message = localizedFormat(u"Nothing is selected. Restore %ld items from this snapshot?"_s, {qint64(count)});
        alert.informativeText = localizedFormat(u"What: %@"_s, {what}) + u'\n'
                                + localizedFormat(u"Where: %@"_s, {order.mid(0, missingTargetsShown).join(u", "_s)})
                                + u'\n'
                                + localized(u"A copy whose name is taken there gets a number added; nothing is replaced."_s);
        alert.buttons = {localized(u"Restore"_s), localized(u"Cancel"_s)};
        if (alertPresenter(alert) != 0)
            return;
    }

    QStringList missing;
    // Looked up before any copying, so one question covers all the missing folders.
    for (const QString& target : order)
        if (!FileMetadata::exists(QUrl::fromLocalFile(target)))
            missing.append(target);
    if (!missing.isEmpty()) {
        Alert alert;
        alert.message = localized(u"Some original folders are gone. Create them and restore into them?"_s);
        alert.informativeText = missing.mid(0, missingTargetsShown).join(u'\n');
        alert.buttons = {localized(u"Create and Restore"_s), localized(u"Cancel"_s)};
        // Cancel gives up the whole restore, including the items whose folders are still there.
        if (alertPresenter(alert) != 0)
            return;
        for (const QString& target : missing)
            (void)FileOps::makeFolders(QFile::encodeName(target));
    }

    // What every job wrote, handed on once the last one has ended.
    struct Gathered {
        RestoreOutcome outcome;
        int pending = 0;
        RestoreFinished finished;
    };
    // Shared by the callbacks of all the jobs and freed with the last of them.
    const auto gathered = std::make_shared<Gathered>();
    gathered->finished = std::move(finished);
    QList<TransferPlan> plans;
    for (const QString& target : order) {
        std::expected<TransferPlan, TransferPlanError> plan =
            TransferPlanner::plan(TransferKind::copy, table.value(target), QUrl::fromLocalFile(target));
        // A target without a plan gets no job, so it must not be counted in `pending` either;
        // otherwise the last callback would not be recognised.
        if (!plan)
            continue;
        // Keeps what is already in the folder and numbers the copy, as the question above
        // promised.
        plan->resolveConflicts(ConflictResolution::keepBoth);
        plans.append(*plan);
    }
    // Set to the full number before the first job is queued, so a job that ends at once cannot
    // bring it to zero while others are still to come.
    gathered->pending = int(plans.size());
    if (plans.isEmpty()) {
        if (gathered->finished)
            gathered->finished(gathered->outcome);
        return;
    }

    const QString name = QFileInfo(snapshotPath).fileName();
    // The callback holds the log weakly and does not use this object, so a restore still ends
    // properly and calls `finished` when the service is gone.
    QPointer<ActivityLog> log(&log_);
    for (const TransferPlan& plan : std::as_const(plans)) {
        center_.enqueue(plan, true, [log, name, gathered](const TransferResult& result) {
            // Just the items that were really copied, at their final and perhaps numbered names;
            // they are made writable so that the restored files can be changed.
            const QList<QUrl> copies = result.copiedURLs();
            for (const QUrl& copy : copies)
                BackupEngine::makeWritable(copy);
            QList<ActivityRecord::Change> changes;
            for (const TransferRecord& record : result.records)
                changes.append(ActivityRecord::Change(ActivityRecord::Change::Kind::copied,
                                                      std::optional<QUrl>(record.source),
                                                      std::optional<QUrl>(record.destination), std::nullopt));
            QStringList failures;
            for (const TransferFailure& failure : result.failures)
                failures.append(failure.name + u": "_s + failure.message);
            const QString origin = copies.isEmpty()
                                       ? localizedFormat(u"Restore from %@"_s, {name})
                                       : localizedFormat(u"Restore from %@ \u2192 %@"_s, {name, placesText(copies)});
            // A restore is not a run of a task, so a fresh id stands where finishRun puts the
            // task's.
            if (log)
                log->record(ActivityRecord(QUuid::createUuid(), QDateTime::currentDateTimeUtc(),
                                           ActivityRecord::Origin::backup, QUuid::createUuid(), origin,
                                           ActivityRecord::Trigger::manual, changes, 0, failures, std::nullopt,
                                           false));
            gathered->outcome.written.append(copies);
            gathered->outcome.failures.append(failures);
            // Each job counts itself off first, and the one that reaches zero goes on. The count
            // is a plain int, so the callbacks have to come on one thread.
            if (--gathered->pending > 0 || !gathered->finished)
                return;
            QList<QUrl>& written = gathered->outcome.written;
            // The jobs append in the order they end; sorting gives the receiver the same list each
            // time.
            std::sort(written.begin(), written.end(),
                      [](const QUrl& a, const QUrl& b) { return restorePath(a) < restorePath(b); });
            gathered->finished(gathered->outcome);
        });
    }
}
