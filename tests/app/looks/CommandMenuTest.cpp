/*
 * Checks how a list of CommandMenuItem descriptions turns into a live QMenu, and how
 * CommandMenuButton shows such a menu. The first test fills a menu directly and compares its
 * actions with the list, position by position, then triggers them. The second clicks a real button
 * and watches when it asks its callback for entries and where the menu appears.
 */
#include "app/looks/CommandMenu.h"

#include "tests/support/TestHome.h"

#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(CommandMenuTest, EntriesBecomeActionsWithTheirTicksStatesSymbolsHeadersAndSubmenus)
{
    int runs = 0;
    const QList<CommandMenuItem> items{
        CommandMenuItem::header(u"Mode"_s),
        CommandMenuItem::action(u"Ticked"_s, u"folder"_s, true, true, [&runs] { ++runs; }),
        CommandMenuItem::action(u"Disabled"_s, std::nullopt, false, false, [&runs] { ++runs; }),
        CommandMenuItem::action(u"No such symbol"_s, u"no.such.symbol"_s, false, true, {}),
        CommandMenuItem::separator(),
        CommandMenuItem::submenu(u"Outer"_s, {CommandMenuItem::submenu(u"Inner"_s, {CommandMenuItem::action(
                                                                                       u"Deep"_s, std::nullopt, false,
                                                                                       false, {})})}),
    };
    QMenu menu;
    CommandMenuItem::populate(&menu, items);
    const QList<QAction*> actions = menu.actions();
    // The checks below index into this list, so a wrong size has to stop the test here.
    ASSERT_EQ(actions.size(), 6);

    struct Row {
        QString text;
        bool enabled;
        bool checked;
        bool icon;
        bool separator;
    };
    // The rows keep the order of the items above. A header is a disabled action, an unknown symbol
    // leaves the icon empty without disabling the entry, and a separator has no text but stays
    // enabled.
    const QList<Row> rows{
        {u"Mode"_s, false, false, false, false},       {u"Ticked"_s, true, true, true, false},
        {u"Disabled"_s, false, false, false, false},   {u"No such symbol"_s, true, false, false, false},
        {QString(), true, false, false, true},         {u"Outer"_s, true, false, false, false},
    };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actions[i]->text(), rows[i].text);
        EXPECT_EQ(actions[i]->isEnabled(), rows[i].enabled);
        EXPECT_EQ(actions[i]->isChecked(), rows[i].checked);
        EXPECT_EQ(!actions[i]->icon().isNull(), rows[i].icon);
        EXPECT_EQ(actions[i]->isSeparator(), rows[i].separator);
    }
    EXPECT_EQ(actions[0]->font().pixelSize(), 11);
    EXPECT_EQ(actions[0]->font().weight(), QFont::DemiBold);
    // Steps from Outer, the sixth entry, to Inner, its first, to reach the menu two levels down.
    QMenu* inner = actions[5]->menu()->actions().value(0)->menu();
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->actions().value(0)->text(), u"Deep"_s);
    EXPECT_FALSE(inner->actions().value(0)->isEnabled());

    // Triggering runs the callback once each time; a disabled entry cannot be triggered.
    actions[1]->trigger();
    EXPECT_EQ(runs, 1);
    actions[2]->trigger();
    EXPECT_EQ(runs, 1);
    // The cast is unchecked and relies on populate having made this entry a ClosureMenuItem.
    // Firing it directly runs the callback once more, without going through trigger.
    static_cast<ClosureMenuItem*>(actions[1])->fire();
    EXPECT_EQ(runs, 2);
}

TEST(CommandMenuTest, TheButtonAsksForItsEntriesOnEveryClickAndPopsTheMenuUpUnderItself)
{
    int asked = 0;
    QList<CommandMenuItem> entries;
    // The callback holds references to asked and entries, which are declared first so that they
    // outlive the button.
    CommandMenuButton button(std::nullopt, u"ellipsis"_s, false, [&] {
        ++asked;
        return entries;
    });
    // An icon of 14 between margins of 8 gives a width of 30.
    EXPECT_EQ(button.sizeHint(), QSize(8 + 14 + 8, 30));
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));

    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_TRUE(button.menu());
    // An empty list still opens a menu, just one without entries.
    EXPECT_TRUE(button.menu()->actions().isEmpty());
    EXPECT_EQ(asked, 1);
    // The menu's top edge lies 2 pixels below the button's lower edge.
    EXPECT_EQ(button.menu()->pos().y(), button.mapToGlobal(QPoint(0, button.height() + 2)).y());

    // Added between two clicks, this entry can only appear if the button asks again and keeps no
    // old list.
    entries.append(CommandMenuItem::action(u"Later"_s, std::nullopt, false, true, {}));
    button.menu()->close();
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_TRUE(button.menu());
    EXPECT_EQ(button.menu()->actions().size(), 1);
    EXPECT_EQ(asked, 2);
    button.menu()->close();

    CommandMenuButton titled(u"View"_s, u"line.3.horizontal"_s, true, {});
    // A title must add more than 13 to the icon-only width of 30, so the text itself takes up
    // room.
    EXPECT_GT(titled.sizeHint().width(), button.sizeHint().width() + 5 + 8);
}

} // namespace
