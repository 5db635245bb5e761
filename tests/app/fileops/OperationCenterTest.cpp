#include "fileops/OperationCenter.h"

#include "TestHome.h"
#include "transfer/TransferPlanner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

std::shared_ptr<TransferJob> copyJob(const QString& folder, const QString& name, int* cancelledEnds)
{
    const QString source = folder + u"/"_s + name;
    QFile file(source);
    file.open(QIODevice::WriteOnly);
    file.write("data");
    file.close();
    const QString destination = folder + u"/out"_s;
    QDir().mkpath(destination);
    auto plan = TransferPlanner::plan(TransferKind::copy, {QUrl::fromLocalFile(source)}, QUrl::fromLocalFile(destination));
    EXPECT_TRUE(plan);
    return std::make_shared<TransferJob>(*plan, false, [cancelledEnds](const TransferResult& result) {
        if (result.cancelled)
            ++*cancelledEnds;
    });
}

} // namespace

TEST(OperationCenterTest, CancelAllEndsQueuedJobsAndRunsTheIdleHandlersOnce)
{
    const QString folder = TestHome::makeScratchFolder(u"jobs"_s);
    OperationCenter center;
    EXPECT_FALSE(center.isBusy());
    int cancelledEnds = 0;
    center.append(copyJob(folder, u"a"_s, &cancelledEnds));
    center.append(copyJob(folder, u"b"_s, &cancelledEnds));
    EXPECT_TRUE(center.isBusy()) << "queued jobs count as busy";

    int idleRuns = 0;
    center.idleHandlers.append([&] { ++idleRuns; });
    center.cancelAll();
    EXPECT_FALSE(center.isBusy());
    EXPECT_EQ(cancelledEnds, 2);
    EXPECT_EQ(idleRuns, 1);
    EXPECT_TRUE(center.idleHandlers.isEmpty());
    for (const auto& job : center.jobs())
        EXPECT_TRUE(job->result() && job->result()->cancelled);
    EXPECT_FALSE(QFileInfo::exists(folder + u"/out/a"_s));

    center.cancelAll();
    EXPECT_EQ(idleRuns, 1) << "handlers run once";
}

TEST(OperationCenterTest, IdleHandlersRunWhenTheLastJobEnds)
{
    const QString folder = TestHome::makeScratchFolder(u"jobs"_s);
    OperationCenter center;
    int cancelledEnds = 0;
    center.append(copyJob(folder, u"a"_s, &cancelledEnds));
    center.append(copyJob(folder, u"b"_s, &cancelledEnds));
    bool busyWhenIdle = true;
    int idleRuns = 0;
    center.idleHandlers.append([&] {
        busyWhenIdle = center.isBusy();
        ++idleRuns;
    });
    center.startQueuedTransferJobs();
    EXPECT_TRUE(center.isBusy());
    QTRY_COMPARE_WITH_TIMEOUT(idleRuns, 1, 10000);
    EXPECT_FALSE(busyWhenIdle);
    EXPECT_TRUE(QFileInfo::exists(folder + u"/out/a"_s));
    EXPECT_TRUE(QFileInfo::exists(folder + u"/out/b"_s)) << "idle only after the second job";
    EXPECT_EQ(cancelledEnds, 0);
}
