#include "app/shell/AppDelegate.h"

#include "tests/support/TestHome.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/RuduzovaModel.h"
#include "core/platform/AppPaths.h"
#include "app/platform/SystemBeep.h"
#include "app/window/RuduzovaWindowController.h"

#include <QDir>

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
    SystemBeep::setHook({});
}
