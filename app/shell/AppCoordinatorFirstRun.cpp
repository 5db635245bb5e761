// The coordinator's first run (the welcome window) and its Settings window.
#include "app/shell/AppCoordinator.h"

#include "app/localization/Localization.h"
#include "app/organize/OrganizeRules.h"
#include "core/platform/UserDefaults.h"
#include "app/search/IndexLifecycle.h"
#include "app/platform/SystemBeep.h"
#include "core/search/SearchService.h"
#include "app/platform/AppSettings.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/SettingsView.h"
#include "app/shell/Onboarding.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QStyle>

using namespace Qt::StringLiterals;

namespace {

// The window is sized first, because the move subtracts half of its final size from the centre of
// the screen area that panels leave free. A 520 by 400 window on a free area of 1920 by 1040 at
// the origin gets 959,519 minus 259,199, so its corner goes to 700,320. Without a primary screen
// it stays where it is.
void centreOnScreen(QWidget* window)
{
    window->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

} // namespace

// The answer travels from the model's callback through the controller to finishOnboarding. Both
// hops hold their target weakly, so an answer that arrives after either has gone does nothing.
void AppCoordinator::showOnboarding()
{
    // Null when the search service does not manage an index of its own; the model is told which
    // case holds.
    auto* lifecycle = dynamic_cast<IndexLifecycle*>(searchService_.get());
    QPointer<AppCoordinator> self(this);
    onboarding_ = std::make_unique<OnboardingController>([self](const QUrl& root, const QList<QUrl>& excludes) {
        if (self)
            self->finishOnboarding(root, excludes);
    });
    // Guarded on its own, because finishOnboarding gives the controller up while the view's model
    // may still hold this callback.
    QPointer<OnboardingController> controller(onboarding_.get());
    auto* model = new OnboardingModel(AppSettings::quickBarShortcut(UserDefaults::standard()).displayName,
                                      lifecycle != nullptr, [controller](const QUrl& root, const QList<QUrl>& excludes) {
                                          if (controller)
                                              controller->finish(root, excludes);
                                      });
    auto* window = new OnboardingView(model);
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle(localized(u"Welcome"_s));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    onboarding_->setWindow(window);
    QLayout* layout = window->layout();
    // The height is asked for at the fixed width of 520, since wrapped text needs more lines in a
    // narrower window; a layout without that dependence uses the size hint. This has to come
    // before centring, which reads the size.
    window->setFixedSize(520, layout->hasHeightForWidth() ? layout->totalHeightForWidth(520) : window->sizeHint().height());
    centreOnScreen(window);
    window->show();
    window->raise();
    window->activateWindow();
}

void AppCoordinator::finishOnboarding(const QUrl& root, const QList<QUrl>& excludes)
{
    UserDefaults& defaults = UserDefaults::standard();
    // The scope is stored before the index opens, so the settings and the running index start out
    // the same.
    AppSettings::setIndexRoot(root, defaults);
    AppSettings::setIndexExcludes(excludes, defaults);
    AppSettings::setOnboardingCompleted(true, defaults);
    // Root and excludes come from the answer just given, while the includes are read from the
    // settings. A service that manages no index skips this step.
    if (auto* lifecycle = dynamic_cast<IndexLifecycle*>(searchService_.get()))
        lifecycle->open(root, excludes, AppSettings::indexIncludes(defaults));
    OrganizeRules::shared().startAutomation();
    // Called from inside the controller: it goes once this turn has ended.
    if (onboarding_)
        onboarding_.release()->deleteLater();
    showRuduzova(std::nullopt);
    offerSystemFileViewer();
}

void AppCoordinator::showSettings()
{
    hideQuickBar();
    // The pointer clears itself if the widget is destroyed, so a lost window is built again;
    // otherwise the same one is shown each time, and the hot-key message is handed over only when
    // it is built.
    if (!settingsWindow_) {
        auto* model = new SettingsModel(settingsServices(), hotkeyError_);
        QPointer<AppCoordinator> self(this);
        auto* window = new SettingsView(model, [self] {
            if (self)
                self->updateFileManagerService();
        });
        window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        window->setWindowTitle(localized(u"Settings"_s));
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        centreOnScreen(window);
        settingsWindow_ = window;
    }
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
}

// Each closure checks its weak pointer when it is called. Once the coordinator has gone, the
// actions do nothing, hasHotkey answers false, and the two calls that return a message return
// none.
SettingsModel::Services AppCoordinator::settingsServices()
{
    QPointer<AppCoordinator> weak(this);
    SettingsModel::Services services;
    services.hasHotkey = [weak] { return weak && weak->hotkey(); };
    services.unregisterHotkey = [weak] {
        if (weak && weak->hotkey())
            weak->hotkey()->unregister();
    };
    // The shortcut is read from the settings at the moment of the call, so this registers the one
    // stored last, not the one in force when the services were made.
    services.registerStoredHotkey = [weak] {
        if (weak && weak->hotkey())
            (void)weak->hotkey()->registerShortcut(AppSettings::quickBarShortcut(UserDefaults::standard()));
    };
    services.applyHotkey = [weak](const GlobalHotkey::Shortcut& shortcut) -> std::optional<QString> {
        return weak ? weak->applyHotkey(shortcut) : std::nullopt;
    };
    services.setQuickBarEnabled = [weak](bool enabled) -> std::optional<QString> {
        return weak ? weak->setQuickBarEnabled(enabled) : std::nullopt;
    };
    services.applyIndexSettings = [weak](const QUrl& root, const QList<QUrl>& excludes) {
        if (weak)
            weak->applyIndexSettings(root, excludes);
    };
    services.searchService = searchService();
    auto* lifecycle = dynamic_cast<IndexLifecycle*>(services.searchService.get());
    services.managesIndex = lifecycle != nullptr;
    // The rescan closure adds no owner to the search service. The lock keeps the service alive
    // until rescan returns, and a service that has gone makes the call do nothing.
    std::weak_ptr<SearchService> service = services.searchService;
    services.rescanIndex = [service] {
        if (const auto strong = service.lock())
            if (auto* index = dynamic_cast<IndexLifecycle*>(strong.get()))
                index->rescan();
    };
    return services;
}
