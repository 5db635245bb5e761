/*
 * Tests the interim window view on a RuduzovaModel with a home and a Downloads folder: tabs, split
 * modes, the active pane and the context menus. Changes go both ways, from clicks on the widgets
 * to the model and from calls on the model to the tab bars and path lines. Where a change needs
 * the event loop to reach the widgets, the test calls settle before it looks at them.
 */
#include "window/InterimWindowView.h"

#include "explorer/PaneModel.h"
#include "explorer/PaneTabs.h"
#include "explorer/RuduzovaModel.h"
#include "explorer/RuduzovaPreferences.h"
#include "filelist/FileTableView.h"
#include "window/InterimPaneView.h"

#include "TestHome.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QMenu>
#include <QDir>
#include <QLabel>
#include <QSplitter>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each test gets its own object and with it a new value of root. SetUp creates both folders before
// a model opens them and sets the layout in the shared preferences, which outlive a single test.
class InterimWindowViewTest : public ::testing::Test {
protected:
    QString root = QDir(TestHome::makeScratchFolder(u"window"_s)).canonicalPath();

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(root + u"/home"_s));
        ASSERT_TRUE(QDir().mkpath(root + u"/Downloads"_s));
        RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
    }
    QUrl folder(const QString& name) const { return QUrl::fromLocalFile(root + u'/' + name); }

    static QStringList titles(const QTabBar* bar)
    {
        QStringList result;
        for (int i = 0; i < bar->count(); ++i)
            result.append(bar->tabText(i));
        return result;
    }
    // Handling one event can queue more, such as a layout request after a widget is shown, so
    // several rounds are run. There is no waiting here: work that takes time, like loading a
    // folder, needs qWaitFor.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

TEST_F(InterimWindowViewTest, NewTabThenTheSplitShowsBothPanes)
{
    RuduzovaModel model(folder(u"home"_s), folder(u"Downloads"_s));
    InterimWindowView view(&model);
    view.resize(1100, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(titles(view.tabBar(0)), QStringList{u"home"_s});
    EXPECT_FALSE(view.paneArea(1)->isVisible()) << "one pane";
    EXPECT_FALSE(view.closeTabButton(0)->isEnabled()) << "a pane's last tab stays";

    // A new tab opens on the folder of the current one and becomes active, hence two equal titles
    // and index 1.
    QTest::mouseClick(view.newTabButton(0), Qt::LeftButton);
    settle();
    EXPECT_EQ(titles(view.tabBar(0)), (QStringList{u"home"_s, u"home"_s}));
    EXPECT_EQ(view.tabBar(0)->currentIndex(), 1);
    EXPECT_EQ(view.paneView(0)->pathLine()->text(), root + u"/home"_s);

    // Emits the signal a user's choice would send, because setting the index from code does not
    // emit activated. As the checks show, entry 0 is a single pane, 1 is side by side and 2 is one
    // above the other.
    view.splitChooser()->activated(1);
    settle();
    EXPECT_EQ(model.splitMode(), SplitMode::horizontal);
    EXPECT_TRUE(view.paneArea(1)->isVisible());
    EXPECT_EQ(view.splitter()->orientation(), Qt::Horizontal);
    EXPECT_EQ(titles(view.tabBar(1)), QStringList{u"Downloads"_s});

    // Mouse events of a table arrive at its viewport, so the click is sent there and not to the
    // table itself.
    QTest::mouseClick(view.paneView(1)->table()->viewport(), Qt::LeftButton);
    EXPECT_EQ(model.activePaneIndex(), 1) << "a click in a pane makes it active";
    QTest::mouseClick(view.paneView(0)->pathLine(), Qt::LeftButton);
    EXPECT_EQ(model.activePaneIndex(), 0);

    view.splitChooser()->activated(2);
    settle();
    EXPECT_EQ(view.splitter()->orientation(), Qt::Vertical);
    view.splitChooser()->activated(0);
    settle();
    EXPECT_FALSE(view.paneArea(1)->isVisible());
}

// Looks at the tab bar straight after each change, without settle, so the view has to follow the
// model's signals directly and not through queued work.
TEST_F(InterimWindowViewTest, TabsFollowTheModel)
{
    RuduzovaModel model(folder(u"home"_s), folder(u"Downloads"_s));
    InterimWindowView view(&model);
    view.show();
    model.pane(0).addTab(folder(u"Downloads"_s), {}, true);
    EXPECT_EQ(titles(view.tabBar(0)), (QStringList{u"home"_s, u"Downloads"_s}));
    EXPECT_EQ(view.paneView(0)->pathLine()->text(), root + u"/Downloads"_s);

    // The opposite direction: choosing a tab in the bar must change the model's active tab, and
    // through it the path line.
    view.tabBar(0)->setCurrentIndex(0);
    EXPECT_EQ(model.pane(0).activeID(), model.pane(0).tabs().first()->id());
    EXPECT_EQ(view.paneView(0)->pathLine()->text(), root + u"/home"_s);

    model.setShowsNetwork(true);
    EXPECT_EQ(titles(view.tabBar(0)).first(), u"Network"_s) << "a tab's remote title wins";

    // Closes the current tab, the first one, which now shows the network. Downloads is left as the
    // pane's last tab, so the button must turn itself off.
    QTest::mouseClick(view.closeTabButton(0), Qt::LeftButton);
    EXPECT_EQ(titles(view.tabBar(0)), QStringList{u"Downloads"_s});
    EXPECT_FALSE(view.closeTabButton(0)->isEnabled());

    // The root folder has no last path component to use as a title, so the tab shows the slash.
    model.pane(0).active().navigate(QUrl::fromLocalFile(u"/"_s));
    EXPECT_EQ(titles(view.tabBar(0)), QStringList{u"/"_s});
}

} // namespace

namespace {

// Writes separators as "-", so that one list comparison covers both the order of the entries and
// their grouping.
QStringList menuTitles(const QMenu& menu)
{
    QStringList titles;
    for (const QAction* action : menu.actions())
        titles.append(action->isSeparator() ? u"-"_s : action->text());
    return titles;
}

// Finds an entry by its exact text and returns null when there is none. It does not look into
// submenus.
QAction* actionTitled(const QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

TEST_F(InterimWindowViewTest, ContextMenusComeFromTheWindowAndActOnTheirItems)
{
    QFile file(root + u"/home/notes.txt"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    RuduzovaModel model(folder(u"home"_s), folder(u"Downloads"_s));
    InterimWindowView view(&model);
    view.resize(1100, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    PaneModel& pane = model.pane(0).active();
    // The menu below is asked for row 0, so the listing must have arrived first. notes.txt is the
    // only item, which makes that row certain.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.items().size() == 1; }, 10000));
    settle();
    FileTableView* table = view.paneView(0)->table();

    QMenu menu;
    // Fills the menu as for a click on row 0, without opening it on screen. It also selects the
    // clicked item, which was not selected before, so that the actions apply to it.
    table->coordinator()->menuNeedsUpdate(menu, 0);
    const QStringList titles = menuTitles(menu);
    ASSERT_GE(titles.size(), 5);
    EXPECT_EQ(titles.mid(0, 4), (QStringList{u"Open"_s, u"Quick Look"_s, u"-"_s, u"Cut"_s}));
    EXPECT_TRUE(titles.contains(u"Compress “notes.txt”"_s));
    EXPECT_EQ(pane.selection(), QSet<QUrl>{QUrl::fromLocalFile(root + u"/home/notes.txt"_s)})
        << "the clicked item is selected";
    QAction* tags = actionTitled(menu, u"Tags"_s);
    ASSERT_TRUE(tags && tags->menu());
    EXPECT_FALSE(tags->menu()->actions().first()->icon().isNull()) << "tag entries show their dot";

    QAction* copyPath = actionTitled(menu, u"Copy Path"_s);
    ASSERT_TRUE(copyPath);
    copyPath->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), root + u"/home/notes.txt"_s);

    QMenu background;
    // Row -1 stands for a click beside the items, which gives the folder's own menu, beginning
    // with New Folder.
    table->coordinator()->menuNeedsUpdate(background, -1);
    EXPECT_EQ(menuTitles(background).first(), u"New Folder"_s);
    // The entry's title depends on the current preference, which is shared and may have been
    // changed by another test. The title is therefore chosen from its present value, and the check
    // is only that triggering the entry flips it.
    const bool hidden = RuduzovaPreferences::shared().showsHiddenFiles();
    actionTitled(background, hidden ? u"Hide Hidden Files"_s : u"Show Hidden Files"_s)->trigger();
    EXPECT_EQ(RuduzovaPreferences::shared().showsHiddenFiles(), !hidden);
}

} // namespace
