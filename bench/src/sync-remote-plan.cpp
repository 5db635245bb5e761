// Plans the one-way sync of a local folder to a folder on the loopback sshd
// test server (see SyncRemoteBench.h): the find listing, RemoteTree::parse and
// remoteSyncPlan against `rsync -an --delete -e ssh`. Needs the server's env
// file as its argument (bench/sync-remote-plan starts the server).
#include "SyncRemoteBench.h"

#include "core/sync/RemoteSyncPlan.h"
#include "core/sync/RemoteTree.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return runSyncRemotePlanBench(argc, argv, "sync-remote-plan", "vorel-bench-syncplan", [](const SyncTask& task) {
        const auto found = RemoteTreeListing::find(*task.remoteServer, task.targetPath);
        const std::optional<SyncPlan> plan = found ? remoteSyncPlan(task, RemoteTree::parse(*found)) : std::nullopt;
        return plan ? static_cast<long long>(plan->items.size()) : -1LL;
    });
}
