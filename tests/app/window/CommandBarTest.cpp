/*
 * Checks the command bar, its menus, the details toggle and the chrome that holds them against a
 * real window model. Menus are mostly tested as data: the item lists are built from the current
 * state, turned into text lines for comparison, and run by title without opening a popup. Tests
 * that depend on hover, clicks or icons show the widget or grab its picture instead. State flows
 * both ways: a change in the pane or model must appear in the buttons and ticks, and a chosen
 * entry must change its own field and leave the others alone. Many model changes are followed by
 * settle() before the widgets are read.
 */
#include "app/window/CommandBar.h"

#include "tests/app/explorer/WindowFixture.h"

#include "app/explorer/FileOperationsController.h"
#include "app/window/PaneChrome.h"
#include "app/window/PaneStatusBar.h"
#include "app/window/RemoteAddressRows.h"
#include "app/window/ViewMenus.h"
#include "app/network/views/NetworkAddressRow.h"
#include "app/window/AddressBar.h"
#include "tests/support/WaitUntil.h"

#include <QClipboard>
#include <QEnterEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// One line per entry: title, symbol, tick and enabled state; "-" for a
// separator, "# title" for a header.
QStringList describe(const QList<CommandMenuItem>& items)
{
    // The details entry, when ticked, becomes "Details|list.bullet|✓|on". An entry without a
    // symbol or tick keeps its empty fields, as in "Refresh|||on", so the columns stay in place.
    QStringList lines;
    for (const CommandMenuItem& item : items) {
        if (const auto* action = std::get_if<CommandMenuItem::Action>(&item.entry))
            lines.append(action->title + u'|' + action->symbol.value_or(QString()) + u'|'
                         + (action->checked ? u"✓"_s : QString()) + u'|' + (action->enabled ? u"on"_s : u"off"_s));
        else if (const auto* header = std::get_if<CommandMenuItem::Header>(&item.entry))
            lines.append(u"# "_s + header->title);
        else
            lines.append(u"-"_s);
    }
    return lines;
}

// Runs the first action whose title matches and stops there; headers and separators are passed
// over. It does not look at the enabled state. An unknown title is recorded as a failure, so a
// renamed entry cannot slip by as a choice that changed nothing.
void choose(const QList<CommandMenuItem>& items, const QString& title)
{
    for (const CommandMenuItem& item : items)
        if (const auto* action = std::get_if<CommandMenuItem::Action>(&item.entry))
            if (action->title == title) {
                action->perform();
                return;
            }
    ADD_FAILURE() << "no entry " << title.toStdString();
}

class CommandBarTest : public WindowFixture {
protected:
    // The two files must exist before a test makes its window, because waitForListing() counts on
    // exactly two items in the home folder.
    void SetUp() override
    {
        WindowFixture::SetUp();
        for (const char* name : {"one.txt", "two.txt"}) {
            QFile file(root + u"/home/"_s + QLatin1String(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    static void waitForListing(PaneModel& pane)
    {
        // Checking the count as well as the loading flag keeps a pane that has not begun to list,
        // and is still empty, from passing as ready.
        ASSERT_TRUE(QTest::qWaitFor([&pane] { return !pane.isLoading() && pane.items().size() == 2; }, vorelWaitMilliseconds(5000)));
    }
    QUrl item(const char* name) const { return QUrl::fromLocalFile(root + u"/home/"_s + QLatin1String(name)); }
};

TEST_F(CommandBarTest, ButtonsAndTheMoreMenuFollowTheSelectionAsItChanges)
{
    auto model = makeWindow();
    PaneModel& pane = model->pane(0).active();
    waitForListing(pane);
    CommandBarButtons bar(model.get(), &pane, 0);

    struct Row {
        QSet<QUrl> selection;
        QList<bool> tools; // cut, copy, paste, rename, send, trash
        QStringList more;
    };
    // With nothing selected, the entries that act on selected files are off, while those that act
    // on the folder or open a dialog of their own stay on.
    const QStringList moreNone{u"Open in Terminal||"_s + u"|on"_s, u"Copy Path|||off"_s, u"Compress|||off"_s, u"-"_s,
                               u"Batch Rename…|||off"_s, u"Find Duplicates…|||on"_s, u"Compare Folders…|||on"_s,
                               u"-"_s, u"Refresh|||on"_s};
    // Any selection turns the remaining entries on, so the second list is derived from the first:
    // "Compress|||off" becomes "Compress|||on". Lines that already end in on, and the separators,
    // are unchanged.
    QStringList moreSome = moreNone;
    for (QString& line : moreSome)
        line.replace(u"|off"_s, u"|on"_s);
    // Rename needs exactly one selected file, so it goes off again with two. Paste stays on even
    // with no selection, and send is off in all three rows.
    const QList<Row> rows{
        {{}, {false, false, true, false, false, false}, moreNone},
        {{item("one.txt")}, {true, true, true, true, false, true}, moreSome},
        {{item("one.txt"), item("two.txt")}, {true, true, true, false, false, true}, moreSome},
    };
    // The same bar is kept for all rows, so the buttons have to follow the selection signal and
    // cannot merely be right when constructed.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.selection.size());
        pane.setSelection(row.selection); // a change made elsewhere (the list)
        const QList<CommandToolButton*> tools{bar.cutButton(),    bar.copyButton(), bar.pasteButton(),
                                              bar.renameButton(), bar.sendButton(), bar.trashButton()};
        for (qsizetype i = 0; i < tools.size(); ++i)
            EXPECT_EQ(tools[i]->isEnabled(), row.tools[i]) << tools[i]->symbol().toStdString();
        EXPECT_EQ(describe(bar.moreMenuItems(row.selection.size())), row.more);
    }
    EXPECT_EQ(describe(bar.newMenuItems()), (QStringList{u"Folder|folder||on"_s, u"Text Document|doc.text||on"_s}));

    const QStringList tips{bar.newButton()->toolTip(), bar.cutButton()->toolTip(), bar.copyButton()->toolTip(),
                           bar.pasteButton()->toolTip(), bar.renameButton()->toolTip(),
                           bar.trashButton()->toolTip(), bar.moreButton()->toolTip(), bar.sortButton()->toolTip(),
                           bar.viewButton()->toolTip()};
    // The strings pin the shortcuts shown to the user along with the names. Sort and View are
    // expected to have no tooltip.
    EXPECT_EQ(tips, (QStringList{u"New Folder (F7) or text document (Ctrl+Alt+N)"_s, u"Cut"_s, u"Copy (Ctrl+C)"_s,
                                 u"Paste (Ctrl+V)"_s, u"Rename (F2)"_s, u"Move to Trash (F8)"_s, u"See more"_s,
                                 QString(), QString()}));
    EXPECT_FALSE(bar.moreButton()->title());
    EXPECT_FALSE(bar.moreButton()->showsChevron());
}

TEST_F(CommandBarTest, ADisabledButtonShowsNoHoverAndDoesNotRun)
{
    auto model = makeWindow();
    PaneModel& pane = model->pane(0).active();
    waitForListing(pane);
    FileOperationsController operations;
    // The link is needed in both directions: the controller works on this model, and the model
    // reaches the controller through its pointer.
    operations.setModel(model.get());
    model->fileOperations = &operations;
    CommandBarButtons bar(model.get(), &pane, 0);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    // A known text on the clipboard reveals whether the click on the disabled button wrote
    // anything.
    QGuiApplication::clipboard()->setText(u"before"_s);
    QTest::mouseClick(bar.copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"before"_s);

    // Sends the enter or leave event straight to the button, so the result does not hang on where
    // the real pointer is, and returns the button as it is then drawn.
    const auto hovered = [](CommandToolButton* button, bool on) {
        if (on) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(button, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(button, &leave);
        }
        return button->grab().toImage();
    };
    // Each call sends its own event before grabbing, so the two arguments may be evaluated in
    // either order. Equal pictures mean that a disabled button draws no hover; the same comparison
    // must differ once a file is selected.
    EXPECT_EQ(hovered(bar.copyButton(), true), hovered(bar.copyButton(), false));
    pane.setSelection({item("one.txt")});
    EXPECT_NE(hovered(bar.copyButton(), true), hovered(bar.copyButton(), false));

    QTest::mouseClick(bar.copyButton(), Qt::LeftButton);
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->urls(), QList<QUrl>{item("one.txt")});
}

TEST_F(CommandBarTest, SortMenuTicksTheCurrentSortAndAChoiceChangesOnlyItsField)
{
    auto model = makeWindow();
    PaneModel& pane = model->pane(0).active();
    waitForListing(pane);
    // The second value says whether the order is ascending, so false puts the tick on Descending.
    pane.setSort(FileSort{FileSort::Key::size, false});
    EXPECT_EQ(describe(sortMenuItems(pane)),
              (QStringList{u"Name|||on"_s, u"Date Modified|||on"_s, u"Date Added|||on"_s, u"Kind|||on"_s,
                           u"Size||✓|on"_s, u"-"_s, u"Ascending|||on"_s, u"Descending||✓|on"_s}));

    // Key and direction change separately: size descending becomes name descending, and only the
    // next choice makes it name ascending.
    choose(sortMenuItems(pane), u"Name"_s);
    EXPECT_EQ(pane.sort(), (FileSort{FileSort::Key::name, false}));
    choose(sortMenuItems(pane), u"Ascending"_s);
    EXPECT_EQ(pane.sort(), (FileSort{FileSort::Key::name, true}));

    // The ticked entries change nothing: no new listing version, no sort signal.
    int sortSignals = 0;
    QObject::connect(&pane, &PaneModel::sortChanged, [&sortSignals] { ++sortSignals; });
    // Both a signal and a new version would make views do work again, so a choice that is already
    // in force must cause neither.
    const qint64 version = pane.listingVersion();
    choose(sortMenuItems(pane), u"Name"_s);
    choose(sortMenuItems(pane), u"Ascending"_s);
    EXPECT_EQ(sortSignals, 0);
    EXPECT_EQ(pane.listingVersion(), version);
}

TEST_F(CommandBarTest, ViewMenuTicksOneEntryPerSectionAndEachChoiceWritesItsOwnField)
{
    auto model = makeWindow();
    PaneModel& pane = model->pane(0).active();
    RuduzovaPreferences& preferences = RuduzovaPreferences::shared();
    // The preferences are shared rather than owned by this window, so the values behind the
    // expected ticks are set here and not taken as they happen to be.
    preferences.setShowsHiddenFiles(false);
    preferences.setListThumbnails(true);
    pane.setViewMode(FileViewMode::details);
    model->setShowsInspector(false);
    model->setShowsSidebar(true);
    EXPECT_EQ(describe(viewMenuItems(*model, pane)),
              (QStringList{u"# Mode"_s, u"Ruduzova|sidebar.left|✓|on"_s,
                           u"Two-Panel Commander|rectangle.split.2x1||on"_s, u"DOS Text Mode|terminal||on"_s, u"-"_s,
                           u"# View"_s, u"Icons|square.grid.2x2||on"_s, u"Details|list.bullet|✓|on"_s,
                           u"Columns|rectangle.split.3x1||on"_s, u"-"_s, u"# Show"_s,
                           u"Navigation pane|sidebar.left|✓|on"_s, u"Details pane|sidebar.right||on"_s,
                           u"Hidden items|eye||on"_s, u"Icon previews|photo|✓|on"_s, u"-"_s, u"# Layout"_s,
                           u"Single pane|rectangle|✓|on"_s, u"Left and right panes|rectangle.split.2x1||on"_s,
                           u"Top and bottom panes|rectangle.split.1x2||on"_s}));

    // Each choice, then what must have changed and what must not.
    struct State {
        // Holds all the fields the menu can write. Comparing them together catches an entry that
        // changes its own field correctly but also touches another one.
        RuduzovaLayout layout;
        FileViewMode mode;
        bool sidebar, inspector, hidden, thumbnails;
        SplitMode split;
        bool operator==(const State&) const = default;
    };
    const auto state = [&] {
        return State{preferences.layout(),           pane.viewMode(),           model->showsSidebar(),
                     model->showsInspector(),        preferences.showsHiddenFiles(), preferences.listThumbnails(),
                     model->splitMode()};
    };
    struct Row {
        QString title;
        std::function<void(State&)> change;
    };
    // The rows run in order on one model, each starting from what the row before left behind.
    // Repeating Icons, Left and right panes or Single pane expects no change, because those
    // entries select a value; the entries under Show flip theirs.
    const QList<Row> rows{
        {u"Icons"_s, [](State& s) { s.mode = FileViewMode::icons; }},
        {u"Icons"_s, [](State&) {}},
        {u"Details pane"_s, [](State& s) { s.inspector = true; }},
        {u"Hidden items"_s, [](State& s) { s.hidden = true; }},
        {u"Icon previews"_s, [](State& s) { s.thumbnails = false; }},
        {u"Navigation pane"_s, [](State& s) { s.sidebar = false; }},
        {u"Left and right panes"_s, [](State& s) { s.split = SplitMode::horizontal; }},
        {u"Left and right panes"_s, [](State&) {}},
        {u"Single pane"_s, [](State& s) { s.split = SplitMode::single; }},
        {u"Single pane"_s, [](State&) {}},
        {u"DOS Text Mode"_s, [](State& s) { s.layout = RuduzovaLayout::dos; }},
        {u"Ruduzova"_s, [](State& s) { s.layout = RuduzovaLayout::ruduzova; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title.toStdString());
        // The expectation is the state just before the choice with one field altered, so no row
        // needs to spell out the results of earlier rows.
        State expected = state();
        row.change(expected);
        // The items are built anew for each choice, so every action comes from a menu made for the
        // current state.
        choose(viewMenuItems(*model, pane), row.title);
        settle();
        EXPECT_TRUE(state() == expected);
    }

    // "Single pane" makes the first pane active even when the second one was.
    model->changeSplitMode(SplitMode::horizontal);
    model->setActivePaneIndex(1);
    settle();
    // Skips the 17 lines above the layout entries: four for Mode, a separator, four for View, a
    // separator, five for Show, a separator and the Layout header. An entry added higher up shifts
    // this number.
    const QStringList layout = describe(viewMenuItems(*model, pane)).mid(17);
    EXPECT_EQ(layout, (QStringList{u"Single pane|rectangle||on"_s, u"Left and right panes|rectangle.split.2x1|✓|on"_s,
                                   u"Top and bottom panes|rectangle.split.1x2||on"_s}));
    choose(viewMenuItems(*model, pane), u"Single pane"_s);
    settle();
    EXPECT_EQ(model->activePaneIndex(), 0);
}

// Icons, Details and Columns each show a symbol of their own, in the View
// menu a click on the View button opens and on the status bar's buttons.
TEST_F(CommandBarTest, EachViewModeShowsItsOwnSymbolInTheViewMenuAndTheStatusBar)
{
    auto model = makeWindow();
    PaneModel& pane = model->pane(0).active();
    waitForListing(pane);
    // Icons are compared as drawn pixels at one fixed size, since two different icon objects could
    // still show the same picture.
    const auto image = [](const QIcon& icon) { return icon.pixmap(QSize(16, 16)).toImage(); };
    const QList<std::pair<FileViewMode, QString>> modes{
        {FileViewMode::icons, u"Icons"_s}, {FileViewMode::details, u"Details"_s}, {FileViewMode::columns, u"Columns"_s}};

    CommandBarButtons bar(model.get(), &pane, 0);
    bar.resize(900, CommandBarButtons::barHeight);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QTest::mouseClick(bar.viewButton(), Qt::LeftButton, Qt::NoModifier, bar.viewButton()->rect().center());
    // The menu is waited for because its actions are read next, and the button may have no menu
    // until the click has been handled.
    VOREL_WAIT_UNTIL(bar.viewButton()->menu() && bar.viewButton()->menu()->isVisible());
    QHash<QString, QImage> inMenu;
    for (QAction* action : bar.viewButton()->menu()->actions())
        for (const auto& [mode, title] : modes)
            if (action->text() == title)
                inMenu.insert(title, image(action->icon()));
    bar.viewButton()->menu()->close();
    // All three titles must have been found. A missing one would yield a null image in the
    // comparisons below and blur the reason for a failure.
    ASSERT_EQ(inMenu.size(), 3);

    // The status bar tints the current mode's symbol: the two others, in
    // the same tint, must still differ.
    PaneStatusBar status(&pane);
    // With one mode current, only one pair of untinted buttons is left to compare. Icons current
    // leaves Details against Columns, and after three passes each pair has had its turn.
    for (const auto& [current, currentTitle] : modes) {
        pane.setViewMode(current);
        for (qsizetype a = 0; a < modes.size(); ++a)
            for (qsizetype b = a + 1; b < modes.size(); ++b) {
                const auto& [modeA, titleA] = modes[a];
                const auto& [modeB, titleB] = modes[b];
                SCOPED_TRACE(QString(titleA + u" and "_s + titleB + u" with "_s + currentTitle + u" current"_s).toStdString());
                EXPECT_NE(inMenu.value(titleA), inMenu.value(titleB)) << "the View menu";
                if (modeA != current && modeB != current) {
                    EXPECT_NE(image(status.viewModeButton(modeA)->icon()), image(status.viewModeButton(modeB)->icon()))
                        << "the status bar";
                }
            }
    }
}

TEST_F(CommandBarTest, TheDetailsToggleFollowsTheInspectorAndTurnsIntoTheSidebarToggleBesideAServer)
{
    auto model = makeWindow();
    DetailsPaneToggle toggle(model.get());
    EXPECT_FALSE(toggle.showsSidebarToggle());
    EXPECT_EQ(toggle.toolTip(), u"Preview Pane (Shift+Ctrl+P)"_s);
    // The inspector is opened behind the toggle's back, so the click closes it only if the toggle
    // goes by the model and not by a state of its own.
    model->setShowsInspector(true); // by a menu command
    toggle.click();
    EXPECT_FALSE(model->showsInspector());

    model->openRemote(sftpConnection());
    settle();
    ASSERT_TRUE(model->anyPaneShowsRemote());
    EXPECT_TRUE(toggle.showsSidebarToggle());
    // Reads whether the sidebar is showing instead of assuming it, as opening the server may have
    // changed it. The symbol, the tooltip and the effect of the click are all judged from this
    // value.
    const bool sidebar = model->showsSidebar();
    EXPECT_EQ(toggle.symbol(), sidebar ? u"sidebar.left"_s : u"sidebar.leading"_s);
    EXPECT_EQ(toggle.toolTip(), sidebar ? u"Hide sidebar"_s : u"Show sidebar"_s);
    toggle.click();
    settle();
    EXPECT_EQ(model->showsSidebar(), !sidebar);
    EXPECT_EQ(toggle.toolTip(), !sidebar ? u"Hide sidebar"_s : u"Show sidebar"_s);
}

TEST_F(CommandBarTest, TheChromeSwapsItsRowForServersTerminalsAndTheNetworkAndKeepsTheCommandBar)
{
    auto model = makeWindow();
    // One chrome is kept through all the changes below, so each new kind of row must replace the
    // one before it in place.
    PaneChrome chrome(model.get(), 0, &model->pane(0));
    EXPECT_EQ(chrome.rowKind(), PaneChrome::RowKind::folder);
    EXPECT_TRUE(qobject_cast<AddressRow*>(chrome.locationRow()));

    model->openRemote(sftpConnection());
    settle();
    EXPECT_EQ(chrome.rowKind(), PaneChrome::RowKind::remote);
    // The server's address row sits inside the location row as a child, whereas the folder and
    // network rows are the location row themselves.
    EXPECT_TRUE(chrome.locationRow()->findChild<SFTPAddressRow*>());
    model->openBuiltInTerminal(folder("a"));
    settle();
    EXPECT_EQ(chrome.rowKind(), PaneChrome::RowKind::terminal);
    // The network view takes over the row while a terminal is showing; switching it off later has
    // to bring back a folder row.
    model->setShowsNetwork(true);
    settle();
    EXPECT_EQ(chrome.rowKind(), PaneChrome::RowKind::network);
    EXPECT_TRUE(qobject_cast<NetworkAddressRow*>(chrome.locationRow()));
    EXPECT_TRUE(chrome.commandBar());

    // Activating through the row of the already active pane publishes nothing.
    model->setShowsNetwork(false);
    settle();
    // The row is fetched again because the earlier one was swapped out, and a pointer kept from
    // the start could not be relied on.
    auto* row = qobject_cast<AddressRow*>(chrome.locationRow());
    ASSERT_TRUE(row);
    int changes = 0;
    QObject::connect(model.get(), &RuduzovaModel::activePaneIndexChanged, [&changes] { ++changes; });
    ASSERT_TRUE(row->addressBar());
    // The last segment names the folder already shown in the active pane, so the click goes
    // through activation without a different pane to switch to.
    row->addressBar()->segmentButtons().last()->click();
    EXPECT_EQ(changes, 0);
}

} // namespace
