#pragma once
// The object-store model's runs as tests drive them: signing a model in to
// a bucket folder of the loopback S3 server, watching the progress
// callbacks of each run it starts, and the progress job a run started once
// it ended.

#include "app/fileops/OperationCenter.h"
#include "app/fileops/ProgressJob.h"
#include "app/objectstore/ObjectStoreForm.h"
#include "app/remote/ObjectStoreModel.h"
#include "core/remote/ObjectStoreConfig.h"

#include "tests/support/TestServerModels.h"
#include "tests/support/WaitUntil.h"

#include <QList>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace StoreRuns {

// Signs the model in to the bucket folder; every question is answered with its first button.
inline void connect(ObjectStoreModel& model, const ObjectStoreConfig& config)
{
    ObjectStoreForm form;
    form.fill(config);
    form.secret = TestServerModels::value(QStringLiteral("s3"), "VOREL_S3_SECRET");
    model.setForm(form);
    model.alertPresenter = [](const Alert&) { return 0; };
    model.connect();
    VOREL_WAIT_UNTIL(!model.isBusy(), 30000);
}

// Lets `watch` change the progress callbacks of each run the model starts
// (ObjectStoreQueue::install puts the queue's own back).
inline void watch(std::function<void(ObjectStoreModel::TransferProgress&)> watch)
{
    auto& start = ObjectStoreModel::services().startProgressJob;
    start = [queued = start, watch](const QString& title, ObjectStoreModel::TransferOperation operation) {
        queued(title, [operation, watch](const ObjectStoreModel::TransferProgress& progress, const CancelToken& cancel,
                                         ObjectStoreModel::TransferFinish finish) {
            ObjectStoreModel::TransferProgress watched = progress;
            watch(watched);
            operation(watched, cancel, std::move(finish));
        });
    };
}

// The one progress job started since `before` was taken, once it and the queue ended.
// Finished jobs leave the list a moment after they end, so the list's length tells nothing.
inline std::shared_ptr<ProgressJob> endedJob(const QList<std::shared_ptr<ProgressJob>>& before)
{
    QList<std::shared_ptr<ProgressJob>> started;
    for (const std::shared_ptr<ProgressJob>& job : OperationCenter::shared().progressJobs())
        if (!before.contains(job))
            started.append(job);
    EXPECT_EQ(started.size(), 1);
    if (started.size() != 1)
        return nullptr;
    const std::shared_ptr<ProgressJob> job = started.first();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !job->isRunning() && !OperationCenter::shared().isBusy(); },
                                vorelWaitMilliseconds(60000)));
    return job;
}

} // namespace StoreRuns
