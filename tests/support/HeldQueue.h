#pragma once
// A local copy job of its own that holds an operation center's queue, so
// that jobs queued behind it wait (a test then looks at or changes them
// before they start) until release(). The job copies a 4 MB file between
// two scratch folders and stops after its first kilobyte.

#include "app/fileops/OperationCenter.h"
#include "core/transfer/TransferPlanner.h"

#include "tests/support/FaultyCopyIO.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

class HeldQueue {
public:
    // Starts the job in `center`; held() tells whether it holds the queue.
    explicit HeldQueue(OperationCenter& center)
    {
        const QString held = TestHome::makeScratchFolder(QStringLiteral("held"));
        TestFiles::writeFile(QFile::encodeName(held + QStringLiteral("/big")), QByteArray(4 * 1024 * 1024, 'b'));
        io_.cloneMissing = true;
        io_.holdAfterBytes = 1024;
        const auto plan = TransferPlanner::plan(TransferKind::copy, {QUrl::fromLocalFile(held + QStringLiteral("/big"))},
                                                QUrl::fromLocalFile(TestHome::makeScratchFolder(QStringLiteral("heldTo"))));
        EXPECT_TRUE(plan.has_value());
        if (!plan)
            return;
        job_ = std::make_shared<TransferJob>(*plan, false);
        job_->engine().setCopyIO(&io_);
        center.append(job_);
        center.startQueuedTransferJobs();
        held_ = io_.waitUntilHeld();
    }
    ~HeldQueue() { io_.release(); }

    bool held() const { return held_; }
    const std::shared_ptr<TransferJob>& job() const { return job_; }
    // Lets the job, and the queue behind it, go on.
    void release() { io_.release(); }

private:
    FaultyCopyIO io_;
    std::shared_ptr<TransferJob> job_;
    bool held_ = false;
};
