#pragma once
// How a tab is named and marked wherever the window shows it (tab strip,
// pane header, window title): the title and symbol the window model gave a
// tab showing a server, a terminal or the network; "Recents" with a clock;
// a tag's name with a tag; else the folder's name (folderName) with the
// folder's icon in the current look.

#include <QIcon>
#include <QString>
#include <QUrl>

#include <optional>

class PaneModel;

namespace TabTitle {
QString title(const PaneModel& tab);
// The name of the place the tab's list shows, whatever lies over it (a
// server, a terminal, the network): a tag's name, "Recents", else the
// folder's name (folderName).
QString placeName(const PaneModel& tab);
// The name a folder is shown by: "Computer" for the root, "Trash" for the
// home Trash's files, else its last component.
QString folderName(const QUrl& folder);
// The symbol name for a tab that is not a folder; none for a folder.
std::optional<QString> symbol(const PaneModel& tab);
// The icon: the symbol tinted (the tab's tint, else `color`), or the folder's icon.
QIcon icon(const PaneModel& tab, const QColor& color, int size);
// The folder's path with the home folder written "~".
QString abbreviatedPath(const QString& path);
} // namespace TabTitle
