// A disk that is not mounted leaves its bare mount point behind: the plan
// stops before it treats that folder as the disk, and an empty side never
// makes the other one lose its files.
#include "core/sync/SyncEngine.h"
#include "core/sync/UnattendedSync.h"

#include "SyncTreeFixture.h"
#include "tests/support/ScratchMount.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Kind = SyncProblem::Kind;

class SyncUnmountedTest : public SyncTreeFixture {
protected:
    void SetUp() override
    {
        folder("source");
        folder("target");
    }

    SyncTask task(SyncTask::Direction direction) const
    {
        SyncTask task;
        task.id = QUuid::createUuid();
        task.name = u"Disk"_s;
        task.sourcePath = QFile::decodeName(path("source"));
        task.targetPath = QFile::decodeName(path("target"));
        task.direction = direction;
        task.extras = SyncTask::Extras::remove;
        task.propagatesDeletions = true;
        return task;
    }

    static std::optional<SyncPlan> planOf(const SyncTask& task, const std::optional<SyncBaseline>& baseline = std::nullopt)
    {
        return SyncEngine::plan(task, baseline, [] { return false; }, {}, [](const QUrl&) { return std::optional<int64_t>(); });
    }
};

TEST_F(SyncUnmountedTest, AFolderThatHadADiskMountedAndIsBareNowStopsThePlan)
{
    // The disk's files, as the last two-way run left them on both sides.
    SyncBaseline baseline{{}, at(0)};
    for (int i = 0; i < 15; ++i) {
        const QByteArray name = "photo" + QByteArray::number(i) + ".jpg";
        file("source/" + name, 10);
        baseline.files.insert(QString::fromLatin1(name), {10, at(0)});
    }
    struct Case {
        const char* what;
        SyncTask::Direction direction;
        bool sourceRecorded;
        bool targetRecorded;
        const char* stray; // a file left in the bare mount point
        bool baseline;
    };
    const Case cases[] = {
        {"one way: the whole source would be copied onto the system disk", SyncTask::Direction::oneWay, false, true,
         nullptr, false},
        {"two ways, a stray file in the mount point: the source would be archived", SyncTask::Direction::twoWay,
         false, true, "target/stray.txt", true},
        {"the source's disk is gone: its bare mount point would be synced", SyncTask::Direction::oneWay,
         true, false, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stray)
            file(c.stray, 1);
        SyncTask t = task(c.direction);
        const std::optional<SyncBaseline> known = c.baseline ? std::optional(baseline) : std::nullopt;
        // Without a record of the disk, the plan would do the harm.
        const std::optional<SyncPlan> unguarded = planOf(t, known);
        ASSERT_TRUE(unguarded);
        EXPECT_FALSE(unguarded->items.isEmpty());

        SyncRunSummary last{at(0), 0, 0, 0, 0, false};
        // A device other than the parent's: the folder was the root of a mount.
        if (c.sourceRecorded)
            last.sourceDevice = 2049;
        if (c.targetRecorded)
            last.targetDevice = 2049;
        t.lastRun = last;
        const std::optional<SyncPlan> plan = planOf(t, known);
        ASSERT_TRUE(plan);
        const QString folder = c.sourceRecorded ? t.sourceLabel() : t.targetLabel();
        EXPECT_EQ(plan->problem, SyncProblem::notMountedFolder(folder));
        EXPECT_TRUE(plan->items.isEmpty());
        EXPECT_EQ(plan->problem->message(), u"“"_s + folder + u"” is not mounted. Connect its disk and check again."_s);
        EXPECT_EQ(UnattendedSync::hold(*plan, {}), UnattendedSync::Hold::ofProblem(*plan->problem));
        if (c.stray) {
            ASSERT_TRUE(FileOps::removeRecursive(path(c.stray)));
        }
    }
}

TEST_F(SyncUnmountedTest, AMountedDiskIsSeenAndItsGoingStopsThePlan)
{
    EXPECT_EQ(SyncEngine::mountDevice(QFile::decodeName(path("target"))), std::nullopt);
    EXPECT_EQ(SyncEngine::mountDevice(u"/"_s), std::nullopt);
    ScratchMount disk(path("target"), "1m");
    if (!disk.mounted())
        GTEST_SKIP() << "no second file system can be mounted here: " << qPrintable(disk.reason());
    file("source/a", 1);
    const std::optional<qint64> device = SyncEngine::mountDevice(QFile::decodeName(path("target")));
    ASSERT_TRUE(device);
    const std::expected<FileStat, int> stat = FileStat::of(path("target"), true);
    ASSERT_TRUE(stat);
    EXPECT_EQ(*device, qint64(stat->dev));

    SyncTask t = task(SyncTask::Direction::oneWay);
    SyncRunSummary last{at(0), 0, 0, 0, 0, false};
    last.targetDevice = device;
    t.lastRun = last;
    const std::optional<SyncPlan> mounted = planOf(t);
    ASSERT_TRUE(mounted);
    EXPECT_EQ(mounted->problem, std::nullopt);
    EXPECT_EQ(mounted->items.size(), 1);

    disk.unmount();
    const std::optional<SyncPlan> bare = planOf(t);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->problem, SyncProblem::notMountedFolder(t.targetLabel()));
    EXPECT_TRUE(bare->items.isEmpty());
}

TEST_F(SyncUnmountedTest, TheRecordedDevicesAreOptionalInTheStoredRun)
{
    const QByteArray before = R"({"date":"2024-03-05T09:07:03Z","added":1,"updated":0,"removed":0,"failed":0,"cancelled":false})";
    const std::optional<SyncRunSummary> old = SyncRunSummary::fromJson(QJsonDocument::fromJson(before).object());
    ASSERT_TRUE(old);
    EXPECT_EQ(old->sourceDevice, std::nullopt);
    EXPECT_EQ(old->targetDevice, std::nullopt);
    EXPECT_FALSE(old->toJson().contains(u"targetDevice"_s));

    SyncRunSummary recorded = *old;
    recorded.targetDevice = 66305;
    const QJsonObject written = recorded.toJson();
    EXPECT_EQ(written.value(u"targetDevice"_s).toInteger(), 66305);
    EXPECT_FALSE(written.contains(u"sourceDevice"_s));
    EXPECT_EQ(SyncRunSummary::fromJson(written), recorded);
}

TEST_F(SyncUnmountedTest, AnEmptySideNamesItselfAndStopsTheRemovals)
{
    for (const QByteArray name : {"a", "b", "c/d"}) {
        file("source/" + name, 1);
        file("target/" + name, 1);
    }
    const std::optional<SyncBaseline> baseline = SyncBaseline::build(task(SyncTask::Direction::twoWay), [] { return false; });
    ASSERT_TRUE(baseline);
    ASSERT_EQ(baseline->files.size(), 3);
    struct Case {
        const char* emptied;
        Kind kind;
        const char* message;
    };
    const Case cases[] = {
        {"target", Kind::emptyTargetWouldRemove,
         "The target folder looks empty, so removing items from the source was stopped. If its disk is not connected, "
         "connect it and check again."},
        {"source", Kind::emptySourceWouldRemove,
         "The source folder looks empty, so removing items from the target was stopped. If its disk is not connected, "
         "connect it and check again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.emptied);
        const QByteArray side = c.emptied;
        ASSERT_TRUE(FileOps::removeRecursive(path(side)));
        folder(side);
        const std::optional<SyncPlan> plan = planOf(task(SyncTask::Direction::twoWay), baseline);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->removalCount(), 3); // the items stay in the plan, for the check to show
        ASSERT_EQ(plan->problem, SyncProblem::of(c.kind));
        EXPECT_EQ(plan->problem->message(), QString::fromUtf8(c.message));
        for (const QByteArray name : {"a", "b", "c/d"})
            file(side + '/' + name, 1);
    }
}
