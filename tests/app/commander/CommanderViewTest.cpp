/*
 * Drives CommanderView over real folders with simulated mouse and key input, then checks what
 * reached the model, the shared preferences, the recorded file operations and the keyboard focus.
 * Most effects arrive through the event loop, so the tests wait for a state before they check the
 * next one. The layout test builds its own ThemedRuduzovaView windows, because switching layouts
 * replaces the view inside such a window. RuduzovaPreferences is one shared object, so a setting
 * changed here reaches every window that follows it.
 */
#include "CommanderFixture.h"

#include "app/commander/CommanderColumnHeader.h"
#include "app/commander/CommanderCommandLine.h"
#include "app/commander/CommanderRowList.h"
#include "app/commander/CommanderTabs.h"
#include "app/commander/CommanderToolbar.h"
#include "app/commander/DriveBar.h"
#include "app/commander/FunctionKeyBar.h"
#include "app/commander/LayoutMenuButton.h"
#include "app/explorer/FileCommands.h"
#include "app/window/ThemedRuduzovaView.h"

#include "tests/support/ScratchMount.h"

#include <QLabel>
#include <QMenu>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

class CommanderViewTest : public CommanderFixture {
protected:
    void SetUp() override
    {
        CommanderFixture::SetUp();
        // Folder a gets one subfolder and three files of 10, 5,000 and 2,000 bytes; b gets only a
        // subfolder. Sorted by size the files run small, mid, big, the reverse of their name
        // order, so a sort that did not happen shows up. The status line test also relies on these
        // sizes and counts.
        makeFolder(u"a/sub"_s);
        makeFolder(u"b/inner"_s);
        makeFile(u"a/small.txt"_s, 10);
        makeFile(u"a/big.txt"_s, 5000);
        makeFile(u"a/mid.txt"_s, 2000);
    }

    // Chooses an entry of a menu button's menu with the mouse.
    static void choose(CommandMenuButton* button, const QString& title)
    {
        // The menu must be on screen before an entry is clicked, since the click position comes
        // from the geometry of the laid-out menu.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        VOREL_WAIT_UNTIL(button->menu() && button->menu()->isVisible());
        QMenu* menu = button->menu();
        for (QAction* action : menu->actions())
            if (action->text() == title) {
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
                return;
            }
        // FAIL only leaves this helper. The calling test records the failure and runs on, usually
        // into its next wait.
        FAIL() << "no entry " << title.toStdString();
    }
};

TEST_F(CommanderViewTest, TheLayoutMenuSwitchesEveryWindowAndKeepsFoldersAndSides)
{
    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
    CommanderView::install();
    // The two models hold the same folders on opposite sides, so a window that picked up the
    // other's state would be noticed. They are declared before the windows and so outlive them, as
    // the windows keep plain pointers to them.
    std::array<std::unique_ptr<RuduzovaModel>, 2> models{std::make_unique<RuduzovaModel>(url(u"a"_s), url(u"b"_s)),
                                                         std::make_unique<RuduzovaModel>(url(u"b"_s), url(u"a"_s))};
    std::array<std::unique_ptr<ThemedRuduzovaView>, 2> windows;
    for (size_t i = 0; i < 2; ++i) {
        windows[i] = std::make_unique<ThemedRuduzovaView>(RuduzovaPreferences::shared(), models[i].get());
        windows[i]->resize(1100, 700);
        windows[i]->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(windows[i].get()));
    }
    // Looks the content up again on each call, because a layout switch replaces it and a stored
    // pointer would dangle. It gives null while a window shows a layout other than the two panels.
    auto commander = [&](size_t i) { return qobject_cast<CommanderView*>(windows[i]->content()); };
    ASSERT_FALSE(commander(0));

    // From the explorer to the two panels (the explorer's View menu writes
    // this preference), the right side of the second window made active;
    // then from the panels' own menu to the DOS screen, the explorer and back.
    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::commander);
    VOREL_WAIT_UNTIL(commander(0) && commander(1));
    commander(1)->focusPanel(1);
    const struct {
        const char* title;
        RuduzovaLayout layout;
    } switches[] = {
        {"DOS Text Mode", RuduzovaLayout::dos},
        {"Two-Panel Commander", RuduzovaLayout::commander},
        {"Ruduzova", RuduzovaLayout::ruduzova},
    };
    for (const auto& change : switches) {
        // Only the two-panel view has the menu button used here. The first pass clicks it to reach
        // the DOS screen; the second finds no commander and writes the preference instead; the
        // third is back in the panels and clicks again to reach the explorer.
        const bool fromCommander = commander(0) != nullptr;
        if (fromCommander)
            choose(commander(0)->toolbar()->layoutButton(), QString::fromUtf8(change.title));
        else
            RuduzovaPreferences::shared().setLayout(change.layout);
        const bool toCommander = change.layout == RuduzovaLayout::commander;
        // One change must reach both windows, including the one whose menu was not used, so the
        // wait covers both.
        VOREL_WAIT_UNTIL((commander(0) != nullptr) == toCommander && (commander(1) != nullptr) == toCommander);
        EXPECT_EQ(RuduzovaPreferences::shared().layout(), change.layout) << change.title;
        for (size_t i = 0; i < 2; ++i)
            EXPECT_EQ(models[i]->pane(0).active().url(), url(i == 0 ? u"a"_s : u"b"_s)) << change.title;
        if (toCommander) {
            EXPECT_EQ(models[1]->activePaneIndex(), 1) << "the active side is kept";
            // A widget reports keyboard focus only while its window is active, and the click was
            // made in the other window.
            windows[1]->activateWindow();
            VOREL_WAIT_UNTIL(commander(1)->host(1)->panel()->keyCatcher()->hasFocus());
        }
    }
    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::commander);
    VOREL_WAIT_UNTIL(commander(0) && commander(1));

    // Choosing the current layout again changes nothing.
    const int builds = windows[0]->buildCount();
    choose(commander(0)->toolbar()->layoutButton(), u"Two-Panel Commander"_s);
    // A rebuild that must not happen cannot be waited for, so pending events get three rounds to
    // cause one before the build counts are compared.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(windows[0]->buildCount(), builds);
    EXPECT_EQ(commander(0)->toolbar()->layoutButton()->symbol(), u"rectangle.split.2x1"_s);
    EXPECT_EQ(commander(0)->toolbar()->layoutButton()->toolTip(),
              u"Layout: Ruduzova, Two-Panel Commander or DOS Text Mode"_s);
}

TEST_F(CommanderViewTest, TabStripShowsFromTwoTabsAndAClickFocusesItsSide)
{
    show(u"a"_s, u"b"_s);
    CommanderPanelHost* right = view->host(1);
    EXPECT_FALSE(right->tabStrip()->isVisible()) << "one tab: no strip";
    model->pane(1).addTab(url(u"b/inner"_s), {}, false);
    VOREL_WAIT_UNTIL(right->tabStrip()->isVisible());
    ASSERT_EQ(model->pane(1).tabs().size(), 2);

    QTest::mouseClick(right->tabStrip(), Qt::LeftButton, Qt::NoModifier, right->tabStrip()->tabRect(1).center());
    // The null check lets the wait go on while the host has no panel.
    VOREL_WAIT_UNTIL(right->panel() && right->panel()->pane()->url() == url(u"b/inner"_s));
    VOREL_WAIT_UNTIL(right->panel()->keyCatcher()->hasFocus());
    EXPECT_EQ(model->activePaneIndex(), 1);

    // Closing a tab through its menu keeps the side and the focus.
    view->focusPanel(0);
    // The focus goes to the left first, so that closing a tab on the right would be caught if it
    // pulled the focus over.
    VOREL_WAIT_UNTIL(panel(0)->keyCatcher()->hasFocus());
    // The event is sent straight to the strip, with the same point in local and global
    // coordinates. The menu is then found as a child of the strip and its first action triggered
    // without a click.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, right->tabStrip()->tabRect(0).center(),
                                right->tabStrip()->mapToGlobal(right->tabStrip()->tabRect(0).center()));
    QApplication::sendEvent(right->tabStrip(), &menuEvent);
    QMenu* menu = right->tabStrip()->findChild<QMenu*>();
    ASSERT_TRUE(menu);
    menu->actions().first()->trigger();
    VOREL_WAIT_UNTIL(!right->tabStrip()->isVisible());
    EXPECT_EQ(model->activePaneIndex(), 0);
    EXPECT_TRUE(panel(0)->keyCatcher()->hasFocus());
}

TEST_F(CommanderViewTest, ToolbarAndFunctionKeysActOnTheActiveSide)
{
    show(u"a"_s, u"b"_s);
    view->focusPanel(1);
    VOREL_WAIT_UNTIL(panel(1)->keyCatcher()->hasFocus());
    struct Case {
        const char* what;
        // A function rather than a pointer, so the button is looked up when its case runs.
        std::function<QAbstractButton*()> button;
        QStringList calls;
    };
    // The function keys are picked by position, 2 for F5 and 4 for F7, so reordering the bar
    // breaks these rows. The 1 in each call is the active right side; nothing follows the colon in
    // the copy call because no item is under the cursor.
    const Case cases[] = {
        {"toolbar New Folder", [&] { return view->toolbar()->button(u"New Folder"_s); }, {u"newFolder 1"_s}},
        {"toolbar New Text File", [&] { return view->toolbar()->button(u"New Text File"_s); }, {u"newTextFile 1"_s}},
        {"F7 button", [&] { return view->functionKeys()->buttons()[4]; }, {u"newFolder 1"_s}},
        {"F5 button with nothing under the cursor", [&] { return view->functionKeys()->buttons()[2]; }, {u"copy from 1:"_s}},
    };
    for (const Case& c : cases) {
        // The recorder keeps adding calls, so it is emptied before each click.
        operations.calls.clear();
        QAbstractButton* button = c.button();
        ASSERT_TRUE(button) << c.what;
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        EXPECT_EQ(operations.calls, c.calls) << c.what;
        EXPECT_TRUE(panel(1)->keyCatcher()->hasFocus()) << c.what << ": the focus stays in the panel";
    }
    EXPECT_EQ(view->functionKeys()->buttons().last()->key(), u"Ctrl+W"_s);

    // Swap, same folder and hidden files.
    QTest::mouseClick(view->toolbar()->button(u"Swap panels"_s), Qt::LeftButton);
    VOREL_WAIT_UNTIL(pane(0).url() == url(u"b"_s) && pane(1).url() == url(u"a"_s));
    QTest::mouseClick(view->toolbar()->button(u"Show the same folder"_s), Qt::LeftButton);
    // After the swap the active right side shows a, so the left side goes from b to a and the
    // right one stays put.
    VOREL_WAIT_UNTIL(pane(0).url() == url(u"a"_s));
    EXPECT_EQ(model->activePaneIndex(), 1);
    const bool hidden = RuduzovaPreferences::shared().showsHiddenFiles();
    QTest::mouseClick(view->toolbar()->button(u"Show hidden files"_s), Qt::LeftButton);
    EXPECT_EQ(RuduzovaPreferences::shared().showsHiddenFiles(), !hidden);
    // Puts the shared setting back so that it does not carry over into later tests.
    RuduzovaPreferences::shared().setShowsHiddenFiles(hidden);

    // Exit closes the window.
    QAbstractButton* exit = view->functionKeys()->buttons().last();
    QTest::mouseClick(exit, Qt::LeftButton, Qt::NoModifier, exit->rect().center());
    VOREL_WAIT_UNTIL(!view->isVisible());
}

TEST_F(CommanderViewTest, HeaderClicksSortAndTheStatusLineCounts)
{
    show(u"a"_s, u"b"_s);
    CommanderColumnHeader* header = panel(0)->columnHeader();
    auto click = [&](FileSort::Key key) {
        QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, header->cellRect(key).center());
    };
    auto names = [&] {
        QStringList list;
        for (const FileItem& item : pane(0).items())
            if (item.kind != ItemKind::folder)
                list.append(item.name);
        return list;
    };
    // The first click on a column sorts ascending and a second one reverses it. Moving to the name
    // column starts ascending again, although size was last descending.
    click(FileSort::Key::size);
    VOREL_WAIT_UNTIL(pane(0).sort() == (FileSort{FileSort::Key::size, true}));
    // The sort setting and the reordered items are waited for separately, since the new setting
    // alone does not prove that the rows have moved.
    VOREL_WAIT_UNTIL(names() == (QStringList{u"small.txt"_s, u"mid.txt"_s, u"big.txt"_s}));
    click(FileSort::Key::size);
    VOREL_WAIT_UNTIL(pane(0).sort() == (FileSort{FileSort::Key::size, false}));
    VOREL_WAIT_UNTIL(names() == (QStringList{u"big.txt"_s, u"mid.txt"_s, u"small.txt"_s}));
    click(FileSort::Key::name);
    VOREL_WAIT_UNTIL(pane(0).sort() == (FileSort{FileSort::Key::name, true}));

    // 10 + 5,000 + 2,000 bytes are 7,010, about 6.8 k, shown as 7. The keypad plus then marks all
    // three files and the folder on the left, while the right side's counts stay unmarked.
    EXPECT_EQ(panel(0)->statusText(), u"0 k / 7 k in 0 / 3 file(s), 0 / 1 dir(s)"_s);
    press(Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(panel(0)->statusText(), u"7 k / 7 k in 3 / 3 file(s), 1 / 1 dir(s)"_s);
    EXPECT_EQ(panel(1)->statusText(), u"0 k / 0 k in 0 / 0 file(s), 0 / 1 dir(s)"_s);
}

TEST_F(CommanderViewTest, TheRightSideTakesTheFocusWhenItIsActive)
{
    model = std::make_unique<RuduzovaModel>(url(u"a"_s), url(u"b"_s));
    // The right side is made active before the view exists, so this covers the focus a new view
    // chooses by itself. The request counts show that the left side was not focused first.
    model->setActivePaneIndex(1);
    view = std::make_unique<CommanderView>(model.get());
    view->resize(760, 440);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->activateWindow();
    VOREL_WAIT_UNTIL(panel(1)->keyCatcher()->hasFocus());
    EXPECT_EQ(view->focusRequests()[1], 1);
    EXPECT_EQ(view->focusRequests()[0], 0);
    EXPECT_GE(view->minimumSizeHint().width(), 0);
    EXPECT_EQ(view->minimumWidth(), 760);
}

TEST_F(CommanderViewTest, DriveBarShowsTheVolumeAndItsFreeSpace)
{
    makeFolder(u"scratch"_s);
    // A 1 MB volume is mounted on the folder, which makes the folder its own volume root with a
    // known total of 1,024 k. Where mounting is not possible the test is skipped.
    ScratchMount mount(path(u"scratch"_s).toLocal8Bit(), "1m");
    if (!mount.mounted())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << mount.reason().toStdString();
    // Written after the mount, so the file lands on the small volume rather than in the folder
    // beneath it.
    makeFile(u"scratch/some.bin"_s, 1536);
    show(u"scratch"_s, u"b"_s);
    VOREL_WAIT_UNTIL(pane(0).freeSpace().has_value());
    DriveBar* bar = panel(0)->driveBar();
    VOREL_WAIT_UNTIL(!bar->freeSpaceLabel()->text().isEmpty());
    EXPECT_EQ(bar->driveButton()->text(), DriveBar::driveLabel(url(u"scratch"_s)));
    EXPECT_EQ(DriveBar::volumeRoot(url(u"scratch"_s)), url(u"scratch"_s));
    const qint64 free = *pane(0).freeSpace();
    EXPECT_EQ(bar->freeSpaceLabel()->text(),
              DriveBar::freeSpaceText(free, volumeTotalCapacity(url(u"scratch"_s)), false));
    // Accepts the total with or without a grouping comma, as that depends on the locale.
    EXPECT_TRUE(bar->freeSpaceLabel()->text().endsWith(u" k of 1,024 k free"_s)
                || bar->freeSpaceLabel()->text().endsWith(u" k of 1024 k free"_s))
        << bar->freeSpaceLabel()->text().toStdString();

    // The root button, then ".." at the root does nothing; the menu ends with Home.
    QTest::mouseClick(bar->rootButton(), Qt::LeftButton);
    VOREL_WAIT_UNTIL(pane(0).url() == QUrl::fromLocalFile(u"/"_s));
    QTest::mouseClick(bar->parentButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(pane(0).url(), QUrl::fromLocalFile(u"/"_s));
    QMenu menu;
    // Filling a local menu allows its entries to be checked and triggered without opening a popup.
    bar->fillDriveMenu(&menu);
    ASSERT_FALSE(menu.actions().isEmpty());
    EXPECT_EQ(menu.actions().last()->text(), u"Home"_s);
    menu.actions().last()->trigger();
    VOREL_WAIT_UNTIL(pane(0).url() == QUrl::fromLocalFile(QDir::homePath()));
    EXPECT_EQ(model->activePaneIndex(), 0);
}

} // namespace
