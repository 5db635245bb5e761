/*
 * Drags the resize handles of the sidebar and the terminal drawer with synthetic mouse events.
 * Each drag goes through the handle to the window model, and the tests compare the model's size
 * with the value kept in UserDefaults. Sizes are clamped to a range, and a drag that changes
 * nothing must not write the setting.
 */
#include "app/window/SidebarSplit.h"
#include "app/window/TerminalDrawer.h"

#include "tests/app/explorer/WindowFixture.h"

#include <QLabel>
#include <QToolButton>

namespace {

class SplitAndDrawerTest : public WindowFixture {
protected:
    // A press at the widget's centre, moves by `steps` (vertical when `vertical`) and the release.
    static void drag(QWidget* handle, const QList<int>& steps, bool vertical)
    {
        // Global positions stay put while the handle moves under the pointer.
        const QPoint start = handle->rect().center();
        const QPoint startGlobal = handle->mapToGlobal(start);
        QMouseEvent press(QEvent::MouseButtonPress, start, startGlobal, Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(handle, &press);
        for (int step : steps) {
            const QPoint by = vertical ? QPoint(0, step) : QPoint(step, 0);
            // Steps are offsets from the press point, not from the previous step: {-20, -50} ends
            // 50 to the left, not 70.
            QMouseEvent move(QEvent::MouseMove, start + by, startGlobal + by, Qt::NoButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(handle, &move);
        }
        const QPoint end = start + (vertical ? QPoint(0, steps.last()) : QPoint(steps.last(), 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, end);
    }
    static std::optional<double> stored(const char* key)
    {
        // Empty when the key has no value, which lets a test tell "not written" from any stored
        // number.
        return UserDefaults::standard().doubleValue(QString::fromLatin1(key));
    }
};

TEST_F(SplitAndDrawerTest, SidebarDragsClampAndStoreEveryChange)
{
    auto model = makeWindow();
    model->setSidebarWidth(300);
    SidebarSplit split(model.get(), new QLabel, new QLabel);
    split.resize(1000, 500);
    split.show();
    EXPECT_EQ(split.handle()->cursor().shape(), Qt::SizeHorCursor);
    EXPECT_EQ(split.handle()->width(), SidebarHandle::gripWidth);

    drag(split.handle(), {-20, -50}, false);
    EXPECT_EQ(model->sidebarWidth(), 250);
    EXPECT_EQ(stored(RuduzovaModel::sidebarWidthKey), 250);
    // From 250, −400 clamps to 160, then −30 gives 250 − 30 = 220. Measuring from the clamped 160
    // would give 130 and stay at 160.
    drag(split.handle(), {-400, -30}, false); // past the bound and back inside: the base stays
    EXPECT_EQ(model->sidebarWidth(), 220);
    drag(split.handle(), {-400}, false);
    EXPECT_EQ(model->sidebarWidth(), 160);
    drag(split.handle(), {900}, false);
    EXPECT_EQ(model->sidebarWidth(), 400);
    EXPECT_EQ(stored(RuduzovaModel::sidebarWidthKey), 400);

    // With the key removed, any write would show. The width is already at its maximum of 400, so
    // one more pixel changes nothing and must store nothing.
    UserDefaults::standard().remove(QString::fromLatin1(RuduzovaModel::sidebarWidthKey));
    drag(split.handle(), {1}, false);
    EXPECT_EQ(model->sidebarWidth(), 400);
    EXPECT_FALSE(stored(RuduzovaModel::sidebarWidthKey));

    model->setShowsSidebar(false);
    EXPECT_FALSE(split.sidebar()->isVisible());
    EXPECT_FALSE(split.line()->isVisible());
    EXPECT_FALSE(split.handle()->isVisible());
}

TEST_F(SplitAndDrawerTest, DrawerDragsClampAndStoreOnlyAtTheEnd)
{
    auto model = makeWindow();
    model->toggleDrawer();
    settle();
    ASSERT_TRUE(model->drawerSession());
    TerminalDrawer drawer(model.get(), model->drawerSession());
    drawer.resize(800, 300);
    drawer.show();
    // The height comes from the model, so the 300 passed to resize() doesn't hold.
    EXPECT_EQ(drawer.height(), 220);
    EXPECT_EQ(drawer.handle()->cursor().shape(), Qt::SizeVerCursor);
    EXPECT_EQ(drawer.handle()->height(), DrawerHandle::handleHeight);

    // One pixel of movement neither resizes the drawer nor stores a height.
    drag(drawer.handle(), {1}, true);
    EXPECT_EQ(model->drawerHeight(), 220);
    EXPECT_FALSE(stored(RuduzovaModel::drawerHeightKey));

    // Dragging up enlarges the drawer: 220 + 2000 is cut to 700, and 700 − 2000 below is raised to
    // 100.
    drag(drawer.handle(), {-2000}, true);
    EXPECT_EQ(model->drawerHeight(), 700);
    EXPECT_EQ(stored(RuduzovaModel::drawerHeightKey), 700);
    EXPECT_EQ(drawer.height(), 700);
    drag(drawer.handle(), {2000}, true);
    EXPECT_EQ(model->drawerHeight(), 100);
    EXPECT_EQ(stored(RuduzovaModel::drawerHeightKey), 100);

    // Hiding keeps the session, so the terminal survives while the drawer is closed.
    drawer.hideButton()->click();
    EXPECT_FALSE(model->showsDrawer());
    EXPECT_TRUE(model->drawerSession());
}

} // namespace
