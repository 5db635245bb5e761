/*
 * Compares the two sides of a sync task on a pool thread and keeps the resulting plan together
 * with the user's decisions about it. start() stores a cancel token in worker_ and launches the
 * local or the server job with copies of what it needs. Each job posts its result to the main
 * thread, where complete() or fail() accepts it only while its token is still current. The counts
 * and canSync() are then worked out from the plan, the selection and the conflict choices on every
 * call.
 */
#include "SyncCheck.h"

#include "app/remote/SFTPModel.h"

#include "core/platform/Threading.h"
#include "core/ssh/RemoteTreeListing.h"
#include "core/ssh/SSHConnectionSharing.h"
#include "core/ssh/SSHFailure.h"
#include "core/sync/RemoteSyncPlan.h"
#include "core/sync/RemoteTree.h"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>

SyncCheck::Services SyncCheck::Services::standard(const SyncBaselineStore& store)
{
    Services services;
    // The store is captured by value, so the caller's reference need not outlive this call.
    services.baseline = [store](const QUuid& id) { return store.load(id); };
    services.planLocal = [](const SyncTask& task, const std::optional<SyncBaseline>& baseline,
                            const SyncEngine::IsCancelled& isCancelled, const SyncEngine::Progress& progress) {
        return SyncEngine::plan(task, baseline, isCancelled, progress);
    };
    services.checkMaster = [](const SFTPServer& server) { return SSHConnectionSharing::checkMaster(server); };
    services.cleanStagingLeftovers = [](const SFTPServer& server) { SFTPModel::cleanStagingLeftovers(server); };
    services.find = [](const SFTPServer& server, const QString& path, const CancelToken& cancel) {
        return RemoteTreeListing::find(server, path, cancel);
    };
    services.load = [](const SFTPServer& server, const QString& path, const CancelToken& cancel) {
        return RemoteTreeListing::load(server, path, cancel);
    };
    services.planRemote = [](const SyncTask& task, const FolderComparer::Tree& remote, const CancelToken& cancel) {
        return remoteSyncPlan(task, remote, cancel);
    };
    return services;
}

SyncCheck::Services SyncCheck::Services::standard()
{
    return standard(FolderSync::shared().baselines());
}

SyncCheck::SyncCheck(const SyncTask& task, const std::optional<QSet<QString>>& only, QObject* parent)
    : SyncCheck(task, only, Services::standard(), parent)
{
}

SyncCheck::SyncCheck(const SyncTask& task, const std::optional<QSet<QString>>& only, Services services,
                     QObject* parent)
    : QObject(parent), task_(task), only_(only), services_(std::move(services))
{
}

// Cancels without waiting. Closures already posted hold a QPointer, which is null by the time they
// run, so they do nothing.
SyncCheck::~SyncCheck()
{
    // Work still running finishes on its own; its results find no check.
    if (worker_)
        worker_->cancel();
}

// Guards every write that comes from a job. After cancel() and a new start(), worker_ holds
// another token, so a late result of the earlier comparison cannot overwrite the new one.
bool SyncCheck::isCurrent(const CancelToken& token) const
{
    return !token.isCancelled() && worker_ && *worker_ == token;
}

void SyncCheck::setChecking(bool checking)
{
    if (isChecking_ == checking)
        return;
    isChecking_ = checking;
    Q_EMIT isCheckingChanged();
}

void SyncCheck::start()
{
    // worker_ stays set after a comparison has ended, so a second start() does nothing until
    // cancel() clears it.
    if (worker_)
        return;
    setChecking(true);
    const CancelToken token;
    // cancel() and the destructor reach the job only through this copy, so copies of a token must
    // share one cancelled state.
    worker_ = token;
    if (task_.remoteServer) {
        startRemote(token);
        return;
    }
    // Read here on the GUI thread and handed to the job as a value. A one-way task is planned
    // without a baseline.
    std::optional<SyncBaseline> baseline;
    if (task_.direction == SyncTask::Direction::twoWay && services_.baseline)
        baseline = services_.baseline(task_.id);
    startLocal(token, baseline);
}

// The job works on copies of the task, the filter and the planner, because the check may be
// destroyed while it runs. The QPointer is followed only inside the closures posted to the main
// thread.
void SyncCheck::startLocal(const CancelToken& token, const std::optional<SyncBaseline>& baseline)
{
    QPointer<SyncCheck> self(this);
    const auto planLocal = services_.planLocal;
    QThreadPool::globalInstance()->start([self, token, baseline, planLocal, task = task_, only = only_] {
        const SyncEngine::Progress progress = [self, token](qint64 count) {
            postToMain([self, token, count] {
                if (!self || !self->isCurrent(token) || self->scanned_ == count)
                    return;
                self->scanned_ = count;
                Q_EMIT self->scannedChanged();
            });
        };
        // Without a planner the result is an empty plan, which complete() still takes, so checking
        // ends either way.
        std::optional<SyncPlan> plan =
            planLocal ? planLocal(task, baseline, [token] { return token.isCancelled(); }, progress) : std::nullopt;
        if (plan && only)
            plan->items = restricted(plan->items, *only, false);
        postToMain([self, token, plan = std::move(plan)] {
            if (self)
                self->complete(token, plan);
        });
    });
}

// Runs the server steps in order on one pool thread: sign-in, clearing of leftovers, listing,
// planning. The leftovers go before the listing, so that what is removed does not turn up in the
// comparison. Only the sign-in and the listing can end the job with a message.
void SyncCheck::startRemote(const CancelToken& token)
{
    QPointer<SyncCheck> self(this);
    QThreadPool::globalInstance()->start([self, token, services = services_, task = task_, only = only_] {
        // start() comes here only when the task has a server, so the optional holds a value.
        const SFTPServer server = *task.remoteServer;
        const QString path = task.normalizedTargetPath();
        // Captures by reference because it is called only within this job; the closure it posts
        // takes copies, since it runs after the job's locals may be gone.
        const auto failed = [&](const QString& message) {
            postToMain([self, token, message] {
                if (self)
                    self->fail(token, message);
            });
        };
        if (services.checkMaster) {
            if (const std::expected<void, SFTPError> signedIn = services.checkMaster(server); !signedIn) {
                failed(SSHFailure::lostOrMessage(signedIn.error()));
                return;
            }
        }
        // What an upload that lost this server left there goes first, as
        // at every connection to it.
        if (services.cleanStagingLeftovers)
            services.cleanStagingLeftovers(server);
        // Begins as a failure so that the walk below also runs when there is no find service at
        // all.
        std::expected<FolderComparer::Tree, SFTPError> remote = std::unexpected(SFTPError::failed(QString()));
        std::optional<FolderIdentity> folder; // where the server folder led when find listed it
        if (services.find) {
            if (const std::expected<QString, SFTPError> found = services.find(server, path, token)) {
                remote = RemoteTree::parse(*found);
                // When find fails this stays empty, and the plan goes out without a target folder
                // identity.
                folder = RemoteTree::folderOf(*found);
            }
        }
        // Any failure of find (none on the server, a refused option, a lost
        // connection) falls back to the walk, without a word.
        if (!remote && services.load)
            remote = services.load(server, path, token);
        if (!remote) {
            // A listing stopped by cancel() may end here too; fail() then drops the message
            // because the token is cancelled.
            failed(SSHFailure::lostOrMessage(remote.error()));
            return;
        }
        std::optional<SyncPlan> plan = services.planRemote ? services.planRemote(task, *remote, token) : std::nullopt;
        if (plan)
            plan->targetFolder = folder;
        if (plan && only)
            plan->items = restricted(plan->items, *only, true);
        postToMain([self, token, plan = std::move(plan)] {
            if (self)
                self->complete(token, plan);
        });
    });
}

// The order of signals matters: the item model builds its rows on planChanged and refreshes their
// check marks on selectedChanged. Checking ends last, so whoever waits for that finds plan and
// selection in place.
void SyncCheck::complete(const CancelToken& token, const std::optional<SyncPlan>& plan)
{
    if (!isCurrent(token))
        return;
    plan_ = plan;
    Q_EMIT planChanged();
    QSet<QString> selected;
    if (plan_) {
        // Everything starts selected except items whose target is newer. Conflicts are therefore
        // selected as well and hold back canSync() until each is settled or deselected.
        for (const SyncItem& item : plan_->items)
            if (item.action != SyncItem::Action::targetNewer)
                selected.insert(item.relativePath);
    }
    selected_ = selected;
    Q_EMIT selectedChanged();
    setChecking(false);
}

void SyncCheck::fail(const CancelToken& token, const QString& message)
{
    if (!isCurrent(token))
        return;
    failure_ = message;
    Q_EMIT failureChanged();
    setChecking(false);
}

void SyncCheck::cancel()
{
    if (worker_)
        worker_->cancel();
    // Cancel first, then forget the token: the reset is what lets start() begin again. A plan
    // already delivered stays.
    worker_.reset();
    setChecking(false);
}

void SyncCheck::useNewerForAllConflicts()
{
    if (!plan_)
        return;
    // Covers unselected conflicts too, and signals once after the loop rather than for each item.
    // as_const keeps the loop from detaching the list if it is shared.
    for (const SyncItem& item : std::as_const(plan_->items))
        if (item.action == SyncItem::Action::conflict)
            conflicts_.insert(item.relativePath, item.targetIsNewer ? Choice::target : Choice::source);
    Q_EMIT conflictsChanged();
}

void SyncCheck::setSelected(const QSet<QString>& paths)
{
    if (selected_ == paths)
        return;
    selected_ = paths;
    Q_EMIT selectedChanged();
}

void SyncCheck::setItemSelected(const QString& relativePath, bool on)
{
    if (selected_.contains(relativePath) == on)
        return;
    if (on)
        selected_.insert(relativePath);
    else
        selected_.remove(relativePath);
    Q_EMIT selectedChanged();
}

// Clearing a choice that was not there signals nothing, while setting one signals even if it is
// the same as before.
void SyncCheck::setConflictChoice(const QString& relativePath, std::optional<Choice> choice)
{
    if (choice)
        conflicts_.insert(relativePath, *choice);
    else if (conflicts_.remove(relativePath) == 0)
        return;
    Q_EMIT conflictsChanged();
}

void SyncCheck::setConfirmsRemoval(bool confirms)
{
    if (confirmsRemoval_ == confirms)
        return;
    confirmsRemoval_ = confirms;
    Q_EMIT confirmsRemovalChanged();
}

qint64 SyncCheck::unsettledConflictCount() const
{
    if (!plan_)
        return 0;
    return std::count_if(plan_->items.cbegin(), plan_->items.cend(), [&](const SyncItem& item) {
        return item.action == SyncItem::Action::conflict && selected_.contains(item.relativePath)
               && !conflicts_.contains(item.relativePath);
    });
}

qint64 SyncCheck::selectedRemovalCount() const
{
    if (!plan_)
        return 0;
    qint64 total = 0;
    // An item with a file count of 0, such as an empty folder, still weighs 1: a folder of 120
    // files plus an empty one makes 121.
    for (const SyncItem& item : plan_->items)
        if (item.isRemoval() && selected_.contains(item.relativePath))
            total += std::max<qint64>(item.fileCount, 1);
    return total;
}

qint64 SyncCheck::bytesToCopy() const
{
    if (!plan_)
        return 0;
    qint64 total = 0;
    // A selected conflict adds its bytes whichever side is chosen, and also before a choice is
    // made.
    for (const SyncItem& item : plan_->items)
        if (!item.isRemoval() && selected_.contains(item.relativePath))
            total += item.bytes;
    return total;
}

bool SyncCheck::needsRemovalConfirmation() const
{
    return plan_ && plan_->isLargeRemoval(selectedRemovalCount());
}

// With 3 conflicts selected and 2 settled this is false; settling or deselecting the third opens
// the way, unless a large removal still needs its confirmation.
bool SyncCheck::canSync() const
{
    return plan_ && !plan_->problem && !selected_.isEmpty() && unsettledConflictCount() == 0
           && (!needsRemovalConfirmation() || confirmsRemoval_);
}

QList<SyncItem> SyncCheck::restricted(const QList<SyncItem>& items, const QSet<QString>& only, bool remote)
{
    QList<SyncItem> kept;
    for (const SyncItem& item : items) {
        bool keep = only.contains(item.relativePath);
        if (!keep && !remote) {
            const QString folder = item.relativePath + u'/';
            // The slash keeps the match to whole folder names. With only = {"a/b.txt"}, the item
            // "a" is kept locally because the path starts with "a/", while "a/b" is not; on a
            // server "a" is dropped. Naming a folder does not bring in the items below it.
            keep = std::any_of(only.cbegin(), only.cend(), [&](const QString& path) { return path.startsWith(folder); });
        }
        if (keep)
            kept.append(item);
    }
    return kept;
}
