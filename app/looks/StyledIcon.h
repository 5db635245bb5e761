#pragma once
// The icon every list, sidebar and tool window shows for a file. Folders are
// drawn by the application in the manner of the current look (a retro folder
// in Windows or Mac colours, or a modern yellow or blue folder with the
// symbol of a well-known folder of the home folder); items on mounted network
// shares get icons that need no slow look-ups; everything else shows the
// desktop icon theme's icon for the file's type.
//
// Drawn folders are kept in one cache under a mutex: the key is a prefix of
// the current look ("windows95|", "macOS9|", "blue|" or none) and the symbol
// name. Each is a resolution-independent icon whose engine paints the
// 64-point recipe into whatever rectangle it is given. Entries are never
// removed; a change of look only changes the keys asked for.

#include "core/filemodel/FileItem.h"
#include "app/looks/RuduzovaStyle.h"

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>
#include <QUrl>

#include <optional>

class QPainter;

// The icon of a file URL in the current look; never null.
QIcon styledIcon(const QUrl& url);
// The same for a listed item, using what the item already knows (its kind)
// in place of a status query.
QIcon styledIcon(const FileItem& item);

// The cached drawn folder of the current look, with a symbol or none.
QIcon drawnStyleIcon(const std::optional<QString>& symbol);

// The symbol of a well-known folder: the home folder, the XDG Desktop,
// Documents, Downloads, Pictures, Music, Videos and Public folders, and the
// two application folders ("/usr/share/applications" and
// "~/.local/share/applications"); none for any other folder.
std::optional<QString> specialFolderSymbol(const QUrl& url);

// The icon of an item on a network share, chosen without reading the file:
// the share's mount point gets the volume icon, a plain folder the drawn
// folder, anything else the icon of its type by extension (the generic data
// icon without one).
QIcon shareIcon(const QUrl& url);

// Whether the URL's path is "/" or a mount point.
bool isVolumeOrRoot(const QUrl& url);

// The desktop theme's icon by name, with a generic fallback (cached).
QIcon workspaceIcon(const QString& iconName, const QString& fallback = QStringLiteral("text-x-generic"));

namespace DrawnFolder {

enum class Kind { retroWindows, retroMac, yellow, blue };

Kind kind(RuduzovaStyle style);
// The cache key of a folder with a symbol in a look.
QString cacheKey(RuduzovaStyle style, const std::optional<QString>& symbol);
// Paints the folder of a kind into the square of side min(width, height)
// centred in `rect`.
void paint(QPainter& painter, const QRectF& rect, Kind kind, const std::optional<QString>& symbol);

} // namespace DrawnFolder
