#include "AppDelegate.h"

#include "app/fileops/ItemNames.h"
#include "app/fileops/OperationCenter.h"
#include "app/fileops/TransferCards.h"
#include "app/fileops/TransferWindowPresenter.h"
#include "core/foldersize/FolderSizeCache.h"
#include "core/foldersize/FolderSizeIndex.h"
#include "core/foldersize/FolderSizeIndexWatcher.h"
#include "app/localization/LanguageSettings.h"
#include "app/localization/Localization.h"
#include "core/platform/AppPaths.h"
#include "core/platform/FileOps.h"
#include "core/platform/GioModules.h"
#include "core/platform/GvfsMounts.h"
#include "app/platform/AlertPresenter.h"
#include "app/platform/SingleInstance.h"
#include "core/platform/UserDefaults.h"
#include "app/release/AppVersion.h"
#include "app/release/ReleaseNotesResource.h"
#include "app/release/ReleaseViews.h"
#include "app/compare/FolderToolViews.h"
#include "app/compare/TextCompareViews.h"
#include "app/addserver/views/AddServerDialog.h"
#include "app/shell/AppTrayIcon.h"
#include "app/shell/Updater.h"
#include "app/window/RuduzovaWindowController.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <utility>

AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent)
    , folderSizeWatcher_(std::make_unique<FolderSizeIndexWatcher>(FolderSizeIndex::shared()))
{
}

AppDelegate::~AppDelegate() = default;

AppCoordinator& AppDelegate::coordinator()
{
    if (!coordinator_) {
        coordinator_ = std::make_unique<AppCoordinator>();
        coordinator_->onQuitRequested = [this] { Q_EMIT quitRequested(); };
        coordinator_->replyToTermination = [this](bool terminate) { Q_EMIT terminationReplied(terminate); };
    }
    return *coordinator_;
}

void AppDelegate::launch()
{
    if (launched_)
        return;
    launched_ = true;
    // The font database (fontconfig's configuration and caches, tens of
    // milliseconds) fills on a worker while the window is made; the window's
    // first text waits for it there, if at all, rather than filling it
    // itself. Fonts never touch GIO.
    QThreadPool::globalInstance()->start([] { (void)QFontDatabase::families(); });
    // Before any worker that may use GIO starts: see GioModules.
    GioModules::load();
    appFolderExisted_ = QFileInfo::exists(AppPaths::appSupport());
    checkWhatsNew();
    Localization::installAsCoreLookup();
    // The shell's alerts are titled as the file alerts are.
    setAlertTitleMaker(&ItemNames::alertTitle);
    // Questions and sheets never open under the transfer panel or the shelf.
    keepQuestionsAboveFloatingPanels();
    ReleaseViews::installMakers();
    TextCompareViews::installMakers();
    AddServerDialog::installMaker();
    FolderToolViews::installMakers([this](const QUrl& source, const QUrl& target) {
        coordinator().showFolderSync(source, target);
    });
    AppCoordinator::grabsGlobalKeys = true;
    // GIO's volume monitor waits for the first window's paint; the sidebar
    // adds the desktop's mounts then.
    GvfsMounts::holdMonitor();
    coordinator().start();
    // "Show" on a transfer card selects the set-aside items in our own window.
    LocalTransferCard::showItems = [this](const QList<QUrl>& urls) { coordinator().showItems(urls); };
    // What the first window does not show waits for its first paint: the
    // folder-size watcher, the transfer panel, the updater and the tray icon
    // (asking the desktop for a tray is a round trip on the session bus).
    QPointer<AppDelegate> self(this);
    coordinator().afterFirstPaint([self] {
        GvfsMounts::releaseMonitor();
        if (self)
            self->startServices();
    });
    QTimer::singleShot(whatsNewDelay, this, &AppDelegate::showPendingWhatsNew);
}

void AppDelegate::startServices()
{
    FolderSizeCache::shared().follow(*folderSizeWatcher_);
    folderSizeWatcher_->start(FolderSizeIndexWatcher::folderSizesURL(), folderSizeSaveInterval);
    transferPresenter_ = std::make_unique<TransferWindowPresenter>(OperationCenter::shared());
    transferPresenter_->start();
    Updater& updater = Updater::shared();
    if (updater.isConfigured())
        updater.start();
    if (AppTrayIcon::isAvailable()) {
        tray_ = new AppTrayIcon(this);
        connect(tray_, &AppTrayIcon::newWindowRequested, this,
                [this] { coordinator().makeRuduzovaWindow()->showAndActivate(); });
        connect(tray_, &AppTrayIcon::reopenRequested, this, &AppDelegate::reopen);
        connect(tray_, &AppTrayIcon::quitRequested, this, &AppDelegate::quitRequested);
    }
}

void AppDelegate::checkWhatsNew()
{
    UserDefaults& defaults = UserDefaults::standard();
    const QString key = QStringView(ReleaseNotesResource::lastSeenVersionKey).toString();
    const WhatsNew::CheckResult result = WhatsNew::check(defaults.stringValue(key), currentShortVersion(),
                                                         appFolderExisted_, ReleaseNotesResource::load);
    if (result.recordNow)
        defaults.setString(key, *result.recordNow);
    pendingWhatsNewEntries_ = result.pending;
}

void AppDelegate::showPendingWhatsNew()
{
    if (pendingWhatsNewEntries_.isEmpty())
        return;
    const QList<ReleaseNotes::Release> releases = std::exchange(pendingWhatsNewEntries_, {});
    UserDefaults::standard().setString(QStringView(ReleaseNotesResource::lastSeenVersionKey).toString(), currentShortVersion());
    coordinator().showWhatsNew(releases);
}

void AppDelegate::reopen()
{
    if (!coordinator().hasVisibleRuduzova())
        coordinator().showRuduzova(std::nullopt);
}

void AppDelegate::routeOpenedURLs(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        if (url.scheme() == QStringLiteral("file"))
            coordinator().openFiles(url);
        else
            coordinator().handleURL(url);
    }
}

void AppDelegate::handOverReceived(const QStringList& arguments)
{
    if (arguments.isEmpty()) {
        reopen();
        return;
    }
    if (arguments.first() == SingleInstance::toggleQuickBarOption()) {
        coordinator().toggleQuickBar();
        return;
    }
    QList<QUrl> urls;
    for (const QString& argument : arguments) {
        if (argument.startsWith(u'/'))
            urls.append(QUrl::fromLocalFile(argument));
        else
            urls.append(QUrl(argument, QUrl::StrictMode));
    }
    routeOpenedURLs(urls);
}

AppCoordinator::TerminateReply AppDelegate::shouldTerminate()
{
    return coordinator().confirmQuit();
}

void AppDelegate::willTerminate()
{
    coordinator().saveLastSession();
    folderSizeWatcher_->stopAndSave();
    relaunchAfterQuit();
}
