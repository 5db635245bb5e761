/*
 * Ties the application together: it makes the explorer windows, the quick bar and the menu bar,
 * and carries commands between them. start() shows a window first and queues slower work through
 * afterFirstPaint, which runs it in order once that window is painted or a time limit passes.
 * Commands look for the active explorer window with keyRuduzova, or settle for the newest with
 * frontRuduzova. Closures handed to other objects hold a QPointer to the coordinator, since they
 * may be called after it is gone. On the way out, confirmQuit settles running operations and
 * saveLastSession stores the front window.
 */
#include "AppCoordinator.h"

#include "app/activity/ActivityWindowView.h"
#include "app/backup/Backups.h"
#include "app/backup/views/BackupView.h"
#include "app/commander/CommanderView.h"
#include "app/deploy/DeployView.h"
#include "app/dos/DosView.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaTool.h"
#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/StandardizedURL.h"
#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "app/network/NetworkFavorites.h"
#include "app/organize/OrganizeRules.h"
#include "app/organize/views/OrganizeRulesView.h"
#include "core/platform/AppPaths.h"
#include "core/platform/GvfsMounts.h"
#include "app/platform/SystemBeep.h"
#include "app/search/DuraduvaSearchService.h"
#include "app/search/IndexLifecycle.h"
#include "app/platform/FileManagerService.h"
#include "app/platform/ShowInFileManager.h"
#include "app/settings/SystemFileViewer.h"
#include "app/shell/AppMenuBar.h"
#include "app/platform/AppSettings.h"
#include "app/shell/Notifier.h"
#include "app/shell/Onboarding.h"
#include "core/platform/UserDefaults.h"
#include "app/sync/FolderSync.h"
#include "app/sync/views/FolderSyncView.h"
#include "core/transfer/TransferJournal.h"
#include "app/window/RuduzovaWindowController.h"
#include "app/explorer/WorkspaceLibrary.h"
#include "core/workspace/WorkspaceStore.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QPointer>
#include <QShortcut>
#include <QEvent>
#include <QTimer>
#include <QWindow>

AppCoordinator::AppCoordinator(QObject* parent)
    : QObject(parent)
    , searchService_(DuraduvaSearchService::makeDefault())
{
    // Handed over before this class makes any window, because the panes in those windows use it.
    PaneModel::setSearchService(searchService_);
    ActivityWindowView::install();
    {
        // The snapshot list's "Open": the folder in the front explorer window.
        QPointer<AppCoordinator> coordinator(this);
        BackupView::install([coordinator](const QUrl& folder) {
            if (coordinator)
                coordinator->showRuduzova(folder);
        });
        // The tools' "Show in File Manager" and "Show Archive": this
        // application's own window, whatever file manager the desktop has.
        setInAppFileManager({[coordinator](const QList<QUrl>& items) {
                                 if (coordinator)
                                     coordinator->showItems(items);
                             },
                             [coordinator](const QList<QUrl>& folders) {
                                 if (coordinator)
                                     coordinator->showFolders(folders);
                             }});
    }
    CommanderView::install();
    DeployView::install();
    DosView::install();
    OrganizeRulesView::install();
    FolderSyncView::install();
    // Must exist before the first explorer window: makeRuduzovaWindow installs it there without
    // checking for null.
    menuBar_ = std::make_unique<AppMenuBar>(*this);
    QPointer<AppCoordinator> self(this);
    menuBar_->onSettings = [self] {
        if (self)
            self->showSettings();
    };
    menuBar_->onQuit = [self] {
        if (self && self->onQuitRequested)
            self->onQuitRequested();
    };
}

AppCoordinator::~AppCoordinator()
{
    // The application-wide handlers are withdrawn before the windows they would act on are
    // deleted. The menu bar goes after the explorer windows it was installed in.
    setInAppFileManager({});
    delete settingsWindow_.data();
    qDeleteAll(explorers_);
    menuBar_.reset();
}

void AppCoordinator::start()
{
    if (started_)
        return;
    started_ = true;
    // From here on, work kept for after the first paint waits for it (the
    // window comes at the end of this function).
    firstPaint_ = FirstPaint::waiting;
    reportInterruptedOperations();
    // Nothing below the window comes before its first paint: the global key
    // (the desktop's settings and an X connection of its own), the services'
    // models, the search service's first connection and the system file
    // viewer's check (the desktop's list of applications).
    if (grabsGlobalKeys)
        afterFirstPaint([this] { installHotkey(); });
    // Made before the hot key's first press can ask for it.
    afterFirstPaint([this] { quickBar(); });
    // The first run waits for the welcome window's answer (finishOnboarding).
    if (!AppSettings::onboardingCompleted(UserDefaults::standard())) {
        // On a first run only the shortcut and the quick bar are queued at this point; the session
        // and the services below are left alone.
        showOnboarding();
        watchFirstPaint(onboarding_ ? onboarding_->window() : nullptr);
        return;
    }
    // Queued behind the shortcut and the quick bar, and run after them, since the queue keeps its
    // order.
    afterFirstPaint([this] {
        if (auto* lifecycle = dynamic_cast<IndexLifecycle*>(searchService_.get()))
            lifecycle->start();
        Backups::shared();
        FolderSync::shared();
        // Sets the notify hooks before the automation and the delayed health check below, so they
        // are in place when a check has something to tell.
        connectNotifier();
        OrganizeRules::shared().startAutomation();
        QTimer::singleShot(backupCheckDelay, &Backups::shared(), [] { Backups::shared().checkHealth(); });
        autoConnectFavoriteServers();
    });
    restoreLastSession();
    RuduzovaWindowController* front = frontRuduzova();
    // Comes after the session is restored, because watching needs a window that has been shown.
    watchFirstPaint(front ? front->window() : nullptr);
    // Still joins the queue: the queued work is run only from a timer, so it cannot have started
    // before this function returns to the event loop.
    offerSystemFileViewer();
}

namespace {

// Tells once when a window is first exposed; Qt paints and flushes the
// widgets inside the handling of that event, so a turn later the window is
// painted.
class FirstExposeWatcher : public QObject {
public:
    // The window is the parent, so a window destroyed without ever being exposed takes its watcher
    // along.
    FirstExposeWatcher(QWindow* window, std::function<void()> exposed)
        : QObject(window)
        , exposed_(std::move(exposed))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // An expose event also arrives when a window stops being exposed, hence the question to
        // the window itself.
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed() && exposed_) {
            // Taking the closure out leaves exposed_ empty, so another expose event before the
            // deferred deletion does nothing.
            QTimer::singleShot(0, std::exchange(exposed_, {}));
            deleteLater();
        }
        // The event must go on to the window, or it would not be painted at all.
        return false;
    }

private:
    std::function<void()> exposed_;
};

} // namespace

// While the first paint is awaited the work joins the list; otherwise it runs on a later turn of
// the event loop, never inside this call. The timer has the coordinator as context, so the work is
// dropped if the coordinator goes first.
void AppCoordinator::afterFirstPaint(std::function<void()> work)
{
    if (firstPaint_ == FirstPaint::waiting)
        afterFirstPaint_.append(std::move(work));
    else
        QTimer::singleShot(0, this, std::move(work));
}

// Arranges for the queued work to start, for the first window given only; later calls return at
// once. Several triggers may be set, and runAfterFirstPaint acts on whichever comes first.
void AppCoordinator::watchFirstPaint(QWidget* window)
{
    if (firstPaint_ != FirstPaint::waiting || firstPaintWatched_)
        return;
    firstPaintWatched_ = true;
    QPointer<AppCoordinator> self(this);
    const auto painted = [self] {
        if (self)
            self->runAfterFirstPaint();
    };
    // Without a visible window, or with one already exposed, no first expose event can be counted
    // on, so the work starts on the next turn instead.
    QWindow* handle = window && window->isVisible() ? window->windowHandle() : nullptr;
    if (handle && !handle->isExposed())
        new FirstExposeWatcher(handle, painted);
    else
        QTimer::singleShot(0, this, painted);
    // The limit for a window that is never exposed, for instance one on another workspace: without
    // it the queued work would wait for ever.
    QTimer::singleShot(firstPaintPatience, this, painted);
}

void AppCoordinator::runAfterFirstPaint()
{
    if (firstPaint_ != FirstPaint::waiting)
        return;
    // Set before the work runs: an item that calls afterFirstPaint itself then gets a timer, and
    // the time limit firing during an item's alert finds nothing to do.
    firstPaint_ = FirstPaint::done;
    // The loop runs over a list taken out of the member, so nothing an item does to
    // afterFirstPaint_ disturbs it.
    for (const std::function<void()>& work : std::exchange(afterFirstPaint_, {}))
        work();
}

void AppCoordinator::installHotkey()
{
    QPointer<AppCoordinator> self(this);
    // Made even when the quick bar is switched off, because applyHotkey and setQuickBarEnabled
    // need the object to register with later.
    hotkey_ = std::make_unique<GlobalHotkey>([self] {
        if (self)
            self->toggleQuickBar();
    });
    UserDefaults& defaults = UserDefaults::standard();
    if (!AppSettings::quickBarEnabled(defaults))
        return;
    const GlobalHotkey::Shortcut shortcut = AppSettings::quickBarShortcut(defaults);
    const auto registered = hotkey_->registerShortcut(shortcut);
    if (registered) {
        hotkeyError_.reset();
        return;
    }
    // Kept in the member as well as shown, so the reason outlasts the alert; a later successful
    // registration clears it.
    hotkeyError_ = hotkeyErrorMessage(registered.error(), shortcut.displayName);
    // Without an X server no other shortcut would do better: Settings shows
    // the reason, and the desktop can run "vorel-ruduzova --toggle-quick-bar".
    if (registered.error().kind == GlobalHotkey::RegistrationError::Kind::handlerInstallFailed)
        return;
    const int answer = presentAlert(Alert{localized(QStringLiteral("Quick Bar shortcut unavailable")), *hotkeyError_,
                                          {localized(QStringLiteral("Open Settings")), localized(QStringLiteral("Later"))}});
    // The answer is the button's index in the alert's list: 0 opens Settings, 1 leaves things as
    // they are.
    if (answer == 0) {
        if (menuBar_ && menuBar_->onSettings)
            menuBar_->onSettings();
        else
            SystemBeep::beep();
    }
}

QString AppCoordinator::hotkeyErrorMessage(const GlobalHotkey::RegistrationError& error, const QString& displayName)
{
    using Kind = GlobalHotkey::RegistrationError::Kind;
    // Both the kind and the status must match; a registration that failed for another reason gets
    // the general message at the end, with the error's own description.
    if (error.kind == Kind::registrationFailed && error.status == GlobalHotkey::alreadyUsedStatus)
        return TextFormat::format(
            localized(QStringLiteral("%@ is already used by another app. Choose another shortcut in Settings.")),
            {displayName});
    if (error.kind == Kind::handlerInstallFailed)
        return localized(QStringLiteral(
            "This session has no X server, so global shortcuts cannot be registered. Bind “vorel-ruduzova "
            "--toggle-quick-bar” to a key in the desktop's keyboard settings instead."));
    return TextFormat::format(localized(QStringLiteral("The global shortcut could not be registered (%@).")),
                              {error.description()});
}

// Made on first use, and apart from the panel, because an explorer window may hand a search back
// to it through restore().
QuickBarViewModel& AppCoordinator::quickBarModel()
{
    if (!quickBarModel_) {
        quickBarModel_ = std::make_unique<QuickBarViewModel>(searchService_);
        quickBarModel_->setHandler(this);
    }
    return *quickBarModel_;
}

QuickBarController& AppCoordinator::quickBar()
{
    if (!quickBar_)
        quickBar_ = std::make_unique<QuickBarController>(quickBarModel());
    return *quickBar_;
}

void AppCoordinator::toggleQuickBar()
{
    // Goes through quickBar(), so an early key press makes the panel if the queued work has not
    // done so yet.
    if (quickBar().isPanelVisible())
        hideQuickBar();
    else
        showQuickBar();
}

std::optional<QString> AppCoordinator::applyHotkey(const GlobalHotkey::Shortcut& shortcut)
{
    if (!hotkey_)
        return std::nullopt;
    UserDefaults& defaults = UserDefaults::standard();
    const GlobalHotkey::Shortcut stored = AppSettings::quickBarShortcut(defaults);
    // Tried before it is stored, so a shortcut that cannot be registered never reaches the
    // settings.
    const auto registered = hotkey_->registerShortcut(shortcut);
    if (!registered) {
        (void)hotkey_->registerShortcut(stored);
        // The message is about the shortcut just asked for, not about the stored one registered
        // again above.
        return hotkeyErrorMessage(registered.error(), shortcut.displayName);
    }
    AppSettings::setQuickBarShortcut(shortcut, defaults);
    hotkeyError_.reset();
    return std::nullopt;
}

// Returns nothing on success and the message to show on failure. The setting is written only at
// the end, so a failed registration leaves it as it was.
std::optional<QString> AppCoordinator::setQuickBarEnabled(bool enabled)
{
    if (!hotkey_)
        return std::nullopt;
    UserDefaults& defaults = UserDefaults::standard();
    if (enabled) {
        const GlobalHotkey::Shortcut shortcut = AppSettings::quickBarShortcut(defaults);
        const auto registered = hotkey_->registerShortcut(shortcut);
        if (!registered)
            return hotkeyErrorMessage(registered.error(), shortcut.displayName);
    } else {
        // Only the registration goes; the object stays, ready for the quick bar to be enabled
        // again.
        hotkey_->unregister();
    }
    defaults.setBool(QString::fromLatin1(AppSettings::quickBarEnabledKey), enabled);
    hotkeyError_.reset();
    return std::nullopt;
}

void AppCoordinator::offerSystemFileViewer()
{
    afterFirstPaint([this] {
        SystemFileViewer::offerIfNeeded(presentAlert, UserDefaults::standard());
        // Follows the offer because the user's answer may change which application is the system
        // file viewer.
        updateFileManagerService();
    });
}

// Brings the service in line with the current system file viewer, so it can be called again
// whenever that may have changed. The service is made once and belongs to the coordinator.
void AppCoordinator::updateFileManagerService()
{
    if (!fileManagerService_) {
        QPointer<AppCoordinator> self(this);
        fileManagerService_ = new FileManagerService(
            [self](const QUrl& file) {
                if (self)
                    self->openFiles(file);
            },
            this);
    }
    if (SystemFileViewer::isThisApp())
        fileManagerService_->start();
    else
        fileManagerService_->stop();
}

void AppCoordinator::connectNotifier()
{
    // A click on a notification with a link: the front window comes forward,
    // then the link is routed like any URL handed to the application.
    connect(&Notifier::shared(), &Notifier::linkActivated, this, [this](const QUrl& link) {
        // Without an explorer window the link is still routed.
        if (RuduzovaWindowController* front = frontRuduzova())
            front->showAndActivate();
        handleURL(link);
    });
    // These hooks capture nothing and look up the notifier at each call, so they do not depend on
    // the coordinator's lifetime.
    FolderSync::shared().notify = [](const QString& key, const QString& title, const QString& body, const QUrl& link) {
        Notifier::shared().postThrottledNotification(key, title, body, link);
    };
    Backups::shared().notify = [](const QString& key, const QString& title, const QString& body, const QUrl& link) {
        Notifier::shared().postThrottledNotification(key, title, body, link);
    };
    Backups::shared().resetThrottle = [](const QString& key) { Notifier::shared().resetThrottle(key); };
}

// Opens the first snapshot of the saved session, or a plain window when there is none, so a window
// is made either way.
void AppCoordinator::restoreLastSession()
{
    const QList<WorkspaceSnapshot> session = WorkspaceStore(WorkspaceLibrary::shared().sessionURL()).load();
    // A tab in one of the desktop's network mounts must know its share at
    // once: GIO's volume monitor is not kept for after the first paint then.
    if (!session.isEmpty() && GvfsMounts::isMonitorHeld()) {
        const QString gvfs = QFile::decodeName(GvfsMounts::fuseFolder());
        for (const WorkspaceSnapshot::Pane& pane : session.first().panes)
            for (const WorkspaceSnapshot::Tab& tab : pane.tabs)
                if (tab.path == gvfs || tab.path.startsWith(gvfs + u'/'))
                    GvfsMounts::releaseMonitor();
    }
    if (session.isEmpty()) {
        showRuduzova(std::nullopt);
        return;
    }
    // The false goes to the model as connectServers, where openWorkspace passes true; favourite
    // servers get their turn after the first paint.
    makeRuduzovaWindow(&session.first(), false)->showAndActivate();
}

// ---- Explorer windows

RuduzovaWindowController* AppCoordinator::makeRuduzovaWindow(const WorkspaceSnapshot* workspace, bool connectServers)
{
    // Makes a window and lists it, but does not show it: that is left to the caller. The model is
    // filled first and then moves into the controller.
    auto model = std::make_unique<RuduzovaModel>(QUrl::fromLocalFile(AppPaths::home()),
                                                 QUrl::fromLocalFile(AppPaths::downloads()));
    // The window's views are built once, for the tabs they will show.
    if (workspace)
        model->apply(*workspace, connectServers);
    QPointer<AppCoordinator> self(this);
    auto* controller = new RuduzovaWindowController(
        std::move(model),
        [self](const QString& query, const QList<SearchHit>& hits, const QSet<QString>& selectedIDs) {
            if (!self)
                return;
            // The selection comes from a set, so the IDs arrive in no particular order.
            self->quickBarModel().restore(query, hits, QStringList(selectedIDs.begin(), selectedIDs.end()));
            self->showQuickBar();
        },
        [self](RuduzovaWindowController* closed) {
            if (self)
                self->windowClosed(closed);
        });
    // Held weakly because the closure lives in the window's own model; a tool opened from it
    // learns which window asked.
    QPointer<RuduzovaWindowController> asking(controller);
    controller->model().openTool = [self, asking](const RuduzovaTool& tool) {
        if (self)
            self->openTool(tool, asking);
    };
    menuBar_->install(controller->window(), controller->undoAction(), controller->redoAction());
    // Appended at the end, which is what makes last() the newest window in frontRuduzova.
    explorers_.append(controller);
    return controller;
}

void AppCoordinator::windowClosed(RuduzovaWindowController* closed)
{
    // Called from inside the window's close: the controller goes on a later turn.
    if (explorers_.removeAll(closed) > 0)
        closed->deleteLater();
}

// Reuses the front window where there is one. Without a folder the window comes forward showing
// what it already had.
RuduzovaWindowController* AppCoordinator::showRuduzova(const std::optional<QUrl>& at)
{
    RuduzovaWindowController* controller = frontRuduzova();
    if (!controller)
        controller = makeRuduzovaWindow();
    if (at) {
        controller->model().showFolder(*at, QSet<QString>{});
    }
    hideQuickBar();
    controller->showAndActivate();
    return controller;
}

RuduzovaWindowController* AppCoordinator::keyRuduzova() const
{
    // Null while another application is in front, and a dialog or the settings window matches no
    // explorer; then the result is null too, although explorers may be open.
    const QWidget* active = QApplication::activeWindow();
    for (RuduzovaWindowController* controller : explorers_)
        if (active && controller->window() == active)
            return controller;
    return nullptr;
}

RuduzovaWindowController* AppCoordinator::frontRuduzova() const
{
    if (RuduzovaWindowController* key = keyRuduzova())
        return key;
    // With no explorer active, the newest window stands in; null means there is none at all.
    return explorers_.isEmpty() ? nullptr : explorers_.last();
}

bool AppCoordinator::hasVisibleRuduzova() const
{
    // On screen: shown and not minimized.
    return std::ranges::any_of(explorers_, [](const RuduzovaWindowController* controller) {
        return controller->window()->isVisible() && !controller->window()->isMinimized();
    });
}

void AppCoordinator::showQuickBar()
{
    quickBar().show();
}

void AppCoordinator::hideQuickBar()
{
    // Looks at the member and not at quickBar(), which would make a panel just to hide it.
    if (!quickBar_)
        return;
    quickBar_->removeKeyMonitor();
    quickBar_->orderOut();
}

PaneModel* AppCoordinator::activeTab(RuduzovaWindowController& controller) const
{
    RuduzovaModel& model = controller.model();
    // The tab belongs to the model and may go when tabs change, so the pointer is used at once and
    // not kept.
    return &model.pane(model.focusedPaneIndex()).active();
}

// ---- Window commands

void AppCoordinator::newTab()
{
    RuduzovaWindowController* key = keyRuduzova();
    // With no explorer active, a new window is made rather than a tab added to one the user is not
    // looking at.
    if (!key) {
        hideQuickBar();
        makeRuduzovaWindow()->showAndActivate();
        return;
    }
    RuduzovaModel& model = key->model();
    model.pane(model.focusedPaneIndex()).addTab(std::nullopt, {}, true);
}

void AppCoordinator::closeTab()
{
    RuduzovaWindowController* key = keyRuduzova();
    if (!key) {
        // Any other active window, such as the settings, is closed as a whole.
        if (QWidget* window = QApplication::activeWindow())
            window->close();
        return;
    }
    RuduzovaModel& model = key->model();
    PaneTabs& strip = model.pane(model.focusedPaneIndex());
    // When the strip does not give up its active tab, the command closes the window instead.
    if (!strip.remove(strip.activeID()))
        key->window()->close();
}

void AppCoordinator::cycleTab(int by)
{
    if (RuduzovaWindowController* key = keyRuduzova()) {
        RuduzovaModel& model = key->model();
        model.pane(model.focusedPaneIndex()).cycleTab(by);
    }
}

void AppCoordinator::setViewMode(FileViewMode mode)
{
    if (RuduzovaWindowController* key = keyRuduzova())
        activeTab(*key)->setViewMode(mode);
}

void AppCoordinator::navigate(NavigationStep step)
{
    RuduzovaWindowController* key = keyRuduzova();
    if (!key) {
        SystemBeep::beep();
        return;
    }
    PaneModel* tab = activeTab(*key);
    RuduzovaModel& model = key->model();
    // Back, Forward and Up move what the pane shows (a server's folders, the
    // network page), never the folder behind it.
    switch (step) {
    case NavigationStep::back:
        model.goBack(model.focusedPaneIndex());
        break;
    case NavigationStep::forward:
        model.goForward(model.focusedPaneIndex());
        break;
    case NavigationStep::up:
        model.goUp(model.focusedPaneIndex());
        break;
    case NavigationStep::refresh:
        // Goes to the tab itself, while the three steps above go through the window's model.
        tab->refresh();
        break;
    }
}

void AppCoordinator::toggleInspector()
{
    if (RuduzovaWindowController* key = keyRuduzova())
        key->model().setShowsInspector(!key->model().showsInspector());
}

// ---- Workspaces

void AppCoordinator::openWorkspace(const WorkspaceSnapshot& snapshot, bool newWindow)
{
    // Asking for a new window skips the search for a front one, so the code below makes it.
    RuduzovaWindowController* controller = newWindow ? nullptr : frontRuduzova();
    if (!controller)
        controller = makeRuduzovaWindow();
    // Here the views already exist when the snapshot is applied, unlike at start-up, and servers
    // are connected.
    controller->model().apply(snapshot, true);
    hideQuickBar();
    controller->showAndActivate();
}

// ---- Settings

void AppCoordinator::applyIndexSettings(const QUrl& root, const QList<QUrl>& excludes)
{
    UserDefaults& defaults = UserDefaults::standard();
    AppSettings::setIndexRoot(root, defaults);
    AppSettings::setIndexExcludes(excludes, defaults);
    // Only a search service that also keeps an index has this interface; for others the cast gives
    // null and the settings are merely stored. The includes are not passed in, so they are read
    // from the settings.
    if (auto* lifecycle = dynamic_cast<IndexLifecycle*>(searchService_.get()))
        lifecycle->open(root, excludes, AppSettings::indexIncludes(defaults));
}

// ---- Start-up report and quit

void AppCoordinator::reportInterruptedOperations()
{
    // Recovery runs on every start; the user hears of it only when something is left unresolved,
    // one entry to a line.
    const TransferJournal::RecoveryReport report = transferJournal().recover();
    if (report.unresolved.isEmpty())
        return;
    presentAlert(Alert{localized(QStringLiteral("Some interrupted file operations could not be cleaned up")),
                       report.unresolved.join(u'\n'),
                       {}});
}

// Answers now when nothing is running and cancel when the user keeps working. An answer of later
// promises one call of replyToTermination, if it is set and the coordinator still exists.
AppCoordinator::TerminateReply AppCoordinator::confirmQuit()
{
    if (!operations->isBusy())
        return TerminateReply::now;
    // Only the user's "Cancel Operations and Quit" quits: the question stays
    // up when the operations end meanwhile, and Escape keeps working.
    Alert alert{localized(QStringLiteral("File operations are still running")),
                localized(QStringLiteral(
                    "Quitting cancels them. Items already finished stay in place and originals are not changed.")),
                {localized(QStringLiteral("Keep Working")), localized(QStringLiteral("Cancel Operations and Quit"))},
                {}};
    // Escape counts as button 0, Keep Working, so only a deliberate choice of button 1 goes on to
    // cancel.
    alert.escapeButton = 0;
    if (presentAlert(alert) != 1)
        return TerminateReply::cancel;

    // One reply, whichever comes first: the center going idle or the limit.
    auto replied = std::make_shared<bool>(false);
    QPointer<AppCoordinator> self(this);
    const auto reply = [self, replied] {
        if (*replied || !self)
            return;
        *replied = true;
        if (self->replyToTermination)
            self->replyToTermination(true);
    };
    operations->cancelAll();
    // Cancelling may finish at once, and then no idle call may follow; the timer gives the reply
    // after later has been returned.
    if (!operations->isBusy()) {
        QTimer::singleShot(0, this, reply);
        return TerminateReply::later;
    }
    operations->idleHandlers.append(reply);
    // At the limit the reply is still yes: an operation that is slow to stop cannot hold up the
    // quit.
    QTimer::singleShot(quitWaitLimit, this, reply);
    return TerminateReply::later;
}

void AppCoordinator::saveLastSession()
{
    // The window first: when the session ends, the display and the bus go
    // away together, and waiting for the search service must not cost the
    // window its place.
    std::optional<WorkspaceSnapshot> snapshot;
    if (RuduzovaWindowController* front = frontRuduzova())
        snapshot = front->model().makeSnapshot(localized(QStringLiteral("Last Session")));
    // With no explorer window open the snapshot is empty, and it is passed on that way.
    WorkspaceLibrary::shared().saveLastSession(snapshot);
    if (auto* lifecycle = dynamic_cast<IndexLifecycle*>(searchService_.get()))
        lifecycle->save();
}
