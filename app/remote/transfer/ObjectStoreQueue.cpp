#include "ObjectStoreQueue.h"

#include "app/fileops/ActivityLog.h"
#include "app/fileops/OperationCenter.h"
#include "app/fileops/ProgressJob.h"
#include "app/remote/ObjectStoreModel.h"
#include "core/platform/Threading.h"

#include <memory>

namespace ObjectStoreQueue {

namespace {

// Each setter posts to the main thread and drops the value once the job is gone.
ObjectStoreModel::TransferProgress queueProgressOf(ProgressJob& job)
{
    const std::weak_ptr<ProgressJob> weak = job.weak_from_this();
    ObjectStoreModel::TransferProgress progress;
    progress.setDetail = [weak](const QString& detail) {
        postToMain([weak, detail] {
            if (const auto held = weak.lock())
                held->setDetail(detail);
        });
    };
    progress.setFraction = [weak](double fraction) {
        postToMain([weak, fraction] {
            if (const auto held = weak.lock())
                held->setFraction(fraction);
        });
    };
    progress.setNote = [weak](const QString& note) {
        postToMain([weak, note] {
            if (const auto held = weak.lock())
                held->setNote(note);
        });
    };
    return progress;
}

} // namespace

void install()
{
    ObjectStoreModel::Services& services = ObjectStoreModel::services();
    services.startProgressJob = [](const QString& title, ObjectStoreModel::TransferOperation operation) {
        OperationCenter::shared().startProgressJob(
            title, [operation = std::move(operation)](ProgressJob& job, const CancelToken& cancel,
                                                      ProgressJob::Finish finish) {
                // The setters post, so a value set just before the end still
                // lands before it: the end is posted after them.
                operation(queueProgressOf(job), cancel,
                          [finish](std::expected<void, QString> outcome) {
                              postToMain([finish, outcome] { finish(outcome); });
                          });
            });
    };
    services.queueLocalMove = [](const TransferPlan& plan, std::function<void(const TransferResult&)> onFinish,
                                 std::function<void()> whenIdle) {
        OperationCenter& center = OperationCenter::shared();
        center.enqueue(plan, true, std::move(onFinish));
        if (!whenIdle)
            return;
        if (center.isBusy())
            center.idleHandlers.append(std::move(whenIdle));
        else
            whenIdle();
    };
    services.logsFileOperations = [] { return ActivityLog::logsFileOperations(); };
    services.recordActivity = [](const ActivityRecord& record) { ActivityLog::shared().record(record); };
}

} // namespace ObjectStoreQueue
