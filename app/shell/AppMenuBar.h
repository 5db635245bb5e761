#pragma once
// The menu bar of every explorer window: "File", "Edit", "Ruduzova" and
// "Help", made of one set of actions shared by all windows, plus the window's
// own Undo and Redo at the top of "Edit". The actions' shortcuts work
// while any window of the application is active (tool windows carry the
// actions too), so Ctrl+T opens an explorer window from the Workspaces
// window and Ctrl+W closes whatever window is active when it is not an
// explorer window.
//
// Keys: Ctrl for the command key, Alt for the option key, except where the
// desktops take the key (Activity… Ctrl+Shift+L, Open in Terminal
// Ctrl+Shift+T); the drawer and the tab keys use Ctrl. See docs/wording.md.
// Back, Forward and Enclosing Folder answer Alt+Left, Alt+Right and Alt+Up
// too (shown), Edit Address Ctrl+L, New Folder Ctrl+Shift+N beside F7.
//
// Edit's Cut, Copy, Paste and Select All act on the widget with the keyboard
// focus (routeEditAction): a text field's own commands, or the items of a
// file list. Their keys are only shown in the menu: a text field handles
// Ctrl+C and the rest itself, the file lists take them in their key table,
// and every other widget keeps what it does with them. "Move to Trash" and
// "Delete Permanently…" likewise show the file lists' Delete and Shift+Delete
// beside their function keys, which stay the shortcuts.
//
// With a server pane active, the file commands are the server list's own
// (its keys act there): of the menu's, New Folder goes to the server,
// Compare Folders opens the compare window, which says that it compares
// no server folder, and Find Duplicates is off, as the panes' rule for what
// they show has it (RuduzovaModel::reaches), each time the menu opens.
//
// Main thread only.

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class AppCoordinator;
class QAction;
class QMainWindow;
class QMenuBar;
class QWidget;

class AppMenuBar final : public QObject {
    Q_OBJECT
public:
    explicit AppMenuBar(AppCoordinator& coordinator, QObject* parent = nullptr);
    ~AppMenuBar() override;

    // Gives the window a menu bar of the shared actions; `undo` and `redo`
    // (the window's own) head its Edit menu.
    void install(QMainWindow* window, QAction* undo = nullptr, QAction* redo = nullptr);
    // Every shared action (tool windows add them so their keys work there).
    QList<QAction*> sharedActions() const;
    // The action with the (English) title; null when there is none.
    QAction* action(const QString& englishTitle) const;

    // "Show Quick Bar (Alt+Space)" while the quick bar's hot key is on,
    // else "Show Quick Bar".
    static QString quickBarMenuTitle();

    // -- Installed by the application and by tests
    std::function<void()> onSettings;
    std::function<void()> onQuit;
    std::function<void(const QUrl& url)> openURL;

private:
    QAction* add(const QString& englishTitle, std::function<void()> run);
    void buildActions();
    void fileAction(int kind);
    void transferToOtherPane(bool move);
    // Turns the menu's commands that act on what the key window's active
    // pane shows on or off, as that pane takes them.
    void refreshShownPlaceActions();

    AppCoordinator& coordinator_;
    QList<std::pair<QString, QAction*>> actions_;
    QAction* updateAction_ = nullptr;
    QAction* quickBarAction_ = nullptr;
};
