#pragma once
// Which program opens a file from inside the application, per extension,
// without touching the desktop's own associations. The choices live in the
// user default "defaultPrograms.byExtension": a dictionary from a lower-case
// extension (no dot) to a desktop-file id ("org.gnome.TextEditor.desktop").
//
// open() never runs the file itself: a ".desktop" file is launched only when
// it lies in an XDG applications folder; every other file goes to the chosen
// application of its extension, else to the default application of its MIME
// type (by name, no content sniffing); a file with neither stays unopened.
// Main thread only.

#include "app/menus/FileMenuEntry.h"
#include "core/filemodel/FileItem.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace DefaultPrograms {

inline constexpr const char* mappingsKey = "defaultPrograms.byExtension";

// The stored choices; a stored value that is not a dictionary of texts reads as empty.
QHash<QString, QString> mappings();

// Stores (or, with none, removes) the application of an extension; the
// extension is trimmed of blanks and dots and lower-cased; an empty one
// stores nothing.
void setApplication(const std::optional<QString>& bundleID, const QString& extension);

// Opens the files: those whose chosen application is installed together in
// one launch of it per application, the others one by one with their
// default application. Nothing for an empty list. Every file but a desktop
// entry started as a program is noted in the desktop's recent files.
void open(const QList<QUrl>& urls);

// What open() hands the desktop: one launch of `desktopID` with `urls` (an
// empty id: each URL with its default application; a desktop file from an
// applications folder is launched itself). Tests replace it.
using Launcher = std::function<void(const QString& desktopID, const QList<QUrl>& urls)>;
void setLauncher(Launcher launcher); // nullptr restores the desktop's

// The XDG applications folders: $XDG_DATA_HOME/applications and each
// $XDG_DATA_DIRS entry's applications folder.
QStringList applicationFolders();

// -- Open With: declared for the file commands and the context menu; until
// they are built they offer nothing and open nothing. Tests install
// recording hooks through setOpenWithHooks.

// An application that can open files.
struct App {
    QString bundleID; // desktop-file id
    QString name;
    QUrl url;         // the desktop entry
    bool operator==(const App&) const = default;
};

// The "Open With" entry for the items (applications that can open the first
// item, then "Choose Another App…"); none when an item is a folder, the
// items do not share one extension (letter case ignored) or nothing can
// open them. The candidates are not looked up yet: the entry comes from the
// installed hook, once the items qualify.
std::optional<FileMenuEntry> openWithMenuEntries(const QList<FileItem>& items);
// Opens all URLs with that application in one launch (noting them in the
// desktop's recent files); the beep when it is not installed.
void open(const QList<QUrl>& urls, const QString& withBundleID);
// Lets the user pick an application (a desktop entry of an XDG
// applications folder, in a file panel); none when cancelled.
std::optional<App> chooseApplication(const QString& message);
// The installed application of a desktop-file id; none when not installed.
std::optional<App> application(const QString& bundleID);

struct OpenWithHooks {
    std::function<std::optional<FileMenuEntry>(const QList<FileItem>& items)> menuEntries;
    std::function<void(const QList<QUrl>& urls, const QString& withBundleID)> openWith;
    std::function<std::optional<App>(const QString& message)> chooseApplication;
};
// Replaces the Open With members; empty members do nothing.
void setOpenWithHooks(OpenWithHooks hooks);

} // namespace DefaultPrograms
