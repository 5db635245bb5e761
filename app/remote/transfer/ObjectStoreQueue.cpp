/*
 * Fills the object-store model's service table, so that its transfers run as jobs of the operation
 * center and their records reach the activity log.
 */
#include "ObjectStoreQueue.h"

#include "QueuedProgressJob.h"

#include "app/fileops/ActivityLog.h"
#include "app/fileops/OperationCenter.h"
#include "app/fileops/ProgressJob.h"
#include "app/remote/ObjectStoreModel.h"
#include "core/platform/Threading.h"

#include <memory>

namespace ObjectStoreQueue {

void install()
{
    ObjectStoreModel::Services& services = ObjectStoreModel::services();
    services.startProgressJob = [](const QString& title, ObjectStoreModel::TransferOperation operation) {
        QueuedProgressJob::start<ObjectStoreModel::TransferProgress>(title, std::move(operation));
    };
    services.queueLocalMove = [](const TransferPlan& plan, const DownloadLanding& landing,
                                 std::function<void(const TransferResult&)> onFinish, std::function<void()> whenIdle) {
        OperationCenter& center = OperationCenter::shared();
        center.enqueueLanding(plan, landing, std::move(onFinish));
        if (!whenIdle)
            return;
        // Tested after the landing was queued, so that landing counts as work to wait for. An idle
        // center gets no handler: the call runs at once, as a handler added then would wait for
        // some later operation to end.
        if (center.isBusy())
            center.idleHandlers.append(std::move(whenIdle));
        else
            whenIdle();
    };
    services.logsFileOperations = [] { return ActivityLog::logsFileOperations(); };
    services.recordActivity = [](const ActivityRecord& record) { ActivityLog::shared().record(record); };
}

} // namespace ObjectStoreQueue
