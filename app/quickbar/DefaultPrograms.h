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

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

namespace DefaultPrograms {

inline constexpr const char* mappingsKey = "defaultPrograms.byExtension";

// The stored choices; a stored value that is not a dictionary of texts reads as empty.
QHash<QString, QString> mappings();

// Opens the files: those whose chosen application is installed together in
// one launch of it per application, the others one by one with their
// default application. Nothing for an empty list.
void open(const QList<QUrl>& urls);

// What open() hands the desktop: one launch of `desktopID` with `urls` (an
// empty id: each URL with its default application; a desktop file from an
// applications folder is launched itself). Tests replace it.
using Launcher = std::function<void(const QString& desktopID, const QList<QUrl>& urls)>;
void setLauncher(Launcher launcher); // nullptr restores the desktop's

// The XDG applications folders: $XDG_DATA_HOME/applications and each
// $XDG_DATA_DIRS entry's applications folder.
QStringList applicationFolders();

} // namespace DefaultPrograms
