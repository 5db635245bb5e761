#include "app/window/PaneView.h"

#include "app/explorer/PaneModel.h"
#include "app/filelist/ColumnBrowserView.h"
#include "app/filelist/FileIconGridView.h"

#include "tests/support/TestHome.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(PaneBodyModesTest, TheBodyShowsTheListOfThePanesViewMode)
{
    const QString folder = TestHome::makeScratchFolder(u"modes"_s);
    PaneModel pane(QUrl::fromLocalFile(folder), FileViewMode::details);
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

} // namespace
