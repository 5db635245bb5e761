/*
 * Drives a pane's model and its body together, in both directions: a mode set on the model must
 * change the list the body holds, and a click in the body's status bar must change the model. The
 * body has one list at a time and returns null for the other kinds, so a list has to be fetched
 * again after a switch. The second test also carries a selection across the switch and checks that
 * it is in view.
 */
#include "app/window/PaneView.h"

#include "app/explorer/PaneModel.h"
#include "app/filelist/ColumnBrowserView.h"
#include "app/filelist/FileIconGridView.h"
#include "app/filelist/FileTableView.h"
#include "app/window/PaneStatusBar.h"

#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(PaneBodyModesTest, TheBodyShowsTheListOfThePanesViewMode)
{
    const QString folder = TestHome::makeScratchFolder(u"modes"_s);
    PaneModel pane(QUrl::fromLocalFile(folder), FileViewMode::details);
    // The body works on a pointer to the pane, so the pane is declared first and destroyed last.
    PaneBody body(&pane, true, PaneActions{});
    body.resize(600, 400);
    body.show();
    const struct {
        FileViewMode mode;
        bool table, grid, browser;
    } cases[] = {
        {FileViewMode::icons, false, true, false},
        {FileViewMode::columns, false, false, true},
        {FileViewMode::details, true, false, false},
    };
    EXPECT_TRUE(body.table());
    for (const auto& c : cases) {
        pane.setViewMode(c.mode);
        EXPECT_EQ(body.table() != nullptr, c.table) << int(c.mode);
        EXPECT_EQ(body.grid() != nullptr, c.grid) << int(c.mode);
        EXPECT_EQ(body.browser() != nullptr, c.browser) << int(c.mode);
        EXPECT_TRUE(body.statusBar());
    }
    // The grid installs itself as the pane's in-place rename entry point.
    pane.setViewMode(FileViewMode::icons);
    QCoreApplication::processEvents();
    ASSERT_TRUE(body.grid());
    EXPECT_EQ(pane.inlineRenameOwner, body.grid()->renameHook());
}

TEST(PaneBodyModesTest, SwitchingToIconsShowsTheSelectedItem)
{
    const QString folder = TestHome::makeScratchFolder(u"many"_s);
    for (int i = 1; i <= 60; ++i) {
        QFile file(folder + u"/file%1.txt"_s.arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    PaneModel pane(QUrl::fromLocalFile(folder), FileViewMode::details);
    PaneBody body(&pane, true, PaneActions{});
    body.resize(600, 400);
    body.show();
    body.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&body));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.items().size() == 60; }, vorelWaitMilliseconds(5000)));
    // The model and the table fill separately, and the keys below need the table's rows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return body.table()->model()->rowCount() == 60; }, vorelWaitMilliseconds(5000)));

    // Down to the last file in the details list, then the icons button.
    body.table()->setFocus();
    // The first press selects the first row, so 60 presses end on row 60. This expects names
    // sorted by number: sorted letter by letter, file9.txt would be last.
    for (int i = 0; i < 60; ++i)
        QTest::keyClick(body.table(), Qt::Key_Down);
    const QUrl last = QUrl::fromLocalFile(folder + u"/file60.txt"_s);
    ASSERT_EQ(pane.selection(), QSet<QUrl>{last});
    QTest::mouseClick(body.statusBar()->viewModeButton(FileViewMode::icons), Qt::LeftButton);
    ASSERT_EQ(pane.viewMode(), FileViewMode::icons);
    FileIconGridView* grid = body.grid();
    ASSERT_TRUE(grid);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->isVisible(); }, vorelWaitMilliseconds(5000)));
    QCoreApplication::processEvents();

    // The last of 60 items has index 59, and its cell must lie wholly inside the viewport, not
    // just touch it.
    const QRectF cell = grid->cellRect(int(pane.items().size()) - 1);
    EXPECT_TRUE(QRectF(grid->viewport()->rect()).contains(cell))
        << "cell " << cell.top() << " to " << cell.bottom() << " in a view " << grid->viewport()->height() << " high";
}

} // namespace
