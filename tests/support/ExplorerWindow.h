#pragma once
// An explorer window as a user meets it, for interface tests that press
// keys and click in it: the coordinator's window with its menu bar, in the
// window's own layout, shown and active, beside a scratch folder of real
// files. Fixtures derive from ExplorerWindowTest: their SetUp calls
// `makeRoot`, makes what the case needs, then `openWindow`; a TearDown of
// their own calls this one's, which ends the window and closes every tool
// window before the next case. Beeps are counted from `openWindow` on.
// Cases that run file commands have them answered (`answerFileCommands`).

#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/filelist/FileTableView.h"
#include "app/fileops/FileAlertPresenter.h"
#include "app/fileops/FileUndo.h"
#include "app/platform/SystemBeep.h"
#include "app/quickbar/DefaultPrograms.h"
#include "app/shell/AppCoordinator.h"
#include "app/sidebar/views/NavRow.h"
#include "app/sidebar/views/SidebarView.h"
#include "app/window/PaneView.h"
#include "app/window/RuduzovaView.h"
#include "app/window/RuduzovaWindowController.h"
#include "app/window/SidebarSplit.h"
#include "core/platform/AppPaths.h"

#include "tests/support/FreshAppState.h"
#include "tests/support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTest>
#include <QThreadPool>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

class ExplorerWindowTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (answersFileCommands_) {
            QThreadPool::globalInstance()->waitForDone();
            FileUndo::shared().manager().removeAllSteps(); // the history outlives the window
            FileAlertPresenter::install(nullptr);
            DefaultPrograms::setLauncher(nullptr);
        }
        SystemBeep::setHook({});
        coordinator.reset();
        FreshAppState::windowsClosed();
    }

    // File commands' alerts and questions go to `presenter`, and nothing is
    // opened in another program, until TearDown (after the work they left
    // on the thread pool).
    void answerFileCommands(FileAlertPresenter& presenter)
    {
        FileAlertPresenter::install(&presenter);
        DefaultPrograms::setLauncher([](const QString&, const QList<QUrl>&) {});
        answersFileCommands_ = true;
    }

    // `root`: a new scratch folder of that name, as its canonical path.
    void makeRoot(const QString& scratch)
    {
        QDir().mkpath(AppPaths::downloads());
        root = QDir(TestHome::makeScratchFolder(scratch)).canonicalPath();
    }

    // Opens the window in the window's own layout and waits until it is
    // active; from here on beeps are counted.
    void openWindow()
    {
        SystemBeep::setHook([this] { ++beeps; });
        RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
        coordinator = std::make_unique<AppCoordinator>();
        window = coordinator->makeRuduzovaWindow();
        window->showAndActivate();
        QApplication::setActiveWindow(window->window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
        view = window->window()->findChild<RuduzovaView*>();
        ASSERT_NE(view, nullptr);
    }

    RuduzovaModel& model() { return window->model(); }
    // The active tab of the pane.
    PaneModel& pane(int index = 0) { return model().pane(index).active(); }
    QString path(const QString& relative) const { return root + u'/' + relative; }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }

    // The pane's list, as its view holds it; none while it has no body.
    FileTableView* list(int index = 0) const
    {
        PaneBody* body = view->paneView(index)->body();
        return body ? body->table() : nullptr;
    }
    // The body on screen that shows the pane's active tab.
    PaneBody* visibleBody(int index = 0)
    {
        for (PaneBody* candidate : window->window()->findChildren<PaneBody*>())
            if (candidate->pane() == &pane(index) && candidate->isVisible())
                return candidate;
        return nullptr;
    }
    SidebarList* sidebar() const
    {
        auto* scroller = qobject_cast<SidebarView*>(view->sidebarSplit()->sidebar());
        return scroller ? scroller->list() : nullptr;
    }
    // The sidebar's row titled `title`, once it is built and laid out.
    NavRow* sidebarRow(const QString& title) const
    {
        for (const SidebarList::Row& row : sidebar()->rows())
            if (row.title == title)
                if (auto* navRow = qobject_cast<NavRow*>(row.widget); navRow && navRow->isVisible())
                    return navRow;
        return nullptr;
    }
    // A key pressed in whatever has the keyboard focus.
    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key(key), modifiers);
    }

    QString root;
    int beeps = 0;
    std::unique_ptr<AppCoordinator> coordinator;
    RuduzovaWindowController* window = nullptr;
    RuduzovaView* view = nullptr;

private:
    bool answersFileCommands_ = false;
};
