/*
 * Drives a real AppCoordinator through start-up, quitting, session saving, opening files and
 * re-indexing, and checks the windows, files and alerts that come of it. The fixture takes over
 * the coordinator's outward edges: alerts are recorded and answered from a field, a fake center
 * plays the file operations, termination replies go into a list, and remote connections and beeps
 * are counted. A test sets the fixture's fields, calls the coordinator and then reads those
 * records. The hooks are shared by the process, so SetUp installs them and TearDown takes them out
 * again. The coordinator is a local of the test, and so is gone before the fixture members that
 * its callbacks write to.
 */
#include "app/shell/AppCoordinator.h"

#include "tests/app/search/FakeSearchService.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TestHome.h"
#include "tests/support/FreshAppState.h"
#include "tests/support/WaitUntil.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/WorkspaceLibrary.h"
#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"
#include "app/platform/ShowInFileManager.h"
#include "app/platform/SystemBeep.h"
#include "app/quickbar/views/QuickBarPanel.h"
#include "core/search/SearchService.h"
#include "app/window/RuduzovaWindowController.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// An operation center that is as busy as the test says.
class FakeOperationCenter final : public OperationCenter {
public:
    bool isBusy() const override { return busy; }
    // Counts the request and then takes the state the test chose, so one fake plays both a center
    // that needs time to stop and one that is idle at once. No idle handler runs from here; that
    // is left to becomeIdle().
    void cancelAll() override
    {
        ++cancels;
        busy = stillBusyAfterCancel;
    }
    // The flag is cleared first, so that a handler that asks isBusy() during the call already sees
    // an idle center.
    void becomeIdle()
    {
        busy = false;
        runIdleHandlersIfIdle();
    }

    // Busy from the start: a test that wants an unquestioned quit has to clear it first.
    bool busy = true;
    // The value that busy takes in cancelAll(). True keeps a confirmed quit waiting until
    // becomeIdle() or the wait limit; false ends the operations within the cancel itself.
    bool stillBusyAfterCancel = true;
    int cancels = 0;
};

class AppCoordinatorTest : public ::testing::Test {
protected:
    // The preferences are refreshed before onboarding.completed is written, so that the flag set
    // here is the one start() finds.
    void SetUp() override
    {
        FreshAppState::preferences();
        FreshAppState::undoHistory();
        QDir().mkpath(AppPaths::downloads());
        QDir().mkpath(AppPaths::appSupport());
        UserDefaults::standard().setBool(u"onboarding.completed"_s, true);
        // The whole hook set is reset before connect is replaced, so nothing from an earlier test
        // remains in it. A server tab that tried to connect would raise the counter instead of
        // reaching a server.
        RuduzovaModel::resetWorkspaceRemoteHooks();
        RuduzovaModel::workspaceRemoteHooks().connect = [this](const RemoteConnection&) { ++connects; };
        SystemBeep::setHook([this] { ++beeps; });
    }
    // Both hooks hold this fixture's address and outlive it, so they are cleared here; a beep in a
    // later test would otherwise count into a destroyed object.
    void TearDown() override
    {
        SystemBeep::setHook({});
        RuduzovaModel::resetWorkspaceRemoteHooks();
    }

    // Wires a coordinator to this fixture but does not start it, since several tests work on one
    // that never ran start(). The callbacks hold this and operations points at center, so the
    // coordinator must not outlive the fixture.
    std::unique_ptr<AppCoordinator> makeCoordinator()
    {
        auto coordinator = std::make_unique<AppCoordinator>();
        // The answer is read when the alert comes, so a test can change it between two calls. It
        // is the index of the chosen button: for the quit question 0 is "Keep Working" and 1 is
        // "Cancel Operations and Quit".
        coordinator->presentAlert = [this](const Alert& alert) {
            alerts.append(alert);
            return answer;
        };
        coordinator->operations = &center;
        // The reply is only written down, so the test process lives on after a confirmed quit.
        coordinator->replyToTermination = [this](bool terminate) { replies.append(terminate); };
        return coordinator;
    }

    // Creates the parent folders and replaces earlier content. ASSERT_TRUE needs a function
    // returning void and leaves just this one, so the calling test carries on after a failed open.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        // Being a local, the file is closed on return, and the bytes are written out before the
        // caller has the coordinator read them.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Builds a session of two panes, split horizontally, with pane 1 active. Both panes have a tab
    // on firstFolder; withServer adds a second tab to pane 1 and makes that one, index 1, the
    // pane's active tab.
    static WorkspaceSnapshot snapshot(const QString& name, const QString& firstFolder, bool withServer)
    {
        WorkspaceSnapshot::Tab tab;
        tab.path = firstFolder;
        tab.viewMode = u"icons"_s;
        tab.sortKey = u"name"_s;
        // Copied from the finished folder tab, so the server tab has the same path, view mode and
        // sort key and differs in its server field alone.
        WorkspaceSnapshot::Tab server = tab;
        server.server = SFTPServer{u"files.example"_s, u"ana"_s, 22, u"/srv"_s};
        WorkspaceSnapshot s;
        s.id = QUuid::createUuid();
        s.name = name;
        s.splitMode = u"horizontal"_s;
        s.activePane = 1;
        s.panes = {{{tab}, 0}, {withServer ? QList<WorkspaceSnapshot::Tab>{tab, server} : QList{tab}, 1}};
        s.savedAt = QDateTime::currentDateTimeUtc();
        return s;
    }

    // The file that start() reads and that saveLastSession() writes or removes. Tests plant it and
    // read it back directly.
    static QString sessionPath() { return AppPaths::appSupport() + u"/last-session.json"_s; }

    FakeOperationCenter center;
    QList<Alert> alerts;
    int answer = 0;
    // One entry per reply, so that a quit answered twice shows as a second element.
    QList<bool> replies;
    int connects = 0;
    int beeps = 0;
};


TEST_F(AppCoordinatorTest, StartRestoresTheFirstSnapshotOfTheLastSessionUnconnected)
{
    const QString pictures = TestHome::makeScratchFolder(u"Pictures"_s);
    const QString music = TestHome::makeScratchFolder(u"Music"_s);
    // The store is written before a coordinator exists, so start() meets the file as an earlier
    // run would have left it. The second snapshot is there to show that it is not opened.
    ASSERT_TRUE(WorkspaceStore(QUrl::fromLocalFile(sessionPath()))
                    .save({snapshot(u"Last Session"_s, pictures, true), snapshot(u"other"_s, music, false)}));

    const auto coordinator = makeCoordinator();
    coordinator->start();
    ASSERT_EQ(coordinator->explorers().size(), 1) << "only the first snapshot is restored";
    RuduzovaWindowController* window = coordinator->explorers().first();
    EXPECT_TRUE(window->window()->isVisible());
    const RuduzovaModel& model = window->model();
    EXPECT_EQ(model.pane(0).active().url(), QUrl::fromLocalFile(pictures));
    EXPECT_EQ(model.pane(0).active().viewMode(), FileViewMode::icons);
    // Pane 1 was saved with the folder tab and the server tab, which makes two.
    ASSERT_EQ(model.pane(1).tabs().size(), 2);
    EXPECT_EQ(model.splitMode(), SplitMode::horizontal);
    EXPECT_EQ(model.activePaneIndex(), 1);
    // The server tab was saved as the active one, so activeID() names it, and its content must be
    // of the remote kind even though no connection was made.
    EXPECT_EQ(model.remote(model.pane(1).activeID()).kind, RuduzovaModel::TabContent::Kind::remote)
        << "the server tab is back";
    EXPECT_EQ(connects, 0) << "but not connected";
    EXPECT_TRUE(QFileInfo::exists(sessionPath())) << "the file is left in place";
    EXPECT_TRUE(alerts.isEmpty());
}

// What start() keeps for after the first window's paint (the quick bar among
// it) waits for that window to come on screen, not merely for the next turn
// of the event loop.
TEST_F(AppCoordinatorTest, TheWorkKeptForTheFirstPaintWaitsForTheWindowOnScreen)
{
    // With a minute of patience, a quick bar that turns up during the short wait below cannot be
    // put down to the patience running out.
    const auto patience = std::exchange(AppCoordinator::firstPaintPatience, std::chrono::milliseconds(60000));
    // The patience is static and would carry over into later tests. The guard puts it back even
    // when an ASSERT leaves the test early.
    const auto restorePatience = qScopeGuard([patience] { AppCoordinator::firstPaintPatience = patience; });
    // Looks for the panel by type among the top-level widgets, hidden ones included: the question
    // is whether it has been made, not whether it shows.
    const auto quickBarMade = [] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::ranges::any_of(windows, [](const QWidget* w) { return qobject_cast<const QuickBarPanel*>(w); });
    };
    // A display slow to show the window: nothing hears of its expose yet.
    class HeldExposes : public QObject {
    public:
        // Returning true stops the event. Installed on qApp, the filter sees the events of the
        // windows before they do, and lets everything but the expose through.
        bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Expose; }
    };
    auto held = std::make_unique<HeldExposes>();
    // Has to be in place before start() shows the window, or the first expose would slip past it.
    qApp->installEventFilter(held.get());
    const auto coordinator = makeCoordinator();
    coordinator->start();
    ASSERT_EQ(coordinator->explorers().size(), 1);
    // Long enough for work that was merely put off to the next turn of the event loop to run and
    // fail the check.
    QTest::qWait(200);
    EXPECT_FALSE(quickBarMade()) << "made before the window was on screen";

    // Destroying the filter also uninstalls it. The expose it swallowed does not come again by
    // itself, so the window is hidden and shown to bring about a new one.
    held.reset();
    QWidget* window = coordinator->explorers().first()->window();
    window->hide();
    window->show();
    EXPECT_TRUE(QTest::qWaitFor(quickBarMade, vorelWaitMilliseconds(5000))) << "made once the window was on screen";
}

TEST_F(AppCoordinatorTest, AMissingOrUnreadableSessionOpensOneWindowOnHomeAndDownloads)
{
    // Three ways to have no usable session: empty contents stand for no file at all, the second is
    // well-formed JSON whose entry has a number as id and no panes, and the third does not parse.
    for (const QByteArray& contents : {QByteArray(), QByteArray("[{\"id\": 3}]"), QByteArray("not json")}) {
        if (contents.isEmpty())
            QFile::remove(sessionPath());
        else
            writeFile(sessionPath(), contents);
        // A new coordinator for each round, so that the window counted below comes from this start
        // and not from the round before.
        const auto coordinator = makeCoordinator();
        coordinator->start();
        ASSERT_EQ(coordinator->explorers().size(), 1) << contents.constData();
        const RuduzovaModel& model = coordinator->explorers().first()->model();
        EXPECT_EQ(model.pane(0).active().url(), QUrl::fromLocalFile(AppPaths::home()));
        EXPECT_EQ(model.pane(1).active().url(), QUrl::fromLocalFile(AppPaths::downloads()));
    }
}

TEST_F(AppCoordinatorTest, WhatRecoveryCannotCleanIsListedInOneAlert)
{
    const QString planted = TestHome::makeScratchFolder(u"work"_s) + u"/report.txt"_s;
    writeFile(planted, "mine");
    // The journal claims that report.txt is the temporary file of an unfinished copy. Deleting it
    // on the journal's word alone would lose a file of the user's, so it must stay and be reported
    // instead.
    writeFile(AppPaths::appSupport() + u"/operations-journal.json"_s,
              "[{\"kind\": \"partialCopy\", \"temporaryPath\": \"" + planted.toUtf8() + "\"}]");
    const auto coordinator = makeCoordinator();
    coordinator->start();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message, u"Some interrupted file operations could not be cleaned up"_s);
    // The text begins with the path and a colon. What follows, the reason, is not compared, so its
    // wording may change.
    EXPECT_TRUE(alerts[0].informativeText.startsWith(planted + u": "_s)) << alerts[0].informativeText.toStdString();
    EXPECT_TRUE(QFileInfo::exists(planted)) << "not a temporary item: left alone";
    EXPECT_EQ(coordinator->explorers().size(), 1) << "start-up goes on";
}

TEST_F(AppCoordinatorTest, QuitWhileOperationsRun)
{
    const auto coordinator = makeCoordinator();
    // An idle center calls for no question: the answer is given at once and no alert is recorded.
    center.busy = false;
    EXPECT_EQ(coordinator->confirmQuit(), AppCoordinator::TerminateReply::now);
    EXPECT_TRUE(alerts.isEmpty());

    // "Keep Working": nothing is cancelled.
    center.busy = true;
    answer = 0;
    EXPECT_EQ(coordinator->confirmQuit(), AppCoordinator::TerminateReply::cancel);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message, u"File operations are still running"_s);
    EXPECT_EQ(alerts[0].buttons, (QStringList{u"Keep Working"_s, u"Cancel Operations and Quit"_s}));
    EXPECT_EQ(center.cancels, 0);

    // "Cancel Operations and Quit": the reply comes once the center is idle.
    answer = 1;
    // The return value only says that the decision is put off; the decision itself arrives through
    // replyToTermination.
    EXPECT_EQ(coordinator->confirmQuit(), AppCoordinator::TerminateReply::later);
    EXPECT_EQ(center.cancels, 1);
    // Lets the event loop run, because a list checked at once would look empty even if a premature
    // reply were already queued.
    QTest::qWait(20);
    EXPECT_TRUE(replies.isEmpty());
    // The reply is expected from within this call, by way of the idle handlers, so the list is
    // compared without waiting.
    center.becomeIdle();
    EXPECT_EQ(replies, QList<bool>{true});

    // Idle right after cancelling: the reply follows at once.
    replies.clear();
    // becomeIdle() is not called in this round. cancelAll() clears busy without running a handler,
    // so the coordinator has to notice the idle center by itself. The return value is still
    // "later", and the reply may take a turn of the event loop, hence the polling comparison.
    center.busy = true;
    center.stillBusyAfterCancel = false;
    EXPECT_EQ(coordinator->confirmQuit(), AppCoordinator::TerminateReply::later);
    QTRY_COMPARE(replies, QList<bool>{true});
}

// Runs `step` with the quit question once it is up, from inside its own loop.
static void whileAsked(const std::function<void(QMessageBox*)>& step)
{
    // confirmQuit() blocks in the message box's own event loop, so the step has to be arranged
    // beforehand and started by a timer which that loop serves.
    auto* poll = new QTimer;
    // Both are captured by copy, as whileAsked() has returned before the first timeout.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, step] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // The timer has to stop before the step runs: a step may process events itself, and a
        // timer still running could then fire again and start the step twice. It is not deleted
        // outright, because this code runs from its own signal.
        poll->deleteLater();
        poll->stop();
        step(box);
    });
    poll->start(10);
}

TEST_F(AppCoordinatorTest, TheQuitQuestionStaysOnTopUntilItIsAnswered)
{
    const auto coordinator = makeCoordinator();
    // The real dialog replaces the recorder, since window flags, Escape and buttons can be tried
    // on nothing else. The fixture's alerts and answer take no part here.
    coordinator->presentAlert = presentAlertModally;
    QWidget transferPanel(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    transferPanel.show();

    // The operations end while the question is up: it stays until answered,
    // and Escape keeps working.
    Qt::WindowFlags flags;
    bool stayedUp = false;
    whileAsked([&](QMessageBox* box) {
        flags = box->windowFlags();
        center.becomeIdle();
        // Gives anything that would close the box on idle its chance to do so before the
        // visibility is read.
        QCoreApplication::processEvents();
        stayedUp = box->isVisible();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    // Escape counts as "Keep Working", even though the center has become idle by now: no
    // cancelAll() and no reply.
    EXPECT_EQ(coordinator->confirmQuit(), AppCoordinator::TerminateReply::cancel);
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint)) << "above the transfer panel, which floats too";
    EXPECT_TRUE(stayedUp);
    EXPECT_EQ(center.cancels, 0);
    EXPECT_TRUE(replies.isEmpty());

    // "Keep Working", then the operations end: nothing more happens.
    center.busy = true;
    // The center had to be made busy again, because an idle one raises no question and the step
    // would never run. The button is found by its text, so the order of the buttons does not
    // matter.
    whileAsked([](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons())
            if (button->text() == u"Keep Working"_s)
                QTest::mouseClick(button, Qt::LeftButton);
    });
    EXPECT_EQ(coordinator->confirmQuit(), AppCoordinator::TerminateReply::cancel);
    // A refused quit must leave no idle handler behind; one that remained would add a reply here.
    center.becomeIdle();
    QTest::qWait(20);
    EXPECT_TRUE(replies.isEmpty());
    EXPECT_EQ(center.cancels, 0);
}

TEST_F(AppCoordinatorTest, AQuitThatWaitsTooLongQuitsAnyway)
{
    // Short enough to wait for. The fake stays busy after cancelAll() by default, so the limit and
    // not the center ends this wait.
    AppCoordinator::quitWaitLimit = std::chrono::milliseconds(100);
    const auto coordinator = makeCoordinator();
    answer = 1;
    EXPECT_EQ(coordinator->confirmQuit(), AppCoordinator::TerminateReply::later);
    QTRY_COMPARE(replies, QList<bool>{true});
    // The center becomes idle after the reply has gone out. The wait of 150 ms is longer than the
    // limit of 100 ms, so a leftover idle handler or a second timeout would both show as another
    // entry.
    center.becomeIdle();
    QTest::qWait(150);
    EXPECT_EQ(replies, QList<bool>{true}) << "one reply only";
}

TEST_F(AppCoordinatorTest, TheLastSessionIsTheFrontWindowOrNothing)
{
    const auto coordinator = makeCoordinator();
    center.busy = false;
    RuduzovaWindowController* older = coordinator->makeRuduzovaWindow();
    RuduzovaWindowController* newer = coordinator->makeRuduzovaWindow();
    // The windows are made to differ, so that the saved split mode tells which of them was
    // written. Neither has been shown, so there is no key window to go by.
    older->model().pane(0).active().navigate(QUrl::fromLocalFile(AppPaths::downloads()));
    newer->model().setSplitMode(SplitMode::vertical);
    coordinator->saveLastSession();
    // Read back through the store, the way the test of start() writes it, and not by looking at
    // the raw file.
    QList<WorkspaceSnapshot> saved = WorkspaceStore(QUrl::fromLocalFile(sessionPath())).load();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].name, u"Last Session"_s);
    EXPECT_EQ(saved[0].splitMode, u"vertical"_s) << "the most recently opened window without a key window";

    older->window()->close();
    newer->window()->close();
    EXPECT_TRUE(coordinator->explorers().isEmpty()) << "closed windows leave the list";
    coordinator->saveLastSession();
    EXPECT_FALSE(QFileInfo::exists(sessionPath())) << "no window: the file is removed";
    // One more turn of the event loop lets work put off by the closed windows run while the
    // coordinator still exists.
    QTest::qWait(0);
}

TEST_F(AppCoordinatorTest, OpenedFilesShowTheirFolderOrTheirItem)
{
    const QString folder = TestHome::makeScratchFolder(u"Projects"_s);
    writeFile(folder + u"/plan.txt"_s, "x");
    const auto coordinator = makeCoordinator();

    // No window is open yet, so this call has to make one and show it.
    coordinator->openFiles(QUrl::fromLocalFile(folder));
    ASSERT_EQ(coordinator->explorers().size(), 1);
    // The reference is used to the end of the test. That holds because the later calls reuse this
    // window, which the size check after the next call confirms.
    RuduzovaModel& model = coordinator->explorers().first()->model();
    EXPECT_EQ(model.pane(0).active().url(), QUrl::fromLocalFile(folder));
    EXPECT_TRUE(coordinator->explorers().first()->window()->isVisible());

    coordinator->openFiles(QUrl::fromLocalFile(AppPaths::downloads()));
    EXPECT_EQ(coordinator->explorers().size(), 1) << "the front window is reused";
    EXPECT_EQ(model.pane(0).active().url(), QUrl::fromLocalFile(AppPaths::downloads()));

    // A file is not opened itself: its folder is shown and the file selected in it. The folder
    // changes within the call, while the selection may follow later and is therefore polled.
    coordinator->openFiles(QUrl::fromLocalFile(folder + u"/plan.txt"_s));
    EXPECT_EQ(model.pane(0).active().url(), QUrl::fromLocalFile(folder));
    QTRY_COMPARE(model.pane(0).active().selection(), (QSet<QUrl>{QUrl::fromLocalFile(folder + u"/plan.txt"_s)}));

    EXPECT_EQ(beeps, 0);
    // A path that does not exist beeps once and leaves the tab where it was.
    coordinator->openFiles(QUrl::fromLocalFile(folder + u"/missing"_s));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(model.pane(0).active().url(), QUrl::fromLocalFile(folder));
}

TEST_F(AppCoordinatorTest, ShownItemsAreSelectedTogetherInTheirFolder)
{
    const QString kept = TestHome::makeScratchFolder(u"kept"_s);
    const QString other = TestHome::makeScratchFolder(u"other"_s);
    writeFile(kept + u"/notes"_s, "x");
    writeFile(other + u"/a"_s, "x");
    QDir().mkpath(kept + u"/photos"_s);
    const auto coordinator = makeCoordinator();

    // The items lie in two folders, which the same tab visits in order of appearance: first other
    // for "a", then kept for the remaining three. So kept stays on show and other is the last
    // entry of the back stack. The missing item is left out of the selection without a beep, since
    // others were found.
    coordinator->showItems({QUrl::fromLocalFile(other + u"/a"_s), QUrl::fromLocalFile(kept + u"/notes"_s),
                            QUrl::fromLocalFile(kept + u"/missing"_s), QUrl::fromLocalFile(kept + u"/photos"_s)});
    ASSERT_EQ(coordinator->explorers().size(), 1);
    PaneModel& tab = coordinator->explorers().first()->model().pane(0).active();
    EXPECT_EQ(tab.url(), QUrl::fromLocalFile(kept)) << "the last folder stays";
    EXPECT_EQ(tab.backStack().last(), QUrl::fromLocalFile(other));
    QTRY_COMPARE(tab.selection(), (QSet<QUrl>{QUrl::fromLocalFile(kept + u"/notes"_s),
                                              QUrl::fromLocalFile(kept + u"/photos"_s)}));
    EXPECT_EQ(beeps, 0);

    // With nothing left to show, the request beeps and the tab does not move.
    coordinator->showItems({QUrl::fromLocalFile(kept + u"/missing"_s)});
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(tab.url(), QUrl::fromLocalFile(kept));
}

// The tools' "Show in File Manager" and "Show Archive" open the place in
// this application's front window, whatever file manager the desktop has.
TEST_F(AppCoordinatorTest, ToolsShowTheirPlacesInTheFrontWindow)
{
    const QString disk = TestHome::makeScratchFolder(u"disk"_s);
    QDir().mkpath(disk + u"/Vorel Backups/Photos"_s);
    writeFile(disk + u"/copies/a.txt"_s, "x");
    const auto coordinator = makeCoordinator();

    // A free function that is given no coordinator. One has to exist before the call, or there
    // would be no window for the folder to open in.
    showFoldersInApp({QUrl::fromLocalFile(disk + u"/Vorel Backups/Photos"_s)});
    ASSERT_EQ(coordinator->explorers().size(), 1);
    PaneModel& tab = coordinator->explorers().first()->model().pane(0).active();
    EXPECT_EQ(tab.url(), QUrl::fromLocalFile(disk + u"/Vorel Backups/Photos"_s));
    EXPECT_TRUE(coordinator->explorers().first()->window()->isVisible());

    // Neither Deeper nor Gone exists, so the search goes up two levels to the backups folder,
    // which does.
    showFoldersInApp({QUrl::fromLocalFile(disk + u"/Vorel Backups/Gone/Deeper"_s)});
    EXPECT_EQ(tab.url(), QUrl::fromLocalFile(disk + u"/Vorel Backups"_s)) << "a folder that is gone: its nearest parent";

    // In contrast to a folder, an item is shown by opening its parent and selecting it there.
    showItemsInApp({QUrl::fromLocalFile(disk + u"/copies/a.txt"_s)});
    EXPECT_EQ(coordinator->explorers().size(), 1);
    EXPECT_EQ(tab.url(), QUrl::fromLocalFile(disk + u"/copies"_s));
    QTRY_COMPARE(tab.selection(), (QSet<QUrl>{QUrl::fromLocalFile(disk + u"/copies/a.txt"_s)}));
    EXPECT_EQ(beeps, 0);
}

TEST_F(AppCoordinatorTest, CtrlQInAnExplorerWindowAsksToQuit)
{
    const auto coordinator = makeCoordinator();
    int requests = 0;
    // The shortcut's request ends in this counter, so no quit question comes up and the
    // application keeps running.
    coordinator->onQuitRequested = [&] { ++requests; };
    RuduzovaWindowController* window = coordinator->makeRuduzovaWindow();
    window->showAndActivate();
    // Key windows and shortcuts depend on activation, which the window system grants in its own
    // time; going on earlier would make the checks a matter of luck.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    EXPECT_EQ(coordinator->frontRuduzova(), window);
    EXPECT_EQ(coordinator->keyRuduzova(), window);
    QTest::keyClick(window->window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(requests, 1);
}

// Settings' "Apply and Re-index": the scope is stored and the index that
// launch opened is opened again over it, with the includes of the settings.
// A stand-in search service on a private session bus records the opens.
TEST_F(AppCoordinatorTest, ApplyingIndexSettingsStoresTheScopeAndReopensTheIndex)
{
    // Declared before the service and the coordinator, so it is destroyed after them and neither
    // loses its bus while alive.
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    // Has to be set before the coordinator exists: a connection to the session bus goes to the
    // address found when it is opened.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    FakeSearchService service(bus.address());
    // Created on disk because the reopened index is expected to name exactly this folder as its
    // includes.
    const QString cloud = AppPaths::home() + u"/Library/Mobile Documents/com~apple~CloudDocs"_s;
    ASSERT_TRUE(QDir().mkpath(cloud));
    const QString data = TestHome::makeScratchFolder(u"Data"_s);
    // These folders are not created; they are compared as paths. One has a blank in its name, so a
    // list split at blanks would be noticed.
    const QStringList excludes{data + u"/build"_s, data + u"/Old Photos"_s};

    // The desktop's settings stay off the bus: it ends before the process,
    // and a settings connection that loses its bus ends the process.
    qputenv("GSETTINGS_BACKEND", "memory");

    const auto coordinator = makeCoordinator();
    coordinator->start();
    // Waits for at least n opens. That there are no more than two in the end is checked separately
    // by the exact count.
    const auto opens = [&service](int n) {
        return QTest::qWaitFor([&] { return service.count(u"OpenWithRoot"_s) >= n; }, vorelWaitMilliseconds(10000));
    };
    ASSERT_TRUE(opens(1)) << "launch opens the index";
    EXPECT_EQ(service.calls().first().arguments[0].toString(), AppPaths::home());

    QList<QUrl> excludeURLs;
    for (const QString& path : excludes)
        excludeURLs.append(QUrl::fromLocalFile(path));
    // The folders go in as URLs, but the settings and the service are expected to hold plain
    // paths.
    coordinator->applyIndexSettings(QUrl::fromLocalFile(data), excludeURLs);

    UserDefaults& defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.stringValue(u"index.root"_s), data);
    EXPECT_EQ(defaults.stringListValue(u"index.excludes"_s), excludes);
    ASSERT_TRUE(opens(2)) << "the index is opened again";
    const QList<FakeSearchService::Call> calls = service.calls();
    EXPECT_EQ(service.count(u"OpenWithRoot"_s), 2);
    // The arguments are, in order, the root, the cache, the excludes and the includes. The cache
    // must equal that of the first open, whereas the root has moved from the home folder to Data.
    const FakeSearchService::Call& reopen = calls.last();
    ASSERT_EQ(reopen.method, u"OpenWithRoot"_s);
    EXPECT_EQ(reopen.arguments[0].toString(), data);
    EXPECT_EQ(reopen.arguments[1].toString(), calls.first().arguments[1].toString()) << "the same cache";
    EXPECT_EQ(reopen.arguments[2].toStringList(), excludes);
    EXPECT_EQ(reopen.arguments[3].toStringList(), QStringList{cloud});
    // A recorded call shows only that the request was sent, so the test also waits until the
    // client reports the index as ready.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return coordinator->searchService()->health().state == IndexHealth::State::ready(); }, vorelWaitMilliseconds(10000)));
}

// The stand-in service lives with the search tests; its meta-object code is
// built here for this executable.

} // namespace
#include "../search/moc_FakeSearchService.cpp"
