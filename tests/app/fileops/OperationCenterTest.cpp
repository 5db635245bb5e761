/*
 * Runs real copies and moves in a scratch folder through the operation center and checks which job
 * runs, what reaches the disk, which cards stay and what is logged. A typical test plans with
 * copyPlan(), lists the job with queue() and calls startQueuedTransferJobs(); after that the event
 * loop has to turn before an end can be seen. Where a copy must stop or fail at a known byte, a
 * FaultyCopyIO is given to the job's engine before the start and changed while the copy is held or
 * stalled. The last two tests use no fixture and make their centers themselves.
 */
#include "app/fileops/OperationCenter.h"
#include "app/fileops/TransferStatusTexts.h"

#include "app/fileops/ActivityLog.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "app/platform/SystemBeep.h"
#include "core/platform/UserDefaults.h"
#include "core/sync/SyncEngine.h"
#include "core/sync/SyncRun.h"
#include "core/transfer/TransferPlanner.h"

#include "tests/support/FaultyCopyIO.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TestHome.h"
#include "tests/support/ThrowawayUser.h"
#include "tests/support/TreeCompare.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

#include "tests/support/TestFiles.h"
#include "tests/support/WaitUntil.h"

using namespace TestFiles;

namespace {

using Status = TransferJob::Status;

class OperationCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = TestHome::makeScratchFolder(u"center"_s).toUtf8();
        source_ = root_ + "/source";
        destination_ = root_ + "/destination";
        ::mkdir(source_.constData(), 0755);
        ::mkdir(destination_.constData(), 0755);
        center_ = std::make_unique<OperationCenter>();
        OperationCenter::RemovalDelays delays;
        delays.local = delays.remote = delays.archive = delays.progress = delays.backup = 50ms;
        center_->setRemovalDelays(delays);
        // Counts the beeps, which is how a test sees that a retry was refused.
        SystemBeep::setHook([this] { ++beeps_; });
    }
    void TearDown() override
    {
        // The hook holds `this`, so it has to go before the fixture does; a later beep would
        // otherwise count into a destroyed object.
        SystemBeep::setHook({});
        center_.reset();
    }

    // Names are taken relative to source_. Items whose name is already taken in the destination
    // start as skip, so a test that wants them replaced or merged has to set the resolution
    // itself. If planning fails, the failure is recorded and an empty plan returned, so that the
    // test does not read a missing value.
    TransferPlan copyPlan(const QList<QByteArray>& names, TransferKind kind = TransferKind::copy)
    {
        QList<QUrl> sources;
        for (const QByteArray& name : names)
            sources.append(url(source_ + "/" + name));
        auto plan = TransferPlanner::plan(kind, sources, url(destination_));
        EXPECT_TRUE(plan.has_value());
        return plan.value_or(TransferPlan());
    }

    // Only lists the job. It stays queued until startQueuedTransferJobs() is called, which leaves
    // time to give its engine a FaultyCopyIO or to cancel it before it has run.
    std::shared_ptr<TransferJob> queue(const TransferPlan& plan, bool undoable = true,
                                       TransferJob::FinishHandler onFinish = {})
    {
        auto job = std::make_shared<TransferJob>(plan, undoable, std::move(onFinish));
        center_->append(job);
        return job;
    }

    // True for every way of ending, so a test that cares how a job ended has to check its status
    // or failures as well.
    static bool ended(const std::shared_ptr<TransferJob>& job) { return !job->isActive(); }

    // A member and not a test body, because two tests share it: the one that is run normally and
    // the disabled one meant for a user who is not root.
    void retriesASyncItemWithItsGuards();

    QByteArray root_, source_, destination_;
    std::unique_ptr<OperationCenter> center_;
    int beeps_ = 0;
};

// Three copies run one after another; a paused first job holds the others
// until it is resumed and has ended.
TEST_F(OperationCenterTest, localJobsRunOneAtATimeAndAPauseHoldsTheQueue)
{
    // Far larger than the 1024 bytes after which the copy is held, so the job is sure to be in the
    // middle of its work when it is paused.
    writeFile(source_ + "/big", QByteArray(4 * 1024 * 1024, 'b'));
    writeFile(source_ + "/two", "2");
    writeFile(source_ + "/three", "3");
    FaultyCopyIO io;
    io.cloneMissing = true;
    io.holdAfterBytes = 1024;
    const auto first = queue(copyPlan({"big"}));
    first->engine().setCopyIO(&io);
    const auto second = queue(copyPlan({"two"}));
    const auto third = queue(copyPlan({"three"}));
    center_->startQueuedTransferJobs();
    ASSERT_TRUE(io.waitUntilHeld());
    EXPECT_EQ(first->status(), Status::running);
    EXPECT_TRUE(first->startedAt().has_value());

    first->pause();
    EXPECT_EQ(first->status(), Status::paused);
    // A pause counts neither in the elapsed time nor in the speed.
    ASSERT_TRUE(first->pausedAt().has_value());
    const QDateTime pausedAt = *first->pausedAt();
    // Works out the seconds for any given moment, so the test can look a minute ahead without
    // waiting for it.
    const auto working = [&](const QDateTime& now) {
        return TransferStatusTexts::workingSeconds(TransferStatusTexts::JobState::of(*first), now);
    };
    const double workedBeforePause = working(pausedAt);
    EXPECT_DOUBLE_EQ(working(pausedAt.addSecs(60)), workedBeforePause);
    first->pause(); // pausing a paused job changes nothing
    second->resume(); // resuming a queued job changes nothing
    EXPECT_EQ(second->status(), Status::queued);
    // Letting the copy go and asking for a start once more are the two things that could wrongly
    // move the queue on; the pause has to withstand both.
    io.release();
    center_->startQueuedTransferJobs();
    QTest::qWait(100); // the paused engine must not end, nor the others start
    EXPECT_EQ(first->status(), Status::paused);
    EXPECT_EQ(second->status(), Status::queued);
    EXPECT_EQ(third->status(), Status::queued);

    // Resumed as if 30 seconds after the pause. At 31 seconds only one more second counts as work,
    // 31 - 30 = 1, which is what the next check expects.
    first->resume(pausedAt.addSecs(30));
    EXPECT_NEAR(working(pausedAt.addSecs(31)), workedBeforePause + 1, 1e-6);
    // The jobs run in the order they were listed, one at a time, so once the third has ended the
    // other two have as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended(third); }, vorelWaitMilliseconds(20000)));
    for (const auto& job : {first, second, third})
        EXPECT_EQ(job->status(), Status::finished);
    EXPECT_TRUE(exists(destination_ + "/big"));
    EXPECT_TRUE(exists(destination_ + "/three"));
    // Less or equal, as a small copy can start within the same millisecond as the one before it.
    EXPECT_LE(*first->startedAt(), *second->startedAt());
    EXPECT_LE(*second->startedAt(), *third->startedAt());
}

TEST_F(OperationCenterTest, aCleanJobLeavesAfterItsDelayAndAFailedOneStays)
{
    writeFile(source_ + "/clean", "c");
    writeFile(source_ + "/vanishing", "v");
    const auto clean = queue(copyPlan({"clean"}));
    // Planned while the file still exists and deleted right after, so that it is the run that
    // fails and not the planning.
    const auto failed = queue(copyPlan({"vanishing"}));
    ::unlink(QByteArray(source_ + "/vanishing").constData());
    center_->startQueuedTransferJobs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended(failed); }, vorelWaitMilliseconds(10000)));
    EXPECT_TRUE(failed->hasFailures());
    ASSERT_TRUE(QTest::qWaitFor([&] { return center_->jobs().size() == 1; }, vorelWaitMilliseconds(5000)));
    EXPECT_EQ(center_->jobs().first(), failed);
    // Longer than the removal delay, so the failed card would be gone by now if it were going to
    // leave by itself.
    QTest::qWait(150);
    EXPECT_EQ(center_->jobs().size(), 1);
    center_->dismiss(failed->id());
    EXPECT_FALSE(center_->hasVisibleJobs());
}

TEST_F(OperationCenterTest, aQueuedJobCancelledWhileAnotherRunsIsPassedOverAndKeepsItsCard)
{
    writeFile(source_ + "/big", QByteArray(2 * 1024 * 1024, 'b'));
    writeFile(source_ + "/skipped", "s");
    writeFile(source_ + "/after", "a");
    FaultyCopyIO io;
    io.cloneMissing = true;
    io.holdAfterBytes = 1024;
    const auto running = queue(copyPlan({"big"}));
    running->engine().setCopyIO(&io);
    std::optional<TransferResult> told;
    // The finish handler keeps what it is told, to be compared with what the job itself stores.
    const auto cancelled = queue(copyPlan({"skipped"}), true, [&](const TransferResult& r) { told = r; });
    const auto after = queue(copyPlan({"after"}));
    center_->startQueuedTransferJobs();
    ASSERT_TRUE(io.waitUntilHeld());

    // A queued job has no run to wait for, so it ends inside this call. Its stored result is an
    // empty TransferResult, while the handler is told `cancelled`; the two differ on purpose in
    // the checks below.
    center_->cancel(cancelled);
    EXPECT_EQ(cancelled->status(), Status::cancelled);
    EXPECT_EQ(cancelled->result(), TransferResult());
    ASSERT_TRUE(told.has_value());
    EXPECT_TRUE(told->cancelled);

    io.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended(after); }, vorelWaitMilliseconds(10000)));
    EXPECT_FALSE(exists(destination_ + "/skipped"));
    EXPECT_TRUE(exists(destination_ + "/after"));
    QTest::qWait(150);
    // The other two finished cleanly and left after their delay, so only the cancelled card is
    // still listed.
    EXPECT_EQ(center_->jobs(), QList<std::shared_ptr<TransferJob>>{cancelled});
}

TEST_F(OperationCenterTest, anIdleHandlerAppendedWhileAJobRunsIsCalledOnceAfterIt)
{
    writeFile(source_ + "/file", "f");
    int calls = 0;
    const auto job = queue(copyPlan({"file"}));
    center_->startQueuedTransferJobs();
    EXPECT_TRUE(center_->isBusy());
    // Appended while the job runs, so it has to wait for the end. The handler it appends in turn
    // must not run in the same round, or a handler that always appends itself would never let the
    // round end.
    center_->idleHandlers.append([&] {
        ++calls;
        EXPECT_TRUE(ended(job));
        center_->idleHandlers.append([&] { calls += 100; }); // waits for the next idle moment
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, vorelWaitMilliseconds(10000)));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(center_->idleHandlers.size(), 1);
    // No job is active, so this call is the next idle moment: the second handler adds its 100 to
    // the 1 already counted.
    center_->runIdleHandlersIfIdle();
    EXPECT_EQ(calls, 101);
    EXPECT_TRUE(center_->idleHandlers.isEmpty());
}

// Retry: a replace stays replace, a merge becomes skip; a vanished target
// folder beeps and queues nothing.
TEST_F(OperationCenterTest, retryPlansTheRemainingItemsAgain)
{
    ::mkdir(QByteArray(source_ + "/album").constData(), 0755);
    writeFile(source_ + "/album/track", "new");
    writeFile(source_ + "/notes", "new notes");
    ::mkdir(QByteArray(destination_ + "/album").constData(), 0755);
    writeFile(destination_ + "/notes", "old notes");
    TransferPlan plan = copyPlan({"album", "notes"});
    plan.items[0].resolution = ConflictResolution::merge;
    plan.items[1].resolution = ConflictResolution::replace;
    const auto job = queue(plan);
    center_->cancel(job); // nothing arrived: both are remaining
    ASSERT_EQ(job->remainingItems(), (QList<QUrl>{url(source_ + "/album"), url(source_ + "/notes")}));

    // Puts a new job in the place of the cancelled one, so the list still has one entry. The retry
    // also starts by itself: nothing here calls startQueuedTransferJobs().
    center_->retryRemaining(job);
    ASSERT_EQ(center_->jobs().size(), 1);
    const auto retried = center_->jobs().first();
    EXPECT_NE(retried, job);
    ASSERT_EQ(retried->plan().items.size(), 2);
    EXPECT_EQ(retried->plan().items[0].resolution, ConflictResolution::skip);
    EXPECT_EQ(retried->plan().items[1].resolution, ConflictResolution::replace);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended(retried); }, vorelWaitMilliseconds(10000)));
    EXPECT_EQ(TreeCompare::contents(destination_ + "/notes"), "new notes");
    // The merge came back as skip and the album folder already exists in the destination, so
    // nothing in it is copied.
    EXPECT_FALSE(exists(destination_ + "/album/track"));
    EXPECT_EQ(beeps_, 0);

    writeFile(source_ + "/later", "l");
    // Planned while the destination still exists; the folder is removed only after the cancel, so
    // it is the retry that finds it gone.
    const auto orphan = queue(copyPlan({"later"}));
    center_->cancel(orphan);
    ASSERT_TRUE(FileOps::removeRecursive(destination_).has_value());
    // Taken after the cancel, so that the comparison below shows that the refused retry neither
    // added a job nor removed the old card.
    const qsizetype before = center_->jobs().size();
    center_->retryRemaining(orphan);
    EXPECT_EQ(beeps_, 1);
    EXPECT_EQ(center_->jobs().size(), before);
    EXPECT_TRUE(center_->jobs().contains(orphan));
}

// An item whose test of what it replaces says no, right before the swap,
// leaves that item and no copy beside it, fails with its reason and is no
// item for a retry to replace.
TEST_F(OperationCenterTest, anItemKeptFromReplacingWhatChangedIsNoItemToRetry)
{
    writeFile(source_ + "/notes", "new notes");
    writeFile(destination_ + "/notes", "edited since the plan");
    writeFile(source_ + "/other", "o");
    TransferPlan plan = copyPlan({"notes", "other"});
    // Without replace the name conflict would be skipped, and the test of what is replaced would
    // have nothing to guard.
    plan.items[0].resolution = ConflictResolution::replace;
    plan.items[0].keepReplacedAt = url(root_ + "/kept/notes");
    QList<QByteArray> asked;
    // Called during the run with the path of the existing item. Its answer is always no, and the
    // list it fills is read only once the job has ended.
    plan.items[0].replacesOnlyIf = std::make_shared<const TransferItem::StillReplaceable>(
        [&asked](const QByteArray& existing) {
            asked.append(existing);
            return false;
        });
    const auto job = queue(plan);
    center_->startQueuedTransferJobs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended(job); }, vorelWaitMilliseconds(10000)));

    // value(0) gives an empty name if the question was never asked, so the check fails without
    // reading past the end of the list.
    EXPECT_EQ(asked.value(0), destination_ + "/notes");
    EXPECT_EQ(TreeCompare::contents(destination_ + "/notes"), "edited since the plan");
    EXPECT_EQ(TreeCompare::contents(destination_ + "/other"), "o");
    EXPECT_FALSE(exists(root_ + "/kept/notes"));
    // Hidden names are included, so that a half-made copy left beside the target would show up
    // here.
    EXPECT_EQ(QDir(QFile::decodeName(destination_)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{u"notes"_s, u"other"_s}));
    ASSERT_TRUE(job->result().has_value());
    ASSERT_EQ(job->result()->failures.size(), 1);
    EXPECT_EQ(job->result()->failures[0].name, u"notes"_s);
    EXPECT_EQ(job->result()->failures[0].message, u"Changed since the check."_s);
    EXPECT_TRUE(job->remainingItems().isEmpty());
}

// A sync item that failed for another reason (its source could not be
// read) and is retried keeps what its run planned for what it replaces:
// the old file goes to the run's archive, never the Trash, and a target
// edited since the check stays as edited.
void OperationCenterTest::retriesASyncItemWithItsGuards()
{
    // In both cases the first run fails on the unreadable source. They differ only in whether the
    // target is changed between that failure and the retry.
    const struct {
        const char* what;
        bool editedAfterTheCheck;
        QByteArray target;  // what the target holds after the retry
        QByteArray archive; // the archived old file's contents, empty: none
        const char* failure; // the retried job's, empty: none
    } cases[] = {
        {"a target left alone", false, "new", "old", ""},
        {"a target edited after the check", true, "edited by the user", "", "Changed since the check."},
    };
    // Where the desktop's trash specification puts deleted files, below XDG_DATA_HOME.
    const QByteArray trash = qEnvironmentVariable("XDG_DATA_HOME").toUtf8() + "/Trash/files";
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray from = source_ + "/" + QByteArray::number(number);
        // The number goes up only here, after both paths have used it, so each case has its own
        // pair of folders with matching names.
        const QByteArray to = destination_ + "/" + QByteArray::number(number++);
        ASSERT_EQ(::mkdir(from.constData(), 0755), 0);
        ASSERT_EQ(::mkdir(to.constData(), 0755), 0);
        writeFile(from + "/notes.txt", "new");
        writeFile(to + "/notes.txt", "old");
        // A date in September 2020, well before the source that was just written, so the plan has
        // exactly one item: the newer file going over the older one.
        const struct timespec older[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QByteArray(to + "/notes.txt").constData(), older, 0), 0);

        SyncTask task;
        task.id = QUuid::createUuid();
        task.name = u"Notes"_s;
        task.sourcePath = QFile::decodeName(from);
        task.targetPath = QFile::decodeName(to);
        const std::optional<SyncPlan> planned = SyncEngine::plan(task, std::nullopt, {});
        ASSERT_TRUE(planned);
        ASSERT_EQ(planned->items.size(), 1);
        // After the plan and before the run: the plan still sees a readable file, and the copy
        // then fails for a reason that has nothing to do with the target.
        ASSERT_EQ(::chmod(QByteArray(from + "/notes.txt").constData(), 0), 0);
        // A fixed date, because the archive folder is named after it: 5 March 2024, 14:07:03
        // becomes "2024-03-05 140703" in the path checked below.
        const QDateTime runDate(QDate(2024, 3, 5), QTime(14, 7, 3));
        SyncRun run(*planned, {u"notes.txt"_s}, {}, ActivityRecord::Trigger::manual, runDate);
        run.archiveRemovals();
        const std::optional<TransferPlan> copy = run.nextPlan();
        ASSERT_TRUE(copy);
        // Lists the job and starts it as well, unlike queue(), so no separate start follows.
        const auto job = center_->enqueue(*copy, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended(job); }, vorelWaitMilliseconds(10000)));
        ASSERT_TRUE(job->hasFailures());
        EXPECT_TRUE(job->remainingItems().isEmpty()); // while it may not be read

        if (c.editedAfterTheCheck) {
            // The edit must be dated after the scan began. File times move in steps, and an edit
            // made too soon could carry the same time as what the plan saw.
            TestFiles::waitForChangesAfter(root_ + "/probe", planned->scanStarted);
            writeFile(to + "/notes.txt", "edited by the user");
        }
        ASSERT_EQ(::chmod(QByteArray(from + "/notes.txt").constData(), 0644), 0);
        // The same ended job gave an empty list a moment ago. What remains is worked out from the
        // files at the time of asking, so making the source readable is enough to bring the item
        // back.
        ASSERT_EQ(job->remainingItems(), QList<QUrl>{url(from + "/notes.txt")});
        center_->retryRemaining(job);
        // The last one, because cards of the earlier case may still be listed before it.
        const auto retried = center_->jobs().last();
        ASSERT_NE(retried, job);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended(retried); }, vorelWaitMilliseconds(10000)));

        EXPECT_EQ(TreeCompare::contents(to + "/notes.txt"), c.target);
        const QByteArray archived = to + "/.vorel-sync-archive/2024-03-05 140703/notes.txt";
        // An empty expectation stands for no archived file at all; reading is tried only if the
        // file exists.
        EXPECT_EQ(exists(archived) ? TreeCompare::contents(archived) : QByteArray(), c.archive);
        EXPECT_EQ(TestFiles::contentsBelow(QFile::decodeName(trash)), (QMap<QString, QByteArray>{}));
        ASSERT_TRUE(retried->result().has_value());
        QStringList failures;
        for (const TransferFailure& failure : retried->result()->failures)
            failures.append(failure.message);
        // The first character decides: an empty string means that no failure is expected, and so
        // an empty list.
        EXPECT_EQ(failures, *c.failure ? QStringList{QString::fromUtf8(c.failure)} : QStringList{});
        EXPECT_TRUE(retried->remainingItems().isEmpty());
    }
}

// Root reads what the user may not: the case runs as a user who is not root.
TEST_F(OperationCenterTest, aRetriedSyncItemArchivesWhatItReplacesAndKeepsATargetEditedSinceTheCheck)
{
    // The string is the full name of the disabled test below, so the two have to be renamed
    // together.
    ThrowawayUser::runAsUserWhoIsNotRoot(
        [this] { retriesASyncItemWithItsGuards(); },
        u"OperationCenterTest.DISABLED_retriesASyncItemWithItsGuardsAsAUserWhoIsNotRoot"_s);
}

// The DISABLED_ prefix keeps GoogleTest from running it unless disabled tests are asked for.
TEST_F(OperationCenterTest, DISABLED_retriesASyncItemWithItsGuardsAsAUserWhoIsNotRoot)
{
    ASSERT_NE(::geteuid(), 0u) << "must run as a user who is not root";
    retriesASyncItemWithItsGuards();
}

// A job that was to remove originals whose copies had arrived, cancelled
// before it reached them, leaves that removal to its retry, not a move onto
// the copy that the name conflict would skip.
TEST_F(OperationCenterTest, aRemovalOfAnOriginalNotReachedIsRetriedAsThatRemoval)
{
    // The original and its copy get the same content and the same time down to the nanosecond, so
    // the copy looks just like one that a move has already brought over.
    const struct timespec dated[2] = {{1'000'000'001, 123'456'789}, {1'000'000'001, 123'456'789}};
    for (const QByteArray& file : QList<QByteArray>{source_ + "/z.txt", destination_ + "/z.txt"}) {
        writeFile(file, "z");
        ASSERT_EQ(::utimensat(AT_FDCWD, file.constData(), dated, 0), 0);
    }
    TransferItem item;
    item.source = url(source_ + "/z.txt");
    item.destination = url(destination_ + "/z.txt");
    // Marks the item as already copied, with only the removal of its original left to do.
    item.copyArrivedAt = item.destination;
    // Taken after the date was set, so that the stamp matches the file the retry finds; one taken
    // before would describe a file that has since changed.
    item.originalRead = std::make_shared<const FileOps::Stamps>(
        FileOps::Stamps{{source_ + "/z.txt", FileStat::of(source_ + "/z.txt").value()}}); // what the copy read
    const auto job = queue(TransferPlan(TransferKind::move, url(destination_), {item}));
    center_->cancel(job);
    ASSERT_EQ(job->remainingItems(), QList<QUrl>{item.source});

    center_->retryRemaining(job);
    ASSERT_EQ(center_->jobs().size(), 1);
    const auto retried = center_->jobs().first();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended(retried); }, vorelWaitMilliseconds(10000)));
    EXPECT_FALSE(retried->hasFailures());
    // The removal counts as one completed item, although nothing was copied in this run.
    EXPECT_EQ(retried->result()->records.size(), 1);
    EXPECT_FALSE(exists(source_ + "/z.txt"));
    EXPECT_EQ(TreeCompare::contents(destination_ + "/z.txt"), "z");
}

TEST_F(OperationCenterTest, theItemTotalLeavesSkippedConflictsOut)
{
    for (const char* name : {"a", "b", "c"}) {
        writeFile(source_ + "/" + name, "new");
        writeFile(destination_ + "/" + name, "old");
    }
    writeFile(source_ + "/free", "f");
    TransferPlan plan = copyPlan({"a", "b", "c", "free"});
    // The jobs here are never started; only the total they work out when they are made is read. Of
    // four items three are conflicts set to skip, so one counts. With "a" as keepBoth it is two,
    // and with "free" removed and "a" back on skip it is none.
    EXPECT_EQ(TransferJob(plan, true).progress().totalItems, 1); // conflicts start as skip
    plan.items[0].resolution = ConflictResolution::keepBoth;
    EXPECT_EQ(TransferJob(plan, true).progress().totalItems, 2);
    plan.items.removeLast();
    plan.items[0].resolution = ConflictResolution::skip;
    EXPECT_EQ(TransferJob(plan, true).progress().totalItems, 0);
}

// A run cancelled after three of five items keeps those three; the other two
// are what remains, and nothing remains while the job runs.
TEST_F(OperationCenterTest, aCancelledRunLeavesTheRestForARetry)
{
    const QList<QByteArray> names{"1", "2", "3", "4", "5"};
    for (const QByteArray& name : names)
        writeFile(source_ + "/" + name, QByteArray(name == "4" ? 4 * 1024 * 1024 : 1000, 'x'));
    FaultyCopyIO io;
    io.cloneMissing = true;
    // Items 1 to 3 have 1000 bytes each, so the copy is held at byte 4024, which is 1024 bytes
    // into item 4.
    io.holdAfterBytes = 3000 + 1024;
    const auto job = queue(copyPlan(names));
    job->engine().setCopyIO(&io);
    center_->startQueuedTransferJobs();
    ASSERT_TRUE(io.waitUntilHeld());
    // While the job runs, its unfinished items may still arrive, so offering them for a retry
    // would copy them twice.
    EXPECT_TRUE(job->remainingItems().isEmpty());
    // Cancelled while the copy is held and let go only afterwards, so that item 4 cannot finish
    // first.
    center_->cancel(job);
    io.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended(job); }, vorelWaitMilliseconds(10000)));
    EXPECT_EQ(job->status(), Status::cancelled);
    ASSERT_TRUE(job->result().has_value());
    EXPECT_EQ(job->result()->records.size(), 3);
    EXPECT_EQ(job->remainingItems(), (QList<QUrl>{url(source_ + "/4"), url(source_ + "/5")}));
    // The part of item 4 that was already copied must not be left behind under its final name.
    EXPECT_FALSE(exists(destination_ + "/4"));
    QTest::qWait(150);
    EXPECT_TRUE(center_->jobs().contains(job)); // a cancelled card stays
}

// A tree of many small files makes one engine report per file: the GUI
// thread gets at most ten a second, and the newest before the end.
TEST_F(OperationCenterTest, reportsReachTheGuiThreadAtMostTenTimesASecond)
{
    ::mkdir(QByteArray(source_ + "/tree").constData(), 0755);
    for (int i = 0; i < 3000; ++i)
        writeFile(source_ + "/tree/file-" + QByteArray::number(i), "x");
    const auto job = queue(copyPlan({"tree"}));
    int applied = 0;
    // `changed` is also sent when the status changes, so only the signals sent while the job is
    // running are counted.
    QObject::connect(job.get(), &TransferJob::changed, [&] {
        if (job->status() == Status::running)
            ++applied;
    });
    QElapsedTimer timer;
    timer.start();
    center_->startQueuedTransferJobs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended(job); }, vorelWaitMilliseconds(30000)));
    // One report for each 100 ms and three to spare for the start and the end. A run of 450 ms may
    // show 4 + 3 = 7, against the 3000 reports of the engine.
    EXPECT_LE(applied, timer.elapsed() / 100 + 3);
    // Exact only because the last report is applied before the job ends; if the limit simply
    // dropped it, the count would stop short.
    EXPECT_EQ(job->progress().completedFiles, 3000);
}

TEST_F(OperationCenterTest, speedSamplesAndRecentFilesStayBounded)
{
    writeFile(source_ + "/big", QByteArray(1024 * 1024, 'b'));
    FaultyCopyIO io;
    io.cloneMissing = true;
    io.holdAfterBytes = 1024;
    const auto job = queue(copyPlan({"big"}));
    job->engine().setCopyIO(&io);
    center_->startQueuedTransferJobs();
    ASSERT_TRUE(io.waitUntilHeld());
    // Reports the engine may already have posted are applied before ours.
    QCoreApplication::processEvents();

    // Ten seconds ahead, so that the times made up below are later than any report of the engine
    // and the span between two reports is never negative.
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(10);
    TransferProgress report = job->progress();
    // Applies a report as if it had come at the given millisecond, so that speeds can be checked
    // exactly without waiting.
    auto apply = [&](qint64 ms, int64_t bytes, const QString& file) {
        report.completedBytes = bytes;
        report.currentFile = file;
        job->applyProgress(report, start.addMSecs(ms));
    };
    apply(0, 1000, u"a"_s); // the reference point (or a sample against the engine's last report)
    const qsizetype samples = job->speedSamples().size();
    // Only 300 ms after the reference point, which is too soon for a sample. The reference stays
    // where it was, so the next sample spans the whole 600 ms.
    apply(300, 2000, u"a"_s);
    EXPECT_EQ(job->speedSamples().size(), samples);
    apply(600, 4000, u"a"_s);
    ASSERT_EQ(job->speedSamples().size(), samples + 1);
    // From 1000 to 4000 bytes in 0.6 seconds: 3000 / 0.6 = 5000 bytes a second. Measured from the
    // report in between it would be 2000 / 0.3 instead.
    EXPECT_DOUBLE_EQ(job->speedSamples().last(), 3000 / 0.6);
    // Three reports named the same file, yet it is listed once.
    EXPECT_EQ(job->recentFiles().count(u"a"_s), 1);

    // The names run from "file 0" to "file 200", one more than the list holds, so "file 0" and all
    // before it drop out and "file 1" comes first. The reports are 500 ms apart, which also fills
    // the speed samples up to their limit.
    for (int i = 0; i < 201; ++i)
        apply(1200 + i * 500, 5000 + i, u"file %1"_s.arg(i));
    EXPECT_EQ(job->recentFiles().size(), TransferJob::maxRecentFiles);
    EXPECT_EQ(job->recentFiles().first(), u"file 1"_s);
    EXPECT_EQ(job->speedSamples().size(), TransferJob::maxSpeedSamples);

    io.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended(job); }, vorelWaitMilliseconds(10000)));
    const QList<QString> recent = job->recentFiles();
    apply(999999, 1, u"late"_s); // a report after the end is dropped
    EXPECT_EQ(job->recentFiles(), recent);
}

TEST_F(OperationCenterTest, theEndAnnouncesFoldersAndLogsByTheJobsKind)
{
    ::mkdir(QByteArray(root_ + "/a").constData(), 0755);
    ::mkdir(QByteArray(root_ + "/b").constData(), 0755);
    writeFile(root_ + "/a/one", "1");
    writeFile(root_ + "/b/two", "2");
    writeFile(source_ + "/copied", "c");
    QSignalSpy announced(&AppNotifications::shared(), &AppNotifications::folderContentsChanged);
    // The log is shared by the whole process, so only what is added to it from here on can be
    // checked.
    const qsizetype logged = ActivityLog::shared().records().size();

    // The two originals lie in different folders, so that the announcement has to name both of
    // them besides the destination.
    auto move = TransferPlanner::plan(TransferKind::move, {url(root_ + "/a/one"), url(root_ + "/b/two")},
                                      url(destination_));
    ASSERT_TRUE(move.has_value());
    const auto moving = queue(*move);
    // Not undoable, which is what keeps this copy out of the activity log.
    const auto copying = queue(copyPlan({"copied"}), false);
    center_->startQueuedTransferJobs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended(copying); }, vorelWaitMilliseconds(10000)));

    ASSERT_EQ(announced.size(), 2);
    const QStringList movedFolders = announced[0][0].toStringList();
    EXPECT_EQ(movedFolders, (QStringList{QString::fromUtf8(destination_), QString::fromUtf8(root_ + "/a"),
                                         QString::fromUtf8(root_ + "/b")}));
    EXPECT_EQ(announced[0][1].toStringList(), (QStringList{QString::fromUtf8(destination_ + "/one"),
                                                           QString::fromUtf8(destination_ + "/two")}));
    // A copy leaves its source folder as it was, so only the destination is announced.
    EXPECT_EQ(announced[1][0].toStringList(), QStringList{QString::fromUtf8(destination_)});

    // The undoable move logs one "Move" record; the job that is not undoable logs none.
    ASSERT_EQ(ActivityLog::shared().records().size(), logged + 1);
    const ActivityRecord& record = ActivityLog::shared().records().last();
    EXPECT_EQ(record.originName, u"Move"_s);
    ASSERT_EQ(record.changes.size(), 2);
    EXPECT_EQ(record.changes[0].kind, ActivityRecord::Change::Kind::moved);
}

TEST_F(OperationCenterTest, activityRecordsFollowTheSettingAndTheFinishHandler)
{
    struct Case {
        const char* name;
        std::optional<bool> logsFiles;
        bool withFinishHandler;
        int records;
    };
    const Case cases[] = {
        {"logged by default", std::nullopt, false, 1},
        {"logging turned off", false, false, 0},
        {"a caller with a finish handler logs its own", std::nullopt, true, 0},
    };
    int file = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the key is not the same as storing false: it brings back the default, which is
        // to log.
        if (c.logsFiles)
            UserDefaults::standard().setBool(ActivityLog::logsFilesKey, *c.logsFiles);
        else
            UserDefaults::standard().remove(ActivityLog::logsFilesKey);
        // A new name for each case. A repeated one would already exist in the destination, be
        // skipped as a conflict and leave nothing to log.
        const QByteArray name = "file" + QByteArray::number(++file);
        writeFile(source_ + "/" + name, "x");
        const qsizetype before = ActivityLog::shared().records().size();
        bool finished = false;
        const auto job = queue(copyPlan({name}), true,
                               c.withFinishHandler ? TransferJob::FinishHandler([&](const TransferResult&) { finished = true; })
                                                   : TransferJob::FinishHandler());
        center_->startQueuedTransferJobs();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended(job); }, vorelWaitMilliseconds(10000)));
        EXPECT_EQ(finished, c.withFinishHandler);
        EXPECT_EQ(ActivityLog::shared().records().size(), before + c.records);
    }
}

// On a disk without a Trash the replaced item is set aside: the record says
// so first, and the card stays.
TEST_F(OperationCenterTest, aReplaceOnADiskWithoutATrashKeepsItsCardAndLogsTheSetAside)
{
    const QByteArray disk = root_ + "/disk";
    ::mkdir(disk.constData(), 0755);
    // Mounting may not be allowed where the tests run; in that case the test is skipped with the
    // reason.
    ScratchMount mount(disk, "16m");
    if (!mount.mounted())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << mount.reason().toStdString();
    // A plain file sits where the disk's own trash folder for this user would have to be made, so
    // making it fails.
    writeFile(disk + "/.Trash-" + QByteArray::number(::getuid()), "not a folder: no trash can be made");
    writeFile(disk + "/notes", "old");
    writeFile(source_ + "/notes", "new");
    auto plan = TransferPlanner::plan(TransferKind::copy, {url(source_ + "/notes")}, url(disk));
    ASSERT_TRUE(plan.has_value());
    // Conflicts start as skip, and a skipped item would replace nothing.
    plan->resolveConflicts(ConflictResolution::replace);
    const qsizetype logged = ActivityLog::shared().records().size();
    const auto job = queue(*plan);
    center_->startQueuedTransferJobs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended(job); }, vorelWaitMilliseconds(10000)));
    ASSERT_EQ(job->status(), Status::finished);
    ASSERT_EQ(job->result()->setAside.size(), 1);
    EXPECT_EQ(TreeCompare::contents(disk + "/notes"), "new");

    ASSERT_EQ(ActivityLog::shared().records().size(), logged + 1);
    const QList<ActivityRecord::Change> changes = ActivityLog::shared().records().last().changes;
    ASSERT_EQ(changes.size(), 2);
    // The order matters: the old file is set aside before the new one takes its place, and the
    // record lists the changes the same way.
    EXPECT_EQ(changes[0].kind, ActivityRecord::Change::Kind::archived);
    EXPECT_EQ(changes[1].kind, ActivityRecord::Change::Kind::copied);
    QTest::qWait(150);
    EXPECT_TRUE(center_->jobs().contains(job));
}

// Only a job stalled on a vanished volume is resumed when a volume mounts.
TEST_F(OperationCenterTest, aMountResumesOnlyJobsStalledOnAVanishedVolume)
{
    // Both kinds stall the copy after 1 MiB of 3. They differ in the error code and in whether the
    // watched volume is reported as mounted, which together decide the kind of stall.
    for (const FailureKind kind : {FailureKind::volumeGone, FailureKind::noSpace}) {
        SCOPED_TRACE(toString(kind).toStdString());
        OperationCenter center;
        writeFile(source_ + "/file", QByteArray(3 * 1024 * 1024, 'f'));
        ::unlink(QByteArray(destination_ + "/file").constData());
        FaultyCopyIO io;
        io.cloneMissing = true;
        io.failCode = kind == FailureKind::volumeGone ? EIO : ENOSPC;
        io.failAfterBytes = 1024 * 1024;
        // Atomic, as the volume watch may ask for it from the engine's thread while the test
        // changes it.
        std::atomic<bool> mounted{kind != FailureKind::volumeGone};
        auto job = std::make_shared<TransferJob>(copyPlan({"file"}), false);
        job->engine().setCopyIO(&io);
        VolumeWatch watch({});
        watch.mountPoints = {url("/media/backup-disk")};
        watch.isMounted = [&](const QUrl&) { return mounted.load(); };
        job->engine().setVolumeWatch(watch);
        center.append(job);
        center.startQueuedTransferJobs();
        ASSERT_TRUE(QTest::qWaitFor([&] { return job->stall().has_value(); }, vorelWaitMilliseconds(10000)));
        EXPECT_EQ(job->stall()->kind, kind);

        // Cleared before the mount is announced, or the resumed copy would run into the same error
        // again.
        io.failCode = 0;
        mounted = true;
        center.volumeDidMount();
        if (kind == FailureKind::volumeGone) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return ended(job); }, vorelWaitMilliseconds(10000)));
            EXPECT_EQ(job->status(), Status::finished);
            EXPECT_FALSE(job->hasFailures());
        } else {
            // Time enough for a wrong resume to show. The job is then cancelled, because it has to
            // end before `io` and `mounted` go out of scope.
            QTest::qWait(200);
            EXPECT_TRUE(job->engine().isPaused());
            center.cancel(job);
            ASSERT_TRUE(QTest::qWaitFor([&] { return ended(job); }, vorelWaitMilliseconds(10000)));
        }
    }
}

// The destination disk is pulled in the middle of a copy and put back: the
// mount reaches the center through the process's mount watcher.
TEST_F(OperationCenterTest, aRemountedDestinationResumesTheStalledCopy)
{
    const QByteArray disk = root_ + "/disk";
    ::mkdir(disk.constData(), 0755);
    auto mount = std::make_unique<ScratchMount>(disk, "64m");
    if (!mount->mounted())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << mount->reason().toStdString();
    // The center shared by the process and not the fixture's own, since the real mount is reported
    // to that one.
    OperationCenter& center = OperationCenter::shared();
    writeFile(source_ + "/film", QByteArray(8 * 1024 * 1024, 'f'));
    auto plan = TransferPlanner::plan(TransferKind::copy, {url(source_ + "/film")}, url(disk));
    ASSERT_TRUE(plan.has_value());
    FaultyCopyIO io;
    io.cloneMissing = true;
    io.holdAfterBytes = 1024 * 1024;
    auto job = std::make_shared<TransferJob>(*plan, false);
    job->engine().setCopyIO(&io);
    center.append(job);
    center.startQueuedTransferJobs();
    ASSERT_TRUE(io.waitUntilHeld());
    // Unmounted while the copy is held, and the error is set before the copy is let go, so that
    // its next write already meets a disk that is gone.
    mount->unmount();
    io.failCode = EIO; // what writes to a pulled disk get
    io.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return job->stall().has_value(); }, vorelWaitMilliseconds(10000)));
    EXPECT_EQ(job->stall()->kind, FailureKind::volumeGone);

    // Before the new mount, as the copy may resume as soon as the mount is noticed.
    io.failCode = 0;
    mount = std::make_unique<ScratchMount>(disk, "64m");
    ASSERT_TRUE(mount->mounted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended(job); }, vorelWaitMilliseconds(20000)));
    EXPECT_EQ(job->status(), Status::finished);
    EXPECT_FALSE(job->hasFailures());
    // The full 8 MiB, so the resumed copy has to deliver the whole file and not just the part left
    // when the disk was pulled.
    EXPECT_EQ(FileStat::of(disk + "/film")->size, 8u * 1024 * 1024);
}

// Writes a small file and plans its copy into the folder's "out", which jobs made with the same
// folder share. The finish handler adds to *cancelledEnds only if the run was cancelled, so the
// counter has to outlive the job.
std::shared_ptr<TransferJob> quitCopyJob(const QString& folder, const QString& name, int* cancelledEnds)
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

TEST(OperationCenterQuitTest, CancelAllEndsQueuedJobsAndRunsTheIdleHandlersOnce)
{
    const QString folder = TestHome::makeScratchFolder(u"jobs"_s);
    OperationCenter center;
    EXPECT_FALSE(center.isBusy());
    int cancelledEnds = 0;
    center.append(quitCopyJob(folder, u"a"_s, &cancelledEnds));
    center.append(quitCopyJob(folder, u"b"_s, &cancelledEnds));
    EXPECT_TRUE(center.isBusy()) << "queued jobs count as busy";

    int idleRuns = 0;
    center.idleHandlers.append([&] { ++idleRuns; });
    // The jobs were never started, so cancelAll() ends them and runs the idle handlers before it
    // returns; the checks below need no event loop.
    center.cancelAll();
    EXPECT_FALSE(center.isBusy());
    EXPECT_EQ(cancelledEnds, 2);
    EXPECT_EQ(idleRuns, 1);
    EXPECT_TRUE(center.idleHandlers.isEmpty());
    for (const auto& job : center.jobs()) {
        EXPECT_EQ(job->status(), TransferJob::Status::cancelled);
        EXPECT_EQ(job->result(), TransferResult()); // the finish handler alone hears "cancelled"
    }
    EXPECT_FALSE(QFileInfo::exists(folder + u"/out/a"_s));

    // Nothing is active any more and the handler list is empty, so a second cancel has nothing
    // left to call.
    center.cancelAll();
    EXPECT_EQ(idleRuns, 1) << "handlers run once";
}

TEST(OperationCenterQuitTest, IdleHandlersRunWhenTheLastJobEnds)
{
    const QString folder = TestHome::makeScratchFolder(u"jobs"_s);
    OperationCenter center;
    int cancelledEnds = 0;
    center.append(quitCopyJob(folder, u"a"_s, &cancelledEnds));
    center.append(quitCopyJob(folder, u"b"_s, &cancelledEnds));
    // Starts as true, so that the check below can pass only if the handler has run and found the
    // center idle.
    bool busyWhenIdle = true;
    int idleRuns = 0;
    center.idleHandlers.append([&] {
        busyWhenIdle = center.isBusy();
        ++idleRuns;
    });
    center.startQueuedTransferJobs();
    EXPECT_TRUE(center.isBusy());
    // Turns the event loop until the handler has run, for at most ten seconds.
    QTRY_COMPARE_WITH_TIMEOUT(idleRuns, 1, 10000);
    EXPECT_FALSE(busyWhenIdle);
    EXPECT_TRUE(QFileInfo::exists(folder + u"/out/a"_s));
    EXPECT_TRUE(QFileInfo::exists(folder + u"/out/b"_s)) << "idle only after the second job";
    // Both copies ran to their end, so neither finish handler was told of a cancel.
    EXPECT_EQ(cancelledEnds, 0);
}

} // namespace
