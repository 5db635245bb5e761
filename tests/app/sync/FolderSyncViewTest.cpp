// The Folder Sync window offscreen, driven with real clicks and keys: the
// empty state, the rows as the service changes, a running row, the row
// menu, the requests left in the service, and a retry from the Activity tab.
#include "app/sync/views/FolderSyncView.h"

#include "app/activity/ActivityLogView.h"
#include "app/activity/UndoConfirmation.h"
#include "app/fileops/ActivityLog.h"
#include "app/fileops/OperationCenter.h"
#include "app/fileops/TransferWindowView.h"
#include "app/schedule/Scheduler.h"
#include "app/sync/SyncCheckView.h"
#include "app/looks/MiddleElidedLabel.h"
#include "app/looks/WrappingToolTip.h"
#include "app/sync/SyncTextTone.h"
#include "core/platform/JsonStore.h"
#include "core/platform/UserDefaults.h"
#include "core/sync/SyncEngine.h"
#include "core/transfer/TransferPlanner.h"

#include "tests/support/EnglishForms.h"
#include "tests/support/FaultyCopyIO.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/ThrowawayUser.h"
#include "tests/support/WaitUntil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Fixture behind every test here: a real FolderSync on scratch files, a log of the test's own, and
// the window over both. Tests usually put tasks and records in place first, call open(), then
// click and read the row's parts by object name. Tests that need what the service's runs wrote
// open the window over ActivityLog::shared() instead of `log`.
class FolderSyncViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Dates, counts and button texts are compared as English strings, so the locale is fixed
        // before any widget or store is built. TearDown hands the system's locale back to
        // whichever test comes next.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        root = QFile::decodeName(TestFiles::scratch("sync-window"));
        // All five delays are zero, so no test has to sit out real time for a finished job to
        // leave the center.
        center.setRemovalDelays({0ms, 0ms, 0ms, 0ms, 0ms});
        // The service queues its jobs in the test's own center, which lets a test put another job
        // ahead of a sync, or show the sync's card in a transfer window. Its tasks and baselines
        // stay under the scratch root.
        service = std::make_unique<FolderSync>(SyncTaskStore(QUrl::fromLocalFile(root + u"/sync-tasks.json"_s)),
                                               SyncBaselineStore(QUrl::fromLocalFile(root + u"/sync-state"_s)), center);
        log = std::make_unique<ActivityLog>(ActivityLogStore(QUrl::fromLocalFile(root + u"/activity.jsonl"_s)));
    }

    void TearDown() override
    {
        // The order matters: the window was given references to the service and a log, so it goes
        // first. Work still in the global thread pool is then waited for, so that it cannot reach
        // members the fixture is about to destroy.
        view.reset();
        QThreadPool::globalInstance()->waitForDone();
        QLocale::setDefault(QLocale::system());
    }

    // Over the test's own log, or the one the service's runs go to.
    void open(ActivityLog* of = nullptr)
    {
        view = std::make_unique<FolderSyncView>(*service, of ? *of : *log);
        // Stands in for a real alert, which would wait for an answer nobody gives in an offscreen
        // test. It keeps what was asked and answers 1 at once; a test can then check that nothing
        // was asked at all.
        view->archiveServices.alert = [this](const Alert& alert) {
            alerts.append(alert);
            return 1;
        };
        view->archiveServices.openFolder = [this](const QUrl& folder) { opened.append(folder); };
        view->resize(FolderSyncView::windowSize);
        view->show();
        // Visibility, geometry and clicks mean little until the window is exposed, so open()
        // returns after that point and tests can act on it straight away.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // Makes a task between two real, empty folders, root/name/src and root/name/dst. The name
    // given is that of the folder, not of the task, and must differ between tasks of one test or
    // they share files. The task is not in the service yet: the caller adjusts its fields and then
    // passes it to update().
    SyncTask task(const QString& name)
    {
        SyncTask made = FolderSync::draft(QUrl::fromLocalFile(root + u"/"_s + name + u"/src"_s),
                                          QUrl::fromLocalFile(root + u"/"_s + name + u"/dst"_s));
        QDir().mkpath(made.sourcePath);
        QDir().mkpath(made.targetPath);
        return made;
    }

    // Finds a row by the task's id, so a rename or a new order does not matter; null when the task
    // has no row. Tests that wait for a change call it again inside the condition, since a row may
    // be rebuilt when the service changes and an older pointer would then dangle.
    QWidget* row(const SyncTask& of) const
    {
        for (QWidget* r : view->rows())
            if (r->objectName() == u"row-"_s + JsonStore::uuidText(of.id))
                return r;
        return nullptr;
    }

    static QColor textColor(QWidget* widget) { return widget->palette().color(QPalette::WindowText); }
    static QColor tone(PaletteColor::Role role) { return SyncTextTone::color(role); }

    // Opens the row's menu and picks the entry `downs` presses down.
    void chooseFromMenu(QWidget* of, int downs)
    {
        // Queued before the click, because a tool button that pops up its menu keeps mouseClick
        // from returning until the menu closes. The timer fires in the menu's own event loop and
        // works the keys from there. Without a popup no key is sent, and the caller's wait for the
        // result fails.
        QTimer::singleShot(0, [downs] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                // A menu opens with no entry chosen, so the first Down lands on the first entry
                // and `downs` counts from 1. Dividers are stepped over and take no press.
                for (int i = 0; i < downs; ++i)
                    QTest::keyClick(popup, Qt::Key_Down);
                QTest::keyClick(popup, Qt::Key_Return);
            }
        });
        QTest::mouseClick(FolderSyncView::rowPart<QToolButton>(of, "menu"), Qt::LeftButton);
    }

    // Empty when no sheet is open. Otherwise the id is "check-" or "edit-" followed by the task's
    // id, so one comparison proves both the kind of sheet and the task it is for.
    QString sheetID() const { return view->sheet() ? view->sheet()->id() : QString(); }

    // Body shared by two tests below, one that starts it and one that is run by name as an
    // ordinary user. It relies on folder permissions, which root is not held back by.
    void aRetryThatWorkedIsTheRunsToo();

    QString root;
    // Declared ahead of the service, which is constructed with a reference to it. Members are
    // destroyed in reverse order, so the center outlives the service and the view.
    OperationCenter center;
    std::unique_ptr<FolderSync> service;
    std::unique_ptr<ActivityLog> log;
    std::unique_ptr<FolderSyncView> view;
    QList<Alert> alerts;
    QList<QUrl> opened;
};

TEST_F(FolderSyncViewTest, WithoutTasksOnlyTheEmptyTextAndTheBottomBarShow)
{
    open();
    EXPECT_TRUE(view->emptyText()->isVisible());
    EXPECT_EQ(view->emptyText()->text(),
              u"No syncs yet. A sync keeps a copy of a folder up to date on another disk or a NAS. You always see what will change before it runs."_s);
    EXPECT_TRUE(view->rows().isEmpty());
    EXPECT_TRUE(view->newSyncButton()->isVisible());
    auto* note = view->findChild<QLabel*>(u"archiveNote"_s);
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(view->tabButton(FolderSyncView::Tab::tasks)->isChecked());
    // The two tabs are measured together: whatever each one takes for its title, their widths have
    // to add up to 240.
    EXPECT_EQ(view->tabButton(FolderSyncView::Tab::tasks)->width() + view->tabButton(FolderSyncView::Tab::activity)->width(),
              240);

    // "New Sync…" opens the editor on a fresh task; Cancel leaves the list alone.
    QTest::mouseClick(view->newSyncButton(), Qt::LeftButton);
    // Read without a wait, so the click itself has to open the sheet. The cast also proves that it
    // is the editor and not a check.
    auto* editor = qobject_cast<SyncEditor*>(view->sheetDialog());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->task().name, u"New Sync"_s);
    EXPECT_TRUE(sheetID().startsWith(u"edit-"_s));
    // Escape goes to the field that has the typing, not to the dialog, so it also shows that the
    // field lets the key through. The draft is dropped with the sheet, and the service has no task
    // to show for it.
    QTest::keyClick(editor->nameField(), Qt::Key_Escape);
    EXPECT_FALSE(view->sheet().has_value());
    EXPECT_TRUE(service->tasks().isEmpty());
}

TEST_F(FolderSyncViewTest, RowsShowTheRouteAndTheLastRun)
{
    SyncTask noSource = task(u"a"_s);
    noSource.name = u"No source"_s;
    // A task without a source still gets a row; its route shows a dash where the source's label
    // would be.
    noSource.sourcePath.clear();
    SyncTask twoWay = task(u"b"_s);
    twoWay.direction = SyncTask::Direction::twoWay;
    // After the date come the counts: the first is items added, the second updated, the fourth
    // failed. So this run added 3 and updated 1 with nothing failed, and its line keeps the quiet
    // secondary colour.
    twoWay.lastRun = SyncRunSummary{QDateTime::currentDateTimeUtc(), 3, 1, 0, 0, false};
    SyncTask failed = task(u"c"_s);
    failed.lastRun = SyncRunSummary{QDateTime::currentDateTimeUtc(), 1, 0, 0, 2, false};
    SyncTask skipped = task(u"d"_s);
    // Nothing failed here, but the trailing count of 1 is set. That alone has to turn the line
    // orange, just as the 2 failures of the task before do.
    skipped.lastRun = SyncRunSummary{QDateTime::currentDateTimeUtc(), 1, 0, 0, 0, false, 1};
    for (const SyncTask& t : {noSource, twoWay, failed, skipped})
        service->update(t);
    // The failed run's record, whose reasons the row gives beside its count.
    const QStringList reasons{u"top.txt: Changed since the check."_s, u"a:b.txt: The disk does not take the name."_s};
    // The record is tied to its row by the task's id. The summary holds just the number of
    // failures; the reasons come from this record, and it is in the log before the window opens.
    log->record(ActivityRecord(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), ActivityRecord::Origin::sync,
                               failed.id, failed.name, ActivityRecord::Trigger::manual, {}, 0, reasons, std::nullopt,
                               false));
    open();
    ASSERT_EQ(view->rows().size(), 4);
    EXPECT_FALSE(view->emptyText()->isVisible());

    struct Case {
        SyncTask task;
        QString route;
        std::optional<PaletteColor::Role> lastRun; // none: no third line
    };
    const Case cases[] = {
        {noSource, u"— → "_s + noSource.targetLabel(), std::nullopt},
        {twoWay, twoWay.sourceLabel() + u" ⇄ "_s + twoWay.targetLabel(), PaletteColor::Role::secondaryLabel},
        {failed, failed.sourceLabel() + u" → "_s + failed.targetLabel(), PaletteColor::Role::orange},
        {skipped, skipped.sourceLabel() + u" → "_s + skipped.targetLabel(), PaletteColor::Role::orange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.task.name.toStdString());
        QWidget* r = row(c.task);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(FolderSyncView::rowPart<QLabel>(r, "name")->text(), c.task.name);
        EXPECT_EQ(FolderSyncView::rowPart<MiddleElidedLabel>(r, "route")->fullText(), c.route);
        auto* last = FolderSyncView::rowPart<QLabel>(r, "lastRun");
        // A task that has not run has no such label at all, rather than an empty one. The
        // comparison covers both ways: a missing line for a task that ran fails as well.
        ASSERT_EQ(last != nullptr, c.lastRun.has_value());
        if (last) {
            EXPECT_EQ(last->text(), c.task.lastRun->statusLine());
            // Waited for instead of read once, as a label's palette may settle after the row has
            // been built.
            VOREL_WAIT_UNTIL(textColor(last) == tone(*c.lastRun), 10000);
        }
        auto* failures = FolderSyncView::rowPart<QLabel>(r, "failures");
        // One of the four tasks has a record with reasons, so the other three must not have the
        // label.
        ASSERT_EQ(failures != nullptr, c.task.id == failed.id);
        if (failures) {
            // The same list is shown twice: joined by " · " on the row's single line, and one
            // reason to a line in the tooltip. The second reason has a colon inside its file name,
            // and comes through unchanged.
            EXPECT_EQ(failures->text(), reasons.join(u" · "_s));
            EXPECT_EQ(wrappingToolTipText(failures->toolTip()), reasons.join(u'\n'));
        }
        EXPECT_EQ(FolderSyncView::rowPart<QProgressBar>(r, "busy"), nullptr);
        EXPECT_EQ(FolderSyncView::rowPart<QToolButton>(r, "waiting"), nullptr);
    }
    // The list follows the service.
    service->remove(twoWay.id);
    VOREL_WAIT_UNTIL(view->rows().size() == 3, 10000);
    EXPECT_EQ(row(twoWay), nullptr);
}

TEST_F(FolderSyncViewTest, ARunningTaskDisablesOnlyItsCheckButton)
{
    // A held copy ahead of the sync's own job keeps the run going.
    const QString held = root + u"/held"_s;
    QDir().mkpath(held + u"/from"_s);
    QDir().mkpath(held + u"/to"_s);
    TestFiles::writeFile(QFile::encodeName(held + u"/from/big"_s), QByteArray(1024 * 1024, 'b'));
    FaultyCopyIO io;
    io.cloneMissing = true;
    // The file has 1,048,576 bytes and the copy stops after 1,024, so the job is surely under way
    // and surely unfinished until release() is called.
    io.holdAfterBytes = 1024;
    const std::expected<TransferPlan, TransferPlanError> blocker = TransferPlanner::plan(
        TransferKind::copy, {QUrl::fromLocalFile(held + u"/from/big"_s)}, QUrl::fromLocalFile(held + u"/to"_s));
    ASSERT_TRUE(blocker.has_value());
    auto job = std::make_shared<TransferJob>(*blocker, false, TransferJob::FinishHandler{});
    // The engine gets the address of a local object. The test must therefore let the job end
    // before it returns, which the release and the waits at its end see to.
    job->engine().setCopyIO(&io);
    center.append(job);
    center.startQueuedTransferJobs();
    // The sync may be started only once the blocker is held. Started earlier, it might finish
    // before the row was looked at.
    ASSERT_TRUE(io.waitUntilHeld());

    SyncTask running = task(u"run"_s);
    TestFiles::writeFile(QFile::encodeName(running.sourcePath + u"/a.txt"_s), "a");
    SyncTask idle = task(u"idle"_s);
    service->update(running);
    service->update(idle);
    open();
    const std::optional<SyncPlan> plan = SyncEngine::plan(running, std::nullopt, [] { return false; });
    ASSERT_TRUE(plan.has_value());
    // The run counts as running as soon as this call returns, although its job still waits behind
    // the held copy; the next line checks that without a wait.
    service->run(*plan, {u"a.txt"_s}, {}, ActivityRecord::Trigger::manual);
    ASSERT_TRUE(service->running().contains(running.id));

    VOREL_WAIT_UNTIL(row(running) && FolderSyncView::rowPart<QProgressBar>(row(running), "busy"), 10000);
    EXPECT_FALSE(FolderSyncView::rowPart<QPushButton>(row(running), "check")->isEnabled());
    EXPECT_TRUE(FolderSyncView::rowPart<QToolButton>(row(running), "menu")->isEnabled());
    // The menu stays usable during a run. Its divider is an action too and is enabled by default,
    // so all entries can be checked alike.
    const QList<QAction*> entries = FolderSyncView::rowPart<QToolButton>(row(running), "menu")->menu()->actions();
    EXPECT_TRUE(std::all_of(entries.cbegin(), entries.cend(), [](QAction* a) { return a->isEnabled(); }));
    EXPECT_EQ(FolderSyncView::rowPart<QProgressBar>(row(idle), "busy"), nullptr);
    EXPECT_TRUE(FolderSyncView::rowPart<QPushButton>(row(idle), "check")->isEnabled());

    // Releasing lets the blocker finish and then the sync behind it. Once nothing runs, the row
    // must gain its last-run line and have its check button back.
    io.release();
    VOREL_WAIT_UNTIL(service->running().isEmpty(), 30000);
    VOREL_WAIT_UNTIL(row(running) && FolderSyncView::rowPart<QLabel>(row(running), "lastRun"), 10000);
    EXPECT_TRUE(FolderSyncView::rowPart<QPushButton>(row(running), "check")->isEnabled());
}

// A run whose reasons make a line far wider than the window: the line is
// shortened, whole in its tooltip, and every row keeps its buttons in view,
// where a click reaches them, at the window's opening and smallest sizes.
TEST_F(FolderSyncViewTest, ALongFailureLineLeavesEveryRowsButtonsInView)
{
    SyncTask failed = task(u"failed"_s);
    failed.name = u"Failed"_s;
    failed.lastRun = SyncRunSummary{QDateTime::currentDateTimeUtc(), 0, 0, 0, 2, false};
    // A second row without any failure line. If the long text widened the list, this row's buttons
    // would be pushed out of view as well, so both rows are measured.
    SyncTask plain = task(u"plain"_s);
    plain.name = u"Plain"_s;
    service->update(failed);
    service->update(plain);
    const QString folder = failed.targetPath + u"/a folder whose name goes on and on/and a subfolder below it"_s;
    const QStringList reasons{
        u"keep.txt: You don’t have permission to add, rename or delete items in the folder “"_s + folder + u"”."_s,
        u"left.txt: You don’t have permission to add, rename or delete items in the folder “"_s + folder + u"”."_s};
    log->record(ActivityRecord(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), ActivityRecord::Origin::sync,
                               failed.id, failed.name, ActivityRecord::Trigger::manual, {}, 0, reasons, std::nullopt,
                               false));
    open();
    auto* failures = FolderSyncView::rowPart<QLabel>(row(failed), "failures");
    ASSERT_NE(failures, nullptr);
    EXPECT_EQ(wrappingToolTipText(failures->toolTip()), reasons.join(u'\n'));

    const struct {
        const char* size;
        QSize window;
    } sizes[] = {{"opening", FolderSyncView::windowSize}, {"smallest", view->minimumSize()}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.size);
        view->resize(size.window);
        VOREL_WAIT_UNTIL(view->size() == size.window, 10000);
        // The new size is known before the rows are laid out again. Handling the waiting events
        // first makes the positions below those of the new layout.
        QCoreApplication::processEvents();
        EXPECT_TRUE(failures->text().contains(u'…')) << failures->text().toStdString();
        EXPECT_LE(failures->mapTo(view.get(), failures->rect().topRight()).x(), view->width());
        for (const SyncTask& of : {failed, plain}) {
            SCOPED_TRACE(of.name.toStdString());
            for (const char* part : {"check", "menu"}) {
                SCOPED_TRACE(part);
                QWidget* button = FolderSyncView::rowPart<QAbstractButton>(row(of), part);
                ASSERT_NE(button, nullptr);
                // Wholly inside the window, and what the window finds under its middle.
                const QRect inWindow(button->mapTo(view.get(), QPoint(0, 0)), button->size());
                EXPECT_TRUE(view->rect().contains(inWindow)) << inWindow.x() << " + " << inWindow.width();
                // Lying inside the window's bounds is not enough: a scroll area could clip the
                // button or another widget cover it. childAt() returns what is really found at
                // that point.
                EXPECT_EQ(view->childAt(inWindow.center()), button);
            }
        }
        // A click where the window shows "Check and Sync…" opens the check.
        QWidget* check = FolderSyncView::rowPart<QPushButton>(row(failed), "check");
        // Sent to the native window at a position, not to the button. A click given to the widget
        // itself would reach it even when it is covered or clipped, and would prove nothing about
        // what the user can hit.
        QTest::mouseClick(view->windowHandle(), Qt::LeftButton, {}, check->mapTo(view.get(), check->rect().center()));
        EXPECT_EQ(sheetID(), u"check-"_s + JsonStore::uuidText(failed.id));
        // Closes the check so that the pass for the next window size starts without a sheet.
        view->setSheet(std::nullopt);
    }
}

// Two updates into a folder the user may not change fail; once it takes
// entries again the card's retry replaces both, and the run's row and its
// Activity record follow: counts, reasons, the offer to try again, and an
// Undo that puts the archived versions back.
void FolderSyncViewTest::aRetryThatWorkedIsTheRunsToo()
{
    SyncTask synced = task(u"retried"_s);
    synced.name = u"Retried"_s;
    const QString locked = synced.targetPath + u"/sub"_s;
    QDir().mkpath(locked);
    QDir().mkpath(synced.sourcePath + u"/sub"_s);
    const QStringList names{u"keep.txt"_s, u"left.txt"_s};
    for (const QString& name : names) {
        TestFiles::writeFile(QFile::encodeName(locked + u'/' + name), "old " + name.toUtf8());
        struct utimbuf times{};
        // The target's copies are dated two hours (7200 s) back and the source's are written now,
        // so the source is newer and both files are plain updates.
        times.actime = times.modtime = QDateTime::currentSecsSinceEpoch() - 7200;
        ::utime(QFile::encodeName(locked + u'/' + name).constData(), &times);
        TestFiles::writeFile(QFile::encodeName(synced.sourcePath + u"/sub/"_s + name), "new " + name.toUtf8());
    }
    service->update(synced);
    // Without write permission on the folder no entry in it can be added, renamed or removed, so
    // both updates fail while the old files stay readable. The plan can still be made, since
    // reading and listing are allowed.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0555), 0);
    // The service's runs are recorded in the shared log. A window over the fixture's own log would
    // not show this run.
    open(&ActivityLog::shared());
    // A transfer window on the same center, where the card of the failed job and its retry button
    // appear.
    TransferWindowView panel(center);
    panel.resize(470, 600);
    panel.show();

    const std::optional<SyncPlan> plan = SyncEngine::plan(synced, std::nullopt, [] { return false; });
    ASSERT_TRUE(plan.has_value());
    ASSERT_EQ(plan->count(SyncItem::Action::update), 2);
    service->run(*plan, {u"sub/keep.txt"_s, u"sub/left.txt"_s}, {}, ActivityRecord::Trigger::manual);
    VOREL_WAIT_UNTIL(service->running().isEmpty(), 30000);
    // Asks the service afresh at each call, because the retry is expected to change the summary:
    // from 2 failed and 0 updated to 0 failed and 2 updated.
    const auto lastRun = [&] { return service->tasks().first().lastRun; };
    ASSERT_TRUE(lastRun().has_value());
    ASSERT_EQ(lastRun()->failed, 2);
    ASSERT_EQ(lastRun()->updated, 0);

    // The folder takes entries again before the retry is clicked; otherwise the retry would fail
    // just as the run did.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0755), 0);
    QAbstractButton* retry = nullptr;
    VOREL_WAIT_UNTIL((retry = panel.findChild<QAbstractButton*>(u"Retry the remaining items"_s)) != nullptr, 20000);
    QTest::mouseClick(retry, Qt::LeftButton);
    // A finished job may already have left the list or may still stand there inactive, so either
    // state ends the wait.
    VOREL_WAIT_UNTIL(center.jobs().isEmpty() || !center.jobs().first()->isActive(), 30000);
    for (const QString& name : names)
        EXPECT_EQ(TestFiles::readFile(locked + u'/' + name), "new " + name.toUtf8());

    QWidget* syncedRow = nullptr;
    VOREL_WAIT_UNTIL((syncedRow = row(synced)) && FolderSyncView::rowPart<QLabel>(syncedRow, "lastRun"), 10000);
    // Turns a missing label into the text "(none)". Labels that must be gone and labels that must
    // say something can then stand in one table and be compared the same way.
    const auto shown = [](QWidget* in, const char* name) {
        auto* label = in ? in->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
        return label ? label->text() : u"(none)"_s;
    };
    const QString rowLine = shown(syncedRow, "lastRun");
    const QString rowReasons = shown(syncedRow, "failures");
    QTest::mouseClick(view->tabButton(FolderSyncView::Tab::activity), Qt::LeftButton);
    QPushButton* undo = nullptr;
    VOREL_WAIT_UNTIL((undo = view->activityView()->findChild<QPushButton*>(u"undo"_s)) != nullptr, 10000);
    // The search for the record's other parts starts from the widget that holds its Undo button,
    // so nothing found belongs to another part of the tab.
    QWidget* record = undo->parentWidget();
    const QList<ActivityRecord> inFile = ActivityLog::shared().store().load();
    // One record, not two: the retry has to be written into the run's own record and not added as
    // a run of its own.
    ASSERT_EQ(inFile.size(), 1);
    const struct {
        const char* place;
        QString shown;
        QString expected;
    } texts[] = {
        {"the row's last run", rowLine, SyncRunSummary{lastRun()->date, 0, 2, 0, 0, false}.statusLine()},
        {"the row's reasons", rowReasons, u"(none)"_s},
        {"the record's counts", shown(record, "counts"), u"4 changes"_s},
        {"the record's reasons", shown(record, "failures"), u"(none)"_s},
        {"the record's retry", record->findChild<QPushButton*>(u"retry"_s) ? u"offered"_s : u"(none)"_s, u"(none)"_s},
        {"the record's undo", undo->isEnabled() ? undo->text() : u"(disabled)"_s, u"Undo…"_s},
        {"the record in the log's file", ActivityLogView::countsText(inFile.first()), u"4 changes"_s},
    };
    for (const auto& text : texts)
        EXPECT_EQ(text.shown, text.expected) << text.place;

    // Its Undo puts back the versions the retry archived.
    QTest::mouseClick(undo, Qt::LeftButton);
    ASSERT_NE(view->activityView()->confirmation(), nullptr);
    // The files are read right after this click with no wait, so the undo has to be complete when
    // the click returns.
    QTest::mouseClick(view->activityView()->confirmation()->undoButton(), Qt::LeftButton);
    for (const QString& name : names)
        EXPECT_EQ(TestFiles::readFile(locked + u'/' + name), "old " + name.toUtf8());
}

TEST_F(FolderSyncViewTest, ARetryThatWorkedIsTheRunsToo)
{
    // Root passes over the 0555 mode, so under root the updates would succeed and the test would
    // have nothing to retry. The name given is that of the test below and has to be changed
    // together with it.
    ThrowawayUser::runAsUserWhoIsNotRoot([this] { aRetryThatWorkedIsTheRunsToo(); },
                                         u"FolderSyncViewTest.DISABLED_ARetryThatWorkedAsAUserWhoIsNotRoot"_s);
}

TEST_F(FolderSyncViewTest, DISABLED_ARetryThatWorkedAsAUserWhoIsNotRoot)
{
    // The DISABLED_ prefix keeps this test out of ordinary runs. Should it be started as root
    // after all, it stops here with a clear reason instead of failing later on the counts.
    ASSERT_NE(::geteuid(), 0u) << "must run as a user who is not root";
    aRetryThatWorkedIsTheRunsToo();
}

// A folder that takes a file's place on the target arrives with the files
// new inside it: the check, the row and the run's record count each of them
// once, as arrived, and none as skipped.
TEST_F(FolderSyncViewTest, FilesArrivingInsideTheirFolderCountOnceInEveryPlace)
{
    SyncTask kind = task(u"kind"_s);
    kind.name = u"Kind"_s;
    const QString replaced = kind.targetPath + u"/x"_s;
    TestFiles::writeFile(QFile::encodeName(replaced), "a file where a folder comes");
    struct utimbuf times{};
    // Two hours back, so the source's folder is the newer side and the file at x is replaced, not
    // reported as newer on the target.
    times.actime = times.modtime = QDateTime::currentSecsSinceEpoch() - 7200;
    ::utime(QFile::encodeName(replaced).constData(), &times);
    QDir().mkpath(kind.sourcePath + u"/x"_s);
    // Each file's content is its own path, so the content read back later tells which source file
    // arrived.
    for (const char* name : {"/x/a.txt", "/x/b.txt", "/y.txt", "/z.txt"})
        TestFiles::writeFile(QFile::encodeName(kind.sourcePath + QString::fromLatin1(name)), name);
    service->update(kind);
    open(&ActivityLog::shared());

    QTest::mouseClick(FolderSyncView::rowPart<QPushButton>(row(kind), "check"), Qt::LeftButton);
    ASSERT_NE(view->sheetDialog(), nullptr);
    auto* sheet = view->sheetDialog()->findChild<SyncCheckView*>();
    ASSERT_NE(sheet, nullptr);
    // Both conditions are needed: a check that is not running may also be one that ended without a
    // plan.
    VOREL_WAIT_UNTIL(!sheet->check()->isChecking() && sheet->check()->plan(), 30000);
    // Copied as text before Sync is clicked, since the label goes away with the sheet.
    const QString checked = sheet->findChild<QLabel*>(u"counts"_s)->text();
    auto* sync = sheet->findChild<QPushButton*>(u"sync"_s);
    ASSERT_TRUE(sync->isEnabled());
    QTest::mouseClick(sync, Qt::LeftButton);
    // A last run is asked for as well, because "nothing is running" is already true before the run
    // starts.
    VOREL_WAIT_UNTIL(service->tasks().first().lastRun.has_value() && service->running().isEmpty(), 30000);
    EXPECT_EQ(TestFiles::readFile(replaced + u"/a.txt"_s), "/x/a.txt");

    QWidget* ran = nullptr;
    VOREL_WAIT_UNTIL((ran = row(kind)) && FolderSyncView::rowPart<QLabel>(ran, "lastRun"), 10000);
    const QString rowLine = FolderSyncView::rowPart<QLabel>(ran, "lastRun")->text();
    QTest::mouseClick(view->tabButton(FolderSyncView::Tab::activity), Qt::LeftButton);
    QLabel* recorded = nullptr;
    VOREL_WAIT_UNTIL((recorded = view->activityView()->findChild<QLabel*>(u"counts"_s)) != nullptr, 10000);

    const struct {
        const char* place;
        QString shown;
        QString expected;
    } texts[] = {
        {"the check", checked, u"Add 4 · Update 1 · To archive 0 · Target newer 0 · Same 0"_s},
        {"the row", rowLine, SyncRunSummary{service->tasks().first().lastRun->date, 4, 1, 0, 0, false}.statusLine()},
        // The file set aside, the folder and the two files beside it copied.
        {"the Activity record", recorded->text(), u"4 changes"_s},
    };
    for (const auto& text : texts)
        EXPECT_EQ(text.shown, text.expected) << text.place;
}

TEST_F(FolderSyncViewTest, TheRowMenuEditsAndDeletesAtOnce)
{
    const SyncTask kept = task(u"kept"_s);
    const SyncTask gone = task(u"gone"_s);
    service->update(kept);
    service->update(gone);
    open();

    // "Edit…", "Show Archive", "Empty Archives Older Than 30 Days…", a divider, "Delete".
    const QList<QAction*> entries = FolderSyncView::rowPart<QToolButton>(row(kept), "menu")->menu()->actions();
    QStringList titles;
    for (QAction* entry : entries)
        titles.append(entry->isSeparator() ? u"-"_s : entry->text());
    EXPECT_EQ(titles, (QStringList{u"Edit…"_s, u"Show Archive"_s, u"Empty Archives Older Than 30 Days…"_s, u"-"_s,
                                   u"Delete"_s}));

    // Four presses: "Edit…", "Show Archive", "Empty Archives Older Than 30 Days…", then over the
    // divider to "Delete". An entry added to the menu shifts this count.
    chooseFromMenu(row(gone), 4);
    VOREL_WAIT_UNTIL(service->tasks().size() == 1, 10000);
    EXPECT_EQ(service->tasks()[0].id, kept.id);
    EXPECT_TRUE(alerts.isEmpty()) << "no confirmation";
    VOREL_WAIT_UNTIL(view->rows().size() == 1, 10000);

    chooseFromMenu(row(kept), 1);
    VOREL_WAIT_UNTIL(view->sheet().has_value(), 10000);
    EXPECT_EQ(sheetID(), u"edit-"_s + JsonStore::uuidText(kept.id));
    auto* editor = qobject_cast<SyncEditor*>(view->sheetDialog());
    ASSERT_NE(editor, nullptr);
    // The old name is selected first, so that the typed text replaces it instead of being added to
    // it.
    editor->nameField()->selectAll();
    QTest::keyClicks(editor->nameField(), u"Renamed"_s);
    // Return in the field saves and closes the editor. The task keeps its id and the list its
    // length, so this is an update and not a second task.
    QTest::keyClick(editor->nameField(), Qt::Key_Return);
    EXPECT_FALSE(view->sheet().has_value());
    ASSERT_EQ(service->tasks().size(), 1);
    EXPECT_EQ(service->tasks()[0].name, u"Renamed"_s);
    VOREL_WAIT_UNTIL(row(kept) && FolderSyncView::rowPart<QLabel>(row(kept), "name")->text() == u"Renamed"_s, 10000);

    // A server's task and one without a target have no archive here.
    SyncTask remote = task(u"remote"_s);
    remote.remoteServer = SFTPServer{u"example.org"_s, u""_s, 22, u"/"_s};
    remote.targetPath = u"/srv"_s;
    SyncTask noTarget = task(u"none"_s);
    noTarget.targetPath.clear();
    service->update(remote);
    service->update(noTarget);
    VOREL_WAIT_UNTIL(view->rows().size() == 3, 10000);
    for (const SyncTask& t : {kept, remote, noTarget}) {
        // Entries 1 and 2 are "Show Archive" and "Empty Archives…". They stay in the menu for each
        // task, and are enabled just for the one whose target is a local folder.
        const QList<QAction*> actions = FolderSyncView::rowPart<QToolButton>(row(t), "menu")->menu()->actions();
        EXPECT_EQ(actions[1]->isEnabled(), t.id == kept.id) << t.name.toStdString();
        EXPECT_EQ(actions[2]->isEnabled(), t.id == kept.id) << t.name.toStdString();
    }

    // "Check and Sync…" opens the check sheet of the row's task.
    QTest::mouseClick(FolderSyncView::rowPart<QPushButton>(row(kept), "check"), Qt::LeftButton);
    EXPECT_EQ(sheetID(), u"check-"_s + JsonStore::uuidText(kept.id));
    ASSERT_NE(view->sheetDialog()->findChild<SyncCheckView*>(), nullptr);
}

TEST_F(FolderSyncViewTest, PendingRequestsAreTakenOneAPass)
{
    const SyncTask known = task(u"known"_s);
    service->update(known);

    // A link of a task that exists opens its check.
    service->setPendingCheck(known.id);
    open();
    VOREL_WAIT_UNTIL(view->sheet().has_value(), 10000);
    EXPECT_EQ(sheetID(), u"check-"_s + JsonStore::uuidText(known.id));
    EXPECT_EQ(service->pendingCheck(), std::nullopt);
    view->setSheet(std::nullopt);

    // An unknown id is dropped.
    service->setPendingCheck(QUuid::createUuid());
    VOREL_WAIT_UNTIL(!service->pendingCheck().has_value(), 10000);
    // Shows that something does not happen: the request is already gone, and this pause gives a
    // sheet opened late the time to appear.
    QTest::qWait(50);
    EXPECT_FALSE(view->sheet().has_value());

    // Both: this pass takes the check only; the next one the new task.
    const SyncTask fresh = FolderSync::draft(QUrl::fromLocalFile(root + u"/x"_s), QUrl::fromLocalFile(root + u"/y"_s));
    {
        // With the service's signals held back, the window cannot take the first request before
        // the second is set. The block ends before takePending() is called by hand, so exactly one
        // pass is observed with both waiting.
        const QSignalBlocker quiet(service.get());
        service->setPendingCheck(known.id);
        service->setPendingNew(fresh);
    }
    view->takePending();
    EXPECT_EQ(service->pendingCheck(), std::nullopt);
    ASSERT_TRUE(service->pendingNew().has_value());
    // Nothing in the test asks for the second pass; the window has to come back for the remaining
    // request by itself. The editor then takes the place of the check that the first pass opened.
    VOREL_WAIT_UNTIL(!service->pendingNew().has_value(), 10000);
    VOREL_WAIT_UNTIL(sheetID() == u"edit-"_s + JsonStore::uuidText(fresh.id), 10000);
    auto* editor = qobject_cast<SyncEditor*>(view->sheetDialog());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->task().sourcePath, root + u"/x"_s);
}

TEST_F(FolderSyncViewTest, RetryingFailuresChecksOnlyTheFailedPaths)
{
    const SyncTask synced = task(u"synced"_s);
    service->update(synced);
    ActivityRecord run(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), ActivityRecord::Origin::sync, synced.id,
                       synced.name, ActivityRecord::Trigger::manual, {}, 0, {u"b.txt: Permission denied"_s}, {}, false);
    // The paths to retry are a field of their own, beside the readable reasons. A retry goes by
    // these paths and does not have to take a file name out of a message.
    run.failedPaths = QStringList{u"b.txt"_s};
    log->record(run);
    open();

    QTest::mouseClick(view->tabButton(FolderSyncView::Tab::activity), Qt::LeftButton);
    ASSERT_NE(view->activityView(), nullptr);
    EXPECT_TRUE(view->activityView()->isVisible());
    EXPECT_FALSE(view->newSyncButton()->isVisible());
    QPushButton* retry = nullptr;
    VOREL_WAIT_UNTIL((retry = view->activityView()->findChild<QPushButton*>(u"retry"_s)) != nullptr, 10000);
    EXPECT_EQ(retry->text(), u"Try 1 Failed Again…"_s);
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(view->sheet().has_value());
    EXPECT_EQ(sheetID(), u"check-"_s + JsonStore::uuidText(synced.id));
    EXPECT_EQ(view->sheet()->only, QSet<QString>{u"b.txt"_s});
    auto* sheet = view->sheetDialog()->findChild<SyncCheckView*>();
    ASSERT_NE(sheet, nullptr);
    // The restriction has to travel on from the sheet's description to the check that does the
    // work. If it stopped at the sheet, the whole folder would be checked.
    EXPECT_EQ(sheet->check()->only(), QSet<QString>{u"b.txt"_s});

    // A record of a task that is gone, or without failed paths, does nothing.
    view->setSheet(std::nullopt);
    ActivityRecord orphan = run;
    // A new id matches no task in the service. Neither this record nor the next is in the log, so
    // both are handed to the view directly.
    orphan.originID = QUuid::createUuid();
    view->retryFailed(orphan);
    ActivityRecord clean = run;
    clean.failedPaths.reset();
    view->retryFailed(clean);
    EXPECT_FALSE(view->sheet().has_value());
}

TEST_F(FolderSyncViewTest, AHeldRunWaitsForTheUserInItsRow)
{
    // The target's copy is newer: an unattended one-way run stops there.
    SyncTask held = task(u"held"_s);
    // The source's copy is dated two hours back below while the target's keeps the present time.
    // Copying it over would replace the newer file, which an unattended run leaves for the user to
    // decide.
    TestFiles::writeFile(QFile::encodeName(held.sourcePath + u"/a.txt"_s), "old");
    TestFiles::writeFile(QFile::encodeName(held.targetPath + u"/a.txt"_s), "newer on the target");
    struct utimbuf times{};
    times.actime = times.modtime = QDateTime::currentSecsSinceEpoch() - 7200;
    ::utime(QFile::encodeName(held.sourcePath + u"/a.txt"_s).constData(), &times);
    service->update(held);
    open();
    service->runAutomatically(held);
    // needsReview() maps the task's id to the reason the run stopped; the row shows that same text
    // as the tooltip of its button.
    VOREL_WAIT_UNTIL(service->needsReview().contains(held.id), 30000);
    QToolButton* waiting = nullptr;
    VOREL_WAIT_UNTIL(row(held) && (waiting = FolderSyncView::rowPart<QToolButton>(row(held), "waiting")), 10000);
    EXPECT_EQ(waiting->text(), u"Waiting for you"_s);
    EXPECT_EQ(waiting->toolTip(), service->needsReview().value(held.id));
    // A tool button draws its text in ButtonText, not in the WindowText that textColor() reads for
    // labels.
    VOREL_WAIT_UNTIL(waiting->palette().color(QPalette::ButtonText) == tone(PaletteColor::Role::orange), 10000);
    QTest::mouseClick(waiting, Qt::LeftButton);
    EXPECT_EQ(sheetID(), u"check-"_s + JsonStore::uuidText(held.id));
    // A full check, in contrast to a retry from the Activity tab, which narrows it to the failed
    // paths.
    EXPECT_EQ(view->sheet()->only, std::nullopt);
}

// A check sheet left open while the task's scheduled run does its work: the
// sheet's Sync finds nothing left to do. The row keeps the line of the run
// that did it and says, in a line of its own, that nothing was left.
TEST_F(FolderSyncViewTest, ASyncFromACheckThatAScheduledRunOvertookSaysNothingWasLeft)
{
    const EnglishForms english;
    SyncTask daily = task(u"overtaken"_s);
    daily.schedule = Schedule::daily(9, 0);
    TestFiles::writeFile(QFile::encodeName(daily.sourcePath + u"/a.txt"_s), "new here");
    service->update(daily);
    // The service's clock is frozen at one moment, so the scheduled run and the sheet's run carry
    // the same time. That is what allows the expected text further down to be built from the first
    // run's line.
    const QDateTime runs = QDateTime::currentDateTime();
    service->now = [runs] { return runs; };
    UserDefaults defaults(root + u"/defaults.json"_s);
    Scheduler scheduler(defaults);
    scheduler.zone = QTimeZone::utc();
    QDateTime clock(QDate(2026, 12, 18), QTime(8, 0), QTimeZone::utc());
    // The scheduler has a clock of its own, captured by reference: assigning to `clock` later
    // moves its time without any waiting. Zone and clock are both UTC, so 9:00 in the schedule
    // means 9:00 here on any machine.
    scheduler.now = [&clock] { return clock; };
    FolderSync* syncs = service.get();
    scheduler.sources.append([syncs] { return syncs->scheduledJobs(); });
    scheduler.tick(); // the job counts from now: nothing is due yet
    // Counts the ends of runs, which tells the three runs of this test apart: the scheduled one,
    // the sheet's, and the later automatic one. Looking at running() alone could take the moment
    // before a run starts for its end.
    QSignalSpy ended(service.get(), &FolderSync::runFinished);
    open();

    QTest::mouseClick(FolderSyncView::rowPart<QPushButton>(row(daily), "check"), Qt::LeftButton);
    ASSERT_NE(view->sheetDialog(), nullptr);
    auto* sheet = view->sheetDialog()->findChild<SyncCheckView*>();
    ASSERT_NE(sheet, nullptr);
    VOREL_WAIT_UNTIL(sheet->showsPlan(), 30000);
    EXPECT_EQ(sheet->syncTitle(), u"Sync 1 Item"_s);

    // 09:00: the scheduler's pass runs the task while the sheet stays open.
    clock = QDateTime(QDate(2026, 12, 18), QTime(9, 0, 30), QTimeZone::utc());
    // The clock now stands half a minute past nine, so the daily job has become due since the
    // first tick at 8:00. The sheet still holds the plan it made before this run.
    scheduler.tick();
    VOREL_WAIT_UNTIL(ended.count() == 1 && service->running().isEmpty(), 30000);
    ASSERT_TRUE(service->tasks().first().lastRun.has_value());
    const QString automaticLine = service->tasks().first().lastRun->statusLine();
    EXPECT_TRUE(automaticLine.endsWith(u" · 1 added · 0 updated · 0 archived"_s)) << automaticLine.toStdString();
    EXPECT_EQ(TestFiles::readFile(daily.targetPath + u"/a.txt"_s), "new here");

    // The plan still lists a.txt, which has meanwhile arrived. The run has to notice that the item
    // is already there and end without copying it again.
    QTest::mouseClick(sheet->findChild<QPushButton*>(u"sync"_s), Qt::LeftButton);
    EXPECT_FALSE(view->sheet().has_value());
    VOREL_WAIT_UNTIL(ended.count() == 2 && service->running().isEmpty(), 30000);
    EXPECT_EQ(TestFiles::readFile(daily.targetPath + u"/a.txt"_s), "new here");
    QLabel* last = nullptr;
    QLabel* nothingLeft = nullptr;
    VOREL_WAIT_UNTIL(row(daily) && (last = FolderSyncView::rowPart<QLabel>(row(daily), "lastRun"))
                         && (nothingLeft = FolderSyncView::rowPart<QLabel>(row(daily), "nothingLeft")),
                     10000);
    EXPECT_EQ(last->text(), automaticLine) << "the line of the run that did the work stays";
    // The part before the first " · " is the run's time. It is taken from the earlier line and
    // followed by the sentence for the 1 item of the outdated plan.
    EXPECT_EQ(nothingLeft->text(),
              automaticLine.section(u" · "_s, 0, 0) + u" · Nothing was left to do: 1 item was already there."_s);

    // The task's next run that does something takes the line away.
    TestFiles::writeFile(QFile::encodeName(daily.sourcePath + u"/b.txt"_s), "later");
    // The task is taken from the service, as the local `daily` is the copy made before any run and
    // knows nothing of the last one.
    service->runAutomatically(service->tasks().first());
    VOREL_WAIT_UNTIL(ended.count() == 3 && service->running().isEmpty(), 30000);
    VOREL_WAIT_UNTIL(row(daily) && FolderSyncView::rowPart<QLabel>(row(daily), "lastRun")
                         && FolderSyncView::rowPart<QLabel>(row(daily), "lastRun")->text().endsWith(
                             u" · 1 added · 0 updated · 0 archived"_s),
                     10000);
    EXPECT_EQ(FolderSyncView::rowPart<QLabel>(row(daily), "nothingLeft"), nullptr);
}

// A task name and a source path that hold a line break show it as its mark
// in each one-line place of the sync windows; tooltips keep them whole.
TEST_F(FolderSyncViewTest, ALineBreakInATaskNameOrItsPathShowsAsItsMark)
{
    // The folder's own name holds the line break, so the source and the target path both contain
    // one on disk.
    SyncTask broken = task(u"line\nbreak"_s);
    broken.name = u"Photos\nBackup"_s;
    service->update(broken);
    const QString copied = broken.targetPath + u"/a.txt"_s;
    TestFiles::writeFile(QFile::encodeName(copied), "a");
    // The record lists a copied file that does exist on the target, which gives the Activity tab a
    // change that can be undone and therefore an Undo button to click.
    ActivityRecord run(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), ActivityRecord::Origin::sync, broken.id,
                       broken.name, ActivityRecord::Trigger::manual,
                       {ActivityRecord::Change(ActivityRecord::Change::Kind::copied,
                                               QUrl::fromLocalFile(broken.sourcePath + u"/a.txt"_s),
                                               QUrl::fromLocalFile(copied), std::nullopt)},
                       1, {}, {}, false);
    log->record(run);
    open();

    QTest::mouseClick(FolderSyncView::rowPart<QPushButton>(row(broken), "check"), Qt::LeftButton);
    ASSERT_NE(view->sheetDialog(), nullptr);
    auto* sheet = view->sheetDialog()->findChild<SyncCheckView*>();
    ASSERT_NE(sheet, nullptr);
    auto* heading = sheet->findChild<QLabel*>(u"title"_s);
    auto* pathLine = sheet->findChild<QLabel*>(u"subtitle"_s);
    // The three texts are copied while the sheet is open, because its widgets do not outlive the
    // setSheet() call below.
    const QString windowTitle = view->sheetDialog()->windowTitle();
    const QString headingText = heading->text();
    const QString pathText = pathLine->text();
    EXPECT_EQ(heading->toolTip(), broken.name);
    EXPECT_TRUE(pathLine->toolTip().contains(u"line\nbreak"_s));
    view->setSheet(std::nullopt);

    QTest::mouseClick(view->tabButton(FolderSyncView::Tab::activity), Qt::LeftButton);
    QPushButton* undo = nullptr;
    VOREL_WAIT_UNTIL((undo = view->activityView()->findChild<QPushButton*>(u"undo"_s)) != nullptr, 10000);
    QTest::mouseClick(undo, Qt::LeftButton);
    ASSERT_NE(view->activityView()->confirmation(), nullptr);
    const QString question = view->activityView()->confirmation()->findChild<QLabel*>(u"title"_s)->text();

    struct Place {
        const char* where;
        QString shown;
        QString expected; // what it holds, marked
    };
    const Place places[] = {
        {"the check sheet's heading", headingText, u"Photos⏎Backup"_s},
        {"its path line", pathText, u"line⏎break"_s},
        {"its window title", windowTitle, u"Photos⏎Backup"_s},
        {"the Undo question", question, u"Undo “Photos⏎Backup” from"_s},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.where);
        // Looks for the marked name within the text, since the path line and the question hold
        // more than that. The second check is separate because a text could show the mark in one
        // spot and still break the line in another.
        EXPECT_TRUE(place.shown.contains(place.expected)) << place.shown.toStdString();
        EXPECT_FALSE(place.shown.contains(u'\n'));
    }
}

} // namespace
