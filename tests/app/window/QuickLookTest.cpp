/*
 * Drives the shared preview panel through real window controllers and checks who controls it,
 * which items it shows and which keys it handles. A controller offers its pane's selection to the
 * panel, and toggling or activating a window can hand the panel over to that window. The panel is
 * one shared object, so each test has to leave it closed for the next. The last test needs no
 * windows: it checks the arithmetic that places the panel over its opener.
 */
#include "app/window/RuduzovaWindowController.h"

#include "tests/app/explorer/WindowFixture.h"

#include "app/filelist/FileTableView.h"
#include "app/preview/PreviewPanel.h"
#include "app/preview/PreviewWidget.h"
#include "app/window/PaneView.h"
#include "app/window/RuduzovaView.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace {

// Each test gets three files in the home folder and makes as many windows on it as it needs.
class QuickLookTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
            QFile file(root + u"/home/"_s + QLatin1String(name));
            // ASSERT leaves just this function on failure, so a file that can't be written is
            // reported here instead of as a listing that never reaches three items.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(name);
        }
    }
    void TearDown() override
    {
        // The panel goes first, while the controllers it may take its items from are still alive.
        // Asking sharedExists() avoids creating a panel just to close it.
        if (PreviewPanel::sharedExists())
            PreviewPanel::shared()->close();
        controllers_.clear();
        WindowFixture::TearDown();
    }

    // Waits until the active tab lists all three files, because selections and listing order mean
    // nothing before that. The returned reference survives later calls: the vector may move its
    // pointers, but the controllers stay where they are.
    RuduzovaWindowController& makeController()
    {
        controllers_.push_back(std::make_unique<RuduzovaWindowController>(makeWindow(), nullptr, nullptr));
        RuduzovaWindowController& controller = *controllers_.back();
        PaneModel& tab = controller.model().pane(0).active();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !tab.isLoading() && tab.items().size() == 3; }, vorelWaitMilliseconds(10000)));
        return controller;
    }
    QUrl file(const char* name) const { return QUrl::fromLocalFile(root + u"/home/"_s + QLatin1String(name)); }
    static void select(RuduzovaWindowController& controller, const QList<QUrl>& urls)
    {
        controller.model().pane(0).active().setSelection(QSet<QUrl>(urls.begin(), urls.end()));
    }
    static PreviewPanel& panel() { return *PreviewPanel::shared(); }
    // Activation is asynchronous, so this reports whether the window system really made the window
    // active; tests assert on it before relying on focus or on the panel changing hands.
    static bool activate(RuduzovaWindowController& controller)
    {
        controller.showAndActivate();
        return QTest::qWaitForWindowActive(controller.window());
    }

    std::vector<std::unique_ptr<RuduzovaWindowController>> controllers_;
};


TEST_F(QuickLookTest, TogglingOpensAndClosesAndNothingSelectedBeeps)
{
    RuduzovaWindowController& window = makeController();
    select(window, {file("two.txt")});
    // Opens through the file menu's action and closes below through toggleQuickLook, so both ways
    // in are shown to reach the same panel.
    window.model().perform(FileMenuAction(FileMenuAction::Kind::quickLook), {}, 0);
    ASSERT_TRUE(panel().isVisible());
    EXPECT_TRUE(window.controlsVisiblePreviewPanel());
    EXPECT_EQ(panel().itemCount(), 1);
    EXPECT_EQ(panel().currentURL(), file("two.txt"));
    ASSERT_TRUE(panel().previewWidget());
    EXPECT_TRUE(panel().previewWidget()->shows(file("two.txt")));

    window.toggleQuickLook();
    EXPECT_FALSE(panel().isVisible());
    EXPECT_EQ(beeps, 0);

    // With nothing selected and the panel closed, toggling beeps once and opens nothing. The
    // counter was checked to be 0 just before, so the 1 belongs to this call.
    select(window, {});
    window.toggleQuickLook();
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(panel().isVisible());
}

TEST_F(QuickLookTest, ASecondWindowTakesOverAndAnEmptyOneOnlyRaisesThePanel)
{
    RuduzovaWindowController& first = makeController();
    RuduzovaWindowController& second = makeController();
    RuduzovaWindowController& empty = makeController();
    ASSERT_TRUE(activate(first));
    select(first, {file("one.txt")});
    first.toggleQuickLook();
    ASSERT_TRUE(panel().isVisible());

    // Toggling in another window moves the panel to that window's selection.
    select(second, {file("three.txt"), file("two.txt")});
    second.toggleQuickLook();
    EXPECT_TRUE(panel().isVisible());
    EXPECT_TRUE(second.controlsVisiblePreviewPanel());
    EXPECT_FALSE(first.controlsVisiblePreviewPanel());
    EXPECT_EQ(second.previewURLs(), (QList<QUrl>{file("three.txt"), file("two.txt")}))
        << "in listing order";
    EXPECT_EQ(panel().currentURL(), file("three.txt"));

    // A window becoming active re-points the visible panel at its selection...
    ASSERT_TRUE(activate(second));
    EXPECT_TRUE(second.controlsVisiblePreviewPanel());
    ASSERT_TRUE(activate(first));
    EXPECT_TRUE(panel().isVisible());
    EXPECT_TRUE(first.controlsVisiblePreviewPanel());
    EXPECT_EQ(panel().currentURL(), file("one.txt"));

    // ...but one with nothing selected leaves it on its items.
    ASSERT_TRUE(activate(empty));
    EXPECT_TRUE(panel().isVisible());
    EXPECT_TRUE(first.controlsVisiblePreviewPanel());
    EXPECT_EQ(panel().currentURL(), file("one.txt"));
    EXPECT_EQ(beeps, 0);

    // Closing a window that does not control the panel leaves it; closing its owner closes it.
    empty.window()->close();
    EXPECT_TRUE(panel().isVisible());
    first.window()->close();
    EXPECT_FALSE(panel().isVisible());
    // The closed panel must also drop its links to the controller, or it would be left pointing at
    // a window that is going away.
    EXPECT_EQ(panel().dataSource(), nullptr);
    EXPECT_EQ(panel().delegate(), nullptr);
}

TEST_F(QuickLookTest, ArrowKeysWalkTwoItemsOrTheDetailsTableUnderOne)
{
    RuduzovaWindowController& window = makeController();
    ASSERT_TRUE(activate(window));
    RuduzovaView* view = window.window()->findChild<RuduzovaView*>();
    ASSERT_TRUE(view);
    FileTableView* table = view->paneView(0)->body()->table();
    ASSERT_TRUE(table);
    // The table needs the focus because the panel passes arrow keys on to it only in that state;
    // the last part of this test takes the focus away to show the difference.
    table->setFocus();
    PaneModel& tab = window.model().pane(0).active();
    // The URLs are read from the model, so the steps below follow the listing's own order and
    // don't assume how it sorts.
    const QList<QUrl> listed{tab.items().at(0).url, tab.items().at(1).url, tab.items().at(2).url};

    // Two items: the panel walks them and the list keeps its selection.
    select(window, {listed.at(0), listed.at(1)});
    window.toggleQuickLook();
    ASSERT_EQ(panel().itemCount(), 2);
    QTest::keyClick(&panel(), Qt::Key_Down);
    EXPECT_EQ(panel().currentIndex(), 1);
    EXPECT_EQ(tab.selection(), (QSet<QUrl>{listed.at(0), listed.at(1)}));
    // Closes the panel before the selection shrinks to one item, so that the next toggle opens it
    // afresh and does not close it.
    window.toggleQuickLook();

    // One item: Down goes to the focused details table, and the panel follows.
    select(window, {listed.at(0)});
    window.toggleQuickLook();
    ASSERT_EQ(panel().currentURL(), listed.at(0));
    QTest::keyClick(&panel(), Qt::Key_Down);
    EXPECT_EQ(tab.selection(), QSet<QUrl>{listed.at(1)});
    EXPECT_EQ(window.previewURLs(), QList<QUrl>{listed.at(1)});
    EXPECT_EQ(panel().currentURL(), listed.at(1));
    QTest::keyClick(&panel(), Qt::Key_Up);
    EXPECT_EQ(panel().currentURL(), listed.at(0));

    // Without the details table in focus the key is the panel's own.
    window.window()->setFocus();
    table->clearFocus();
    QTest::keyClick(&panel(), Qt::Key_Down);
    EXPECT_EQ(tab.selection(), QSet<QUrl>{listed.at(0)});
    EXPECT_EQ(panel().currentURL(), listed.at(0));
}

TEST_F(QuickLookTest, SpaceOpensThePanelOverTheWindowNamedAfterTheItemAndClosesIt)
{
    RuduzovaWindowController& window = makeController();
    // A window the panel fits inside of, clear of the screen's edges.
    window.window()->setGeometry(window.window()->screen()->availableGeometry().adjusted(10, 10, -30, -10));
    ASSERT_TRUE(activate(window));
    FileTableView* table = window.window()->findChild<RuduzovaView*>()->paneView(0)->body()->table();
    ASSERT_TRUE(table);
    table->setFocus();
    PaneModel& tab = window.model().pane(0).active();
    QTest::keyClick(table, Qt::Key_Down);
    ASSERT_EQ(tab.selectedItems().size(), 1);
    const FileItem chosen = tab.selectedItems().first();

    QTest::keyClick(table, Qt::Key_Space);
    ASSERT_TRUE(panel().isVisible());
    EXPECT_EQ(panel().windowTitle().toStdString(), chosen.name.toStdString());
    const QPoint offCentre = panel().frameGeometry().center() - window.window()->frameGeometry().center();
    // Two pixels are allowed in total because halving odd widths and heights can round each axis
    // by a pixel.
    EXPECT_LE(offCentre.manhattanLength(), 2) << "the panel's centre is off the window's by " << offCentre.x() << ", "
                                             << offCentre.y();

    // Walking to the next item names the panel after it.
    QTest::keyClick(&panel(), Qt::Key_Down);
    ASSERT_EQ(panel().currentURL(), tab.selectedItems().first().url);
    EXPECT_EQ(panel().windowTitle().toStdString(), tab.selectedItems().first().name.toStdString());

    // Space closes it again, wherever in the panel the keyboard is.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel()));
    // The focus may be on a child of the panel or on no widget at all, in which case the active
    // window gets the key, as it would from a real keyboard. The assertion after it makes sure
    // that the key lands inside the panel.
    QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    ASSERT_TRUE(keys && keys->window() == &panel());
    QTest::keyClick(keys, Qt::Key_Space);
    EXPECT_FALSE(panel().isVisible());
    EXPECT_EQ(beeps, 0);
}

TEST(PreviewPanelPlacementTest, CentredOverTheOpenerAndKeptOnItsScreen)
{
    const QRect screen(0, 0, 1400, 900);
    const QSize panel(520, 560);
    // The panel's centre is set on the opener's: x is 200 + (1000 - 520) / 2 = 440 and y is 100 +
    // (700 - 560) / 2 = 170.
    EXPECT_EQ(PreviewPanel::originOver(QRect(200, 100, 1000, 700), panel, screen), QPoint(440, 170));
    // An opener near an edge, or smaller than the panel: the panel stays on screen.
    EXPECT_EQ(PreviewPanel::originOver(QRect(1100, 700, 400, 300), panel, screen), QPoint(880, 340));
    EXPECT_EQ(PreviewPanel::originOver(QRect(-300, -200, 400, 300), panel, screen), QPoint(0, 0));
    // A screen smaller than the panel: its top left corner.
    EXPECT_EQ(PreviewPanel::originOver(QRect(0, 0, 300, 300), panel, QRect(0, 0, 400, 400)), QPoint(0, 0));
}

} // namespace
