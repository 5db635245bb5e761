// The remote, backup and progress lists of the operation center, with doubles
// for the remote and backup jobs, and cancelling everything at once.
#include "app/fileops/OperationCenter.h"

#include "core/platform/LocalURL.h"
#include "core/platform/UserDefaults.h"
#include "core/transfer/TransferPlanner.h"

#include "tests/support/FaultyCopyIO.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A job that does no work of its own: start() only marks it running and it stays so until end() or
// cancel() is called. That lets a test count how many jobs the center lets run at once, with no
// server and no waiting.
class RemoteDouble : public AbstractRemoteTransferJob {
public:
    explicit RemoteDouble(const QString& host) { server_.host = host; }

    SFTPServer server() const override { return server_; }
    Status status() const override { return status_; }
    std::optional<QString> note() const override { return note_; }
    std::shared_ptr<TransferJob> localJob() const override { return {}; }
    Direction direction() const override { return Direction::upload; }
    TransferKind kind() const override { return TransferKind::copy; }
    QString remoteFolder() const override { return u"/upload"_s; }
    QUrl localFolder() const override { return {}; }
    QList<QUrl> localSources() const override { return {}; }
    QList<RemoteEntry> remoteEntries() const override { return {}; }
    int64_t bytesDone() const override { return 0; }
    std::optional<int64_t> bytesTotal() const override { return std::nullopt; }
    std::optional<QString> currentName() const override { return std::nullopt; }
    std::optional<QDateTime> startedAt() const override { return std::nullopt; }

    // The center is held in a QPointer, which turns null when the center is destroyed, so a job
    // that ends later skips its report and does not call into a dead object.
    void start(QPointer<OperationCenter> center) override
    {
        center_ = center;
        status_.kind = Status::Kind::running;
    }
    void cancel() override
    {
        // A queued job has no center yet, as only start() sets one, so its status alone changes. A
        // running job has to go through end(), because the center must hear of the end before it
        // can give the slot to the next job. A job that has already ended matches neither branch
        // and keeps its status and note.
        if (status_.kind == Status::Kind::queued)
            status_.kind = Status::Kind::cancelled;
        else if (status_.kind == Status::Kind::running)
            end(Status::Kind::cancelled);
    }
    std::shared_ptr<AbstractRemoteTransferJob> retryJob() const override { return {}; }

    // The run ends, as the real job reports it.
    void end(Status::Kind kind, std::optional<QString> note = std::nullopt)
    {
        // Status and note are set before the report, so that the center finds the final values if
        // it asks for them inside remoteJobDidFinish().
        status_.kind = kind;
        note_ = note;
        if (center_)
            center_->remoteJobDidFinish(std::static_pointer_cast<AbstractRemoteTransferJob>(self.lock()));
    }

    // Weak, because a shared pointer to itself would keep the job alive for good. It lets end()
    // pass the center a shared pointer to this very object.
    std::weak_ptr<RemoteDouble> self;

private:
    SFTPServer server_;
    Status status_;
    std::optional<QString> note_;
    QPointer<OperationCenter> center_;
};

// Jobs have to be made here: without `self` set, lock() in end() would give a null pointer, and
// that is what the center would be told had finished.
std::shared_ptr<RemoteDouble> remoteDouble(const QString& host)
{
    auto job = std::make_shared<RemoteDouble>(host);
    job->self = job;
    return job;
}

// Splits a backup in two: start() only keeps the callback, and end() calls it with the result the
// test chose. end() is therefore valid only after start() has supplied then_.
class BackupDouble : public AbstractBackupJob {
public:
    QString taskName() const override { return u"Documents"_s; }
    BackupProgress progress() const override { return {}; }
    std::optional<BackupResult> result() const override { return result_; }
    void start(Then then) override { then_ = std::move(then); }
    void cancelEngine() override { ++cancels; }

    void end(const BackupResult& result)
    {
        // Stored before the callback runs, so that result() already answers while the center
        // handles the end.
        result_ = result;
        then_(result);
    }

    int cancels = 0;

private:
    std::optional<BackupResult> result_;
    Then then_;
};

// With the default empty failure list, the kind `completed` means a clean run; a completed run
// with failures needs the list as well.
BackupResult backupResult(BackupResult::Outcome::Kind kind, QStringList failures = {})
{
    BackupResult result;
    result.outcome.kind = kind;
    result.failures = failures;
    return result;
}

class OperationCenterJobsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        center_ = std::make_unique<OperationCenter>();
        OperationCenter::RemovalDelays delays;
        // The tests wait 150 ms before they look at the cards, three times this delay, so a card
        // still listed then has been kept and is not merely waiting to leave.
        delays.local = delays.remote = delays.archive = delays.progress = delays.backup = 50ms;
        center_->setRemovalDelays(delays);
    }

    static int running(const QList<std::shared_ptr<RemoteDouble>>& jobs)
    {
        return int(std::count_if(jobs.cbegin(), jobs.cend(), [](const auto& job) {
            return job->status().kind == AbstractRemoteTransferJob::Status::Kind::running;
        }));
    }

    std::unique_ptr<OperationCenter> center_;
};

TEST_F(OperationCenterJobsTest, theRemoteLimitPerServerFollowsTheSetting)
{
    struct Case {
        std::optional<qint64> stored;
        int limit;
    };
    // No stored value and 0 both give a limit of 1, while 5 is cut down to 3. Four jobs for one
    // host are listed in each round, one more than the highest limit, so it is the limit that
    // decides how many run.
    for (const Case& c : {Case{std::nullopt, 1}, Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{5, 3}}) {
        SCOPED_TRACE(c.stored.value_or(-1));
        if (c.stored)
            UserDefaults::standard().setInt(OperationCenter::remotePerServerKey, *c.stored);
        else
            UserDefaults::standard().remove(OperationCenter::remotePerServerKey);
        // Made after the setting is written and new for each round, so that jobs still running in
        // the round before take up no slots here.
        OperationCenter center;
        QList<std::shared_ptr<RemoteDouble>> jobs;
        for (int i = 0; i < 4; ++i) {
            jobs.append(remoteDouble(u"files.example"_s));
            center.appendRemoteJob(jobs.last());
        }
        center.startRemoteTransferJobs();
        EXPECT_EQ(running(jobs), c.limit);
    }
}

TEST_F(OperationCenterJobsTest, serversDoNotLimitEachOtherAndAFinishedJobStartsTheNext)
{
    const auto first = remoteDouble(u"one.example"_s);
    const auto second = remoteDouble(u"one.example"_s);
    const auto other = remoteDouble(u"two.example"_s);
    for (const auto& job : {first, second, other})
        center_->appendRemoteJob(job);
    center_->startRemoteTransferJobs();
    // Two of the three run, one for each host: `first` and `other`. `second` shares its host with
    // `first` and has to wait.
    EXPECT_EQ(running({first, second, other}), 2);
    EXPECT_EQ(second->status().kind, AbstractRemoteTransferJob::Status::Kind::queued);

    // end() calls the center directly, and the center starts the next job inside that call, so
    // `second` can be checked without turning the event loop.
    first->end(AbstractRemoteTransferJob::Status::Kind::finished);
    EXPECT_EQ(second->status().kind, AbstractRemoteTransferJob::Status::Kind::running);
    // Removing the card of `first` is delayed, unlike the start of the next job, so the event loop
    // has to run before the list shrinks from three to two.
    ASSERT_TRUE(QTest::qWaitFor([&] { return center_->remoteJobs().size() == 2; }, vorelWaitMilliseconds(5000)));

    second->end(AbstractRemoteTransferJob::Status::Kind::finished, u"3 items already existed"_s);
    QTest::qWait(150);
    // The two are `second`, which has ended, and `other`, which is still running.
    EXPECT_EQ(center_->remoteJobs().size(), 2); // a note keeps the card
}

TEST_F(OperationCenterJobsTest, backupCardsLeaveOnlyAfterACleanRun)
{
    using Kind = BackupResult::Outcome::Kind;
    struct Case {
        const char* name;
        BackupResult result;
        bool leaves;
    };
    const Case cases[] = {
        {"completed cleanly", backupResult(Kind::completed), true},
        {"completed with failures", backupResult(Kind::completed, {u"a.txt: unreadable"_s}), false},
        {"failed", backupResult(Kind::failed), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OperationCenter center;
        // A new center starts with delays of its own, so the short ones set in SetUp() have to be
        // carried over or the wait below would prove nothing.
        center.setRemovalDelays(center_->removalDelays());
        auto job = std::make_shared<BackupDouble>();
        std::optional<BackupResult> told;
        int idleCalls = 0;
        center.startBackupJob(job, [&](const BackupResult& result) {
            told = result;
            EXPECT_EQ(idleCalls, 0); // the caller hears before the idle handlers run
        });
        EXPECT_TRUE(center.isBusy());
        // Nothing turns the event loop between end() and the checks after it, so both the caller's
        // callback and the idle handlers must have run inside end().
        center.idleHandlers.append([&] { ++idleCalls; });
        job->end(c.result);
        EXPECT_EQ(told, c.result);
        EXPECT_EQ(idleCalls, 1);
        EXPECT_TRUE(center.idleHandlers.isEmpty());
        QTest::qWait(150);
        EXPECT_EQ(center.backupJobs().isEmpty(), c.leaves);
    }
}

// The work given to the job only hands its `finish` out to the test, which then picks the moment
// and the outcome. A cancel outweighs both outcomes: success and error alike end as cancelled.
// Only a finished job without a note gives up its card.
TEST_F(OperationCenterJobsTest, progressJobsEndByTheirTokenAndReport)
{
    using Kind = ProgressJob::Status::Kind;
    struct Case {
        const char* name;
        bool cancel;
        std::expected<void, QString> outcome;
        std::optional<QString> note;
        Kind status;
        bool leaves;
    };
    const Case cases[] = {
        {"returns without setting anything", false, {}, std::nullopt, Kind::finished, true},
        {"finished with a note", false, {}, u"kept in .vorel-replaced"_s, Kind::finished, false},
        {"ignores its cancel and returns", true, {}, std::nullopt, Kind::cancelled, false},
        {"fails after its cancel", true, std::unexpected(u"Server gone"_s), std::nullopt, Kind::cancelled, false},
        {"fails", false, std::unexpected(u"Server gone"_s), std::nullopt, Kind::failed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OperationCenter center;
        center.setRemovalDelays(center_->removalDelays());
        ProgressJob::Finish finish;
        const auto job = center.startProgressJob(u"Uploading"_s, [&](ProgressJob& running, const CancelToken&,
                                                                       ProgressJob::Finish done) {
            running.setNote(c.note);
            finish = std::move(done);
        });
        EXPECT_TRUE(center.isBusy());
        // The work may not have run yet when startProgressJob() returns, so `finish` has to be
        // waited for before it can be called.
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(finish); }, vorelWaitMilliseconds(5000)));
        // The work never looks at its token, so the cancelled status checked below has to come
        // from the job's own knowledge of the cancel and not from what finish() is told.
        if (c.cancel)
            center.cancelAll();
        finish(c.outcome);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !job->isRunning(); }, vorelWaitMilliseconds(5000)));
        EXPECT_EQ(job->status().kind, c.status);
        if (c.status == Kind::failed) {
            EXPECT_EQ(job->status().message, u"Server gone"_s);
        }
        // The work set neither of the two, so they must still be empty after the end, whatever the
        // outcome was.
        EXPECT_FALSE(job->detail().has_value());
        EXPECT_FALSE(job->fraction().has_value());
        QTest::qWait(150);
        EXPECT_EQ(center.progressJobs().isEmpty(), c.leaves);
    }
}

// start() puts the work off until the event loop runs, and that pending start must not keep the
// job alive. Dropping the last pointer in between withdraws it, and the end callback stays silent
// too, since nothing had begun.
TEST_F(OperationCenterJobsTest, aProgressJobReleasedBeforeItsStartNeverRuns)
{
    bool ran = false;
    bool ended = false;
    auto job = std::make_shared<ProgressJob>(u"Deploying"_s);
    job->start([&](ProgressJob&, const CancelToken&, ProgressJob::Finish finish) {
        ran = true;
        finish({});
    },
               [&] { ended = true; });
    job.reset();
    // Gives a start that was still pending the chance to run, without which the two checks below
    // would pass for no reason.
    QTest::qWait(50);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(ended);
}

// Cancel everything with a copy, a queued remote job, a compress and a
// progress job: each ends cancelled, and a handler appended while they ran is
// called exactly once.
TEST_F(OperationCenterJobsTest, cancelAllStopsEveryKindAndRunsTheIdleHandlersOnce)
{
    const QByteArray root = TestHome::makeScratchFolder(u"everything"_s).toUtf8();
    const QByteArray big = root + "/big";
    const int fd = ::open(big.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate() gives the file its 8 MiB without writing any data, which leaves plenty to copy
    // after the hold at 1024 bytes.
    ASSERT_EQ(::ftruncate(fd, 8 * 1024 * 1024), 0);
    ::close(fd);
    ::mkdir(QByteArray(root + "/to").constData(), 0755);

    EXPECT_FALSE(center_->isBusy());
    center_->cancelAll(); // with nothing listed, nothing changes
    EXPECT_FALSE(center_->hasVisibleJobs());

    auto plan = TransferPlanner::plan(TransferKind::copy, {LocalURL::fromPath(big)}, LocalURL::fromPath(root + "/to"));
    ASSERT_TRUE(plan.has_value());
    FaultyCopyIO io;
    // A cloned file would arrive without its bytes being written one after another, and the hold
    // below would have nothing to count.
    io.cloneMissing = true;
    io.holdAfterBytes = 1024;
    auto copy = std::make_shared<TransferJob>(*plan, false);
    // The engine gets the address of a local object, so the copy has to end before this test
    // returns; the wait for the idle center further down sees to that.
    copy->engine().setCopyIO(&io);
    center_->append(copy);
    center_->startQueuedTransferJobs();
    ASSERT_TRUE(io.waitUntilHeld());

    // Takes the one slot of the host so that `remote` stays queued. Cancelling the blocker reports
    // its end to the center in the middle of cancelAll(), and `remote` must still come out
    // cancelled when that slot falls free.
    const auto blocker = remoteDouble(u"busy.example"_s);
    const auto remote = remoteDouble(u"busy.example"_s);
    center_->appendRemoteJob(blocker);
    center_->appendRemoteJob(remote);
    center_->startRemoteTransferJobs();
    ASSERT_EQ(remote->status().kind, AbstractRemoteTransferJob::Status::Kind::queued);

    auto archive = std::make_shared<ArchiveJob>(QList<QUrl>{LocalURL::fromPath(big)});
    center_->startArchiveJob(archive);
    const auto progress = center_->startProgressJob(
        u"Syncing"_s, [](ProgressJob&, const CancelToken& cancel, ProgressJob::Finish finish) {
            // Ends the work from the cancel itself and reports success, yet the job is expected to
            // count as cancelled.
            cancel.onCancel([finish] { finish({}); });
        });

    int idleCalls = 0;
    center_->idleHandlers.append([&] { ++idleCalls; });
    center_->cancelAll();
    // Only after the cancel: a copy let go earlier could finish its 8 MiB first and end as
    // finished.
    io.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !center_->isBusy(); }, vorelWaitMilliseconds(20000)));
    // Leaves time for a second call of the idle handlers to show up before they are counted.
    QTest::qWait(50);
    EXPECT_EQ(copy->status(), TransferJob::Status::cancelled);
    EXPECT_EQ(blocker->status().kind, AbstractRemoteTransferJob::Status::Kind::cancelled);
    EXPECT_EQ(remote->status().kind, AbstractRemoteTransferJob::Status::Kind::cancelled);
    EXPECT_EQ(archive->status(), ArchiveJob::Status::cancelled());
    EXPECT_EQ(progress->status(), ProgressJob::Status::cancelled());
    EXPECT_EQ(idleCalls, 1);
    EXPECT_TRUE(center_->idleHandlers.isEmpty());
    EXPECT_EQ(center_->jobs().size(), 1); // cancelled cards stay until dismissed
    EXPECT_EQ(center_->archiveJobs().size(), 1);
    EXPECT_EQ(center_->progressJobs().size(), 1);
}

} // namespace
