#include "RemoteSyncPlan.h"

#include "RemoteSyncPlanner.h"

std::optional<SyncPlan> remoteSyncPlan(const SyncTask& task, const FolderComparer::Tree& remote,
                                       const CancelToken& cancel)
{
    if (cancel.isCancelled())
        return std::nullopt;
    const std::optional<FolderComparer::Scan> local = FolderComparer::scan(
        task.sourceURL(), task.includesHidden, {}, [&cancel] { return cancel.isCancelled(); }, {});
    // The scan asks only every 512 items; a cancel it did not see still counts.
    if (!local || cancel.isCancelled())
        return std::nullopt;
    return RemoteSyncPlanner::plan(task, local->tree, remote, local->unreadablePaths);
}
