/*
 * Scans a sync task's local source folder and hands the tree, with its unreadable folders, to
 * RemoteSyncPlanner::plan. remoteSyncPlan() does both on the calling thread, while RemoteSyncScan
 * scans on a second thread and plan() collects the result. remoteSyncLinkedNow() stands apart and
 * checks a plan's items against the disk.
 */
#include "RemoteSyncPlan.h"

#include "RemoteSyncPlanner.h"

#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"

#include <QHash>

#include <atomic>
#include <future>

namespace {

std::optional<FolderComparer::Scan> scanRemoteSyncSource(const SyncTask& task, const std::function<bool()>& stopped)
{
    if (stopped())
        return std::nullopt;
    std::optional<FolderComparer::Scan> local =
        FolderComparer::scan(task.sourceURL(), task.includesHidden, {}, stopped, {});
    // The scan asks only every 512 items; a cancel it did not see still counts.
    if (!local || stopped())
        return std::nullopt;
    return local;
}

} // namespace

std::optional<SyncPlan> remoteSyncPlan(const SyncTask& task, const FolderComparer::Tree& remote,
                                       const CancelToken& cancel)
{
    const std::optional<FolderComparer::Scan> local =
        scanRemoteSyncSource(task, [&cancel] { return cancel.isCancelled(); });
    if (!local)
        return std::nullopt;
    return RemoteSyncPlanner::plan(task, local->tree, remote, local->unreadablePaths);
}

QStringList remoteSyncLinkedNow(const QList<SyncItem>& items, const QUrl& source)
{
    const QByteArray root = LocalURL::path(source);
    // Items in one folder share their leading folders, so each path is looked up on disk once per
    // call.
    QHash<QString, bool> known; // relative path -> a link now
    const auto isLink = [&](const QString& relative) {
        if (const auto found = known.constFind(relative); found != known.cend())
            return *found;
        const std::expected<FileStat, int> stat = FileStat::of(BytePath::join(root, FileOps::encodePath(relative)));
        const bool link = stat && stat->isSymlink();
        known.insert(relative, link);
        return link;
    };
    QStringList linked;
    for (const SyncItem& item : items) {
        if (item.isRemoval())
            continue;
        const QString& path = item.relativePath;
        bool link = false;
        // For "a/b/c" this asks about "a", then "a/b", and stops at the first link. The path
        // itself is asked about after the loop.
        for (qsizetype slash = path.indexOf(u'/'); !link && slash > 0; slash = path.indexOf(u'/', slash + 1))
            link = isLink(path.first(slash));
        if (link || isLink(path))
            linked.append(path);
    }
    return linked;
}

struct RemoteSyncScan::State {
    State(const SyncTask& task, const CancelToken& cancel, std::function<bool(QStringView)> shows)
        : task(task), cancel(cancel), shows(std::move(shows))
    {
    }

    // Held by value, as the scan thread may still run when the constructor's arguments are gone.
    const SyncTask task;
    const CancelToken cancel;
    const std::function<bool(QStringView)> shows;
    // Set by the destructor while the scan thread reads it, hence atomic.
    std::atomic<bool> dropped = false;
    std::future<std::optional<FolderComparer::Scan>> scan;
};

RemoteSyncScan::RemoteSyncScan(const SyncTask& task, const CancelToken& cancel,
                               std::function<bool(QStringView name)> shows)
    : state_(std::make_unique<State>(task, cancel, std::move(shows)))
{
    // The thread works through this raw pointer, which stays valid because the destructor waits
    // for the scan before state_ is freed.
    State* state = state_.get();
    state->scan = std::async(std::launch::async, [state] {
        return scanRemoteSyncSource(state->task,
                                    [state] { return state->dropped.load() || state->cancel.isCancelled(); });
    });
}

RemoteSyncScan::~RemoteSyncScan()
{
    // Set before the wait, which would otherwise last until the whole source was scanned. After
    // plan() the future is no longer valid and there is nothing to wait for.
    state_->dropped = true;
    if (state_->scan.valid())
        state_->scan.wait();
}

std::optional<SyncPlan> RemoteSyncScan::plan(const FolderComparer::Tree& remote)
{
    if (!state_->scan.valid())
        return std::nullopt;
    // get() takes the result out and leaves the future invalid, so a second call returns nothing
    // at the check above.
    const std::optional<FolderComparer::Scan> local = state_->scan.get();
    // The scan may have ended well before this call, so a cancel that came later is noticed only
    // here.
    if (!local || state_->cancel.isCancelled())
        return std::nullopt;
    return RemoteSyncPlanner::plan(state_->task, local->tree, remote, local->unreadablePaths, state_->shows);
}
