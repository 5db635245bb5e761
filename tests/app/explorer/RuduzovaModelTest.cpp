/*
 * Drives a window model through its public calls and checks panes, tabs, split mode, sidebar and
 * stored settings. Settings are read when a window is made, and the setters checked here write
 * back to the shared standard store. Switching the first pane's front tab brings in that tab's own
 * layout, but only through a queued reaction, so tests call settle() between such a step and its
 * check. Checks placed before settle() pin down what must happen at once. The layout preference is
 * shared too, and a live window follows it.
 */
#include "WindowFixture.h"

#include "core/platform/UserDefaults.h"
#include "tests/support/WaitUntil.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

using Kind = RuduzovaModel::TabContent::Kind;

class RuduzovaModelTest : public WindowFixture {};

// Each row fills the store, makes a window and reads it back. Limits apply on loading only: a
// stored width of 1000 loads as 400, while setting 1000 on a live window keeps 1000.
TEST_F(RuduzovaModelTest, WindowSettingsFallBackAndClampOnLoadOnly)
{
    struct Case {
        const char* name;
        // Runs after the keys are cleared, so a row writes just the keys it is about and the
        // others fall back.
        std::function<void(UserDefaults&)> store;
        SplitMode split;
        double width;
        bool sidebar;
        bool inspector;
        double drawer;
    };
    const Case cases[] = {
        {"nothing stored", [](UserDefaults&) {}, SplitMode::single, 300, true, false, 220},
        {"stored values",
         [](UserDefaults& d) {
             d.setString(u"ruduzova.splitMode"_s, u"vertical"_s);
             d.setDouble(u"ruduzova.sidebarWidth"_s, 250);
             d.setBool(u"ruduzova.showsSidebar"_s, false);
             d.setBool(u"ruduzova.showsInspector"_s, true);
             d.setDouble(u"drawer.height"_s, 333);
         },
         SplitMode::vertical, 250, false, true, 333},
        {"out of range and wrong types",
         [](UserDefaults& d) {
             // Mode names match by exact case, so the capital H makes this unknown and the split
             // falls back to single.
             d.setString(u"ruduzova.splitMode"_s, u"Horizontal"_s);
             d.setDouble(u"ruduzova.sidebarWidth"_s, 1000);
             // Text under a yes/no key counts as nothing stored, so the sidebar keeps its default
             // of shown.
             d.setString(u"ruduzova.showsSidebar"_s, u"no"_s);
             // A height of zero or below is replaced by the default 220 rather than raised to a
             // minimum, as the -4 in the next row shows too.
             d.setDouble(u"drawer.height"_s, 0);
         },
         SplitMode::single, 400, true, false, 220},
        {"narrow, whole numbers, negative drawer",
         [](UserDefaults& d) {
             // A whole number is accepted where a fraction is expected: 50 is read and raised to
             // 160. Had it been refused, the result would be the default 300.
             d.setInt(u"ruduzova.sidebarWidth"_s, 50);
             d.setDouble(u"drawer.height"_s, -4);
         },
         SplitMode::single, 160, true, false, 220},
        {"a width stored as text", [](UserDefaults& d) { d.setString(u"ruduzova.sidebarWidth"_s, u"350"_s); },
         SplitMode::single, 300, true, false, 220},
    };
    for (const Case& row : cases) {
        UserDefaults& defaults = UserDefaults::standard();
        // The store outlives a row, so without this the vertical split of the second row would
        // leak into the later ones.
        for (const char* key : {"ruduzova.splitMode", "ruduzova.sidebarWidth", "ruduzova.showsSidebar",
                                "ruduzova.showsInspector", "drawer.height"})
            defaults.remove(QString::fromLatin1(key));
        row.store(defaults);
        // Has to come after the row's writes, because the window takes its settings while it is
        // being made.
        const auto window = makeWindow();
        EXPECT_EQ(window->splitMode(), row.split) << row.name;
        EXPECT_EQ(window->sidebarWidth(), row.width) << row.name;
        EXPECT_EQ(window->showsSidebar(), row.sidebar) << row.name;
        EXPECT_EQ(window->showsInspector(), row.inspector) << row.name;
        EXPECT_EQ(window->drawerHeight(), row.drawer) << row.name;
        // Both panes have their start folder whatever the row stored; the second pane holds its
        // tab even while the split is single and hides it.
        EXPECT_EQ(window->pane(0).active().url(), folder("home")) << row.name;
        EXPECT_EQ(window->pane(1).active().url(), folder("downloads")) << row.name;
    }

    const auto window = makeWindow();
    // The setter neither clamps nor refuses. The stored 1000 would come back as 400 in the next
    // window.
    window->setSidebarWidth(1000);
    EXPECT_EQ(window->sidebarWidth(), 1000);
    EXPECT_EQ(UserDefaults::standard().doubleValue(u"ruduzova.sidebarWidth"_s), 1000.0);
    window->setShowsInspector(true);
    EXPECT_EQ(UserDefaults::standard().boolValue(u"ruduzova.showsInspector"_s), true);
    window->setSplitMode(SplitMode::horizontal);
    EXPECT_EQ(UserDefaults::standard().stringValue(u"ruduzova.splitMode"_s), u"horizontal"_s);
}

// Split mode decides the number of panes only in the explorer layout: commander shows two panes
// even when single, and dos shows one even when split.
TEST_F(RuduzovaModelTest, SplitModeAndLayoutDecideTheVisiblePanes)
{
    const auto window = makeWindow();
    window->setSplitMode(SplitMode::vertical);
    window->setActivePaneIndex(1);
    window->setSplitMode(SplitMode::horizontal);
    EXPECT_EQ(window->activePaneIndex(), 1) << "another split leaves the active pane";
    window->setSplitMode(SplitMode::single);
    // Going to single hides the second pane, so the active index has to return to 0 or it would
    // point at a pane out of sight.
    EXPECT_EQ(window->activePaneIndex(), 0);
    EXPECT_FALSE(window->showsTwoPanes());

    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::commander);
    EXPECT_TRUE(window->showsTwoPanes());
    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::dos);
    // Set to a split on purpose, so that the single pane seen next can only come from the dos
    // layout.
    window->setSplitMode(SplitMode::horizontal);
    EXPECT_FALSE(window->showsTwoPanes());
}

// A first pane tab remembers the split, the second pane's tab and the active pane. A is left with
// horizontal, R and pane 1, B starts with a single pane, and going back to A must restore all
// three.
TEST_F(RuduzovaModelTest, EachFirstPaneTabReturnsToItsLayout)
{
    const auto window = makeWindow();
    settle();
    const QUuid a = window->pane(0).activeID();
    // Added with false, the tab stays in the second pane and is made active by hand below. A later
    // test passes true and sees the tab join the first pane instead.
    const PaneTabs::Tab r = window->pane(1).addTab(folder("c"), {}, false);
    window->setSplitMode(SplitMode::horizontal);
    window->pane(1).setActiveID(r->id());
    window->setActivePaneIndex(1);
    settle();

    const PaneTabs::Tab b = window->pane(0).addTab(folder("b"), {}, true);
    settle();
    EXPECT_EQ(window->pane(0).activeID(), b->id());
    EXPECT_EQ(window->splitMode(), SplitMode::single) << "a new tab starts with one pane";
    EXPECT_EQ(window->activePaneIndex(), 0);
    EXPECT_TRUE(window->showsSidebar());

    // Moves the second pane off R while B is in front, so finding R again after the switch proves
    // it was restored and not just left alone.
    window->pane(1).setActiveID(window->pane(1).tabs().first()->id());
    window->pane(0).setActiveID(a);
    settle();
    EXPECT_EQ(window->splitMode(), SplitMode::horizontal);
    EXPECT_EQ(window->pane(1).activeID(), r->id());
    EXPECT_EQ(window->activePaneIndex(), 1);
    // A restored split is written to the store as well, so the stored mode follows the tab in
    // front.
    EXPECT_EQ(UserDefaults::standard().stringValue(u"ruduzova.splitMode"_s), u"horizontal"_s);

    // With R closed meanwhile the second pane keeps its current tab.
    window->pane(0).setActiveID(b->id());
    settle();
    const QUuid downloads = window->pane(1).tabs().first()->id();
    window->pane(1).setActiveID(downloads);
    // A's remembered layout still names R at this point. Returning to A must cope with the missing
    // tab: only the second pane's choice is lost, while split and active pane still come back.
    ASSERT_TRUE(window->pane(1).remove(r->id()));
    window->pane(0).setActiveID(a);
    settle();
    EXPECT_EQ(window->splitMode(), SplitMode::horizontal);
    EXPECT_EQ(window->pane(1).activeID(), downloads);
    EXPECT_EQ(window->activePaneIndex(), 1);
    EXPECT_FALSE(window->tabLayouts().contains(r->id()));
}

TEST_F(RuduzovaModelTest, ANewTabShowsAHiddenSidebarAgain)
{
    const auto window = makeWindow();
    window->setShowsSidebar(false);
    window->pane(0).addTab(folder("b"), {}, true);
    // The sidebar comes back with the new tab's layout, which is applied in a later turn.
    settle();
    EXPECT_TRUE(window->showsSidebar());
}

// Folding belongs to the first pane tab that was in front when the server opened. It is kept apart
// from the user's own choice and ends once the server is closed.
TEST_F(RuduzovaModelTest, SidebarFoldsForServerTabsOnly)
{
    const auto window = makeWindow();
    settle();
    const QUuid a = window->pane(0).activeID();
    const RemoteConnection server = sftpConnection();
    window->openRemote(server);
    // Checked before settle(), so the fold must happen inside openRemote itself.
    EXPECT_FALSE(window->showsSidebar()) << "a new server folds the sidebar";
    EXPECT_TRUE(window->sidebarIsFolded());
    settle();

    const PaneTabs::Tab b = window->pane(0).addTab(folder("b"), {}, true);
    settle();
    EXPECT_TRUE(window->showsSidebar()) << "B was never folded";
    window->pane(0).setActiveID(a);
    settle();
    EXPECT_FALSE(window->showsSidebar()) << "back on A it folds again";
    // The server sits in the second pane, and A's layout brings it back there along with the fold.
    EXPECT_EQ(window->remote(1).kind, Kind::remote);

    window->closeRemote(server);
    settle();
    EXPECT_TRUE(window->showsSidebar()) << "no pane shows a server any more";
    EXPECT_FALSE(window->foldedTabs().contains(a));
    // Leaves A and comes back, to show that the fold is gone from A's remembered layout and not
    // just from the current view.
    window->pane(0).setActiveID(b->id());
    settle();
    window->pane(0).setActiveID(a);
    settle();
    EXPECT_TRUE(window->showsSidebar()) << "the fold is forgotten";
}

// A change made by the user outranks the automatic fold: hiding in B lasts across a visit to A,
// and showing on A removes A's fold for good.
TEST_F(RuduzovaModelTest, UserSidebarChangesAreNeverOverruled)
{
    const auto window = makeWindow();
    settle();
    const QUuid a = window->pane(0).activeID();
    window->openRemote(sftpConnection());
    settle();
    const PaneTabs::Tab b = window->pane(0).addTab(folder("b"), {}, true);
    settle();
    ASSERT_TRUE(window->showsSidebar());

    window->setShowsSidebar(false); // the user hides it in B
    window->pane(0).setActiveID(a);
    settle();
    window->pane(0).setActiveID(b->id());
    settle();
    EXPECT_FALSE(window->showsSidebar()) << "a user hide in B survives A and back";

    window->pane(0).setActiveID(a);
    settle();
    window->setShowsSidebar(true); // the user shows it on the folded tab
    EXPECT_FALSE(window->foldedTabs().contains(a));
    window->pane(0).setActiveID(b->id());
    settle();
    // Gives B a visible sidebar before the return, so a hidden one on A could only mean that A
    // folded again.
    window->setShowsSidebar(true);
    window->pane(0).setActiveID(a);
    settle();
    EXPECT_TRUE(window->showsSidebar()) << "A's fold ended";
}

// Drop positions count the gaps in the strip as it stands before the move. With first and second
// in place, 0 and 1 are the gaps around first and change nothing, while 2 is the end and gives
// second, first.
TEST_F(RuduzovaModelTest, DroppingTabsOnStrips)
{
    const auto window = makeWindow();
    const PaneTabs::Tab first = window->pane(0).tabs().first();
    const PaneTabs::Tab second = window->pane(0).addTab(folder("b"), {}, false);
    const QStringList before = ids(window->pane(0));

    for (qsizetype at : {0, 1}) {
        window->moveTab(first->id(), 0, at);
        EXPECT_EQ(ids(window->pane(0)), before) << "a drop at its own place, " << at;
    }
    window->moveTab(first->id(), 0, 2);
    EXPECT_EQ(window->pane(0).tabs(), (QList<PaneTabs::Tab>{second, first}));

    const PaneTabs::Tab lonely = window->pane(1).tabs().first();
    // A drop may not empty a pane, so this one is refused with a beep and the tab stays. The beep
    // count adds up over the test, hence 1 here and 2 after the next refusal.
    window->moveTab(lonely->id(), 0, 0);
    EXPECT_EQ(beeps, 1) << "the only tab of the other pane";
    EXPECT_TRUE(window->pane(1).contains(lonely->id()));
    window->moveTab(QUuid::createUuid(), 1, 0);
    EXPECT_EQ(beeps, 2) << "a tab of no pane";

    // A position below zero lands at the front. The target pane becomes active and shows the
    // dropped tab.
    window->moveTab(second->id(), 1, -7);
    EXPECT_EQ(window->pane(1).tabs().first(), second);
    EXPECT_EQ(window->pane(1).activeID(), second->id());
    EXPECT_EQ(window->activePaneIndex(), 1);
    EXPECT_FALSE(window->pane(0).contains(second->id()));
}

TEST_F(RuduzovaModelTest, MoveToOtherPaneSplitsASinglePane)
{
    const auto window = makeWindow();
    // Refused without a beep, unlike a refused drop, and no split is made.
    window->moveTabToOtherPane(window->pane(0).activeTab(), 0);
    EXPECT_EQ(window->pane(0).tabs().size(), 1) << "a pane's only tab stays";
    EXPECT_EQ(window->splitMode(), SplitMode::single);
    EXPECT_EQ(beeps, 0);

    const PaneTabs::Tab moved = window->pane(0).addTab(folder("b"), {}, true);
    settle();
    // The split, its stored value and the new active pane are all in place when the call returns,
    // before any queued reaction has run.
    window->moveTabToOtherPane(moved, 0);
    EXPECT_EQ(window->splitMode(), SplitMode::horizontal);
    EXPECT_EQ(window->pane(1).activeID(), moved->id());
    // The second pane had one tab, active at index 0, so the moved tab goes to index 1.
    EXPECT_EQ(window->pane(1).indexOf(moved->id()), 1) << "right after the other pane's active tab";
    EXPECT_EQ(window->activePaneIndex(), 1);
    EXPECT_EQ(UserDefaults::standard().stringValue(u"ruduzova.splitMode"_s), u"horizontal"_s);

    // The first pane's front tab changed to the remaining tab; the split the
    // move made stays, so the moved tab stays in sight.
    settle();
    // The remaining tab was last in front with a single pane; bringing that layout back here would
    // hide the tab just moved.
    EXPECT_EQ(window->splitMode(), SplitMode::horizontal);
    EXPECT_EQ(window->pane(1).activeID(), moved->id());
    EXPECT_EQ(window->activePaneIndex(), 1);

    // Moving it back keeps the split too, and the first pane shows it.
    window->moveTabToOtherPane(moved, 1);
    settle();
    EXPECT_EQ(window->splitMode(), SplitMode::horizontal);
    EXPECT_EQ(window->pane(0).activeID(), moved->id());
    EXPECT_EQ(window->activePaneIndex(), 0);
}

// In the explorer layout a tab opened in the second pane with true ends up active in the first,
// within the same call. Commander leaves it where it was opened.
TEST_F(RuduzovaModelTest, TabsOpenedInTheSecondPaneJoinTheFirstInTheExplorerLayout)
{
    const auto window = makeWindow();
    window->setSplitMode(SplitMode::horizontal);
    const PaneTabs::Tab opened = window->pane(1).addTab(folder("c"), {}, true);
    EXPECT_FALSE(window->pane(1).contains(opened->id()));
    EXPECT_EQ(window->pane(0).activeID(), opened->id());

    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::commander);
    const PaneTabs::Tab kept = window->pane(1).addTab(folder("c"), {}, true);
    EXPECT_EQ(window->pane(1).activeID(), kept->id());
}

TEST_F(RuduzovaModelTest, TurningTheSplitOnSeedsAFolderTabBesideAServer)
{
    const auto window = makeWindow();
    window->openRemote(ftpConnection());
    settle();
    ASSERT_EQ(window->remote(1).kind, Kind::remote);
    // Hides the server without closing it, so it is still the second pane's active tab when the
    // split is turned on again.
    window->setSplitMode(SplitMode::single);
    settle();
    const QUuid serverTab = window->pane(1).activeID();

    // Unlike setSplitMode, this call may add a tab: going from single to split beside a server
    // opens the first pane's folder in the second pane and makes it active.
    window->changeSplitMode(SplitMode::horizontal);
    settle();
    EXPECT_EQ(window->splitMode(), SplitMode::horizontal) << "the seeded tab keeps the split on";
    EXPECT_EQ(window->pane(1).tabs().size(), 2);
    EXPECT_NE(window->pane(1).activeID(), serverTab);
    EXPECT_EQ(window->pane(1).active().url(), window->pane(0).active().url());
    EXPECT_TRUE(window->remote(1).isFolder());

    window->changeSplitMode(SplitMode::vertical);
    EXPECT_EQ(window->pane(1).tabs().size(), 2) << "nothing is seeded while split";
    // Back to single with the seeded folder tab active, so the next call does turn a split on but
    // finds a folder there and adds nothing.
    window->setSplitMode(SplitMode::single);
    window->changeSplitMode(SplitMode::vertical);
    EXPECT_EQ(window->pane(1).tabs().size(), 2) << "nothing is seeded beside a folder";
}

TEST_F(RuduzovaModelTest, HandoffOpensTheFolderOfTheFirstSelectedHit)
{
    for (const char* file : {"a/one.txt", "b/two.txt"}) {
        // Opening for writing creates the file but not its folder, so a and b must already exist
        // under root. The files have to be real for the loaded tab to select them.
        QFile made(root + u'/' + QLatin1String(file));
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    // Building a hit twice from one path has to give the same stableID, since the handoff below
    // matches its selection to its hits that way.
    const auto hit = [&](const char* relative) {
        return SearchHit::fromFileURL(QUrl::fromLocalFile(root + u'/' + QLatin1String(relative)));
    };
    const auto window = makeWindow();
    window->setSplitMode(SplitMode::horizontal);
    window->setActivePaneIndex(1);

    // Without hits the handoff still sets the search context and makes the first pane active, but
    // opens no tab.
    window->openHandoff(RuduzovaHandoff{u"none"_s, {}, {}});
    EXPECT_EQ(window->searchContext()->query, u"none"_s);
    EXPECT_EQ(window->activePaneIndex(), 0);
    EXPECT_EQ(window->pane(0).tabs().size(), 1);

    // The selected ids are written in the reverse order of the hits. Folder a must win because
    // a/one.txt is the first selected entry in the list of hits.
    const RuduzovaHandoff both{u"report"_s, {hit("a/one.txt"), hit("b/two.txt")},
                               {hit("b/two.txt").stableID, hit("a/one.txt").stableID}};
    window->openHandoff(both);
    EXPECT_EQ(window->searchContext(), both);
    ASSERT_EQ(window->pane(0).tabs().size(), 2);
    const PaneTabs::Tab tab = window->pane(0).activeTab();
    EXPECT_EQ(tab->url(), folder("a"));
    // The selection appears only once the folder has loaded, so the test polls for both with a
    // time limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->isLoading() && !tab->selection().isEmpty(); }, vorelWaitMilliseconds(10000)));
    EXPECT_EQ(tab->selection(), QSet<QUrl>{hit("a/one.txt").fileURL}) << "only the hit inside the folder";

    // With nothing selected the first hit decides, so b opens, and that hit is selected there.
    window->openHandoff(RuduzovaHandoff{u"first"_s, {hit("b/two.txt"), hit("a/one.txt")}, {}});
    const PaneTabs::Tab first = window->pane(0).activeTab();
    EXPECT_EQ(first->url(), folder("b"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first->isLoading() && !first->selection().isEmpty(); }, vorelWaitMilliseconds(10000)));
    EXPECT_EQ(first->selection(), QSet<QUrl>{hit("b/two.txt").fileURL});
}

// Layout switches are queued, so the old split is still seen right after a tab is added. A
// reaction still queued when the model goes must not run.
TEST_F(RuduzovaModelTest, ReactionsWaitForALaterTurnAndEndWithTheModel)
{
    auto window = makeWindow();
    window->setSplitMode(SplitMode::horizontal);
    window->setActivePaneIndex(1);
    const PaneTabs::Tab b = window->pane(0).addTab(folder("b"), {}, true);
    EXPECT_EQ(window->splitMode(), SplitMode::horizontal) << "the layout switch is not synchronous";
    settle();
    EXPECT_EQ(window->splitMode(), SplitMode::single);

    window->pane(0).addTab(folder("c"), {}, true);
    // Destroys the model while the switch for the tab just added is still waiting. No check
    // follows; the test passes if the next settle() gets through without touching the dead model.
    window.reset();
    settle(); // queued reactions of a destroyed model do not run
}

} // namespace
