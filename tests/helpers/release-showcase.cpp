// The first-run, Settings, About and What's New windows on their own, for
// screenshots:
//   vorel-release-showcase welcome
//   vorel-release-showcase settings TAB        (0 General, 1 Appearance, 2 Search)
//   vorel-release-showcase about FEED-URL CERT  (a feed the test serves)
//   vorel-release-showcase whatsnew
// Runs with its own HOME (TestHome).
#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"
#include "app/release/AboutView.h"
#include "app/release/AppVersion.h"
#include "app/release/ReleaseNotesResource.h"
#include "app/release/ReleaseViews.h"
#include "app/release/VersionChecker.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/SettingsView.h"
#include "app/shell/AppCoordinator.h"

#include "tests/support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QSslCertificate>
#include <QTabWidget>

using namespace Qt::StringLiterals;

// Presets a few preferences, then opens the one window named by the first argument and stays in
// the event loop until the application quits. The branches that need sample data put it in place
// before they open their window, so those steps have to stay ahead of the show call. The release
// notes come last without a test of their own: a missing or unknown mode ends up there.
int main(int argc, char** argv)
{
    // Comes before QApplication and the first path or preference lookup, so that those already see
    // the test's HOME.
    TestHome::install();
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString mode = arguments.value(1);
    QDir().mkpath(AppPaths::downloads());
    UserDefaults::standard().setBool(u"systemFileViewer.offered"_s, true);
    ReleaseViews::installMakers();

    AppCoordinator coordinator;
    if (mode == u"welcome"_s) {
        coordinator.start();
        return app.exec();
    }
    // Set only after the welcome branch has returned, so that mode starts without this program
    // having marked the onboarding as completed.
    UserDefaults::standard().setBool(u"onboarding.completed"_s, true);
    if (mode == u"settings"_s) {
        UserDefaults::standard().setStringList(u"index.excludes"_s,
                                               {AppPaths::home() + u"/.cache"_s, AppPaths::home() + u"/Videos"_s});
        UserDefaults::standard().setDictionary(u"defaultPrograms.byExtension"_s,
                                               {{u"txt"_s, u"debian-xterm.desktop"_s}, {u"pdf"_s, u"missing.desktop"_s}});
        auto* view = new SettingsView(new SettingsModel(coordinator.settingsServices(), std::nullopt));
        view->setWindowTitle(u"Settings"_s);
        // A missing or non-numeric TAB converts to 0, which selects the first tab.
        view->tabs()->setCurrentIndex(arguments.value(2).toInt());
        view->show();
        return app.exec();
    }
    if (mode == u"about"_s) {
        // fromPath gives an empty list, not an error, when CERT is missing or holds no readable
        // certificate.
        VersionChecker::setFeed(QUrl(arguments.value(2)), QSslCertificate::fromPath(arguments.value(3)));
        coordinator.showAbout();
        return app.exec();
    }
    // Matches the newer of the two releases in the JSON below; change the two together.
    AppVersion::overrideShortVersion(u"1.4"_s);
    ReleaseNotesResource::setLoader([] {
        return std::optional<QByteArray>(R"({"releases": [
          {"version": "1.3", "en": {"added": ["Tabs can be dragged between windows."],
                                    "fixed": ["Copies to a full disk stop with a clear message instead of failing silently."]}},
          {"version": "1.4", "en": {"added": ["Folder sizes update while you work.", "The quick bar finds programs too."],
                                    "changed": ["The Commander layout keeps its panels' folders between launches."],
                                    "fixed": ["Renaming a file to the same name in other letter case works on every disk."]}}]})");
    });
    coordinator.showReleaseNotes();
    return app.exec();
}
