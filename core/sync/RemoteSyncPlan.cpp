#include "RemoteSyncPlan.h"

#include "RemoteSyncPlanner.h"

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

struct RemoteSyncScan::State {
    State(const SyncTask& task, const CancelToken& cancel) : task(task), cancel(cancel) {}

    const SyncTask task;
    const CancelToken cancel;
    std::atomic<bool> dropped = false;
    std::future<std::optional<FolderComparer::Scan>> scan;
};

RemoteSyncScan::RemoteSyncScan(const SyncTask& task, const CancelToken& cancel)
    : state_(std::make_unique<State>(task, cancel))
{
    State* state = state_.get();
    state->scan = std::async(std::launch::async, [state] {
        return scanRemoteSyncSource(state->task,
                                    [state] { return state->dropped.load() || state->cancel.isCancelled(); });
    });
}

RemoteSyncScan::~RemoteSyncScan()
{
    state_->dropped = true;
    if (state_->scan.valid())
        state_->scan.wait();
}

std::optional<SyncPlan> RemoteSyncScan::plan(const FolderComparer::Tree& remote)
{
    if (!state_->scan.valid())
        return std::nullopt;
    const std::optional<FolderComparer::Scan> local = state_->scan.get();
    if (!local || state_->cancel.isCancelled())
        return std::nullopt;
    return RemoteSyncPlanner::plan(state_->task, local->tree, remote, local->unreadablePaths);
}
