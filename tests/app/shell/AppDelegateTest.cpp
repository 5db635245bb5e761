/*
 * Runs a real AppDelegate inside the test process and checks it through its coordinator's windows
 * and its quit signals. The first test feeds lists of files to handOverReceived and reads the
 * result from the explorer count, the focused pane's tab and a beep counter. The second presses
 * Ctrl+Q while a job runs and answers the modal question from a timer, because the key press does
 * not return until the question is closed. Both touch process-wide state, the beep hook and the
 * shared OperationCenter, which has to be put back for whatever runs next.
 */
#include "app/shell/AppDelegate.h"

#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"
#include "app/fileops/OperationCenter.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/RuduzovaModel.h"
#include "core/platform/AppPaths.h"
#include "app/platform/SystemBeep.h"
#include "app/window/RuduzovaWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Files handed over in one message are opened one after the other, in order;
// an empty hand-over brings a window back only when none is on screen.
TEST(AppDelegateTest, HandedOverFilesOpenInOrderAndNothingIsTheReopen)
{
    QDir().mkpath(AppPaths::downloads());
    int beeps = 0;
    SystemBeep::setHook([&] { ++beeps; });
    const QString first = TestHome::makeScratchFolder(u"first"_s);
    const QString second = TestHome::makeScratchFolder(u"second"_s);

    AppDelegate delegate;
    AppCoordinator& coordinator = delegate.coordinator();
    delegate.handOverReceived({});
    ASSERT_EQ(coordinator.explorers().size(), 1) << "no window: the reopen makes one";
    RuduzovaWindowController* window = coordinator.explorers().first();
    EXPECT_TRUE(window->window()->isVisible());
    delegate.handOverReceived({});
    EXPECT_EQ(coordinator.explorers().size(), 1) << "a window is on screen: nothing new";

    // The scheme URL sits between the two folders, so this also shows that passing over it does
    // not stop the rest of the list. Both folders land in the same tab: second is its current URL
    // and first the newest entry of its back stack.
    delegate.handOverReceived({first, u"vorelexplorer://search?q=x"_s, second});
    const RuduzovaModel& model = window->model();
    PaneModel& tab = model.pane(model.focusedPaneIndex()).active();
    EXPECT_EQ(tab.url(), QUrl::fromLocalFile(second)) << "the last folder handed over wins";
    EXPECT_EQ(tab.backStack().last(), QUrl::fromLocalFile(first)) << "after the first";
    EXPECT_EQ(beeps, 0) << "a scheme URL is not opened as a file";

    window->window()->hide();
    delegate.handOverReceived({});
    EXPECT_EQ(coordinator.explorers().size(), 1);
    EXPECT_TRUE(window->window()->isVisible()) << "the hidden window comes back";
    // The hook holds a reference to the local counter, so it must not stay installed once this
    // function returns.
    SystemBeep::setHook({});
}

// Ctrl+Q in an explorer window while an operation runs: the question waits
// for its answer even when the operation ends meanwhile, and only "Cancel
// Operations and Quit" quits. The application answers the delegate's quit
// request as it does when it runs: it asks shouldTerminate() and, on
// "later", waits for terminationReplied.
TEST(AppDelegateTest, OnlyCancellingTheOperationsQuitsWhileTheyRun)
{
    QDir().mkpath(AppPaths::downloads());
    enum class Answer { keepWorking, escape, cancelAndQuit };
    struct Case {
        const char* what;
        bool endsWhileAsked; // the operation ends before the answer
        Answer answer;
        AppCoordinator::TerminateReply reply;
        bool quits;
    };
    const Case cases[] = {
        {"ended, then Keep Working", true, Answer::keepWorking, AppCoordinator::TerminateReply::cancel, false},
        {"ended, then Escape", true, Answer::escape, AppCoordinator::TerminateReply::cancel, false},
        {"ended, then Cancel Operations and Quit", true, Answer::cancelAndQuit,
         AppCoordinator::TerminateReply::later, true},
        {"running, Cancel Operations and Quit", false, Answer::cancelAndQuit, AppCoordinator::TerminateReply::later,
         true},
    };
    OperationCenter& center = OperationCenter::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppDelegate delegate;
        AppCoordinator& coordinator = delegate.coordinator();
        // Stays empty if quitRequested is never emitted, so the comparison with the expected reply
        // fails in that case too.
        std::optional<AppCoordinator::TerminateReply> reply;
        QList<bool> replied;
        QObject::connect(&delegate, &AppDelegate::quitRequested, &delegate,
                         [&] { reply = delegate.shouldTerminate(); });
        QObject::connect(&delegate, &AppDelegate::terminationReplied, &delegate,
                         [&](bool terminate) { replied.append(terminate); });
        delegate.handOverReceived({});
        ASSERT_EQ(coordinator.explorers().size(), 1);
        QWidget* window = coordinator.explorers().first()->window();

        // An operation that runs until the test ends it, or until it is cancelled.
        ProgressJob::Finish finish;
        // The start function returns without finishing the job. It ends only through done, called
        // either by the timer below via finish or by the cancel handler.
        const std::shared_ptr<ProgressJob> job = center.startProgressJob(
            u"Copying"_s, [&finish](ProgressJob&, const CancelToken& cancel, ProgressJob::Finish done) {
                finish = done;
                cancel.onCancel([done] { done({}); });
            });
        // The timer may call finish as soon as the question is up, so it has to be set before
        // Ctrl+Q is sent.
        VOREL_WAIT_UNTIL(finish != nullptr);
        ASSERT_TRUE(center.isBusy());

        bool stayedUp = false;
        bool asked = false;
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Stopped before the waits below, which run the event loop: another timeout there
            // would enter this handler again and answer twice.
            poll->stop();
            poll->deleteLater();
            asked = box->text() == u"File operations are still running"_s;
            if (c.endsWhileAsked) {
                finish({});
                VOREL_WAIT_UNTIL(!center.isBusy());
                // Lets queued reactions to the job's end run first, so a box that closes itself
                // would show up in stayedUp.
                QCoreApplication::processEvents();
            }
            stayedUp = box->isVisible();
            if (c.answer == Answer::escape) {
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            const QString wanted =
                c.answer == Answer::keepWorking ? u"Keep Working"_s : u"Cancel Operations and Quit"_s;
            for (QAbstractButton* button : box->buttons())
                if (button->text() == wanted)
                    QTest::mouseClick(button, Qt::LeftButton);
        });
        poll->start(10);
        // Returns only after the timer has answered the question, so asked, stayedUp and reply can
        // be read right away.
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);

        EXPECT_TRUE(asked);
        EXPECT_TRUE(stayedUp) << "the question waits for its answer";
        EXPECT_EQ(reply, c.reply);
        if (c.quits)
            VOREL_WAIT_UNTIL(replied == QList<bool>{true});
        else
            EXPECT_TRUE(replied.isEmpty());
        // In the third case the job ended by itself before the click, so it counts as finished
        // although the answer was to cancel; only the fourth case yields cancelled.
        EXPECT_EQ(job->status().kind, c.endsWhileAsked ? ProgressJob::Status::Kind::finished
                                                       : ProgressJob::Status::Kind::cancelled);
        EXPECT_FALSE(center.isBusy());
        center.dismiss(job->id());
    }
}
