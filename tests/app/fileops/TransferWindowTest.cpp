// The transfer panel: its presenter's timing, the column of cards by look,
// and what the cards show and do in their states, with real local jobs and
// doubles for the remote ones.
#include "app/fileops/ActivityLog.h"
#include "app/fileops/OperationCenter.h"
#include "app/fileops/TransferCards.h"
#include "app/fileops/TransferLook.h"
#include "app/fileops/TransferStatusTexts.h"
#include "app/fileops/TransferWindowPresenter.h"
#include "app/fileops/TransferWindowView.h"
#include "app/fileops/WindowsCopyCard.h"
#include "app/looks/WrappingToolTip.h"
#include "core/platform/BytePath.h"
#include "core/transfer/TransferPlanner.h"

#include "tests/support/FaultyCopyIO.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/SecondVolume.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TreeCompare.h"
#include "tests/support/TestHome.h"
#include "tests/support/ThrowawayUser.h"
#include "tests/support/WaitUntil.h"

#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QScreen>
#include <QLabel>
#include <QLayout>
#include <QMap>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Status = TransferJob::Status;

// Each row pins two steps in a chain: TransferLooks::of() turns a style into a look, and frameOf()
// turns that look into the panel's title and size. Several styles share a look, so windows95 and
// windowsXP both end at xp with 450 by 230. Changing a frame therefore changes it for each style
// that maps to its look.
TEST(TransferLookTest, EveryExplorerLookHasItsTransferLookAndPanelFrame)
{
    const struct {
        RuduzovaStyle style;
        TransferLook look;
        const char* title;
        QSize size;
    } cases[] = {
        {RuduzovaStyle::windows95, TransferLook::xp, "Copying files", {450, 230}},
        {RuduzovaStyle::windowsXP, TransferLook::xp, "Copying files", {450, 230}},
        {RuduzovaStyle::windows7, TransferLook::seven, "Copying files", {480, 230}},
        {RuduzovaStyle::windows10, TransferLook::modern, "Copying files", {470, 230}},
        {RuduzovaStyle::windows11, TransferLook::modern, "Copying files", {470, 230}},
        {RuduzovaStyle::macOS9, TransferLook::mac, "File Transfer", {540, 360}},
        {RuduzovaStyle::macOSX, TransferLook::mac, "File Transfer", {540, 360}},
        {RuduzovaStyle::macOS, TransferLook::mac, "File Transfer", {540, 360}},
        {RuduzovaStyle::finder, TransferLook::mac, "File Transfer", {540, 360}},
    };
    for (const auto& c : cases) {
        // The style's raw value is printed on a mismatch because the loop has no other trace
        // naming the row that failed.
        EXPECT_EQ(TransferLooks::of(c.style), c.look) << c.style.rawValue().toStdString();
        const auto frame = TransferWindowPresenter::frameOf(c.look);
        EXPECT_EQ(frame.title, QString::fromUtf8(c.title));
        EXPECT_EQ(frame.size, c.size);
    }
}

// Checks the drawing arithmetic without painting anything: the functions are called directly with
// sizes and samples, so a failure here points at the calculation and not at a widget.
TEST(TransferDrawingTest, SpeedGraphPointsAndBlockBar)
{
    // The samples are spread evenly over the width and scaled to the largest one, which stops a
    // tenth of the height below the top edge. With a height of 70 the usable part is 63: the
    // sample 50 is half the maximum, so y is 70 - 31.5 = 38.5, and 100 gives 70 - 63 = 7. Y grows
    // downwards, so 0 lies at 70.
    const QList<QPointF> points = SpeedGraph::points({0, 50, 100}, QSizeF(200, 70));
    ASSERT_EQ(points.size(), 3);
    EXPECT_EQ(points[0], QPointF(0, 70));
    EXPECT_DOUBLE_EQ(points[1].x(), 100);
    EXPECT_DOUBLE_EQ(points[1].y(), 38.5);
    EXPECT_DOUBLE_EQ(points[2].x(), 200);
    EXPECT_DOUBLE_EQ(points[2].y(), 7);
    // One sample has no neighbour to be spaced from, so a step of width / (count - 1) would divide
    // by zero. The point has to stand at the left edge instead.
    const QList<QPointF> one = SpeedGraph::points({500}, QSizeF(200, 70));
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].x(), 0);
    // With zeros alone the largest sample is 0 too, so scaling by it would divide zero by zero.
    // The points must still come out as real numbers on the bottom edge.
    for (const QPointF& point : SpeedGraph::points({0, 0, 0, 0}, QSizeF(200, 70)))
        EXPECT_EQ(point.y(), 70) << "all zero samples lie on the bottom edge";

    // The widths 27 and 28 sit on either side of a step from one block to two, which pins down the
    // rounding to the pixel. Half of 16 blocks lights 8.
    EXPECT_EQ(TransferBlockBar::blockCount(200), 16);
    EXPECT_EQ(TransferBlockBar::litBlocks(16, 0.5), 8);
    // An unknown fraction lights no block, so a job without a known total doesn't look partly
    // done.
    EXPECT_EQ(TransferBlockBar::litBlocks(16, std::nullopt), 0);
    EXPECT_EQ(TransferBlockBar::blockCount(27), 1);
    EXPECT_EQ(TransferBlockBar::blockCount(28), 2);
}

// A remote job the test drives; Try Again hands out a fresh queued copy.
class CardRemoteDouble : public AbstractRemoteTransferJob {
public:
    // Just the host is filled in. Tests that need the server's name in a title ask displayName()
    // for it, so they don't depend on how the other defaults are shown.
    SFTPServer server() const override
    {
        SFTPServer server;
        server.host = u"files.example.org"_s;
        return server;
    }
    Status status() const override { return status_; }
    std::optional<QString> note() const override { return note_; }
    std::shared_ptr<TransferJob> localJob() const override { return {}; }
    Direction direction() const override { return direction_; }
    TransferKind kind() const override { return kind_; }
    QString remoteFolder() const override { return u"/in"_s; }
    QUrl localFolder() const override { return QUrl::fromLocalFile(u"/home/u/Downloads"_s); }
    QList<QUrl> localSources() const override { return sources_; }
    // Two entries here against one URL in sources_ is deliberate arithmetic for the title tests: a
    // title that counts the wrong side for its direction shows 1 where 2 is expected, or the
    // reverse.
    QList<RemoteEntry> remoteEntries() const override
    {
        RemoteEntry one, two;
        one.name = u"r1"_s;
        two.name = u"r2"_s;
        return {one, two};
    }
    int64_t bytesDone() const override { return bytesDone_; }
    std::optional<int64_t> bytesTotal() const override { return bytesTotal_; }
    std::optional<QString> currentName() const override { return currentName_; }
    std::optional<QDateTime> startedAt() const override { return startedAt_; }

    // Tests write these members directly, and doing so emits nothing. A card that is already built
    // learns of a new value at the next changed(), which fail() and cancel() emit, so set the
    // members before the card is made or before one of those calls.
    Direction direction_ = Direction::upload;
    TransferKind kind_ = TransferKind::copy;
    int64_t bytesDone_ = 0;
    std::optional<int64_t> bytesTotal_;
    std::optional<QString> currentName_;
    std::optional<QDateTime> startedAt_;
    std::optional<QString> note_;
    QList<QUrl> sources_{QUrl::fromLocalFile(u"/x/a.txt"_s)};
    // Unlike cancel() and fail(), this changes the state without emitting changed(), and it does
    // no work: the job then stays running until the test ends it.
    void start(QPointer<OperationCenter>) override { status_.kind = Status::Kind::running; }
    void cancel() override { status_.kind = Status::Kind::cancelled; Q_EMIT changed(); }
    // The new job starts from the member defaults. A direction, note or list of sources set on
    // this job isn't carried over, so tests tell the two apart by pointer and not by content.
    std::shared_ptr<AbstractRemoteTransferJob> retryJob() const override
    {
        auto fresh = std::make_shared<CardRemoteDouble>();
        fresh->holdQueued = true;
        return fresh;
    }

    // The kind and the message are replaced together before the signal goes out, so a card that
    // reads the job from its slot sees the failure with its text.
    void fail(const QString& message)
    {
        status_ = {Status::Kind::failed, message};
        Q_EMIT changed();
    }
    bool holdQueued = false;

private:
    Status status_;
};

// A backup run the test drives.
class CardBackupDouble : public AbstractBackupJob {
public:
    QString taskName() const override { return u"Home"_s; }
    BackupProgress progress() const override { return progress_; }
    std::optional<BackupResult> result() const override { return result_; }
    // The continuation is dropped, so the run never reports its end through it. What a card shows
    // of this job comes from progress(), result() and changed() alone, as driven by set().
    void start(Then) override {}
    // Counts the request and leaves the run going, as an engine does that needs time to stop. A
    // test that wants the run to end has to pass a result to set().
    void cancelEngine() override { ++cancels; }

    // Both values are stored before changed() is emitted, so a slot never sees new progress beside
    // an old result. Leaving out the second argument clears an earlier result, which puts the run
    // back to going on.
    void set(const BackupProgress& progress, std::optional<BackupResult> result = std::nullopt)
    {
        progress_ = progress;
        result_ = std::move(result);
        Q_EMIT changed();
    }
    int cancels = 0;

private:
    BackupProgress progress_;
    std::optional<BackupResult> result_;
};

// The expected texts build on each other: the sentence for a completed run is reused as the start
// of the troubled one, which shows that failures and changed files are added behind it in that
// order and don't replace it.
TEST(TransferCardTextsTest, BackupSummaryByOutcome)
{
    // The outcome is left at its default, and the summary reads as a completed run. The counts add
    // up, 3 written and 7 linked making 10, and the byte count goes through byteCount() so the
    // test doesn't fix its format.
    BackupResult completed;
    completed.filesTotal = 10;
    completed.filesWritten = 3;
    completed.filesLinked = 7;
    completed.bytesWritten = 2000;
    const QString done = u"Done: 10 files, 3 new or changed ("_s + TransferStatusTexts::byteCount(2000)
        + u"), 7 unchanged shared with the last snapshot."_s;
    EXPECT_EQ(BackupCard::summary(completed), done);
    BackupResult troubled = completed;
    troubled.failures = {u"x"_s, u"y"_s};
    troubled.changedDuringBackup = 4;
    EXPECT_EQ(BackupCard::summary(troubled),
              done + u" 2 files could not be copied; old snapshots are kept."_s
                  + u" 4 files changed while being copied and are copied again next time."_s);
    // For a run that failed, the problem's own text is the whole summary; no counts are put around
    // it. The cancelled run below likewise has one fixed sentence.
    BackupResult failed;
    failed.outcome = BackupResult::Outcome::failedRun(u"Disk vanished"_s);
    EXPECT_EQ(BackupCard::summary(failed), u"Disk vanished"_s);
    BackupResult cancelled;
    cancelled.outcome = BackupResult::Outcome::cancelledRun();
    EXPECT_EQ(BackupCard::summary(cancelled), u"Cancelled; the unfinished snapshot was removed."_s);
}

// The title says how the run ended, not that it is still going.
TEST(TransferCardTextsTest, BackupTitleByOutcome)
{
    using Outcome = BackupResult::Outcome;
    const struct {
        std::optional<Outcome> outcome; // none: running
        QString title;
    } cases[] = {
        {std::nullopt, u"Backing up “Home”"_s},
        {Outcome::completedRun(), u"Backed up “Home”"_s},
        {Outcome::cancelledRun(), u"Backup of “Home” cancelled"_s},
        {Outcome::ofProblem(BackupProblem::notEnoughSpace(9'000'000, 8'000'000)), u"Backup of “Home” did not start"_s},
        {Outcome::failedRun(u"Disk vanished"_s), u"Backup of “Home” did not finish"_s},
    };
    for (const auto& c : cases) {
        // No result stands for a run still going. For the other rows the result carries nothing
        // but its outcome, so the title is shown to depend on that and not on counts or failures.
        // A problem found beforehand reads "did not start", a failed run "did not finish".
        std::optional<BackupResult> result;
        if (c.outcome) {
            result.emplace();
            result->outcome = *c.outcome;
        }
        EXPECT_EQ(BackupCard::title(u"Home"_s, result), c.title);
    }
}

// Uses the double without a window, since the card's text functions are static and need just a
// job. The same object is altered step by step, so each expectation depends on the changes made
// above it.
TEST(TransferCardTextsTest, RemoteTitlesLinesAndItems)
{
    using Direction = AbstractRemoteTransferJob::Direction;
    CardRemoteDouble job;
    // Asked from the server itself, so the titles are tested for their wording and not for how a
    // server's name is formed.
    const QString server = job.server().displayName();
    const struct {
        Direction direction;
        TransferKind kind;
        QString title;
    } cases[] = {
        {Direction::download, TransferKind::copy, u"Download 2 items from "_s + server + u" to “Downloads”"_s},
        {Direction::download, TransferKind::move, u"Move 2 items from "_s + server + u" to “Downloads”"_s},
        {Direction::upload, TransferKind::copy, u"Upload 1 items to “"_s + server + u":/in”"_s},
        {Direction::upload, TransferKind::move, u"Move 1 items to “"_s + server + u":/in”"_s},
    };
    for (const auto& c : cases) {
        job.direction_ = c.direction;
        job.kind_ = c.kind;
        EXPECT_EQ(RemoteTransferCard::title(job), c.title);
    }
    // The loop leaves the job as an upload, its last row, so the names come from the local sources
    // here. The switch to download below makes them come from the remote entries.
    EXPECT_EQ(RemoteTransferCard::itemNames(job), (QStringList{u"a.txt"_s}));
    job.direction_ = Direction::download;
    EXPECT_EQ(RemoteTransferCard::itemNames(job), (QStringList{u"r1"_s, u"r2"_s}));

    // A fixed time is passed in as the present, so the elapsed time, and with it the speed, is
    // exact. With the real clock the rate in the last line would vary from run to run.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'772'000'000, Qt::UTC);
    EXPECT_EQ(RemoteTransferCard::progressLine(job, now), QString()) << "no byte yet";
    job.bytesDone_ = 4000;
    // One second has passed and no total is known: the line gives the bytes alone. A rate drawn
    // from so short a time would jump about, so it is left out.
    job.startedAt_ = now.addMSecs(-1000);
    EXPECT_EQ(RemoteTransferCard::progressLine(job, now), TransferStatusTexts::byteCount(4000)) << "first second";
    job.bytesTotal_ = 8000;
    // 4000 bytes in 4 seconds give the 1000 bytes a second expected below. With the total and the
    // current name known as well, the line has all of its parts: done, total, speed and name.
    job.startedAt_ = now.addSecs(-4);
    job.currentName_ = u"r2"_s;
    EXPECT_EQ(RemoteTransferCard::progressLine(job, now),
              TransferStatusTexts::byteCount(4000) + u" of "_s + TransferStatusTexts::byteCount(8000) + u" · "_s
                  + TransferStatusTexts::byteCount(1000) + u"/s · r2"_s);

    EXPECT_EQ(RemoteTransferCard::statusLine(job), u"Waiting"_s);
    // The note is stored before the failure and has to survive it: the status line joins the
    // failure's message and the note with a dot in between, the message first.
    job.note_ = u"2 names changed"_s;
    job.fail(u"Permission denied"_s);
    EXPECT_EQ(RemoteTransferCard::statusLine(job), u"Permission denied · 2 names changed"_s);
}

// Each test gets its own scratch folders and its own OperationCenter. The current style and the
// showItems hook are static and outlive a test, so SetUp() sets them anew and TearDown() takes the
// hook back. Views and presenters are made in the tests and hold a reference to the center; as
// locals they are gone before TearDown() destroys it.
class TransferWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = TestHome::makeScratchFolder(u"panel"_s).toUtf8();
        source_ = root_ + "/source";
        destination_ = root_ + "/destination";
        ::mkdir(source_.constData(), 0755);
        ::mkdir(destination_.constData(), 0755);
        center_ = std::make_unique<OperationCenter>();
        // The style is shared by the whole process, and several tests change it without putting it
        // back. Setting it here makes each test start from the mac look, whichever test ran
        // before.
        RuduzovaStyle::setCurrentStyle(RuduzovaStyle::macOS);
        // Stands in for opening a file window: the URLs a card wants to show are kept in shown_
        // for the test to read. The lambda holds this fixture's address, so it must not outlive
        // the fixture.
        LocalTransferCard::showItems = [this](const QList<QUrl>& urls) { shown_ = urls; };
    }
    void TearDown() override
    {
        // The hook goes first, before the center and the fixture: it writes to shown_, and a call
        // after the fixture is gone would write to freed memory.
        LocalTransferCard::showItems = {};
        center_.reset();
    }

    // Writes the named files, plans a copy of them to destination_ and lists the job. The job
    // isn't started here, so it stays queued until startQueuedTransferJobs(), which leaves room to
    // install a FaultyCopyIO first. Without content, each file holds its own name.
    std::shared_ptr<TransferJob> queue(const QList<QByteArray>& names, const QByteArray& content = {})
    {
        QList<QUrl> sources;
        for (const QByteArray& name : names) {
            TestFiles::writeFile(source_ + "/" + name, content.isEmpty() ? name : content);
            sources.append(TestFiles::url(source_ + "/" + name));
        }
        auto plan = TransferPlanner::plan(TransferKind::copy, sources, TestFiles::url(destination_));
        // An ASSERT can't be used in a function that returns a value. The check is recorded, and
        // an empty plan takes the missing one's place so the job can still be built.
        EXPECT_TRUE(plan.has_value());
        auto job = std::make_shared<TransferJob>(plan.value_or(TransferPlan()), false);
        center_->append(job);
        return job;
    }

    // Gives the object names of the card's buttons at any depth, in child order. The details
    // toggle is left out so that tests can compare the whole list of actions exactly: an extra or
    // missing button fails the comparison just as a wrong one does.
    template <typename Card>
    static QStringList buttons(Card* card)
    {
        QStringList names;
        for (auto* button : card->template findChildren<QAbstractButton*>())
            if (button->objectName() != u"details"_s)
                names.append(button->objectName());
        return names;
    }
    // Clicks by object name and then lets pending events run, since cards take up some changes in
    // a later turn of the event loop. The ASSERT leaves this helper alone and not the calling
    // test. A click may replace what the card holds, so look up its children again afterwards.
    template <typename Card>
    static void press(Card* card, const QString& name)
    {
        auto* button = card->template findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        button->click();
        QCoreApplication::processEvents();
    }
    template <typename Card>
    static QString text(Card* card, const QString& name)
    {
        auto* label = card->template findChild<QLabel*>(name);
        return label ? label->text() : u"<none>"_s;
    }
    // Rebuilds the column first, so the result reflects the current style and list of jobs. The
    // result is null when there is no card of the type and also when there are several, so a
    // leftover job from an earlier case shows up as a failure. Fetch the card again after changing
    // the jobs.
    template <typename Card>
    Card* onlyCard(TransferWindowView& view)
    {
        view.rebuild();
        auto found = view.findChildren<Card*>();
        return found.size() == 1 ? found.first() : nullptr;
    }

    // The tooltip shown now, if any.
    static QWidget* shownToolTip()
    {
        // Qt keeps its tooltip class private, so it can't be named in a cast and is recognised by
        // its class name. The visibility check matters because a tooltip widget may still exist
        // after it has been hidden.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->inherits("QTipLabel") && widget->isVisible())
                return widget;
        return nullptr;
    }

    // These three bodies are each called from two tests: one under an ordinary name and one whose
    // name begins with DISABLED_, which is meant for a user who is not root. They are members so
    // that both can use the fixture.
    void retriesOnceTheFolderTakesEntries();
    void keepsAnOriginalItsCopyNoLongerHolds();
    void saysWhatFailedAndRetriesOnceItCan();

    // Runs the plan as the only job, with the window showing it, to its end.
    std::shared_ptr<TransferJob> runToTheEnd(const TransferPlan& plan, TransferWindowView& view)
    {
        // The job is started after the view is shown, so the card follows the run live. A timeout
        // is recorded by the EXPECT, but the job is still returned; callers go on to check its
        // result.
        auto job = std::make_shared<TransferJob>(plan, true);
        center_->append(job);
        view.resize(470, 600);
        view.show();
        center_->startQueuedTransferJobs();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !job->isActive(); }, vorelWaitMilliseconds(20000)));
        return job;
    }
    // The whole failure lines of the only card.
    QStringList failureLines(TransferWindowView& view)
    {
        // Reads the whole lines from Qt::UserRole, since the text an item displays may be
        // shortened in the middle. No failure list on the card gives an empty result, while a
        // missing card gives a marker line that makes the comparison fail readably.
        QStringList lines;
        auto* card = onlyCard<LocalTransferCard>(view);
        if (!card)
            return {u"<no single card>"_s};
        // The card may still owe an update from the job's last change; without this turn the list
        // could be missing or out of date.
        QCoreApplication::processEvents();
        if (auto* failures = card->findChild<QListWidget*>(u"failures"_s))
            for (int row = 0; row < failures->count(); ++row)
                lines.append(failures->item(row)->data(Qt::UserRole).toString());
        return lines;
    }
    // Clicks the card's Retry and gives the one job that replaced `job`.
    std::shared_ptr<TransferJob> retry(TransferWindowView& view, const std::shared_ptr<TransferJob>& job)
    {
        // Gives null in each case where the retry didn't happen as it should: no single card, no
        // button, or a list that isn't exactly one job other than the old one. Otherwise the new
        // job is run to its end before it is returned, so callers can check files at once.
        auto* card = onlyCard<LocalTransferCard>(view);
        auto* button = card ? card->findChild<QAbstractButton*>(u"Retry the remaining items"_s) : nullptr;
        if (!button)
            return {};
        QTest::mouseClick(button, Qt::LeftButton);
        if (center_->jobs().size() != 1 || center_->jobs().first() == job)
            return {};
        auto again = center_->jobs().first();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !again->isActive(); }, vorelWaitMilliseconds(20000)));
        return again;
    }

    // Paths are kept as bytes, the form in which the system calls take them; they become URLs or
    // strings where a Qt call needs that.
    QByteArray root_, source_, destination_;
    std::unique_ptr<OperationCenter> center_;
    QList<QUrl> shown_;
};

// Follows one presenter through its states: pending and given up, pending and shown, closed by
// hand, shown again, and closed by itself. The order matters, as each stage starts from the jobs
// and the panel the stage before left.
TEST_F(TransferWindowTest, PresenterShowsLateClosesAtOnceAndReturnsAfterAManualClose)
{
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::windows7);
    TransferWindowPresenter presenter(*center_);
    // A short delay keeps the test quick, yet it is long enough for the first job to be dismissed
    // while the panel is still pending.
    presenter.setShowDelay(30ms);
    presenter.start();
    // Starting a second time must add nothing: what follows expects one panel and one delay, as
    // after a single start.
    presenter.start();

    // Listed and gone again within the delay: nothing shows.
    auto first = queue({"a"});
    // The presenter notices a new job in a later turn of the event loop, so the test waits for the
    // delay to begin. Dismissing the job before that would never reach the case meant here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.isShowPending(); }, vorelWaitMilliseconds(5000)));
    center_->dismiss(first->id());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !presenter.isShowPending(); }, vorelWaitMilliseconds(5000)));
    EXPECT_EQ(presenter.panel(), nullptr);

    auto second = queue({"b"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.panel() != nullptr; }, vorelWaitMilliseconds(5000)));
    QWidget* panel = presenter.panel();
    EXPECT_EQ(panel->windowTitle(), u"Copying files"_s);
    // This is the frame of the seven look, 480 by 230, which shows that the presenter took the
    // style set at the top of the test.
    EXPECT_EQ(panel->size(), QSize(480, 230));
    EXPECT_EQ(panel->minimumSize(), QSize(420, 200));
    // Together these let the panel appear above other windows without taking the keyboard focus
    // from what the user is doing.
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel->isVisible());

    // Another job changes nothing about the open panel.
    auto third = queue({"c"});
    QCoreApplication::processEvents();
    EXPECT_EQ(presenter.panel(), panel);
    EXPECT_FALSE(presenter.isShowPending());

    // Closed by hand: the jobs stay; the next change brings a new panel.
    panel->close();
    EXPECT_EQ(presenter.panel(), nullptr);
    // Two are left because the first job was dismissed before any panel showed. Closing the panel
    // hides the jobs and cancels none of them.
    EXPECT_EQ(center_->jobs().size(), 2);
    // This is the change that brings the panel back. The second job stays listed, since with an
    // empty list there would be nothing to show.
    center_->dismiss(third->id());
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.panel() != nullptr; }, vorelWaitMilliseconds(5000)));

    // The last job leaves: the panel closes within the turn that reads the lists.
    center_->dismiss(second->id());
    // A single turn of the event loop and no waiting: the delay applies to showing the panel, and
    // closing must not be put off in the same way.
    QCoreApplication::processEvents();
    EXPECT_EQ(presenter.panel(), nullptr);
    EXPECT_FALSE(presenter.isShowPending());
}

// A job listed while a question is open (the question of a backup that just
// ended, for example) does not bring the panel over the question.
TEST_F(TransferWindowTest, ThePanelWaitsUntilAnOpenQuestionIsAnswered)
{
    TransferWindowPresenter presenter(*center_);
    presenter.setShowDelay(30ms);
    presenter.start();
    // The box is shown with show() and not exec(), so the test goes on while the question is open.
    // The modality is set by hand so that activeModalWidget() reports the box, which the wait
    // below depends on.
    QMessageBox question(QMessageBox::Question, u"Backup"_s, u"Remove 2 old snapshots?"_s,
                         QMessageBox::Ok | QMessageBox::Cancel);
    question.setWindowModality(Qt::ApplicationModal);
    question.show();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, vorelWaitMilliseconds(5000)));

    auto job = queue({"a"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.isShowPending(); }, vorelWaitMilliseconds(5000)));
    // The delay's timer is found as a child of the presenter. A second QTimer child, or a timer
    // held in another way, would make this test watch the wrong thing or nothing.
    auto* pending = presenter.findChild<QTimer*>();
    ASSERT_NE(pending, nullptr);
    QSignalSpy delays(pending, &QTimer::timeout);
    // Three timeouts show that the delay starts over each time it ends under an open question, and
    // that it doesn't give up after the first. With 30 ms this takes about a tenth of a second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delays.count() >= 3; }, vorelWaitMilliseconds(10000)));
    EXPECT_EQ(presenter.panel(), nullptr);
    EXPECT_TRUE(presenter.isShowPending());

    // Escape answers the box as its Cancel button would and closes it, so the next timeout finds
    // no modal window and shows the panel.
    QTest::keyClick(&question, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.panel() != nullptr; }, vorelWaitMilliseconds(5000)));
    EXPECT_TRUE(presenter.panel()->isVisible());
    center_->dismiss(job->id());
}

// Fixes the order of the column: progress jobs first, then for each local job a stall banner
// directly above its card.
TEST_F(TransferWindowTest, ColumnOrderAndLocalCardsByLook)
{
    // The body never calls its Finish, so this job keeps running and its card stays in the column
    // for the whole test.
    auto progress = center_->startProgressJob(u"Indexing"_s, [](ProgressJob&, const CancelToken&, ProgressJob::Finish) {});
    auto waiting = queue({"w"});
    auto cancelled = queue({"c"});
    center_->cancel(cancelled);
    ASSERT_EQ(cancelled->status(), Status::cancelled);

    const auto names = [](const TransferWindowView& view) {
        QStringList list;
        for (QWidget* card : view.cards())
            list.append(card->objectName());
        return list;
    };
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::windowsXP);
    TransferWindowView view(*center_);
    // Even in a classic look the cancelled job gets the local card, while the waiting one gets the
    // Windows copy card. So the choice between the two depends on the job's state as well as on
    // the look.
    const QStringList classic{u"progressCard"_s, u"stallBanner"_s, u"windowsCopyCard"_s, u"stallBanner"_s,
                              u"localTransferCard"_s};
    EXPECT_EQ(names(view), classic);
    EXPECT_EQ(view.findChild<WindowsCopyCard*>()->look(), TransferLook::xp);
    EXPECT_EQ(view.widget()->layout()->contentsMargins(), QMargins());
    for (auto* banner : view.findChildren<StallBanner*>())
        EXPECT_FALSE(banner->isVisible()) << "no stall, no room";

    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::macOS);
    // The view was built under the other style. The rebuild makes it take up the new one, which
    // also changes the margins from none to 14 on each side.
    view.rebuild();
    EXPECT_EQ(names(view), (QStringList{u"progressCard"_s, u"stallBanner"_s, u"localTransferCard"_s,
                                        u"stallBanner"_s, u"localTransferCard"_s}));
    EXPECT_EQ(view.widget()->layout()->contentsMargins(), QMargins(14, 14, 14, 14));
    EXPECT_EQ(view.minimumSize(), QSize(420, 200));
}

// Walks the queued job's card through its two buttons: Cancel ends the job but leaves it listed,
// and Dismiss takes it off the list.
TEST_F(TransferWindowTest, LocalCardOfAQueuedJobCancelsAndDismisses)
{
    auto job = queue({"one"});
    TransferWindowView view(*center_);
    auto* card = onlyCard<LocalTransferCard>(view);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(text(card, u"title"_s), u"Waiting to copy 1 items"_s);
    EXPECT_EQ(text(card, u"percent"_s), u"<none>"_s);
    // A maximum of 0 is Qt's way to show a busy bar without a value. It fits the missing percent
    // label: before the job starts there is no progress to give.
    EXPECT_EQ(card->findChild<QProgressBar*>()->maximum(), 0) << "indeterminate";
    EXPECT_TRUE(text(card, u"times"_s).startsWith(u"Elapsed: 1 sec · 0 of 1 items"_s));
    EXPECT_EQ(buttons(card), QStringList{u"Cancel"_s});

    press(card, u"Cancel"_s);
    EXPECT_EQ(job->status(), Status::cancelled);
    // Fetched again after the cancel, as the card of an ended job has other contents: no bar, and
    // Dismiss in the place of Cancel.
    card = onlyCard<LocalTransferCard>(view);
    QCoreApplication::processEvents();
    EXPECT_TRUE(buttons(card).contains(u"Dismiss"_s));
    EXPECT_EQ(card->findChild<QProgressBar*>(), nullptr);

    press(card, u"Dismiss"_s);
    EXPECT_TRUE(center_->jobs().isEmpty());
}

TEST_F(TransferWindowTest, AFinishedJobWithAFailureShowsItAndRetriesTheRest)
{
    FaultyCopyIO io;
    io.cloneMissing = true;
    io.rangeMissing = true;
    io.failCode = EACCES;
    // One failure is allowed for two files, so "a" fails and "b" goes through. That leaves the
    // mixed result the card is checked for: 1 of 2 done, 1 not allowed, and "b" as the last one
    // done.
    io.failLimit = 1;
    auto job = queue({"a", "b"});
    // The engine is given the address of a local object, so it must be set before the job starts,
    // and the test has to wait for the job's end before leaving the scope.
    job->engine().setCopyIO(&io);
    TransferWindowView view(*center_);
    center_->startQueuedTransferJobs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !job->isActive(); }, vorelWaitMilliseconds(20000)));
    ASSERT_TRUE(job->hasFailures());

    auto* card = onlyCard<LocalTransferCard>(view);
    ASSERT_NE(card, nullptr);
    QCoreApplication::processEvents();
    auto* summary = card->findChild<QLabel*>(u"summary"_s);
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(text(card, u"title"_s), u"Copy failed for 1 items"_s) << "the card says how the copy ended";
    EXPECT_EQ(summary->text(), u"1 of 2 done · 1 not allowed · last done: b"_s);
    EXPECT_EQ(summary->palette().color(QPalette::WindowText), TransferCardFrame::redColour());
    auto* failures = card->findChild<QListWidget*>(u"failures"_s);
    ASSERT_NE(failures, nullptr);
    ASSERT_EQ(failures->count(), 1);
    EXPECT_TRUE(failures->item(0)->text().startsWith(u"a — "_s));
    EXPECT_TRUE(failures->item(0)->flags().testFlag(Qt::ItemIsSelectable));
    // Runs the whole way a user takes: select, focus, copy shortcut, clipboard. The shortcut goes
    // to the list itself, so the list has to handle it and put the line there as text.
    failures->item(0)->setSelected(true);
    failures->setFocus();
    QTest::keySequence(failures, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), failures->item(0)->text());
    EXPECT_EQ(buttons(card), (QStringList{u"Retry the remaining items"_s, u"Dismiss"_s}));

    // Details list every transferred item with its state.
    press(card, u"details"_s);
    QCoreApplication::processEvents();
    auto* items = card->findChild<QTreeWidget*>(u"items"_s);
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->topLevelItemCount(), 2);
    QStringList symbols;
    // The first column keeps the name of its symbol in Qt::UserRole. One of the two rows must
    // carry the warning triangle, which belongs to the item that failed.
    for (int row = 0; row < items->topLevelItemCount(); ++row)
        symbols.append(items->topLevelItem(row)->data(0, Qt::UserRole).toString());
    EXPECT_TRUE(symbols.contains(u"exclamationmark.triangle.fill"_s)) << symbols.join(u", ").toStdString();

    press(card, u"Retry the remaining items"_s);
    ASSERT_EQ(center_->jobs().size(), 1);
    // The retry takes the old job's place: the list still holds one job, but it is another object.
    // Once it has ended, the file that failed before has arrived.
    EXPECT_NE(center_->jobs().first(), job);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !center_->jobs().first()->isActive(); }, vorelWaitMilliseconds(20000)));
    EXPECT_TRUE(QFileInfo::exists(QString::fromUtf8(destination_ + "/a")));
}

TEST_F(TransferWindowTest, ANameTooLongForItsCopyStaysOnTheCardWholeInItsTooltipAndOffersNoRetry)
{
    // A folder so deep that its path leaves less room than the name takes:
    // the copy's path is longer than the longest the system allows.
    const QByteArray name = QByteArray(251, 'n') + ".txt";
    TestFiles::writeFile(source_ + "/" + name, "long");
    QByteArray deep = destination_;
    // Adds folders with names of up to 200 characters until the path has 3900 or 3901 bytes. That
    // is still short enough for mkdir(), but with a slash and the 255 bytes of the name the copy's
    // path reaches at least 4156, beyond the 4096 that Linux allows.
    while (deep.size() < 3900) {
        deep += '/' + QByteArray(std::min<qsizetype>(200, 3900 - deep.size()), 'd');
        ASSERT_EQ(::mkdir(deep.constData(), 0755), 0) << deep.size();
    }
    auto plan = TransferPlanner::plan(TransferKind::copy, {TestFiles::url(source_ + "/" + name)}, TestFiles::url(deep));
    ASSERT_TRUE(plan.has_value());
    auto job = std::make_shared<TransferJob>(*plan, false);
    center_->append(job);
    TransferWindowView view(*center_);
    // The view needs a real size and must be shown, since the checks below compare text widths and
    // row heights that come from a finished layout.
    view.resize(470, 600);
    view.show();
    center_->startQueuedTransferJobs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !job->isActive(); }, 20000));
    ASSERT_TRUE(job->hasFailures());

    auto* card = onlyCard<LocalTransferCard>(view);
    ASSERT_NE(card, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(text(card, u"title"_s), u"Copy failed for 1 items"_s);
    EXPECT_EQ(text(card, u"summary"_s), u"0 of 1 done · 1 names too long"_s);
    auto* failures = card->findChild<QListWidget*>(u"failures"_s);
    ASSERT_NE(failures, nullptr);
    ASSERT_EQ(failures->count(), 1);
    // The line is kept whole (and copied whole).
    const QString line = failures->item(0)->data(Qt::UserRole).toString();
    EXPECT_EQ(line, QString::fromUtf8(name) + u" — The file name is too long."_s);
    // On the card the name is shortened in the middle, as the card's title
    // is, and the line wraps at its blanks onto the rows it needs: no word
    // runs off the card's edge, none is cut.
    const QString shown = failures->item(0)->text();
    EXPECT_TRUE(shown.contains(u'…')) << shown.toStdString();
    // The list gets its height in a later layout pass, after the rows know how far they wrap.
    // Reading the rectangles before that would measure the layout in between.
    VOREL_WAIT_UNTIL(failures->height() >= failures->visualItemRect(failures->item(0)).height());
    const QRect row = failures->visualItemRect(failures->item(0));
    for (const QString& word : shown.split(u' ', Qt::SkipEmptyParts))
        EXPECT_LE(failures->fontMetrics().horizontalAdvance(word), row.width()) << word.toStdString();
    // Measures what the shown text needs when wrapped at its words, with 8 pixels taken off for
    // the row's margins. The height of 1 << 20 is merely large enough never to limit the result.
    const QRect needed =
        failures->fontMetrics().boundingRect(QRect(0, 0, row.width() - 8, 1 << 20), Qt::TextWordWrap, shown);
    EXPECT_GE(row.height(), needed.height());
    EXPECT_EQ(failures->textElideMode(), Qt::ElideNone);

    // The card offers Retry for items that remain to be done. This one counts as failed and not as
    // remaining, which is why Dismiss stands alone.
    EXPECT_TRUE(job->remainingItems().isEmpty());
    EXPECT_EQ(buttons(card), QStringList{u"Dismiss"_s}) << "a retry would meet the same long name";

    // Its tooltip shows the whole line, wrapped within the screen.
    EXPECT_EQ(wrappingToolTipText(failures->item(0)->toolTip()), line);
    const QPoint at = failures->visualItemRect(failures->item(0)).center();
    // Sends the event a resting pointer would cause. An item view handles tooltips on its
    // viewport, so both the receiver and the local position belong to the viewport, with the
    // global position derived from it.
    QHelpEvent help(QEvent::ToolTip, at, failures->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(failures->viewport(), &help);
    VOREL_WAIT_UNTIL(shownToolTip() != nullptr);
    QWidget* tip = shownToolTip();
    const QRect screen = tip->screen()->availableGeometry();
    EXPECT_LE(tip->width(), screen.width()) << "the tooltip is " << tip->width() << " wide";
    EXPECT_TRUE(screen.contains(tip->geometry())) << "nothing of it is cut off";
    // Taken down at the end so that it isn't still visible when another test asks shownToolTip().
    QToolTip::hideText();
}

// A copy or move refused by a folder that takes no new entries offers no
// retry while the folder refuses, and offers it by itself, without a click,
// once the folder takes entries again. The retry then does what was left:
// the copy or move into the folder, or, for a move to another disk whose
// originals could not leave their folder (their copies having arrived), the
// removal of the originals, told on the card and logged as the move.
// Permissions only hold for a user who is not root.
void TransferWindowTest::retriesOnceTheFolderTakesEntries()
{
    // Made before any case runs; if it can't be had, unavailable holds the reason and the whole
    // test is skipped, since one of the rows moves between file systems.
    const SecondVolume otherDisk(root_, source_);
    if (!otherDisk.unavailable.isEmpty())
        GTEST_SKIP() << "no second file system: " << otherDisk.unavailable.toStdString();
    const struct {
        const char* what;
        TransferKind kind;
        bool otherDisk;
        bool locksSource; // else the destination folder
        const char* title; // the retried job's card
        const char* message; // the start of a failure line
    } cases[] = {
        {"a copy into a locked folder", TransferKind::copy, false, false, "Copied 2 items",
         "one.txt — You don’t have permission to add, rename or delete items in the folder"},
        {"a move into a locked folder", TransferKind::move, false, false, "Moved 2 items",
         "one.txt — You don’t have permission to add, rename or delete items in the folder"},
        {"a move to another disk out of a locked folder", TransferKind::move, true, true, "Moved 2 items",
         "one.txt — one.txt was copied, but the original could not be removed. You don’t have permission to add, "
         "rename or delete items in the folder"},
    };
    // Numbers the folders so that each case starts with empty ones; the fixture's folders are
    // shared by all rows, and files left by one row would be conflicts for the next.
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray from = source_ + "/case" + QByteArray::number(number);
        const QByteArray into = (c.otherDisk ? otherDisk.folder : destination_) + "/case" + QByteArray::number(number);
        ++number;
        ASSERT_EQ(::mkdir(from.constData(), 0755), 0);
        ASSERT_EQ(::mkdir(into.constData(), 0755), 0);
        QList<QUrl> sources;
        for (const QByteArray name : {"one.txt", "two.txt"}) {
            TestFiles::writeFile(from + "/" + name, name);
            sources.append(TestFiles::url(from + "/" + name));
        }
        // Mode 0555 lets a folder be listed and its files be read but takes away adding and
        // removing entries. Locked at the destination it stops the files arriving; locked at the
        // source it lets the copies arrive and stops the originals leaving.
        const QByteArray locked = c.locksSource ? from : into;
        ASSERT_EQ(::chmod(locked.constData(), 0555), 0);
        const auto plan = TransferPlanner::plan(c.kind, sources, TestFiles::url(into));
        ASSERT_TRUE(plan.has_value());
        auto job = std::make_shared<TransferJob>(*plan, true);
        center_->append(job);
        TransferWindowView view(*center_);
        view.resize(470, 600);
        view.show();
        center_->startQueuedTransferJobs();
        VOREL_WAIT_UNTIL(!job->isActive(), 20000);
        ASSERT_EQ(job->result()->failures.size(), 2);
        auto* card = onlyCard<LocalTransferCard>(view);
        ASSERT_NE(card, nullptr);
        QCoreApplication::processEvents();
        auto* failures = card->findChild<QListWidget*>(u"failures"_s);
        ASSERT_NE(failures, nullptr);
        const QString line = failures->item(0)->data(Qt::UserRole).toString();
        // Just the start is compared, because the message goes on to name the folder, whose path
        // differs from run to run.
        EXPECT_TRUE(line.startsWith(QString::fromUtf8(c.message))) << line.toStdString();
        EXPECT_EQ(buttons(card), QStringList{u"Dismiss"_s}) << "no retry while the folder refuses";

        ASSERT_EQ(::chmod(locked.constData(), 0755), 0);
        // The same card is looked at again, with no click and no rebuild in between. The button
        // therefore has to come from the card noticing by itself that the folder takes entries
        // now.
        VOREL_WAIT_UNTIL(buttons(card).contains(u"Retry the remaining items"_s));
        // The log is shared by the process and may hold records of earlier cases, so the test
        // compares counts. It is read before the click, as the retry adds its record when it ends.
        const qsizetype logged = ActivityLog::shared().records().size();
        auto* retry = card->findChild<QAbstractButton*>(u"Retry the remaining items"_s);
        ASSERT_NE(retry, nullptr);
        QTest::mouseClick(retry, Qt::LeftButton);
        ASSERT_EQ(center_->jobs().size(), 1);
        const std::shared_ptr<TransferJob> again = center_->jobs().first();
        ASSERT_NE(again, job);
        VOREL_WAIT_UNTIL(!again->isActive(), 20000);
        EXPECT_FALSE(again->hasFailures());
        for (const QByteArray name : {"one.txt", "two.txt"}) {
            EXPECT_EQ(TreeCompare::contents(into + "/" + name), name);
            // The contents must have arrived for each kind, but an original may exist afterwards
            // just when the job was a copy. For the move across disks this is the removal that was
            // still owed.
            EXPECT_EQ(FileStat::exists(from + "/" + name), c.kind == TransferKind::copy) << name.constData();
        }
        auto* ended = onlyCard<LocalTransferCard>(view);
        ASSERT_NE(ended, nullptr);
        QCoreApplication::processEvents();
        EXPECT_EQ(text(ended, u"title"_s), QString::fromUtf8(c.title));
        const QList<ActivityRecord> records = ActivityLog::shared().records();
        // One more record with two changes: the retry is logged as a single action covering both
        // files, not as one record per file.
        ASSERT_EQ(records.size(), logged + 1) << "the retry is logged";
        EXPECT_EQ(records.last().changes.size(), 2);
        // Leaves the list empty for the next row, whose onlyCard() would give null if this job's
        // card were still there.
        center_->dismiss(again->id());
    }
}

// The lambda and the named test both lead to the same body, so the checks are the same whichever
// of the two is used to run them.
TEST_F(TransferWindowTest, ARetryComesBackOnceTheFolderTakesEntriesAndDoesWhatWasLeft)
{
    // The user may mount nothing: the second file system is root's, made before the rerun.
    ThrowawayUser::runAsUserWhoIsNotRoot([this] { retriesOnceTheFolderTakesEntries(); },
                                         u"TransferWindowTest.DISABLED_RetriesAsAUserWhoIsNotRoot"_s,
                                         SecondVolume::handTo);
}

// Google Test leaves out tests whose name begins with DISABLED_ unless it is told to run them too,
// so an ordinary run passes this by. The name is given as a string in the test above; renaming one
// without the other breaks the link.
TEST_F(TransferWindowTest, DISABLED_RetriesAsAUserWhoIsNotRoot)
{
    // Root is not held back by permission bits: a folder with mode 0555 would take new entries all
    // the same, no failure would occur, and the checks on the card would mean nothing.
    ASSERT_NE(::geteuid(), 0u) << "must run as a user who is not root";
    retriesOnceTheFolderTakesEntries();
}

// A retried move removes an original only while its copy holds it and it is
// what the copy read: one rewritten since, keeping its size, stays (even
// when its new time lies within two seconds of the copy's, or is put back
// to the copy's), the card says why, and no second retry is offered, as it
// would find the same.
void TransferWindowTest::keepsAnOriginalItsCopyNoLongerHolds()
{
    // The situation needs a move between file systems: there the file is copied first and the
    // original removed afterwards, so a copy can have arrived while its original is still in
    // place.
    const SecondVolume otherDisk(root_, source_);
    if (!otherDisk.unavailable.isEmpty())
        GTEST_SKIP() << "no second file system: " << otherDisk.unavailable.toStdString();
    const QString notMatched = u"z.txt — The copy of z.txt did not match the original, so the original was kept."_s;
    const struct {
        const char* what;
        int64_t laterNanoseconds; // the rewritten original's time after its copy's
        QString line;             // the card's failure line
    } cases[] = {
        {"rewritten 1.4 s after its copy's time", 1'400'000'000, notMatched},
        {"rewritten a minute after its copy's time", 60'000'000'000, notMatched},
        {"rewritten, its time put back to its copy's (as cp -p does)", 0,
         u"z.txt — 1 items changed while the move ran and stay where they are: z.txt"_s},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray from = source_ + "/kept" + QByteArray::number(number);
        const QByteArray into = otherDisk.folder + "/kept" + QByteArray::number(number++);
        ASSERT_EQ(::mkdir(from.constData(), 0755), 0);
        ASSERT_EQ(::mkdir(into.constData(), 0755), 0);
        TestFiles::writeFile(from + "/z.txt", "0123456789");
        ASSERT_EQ(::chmod(from.constData(), 0555), 0); // the original cannot leave
        const auto plan = TransferPlanner::plan(TransferKind::move, {TestFiles::url(from + "/z.txt")}, TestFiles::url(into));
        ASSERT_TRUE(plan.has_value());
        TransferWindowView view(*center_);
        const auto job = runToTheEnd(*plan, view);
        ASSERT_EQ(job->result()->failures.size(), 1);
        // The item failed, yet its copy is there. This recorded arrival is what makes the retry a
        // removal of the original and not a second copy.
        ASSERT_TRUE(job->result()->failures.first().arrivedAt.has_value());

        const auto copy = FileStat::of(into + "/z.txt");
        ASSERT_TRUE(copy.has_value());
        TestFiles::waitPastChangeTime(from + "/z.txt"); // the rewrite gets another change time
        // Both contents have 10 bytes, so comparing sizes can't tell that the original was
        // rewritten; it takes the times or the contents.
        TestFiles::writeFile(from + "/z.txt", "9876543210");
        // The time is put together in nanoseconds so that adding can carry into the seconds. A
        // copy at 100 s and 700,000,000 ns with 1,400,000,000 added gives 102,100,000,000, which
        // is split below into 102 s and 100,000,000 ns.
        const int64_t later = copy->modified.seconds * 1'000'000'000 + copy->modified.nanoseconds + c.laterNanoseconds;
        // The access and the modification time are both set. The change time can't be set this
        // way: the call itself moves it to the present, so in the row with an offset of 0 it is
        // the trace that remains of the rewrite.
        const struct timespec times[2] = {{later / 1'000'000'000, later % 1'000'000'000},
                                          {later / 1'000'000'000, later % 1'000'000'000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QByteArray(from + "/z.txt").constData(), times, 0), 0);
        ASSERT_EQ(::chmod(from.constData(), 0755), 0);
        // With the folder writable the removal could go ahead, so Retry is offered. That the
        // original has changed comes out when the retry runs.
        VOREL_WAIT_UNTIL(buttons(onlyCard<LocalTransferCard>(view)).contains(u"Retry the remaining items"_s));

        const auto again = retry(view, job);
        ASSERT_NE(again, nullptr);
        // Both versions must survive: the newer text at the source and the older at the
        // destination. Removing the original here would lose the rewritten text for good.
        EXPECT_EQ(TreeCompare::contents(from + "/z.txt"), "9876543210") << "the rewritten original stays";
        EXPECT_EQ(TreeCompare::contents(into + "/z.txt"), "0123456789");
        EXPECT_EQ(failureLines(view), QStringList{c.line});
        EXPECT_EQ(buttons(onlyCard<LocalTransferCard>(view)), QStringList{u"Dismiss"_s});
        center_->dismiss(again->id());
    }
}

TEST_F(TransferWindowTest, ARetriedMoveKeepsAnOriginalItsCopyNoLongerHoldsAndOffersNoSecondRetry)
{
    ThrowawayUser::runAsUserWhoIsNotRoot([this] { keepsAnOriginalItsCopyNoLongerHolds(); },
                                         u"TransferWindowTest.DISABLED_KeepsAnOriginalAsAUserWhoIsNotRoot"_s);
}

TEST_F(TransferWindowTest, DISABLED_KeepsAnOriginalAsAUserWhoIsNotRoot)
{
    ASSERT_NE(::geteuid(), 0u) << "must run as a user who is not root";
    keepsAnOriginalItsCopyNoLongerHolds();
}

// A failed item's line names it once and says in the window's own sentences
// what happened; Retry comes only once it can do something: for an item
// holding an entry the user may not read, once they may, without a click.
void TransferWindowTest::saysWhatFailedAndRetriesOnceItCan()
{
    // Unlike the two bodies above, this one doesn't skip as a whole without a second file system,
    // since three of its five rows work on one disk. The rows that need it are passed over one by
    // one.
    const SecondVolume otherDisk(root_, source_);
    const struct {
        const char* what;
        TransferKind kind;
        bool otherDisk;
        QList<QByteArray> files;    // made in the case's folder
        QByteArray item;            // what is copied or moved
        QByteArray gone;            // removed before the run
        QByteArray locked;          // made unreadable before the run, readable after the first look
        const char* line;
    } cases[] = {
        {"a second paste of a cut item whose source is gone", TransferKind::copy, false, {"once.txt"}, "once.txt",
         "once.txt", {}, "once.txt — The file doesn’t exist."},
        {"a copy of a file that may not be read", TransferKind::copy, false, {"secret.txt"}, "secret.txt", {},
         "secret.txt", "secret.txt — The file couldn’t be opened because you don’t have permission to view it."},
        {"a folder moved to another disk holding a file that may not be read", TransferKind::move, true,
         {"pack/ok.txt", "pack/locked.txt"}, "pack", {}, "pack/locked.txt",
         "pack — The file “locked.txt” couldn’t be opened because you don’t have permission to view it."},
        {"a folder moved to another disk holding a folder that may not be read", TransferKind::move, true,
         {"box/ok.txt", "box/locked/in.txt"}, "box", {}, "box/locked",
         "box — The folder “locked” couldn’t be opened because you don’t have permission to view it."},
        {"a copy of a folder that may not be read", TransferKind::copy, false, {"shut/in.txt"}, "shut", {}, "shut",
         "shut — The folder couldn’t be opened because you don’t have permission to view it."},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherDisk && !otherDisk.unavailable.isEmpty()) {
            // GTEST_SKIP would leave the function and drop the rows that follow, so the skipped
            // row is reported on the error output and the loop goes on.
            std::fprintf(stderr, "SKIPPED LOUDLY: %s: no second file system: %s\n", c.what,
                         qPrintable(otherDisk.unavailable));
            continue;
        }
        const QByteArray from = source_ + "/said" + QByteArray::number(number);
        const QByteArray into = (c.otherDisk ? otherDisk.folder : destination_) + "/said" + QByteArray::number(number++);
        ASSERT_EQ(::mkdir(from.constData(), 0755), 0);
        ASSERT_EQ(::mkdir(into.constData(), 0755), 0);
        // The two levels above the file are made from the outside in, which is enough for the
        // deepest entry: "box/locked/in.txt" needs "box" and then "box/locked". For a plain name
        // both folders exist already, and the failing calls are ignored.
        for (const QByteArray& file : c.files) {
            ::mkdir(BytePath::parent(BytePath::parent(from + "/" + file)).constData(), 0755);
            ::mkdir(BytePath::parent(from + "/" + file).constData(), 0755);
            TestFiles::writeFile(from + "/" + file, file);
        }
        // Planned while the item is still whole and readable. The removal or the lock comes
        // afterwards, so it is the run that meets the problem and the card that has to tell it.
        const auto plan = TransferPlanner::plan(c.kind, {TestFiles::url(from + "/" + c.item)}, TestFiles::url(into));
        ASSERT_TRUE(plan.has_value());
        if (!c.gone.isEmpty()) {
            ASSERT_EQ(::unlink(QByteArray(from + "/" + c.gone).constData()), 0);
        }
        if (!c.locked.isEmpty()) {
            ASSERT_EQ(::chmod(QByteArray(from + "/" + c.locked).constData(), 0), 0);
        }
        TransferWindowView view(*center_);
        const auto job = runToTheEnd(*plan, view);
        EXPECT_EQ(failureLines(view), QStringList{QString::fromUtf8(c.line)});
        EXPECT_EQ(buttons(onlyCard<LocalTransferCard>(view)), QStringList{u"Dismiss"_s}) << "a retry would fail alike";
        // For the item that is gone nothing can make a retry useful, so this row ends with Dismiss
        // as the sole button.
        if (c.locked.isEmpty()) {
            center_->dismiss(job->id());
            continue;
        }

        // Reading an entry's type needs access to the folders above it and not to the entry
        // itself, so this works while its mode is still 0. A folder then gets 0755, because it
        // can't be entered without the execute bit; a file gets 0644.
        const bool lockedFolder = FileStat::of(from + "/" + c.locked).value().isDirectory();
        ASSERT_EQ(::chmod(QByteArray(from + "/" + c.locked).constData(), lockedFolder ? 0755 : 0644), 0);
        VOREL_WAIT_UNTIL(buttons(onlyCard<LocalTransferCard>(view)).contains(u"Retry the remaining items"_s));
        const auto again = retry(view, job);
        ASSERT_NE(again, nullptr);
        EXPECT_FALSE(again->hasFailures());
        // All files of the item are checked, also the one that was readable from the start: after
        // the retry of a move none of them may remain at the source, and each must be whole at the
        // destination.
        for (const QByteArray& file : c.files) {
            EXPECT_EQ(TreeCompare::contents(into + "/" + file), file);
            EXPECT_EQ(FileStat::exists(from + "/" + file), c.kind == TransferKind::copy) << file.constData();
        }
        center_->dismiss(again->id());
    }
}

TEST_F(TransferWindowTest, AFailedItemSaysWhatHappenedAndOffersRetryOnlyOnceItCanBeRead)
{
    ThrowawayUser::runAsUserWhoIsNotRoot([this] { saysWhatFailedAndRetriesOnceItCan(); },
                                         u"TransferWindowTest.DISABLED_SaysWhatFailedAsAUserWhoIsNotRoot"_s);
}

TEST_F(TransferWindowTest, DISABLED_SaysWhatFailedAsAUserWhoIsNotRoot)
{
    ASSERT_NE(::geteuid(), 0u) << "must run as a user who is not root";
    saysWhatFailedAndRetriesOnceItCan();
}

TEST_F(TransferWindowTest, LocalCardOfARunningJobPausesAndResumes)
{
    FaultyCopyIO io;
    io.cloneMissing = true;
    // The copy stops after the first 1024 bytes of a 4 MiB file and waits there. The job is thus
    // certain to be running while the buttons are tried, however fast the disk is.
    io.holdAfterBytes = 1024;
    auto job = queue({"held"}, QByteArray(4 * 1024 * 1024, 'h'));
    job->engine().setCopyIO(&io);
    TransferWindowView view(*center_);
    center_->startQueuedTransferJobs();
    ASSERT_TRUE(io.waitUntilHeld());
    auto* card = onlyCard<LocalTransferCard>(view);
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return text(card, u"title"_s) == u"Copying 1 items"_s; }, vorelWaitMilliseconds(5000)));
    EXPECT_EQ(buttons(card), (QStringList{u"Pause"_s, u"Cancel"_s}));

    press(card, u"Pause"_s);
    EXPECT_EQ(job->status(), Status::paused);
    QCoreApplication::processEvents();
    EXPECT_EQ(text(card, u"title"_s), u"Paused — Copying 1 items"_s);
    EXPECT_EQ(buttons(card), (QStringList{u"Resume"_s, u"Cancel"_s}));
    // A remaining time is worked out from a speed, and a paused job has none, so the line must
    // leave it out.
    EXPECT_FALSE(text(card, u"times"_s).contains(u"Remaining"_s));

    press(card, u"Resume"_s);
    EXPECT_EQ(job->status(), Status::running);
    // Lets the held copy go on, after the job has been resumed. Until this call the job can't end,
    // so the wait below would run into its limit without it.
    io.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !job->isActive(); }, vorelWaitMilliseconds(20000)));
    EXPECT_EQ(job->status(), Status::finished);
}

// What the card of a running job shows of its progress, on the local card
// and on the classic card that shares its bar: the bar is what was written
// while a stall holds the job (never the full bar an indeterminate one is
// drawn as), how far the read that checks a copy is, and a name holding a
// control character shows its picture ("␡" for DEL), as every name does.
// Pause and Cancel stay where they stand in every state, on the local card
// and in each classic look.
TEST_F(TransferWindowTest, ARunningCardShowsAStallTheCheckOfACopyAndAnOddName)
{
    FaultyCopyIO io;
    io.cloneMissing = true;
    io.holdAfterBytes = 1024;
    constexpr int64_t size = 4 * 1024 * 1024;
    auto job = queue({"held"}, QByteArray(size, 'h'));
    job->engine().setCopyIO(&io);
    center_->startQueuedTransferJobs();
    ASSERT_TRUE(io.waitUntilHeld());
    ASSERT_TRUE(QTest::qWaitFor([&] { return job->status() == Status::running; }, vorelWaitMilliseconds(5000)));
    // A report that came in later would overwrite the progress the test applies by hand. With the
    // copy held, no new ones follow after this pause.
    QTest::qWait(200); // the engine's last report is in

    TransferProgress base(1, size);
    base.currentName = u"held"_s;
    const struct {
        const char* what;
        std::function<void(TransferProgress&)> state;
        // The bar counts in thousandths, so half of the bytes is 500. In the checking row the copy
        // itself is complete, and the 250 shows that the bar then follows the check, a quarter of
        // the way through.
        int bar; // of 1000
        QMap<QString, QString> labels; // by object name
    } rows[] = {
        {"halfway through the copy", [](TransferProgress& p) { p.completedBytes = size / 2; }, 500, {}},
        {"a full disk before the first byte",
         [](TransferProgress& p) { p.stall = TransferProgress::Stall{FailureKind::noSpace, u"disk"_s}; }, 0, {}},
        {"the second read of a file being written, a quarter through",
         [](TransferProgress& p) {
             p.completedBytes = size;
             p.checking = TransferProgress::Check{size / 4, size};
         },
         250, {{u"checking"_s, u"Checking the copy…"_s}}},
        {"a name holding a DEL", [](TransferProgress& p) {
             p.completedBytes = size / 2;
             p.currentName = u"a\x7F b.txt"_s;
         },
         500, {{u"name"_s, u"Name: a\u2421 b.txt"_s}}},
    };
    // Where the card's Pause and Cancel stand: a line a state brings never
    // moves them from under a pointer aimed at them.
    const auto buttonPlaces = [](QWidget* card) {
        // Collects the place and size of each button in the card's own coordinates, so where the
        // window or the card stands doesn't matter. The words are the names in most looks, while
        // the modern look names its buttons after their symbols.
        QStringList places;
        for (const char* name : {"Pause", "Cancel", "pause", "xmark"})
            if (auto* button = card->findChild<QAbstractButton*>(QString::fromLatin1(name))) {
                const QRect place(button->mapTo(card, QPoint(0, 0)), button->size());
                places.append(u"%1 at %2,%3 %4x%5"_s.arg(QString::fromLatin1(name)).arg(place.x()).arg(place.y())
                                  .arg(place.width()).arg(place.height()));
            }
        return places;
    };
    const RuduzovaStyle looks[] = {RuduzovaStyle::macOS, RuduzovaStyle::windowsXP, RuduzovaStyle::windows7,
                                   RuduzovaStyle::windows11};
    for (const RuduzovaStyle style : looks) {
        RuduzovaStyle::setCurrentStyle(style);
        const bool local = style == RuduzovaStyle::macOS;
        QStringList firstPlaces;
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.what) + " (" + style.rawValue().toStdString() + ")");
            // Starts each row from a fresh copy of the base, so a stall or check set by one row is
            // not carried into the next.
            TransferProgress progress = base;
            row.state(progress);
            job->applyProgress(progress);
            TransferWindowView view(*center_);
            view.rebuild();
            view.resize(520, 640);
            view.show();
            // Places and sizes are compared below, and a window that isn't on the screen yet may
            // not have its final layout. Activating the card's layout afterwards applies what is
            // still pending.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
            QCoreApplication::processEvents();
            const auto cards = view.findChildren<QWidget*>(local ? u"localTransferCard"_s : u"windowsCopyCard"_s);
            ASSERT_EQ(cards.size(), 1);
            cards.first()->layout()->activate();
            auto* bar = cards.first()->findChild<QProgressBar*>(u"progressBar"_s);
            // The xp and seven looks draw their own bars and may have no QProgressBar. For the
            // local card and the modern look its absence is a failure, so the check can't pass by
            // finding nothing.
            if (bar) {
                EXPECT_EQ(bar->maximum(), 1000) << "a bar that shows what was done";
                EXPECT_EQ(bar->value(), row.bar);
            } else {
                EXPECT_FALSE(local || style == RuduzovaStyle::windows11) << "a drawn bar only in the older looks";
            }
            if (local || style == RuduzovaStyle::windows11) {
                for (auto label = row.labels.cbegin(); label != row.labels.cend(); ++label)
                    EXPECT_EQ(text(cards.first(), label.key()), label.value()) << label.key().toStdString();
            }
            if (progress.checking) {
                EXPECT_EQ(text(cards.first(), u"checking"_s), u"Checking the copy…"_s);
            }
            // The first row of each look sets the places, and the later rows must match them. The
            // list starts empty for each look because the looks may differ from one another.
            // Exactly two buttons are required, so two empty lists can't count as equal.
            const QStringList places = buttonPlaces(cards.first());
            EXPECT_EQ(places.size(), 2) << places.join(u"; "_s).toStdString();
            if (firstPlaces.isEmpty())
                firstPlaces = places;
            EXPECT_EQ(places, firstPlaces);
        }
    }
    io.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !job->isActive(); }, vorelWaitMilliseconds(20000)));
}

// Running out of space isn't treated like a refused permission: the job stalls and stays active,
// and the same copy goes on after Try Again, ending without a failure in its result.
TEST_F(TransferWindowTest, AFullDiskShowsTheBannerAndTryAgainGoesOn)
{
    FaultyCopyIO io;
    io.cloneMissing = true;
    io.rangeMissing = true;
    io.failCode = ENOSPC;
    auto job = queue({"full"});
    job->engine().setCopyIO(&io);
    TransferWindowView view(*center_);
    center_->startQueuedTransferJobs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return job->stall().has_value(); }, vorelWaitMilliseconds(20000)));
    auto* banner = view.findChild<StallBanner*>();
    ASSERT_NE(banner, nullptr);
    // The banner exists from the start and gets its message once the stall reaches the view, some
    // turns of the event loop after the job reports it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->findChild<QLabel*>(u"stallMessage"_s) != nullptr; }, vorelWaitMilliseconds(5000)));
    // The view is never shown here, so isVisible() would be false in any case. isVisibleTo() asks
    // if the banner would be seen once the view is.
    EXPECT_TRUE(banner->isVisibleTo(&view));
    EXPECT_EQ(text(banner, u"stallMessage"_s),
              TransferStatusTexts::stallMessage(FailureKind::noSpace, job->stall()->volumeName));
    EXPECT_NE(banner->findChild<QLabel*>(u"symbol:externaldrive.badge.exclamationmark"_s), nullptr);

    // Clears the error before the click. In the other order the woken copy could meet it once more
    // and stall again.
    io.failCode = 0;
    press(banner, u"Try Again"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !job->isActive(); }, vorelWaitMilliseconds(20000)));
    EXPECT_EQ(job->status(), Status::finished);
    EXPECT_FALSE(job->hasFailures());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !banner->isVisibleTo(&view); }, vorelWaitMilliseconds(5000)));
}

// A real disk that fills up: the banner names it; freeing space and Try Again finish the copy.
TEST_F(TransferWindowTest, ACopyOntoAFullDiskWaitsUnderTheBannerUntilThereIsRoom)
{
    // The folder's name, blank included, is what the message must call the disk, so it is repeated
    // in the expected text below.
    const QByteArray disk = root_ + "/Backup Disk";
    ::mkdir(disk.constData(), 0755);
    ScratchMount mount(disk, "8m");
    if (!mount.mounted())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << mount.reason().toStdString();
    // A filler of 5 MiB leaves less than 3 MiB of the 8, too little for the film of 4 MiB. Once
    // the filler is removed the film fits, so the one deletion decides how the copy ends.
    TestFiles::writeFile(disk + "/filler", QByteArray(5 * 1024 * 1024, 'f'));
    TestFiles::writeFile(source_ + "/film", QByteArray(4 * 1024 * 1024, 'm'));
    auto plan = TransferPlanner::plan(TransferKind::copy, {TestFiles::url(source_ + "/film")}, TestFiles::url(disk));
    ASSERT_TRUE(plan.has_value());
    auto job = std::make_shared<TransferJob>(*plan, false);
    center_->append(job);
    TransferWindowView view(*center_);
    center_->startQueuedTransferJobs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return job->stall().has_value(); }, vorelWaitMilliseconds(20000)));
    EXPECT_EQ(job->stall()->kind, FailureKind::noSpace);

    auto* banner = view.findChild<StallBanner*>();
    ASSERT_NE(banner, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->findChild<QLabel*>(u"stallMessage"_s) != nullptr; }, vorelWaitMilliseconds(5000)));
    EXPECT_TRUE(banner->isVisibleTo(&view));
    EXPECT_EQ(text(banner, u"stallMessage"_s),
              u"\u201CBackup Disk\u201D is full. Make room, then try again; nothing has been lost."_s);
    EXPECT_NE(banner->findChild<QLabel*>(u"symbol:externaldrive.badge.exclamationmark"_s), nullptr);
    EXPECT_EQ(buttons(banner), (QStringList{u"Try Again"_s, u"Cancel"_s}));
    EXPECT_EQ(job->status(), Status::running) << "a stall is not a failure";

    // Still full: Try Again wakes the copy, which meets the full disk again and waits on.
    press(banner, u"Try Again"_s);
    // Gives the woken copy time to drop its stall and meet the full disk again. Without the pause
    // the wait below could be satisfied by the old stall and prove nothing.
    QTest::qWait(300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return job->stall().has_value(); }, vorelWaitMilliseconds(20000)));
    EXPECT_EQ(job->status(), Status::running);
    EXPECT_FALSE(job->result().has_value());

    ASSERT_EQ(::unlink(QByteArray(disk + "/filler").constData()), 0);
    // The message is awaited again because the banner may have changed in between; pressing the
    // button needs the banner to be filled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->findChild<QLabel*>(u"stallMessage"_s) != nullptr; }, vorelWaitMilliseconds(5000)));
    press(banner, u"Try Again"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !job->isActive(); }, vorelWaitMilliseconds(20000)));
    EXPECT_EQ(job->status(), Status::finished);
    EXPECT_FALSE(job->hasFailures());
    // The contents are compared in full, since the copy was interrupted twice: a piece missing or
    // written double at such a point would show here.
    EXPECT_EQ(TestFiles::readFile(QString::fromUtf8(disk + "/film")), QByteArray(4 * 1024 * 1024, 'm'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !banner->isVisibleTo(&view); }, vorelWaitMilliseconds(5000)));
}

// A disk without a Trash: replaced items are set aside, the card says so and Show selects them all.
TEST_F(TransferWindowTest, ReplacedItemsOnADiskWithoutATrashAreNotedAndShown)
{
    const QByteArray disk = root_ + "/stick";
    ::mkdir(disk.constData(), 0755);
    ScratchMount mount(disk, "16m");
    if (!mount.mounted())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << mount.reason().toStdString();
    // A Trash on a mounted disk is a folder with this name, ending in the user's number. A plain
    // file in its place means the folder can't be created, which forces the other way of keeping
    // replaced items.
    TestFiles::writeFile(disk + "/.Trash-" + QByteArray::number(::getuid()), "a file: no Trash can be made here");
    QList<QUrl> sources;
    for (const QByteArray name : {"notes", "photo"}) {
        // The two versions differ in their first word, so the checks can tell the replaced file
        // that was kept from the new one that took its name.
        TestFiles::writeFile(disk + "/" + name, QByteArray("old ") + name);
        TestFiles::writeFile(source_ + "/" + name, QByteArray("new ") + name);
        sources.append(TestFiles::url(source_ + "/" + name));
    }
    auto plan = TransferPlanner::plan(TransferKind::copy, sources, TestFiles::url(disk));
    ASSERT_TRUE(plan.has_value());
    plan->resolveConflicts(ConflictResolution::replace);
    // These delays say when a finished job leaves the list by itself. At 10 ms they would be over
    // within the 50 ms waited at the end, so a card still there then was kept on purpose.
    center_->setRemovalDelays({10ms, 10ms, 10ms, 10ms, 10ms});
    auto job = std::make_shared<TransferJob>(*plan, false);
    center_->append(job);
    TransferWindowView view(*center_);
    center_->startQueuedTransferJobs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !job->isActive(); }, vorelWaitMilliseconds(20000)));
    ASSERT_EQ(job->status(), Status::finished);
    const QList<TransferRecord> setAside = job->result()->setAside;
    ASSERT_EQ(setAside.size(), 2);
    EXPECT_EQ(TestFiles::readFile(QString::fromUtf8(disk + "/notes")), "new notes");

    auto* card = onlyCard<LocalTransferCard>(view);
    ASSERT_NE(card, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(text(card, u"replacedNote"_s),
              u"This disk has no Trash, so the 2 replaced items were kept in a \u201C.vorel-replaced\u201D folder "
              u"instead of being overwritten."_s);
    EXPECT_NE(card->findChild<QLabel*>(u"symbol:archivebox"_s), nullptr);
    EXPECT_EQ(text(card, u"summary"_s), u"2 of 2 done · last done: photo"_s);
    auto* show = card->findChild<QAbstractButton*>(u"Show"_s);
    ASSERT_NE(show, nullptr);
    // The button's tooltip names the folder that holds the set-aside items: the first item's place
    // without its file name and without the slash at the end.
    EXPECT_EQ(show->toolTip(), setAside.first().destination.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash)
                                   .toLocalFile());
    EXPECT_TRUE(show->toolTip().contains(u"/.vorel-replaced/"_s));
    // The click ends in the showItems hook from SetUp(), which stores the URLs. Both items must
    // come in one call and in the result's order, as a second call would overwrite the first.
    press(card, u"Show"_s);
    ASSERT_EQ(shown_.size(), 2);
    EXPECT_EQ(shown_[0], setAside[0].destination);
    EXPECT_EQ(shown_[1], setAside[1].destination);
    EXPECT_EQ(TestFiles::readFile(shown_[1].toLocalFile()), "old photo");

    QTest::qWait(50);
    EXPECT_TRUE(center_->jobs().contains(job)) << "a card with set-aside items stays until dismissed";
    EXPECT_EQ(buttons(card), (QStringList{u"Show"_s, u"Dismiss"_s}));
}

// First checks the pause button of a queued job in three looks, then what the details toggle adds
// in the seven and the modern look.
TEST_F(TransferWindowTest, ClassicCardsOfAQueuedJob)
{
    auto job = queue({"q"});
    const struct {
        RuduzovaStyle style;
        QStringList buttons;
        const char* pause;
    } cases[] = {
        {RuduzovaStyle::windowsXP, {u"Resume"_s, u"Cancel"_s}, "Resume"},
        {RuduzovaStyle::windows7, {u"Resume"_s, u"Cancel"_s}, "Resume"},
        {RuduzovaStyle::windows11, {u"play.fill"_s, u"xmark"_s}, "play.fill"},
    };
    for (const auto& c : cases) {
        RuduzovaStyle::setCurrentStyle(c.style);
        TransferWindowView view(*center_);
        auto* card = onlyCard<WindowsCopyCard>(view);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(buttons(card), c.buttons);
        // A queued job isn't running, so its button offers to resume, as for a paused one.
        // Pressing it must neither start the job nor move it out of the queue.
        press(card, QString::fromLatin1(c.pause));
        EXPECT_EQ(job->status(), Status::queued) << "resuming a queued job changes nothing";
    }

    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::windows7);
    TransferWindowView seven(*center_);
    auto* card = onlyCard<WindowsCopyCard>(seven);
    EXPECT_EQ(card->findChild<TransferGradientBar*>()->label(), u"Calculating…"_s);
    // The file list is made when the details are opened and not just hidden before, so a closed
    // card doesn't carry it.
    EXPECT_EQ(card->findChild<TransferFileListView*>(), nullptr);
    press(card, u"details"_s);
    QCoreApplication::processEvents();
    EXPECT_NE(card->findChild<TransferFileListView*>(), nullptr);

    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::windows11);
    TransferWindowView modern(*center_);
    card = onlyCard<WindowsCopyCard>(modern);
    EXPECT_EQ(text(card, u"headline"_s), u"Copying 1 items"_s);
    press(card, u"details"_s);
    QCoreApplication::processEvents();
    EXPECT_NE(card->findChild<SpeedGraph*>(), nullptr);
    EXPECT_NE(card->findChild<TransferFileListView*>(), nullptr);
    press(card, u"details"_s);
    QCoreApplication::processEvents();
    // Closing the details takes the graph away, but the rows with the figures belong to the card
    // and stay.
    EXPECT_EQ(card->findChild<SpeedGraph*>(), nullptr);
    EXPECT_NE(card->findChild<QLabel*>(u"timeRemaining"_s), nullptr) << "the detail rows stay";
}

TEST_F(TransferWindowTest, RemoteAndProgressCardButtons)
{
    auto remote = std::make_shared<CardRemoteDouble>();
    center_->appendRemoteJob(remote);
    // A second job is listed so that the position can be checked: after Try Again the new job must
    // stand first and this one last. For the same reason onlyCard() can't be used, and the first
    // card is taken from the list, or null if it is empty.
    auto other = std::make_shared<CardRemoteDouble>();
    center_->appendRemoteJob(other);
    TransferWindowView view(*center_);
    auto* card = view.findChildren<RemoteTransferCard*>().value(0);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(buttons(card), QStringList{u"Cancel"_s});
    EXPECT_EQ(text(card, u"status"_s), u"Waiting"_s);

    remote->fail(u"Connection refused"_s);
    QCoreApplication::processEvents();
    EXPECT_EQ(text(card, u"status"_s), u"Connection refused"_s);
    EXPECT_EQ(buttons(card), (QStringList{u"Try Again"_s, u"Dismiss"_s}));
    press(card, u"Try Again"_s);
    ASSERT_EQ(center_->remoteJobs().size(), 2);
    EXPECT_NE(center_->remoteJobs().first(), remote) << "the fresh job takes the failed one's place";
    EXPECT_EQ(center_->remoteJobs().last(), other);

    ProgressJob::Finish finish;
    // The body hands its Finish out to the test and returns, so the job runs until the test calls
    // it. Captured by reference, the variable must live until the body has run, hence the wait
    // before it is used.
    auto progress = center_->startProgressJob(
        u"Indexing"_s, [&finish](ProgressJob&, const CancelToken&, ProgressJob::Finish done) { finish = done; });
    view.rebuild();
    auto* progressCard = view.findChild<ProgressCard*>();
    ASSERT_NE(progressCard, nullptr);
    EXPECT_EQ(buttons(progressCard), QStringList{u"Cancel"_s});
    EXPECT_NE(progressCard->findChild<QProgressBar*>(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(finish); }, vorelWaitMilliseconds(5000)));
    // The note is set while the job is still running and must be shown beside "Done", which stands
    // for an end without any detail text.
    progress->setNote(u"3 items were left alone"_s);
    finish({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !progress->isRunning(); }, vorelWaitMilliseconds(5000)));
    QCoreApplication::processEvents();
    EXPECT_EQ(text(progressCard, u"status"_s), u"Done"_s);
    EXPECT_EQ(text(progressCard, u"note"_s), u"3 items were left alone"_s);
    EXPECT_EQ(progressCard->findChild<QProgressBar*>(), nullptr);
    press(progressCard, u"Dismiss"_s);
    EXPECT_TRUE(center_->progressJobs().isEmpty());
}

// An upload of a name holding a line break: every card line that names it
// (the SFTP card's items, status and note, a progress card's note) shows
// the mark on one line, and its tooltip keeps the name as it is.
TEST_F(TransferWindowTest, CardsShowALineBreakInANameAsItsMark)
{
    // A line break is allowed in a Linux file name. Put into a label as it is, it would split the
    // line in two.
    const QString name = u"nl\nname.txt"_s;
    const QString marked = u"nl\u23CEname.txt"_s;
    auto remote = std::make_shared<CardRemoteDouble>();
    // The source and the note are set before the job is listed, as changing them emits nothing.
    // The failure comes after the view is built, so its text also passes through the card's
    // update.
    remote->sources_ = {QUrl::fromLocalFile(u"/x/"_s + name)};
    remote->note_ = u"1 items were not uploaded: "_s + name;
    center_->appendRemoteJob(remote);
    ProgressJob::Finish finish;
    auto progress = center_->startProgressJob(
        u"Uploading 1 items to host"_s, [&finish](ProgressJob&, const CancelToken&, ProgressJob::Finish done) {
            finish = done;
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(finish); }, vorelWaitMilliseconds(5000)));
    progress->setNote(u"1 items were not uploaded: "_s + name);
    finish({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !progress->isRunning(); }, vorelWaitMilliseconds(5000)));
    TransferWindowView view(*center_);
    view.resize(420, 600);
    view.show();
    view.rebuild();
    remote->fail(u"“"_s + name + u"” could not be uploaded: Permission denied"_s);
    QCoreApplication::processEvents();

    auto* card = view.findChild<RemoteTransferCard*>();
    ASSERT_NE(card, nullptr);
    auto* details = card->findChild<QPushButton*>(u"details"_s);
    ASSERT_NE(details, nullptr);
    QTest::mouseClick(details, Qt::LeftButton);
    // The item labels don't exist until the details are open, so the test waits for them after the
    // click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->findChild<QLabel*>(u"item"_s) != nullptr; },
                                vorelWaitMilliseconds(5000)));
    auto* progressCard = view.findChild<ProgressCard*>();
    ASSERT_NE(progressCard, nullptr);

    const struct {
        QWidget* card;
        const char* label;
        QString shown;
    } lines[] = {
        {card, "item", marked},
        {card, "status", u"“"_s + marked + u"” could not be uploaded: Permission denied · 1 items were not uploaded: "_s
                              + marked},
        {progressCard, "note", u"1 items were not uploaded: "_s + marked},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line.label);
        auto* label = line.card->findChild<QLabel*>(QString::fromLatin1(line.label));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), line.shown);
        // Derives the whole tooltip from the shown text by turning the mark back into a line
        // break. For the status line this covers both places where the name appears, in the
        // message and in the note.
        EXPECT_EQ(wrappingToolTipText(label->toolTip()), QString(line.shown).replace(u'\u23CE', u'\n'));
    }
}

// A server transfer's card reads "Uploading …" only while it runs: once
// ended, its title names the job and its status line how it ended (a
// finished job's summary, else "Done").
TEST_F(TransferWindowTest, AnEndedProgressCardSaysHowItsJobEnded)
{
    enum class End { finished, failed, cancelled };
    const struct {
        End end;
        QString status;
    } cases[] = {
        {End::finished, u"2 of 2 files · 4 KB of 4 KB"_s},
        {End::failed, u"Connection refused"_s},
        {End::cancelled, u"Cancelled"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        ProgressJob::Finish finish;
        auto job = center_->startProgressJob(u"Uploading 2 items to host"_s,
                                             [&finish](ProgressJob& running, const CancelToken&,
                                                       ProgressJob::Finish done) {
                                                 // The title for the ended job is set while it still
                                                 // runs. The card must go on showing the running
                                                 // title until the end, which is checked before the
                                                 // switch below.
                                                 running.setEndTitle(u"Upload 2 items to host"_s);
                                                 running.setDetail(u"2 of 2 files · 4 KB of 4 KB"_s);
                                                 finish = done;
                                             });
        TransferWindowView view(*center_);
        auto* card = onlyCard<ProgressCard>(view);
        ASSERT_NE(card, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(finish); }, vorelWaitMilliseconds(5000)));
        QCoreApplication::processEvents();
        EXPECT_EQ(text(card, u"title"_s), u"Uploading 2 items to host"_s);
        switch (c.end) {
        case End::finished: finish({}); break;
        case End::failed: finish(std::unexpected(u"Connection refused"_s)); break;
        case End::cancelled:
            // The job is cancelled first and then reports success, as work does that was nearly
            // over when the cancel came. The cancel has to win: the status reads "Cancelled" and
            // not the detail line.
            press(card, u"Cancel"_s);
            finish({});
            break;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !job->isRunning(); }, vorelWaitMilliseconds(5000)));
        QCoreApplication::processEvents();
        EXPECT_EQ(text(card, u"title"_s), u"Upload 2 items to host"_s);
        EXPECT_EQ(text(card, u"status"_s), c.status);
        // Empties the list for the next row, where onlyCard() again expects a single card.
        press(card, u"Dismiss"_s);
        EXPECT_TRUE(center_->progressJobs().isEmpty());
    }
}

// A name longer than the card is wide is shortened in the middle where the
// card wraps its text, whole in the tooltip; the card keeps the panel's width.
TEST_F(TransferWindowTest, ALongNameOnACardIsShortenedInTheMiddle)
{
    // The name has 300 characters, with different letters in its two halves, so that the start and
    // the end can each be recognised in the shortened title.
    const QString name = QString(150, u'a') + QString(146, u'z') + u".txt"_s;
    const QString title = u"Uploading “%1” to host"_s.arg(name);
    ProgressJob::Finish finish;
    auto job = center_->startProgressJob(title, [&finish](ProgressJob&, const CancelToken&, ProgressJob::Finish done) {
        finish = done;
    });
    TransferWindowView view(*center_);
    view.resize(470, 400);
    view.show();
    auto* card = onlyCard<ProgressCard>(view);
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(finish); }, vorelWaitMilliseconds(5000)));
    QCoreApplication::processEvents();
    auto* label = card->findChild<QLabel*>(u"title"_s);
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().startsWith(u"Uploading “aaaa"_s)) << label->text().toStdString();
    EXPECT_TRUE(label->text().endsWith(u"zzzz.txt” to host"_s)) << label->text().toStdString();
    EXPECT_TRUE(label->text().contains(u'…'));
    EXPECT_EQ(wrappingToolTipText(label->toolTip()), title);
    int widest = 0;
    // A wrapping label can break at blanks but not inside a word, so the width of the widest word
    // decides if text runs over the edge. Here that word is the shortened name.
    for (const QString& word : label->text().split(u' '))
        widest = std::max(widest, label->fontMetrics().horizontalAdvance(word));
    EXPECT_LE(widest, label->width()) << "no word runs off the card";
    finish({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !job->isRunning(); }, vorelWaitMilliseconds(5000)));
}

// Drives one card through its three stages with the double: scanning without counts, copying with
// them, and the ended run with more failures than the card lists.
TEST_F(TransferWindowTest, BackupCardFromScanToAResultWithManyFailures)
{
    auto backup = std::make_shared<CardBackupDouble>();
    center_->startBackupJob(backup);
    TransferWindowView view(*center_);
    auto* card = onlyCard<BackupCard>(view);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(text(card, u"title"_s), u"Backing up “Home”"_s);
    EXPECT_EQ(card->findChild<QProgressBar*>()->maximum(), 0) << "scanning: indeterminate";
    EXPECT_EQ(text(card, u"files"_s), u"<none>"_s);

    BackupProgress copying;
    copying.phase = BackupProgress::Phase::copying;
    copying.filesDone = 1;
    copying.filesTotal = 4;
    copying.current = u"notes.txt"_s;
    backup->set(copying);
    QCoreApplication::processEvents();
    // One of four files done gives 1000 * 1 / 4 = 250. During the scan the same bar had the
    // maximum 0, so the change of phase also changes its range.
    EXPECT_EQ(card->findChild<QProgressBar*>()->value(), 250);
    EXPECT_EQ(text(card, u"phase"_s), u"Copying… notes.txt"_s);
    EXPECT_EQ(text(card, u"files"_s), u"1 of 4 files"_s);
    press(card, u"Cancel"_s);
    // The click reaches the engine once and ends nothing by itself, as the double just counts. The
    // run goes on until the result is set below.
    EXPECT_EQ(backup->cancels, 1);

    BackupResult result;
    // With eight failures and two from verifying there are ten lines, but the card shows six. The
    // last one is "failure 5", the sixth counted from 0, so the copy's failures come first and
    // those from verifying no longer fit.
    for (int i = 0; i < 8; ++i)
        result.failures.append(u"failure %1"_s.arg(i));
    result.verifyFailures = {u"verify 1"_s, u"verify 2"_s};
    backup->set(copying, result);
    QCoreApplication::processEvents();
    EXPECT_EQ(text(card, u"title"_s), u"Backed up “Home”"_s);
    const auto lines = card->findChildren<QLabel*>(u"failure"_s);
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines.last()->text(), u"failure 5"_s);
    // The title still says the backup was made, as the outcome is a completed one; the red summary
    // is what tells that some files had trouble.
    EXPECT_EQ(card->findChild<QLabel*>(u"summary"_s)->palette().color(QPalette::WindowText),
              TransferCardFrame::redColour());
    EXPECT_EQ(buttons(card), QStringList{u"Dismiss"_s});
}


TEST_F(TransferWindowTest, ThousandsOfFailuresAndItemsShareOneViewEach)
{
    // A label per failure made the window lay out for minutes after a large
    // copy into a folder it could not write; a row of labels per item made
    // every second of a large copy with its details open cost a third of it.
    QList<QByteArray> names;
    for (int i = 0; i < 2000; ++i)
        names.append("f" + QByteArray::number(i));
    FaultyCopyIO io;
    io.cloneMissing = true;
    io.rangeMissing = true;
    io.failCode = EACCES;
    // As many failures as files, so each of the 2000 fails and the list gets its full length.
    io.failLimit = 2000;
    auto job = queue(names);
    job->engine().setCopyIO(&io);
    TransferWindowView view(*center_);
    view.show();
    center_->startQueuedTransferJobs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !job->isActive(); }, vorelWaitMilliseconds(60000)));
    QCoreApplication::processEvents();

    auto* card = onlyCard<LocalTransferCard>(view);
    ASSERT_NE(card, nullptr);
    auto* failures = card->findChild<QListWidget*>(u"failures"_s);
    ASSERT_NE(failures, nullptr);
    EXPECT_EQ(failures->count(), 2000);
    // A bound on the number of widgets and not on time, so the result doesn't depend on the
    // machine. One label per failure would give over 2000 widgets; a single list stays far below
    // 60.
    EXPECT_LT(card->findChildren<QWidget*>().size(), 60);
    // The list may be at most six rows high, with 2 pixels for its frame, so it doesn't stretch
    // the card by 2000 rows.
    EXPECT_LE(failures->height(), 6 * failures->sizeHintForRow(0) + 2) << "the list scrolls";

    // The details of every item are one view too.
    press(card, u"details"_s);
    QCoreApplication::processEvents();
    card = onlyCard<LocalTransferCard>(view);
    auto* items = card->findChild<QTreeWidget*>(u"items"_s);
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->topLevelItemCount(), 2000);
    // The bound rises from 60 to 80 to leave room for the details view itself, which must hold its
    // 2000 rows as items and not as widgets.
    EXPECT_LT(card->findChildren<QWidget*>().size(), 80);
}

} // namespace
