// Plans a deploy recipe whose sync sends a local folder to a folder on the
// loopback sshd test server (see SyncRemoteBench.h): Deploys::planNow (the
// master check, the find listing and remoteSyncPlan) against
// `rsync -an --delete -e ssh`. Needs the server's env file as its argument
// (bench/sync-remote-plan starts the server).
#include "SyncRemoteBench.h"

#include "app/deploy/Deploys.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return runSyncRemotePlanBench(argc, argv, "deploy-plan", "vorel-bench-deployplan", [](const SyncTask& task) {
        const DeployRecipe recipe{QUuid::createUuid(), QStringLiteral("Bench"), task, QString(), QString(), QString()};
        const Deploys::PlanResult plan = Deploys::planNow(recipe);
        return plan ? static_cast<long long>(plan->items.size()) : -1LL;
    });
}
