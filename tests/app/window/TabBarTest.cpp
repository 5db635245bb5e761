/*
 * Exercises the tab strip of a pane: its context menu, painting layers, layout, drag and drop, and
 * the double click on the window's drag area. The strip shows the tabs of a PaneTabs and rebuilds
 * its buttons when they change, while moves go out through callbacks to the window model. For a
 * drop, TabDrag remembers the dragged tab, TabDropDelegate accepts or refuses the data, and the
 * model's moveTab() decides whether the tab really moves. Tests therefore read the result from the
 * pane's tab order and not from the return value of the drop.
 */
#include "app/window/TabBar.h"

#include "tests/app/explorer/WindowFixture.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

namespace {

class TabBarTest : public WindowFixture {
protected:
    // The strip of the model's pane, its actions bound as the explorer view binds them.
    std::unique_ptr<TabBar> stripOf(RuduzovaModel& model, int pane)
    {
        // The callbacks hold the model by reference, so a strip must be destroyed before its
        // model; the tests declare the model first for that reason.
        TabBar::Actions actions;
        actions.onActivate = [] {};
        actions.moveToOtherPane = [&model, pane](const PaneTabs::Tab& tab) { model.moveTabToOtherPane(tab, pane); };
        actions.receiveTab = [&model, pane](const QUuid& tab, qsizetype at) { model.moveTab(tab, pane, at); };
        auto strip = std::make_unique<TabBar>(&model.pane(pane), 0, actions);
        strip->resize(900, TabBar::barHeight);
        return strip;
    }
    static QList<QAction*> entries(QMenu* menu)
    {
        // Separators are left out, so an index counts real entries and stays the same if the
        // grouping changes.
        QList<QAction*> result;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                result.append(action);
        return result;
    }
    static QList<QUrl> urls(const PaneTabs& pane)
    {
        QList<QUrl> result;
        for (const PaneTabs::Tab& tab : pane.tabs())
            result.append(tab->url());
        return result;
    }
};

TEST_F(TabBarTest, TheTabMenuOffersClosingOnlyWithSeveralTabs)
{
    auto model = makeWindow();
    auto strip = stripOf(*model, 0);
    // The caller owns the menu that makeTabMenu() returns.
    const std::unique_ptr<QMenu> single(strip->makeTabMenu(model->pane(0).activeTab()));
    QStringList titles;
    for (QAction* action : entries(single.get()))
        titles.append(action->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("New Tab"), QStringLiteral("Duplicate Tab"),
                                   QStringLiteral("Move to Other Pane"), QStringLiteral("Close Tab"),
                                   QStringLiteral("Close Other Tabs")}));
    // A pane keeps at least one tab, so with a single one both closing entries are off, while
    // moving to the other pane stays available.
    const QList<bool> singleEnabled{true, true, true, false, false};
    for (qsizetype i = 0; i < singleEnabled.size(); ++i)
        EXPECT_EQ(entries(single.get()).at(i)->isEnabled(), singleEnabled.at(i)) << i;
    EXPECT_FALSE(strip->buttons().first()->closeButton()->isEnabled());
    EXPECT_FALSE(strip->buttons().first()->closeShown());

    // The last argument makes the new tab active, which is why the close button then shows on
    // button 1 and not on button 0.
    model->pane(0).addTab(folder("a"), {}, true);
    const std::unique_ptr<QMenu> several(strip->makeTabMenu(model->pane(0).activeTab()));
    for (QAction* action : entries(several.get()))
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    // The strip was not touched directly; it picked up the second tab from the model.
    ASSERT_EQ(strip->buttons().size(), 2);
    EXPECT_FALSE(strip->buttons().at(0)->closeShown());
    EXPECT_TRUE(strip->buttons().at(1)->closeShown());
    EXPECT_EQ(strip->buttons().at(1)->closeButton()->toolTip(), QStringLiteral("Close Tab (Ctrl+W)"));
    EXPECT_EQ(strip->plusButton()->toolTip(), QStringLiteral("New Tab (Ctrl+T)"));

    // A click and a close rebuild the strip from inside the button's own event.
    QTest::mouseClick(strip->buttons().at(0), Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_EQ(model->pane(0).indexOf(model->pane(0).activeID()), 0);
    strip->buttons().at(0)->closeButton()->click();
    // A button can't be destroyed while it is still handling its click, so its deletion is posted.
    // Sending those events here completes the rebuild before the strip is counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(model->pane(0).tabs().size(), 1);
    EXPECT_EQ(strip->buttons().size(), 1);
}

TEST_F(TabBarTest, NewTabOpensTheActiveFolderAndDuplicateTheMenusTabBothAfterTheActiveTab)
{
    auto model = makeWindow();
    PaneTabs& pane = model->pane(0);
    pane.addTab(folder("a"), {}, false); // home, a
    // Tabs are inserted right after the active one, and home stays active, so b lands between home
    // and a.
    pane.addTab(folder("b"), {}, false); // home, b, a
    auto strip = stripOf(*model, 0);
    const PaneTabs::Tab last = pane.tabs().last();

    // The menu belongs to the last tab while home is the active one, so the two entries can show
    // which of the tabs they use.
    const std::unique_ptr<QMenu> menu(strip->makeTabMenu(last));
    // New Tab takes the folder of the active tab (home), not of the menu's tab (a). The new tab
    // goes to index 1 and becomes active.
    entries(menu.get()).at(0)->trigger(); // New Tab
    EXPECT_EQ(urls(pane), (QList<QUrl>{folder("home"), folder("home"), folder("b"), folder("a")}));
    EXPECT_EQ(pane.active().url(), folder("home"));
    EXPECT_EQ(pane.indexOf(pane.activeID()), 1);

    const std::unique_ptr<QMenu> again(strip->makeTabMenu(last));
    // Duplicate copies the menu's tab, but places the copy after the active tab: active index 1,
    // so "a" appears at index 2 and not beside its original.
    entries(again.get()).at(1)->trigger(); // Duplicate Tab of "a"
    EXPECT_EQ(urls(pane), (QList<QUrl>{folder("home"), folder("home"), folder("a"), folder("b"), folder("a")}));
    EXPECT_EQ(pane.indexOf(pane.activeID()), 2);
}

TEST_F(TabBarTest, AccentBandOutlineAndBevelOnlyWhereThePaletteHasThem)
{
    for (const RuduzovaPalette& palette : RuduzovaPalette::table()) {
        // The last two arguments are the active and the hovered state. Accent and outline are
        // optional in a palette and must be absent from the layers when it lacks them.
        const TabButton::Layers active = TabButton::layers(palette, false, true, false);
        EXPECT_EQ(active.fill, palette.activeTab.resolved(false));
        EXPECT_EQ(active.accent.has_value(), palette.tabAccent.has_value());
        EXPECT_EQ(active.outline.has_value(), palette.tabBorder.has_value());
        EXPECT_EQ(active.bevel, palette.bevel);
        const TabButton::Layers hovered = TabButton::layers(palette, false, false, true);
        // Hovering adds a fill and nothing else; an inactive tab without the pointer has no layers
        // at all.
        EXPECT_EQ(hovered, (TabButton::Layers{palette.tabHover.resolved(false), {}, {}, false}));
        EXPECT_EQ(TabButton::layers(palette, false, false, false), TabButton::Layers{});
    }
    // The outline starts at the bottom left and ends at the bottom right, leaving the lower edge
    // open. A closed path would end where it started.
    const QPainterPath outline = TopOutline{6}.path(QRectF(0, 0, 100, 34));
    EXPECT_EQ(outline.elementAt(0), QPointF(0, 34));
    EXPECT_EQ(QPointF(outline.elementAt(outline.elementCount() - 1)), QPointF(100, 34));
}

TEST_F(TabBarTest, TheDragAreaIsNeverNarrowerThan40)
{
    auto model = makeWindow();
    auto strip = stripOf(*model, 0);
    EXPECT_EQ(strip->buttons().first()->width(), TabBar::idealTabWidth);
    // With the first tab this makes 21 in a strip 900 wide, so the tabs have to shrink for the
    // drag area to keep its minimum.
    for (int i = 0; i < 20; ++i)
        model->pane(0).addTab(std::nullopt, {}, false);
    // QRect::right() is the last column inside the rectangle (x + width − 1), so a button that
    // ends below the area's x does not overlap it.
    for (const TabButton* button : strip->buttons())
        EXPECT_LE(button->geometry().right(), strip->dragArea()->x());
    EXPECT_GE(strip->dragArea()->width(), TabBar::dragAreaMinimumWidth);
    EXPECT_LE(strip->dragArea()->geometry().right(), strip->width() - 1);
}

TEST_F(TabBarTest, DropsMoveTabsByThePositionRule)
{
    // The dragged tab ends up at the index its target had, in either direction: 0 dropped on 2
    // gives {1, 2, 0}, and 2 dropped on 0 gives {2, 0, 1}. A drop on the empty area or the header
    // appends it.
    struct DropCase {
        const char* name;
        int dragged;     // index in pane 0, or 10 + index in pane 1
        int targetPane;
        int at;          // index of the target tab; -1: the strip's empty area or the pane header
        QList<int> pane0; // the original indexes afterwards
    } cases[] = {
        {"on itself", 1, 0, 1, {0, 1, 2}},
        {"on the right neighbour", 0, 0, 1, {1, 0, 2}},
        {"first on third", 0, 0, 2, {1, 2, 0}},
        {"third on first", 2, 0, 0, {2, 0, 1}},
        {"on the empty area", 0, 0, -1, {1, 2, 0}},
        {"from the other pane onto the header", 10, 0, -1, {0, 1, 2, 10}},
    };
    for (const DropCase& c : cases) {
        // Each case gets its own window, because a drop changes the order the next case would
        // start from.
        auto model = makeWindow();
        model->changeSplitMode(SplitMode::horizontal);
        settle();
        PaneTabs& left = model->pane(0);
        PaneTabs& right = model->pane(1);
        left.addTab(folder("a"), {}, false);
        left.insert(std::make_shared<PaneModel>(folder("b")), qsizetype(2));
        // The right pane needs a second tab here, since a pane's only tab may not be moved away.
        right.addTab(folder("c"), {}, false);
        settle();
        // Starting positions are recorded by tab id, as ids survive a move; pane 1 counts from 10
        // to keep the two panes apart.
        QHash<QUuid, int> original;
        for (int i = 0; i < left.tabs().size(); ++i)
            original.insert(left.tabs().at(i)->id(), i);
        for (int i = 0; i < right.tabs().size(); ++i)
            original.insert(right.tabs().at(i)->id(), 10 + i);
        const QUuid dragged = c.dragged >= 10 ? right.tabs().at(c.dragged - 10)->id() : left.tabs().at(c.dragged)->id();
        const PaneTabs& target = model->pane(c.targetPane);
        // For −1 the position is the number of tabs, one past the last index, which means
        // "append".
        const TabDropDelegate delegate{c.at < 0 ? target.tabs().size() : c.at, &model->pane(c.targetPane),
                                       [&model, c](const QUuid& tab, qsizetype at) { model->moveTab(tab, c.targetPane, at); }};
        // startDrag() also remembers the tab's id, and the delegate needs both that and the data.
        // The drop has to clear it, or a later drop could move this tab again.
        const std::unique_ptr<QMimeData> data(TabDrag::startDrag(dragged));
        EXPECT_TRUE(delegate.validateDrop(data.get())) << c.name;
        EXPECT_TRUE(delegate.performDrop(data.get())) << c.name;
        EXPECT_FALSE(TabDrag::draggedTabID()) << c.name;
        settle();
        QList<int> order;
        for (const PaneTabs::Tab& tab : left.tabs())
            order.append(original.value(tab->id()));
        EXPECT_EQ(order, c.pane0) << c.name;
        // A tab that changes panes becomes the active tab there, and its new pane becomes the
        // active one.
        if (c.dragged >= 10) {
            EXPECT_EQ(left.activeID(), dragged) << c.name;
            EXPECT_EQ(model->activePaneIndex(), 0) << c.name;
        }
    }
}

TEST_F(TabBarTest, RefusedAndForeignDropsMoveNothing)
{
    auto model = makeWindow();
    model->changeSplitMode(SplitMode::horizontal);
    settle();
    PaneTabs& left = model->pane(0);
    left.addTab(folder("a"), {}, false);
    settle();
    const QStringList before = ids(left);
    int received = 0;
    const TabDropDelegate delegate{0, &left, [&received](const QUuid&, qsizetype) { ++received; }};

    QMimeData files;
    files.setUrls({folder("a")});
    // Set by hand in place of startDrag(), so a tab is remembered while the data comes from
    // something else.
    TabDrag::draggedTabID() = left.tabs().last()->id();
    EXPECT_FALSE(delegate.validateDrop(&files));
    EXPECT_FALSE(delegate.performDrop(&files));
    EXPECT_TRUE(TabDrag::draggedTabID()) << "a drop without text keeps the remembered tab";

    QMimeData foreign;
    foreign.setText(QStringLiteral("hello"));
    // Text that doesn't name the remembered tab is still consumed: the call returns true and
    // forgets the tab, but the callback never runs. With nothing remembered, the same data is then
    // refused.
    EXPECT_TRUE(delegate.performDrop(&foreign)) << "taken";
    EXPECT_FALSE(TabDrag::draggedTabID());
    EXPECT_FALSE(delegate.validateDrop(&foreign)) << "nothing remembered";
    EXPECT_FALSE(delegate.performDrop(&foreign));
    settle();
    EXPECT_EQ(received, 0);
    EXPECT_EQ(ids(left), before);

    // The only tab of the other pane: refused with the beep.
    const QUuid only = model->pane(1).activeID();
    const TabDropDelegate header{left.tabs().size(), &left,
                                 [&model](const QUuid& tab, qsizetype at) { model->moveTab(tab, 0, at); }};
    const std::unique_ptr<QMimeData> data(TabDrag::startDrag(only));
    // The delegate accepts the drop because the data is valid. The refusal comes later from
    // moveTab(), which beeps and leaves both panes as they were.
    EXPECT_TRUE(header.performDrop(data.get()));
    settle();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(ids(left), before);
    EXPECT_TRUE(model->pane(1).contains(only));
}

TEST_F(TabBarTest, ADoubleClickDoesWhatTheDesktopSettingSays)
{
    // Just "minimize" and "none" have their own result; a value such as "lower" falls back to
    // zoom, like "toggle-maximize".
    const std::pair<const char*, WindowDragArea::DoubleClickAction> cases[] = {
        {"minimize", WindowDragArea::DoubleClickAction::minimize},
        {"none", WindowDragArea::DoubleClickAction::none},
        {"toggle-maximize", WindowDragArea::DoubleClickAction::zoom},
        {"lower", WindowDragArea::DoubleClickAction::zoom},
        {"", WindowDragArea::DoubleClickAction::zoom},
    };
    for (const auto& [setting, action] : cases)
        EXPECT_EQ(WindowDragArea::actionFor(QString::fromLatin1(setting)), action) << setting;

    // The setting's reader is shared by the whole process, so it is saved here and put back at the
    // end; otherwise later tests would still read "none".
    const std::function<QString()> saved = WindowDragArea::titleBarSetting();
    WindowDragArea::titleBarSetting() = [] { return QStringLiteral("none"); };
    QWidget window;
    window.resize(300, 100);
    // The window owns the area as its parent, so it needs no delete.
    auto* area = new WindowDragArea(&window);
    area->setGeometry(0, 0, 100, 40);
    window.show();
    QTest::mouseDClick(area, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(area->lastDoubleClick(), WindowDragArea::DoubleClickAction::none);
    EXPECT_FALSE(window.isMaximized());
    WindowDragArea::titleBarSetting() = saved;
}

} // namespace
