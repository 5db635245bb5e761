#pragma once
// Whether this application is the desktop's file manager: the default
// application for "inode/directory" in the freedesktop mimeapps.list files,
// plus the one that serves org.freedesktop.FileManager1 ("show this file"
// from other programs) through a D-Bus activation file.
//
// current() reads the default as xdg-mime does: the first mimeapps.list that
// names one, in the order $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS,
// $XDG_DATA_HOME/applications, $XDG_DATA_DIRS/applications (the desktop's
// own "<desktop>-mimeapps.list" before the plain one in each folder), and its
// first entry. setThisApp writes or removes our entry in the user's own
// $XDG_CONFIG_HOME/mimeapps.list (every other line kept) and the activation
// file in $XDG_DATA_HOME/dbus-1/services. Files are written atomically.
// Main thread only.

#include "app/platform/AlertPresenter.h"

#include <QString>

#include <optional>

class UserDefaults;

namespace SystemFileViewer {

// Our desktop-file id.
QString appBundleIdentifier();
// The user-defaults key that records the one-time offer.
QString offeredKey();

// The desktop-file id of the default folder application; none when no
// mimeapps.list names one.
std::optional<QString> current();
// True when current() is exactly our id.
bool isThisApp();
// On: our id as the user's default for folders and the activation file of
// the file-manager service. Off: both removed (a default the user set to
// another application in the meantime is kept).
void setThisApp(bool on);
// True when the default names another id that no XDG applications folder
// holds.
bool pointsToMissingApp();
// Whether a desktop entry of the id is installed.
bool isInstalled(const QString& desktopId);

// The user's mimeapps.list and our activation file.
QString userMimeAppsPath();
QString serviceFilePath();

// The one-time offer: once per user (recorded before the alert shows).
void offerIfNeeded(const AlertPresenter& present, UserDefaults& defaults);

} // namespace SystemFileViewer
