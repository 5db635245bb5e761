#pragma once
// The application-level settings (search index, terminal, first run), read
// from and written to the user defaults. Reads never fail: a key that holds
// no value of the right type gives the default. Defaults on Linux: the root
// is the home folder; the excludes are the cache folder (~/.cache) and the
// Trash (~/.local/share/Trash). Terminal applications are desktop-file ids
// ("org.gnome.Terminal.desktop"), looked up through GIO at every call.

#include "app/platform/GlobalHotkey.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

#include <optional>

class UserDefaults;

namespace AppSettings {

inline constexpr const char* indexRootKey = "index.root";
inline constexpr const char* indexExcludesKey = "index.excludes";
inline constexpr const char* indexIncludesICloudDriveKey = "index.includesICloudDrive";
inline constexpr const char* terminalBundleIDKey = "terminal.bundleID";
inline constexpr const char* onboardingCompletedKey = "onboarding.completed";
inline constexpr const char* quickBarEnabledKey = "quickBar.enabled";
inline constexpr const char* quickBarHotkeyKey = "quickBar.hotkey";

// Whether the global quick-bar shortcut is on: the Boolean stored under
// "quickBar.enabled", true when absent or of another type.
bool quickBarEnabled(UserDefaults& defaults);
// The shortcut stored as JSON data under "quickBar.hotkey", else the
// default one (which depends on the desktop's own shortcuts).
GlobalHotkey::Shortcut quickBarShortcut(UserDefaults& defaults);
void setQuickBarShortcut(const GlobalHotkey::Shortcut& shortcut, UserDefaults& defaults);

// The folder stored under "index.root", or the home folder.
QUrl indexRoot(UserDefaults& defaults);
QUrl indexRoot();
void setIndexRoot(const QUrl& root, UserDefaults& defaults);

// The folders stored under "index.excludes" in stored order (a stored empty
// list stays empty), or the cache folder and the Trash.
QList<QUrl> indexExcludes(UserDefaults& defaults);
QList<QUrl> indexExcludes();
// The cache folder and the Trash: what an index of the home folder leaves out.
QList<QUrl> defaultIndexExcludes();
void setIndexExcludes(const QList<QUrl>& excludes, UserDefaults& defaults);

// The Boolean stored under "index.includesICloudDrive"; true when absent or
// of another type.
bool indexIncludesICloudDrive(UserDefaults& defaults);

// The cloud drive folder ("Library/Mobile Documents/com~apple~CloudDocs" in
// the home folder) when something is at that path, else none.
std::optional<QUrl> iCloudDriveFolder();

// Empty unless the cloud drive is included and its folder exists.
QList<QUrl> indexIncludes(UserDefaults& defaults);
QList<QUrl> indexIncludes();

// The excludes of an index over the whole disk ("/"): the kernel's and the
// session's virtual folders, the mount folders of other disks, and ~/.cache.
QList<QUrl> wholeDiskExcludes();

// A terminal application the settings offer: its desktop-file id and name.
struct TerminalApp {
    QString bundleID;
    QString name;
    bool operator==(const TerminalApp&) const = default;
};

// The terminals offered, in order: GNOME Terminal, Console, Konsole, Xfce
// Terminal, XTerm.
const QList<TerminalApp>& knownTerminals();

// Whether the desktop knows an application by that desktop-file id.
using InstalledTest = std::function<bool(const QString& desktopID)>;
bool isApplicationInstalled(const QString& desktopID);

// The rows of knownTerminals() whose application is installed.
QList<TerminalApp> installedTerminals(const InstalledTest& installed = isApplicationInstalled);

// The terminal "Open in Terminal" uses: the one stored under
// "terminal.bundleID" when it is installed; else the first installed known
// terminal; else the first known one. The stored value is left as it is.
QString terminalBundleID(UserDefaults& defaults, const InstalledTest& installed = isApplicationInstalled);
QString terminalBundleID();

// "onboarding.completed"; false when absent.
bool onboardingCompleted(UserDefaults& defaults);
void setOnboardingCompleted(bool completed, UserDefaults& defaults);

} // namespace AppSettings
