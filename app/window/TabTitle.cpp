/*
 * Works out a tab's name and icon by precedence: a remote title first, then a virtual location,
 * then the folder itself. title and symbol test in that same order, so name and icon describe the
 * same thing.
 */
#include "TabTitle.h"

#include "app/explorer/PaneModel.h"
#include "app/localization/Localization.h"
#include "app/looks/StyledIcon.h"
#include "app/looks/SymbolImage.h"
#include "core/platform/BytePath.h"
#include "core/platform/LocalURL.h"
#include "core/platform/Trash.h"

#include <QDir>
#include <QPixmap>

namespace TabTitle {

QString title(const PaneModel& tab)
{
    if (const std::optional<QString> remote = tab.remoteTitle())
        return *remote;
    return placeName(tab);
}

QString placeName(const PaneModel& tab)
{
    if (const std::optional<VirtualLocation> location = tab.virtualLocation())
        return location->isTag() ? location->tagName : localized(QStringLiteral("Recents"));
    return folderName(tab.url());
}

QString folderName(const QUrl& folder)
{
    QByteArray path = LocalURL::path(folder);
    // Stops at one character so that the root stays "/" and is recognised below; "/srv/data//"
    // becomes "/srv/data".
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    if (path == "/")
        return localized(QStringLiteral("Computer"));
    if (path == BytePath::join(Trash::homeTrash(), "files"))
        return localized(QStringLiteral("Trash"));
    return QFile::decodeName(BytePath::name(path));
}

std::optional<QString> symbol(const PaneModel& tab)
{
    if (tab.remoteTitle())
        return tab.remoteSymbol();
    if (const std::optional<VirtualLocation> location = tab.virtualLocation())
        return location->isTag() ? QStringLiteral("tag") : QStringLiteral("clock");
    return std::nullopt;
}

QIcon icon(const PaneModel& tab, const QColor& color, int size)
{
    if (const std::optional<QString> name = symbol(tab)) {
        // The model's own tint counts only together with a remote title; tags and Recents take the
        // caller's colour.
        const QColor tint = tab.remoteTitle() && tab.remoteTint() ? *tab.remoteTint() : color;
        return QIcon(QPixmap::fromImage(SymbolImage::tinted(*name, QSize(size * 2, size * 2), tint)));
    }
    return styledIcon(tab.url());
}

QString abbreviatedPath(const QString& path)
{
    const QString home = QDir::homePath();
    if (path == home)
        return QStringLiteral("~");
    // The slash is part of the comparison, so with the home folder /home/ann the path /home/anna
    // is left alone, while /home/ann/docs becomes ~/docs.
    if (path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

} // namespace TabTitle
