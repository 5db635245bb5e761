#pragma once
// The model behind one explorer window, in all three layouts: exactly two
// panes (PaneTabs strips of PaneModel tabs), the split between them, the
// active pane, the sidebar and its width, the inspector, a split layout
// remembered per tab of the first pane, the automatic folding of the sidebar
// while a tab shows a server, moving tabs between the panes, the quick-bar
// result set the window was opened for, what each tab shows instead of its
// folder (a server, the network view, a terminal) and the terminal drawer.
//
// Timing: reactions to changes of the panes' tab lists and active tabs, of
// the active pane, the split and the tab states (the tab-state switch,
// pruning of closed tabs, per-tab layouts, sidebar folding, the terminal
// colour) are queued connections: they run on a later turn of the main loop
// and read the model's values as they are then. Operations that need the new
// state at once call the handler themselves. The strips' onTabAdded and
// onDuplicate callbacks run synchronously inside the strip's operation.
//
// Ownership: the model owns its two strips and, through them, every tab. It
// owns the connections and terminals its tabs show: a connection opened in
// the window stays connected until closed; copies made for single tabs are
// disconnected, and tab terminals ended, at the first pruning after no tab
// refers to them any more. Connections and terminals are compared by
// identity only. Main thread only.

#include "app/menus/FileMenuAction.h"
#include "app/menus/FileMenuEntry.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/PanelCommand.h"
#include "app/explorer/RuduzovaTool.h"
#include "core/filemodel/FileItem.h"
#include "app/remote/RemoteConnection.h"

#include "core/remote/SFTPServer.h"
#include "core/workspace/RuduzovaHandoff.h"
#include "core/workspace/SplitMode.h"
#include "core/workspace/WorkspaceSnapshot.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class FileOperationsController;
class PaneModel;
class RemoteBrowserModel;
class TerminalSession;

class RuduzovaModel : public QObject {
    Q_OBJECT
public:
    static inline constexpr const char* splitModeKey = "ruduzova.splitMode";
    static inline constexpr const char* sidebarWidthKey = "ruduzova.sidebarWidth";
    static inline constexpr const char* showsSidebarKey = "ruduzova.showsSidebar";
    static inline constexpr const char* showsInspectorKey = "ruduzova.showsInspector";
    static inline constexpr const char* drawerHeightKey = "drawer.height";
    static inline constexpr const char* drawerFollowsFolderKey = "drawer.followsFolder";

    // What a tab shows instead of its folder; a tab without a state lists its
    // folder. Written states hold at most one of remote, network and
    // terminal; a parked server sits beside a terminal, a parked terminal
    // beside a server.
    struct TabViewState {
        std::optional<RemoteConnection> remote;
        bool network = false;
        std::shared_ptr<TerminalSession> terminal;
        std::optional<RemoteConnection> parkedRemote;
        std::shared_ptr<TerminalSession> parkedTerminal;

        bool operator==(const TabViewState&) const = default;
    };

    // What a tab shows, computed from its state.
    struct TabContent {
        enum class Kind { remote, terminal, network, folder };
        Kind kind = Kind::folder;
        std::optional<RemoteConnection> connection; // remote
        std::shared_ptr<TerminalSession> terminal;  // terminal

        static TabContent ofRemote(const RemoteConnection& connection) { return {Kind::remote, connection, {}}; }
        static TabContent ofTerminal(std::shared_ptr<TerminalSession> t) { return {Kind::terminal, {}, std::move(t)}; }
        static TabContent network() { return {Kind::network, {}, {}}; }
        static TabContent folder() { return {}; }
        bool isFolder() const { return kind == Kind::folder; }
        bool operator==(const TabContent&) const = default;
    };

    // The split layout remembered for a tab of the first pane.
    struct TabLayout {
        SplitMode mode = SplitMode::single;
        QUuid rightTab;     // the second pane's active tab then
        int activePane = 0; // the active pane then

        bool operator==(const TabLayout&) const = default;
    };

    // How the window makes terminals and copies connections; tests replace it.
    struct Factory {
        std::function<std::shared_ptr<TerminalSession>(const QUrl& folder)> localTerminal;
        std::function<std::shared_ptr<TerminalSession>(const SFTPServer& server,
                                                       const std::optional<QString>& startPath)>
            serverTerminal;
        std::function<RemoteConnection(const RemoteConnection& connection)> duplicateConnection;
        // The tint of a server's terminal tabs; none gives the plain symbol.
        std::function<std::optional<QColor>(const SFTPServer& server)> serverTint;
    };
    // The process's factory; reset() puts the standard one back.
    static Factory& factory();
    static void resetFactory();

    // The first pane on `url`, the second on `otherURL`; window settings from
    // the user defaults.
    RuduzovaModel(const QUrl& url, const QUrl& otherURL, QObject* parent = nullptr);
    ~RuduzovaModel() override;

    // -- Window settings, written to the user defaults on every set
    SplitMode splitMode() const { return splitMode_; }
    // "single" also makes the first pane active.
    void setSplitMode(SplitMode mode);
    // "Left and right panes" and "Top and bottom panes": turning the split on
    // while the second pane shows no folder first opens a folder tab there.
    void changeSplitMode(SplitMode to);
    double sidebarWidth() const { return sidebarWidth_; }
    void setSidebarWidth(double width);
    bool showsSidebar() const { return showsSidebar_; }
    void setShowsSidebar(bool shows);
    bool showsInspector() const { return showsInspector_; }
    void setShowsInspector(bool shows);

    // -- Panes
    PaneTabs& pane(int index) const { return *panes_.at(index); }
    int activePaneIndex() const { return activePaneIndex_; }
    void setActivePaneIndex(int index);
    // Commander: always; DOS: never; explorer: while split.
    bool showsTwoPanes() const;
    // The pane the tab commands and the drawer act on.
    int focusedPaneIndex() const;
    // The active tab of the active pane when split, else of the first: the
    // tab the server, network and terminal properties mirror.
    QUuid activeTabID() const;
    // Drop of a tab on a strip: reorders within the pane, or takes it over
    // from the other pane; the other pane's only tab beeps.
    void moveTab(const QUuid& id, int toPane, qsizetype at);
    // "Move to Other Pane"; nothing for a pane's only tab.
    void moveTabToOtherPane(const PaneTabs::Tab& tab, int from);

    // -- Quick-bar hand-off
    std::optional<RuduzovaHandoff> searchContext() const { return searchContext_; }
    void setSearchContext(const std::optional<RuduzovaHandoff>& context);
    void openHandoff(const RuduzovaHandoff& handoff);

    // -- Tab view states and servers
    const QList<RemoteConnection>& remoteConnections() const { return remoteConnections_; }
    std::optional<RemoteConnection> activeRemote() const { return activeRemote_; }
    void setActiveRemote(const std::optional<RemoteConnection>& remote);
    bool showsNetwork() const { return showsNetwork_; }
    void setShowsNetwork(bool shows);
    std::shared_ptr<TerminalSession> activeTerminal() const { return activeTerminal_; }
    void setActiveTerminal(const std::shared_ptr<TerminalSession>& terminal);
    // Shows the local `folder` in the focused pane, `selecting` chosen: a pane
    // that showed a server, the network or a terminal shows its folder again,
    // as a place chosen in the sidebar does, so that the folder opened is the
    // one in view.
    void showFolder(const QUrl& folder, const QSet<QString>& selecting);
    const QHash<QUuid, TabViewState>& tabViewStates() const { return tabViewStates_; }
    // Writes a tab's state directly (terminal openers, workspace restore).
    void storeTabViewState(const QUuid& tab, const TabViewState& state);
    QUuid stateTab() const { return stateTab_; }
    const QList<RemoteConnection>& tabOwnedRemotes() const { return tabOwnedRemotes_; }
    const QList<std::shared_ptr<TerminalSession>>& terminalSessions() const { return terminalSessions_; }

    void saveTabViewState();
    void restoreTabViewState(const QUuid& tab);
    void syncTabViewState();
    TabContent remote(const QUuid& forTab) const;
    TabContent remote(int inPane) const;
    bool anyPaneShowsRemote() const;
    bool canUploadSelection(const RemoteConnection& to) const;
    PaneTabs::Tab counterpartPane(const RemoteConnection& forConnection) const;
    // Whether a pane shown now lists `folder` in its active tab (not a
    // server, terminal or network view over it, nor a tag or recent files).
    bool showsFolder(const QUrl& folder) const;
    // Hands the connection the download folder and upload sources of this
    // window; the tabs that show it take its label anew whenever it connects
    // (a restored tab may sign in on another port than the one it saved).
    void attachWindow(const RemoteConnection& connection);
    void openRemote(const RemoteConnection& connection);
    void presentRemote(const RemoteConnection& connection);
    void closeRemote(const RemoteConnection& connection);
    void duplicateTab(const PaneTabs::Tab& tab, const PaneTabs::Tab& source);
    bool hasParkedRemote(const QUuid& forTab) const;
    void showParkedRemote(const QUuid& inTab);
    void refreshTabTitle(const QUuid& forTab);
    // refreshTabTitle for every tab that shows a server.
    void refreshRemoteTitles();
    void pruneClosedTabs();

    // -- What a pane shows, and so what its commands act on: one rule for
    // the bar, the menus, the keys and the dispatcher. A tab that shows
    // another place than its folder (the network, a server, a terminal)
    // holds no selection there: it goes with the folder it covers, and one
    // made meanwhile (by an Undo, a listing) is dropped. Commands that work
    // in a folder (Paste, New Folder, New Text File, and the terminal and
    // Find Duplicates without a folder item) act on the folder shown, on a
    // server's own folder where it takes them, or not at all.
    enum class ShownPlace { folder, list, network, server, terminal }; // list: Recents or a tag
    ShownPlace shownPlace(int inPane) const;
    // The folder the pane lists now; none while it shows another place.
    std::optional<QUrl> shownFolder(int inPane) const;
    // Whether the command, given these items, acts on what the pane shows
    // (false: it beeps in the dispatcher, and buttons and entries are off).
    bool reaches(const FileMenuAction& action, const QList<FileItem>& items, int inPane) const;
    // Back, Forward and Up of the place the pane shows: its folder's
    // history, the server's own; Back leaves the network page; nothing
    // else moves.
    void goBack(int inPane);
    void goForward(int inPane);
    void goUp(int inPane);

    // -- Terminal drawer and terminal tabs
    static bool drawerFollowsFolder();
    bool showsDrawer() const { return showsDrawer_; }
    void setShowsDrawer(bool shows);
    std::shared_ptr<TerminalSession> drawerSession() const { return drawerSession_; }
    void setDrawerSession(const std::shared_ptr<TerminalSession>& session);
    double drawerHeight() const { return drawerHeight_; }
    void setDrawerHeight(double height);
    void toggleDrawer();
    std::shared_ptr<TerminalSession> makeDrawerSession();
    bool drawerMatchesActivePane() const;
    void restartDrawerTerminal();
    void followFolderInDrawer();
    void moveDrawerToTab();
    void openBuiltInTerminal(const QUrl& folder);
    void openTerminal(const SFTPServer& server, const std::optional<QString>& startPath,
                      const RemoteConnection& connection);

    // -- Workspaces: capture and restore
    // What restored server tabs need from outside: the call that connects a
    // browser model. Tests replace it. (The saved passwords and secret keys
    // come from the models' own keyring reads.)
    struct WorkspaceRemoteHooks {
        std::function<void(const RemoteConnection& connection)> connect;
    };
    static WorkspaceRemoteHooks& workspaceRemoteHooks();
    static void resetWorkspaceRemoteHooks();
    // Gives the server browsers what lives above them: the default programs
    // that open a fetched file and the queue that moves a download into
    // place. Every window model calls it; once is enough.
    static void installRemoteBrowserServices();

    // The window as a workspace named `name`: a new id, saved now, both
    // panes' tabs without terminal tabs, each server tab with its site.
    WorkspaceSnapshot makeSnapshot(const QString& name) const;
    WorkspaceSnapshot::Pane snapshotTabs(const PaneTabs& of) const;
    // The site to store for a tab: from the connection it shows, else the
    // one it has parked behind the terminal it shows; none for another kind
    // and for a tab that shows its folder.
    std::optional<SFTPServer> sftpServer(const QUuid& forTab) const;
    std::optional<FTPServer> ftpServer(const QUuid& forTab) const;
    std::optional<ObjectStoreConfig> objectStoreConfig(const QUuid& forTab) const;
    std::optional<WebDAVServer> webdavServer(const QUuid& forTab) const;
    // Cleans the snapshot (missing folders give the home folder), replaces
    // both panes' tabs with new ones (server tabs get new browser models,
    // connected at once when `connect` is set and the site can log in), then
    // sets split, sidebar, inspector and active pane through their usual
    // handling. The restored first-pane tab counts as the tab whose layout is
    // on screen. Never fails.
    void apply(const WorkspaceSnapshot& snapshot, bool connect);
    // One restored tab; its id joins `retitle` when it shows a server.
    PaneTabs::Tab makePane(const WorkspaceSnapshot::Tab& tab, bool connect, QList<QUuid>& retitle, bool asleep);

    // -- Layouts and sidebar folding (run by the subscriptions)
    const QHash<QUuid, TabLayout>& tabLayouts() const { return tabLayouts_; }
    QUuid layoutTab() const { return layoutTab_; }
    const QSet<QUuid>& foldedTabs() const { return foldedTabs_; }
    bool sidebarIsFolded() const { return sidebarIsFolded_; }
    void foldSidebar(const QUuid& forTab);
    void unfoldSidebarIfNeeded(const QUuid& tab);
    void restoreTabLayout();
    void sidebarToggled();
    void tabViewStatesChanged();
    void terminalColorChanged();
    void tabAdded(const PaneTabs::Tab& tab, int inPane);

Q_SIGNALS:
    void splitModeChanged(SplitMode mode);
    void sidebarWidthChanged(double width);
    void showsSidebarChanged(bool shows);
    void showsInspectorChanged(bool shows);
    void remoteConnectionsChanged();
    void activeRemoteChanged();
    void showsNetworkChanged(bool shows);
    void activeTerminalChanged();
    // tabViewStates was written (one emission per write).
    void tabViewStatesUpdated();
    void showsDrawerChanged(bool shows);
    void drawerSessionChanged();
    void drawerHeightChanged(double height);
    void activePaneIndexChanged(int index);
    void searchContextChanged();

private:
    void observeTabState();
    void setShowsSidebarAutomatically(bool shows);
    bool isExplorerLayout() const;
    // The first visible pane whose active tab shows the model; -1 when none.
    int paneShowing(const RemoteBrowserModel* model) const;
    bool canUploadSelection(const RemoteBrowserModel* model) const;
    PaneTabs::Tab counterpartPane(const RemoteBrowserModel* model) const;
    PaneTabs::Tab findTab(const QUuid& id) const;
    // Empties, and keeps empty, the selection of every tab that shows
    // another place than its folder; lets go of the others (shownPlace).
    void coverSelections();
    PaneTabs::Tab openTabInFocusedPane(const QUrl& folder);
    void setTabViewStates(QHash<QUuid, TabViewState> states);
    void addToSidebar(const QList<FileItem>& items);

    SplitMode splitMode_ = SplitMode::single;
    double sidebarWidth_ = 300;
    bool showsSidebar_ = true;
    bool showsInspector_ = false;
    QList<RemoteConnection> remoteConnections_;
    std::optional<RemoteConnection> activeRemote_;
    bool showsNetwork_ = false;
    QHash<QUuid, QMetaObject::Connection> coveredTabs_;
    std::shared_ptr<TerminalSession> activeTerminal_;
    QHash<QUuid, TabViewState> tabViewStates_;
    QUuid stateTab_ = QUuid::createUuid();
    bool isRestoringTabState_ = false;
    QList<QMetaObject::Connection> tabStateSubscriptions_;
    QList<RemoteConnection> tabOwnedRemotes_;
    QList<std::shared_ptr<TerminalSession>> terminalSessions_;
    bool showsDrawer_ = false;
    std::shared_ptr<TerminalSession> drawerSession_;
    double drawerHeight_ = 220;
    QHash<QUuid, TabLayout> tabLayouts_;
    QUuid layoutTab_ = QUuid::createUuid();
    QSet<QUuid> foldedTabs_;
    bool sidebarIsFolded_ = false;
    bool isFoldingSidebar_ = false;
    int activePaneIndex_ = 0;
    std::optional<RuduzovaHandoff> searchContext_;

public:
    // Per pane, the item under the keyboard cursor of the commander and DOS
    // layouts; none without a cursor. Written by those layouts.
    std::array<std::optional<QUrl>, 2> panelCursors;

private:
    std::array<std::unique_ptr<PaneTabs>, 2> panes_;

public:
    // Installed by the window: its file operations (owned by the window
    // controller) and the Quick Look switch; by the window factory: the
    // opener of tool windows. A command finding them unset does nothing.
    QPointer<FileOperationsController> fileOperations;
    std::function<void()> toggleQuickLook;
    // Installed by the window controller: reopens the Quick Bar on a search.
    std::function<void(const RuduzovaHandoff& search)> returnToQuickBar;
    std::function<void(const RuduzovaTool& tool)> openTool;

    // -- File commands
    // Carries out a file command for the items in pane `inPane` (0 or 1):
    // hands it to the window's file operations, the pane, a tool window or
    // the desktop, or does it itself. Commands that need something missing
    // (the file operations, openTool, suitable items) do nothing or beep.
    void perform(const FileMenuAction& action, const QList<FileItem>& items, int inPane);
    // The selection of the pane's active tab in listing order; without one,
    // in the commander and DOS layouts, the item under the pane's cursor.
    QList<FileItem> actionItems(int inPane) const;
    // The URLs of actionItems of the active pane (the first when one shows).
    QList<QUrl> selectedURLs() const;
    // A key or function-key command of the commander and DOS layouts.
    void performFunctionKey(PanelCommand command, int inPane);

    // The context menu for the items, or for the active pane's background
    // when there are none. Reads the model, never changes it.
    QList<FileMenuEntry> menuEntries(const QList<FileItem>& items) const;
    // The two files "Compare Documents…" compares (left, right): two
    // selected files, or one file selected in each pane of a split window
    // (pane 0 on the left); none otherwise.
    std::optional<std::pair<QUrl, QUrl>> compareDocumentsPartner(const QList<FileItem>& items) const;
    // Opens the plain files among the items in the desktop's text editor in
    // one launch; the beep when there is none or no editor.
    static void editInTextEditor(const QList<FileItem>& items);
};
