/*
 * Builds one set of actions at construction and puts the same action pointers into the menus of
 * each window passed to install(), so a change to an action's text or state shows in all of them.
 * English titles tie the parts together: buildActions() registers each action under its title, and
 * the title lists pick actions by it. What a file command acts on is looked up when it fires,
 * through the coordinator's key window and that window's model; without a key window it beeps. The
 * handlers onSettings, onQuit and openURL are also read at that moment, so they may be set after
 * construction.
 */
#include "app/shell/AppMenuBar.h"
#include "app/release/AboutLinks.h"

#include "app/menus/FileMenuAction.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/explorer/RuduzovaTool.h"
#include "app/filelist/EditActionHandler.h"
#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "app/platform/SystemBeep.h"
#include "core/platform/UserDefaults.h"
#include "app/explorer/RemoteTransferCommand.h"
#include "app/shell/AppCoordinator.h"
#include "app/platform/AppSettings.h"
#include "app/platform/ToolWindows.h"
#include "app/shell/Updater.h"
#include "app/window/RuduzovaWindowController.h"

#include <QAction>
#include <QKeySequence>
#include <QDesktopServices>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <array>

using namespace Qt::StringLiterals;

namespace {

// What each menu holds: English titles, a divider as an empty title.
const QStringList fileMenuTitles{
    u"New Ruduzova Window"_s, u"New Tab"_s, u"Show Quick Bar"_s, u"Close Tab"_s, {}, u"Settings…"_s, {}, u"Quit"_s,
};
const QStringList editMenuTitles{
    u"Cut"_s, u"Copy"_s, u"Paste"_s, {}, u"Select All"_s,
};
// The entries are lookup keys, not the text shown: each must equal a title given to add() exactly,
// the "…" included, because install() hands the menu whatever action() returns for it.
const QStringList ruduzovaMenuTitles{
    u"Icons"_s, u"Details"_s, u"Columns"_s, u"Terminal Drawer"_s, u"Show/Hide Preview Pane"_s, u"Quick Look"_s, {},
    u"Show/Hide Hidden Files"_s, u"Search in Folder"_s, u"Search in Subfolders"_s, u"Activity…"_s, {},
    u"Back"_s, u"Forward"_s, u"Enclosing Folder"_s, u"Edit Address"_s, u"Refresh"_s, u"Open in Terminal"_s, {},
    u"Rename"_s, u"Copy to Other Pane"_s, u"Move to Other Pane"_s, u"New Folder"_s, u"New Text File"_s,
    u"Compress"_s, u"Move to Trash"_s, u"Delete Permanently…"_s, {},
    u"Batch Rename…"_s, u"Compare Documents…"_s, u"Compare Folders…"_s, u"Find Duplicates…"_s,
    u"Connect to Server…"_s, u"SFTP…"_s, {},
    u"Save Workspace…"_s, u"Workspaces…"_s, u"Organize Rules…"_s, u"Folder Sync…"_s, u"Backup…"_s,
    u"Deploy Recipes…"_s, u"File Drawer"_s, {},
    u"Next Tab"_s, u"Previous Tab"_s,
};
// "Check for Updates…" is listed even when no updater is configured; its action is then invisible,
// so the menu leaves it out.
const QStringList helpMenuTitles{
    u"About Vorel Ruduzova"_s, u"Check for Updates…"_s, u"What's New…"_s, u"Open Source Licenses"_s, {},
    u"Send Feedback…"_s,
};

// Shows `keys` as the action's keys in menus without making them shortcuts
// (a menu shows what follows a tab in an entry's text as its keys).
void showKeysInMenus(QAction* action, const QKeySequence& keys)
{
    // Must run once, after the text is final: a later setText() would drop the keys, and a second
    // call would append another tab. With Ctrl+X, "Cut" becomes "Cut", a tab and "Ctrl+X".
    action->setText(action->text() + u'\t' + keys.toString(QKeySequence::NativeText));
}

void hideQuickBarOf(AppCoordinator& coordinator)
{
    coordinator.hideQuickBar();
}

} // namespace

AppMenuBar::AppMenuBar(AppCoordinator& coordinator, QObject* parent) : QObject(parent), coordinator_(coordinator)
{
    // Has to come before the next line: sharedActions() returns a copy of the list as it stands,
    // which would still be empty here.
    buildActions();
    ToolWindows::setSharedActions(sharedActions());
}

AppMenuBar::~AppMenuBar()
{
    // The actions are children of this object and are deleted after this body, in QObject's
    // destructor. Handing over an empty list while they still exist takes the pointers back in
    // time.
    ToolWindows::setSharedActions({});
}

// The text is translated once, here, while the English title stays the object name and the lookup
// key, so action() works the same in any language. Titles have to be unique: action() returns the
// first match and would not reach a second.
QAction* AppMenuBar::add(const QString& englishTitle, std::function<void()> run)
{
    auto* action = new QAction(localized(englishTitle), this);
    action->setShortcutContext(Qt::ApplicationShortcut);
    action->setObjectName(englishTitle);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    actions_.append({englishTitle, action});
    return action;
}

QAction* AppMenuBar::action(const QString& englishTitle) const
{
    for (const auto& [title, action] : actions_)
        if (title == englishTitle)
            return action;
    // refreshShownPlaceActions() checks for this null; install() and buildActions() do not, and
    // rely on their titles matching.
    return nullptr;
}

QList<QAction*> AppMenuBar::sharedActions() const
{
    QList<QAction*> all;
    for (const auto& entry : actions_)
        all << entry.second;
    return all;
}

// The kind travels as an int because the header does not declare FileMenuAction; it is a
// FileMenuAction::Kind and is cast back below.
void AppMenuBar::fileAction(int kind)
{
    RuduzovaWindowController* key = coordinator_.keyRuduzova();
    if (!key) {
        SystemBeep::beep();
        return;
    }
    RuduzovaModel& model = key->model();
    // With one pane shown the index is 0, whatever activePaneIndex() says.
    // refreshShownPlaceActions() and transferToOtherPane() choose the pane the same way, so the
    // menu's state and the command concern the same pane.
    const int pane = model.showsTwoPanes() ? model.activePaneIndex() : 0;
    const RuduzovaModel::TabContent content = model.remote(pane);
    // A server pane's own keys act in its list; of the menu's, New Folder
    // goes to the server (the model's rule for what a pane shows), and
    // Compare Folders, which is the window's, opens the compare window,
    // which tells that it compares no server folder.
    const auto command = FileMenuAction::Kind(kind);
    // On a server pane F2 (rename) ends in the beep here, while F7 (newFolder) goes on to
    // perform(). A kind newly added to the menu is refused on server panes until this condition
    // names it.
    if (content.kind == RuduzovaModel::TabContent::Kind::remote && command != FileMenuAction::Kind::newFolder
        && command != FileMenuAction::Kind::compareFolders) {
        SystemBeep::beep();
        return;
    }
    model.perform(FileMenuAction(command), model.actionItems(pane), pane);
}

void AppMenuBar::refreshShownPlaceActions()
{
    QAction* duplicates = action(u"Find Duplicates…"_s);
    RuduzovaWindowController* key = coordinator_.keyRuduzova();
    // Without a key window the action keeps the state of the last refresh; choosing it then only
    // beeps, in fileAction().
    if (!duplicates || !key)
        return;
    RuduzovaModel& model = key->model();
    const int pane = model.showsTwoPanes() ? model.activePaneIndex() : 0;
    // Asks about the same command, items and pane that fileAction() would pass to perform(). The
    // action is shared, so the answer holds for every window's menu until a menu opens again.
    duplicates->setEnabled(
        model.reaches(FileMenuAction(FileMenuAction::Kind::findDuplicates), model.actionItems(pane), pane));
}

// Serves F5 (move is false) and F6 (move is true). It does not go through fileAction(), which
// would refuse both kinds on a server pane; here such a pane gets its own transfer command
// instead.
void AppMenuBar::transferToOtherPane(bool move)
{
    RuduzovaWindowController* key = coordinator_.keyRuduzova();
    if (!key) {
        SystemBeep::beep();
        return;
    }
    RuduzovaModel& model = key->model();
    const int pane = model.showsTwoPanes() ? model.activePaneIndex() : 0;
    if (model.remote(pane).kind == RuduzovaModel::TabContent::Kind::remote) {
        RemoteTransferCommand(model, pane).perform(move);
        return;
    }
    const auto kind = move ? FileMenuAction::Kind::moveToOtherPane : FileMenuAction::Kind::copyToOtherPane;
    model.perform(FileMenuAction(kind), model.actionItems(pane), pane);
}

// Runs once, from the constructor. An action must be added before action() can find it, so the
// calls that show extra keys follow the add() of the same title.
void AppMenuBar::buildActions()
{
    using Kind = FileMenuAction::Kind;
    // The lambdas below outlive this call. Capturing this reference by reference binds them to the
    // coordinator itself, not to the local name, so the coordinator has to live as long as the
    // actions can fire.
    AppCoordinator& c = coordinator_;
    auto keys = [](QAction* action, std::initializer_list<QKeySequence> sequences) {
        // Replaces the action's whole shortcut list. The first sequence is the one a menu shows,
        // so the order inside the braces matters.
        action->setShortcuts(QList<QKeySequence>(sequences));
    };
    // Fixes the kind now and leaves window, pane and items to be found when the action fires.
    auto file = [this](Kind kind) { return [this, kind] { fileAction(int(kind)); }; };
    auto searchIn = [&c](bool subfolders) {
        return [&c, subfolders] {
            RuduzovaWindowController* key = c.keyRuduzova();
            if (!key) {
                SystemBeep::beep();
                return;
            }
            RuduzovaModel& model = key->model();
            // Search goes to the active tab of the focused pane, whereas the file commands go by
            // activePaneIndex().
            PaneModel& tab = model.pane(model.focusedPaneIndex()).active();
            if (subfolders)
                tab.setSearchesSubfolders(true);
            tab.requestSearchFocus();
        };
    };

    // File
    keys(add(u"New Ruduzova Window"_s,
             [&c] {
                 hideQuickBarOf(c);
                 c.makeRuduzovaWindow()->showAndActivate();
             }),
         {QKeySequence(Qt::CTRL | Qt::Key_N)});
    keys(add(u"New Tab"_s, [&c] { c.newTab(); }), {QKeySequence(Qt::CTRL | Qt::Key_T)});
    quickBarAction_ = add(u"Show Quick Bar"_s, [&c] { c.showQuickBar(); });
    // Replaces the text add() gave. The lookup key remains "Show Quick Bar", so install() still
    // finds the action when its text names the hot key, which is not set as a shortcut here.
    quickBarAction_->setText(quickBarMenuTitle());
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString& key) {
        // Changes to other settings are ignored. Menus already installed follow the new text,
        // since they hold this same action.
        if (key == u"quickBar.enabled"_s || key == u"quickBar.hotkey"_s)
            quickBarAction_->setText(quickBarMenuTitle());
    });
    keys(add(u"Close Tab"_s, [&c] { c.closeTab(); }), {QKeySequence(Qt::CTRL | Qt::Key_W)});
    keys(add(u"Settings…"_s,
             [this] {
                 if (onSettings)
                     onSettings();
                 else
                     SystemBeep::beep();
             }),
         {QKeySequence(Qt::CTRL | Qt::Key_Comma)});
    keys(add(u"Quit"_s,
             [this] {
                 // Without a handler Quit does nothing, while Settings… beeps.
                 if (onQuit)
                     onQuit();
             }),
         {QKeySequence(Qt::CTRL | Qt::Key_Q)});

    // Ruduzova: view
    keys(add(u"Icons"_s, [&c] { c.setViewMode(FileViewMode::icons); }), {QKeySequence(Qt::CTRL | Qt::Key_1)});
    keys(add(u"Details"_s, [&c] { c.setViewMode(FileViewMode::details); }), {QKeySequence(Qt::CTRL | Qt::Key_2)});
    keys(add(u"Columns"_s, [&c] { c.setViewMode(FileViewMode::columns); }), {QKeySequence(Qt::CTRL | Qt::Key_3)});
    keys(add(u"Terminal Drawer"_s,
             [&c] {
                 if (RuduzovaWindowController* key = c.keyRuduzova())
                     key->model().toggleDrawer();
                 else
                     SystemBeep::beep();
             }),
         {QKeySequence(Qt::CTRL | Qt::Key_QuoteLeft)});
    keys(add(u"Show/Hide Preview Pane"_s, [&c] { c.toggleInspector(); }),
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)});
    keys(add(u"Quick Look"_s, file(Kind::quickLook)), {QKeySequence(Qt::CTRL | Qt::Key_Y)});
    // Shift+. arrives as ">" on most layouts.
    keys(add(u"Show/Hide Hidden Files"_s,
             [] {
                 // Flips a preference shared by the application, so this needs no key window and
                 // has no beep.
                 RuduzovaPreferences& preferences = RuduzovaPreferences::shared();
                 preferences.setShowsHiddenFiles(!preferences.showsHiddenFiles());
             }),
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Period), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Greater)});
    keys(add(u"Search in Folder"_s, searchIn(false)), {QKeySequence(Qt::CTRL | Qt::Key_F)});
    keys(add(u"Search in Subfolders"_s, searchIn(true)), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)});
    keys(add(u"Activity…"_s, [&c] { c.showActivity(); }), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L)});

    // Navigation
    using Step = AppCoordinator::NavigationStep;
    // The desktop's keys first, so that the menu shows them.
    keys(add(u"Back"_s, [&c] { c.navigate(Step::back); }),
         {QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence(Qt::CTRL | Qt::Key_BracketLeft)});
    keys(add(u"Forward"_s, [&c] { c.navigate(Step::forward); }),
         {QKeySequence(Qt::ALT | Qt::Key_Right), QKeySequence(Qt::CTRL | Qt::Key_BracketRight)});
    keys(add(u"Enclosing Folder"_s, [&c] { c.navigate(Step::up); }),
         {QKeySequence(Qt::ALT | Qt::Key_Up), QKeySequence(Qt::CTRL | Qt::Key_Up)});
    keys(add(u"Edit Address"_s,
             [&c] {
                 RuduzovaWindowController* key = c.keyRuduzova();
                 if (!key) {
                     SystemBeep::beep();
                     return;
                 }
                 RuduzovaModel& model = key->model();
                 model.pane(model.focusedPaneIndex()).active().requestAddressEditing();
             }),
         {QKeySequence(Qt::CTRL | Qt::Key_L)});
    keys(add(u"Refresh"_s, [&c] { c.navigate(Step::refresh); }), {QKeySequence(Qt::CTRL | Qt::Key_R)});
    keys(add(u"Open in Terminal"_s, file(Kind::openInTerminal)), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)});

    // Files
    keys(add(u"Rename"_s, file(Kind::rename)), {QKeySequence(Qt::Key_F2)});
    keys(add(u"Copy to Other Pane"_s, [this] { transferToOtherPane(false); }), {QKeySequence(Qt::Key_F5)});
    keys(add(u"Move to Other Pane"_s, [this] { transferToOtherPane(true); }), {QKeySequence(Qt::Key_F6)});
    keys(add(u"New Folder"_s, file(Kind::newFolder)),
         {QKeySequence(Qt::Key_F7), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)});
    keys(add(u"New Text File"_s, file(Kind::newTextFile)), {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N)});
    add(u"Compress"_s, file(Kind::compress));
    keys(add(u"Move to Trash"_s, file(Kind::moveToTrash)), {QKeySequence(Qt::Key_F8)});
    // F8 is the shortcut that fires the action; Delete is only text. As a real application-wide
    // shortcut, Delete could be taken from a text field being edited.
    showKeysInMenus(action(u"Move to Trash"_s), QKeySequence(Qt::Key_Delete));
    keys(add(u"Delete Permanently…"_s, file(Kind::deletePermanently)), {QKeySequence(Qt::SHIFT | Qt::Key_F8)});
    showKeysInMenus(action(u"Delete Permanently…"_s), QKeySequence(Qt::SHIFT | Qt::Key_Delete));

    // Tools
    keys(add(u"Batch Rename…"_s, file(Kind::batchRename)), {QKeySequence(Qt::SHIFT | Qt::Key_F2)});
    add(u"Compare Documents…"_s, [&c] { c.compareDocuments(); });
    add(u"Compare Folders…"_s, file(Kind::compareFolders));
    add(u"Find Duplicates…"_s, file(Kind::findDuplicates));
    keys(add(u"Connect to Server…"_s,
             [&c] {
                 // Does not beep when there is no explorer window: it makes one, so the tool has a
                 // window to open in.
                 RuduzovaWindowController* front = c.frontRuduzova();
                 if (!front)
                     front = c.makeRuduzovaWindow();
                 c.openTool(RuduzovaTool{RuduzovaTool::ConnectToServer{}}, front);
             }),
         {QKeySequence(Qt::CTRL | Qt::Key_K)});
    add(u"SFTP…"_s, [&c] { c.addServer(); });

    // Workspaces and services
    keys(add(u"Save Workspace…"_s, [&c] { c.saveWorkspace(); }), {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S)});
    keys(add(u"Workspaces…"_s, [&c] { c.showWorkspaces(); }), {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O)});
    add(u"Organize Rules…"_s, [&c] { c.showOrganizeRules(); });
    // Opens with neither source nor target given; the folder tools pass both when they ask for a
    // sync.
    add(u"Folder Sync…"_s, [&c] { c.showFolderSync(std::nullopt, std::nullopt); });
    add(u"Backup…"_s, [&c] { c.showBackups(); });
    add(u"Deploy Recipes…"_s, [&c] { c.showDeploys(); });
    keys(add(u"File Drawer"_s, [&c] { c.toggleShelf(); }), {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D)});

    // Tabs
    keys(add(u"Next Tab"_s, [&c] { c.cycleTab(1); }), {QKeySequence(Qt::CTRL | Qt::Key_Tab)});
    // Qt usually reports Shift+Tab as Backtab, so both forms are registered.
    keys(add(u"Previous Tab"_s, [&c] { c.cycleTab(-1); }),
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)});

    // Edit: what the focused widget does with the command; the keys are shown only.
    const std::array<std::tuple<QString, QByteArray, QKeySequence>, 4> editing{{
        {u"Cut"_s, "cut", QKeySequence(Qt::CTRL | Qt::Key_X)},
        {u"Copy"_s, "copy", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {u"Paste"_s, "paste", QKeySequence(Qt::CTRL | Qt::Key_V)},
        {u"Select All"_s, "selectAll", QKeySequence(Qt::CTRL | Qt::Key_A)},
    }};
    // The command is copied into the lambda because the array is gone once this function returns.
    // These actions get no shortcut, so the keys still reach the focused widget.
    for (const auto& [title, command, sequence] : editing)
        showKeysInMenus(add(title, [command] { routeEditAction(command); }), sequence);

    // Help
    add(u"About Vorel Ruduzova"_s, [&c] { c.showAbout(); });
    updateAction_ = add(u"Check for Updates…"_s, [] { Updater::shared().checkForUpdates(); });
    updateAction_->setVisible(Updater::shared().isConfigured());
    // Reads the current state first, since the signal connected below reports only later changes.
    updateAction_->setEnabled(Updater::shared().canCheckForUpdates());
    connect(&Updater::shared(), &Updater::canCheckForUpdatesChanged, updateAction_, &QAction::setEnabled);
    add(u"What's New…"_s, [&c] { c.showReleaseNotes(); });
    add(u"Open Source Licenses"_s, [] { AboutLinks::showLicensesWindow(); });
    add(u"Send Feedback…"_s, [this] {
        if (openURL)
            openURL(AboutLinks::feedbackURL());
        else
            QDesktopServices::openUrl(AboutLinks::feedbackURL());
    });
}

// Meant to be called once per window: each call adds four more menus to the window's bar.
void AppMenuBar::install(QMainWindow* window, QAction* undo, QAction* redo)
{
    QMenuBar* bar = window->menuBar();
    auto fill = [this](QMenu* menu, const QStringList& titles) {
        for (const QString& title : titles) {
            if (title.isEmpty())
                menu->addSeparator();
            else
                menu->addAction(action(title));
        }
    };
    fill(bar->addMenu(localized(u"File"_s)), fileMenuTitles);
    QMenu* edit = bar->addMenu(localized(u"Edit"_s));
    // Both are needed: with one of them null, neither is added, nor the divider after them.
    if (undo && redo) {
        edit->addAction(undo);
        edit->addAction(redo);
        edit->addSeparator();
    }
    fill(edit, editMenuTitles);
    QMenu* ruduzova = bar->addMenu(localized(u"Ruduzova"_s));
    fill(ruduzova, ruduzovaMenuTitles);
    connect(ruduzova, &QMenu::aboutToShow, this, &AppMenuBar::refreshShownPlaceActions);
    fill(bar->addMenu(localized(u"Help"_s)), helpMenuTitles);
    // The window also carries the actions itself, so their shortcuts do not depend on the menu bar
    // being visible.
    window->addActions(sharedActions());
}

QString AppMenuBar::quickBarMenuTitle()
{
    UserDefaults& defaults = UserDefaults::standard();
    if (!AppSettings::quickBarEnabled(defaults))
        return localized(u"Show Quick Bar"_s);
    // The whole phrase is translated with its placeholder, so each language can put the keys where
    // it needs them.
    return TextFormat::format(localized(u"Show Quick Bar (%@)"_s),
                              {AppSettings::quickBarShortcut(defaults).displayName});
}

