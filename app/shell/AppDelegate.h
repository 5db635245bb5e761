#pragma once
// Turns the application's lifetime events into calls on the coordinator and
// the folder-size watcher: the launch sequence, reopening (a launch without
// arguments, the tray icon), files and URLs handed to the application, the
// quit question and the termination sequence. Main thread only.

#include "app/shell/AppCoordinator.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <memory>

class AppTrayIcon;
class FolderSizeIndexWatcher;
class TransferWindowPresenter;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    // How often the folder-size index is saved while the application runs.
    static inline std::chrono::milliseconds folderSizeSaveInterval{60000};

    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // Made on first use, kept until the process ends; its quit requests and
    // termination replies come out as this delegate's signals.
    AppCoordinator& coordinator();

    // Whether the application's folder existed when launching began (a first
    // run when not).
    bool appFolderExisted() const { return appFolderExisted_; }
    void setAppFolderExisted(bool existed) { appFolderExisted_ = existed; }

    // After an upgrade: the release notes the launch found new to the user,
    // shown whatsNewDelay after launch, when the running version is recorded
    // as seen (notes never shown come again at the next launch).
    static inline std::chrono::milliseconds whatsNewDelay{1500};
    const QList<ReleaseNotes::Release>& pendingWhatsNewEntries() const { return pendingWhatsNewEntries_; }
    // The launch's release-notes step, over appFolderExisted().
    void checkWhatsNew();
    void showPendingWhatsNew();

    // Launch: the text lookup, the coordinator's start, then, once its first
    // window is painted, the folder-size watcher, the transfer panel, the
    // updater when configured, the tray icon where the desktop has a tray.
    void launch();
    bool isLaunched() const { return launched_; }
    // Brings an explorer window forward, or makes one, when none is visible.
    void reopen();
    // One at a time, in order: file URLs to openFiles, others to handleURL.
    void routeOpenedURLs(const QList<QUrl>& urls);
    // What a later launch handed over: nothing is the reopen request; file
    // paths and URLs are routed as opened URLs.
    void handOverReceived(const QStringList& arguments);
    AppCoordinator::TerminateReply shouldTerminate();
    // Saves the last session and the folder-size index (waiting at most 3
    // seconds), then relaunches when a restart was asked for.
    void willTerminate();

Q_SIGNALS:
    // Ctrl+Q in an explorer window, the tray icon's "Quit".
    void quitRequested();
    // The answer to a termination that shouldTerminate() answered "later".
    void terminationReplied(bool terminate);

private:
    // The services started once the first window is painted.
    void startServices();
    std::unique_ptr<AppCoordinator> coordinator_;
    std::unique_ptr<FolderSizeIndexWatcher> folderSizeWatcher_;
    std::unique_ptr<TransferWindowPresenter> transferPresenter_;
    AppTrayIcon* tray_ = nullptr;
    bool appFolderExisted_ = false;
    QList<ReleaseNotes::Release> pendingWhatsNewEntries_;
    bool launched_ = false;
};
