#pragma once
// The one owner of the explorer windows and of the services that live as
// long as the application: the search service (also the panes' search
// engine) and the quick bar. It runs the start-up sequence once, makes,
// reuses and counts explorer windows, opens files handed to the application,
// confirms a quit while file operations run and saves the last session.
//
// Front explorer: the one whose window is active, else the most recently
// opened. Windows are kept oldest first and leave the list when they close.
// Main thread only; every callback it hands out holds it weakly.

#include "app/fileops/OperationCenter.h"
#include "core/handoff/VorelHandoff.h"
#include "app/platform/GlobalHotkey.h"
#include "app/quickbar/AppCatalog.h"
#include "app/quickbar/QuickBarActionHandler.h"
#include "app/quickbar/model/QuickBarViewModel.h"
#include "app/quickbar/views/QuickBarController.h"
#include "app/platform/AlertPresenter.h"
#include "app/settings/SettingsModel.h"
#include "app/shell/SaveWorkspaceDialog.h"
#include "app/platform/ToolViews.h"
#include "core/transfer/TransferKind.h"
#include "core/workspace/FileViewMode.h"
#include "core/workspace/WorkspaceSnapshot.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class OnboardingController;
class PaneModel;
class RuduzovaWindowController;
class SearchService;
class AppMenuBar;
struct RemoteConnection;
struct RuduzovaTool;

class AppCoordinator : public QObject, public QuickBarActionHandler {
    Q_OBJECT
public:
    // The answer to a quit request.
    enum class TerminateReply { now, cancel, later };
    enum class NavigationStep { back, forward, up, refresh };

    // How long a quit waits for cancelled operations to stop before the
    // application quits anyway (the transfer journal cleans up at the next
    // start).
    static inline std::chrono::milliseconds quitWaitLimit{15000};
    // When the backup reminders are checked after start-up.
    static inline std::chrono::milliseconds backupCheckDelay{30000};
    // How long the work kept for after the first paint waits for a first
    // window that never comes on screen.
    static inline std::chrono::milliseconds firstPaintPatience{1000};

    // Makes the search service and installs it as the panes' search engine.
    // Nothing starts until start().
    explicit AppCoordinator(QObject* parent = nullptr);
    ~AppCoordinator() override;

    std::shared_ptr<SearchService> searchService() const { return searchService_; }
    // The quick bar's panel and its state over the search service (the
    // coordinator is its handler), made on first use or, at start, once the
    // first window is painted.
    QuickBarController& quickBar();
    QuickBarViewModel& quickBarModel();

    // Start-up, once: reports interrupted file operations, restores the last
    // session's first window (servers left disconnected) or opens one window
    // on the home folder and Downloads (the welcome window on a first run);
    // once that window is painted, installs the global key, starts the index,
    // the services and automatic server connections.
    void start();
    // Runs the work on a later turn once the first window of start() has
    // been painted (or has waited firstPaintPatience for it); at once on the
    // next turn when start() is not waiting for that paint.
    void afterFirstPaint(std::function<void()> work);

    // -- Explorer windows
    const QList<RuduzovaWindowController*>& explorers() const { return explorers_; }
    // A new window on the home folder and Downloads, or on the workspace when
    // one is given (its servers connected when asked), added to the list, not
    // shown. The workspace goes into the model before the window is built.
    RuduzovaWindowController* makeRuduzovaWindow(const WorkspaceSnapshot* workspace = nullptr,
                                                 bool connectServers = false);
    // Brings the front explorer (a new one when there is none) forward, its
    // active tab on the folder when one is given.
    RuduzovaWindowController* showRuduzova(const std::optional<QUrl>& at) override;
    RuduzovaWindowController* frontRuduzova() const;
    RuduzovaWindowController* keyRuduzova() const;
    bool hasVisibleRuduzova() const;

    // -- Window commands on the key explorer window
    void newTab();
    void closeTab();
    void cycleTab(int by);
    void setViewMode(FileViewMode mode);
    void navigate(NavigationStep step);
    void toggleInspector();

    // -- Workspaces
    // Applies the workspace (servers connected) to the front window, or to a
    // new one when asked or when none is open, and brings it forward.
    void openWorkspace(const WorkspaceSnapshot& snapshot, bool newWindow);

    // -- Tool windows and dialogs (one window per tool and subject; a tool
    // whose view is not available plays the alert sound)
    // A tool a window's file command asks for, on behalf of that window.
    void openTool(const RuduzovaTool& tool, RuduzovaWindowController* asking);
    // Add Server for the explorer (brought forward first); a mounted share
    // or a connected server ends up in that explorer (a share: in the front
    // one, or a new one, when it has closed).
    void showAddServer(const QString& kind, RuduzovaWindowController* forExplorer);
    // Add Server for the front explorer, or a new one when none is open.
    void addServer();
    void showOrganizeRules();
    void showFolderSync(const std::optional<QUrl>& source, const std::optional<QUrl>& destination);
    void showDeploys();
    void showBackups();
    void showWorkspaces();
    void showActivity();
    void showAbout();
    // The What's New window over the releases (newest first) that have notes
    // in the interface language or English; nothing when none has. An open
    // window only comes forward.
    void showWhatsNew(const QList<ReleaseNotes::Release>& releases);
    // What's New over the newest releases up to the running version.
    void showReleaseNotes();
    static constexpr int recentReleaseNotesShown = 5;
    // The pair the key explorer's selection gives, else two files the user
    // chooses (the second in a panel of its own when only one was chosen).
    void compareDocuments();
    void showTextCompare(const QUrl& left, const QUrl& right);
    // Saves the key (else the front) explorer window as a named workspace,
    // replacing one of the same name; beeps without an explorer window.
    void saveWorkspace();
    // Copies or moves into the front explorer's active folder; false when
    // no explorer window exists.
    bool transferToFrontRuduzova(const QList<QUrl>& urls, TransferKind kind);
    // The file drawer with transferToFrontRuduzova as its transfer: adds the
    // URLs (those that exist) and shows it; toggleShelf hides a shown drawer.
    void showShelf(const QList<QUrl>& adding = {});
    void toggleShelf();

    // -- The quick bar's actions
    std::optional<QString> openSearchHits(const QList<SearchHit>& hits) override;
    std::optional<QString> goToPath(const QString& path) override;
    std::optional<QString> runCommand(const CommandDescriptor& command, const std::optional<QString>& argument,
                                      const QList<SearchHit>& selection) override;
    std::optional<QString> launchApplication(const QUrl& application) override;
    std::optional<QString> openItems(const QList<SearchHit>& hits, const QUrl& withApplication) override;
    // Removes the key monitor and orders the panel out (nothing while the
    // quick bar was never made).
    void hideQuickBar() override;
    // Existing items of the hits go into one archive job; the reason when
    // they cannot be compressed together.
    std::optional<QString> compressSearchHits(const QList<SearchHit>& hits);

    // -- Files and URLs handed to the application
    // A folder opens in the front window; any other item is shown selected in
    // its folder; a missing one beeps.
    void openFiles(const QUrl& url);
    // Existing items shown selected in their folders, folders included, in
    // the front window: the items of one folder are selected together, the
    // last folder stays on screen; beeps when none exists.
    void showItems(const QList<QUrl>& items);
    // The first folder opened in the front window's tab; a folder that is
    // gone opens its nearest existing parent; beeps when there is none.
    void showFolders(const QList<QUrl>& folders);
    // A URL of the application's scheme, "vorelexplorer://<command>?<items>"
    // (commands and items are read as the URL router documents them): acts,
    // beeps for an unknown command or a missing item, ignores other schemes.
    // A caller naming itself with a known "from" gets the notice "Opened from
    // <name>" on the front window openedFromDelay later.
    void handleURL(const QUrl& url);
    // The "search" command aimed at an explorer: the folder of the first "in"
    // item (else home) in the front window, its target tab searching
    // subfolders for the text with the items' scope and filter, the focus in
    // its search field.
    void openSearch(const QString& text, const QList<VorelHandoff::QueryItem>& items);
    void showOpenedFrom(const QString& displayName);
    static inline std::chrono::milliseconds openedFromDelay{300};
    static constexpr double openedFromDuration = 3.0;

    // -- The global hot key
    // Whether start() grabs the quick-bar shortcut on the X server. The
    // application turns it on; coordinators made by tests leave the
    // desktop's keys alone unless a test asks.
    static inline bool grabsGlobalKeys = false;
    // Makes the hot key (its press toggles the quick bar) and registers the
    // stored shortcut while the quick bar's shortcut is on. A combination
    // another program holds is reported in an alert that offers Settings; a
    // session without an X server only records the reason (hotkeyError).
    void installHotkey();
    GlobalHotkey* hotkey() const { return hotkey_.get(); }
    const std::optional<QString>& hotkeyError() const { return hotkeyError_; }
    void toggleQuickBar();
    // Prepares the quick bar's model, then shows the panel.
    void showQuickBar();
    // For Settings: registers and stores a new shortcut (the previous one
    // is registered again when it fails); turns the shortcut on or off.
    // The answer is the message to show, none on success.
    std::optional<QString> applyHotkey(const GlobalHotkey::Shortcut& shortcut);
    std::optional<QString> setQuickBarEnabled(bool enabled);
    static QString hotkeyErrorMessage(const GlobalHotkey::RegistrationError& error, const QString& displayName);

    // -- The desktop's file manager
    // Queues the one-time offer to become the desktop's file manager.
    void offerSystemFileViewer();
    // Serves the file-manager bus name while this application is the
    // desktop's file manager; gives it up otherwise.
    void updateFileManagerService();

    // -- First run
    // The welcome window ("onboarding.completed" not set): the start stops
    // there, and its answer (Get Started, or the window closed) comes back
    // to finishOnboarding.
    void showOnboarding();
    // Stores the index scope and the finished first run, opens the index,
    // starts the organize rules, opens one explorer window and queues the
    // file-manager offer.
    void finishOnboarding(const QUrl& root, const QList<QUrl>& excludes);
    OnboardingController* onboarding() const { return onboarding_.get(); }

    // -- Settings
    // Makes the Settings window once (over the current hot-key message) and
    // brings it forward; closing it only hides it.
    void showSettings();
    // What the Settings window asks of the coordinator, which it holds weakly.
    SettingsModel::Services settingsServices();
    QWidget* settingsWindow() const { return settingsWindow_; }
    void applyIndexSettings(const QUrl& root, const QList<QUrl>& excludes);

    // -- Start-up report and quit
    void reportInterruptedOperations();
    // With nothing busy: now. Otherwise asks and waits for the answer, even
    // when the operations end meanwhile; "Keep Working", Escape or closing the
    // question answers cancel; "Cancel Operations and Quit" cancels everything
    // and answers later,
    // replying to the pending termination through `replyToTermination` once
    // the operation center is idle, or after quitWaitLimit at the latest.
    TerminateReply confirmQuit();
    // Writes the front window as the last session (removes the file when no
    // explorer window is open), then saves the search index.
    void saveLastSession();

    // -- Installed by the application and by tests
    AlertPresenter presentAlert = presentAlertModally;
    WorkspaceNamePrompt askWorkspaceName = askWorkspaceNameModally;
    // An open panel for files only: its title, its message, whether several
    // files may be chosen and the path it starts near (empty: the home
    // folder); empty when cancelled.
    std::function<QList<QUrl>(const QString& title, const QString& message, bool multiple, const QString& near)>
        chooseFiles;
    // Counts a launch from the quick bar; starts a desktop entry, with files
    // when given; opens files with their default applications; reveals
    // items in the file manager. Tests replace them.
    std::function<void(const QUrl& application)> recordLaunch = [](const QUrl& application) {
        AppCatalog::shared().recordLaunch(application);
    };
    std::function<void(const QUrl& application, const QList<QUrl>& files)> launchDesktopEntry;
    std::function<void(const QList<QUrl>& files)> openWithDefaultApplication;
    std::function<void(const QList<QUrl>& items)> revealItems;
    // The folder panel of "Copy to"/"Move to" (folders only, one choice,
    // `prompt` on its button); none when cancelled.
    std::function<std::optional<QUrl>(const QString& prompt)> chooseFolder;
    // Called once a quick-bar trash has ended (tests wait on it).
    std::function<void()> onQuickBarTrashEnded;
    // The menu bar every explorer window carries.
    AppMenuBar& menuBar() { return *menuBar_; }
    OperationCenter* operations = &OperationCenter::shared();
    // Answers a termination answered "later": true terminates.
    std::function<void(bool terminate)> replyToTermination;
    // The menu's Quit (Ctrl+Q).
    std::function<void()> onQuitRequested;

private:
    void windowClosed(RuduzovaWindowController* closed);
    void bringForward(RuduzovaWindowController& controller);
    void presentTool(const QString& id, const QString& tool, const QString& title, QSize size,
                     const ToolViews::Request& request, const ToolWindows::CloseGuard& guard = {});
    void shareMounted(const QPointer<RuduzovaWindowController>& forExplorer, const QUrl& mounted);
    void serverConnected(const QPointer<RuduzovaWindowController>& forExplorer, const RemoteConnection& connection);
    PaneModel* activeTab(RuduzovaWindowController& controller) const;
    // Shows the items selected in their folder (all in one), in the front window.
    void reveal(const QUrl& item);
    void reveal(const QUrl& folder, const QSet<QString>& paths);
    void restoreLastSession();
    void connectNotifier();
    QList<QUrl> existingItems(const QList<SearchHit>& hits) const;
    bool confirmDangerousCommand(const CommandDescriptor& command, const QList<SearchHit>& selection);
    std::optional<QString> newFolderFromQuickBar(const std::optional<QString>& name);
    std::optional<QString> moveHere(TransferKind kind, const QList<SearchHit>& selection,
                                    const std::optional<QString>& argument);
    std::optional<QString> trashSearchHits(const QList<SearchHit>& selection);
    // Why the quick bar's commands that act in the active tab's folder have
    // no folder there: its pane shows a server, the network, a terminal or a
    // list. None when the pane shows its folder.
    std::optional<QString> noFolderShown(RuduzovaWindowController& controller) const;

    std::shared_ptr<SearchService> searchService_;
    class FileManagerService* fileManagerService_ = nullptr;
    std::unique_ptr<GlobalHotkey> hotkey_;
    std::optional<QString> hotkeyError_;
    std::unique_ptr<QuickBarViewModel> quickBarModel_;
    std::unique_ptr<QuickBarController> quickBar_; // after its model: goes first
    std::unique_ptr<AppMenuBar> menuBar_;
    std::unique_ptr<OnboardingController> onboarding_;
    QPointer<QWidget> settingsWindow_;
    QList<RuduzovaWindowController*> explorers_;
    bool started_ = false;
    // Arms the first paint of the window: the kept work runs after it.
    void watchFirstPaint(QWidget* window);
    void runAfterFirstPaint();
    enum class FirstPaint { notWatched, waiting, done };
    FirstPaint firstPaint_ = FirstPaint::notWatched;
    bool firstPaintWatched_ = false;
    QList<std::function<void()>> afterFirstPaint_;
};
