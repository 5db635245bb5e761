/*
 * Runs whole windows through RuduzovaWindowController: their placement, colours, closing, layout
 * switching, undo, and the titles and labels that follow the current folder. Several of the
 * objects involved are shared by the whole process (preferences, appearance, FileUndo,
 * ActivityLog, OperationCenter), so tests put the state they depend on into a known form first.
 * The longest tests run real transfers to a second file system and follow one run through the
 * job's result, its activity record, the undo step and finally the files on disk.
 */
#include "app/window/RuduzovaWindowController.h"

#include "tests/app/explorer/WindowFixture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/FaultyPlaceIO.h"
#include "tests/support/SecondVolume.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WaitUntil.h"

#include "app/activity/ActivityLogView.h"
#include "app/activity/UndoConfirmation.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/fileops/ActivityLog.h"
#include "app/fileops/FileUndo.h"
#include "app/fileops/OperationCenter.h"
#include "app/fileops/TransferCards.h"
#include "app/fileops/TransferWindowView.h"
#include "app/looks/WrappedLinesLabel.h"
#include "core/platform/FileOps.h"
#include "core/transfer/TransferPlanner.h"
#include "app/filelist/FileTableView.h"
#include "app/window/PaneView.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/window/ThemedRuduzovaView.h"
#include "app/platform/Appearance.h"
#include "core/platform/UserDefaults.h"
#include "app/window/RuduzovaView.h"
#include "app/window/TabBar.h"
#include "app/window/ViewMenus.h"
#include "app/sidebar/views/NavRow.h"
#include "app/terminal/TerminalPanelView.h"
#include "app/window/FolderSearchField.h"
#include "app/window/InspectorView.h"
#include "app/window/TerminalDrawer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QAbstractButton>
#include <QPushButton>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

class RuduzovaWindowControllerTest : public WindowFixture {
protected:
    // The style is set after the base fixture is ready, so each test starts from the windows11
    // look whatever an earlier one chose.
    void SetUp() override
    {
        WindowFixture::SetUp();
        RuduzovaPreferences::shared().setStyle(RuduzovaStyle::windows11);
    }
    // The forced dark or light setting lives in a shared object and would leak into later tests.
    // Passing nullopt removes it, and this happens before the base fixture is taken down.
    void TearDown() override
    {
        Appearance::shared().setDarkForTesting(std::nullopt);
        WindowFixture::TearDown();
    }

    // The callback adds one to the caller's counter whenever the controller reports its closing.
    // Without a counter it does nothing; with one, the int must outlive the controller, because
    // only its address is captured.
    std::unique_ptr<RuduzovaWindowController> makeController(int* closes = nullptr)
    {
        return std::make_unique<RuduzovaWindowController>(makeWindow(), nullptr,
                                                          [closes](RuduzovaWindowController*) {
                                                              if (closes)
                                                                  ++*closes;
                                                          });
    }
    // The activity list's row of the run; none when it is not listed.
    static QWidget* activityRow(ActivityLogView& activity, const QUuid& run)
    {
        // A row is recognised by its object name, which is the run's id without braces. Items that
        // have no widget are passed over.
        for (int i = 0; i < activity.list()->count(); ++i)
            if (QWidget* shown = activity.list()->itemWidget(activity.list()->item(i));
                shown && shown->objectName() == run.toString(QUuid::WithoutBraces))
                return shown;
        return nullptr;
    }
    // Shows the activity list and returns the run's row once its counts read
    // as given and its Undo is offered; null (with the failure recorded) else.
    static QWidget* shownRowOfferingUndo(ActivityLogView& activity, const QUuid& run, const QString& counts)
    {
        activity.show();
        if (!QTest::qWaitForWindowExposed(&activity)) {
            // The ASSERT macros contain a plain return and so cannot be used in a function that
            // returns a value. Recording the failure and returning null lets the caller stop with
            // its own ASSERT_TRUE.
            ADD_FAILURE() << "the activity list was never shown";
            return nullptr;
        }
        QWidget* row = activityRow(activity, run);
        if (!row) {
            ADD_FAILURE() << "the run has no row in the activity list";
            return nullptr;
        }
        EXPECT_EQ(row->findChild<QLabel*>(u"counts"_s)->text(), counts);
        auto* undo = row->findChild<QPushButton*>(u"undo"_s);
        // A missing button and a disabled one count the same: in neither case could the test go on
        // to click Undo.
        if (!undo || !undo->isEnabled()) {
            ADD_FAILURE() << "the run's row offers no Undo";
            return nullptr;
        }
        return row;
    }
    static QColor background(const RuduzovaWindowController& controller)
    {
        return controller.window()->palette().color(QPalette::Window);
    }
};

TEST_F(RuduzovaWindowControllerTest, TheFirstWindowIsCentredAndTheNextOpensWhereTheLastClosed)
{
    // Centring applies when no frame has been stored, so a value left in the defaults would make
    // the rest of the test meaningless.
    ASSERT_FALSE(UserDefaults::standard().dataValue(RuduzovaWindowController::frameKey()));
    auto first = makeController();
    QMainWindow* window = first->window();
    EXPECT_EQ(window->size(), QSize(1100, 700));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // One pixel of tolerance covers the integer rounding in QRect::center() when the window and
    // the screen differ in odd sizes.
    EXPECT_LE(std::abs(window->geometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(window->geometry().center().y() - screen.center().y()), 1);

    first->showAndActivate();
    window->setGeometry(40, 50, 900, 600);
    // The geometry is read back instead of reusing the requested numbers, since the platform may
    // adjust them. Closing stores it, and the second controller picks it up while the first still
    // exists.
    const QRect moved = window->geometry();
    window->close();

    auto second = makeController();
    EXPECT_EQ(second->window()->geometry(), moved);
}

TEST_F(RuduzovaWindowControllerTest, TheWindowCannotShrinkBelowItsContent)
{
    auto controller = makeController();
    controller->showAndActivate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    // Asks for far less than the content allows. The result is compared with "at least", because
    // the frame may need more room than the bare content.
    controller->window()->resize(200, 100);
    QCoreApplication::processEvents();
    EXPECT_GE(controller->window()->width(), RuduzovaView::minimumContentSize.width());
    EXPECT_GE(controller->window()->height(), RuduzovaView::minimumContentSize.height());
}

TEST_F(RuduzovaWindowControllerTest, EveryWindowFollowsTheLookAndOnlyModernLooksFollowADarkDesktop)
{
    // Forced before the controllers are made, so that the very first palette is already the dark
    // one.
    Appearance::shared().setDarkForTesting(true);
    auto first = makeController();
    auto second = makeController();
    const QColor darkSurface = RuduzovaPalette::of(RuduzovaStyle::windows11).surface.resolved(true);
    EXPECT_EQ(background(*first), darkSurface);

    RuduzovaPreferences::shared().setStyle(RuduzovaStyle::windows7);
    const QColor lightSurface = RuduzovaPalette::of(RuduzovaStyle::windows7).surface.resolved(false);
    // The desktop is still dark here, yet both windows must turn light: windows7 ignores the dark
    // setting. Text lightness below 128, on a scale of 0 to 255, means dark text, so the text
    // colour has to change along with the surface.
    for (const auto* controller : {first.get(), second.get()}) {
        EXPECT_EQ(background(*controller), lightSurface);
        EXPECT_LT(controller->window()->palette().color(QPalette::WindowText).lightness(), 128);
    }

    // Going back to windows11 without touching the appearance shows that the dark setting was only
    // ignored under the older look, not lost.
    RuduzovaPreferences::shared().setStyle(RuduzovaStyle::windows11);
    for (const auto* controller : {first.get(), second.get()}) {
        EXPECT_EQ(background(*controller), darkSurface);
        EXPECT_GT(controller->window()->palette().color(QPalette::WindowText).lightness(), 128);
    }

    auto* content = qobject_cast<ThemedRuduzovaView*>(first->window()->centralWidget());
    ASSERT_TRUE(content);
    // The palette is expected to change at once, while the content is rebuilt later and is
    // therefore waited for. Counting from here leaves out the builds caused by the style changes
    // above.
    const int builds = content->buildCount();
    Appearance::shared().setDarkForTesting(false);
    EXPECT_EQ(background(*first), RuduzovaPalette::of(RuduzovaStyle::windows11).surface.resolved(false));
    VOREL_WAIT_UNTIL(content->buildCount() == builds + 1);
}

TEST_F(RuduzovaWindowControllerTest, ClosingEndsTheDrawerShellAndTheTerminalTabsThenReports)
{
    int closes = 0;
    auto controller = makeController(&closes);
    RuduzovaModel& model = controller->model();
    model.toggleDrawer();
    settle();
    // Keeping a shared pointer to the session lets its shell be looked up now and compared after
    // the model has dropped it.
    const std::shared_ptr<TerminalSession> drawer = model.drawerSession();
    ASSERT_TRUE(drawer);
    model.openBuiltInTerminal(folder("a"));
    model.openBuiltInTerminal(folder("b"));
    settle();
    // The drawer's session is not part of terminalSessions(), so two opened terminals give two,
    // and the drawer's shell has to be added to the list separately.
    ASSERT_EQ(model.terminalSessions().size(), 2);
    // The shells are collected before closing, because afterwards the model no longer leads to
    // them. The shared pointers keep them readable for the checks.
    QList<std::shared_ptr<FakeShell>> shells{shellOf(drawer)};
    for (const std::shared_ptr<TerminalSession>& session : model.terminalSessions())
        shells.append(shellOf(session));

    controller->showAndActivate();
    controller->window()->close();

    for (const std::shared_ptr<FakeShell>& shell : shells) {
        ASSERT_TRUE(shell);
        // Exactly one termination: zero would leave a shell running after its window, and two
        // would mean that two paths both end it.
        EXPECT_EQ(shell->terminations, 1);
    }
    EXPECT_FALSE(model.drawerSession());
    EXPECT_EQ(closes, 1);
}

TEST_F(RuduzovaWindowControllerTest, UndoInAnyWindowActsOnTheSharedHistory)
{
    auto first = makeController();
    auto second = makeController();
    int undone = 0;
    // Steps left by other tests would keep Undo enabled after the single trigger below and break
    // the last expectation.
    FileUndo::shared().manager().removeAllSteps();
    FileUndo::shared().manager().registerUndo(QStringLiteral("Copy"), [&undone] { ++undone; });
    EXPECT_TRUE(second->undoAction()->isEnabled());
    EXPECT_FALSE(second->redoAction()->isEnabled());
    second->undoAction()->trigger();
    EXPECT_EQ(undone, 1);
    // The step was taken through the second window, yet the first window's action is disabled as
    // well, so both follow the one shared history.
    EXPECT_FALSE(first->undoAction()->isEnabled());
}

// The layout entries of the command bar's View menu replace the window's
// content, which holds the menu's own button: the click on the entry must
// end inside a menu that still exists.
TEST_F(RuduzovaWindowControllerTest, TheViewMenuSwitchesTheLayoutThroughItsOwnEntry)
{
    auto controller = makeController();
    controller->showAndActivate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    // The first two entries replace the explorer. The third names the layout that is already set
    // by then, so it checks that choosing the current layout also closes the menu and leaves the
    // explorer in place.
    for (const QString& title : {QStringLiteral("Two-Panel Commander"), QStringLiteral("DOS Text Mode"),
                                 QStringLiteral("Ruduzova")}) {
        SCOPED_TRACE(title.toStdString());
        // Looked up anew for each entry, since the button belongs to the content that the previous
        // switch replaced.
        auto* button = controller->window()->findChild<ViewOptionsButton*>();
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        // QPointer becomes null by itself when the menu is destroyed. That makes the wait for the
        // menu's end possible without touching a dead object.
        QPointer<QMenu> menu = button->menu();
        ASSERT_TRUE(menu);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QAction* entry = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == title)
                entry = action;
        ASSERT_NE(entry, nullptr);
        // A real click at the entry's position is needed here. Calling trigger() would skip the
        // menu's own mouse handling, which is the code still running when the layout changes.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        // The menu must survive the click but not linger: it has to be deleted some time after
        // control has returned from it.
        VOREL_WAIT_UNTIL(menu.isNull());
        if (title == QStringLiteral("Ruduzova")) {
            VOREL_WAIT_UNTIL(controller->window()->findChild<RuduzovaView*>() != nullptr);
            EXPECT_EQ(RuduzovaPreferences::shared().layout(), RuduzovaLayout::ruduzova);
        } else {
            VOREL_WAIT_UNTIL(controller->window()->findChild<RuduzovaView*>() == nullptr);
            // The placeholder layouts have no command bar: back to the explorer for the next entry.
            RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
            VOREL_WAIT_UNTIL(controller->window()->findChild<ViewOptionsButton*>() != nullptr);
        }
    }
}

// Follows one file into the Trash and back, and checks that the keyboard undo and the activity
// list share one state, so the same run cannot be undone a second time from the list.
TEST_F(RuduzovaWindowControllerTest, ARunUndoneWithTheKeysIsNoLongerOfferedForUndo)
{
    FileUndo::shared().manager().removeAllSteps();
    QFile file(root + u"/home/draft.txt"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QUrl draft = QUrl::fromLocalFile(file.fileName());
    auto controller = makeController();
    QMainWindow* window = controller->window();
    window->show();
    QApplication::setActiveWindow(window);
    // Key presses reach window shortcuts only while the window is active, so the test stops here
    // if activation fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    PaneModel& pane = controller->model().pane(0).active();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.items().size() == 1; }, vorelWaitMilliseconds(10000)));
    auto* view = window->findChild<RuduzovaView*>();
    ASSERT_TRUE(view);
    FileTableView* table = view->paneView(0)->body()->table();
    ASSERT_TRUE(table);
    // The selection is set through the model and the focus on the table, because the key press
    // below acts on what is selected in the focused list.
    pane.setSelection({draft});
    table->setFocus();

    // Into the Trash with the keys: the activity list offers the run for undo.
    const qsizetype runsBefore = ActivityLog::shared().records().size();
    QTest::keyClick(table, Qt::Key_Delete, Qt::ControlModifier);
    // Waits for the log to grow beyond its earlier size, not for a fixed count, since the shared
    // log may already hold records.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ActivityLog::shared().records().size() > runsBefore; }, vorelWaitMilliseconds(10000)));
    const ActivityRecord run = ActivityLog::shared().records().last();
    ActivityLogView activity(ActivityLog::shared(), std::nullopt);
    // Searches the list on each call and keeps no row pointer, because the list may rebuild its
    // rows when a record changes.
    const auto rowOfRun = [&]() -> QWidget* {
        for (int i = 0; i < activity.list()->count(); ++i)
            if (QWidget* row = activity.list()->itemWidget(activity.list()->item(i));
                row && row->objectName() == run.id.toString(QUuid::WithoutBraces))
                return row;
        return nullptr;
    };
    ASSERT_TRUE(rowOfRun());
    EXPECT_TRUE(rowOfRun()->findChild<QPushButton*>(u"undo"_s));

    // Ctrl+Z in the window puts it back; the run is undone in the list too.
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(QFile::exists(file.fileName()));
    EXPECT_TRUE(ActivityLog::shared().records().last().undone);
    // The record is marked at once, but the list redraws later. The wait looks for the "undone"
    // label first, so the missing button is then checked on a refreshed row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOfRun() && rowOfRun()->findChild<QLabel*>(u"undone"_s); }, vorelWaitMilliseconds(5000)));
    EXPECT_FALSE(rowOfRun()->findChild<QPushButton*>(u"undo"_s));
}

// A folder moved to another disk while another program changed one of its
// files: the file stays with its edit and the rest moved. The card and the
// activity list count the move and name what stayed, and Ctrl+Z undoes this
// move, not the one before it: what moved goes back around the changed file,
// whose copy from before the edit stays where the move put it.
// A folder moved to another disk while another program edits one of its
// files: the record is the move, naming what stayed, and either way to undo
// (Ctrl+Z in the window, the Activity window's Undo) takes this move back
// into the folder that kept the edit.
TEST_F(RuduzovaWindowControllerTest, AMoveThatKeptAChangedFileIsTheMoveUndoTakesBack)
{
    // Paths are handled as bytes, the form that the plain file calls below take; encodePath() and
    // decodePath() convert between these and QString.
    const QByteArray scratch = FileOps::encodePath(root);
    // The move has to cross file systems so that it is done as copy, then removal; within one file
    // system a rename would leave no moment for the edit. The object stays alive for both rounds
    // because its folder is the target.
    const SecondVolume otherDisk(scratch, scratch);
    if (!otherDisk.unavailable.isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: no second file system: " << otherDisk.unavailable.toStdString();
    OperationCenter& center = OperationCenter::shared();
    // Appending only queues a job. Starting the queue is a separate call, and the job then runs on
    // its own until isActive() turns false.
    const auto start = [&center](const std::shared_ptr<TransferJob>& job) {
        center.append(job);
        center.startQueuedTransferJobs();
    };
    enum class Way { ctrlZ, activityWindow };
    for (const Way way : {Way::ctrlZ, Way::activityWindow}) {
        const QByteArray wayName = way == Way::ctrlZ ? "ctrlz" : "activity";
        SCOPED_TRACE(wayName.constData());
        // Clears the shared history, so the earlier move and the move under test are the only
        // steps in this round.
        FileUndo::shared().manager().removeAllSteps();
        // Each way works in folders of its own, such as "ctrlz/home" and "activity/home", so files
        // left by the first round cannot satisfy checks in the second.
        const QByteArray home = scratch + '/' + wayName + "/home";
        const QString homeText = FileOps::decodePath(home);
        const QByteArray away = otherDisk.folder + '/' + wayName;
        ASSERT_TRUE(QDir().mkpath(FileOps::decodePath(away)));
        ASSERT_TRUE(QDir().mkpath(homeText));

        // The command before: a move within the disk.
        TestFiles::writeFile(home + "/earlier.txt", "earlier");
        const QByteArray earlierFolder = scratch + '/' + wayName + "/a";
        ASSERT_TRUE(QDir().mkpath(FileOps::decodePath(earlierFolder)));
        // This move puts a known step beneath the one under test. If Undo picked the wrong step,
        // earlier.txt would return to home, which the checks near the end of the loop would
        // notice.
        const auto earlierPlan = TransferPlanner::plan(TransferKind::move, {TestFiles::url(home + "/earlier.txt")},
                                                       TestFiles::url(earlierFolder));
        ASSERT_TRUE(earlierPlan.has_value());
        const auto earlier = std::make_shared<TransferJob>(*earlierPlan, true);
        start(earlier);
        VOREL_WAIT_UNTIL(!earlier->isActive());
        ASSERT_EQ(TestFiles::readFile(FileOps::decodePath(earlierFolder + "/earlier.txt")), "earlier");
        // A finished job stays in the centre until dismissed. Removing it here is what makes the
        // count of exactly one card below correct.
        center.dismiss(earlier->id());

        // The move: its copy is made, then c.txt is edited before the originals go.
        ASSERT_EQ(::mkdir(QByteArray(home + "/album").constData(), 0755), 0);
        ASSERT_EQ(::mkdir(QByteArray(home + "/album/sub").constData(), 0755), 0);
        // Each file holds its own relative path as content, so "album/sub/c.txt" found in a file
        // proves which original it came from and that it predates the edit.
        for (const QByteArray name : {"album/a.txt", "album/b.txt", "album/sub/c.txt", "album/sub/d.txt"})
            TestFiles::writeFile(home + '/' + name, name);
        const auto plan = TransferPlanner::plan(TransferKind::move, {TestFiles::url(home + "/album")},
                                                TestFiles::url(away));
        ASSERT_TRUE(plan.has_value());
        // Declared before the job, so it is destroyed after it; the engine only gets its address
        // and uses it while the job runs.
        FaultyPlaceIO placing;
        placing.holdAtCall = 1; // the copy's rename into its place
        const auto job = std::make_shared<TransferJob>(*plan, true);
        job->engine().setPlaceIO(&placing);
        const qsizetype runsBefore = ActivityLog::shared().records().size();
        start(job);
        // The order matters: wait until the copy is complete and held just before its rename, edit
        // the original, then let go. An edit made earlier would be copied along, and one made
        // after the release would race with the removal.
        placing.waitUntilHeld();
        TestFiles::writeFile(home + "/album/sub/c.txt", "edited meanwhile");
        placing.release();
        VOREL_WAIT_UNTIL(!job->isActive(), 20000);

        const QByteArray arrived = away + "/album";
        ASSERT_TRUE(job->result().has_value());
        // The whole folder gives one record although c.txt stayed behind, so undo and the activity
        // list both treat the run as one move of "album".
        EXPECT_EQ(job->result()->records,
                  (QList<TransferRecord>{{TestFiles::url(home + "/album"), TestFiles::url(arrived)}}));
        const QString stayed = u"1 items changed while the move ran and stay where they are: album/sub/c.txt"_s;
        // contentsBelow() lists folders with "/" as their content. What remains is c.txt with its
        // edit and the folder it needs; the three unchanged files are gone from the source.
        EXPECT_EQ(TestFiles::contentsBelow(homeText + u"/album"_s),
                  (QMap<QString, QByteArray>{{u"sub"_s, "/"}, {u"sub/c.txt"_s, "edited meanwhile"}}));

        // The card: moved, the line naming what stayed, no retry.
        {
            TransferWindowView panel(center);
            panel.rebuild();
            const QList<LocalTransferCard*> cards = panel.findChildren<LocalTransferCard*>();
            ASSERT_EQ(cards.size(), 1);
            const auto label = [&](const QString& name) {
                auto* found = cards.first()->findChild<QLabel*>(name);
                return found ? found->text() : u"<none>"_s;
            };
            EXPECT_EQ(label(u"title"_s), u"Moved 1 items"_s);
            EXPECT_EQ(label(u"summary"_s), u"1 of 1 done · last done: album"_s);
            auto* lines = cards.first()->findChild<QListWidget*>(u"failures"_s);
            ASSERT_NE(lines, nullptr);
            ASSERT_EQ(lines->count(), 1);
            // The full line is read from the item's user data, not from its visible text. The card
            // joins name and message with a dash, whereas the record's note below uses a colon.
            EXPECT_EQ(lines->item(0)->data(Qt::UserRole).toString(), u"album — "_s + stayed);
            EXPECT_EQ(cards.first()->findChild<QAbstractButton*>(u"Retry the remaining items"_s), nullptr);
        }

        // The activity list: the move counted, what stayed named, Undo offered.
        ASSERT_EQ(ActivityLog::shared().records().size(), runsBefore + 1);
        const ActivityRecord run = ActivityLog::shared().records().last();
        ASSERT_EQ(run.changes.size(), 1);
        EXPECT_EQ(run.changes.first().from, homeText + u"/album"_s);
        EXPECT_EQ(run.changes.first().to, FileOps::decodePath(arrived));
        // keptOriginal marks that something stayed at the source. The run still counts as a
        // success: the reason goes into the notes and the failures stay empty.
        EXPECT_TRUE(run.changes.first().keptOriginal);
        EXPECT_TRUE(run.failures.isEmpty());
        EXPECT_EQ(run.notes, QStringList{u"album: "_s + stayed});
        ActivityLogView activity(ActivityLog::shared(), std::nullopt);
        QWidget* row = shownRowOfferingUndo(activity, run.id, u"1 changes"_s);
        ASSERT_TRUE(row);
        auto* reasons = row->findChild<WrappedLinesLabel*>(u"failures"_s);
        ASSERT_TRUE(reasons);
        EXPECT_EQ(reasons->fullText(), u"album: "_s + stayed);
        auto* undo = row->findChild<QPushButton*>(u"undo"_s);

        // Taken after the move itself and before the undo, so the one extra job found later must
        // be the undo's own.
        const qsizetype jobsBefore = center.jobs().size();
        if (way == Way::ctrlZ) {
            // Ctrl+Z in the window undoes this move, by a move job back to this disk.
            activity.hide();
            // This controller is made after the move finished, so its Undo can only know the step
            // through the shared history.
            auto controller = makeController();
            QMainWindow* window = controller->window();
            window->show();
            QApplication::setActiveWindow(window);
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
        } else {
            // The row's Undo, then the sheet's: the folder goes back into the
            // one that kept the edit.
            QTest::mouseClick(undo, Qt::LeftButton);
            // The row's button only opens a confirmation; nothing is moved until the sheet's own
            // button is clicked.
            UndoConfirmation* sheet = activity.confirmation();
            ASSERT_NE(sheet, nullptr);
            VOREL_WAIT_UNTIL(sheet->isVisible());
            ASSERT_EQ(sheet->list()->count(), 1);
            // "Put back album " is exactly 15 characters long. The rest of the line is left out of
            // the comparison.
            EXPECT_EQ(sheet->list()->item(0)->text().left(15), u"Put back album "_s);
            ASSERT_TRUE(sheet->undoButton()->isEnabled());
            QTest::mouseClick(sheet->undoButton(), Qt::LeftButton);
        }
        // Asserted without a wait: either way must have queued its job by the time the key press
        // or click returns. Only the job's end is waited for.
        ASSERT_EQ(center.jobs().size(), jobsBefore + 1);
        const std::shared_ptr<TransferJob> back = center.jobs().last();
        VOREL_WAIT_UNTIL(!back->isActive(), 20000);
        EXPECT_FALSE(back->hasFailures());
        // The undo merges into the folder that was left behind: a.txt, b.txt and d.txt return, and
        // c.txt keeps "edited meanwhile" because its place is taken.
        EXPECT_EQ(TestFiles::contentsBelow(homeText + u"/album"_s),
                  (QMap<QString, QByteArray>{{u"a.txt"_s, "album/a.txt"},
                                             {u"b.txt"_s, "album/b.txt"},
                                             {u"sub"_s, "/"},
                                             {u"sub/c.txt"_s, "edited meanwhile"},
                                             {u"sub/d.txt"_s, "album/sub/d.txt"}}));
        // The copy of c.txt from before the edit stays on the other disk with the folder around
        // it. Neither version of the file is lost, and the job above still reports no failure.
        EXPECT_EQ(TestFiles::contentsBelow(FileOps::decodePath(arrived)),
                  (QMap<QString, QByteArray>{{u"sub"_s, "/"}, {u"sub/c.txt"_s, "album/sub/c.txt"}}));
        EXPECT_EQ(TestFiles::readFile(FileOps::decodePath(earlierFolder + "/earlier.txt")), "earlier") << "the move before stays done";
        EXPECT_FALSE(TestFiles::exists(home + "/earlier.txt"));
        EXPECT_TRUE(ActivityLog::shared().records().last().undone);
        if (way == Way::ctrlZ) {
            // One step was used up and the earlier move is now on top, still waiting to be undone.
            EXPECT_EQ(FileUndo::shared().manager().undoActionName(), u"Move"_s) << "the move before is next";
        }
        if (way == Way::activityWindow) {
            ASSERT_NE(activity.resultAlert(), nullptr);
            activity.resultAlert()->close();
        }
        // Both jobs are removed from the shared centre, or the next round would find more than one
        // card.
        center.dismiss(job->id());
        center.dismiss(back->id());
    }
}

// A move to another disk whose copy arrived but whose original could not be
// removed (here a file made immutable): its record holds the copy it made,
// and either way to undo (Ctrl+Z in the window, the Activity window's Undo)
// takes back that copy, to the Trash, never the move before it; a redo
// brings the copy back.
TEST_F(RuduzovaWindowControllerTest, AMoveWhoseOriginalStayedIsTheMoveUndoTakesBack)
{
    const QByteArray scratch = FileOps::encodePath(root);
    const SecondVolume otherDisk(scratch, scratch);
    if (!otherDisk.unavailable.isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: no second file system: " << otherDisk.unavailable.toStdString();
    OperationCenter& center = OperationCenter::shared();
    // Plans, queues and runs one transfer and returns the finished job, whether it succeeded or
    // not. EXPECT is used inside because the lambda returns a value, which rules out ASSERT.
    const auto run = [&center](TransferKind kind, const QByteArray& source, const QByteArray& into) {
        const auto plan = TransferPlanner::plan(kind, {TestFiles::url(source)}, TestFiles::url(into));
        EXPECT_TRUE(plan.has_value());
        const auto job = std::make_shared<TransferJob>(*plan, true);
        center.append(job);
        center.startQueuedTransferJobs();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !job->isActive(); }, vorelWaitMilliseconds(20000)));
        return job;
    };
    // Finds the action by its shortcut, since its text is the thing to be checked and changes with
    // the step on top. A window without such an action gives "<no Undo>".
    const auto undoText = [](QMainWindow* window) {
        for (QAction* action : window->actions())
            if (action->shortcut() == QKeySequence(QKeySequence::Undo))
                return action->text();
        return u"<no Undo>"_s;
    };
    enum class Way { ctrlZ, activityWindow };
    for (const Way way : {Way::ctrlZ, Way::activityWindow}) {
        const QByteArray wayName = way == Way::ctrlZ ? "ctrlz" : "activity";
        SCOPED_TRACE(wayName.constData());
        FileUndo::shared().manager().removeAllSteps();
        // The "stayed-" prefix gives each way its own pair of folders; the confirmation line
        // checked further down ends in this folder name.
        const QByteArray home = scratch + "/stayed-" + wayName;
        const QByteArray away = otherDisk.folder + "/stayed-" + wayName;
        ASSERT_TRUE(QDir().mkpath(FileOps::decodePath(home)));
        ASSERT_TRUE(QDir().mkpath(FileOps::decodePath(away)));

        // The command before: b.txt moved onto the other disk.
        TestFiles::writeFile(home + "/b.txt", "bbb");
        const auto earlier = run(TransferKind::move, home + "/b.txt", away);
        ASSERT_FALSE(earlier->hasFailures());
        ASSERT_EQ(TestFiles::readFile(FileOps::decodePath(away + "/b.txt")), "bbb");
        // The id is kept because the record has to be found again after the undo, when it is no
        // longer the last one in the log.
        const QUuid earlierRun = ActivityLog::shared().records().last().id;
        center.dismiss(earlier->id());

        // The move: q.txt is copied, but the original cannot be removed.
        TestFiles::writeFile(home + "/q.txt", "qqq");
        // An immutable file can be read but not deleted, so the copy succeeds and the removal
        // fails. Setting the flag needs privileges and a file system that supports it, hence the
        // skip.
        if (!TestFiles::setImmutable(home + "/q.txt", true))
            GTEST_SKIP() << "SKIPPED LOUDLY: no immutable files here (root on a file system that has the flag)";
        const auto job = run(TransferKind::move, home + "/q.txt", away);
        // The flag is cleared before any check on the result can end the test, so the file can be
        // deleted again when the scratch folder is cleaned up.
        ASSERT_TRUE(TestFiles::setImmutable(home + "/q.txt", false));
        ASSERT_TRUE(job->result().has_value());
        ASSERT_EQ(job->result()->failures.size(), 1);
        EXPECT_TRUE(job->result()->failures.first().message.startsWith(u"q.txt was copied, but the original could not be removed."_s))
            << job->result()->failures.first().message.toStdString();
        // Both places hold the file now. That is why undoing means removing the copy: moving it
        // back would meet the original still in its place.
        EXPECT_EQ(TestFiles::readFile(FileOps::decodePath(away + "/q.txt")), "qqq");
        EXPECT_EQ(TestFiles::readFile(FileOps::decodePath(home + "/q.txt")), "qqq");

        // The record holds the copy the move made; Undo is offered.
        const ActivityRecord record = ActivityLog::shared().records().last();
        ASSERT_NE(record.id, earlierRun);
        ASSERT_EQ(record.changes.size(), 1);
        // The change is logged as a copy although the command was a move, because the original
        // never left. This kind fits what Undo does below: it takes the copy away and starts no
        // transfer.
        EXPECT_EQ(record.changes.first().kind, ActivityRecord::Change::Kind::copied);
        EXPECT_EQ(record.changes.first().from, FileOps::decodePath(home + "/q.txt"));
        EXPECT_EQ(record.changes.first().to, FileOps::decodePath(away + "/q.txt"));
        ActivityLogView activity(ActivityLog::shared(), std::nullopt);
        // The run shows up in both counts: one change for the copy that was made and one failure
        // for the original that could not be removed.
        QWidget* row = shownRowOfferingUndo(activity, record.id, u"1 changes · 1 failed"_s);
        ASSERT_TRUE(row);
        auto* undo = row->findChild<QPushButton*>(u"undo"_s);

        const qsizetype jobsBefore = center.jobs().size();
        auto controller = makeController();
        QMainWindow* window = controller->window();
        if (way == Way::ctrlZ) {
            activity.hide();
            window->show();
            QApplication::setActiveWindow(window);
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            // The step keeps the name of the user's command, "Move", even though its record holds
            // a copy.
            EXPECT_EQ(undoText(window), u"Undo Move"_s);
            QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
        } else {
            QTest::mouseClick(undo, Qt::LeftButton);
            UndoConfirmation* sheet = activity.confirmation();
            ASSERT_NE(sheet, nullptr);
            VOREL_WAIT_UNTIL(sheet->isVisible());
            ASSERT_EQ(sheet->list()->count(), 1);
            const QString line = sheet->list()->item(0)->text();
            // The folder name can be written out because only the activity way reaches this
            // branch. The middle of the line, which depends on the scratch location, is not
            // compared.
            EXPECT_TRUE(line.startsWith(u"Take away the copy "_s) && line.endsWith(u"/stayed-activity/q.txt"_s))
                << line.toStdString();
            ASSERT_TRUE(sheet->undoButton()->isEnabled());
            QTest::mouseClick(sheet->undoButton(), Qt::LeftButton);
        }
        // This move's copy went to the Trash; its original and the move before stay.
        EXPECT_FALSE(TestFiles::exists(away + "/q.txt"));
        EXPECT_EQ(TestFiles::readFile(FileOps::decodePath(home + "/q.txt")), "qqq");
        EXPECT_EQ(center.jobs().size(), jobsBefore) << "nothing is moved back";
        EXPECT_EQ(TestFiles::readFile(FileOps::decodePath(away + "/b.txt")), "bbb") << "the move before stays done";
        EXPECT_FALSE(TestFiles::exists(home + "/b.txt"));
        // Both records are found by id, so the check does not depend on their position in the log:
        // this run is marked undone and the earlier one is not.
        for (const ActivityRecord& logged : ActivityLog::shared().records()) {
            if (logged.id == record.id) {
                EXPECT_TRUE(logged.undone);
            }
            if (logged.id == earlierRun) {
                EXPECT_FALSE(logged.undone);
            }
        }
        // Redo is tried only in this branch, because it needs the active window that receives the
        // key presses.
        if (way == Way::ctrlZ) {
            // Redo takes the copy back out of the Trash; Undo then takes it again.
            ASSERT_EQ(FileUndo::shared().manager().redoActionName(), u"Move"_s);
            // Uses the platform's own Redo keys, which differ between desktops, whereas Ctrl+Z is
            // typed directly.
            QTest::keySequence(window, QKeySequence(QKeySequence::Redo));
            EXPECT_EQ(TestFiles::readFile(FileOps::decodePath(away + "/q.txt")), "qqq");
            EXPECT_EQ(undoText(window), u"Undo Move"_s);
            QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
            // The second undo must work on the copy that the redo brought back, which shows that
            // the step still knows where the file is after a full round.
            EXPECT_FALSE(TestFiles::exists(away + "/q.txt"));
            EXPECT_EQ(center.jobs().size(), jobsBefore) << "nothing is moved back";
        } else {
            ASSERT_NE(activity.resultAlert(), nullptr);
            activity.resultAlert()->close();
        }
        center.dismiss(job->id());
    }
}

// Opens Recents, a place that is not a folder, and returns, checking that the title, the search
// field and the details pane change together. Values that belong to a folder, such as its free
// space, must not remain from the one shown before.
TEST_F(RuduzovaWindowControllerTest, RecentsNamesTheWindowTheSearchFieldAndTheDetailsPane)
{
    auto controller = makeController();
    RuduzovaModel& model = controller->model();
    // The details pane has to be switched on before the lambdas below look for it, as they use the
    // found widget without checking it for null.
    model.setShowsInspector(true);
    controller->showAndActivate();
    settle();
    QMainWindow* window = controller->window();
    // These lambdas look the widgets up on every call, so they keep working if the content is
    // rebuilt between two checks.
    const auto search = [window] { return window->findChild<FolderSearchField*>()->textField()->placeholderText(); };
    const auto details = [window] { return window->findChild<InspectorView*>()->content(); };
    // Gives the value beside the first row with this label, or an empty string when there is no
    // such row. A row without a known value shows a dash instead.
    const auto row = [&](const QString& label) {
        for (const auto& [name, value] : details()->details()->rows())
            if (name == label)
                return value;
        return QString();
    };
    ASSERT_EQ(window->windowTitle(), u"home"_s);
    ASSERT_EQ(search(), u"Search home"_s);
    ASSERT_NE(row(u"Free space"_s), u"—"_s);

    NavRow* recents = nullptr;
    // The entry is found by its visible title among all the navigation rows, then clicked like a
    // user would do it.
    for (NavRow* place : window->findChildren<NavRow*>())
        if (place->title() == u"Recents"_s)
            recents = place;
    ASSERT_TRUE(recents);
    QTest::mouseClick(recents, Qt::LeftButton, {}, recents->rect().center());
    // Going to Recents takes effect in the pane's model first; settle() afterwards gives the title
    // and the details pane time to follow.
    VOREL_WAIT_UNTIL(model.pane(0).active().virtualLocation());
    settle();
    EXPECT_EQ(window->windowTitle(), u"Recents"_s);
    EXPECT_EQ(search(), u"Search Recents"_s);
    ASSERT_TRUE(details()->placeholder());
    EXPECT_EQ(details()->placeholder()->title(), u"Recents"_s);
    EXPECT_EQ(details()->placeholder()->symbol(), u"clock"_s);
    EXPECT_EQ(row(u"Where"_s), u"—"_s);
    EXPECT_EQ(row(u"Free space"_s), u"—"_s) << "the last folder's disk is not the Recents' disk";

    model.pane(0).active().goBack();
    // Both conditions are needed: the pane may have left Recents while the folder is still being
    // listed, and the free space is expected again only after that.
    VOREL_WAIT_UNTIL(!model.pane(0).active().virtualLocation() && !model.pane(0).active().isLoading());
    settle();
    EXPECT_EQ(window->windowTitle(), u"home"_s);
    EXPECT_EQ(search(), u"Search home"_s);
    EXPECT_EQ(details()->placeholder()->title(), u"home"_s);
    EXPECT_NE(row(u"Free space"_s), u"—"_s);
}

TEST_F(RuduzovaWindowControllerTest, TheDrawerHeaderNamesTheFolderTheShellFollowedTo)
{
    auto controller = makeController();
    RuduzovaModel& model = controller->model();
    model.toggleDrawer();
    controller->showAndActivate();
    settle();
    TerminalDrawer* drawer = controller->window()->findChild<TerminalDrawer*>();
    ASSERT_TRUE(drawer);
    // The whole path (the label shortens it at its head when narrow).
    const auto header = [drawer] { return static_cast<TerminalPanelView*>(drawer->panel())->location()->toolTip(); };
    // The visible text may be cut at its beginning when the label is narrow, so the tests compare
    // only its end, for example "/home"; the tooltip is compared in full.
    const auto shown = [drawer] { return static_cast<TerminalPanelView*>(drawer->panel())->location()->text(); };
    EXPECT_EQ(header(), folder("home").toLocalFile());
    EXPECT_TRUE(shown().endsWith(u"/home"_s)) << shown().toStdString();

    model.pane(0).active().navigate(folder("a"));
    settle();
    // The byte 0x15 is Ctrl+U, which clears whatever stands on the shell's input line before the
    // command is typed. The literal is split after it because "c" and "d" are hex digits and would
    // otherwise be read as part of the escape. The path is quoted, "--" ends the options, and "\r"
    // acts as Enter.
    ASSERT_EQ(shellOf(model.drawerSession())->written,
              QByteArray("\x15" "cd -- '") + folder("a").toLocalFile().toUtf8() + "'\r");
    EXPECT_EQ(header(), folder("a").toLocalFile());
    EXPECT_TRUE(shown().endsWith(u"/a"_s)) << shown().toStdString();

    shellOf(model.drawerSession())->written.clear();
    // Imitates a shell reporting that the user went to folder b by hand. The pane still shows a,
    // and the header names the folder that the pane sent the shell to.
    model.drawerSession()->setReportedDirectory(folder("b").toLocalFile());
    EXPECT_EQ(header(), folder("a").toLocalFile()) << "a folder the user changes to in the shell is not followed";
}

} // namespace
