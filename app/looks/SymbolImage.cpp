/*
 * Turns a symbol name into an icon or a tinted image and prepares the icon theme for that. A name
 * goes through symbolTable to a theme icon name, then to the icon theme and, when that has nothing
 * to draw, to a small built-in SVG. tinted() takes only the shape of the result and fills it with
 * a colour. ensureIconTheme has to run before the theme is asked, because themeIcon remembers
 * misses as well as hits. systemFont stands apart and derives a font from the application's.
 */
#include "SymbolImage.h"

#include <QApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QSvgRenderer>

#include <mutex>

namespace {

// One row type for two tables, both searched from the top by exact, case-sensitive name. A symbol
// with a drawing in ownSvgs needs a row in symbolTable too, since icon() gives up on names missing
// there.
struct SymbolEntry {
    const char* symbol;
    // In symbolTable this is a theme icon name; in ownSvgs it is the inner SVG markup, without the
    // enclosing svg element.
    const char* iconName;
};

// Every symbol name the lists, the chrome and the badges use.
constexpr SymbolEntry symbolTable[] = {
    {"house.fill", "user-home-symbolic"},
    {"square.grid.2x2.fill", "view-app-grid-symbolic"},
    {"square.grid.2x2", "view-grid-symbolic"},
    {"menubar.dock.rectangle", "user-desktop-symbolic"},
    {"doc.text.fill", "folder-documents-symbolic"},
    {"doc.text", "text-x-generic-symbolic"},
    {"arrow.down.circle.fill", "folder-download-symbolic"},
    {"photo.fill", "folder-pictures-symbolic"},
    {"photo", "image-x-generic-symbolic"},
    {"music.note", "folder-music-symbolic"},
    {"film.fill", "folder-videos-symbolic"},
    {"person.2.fill", "folder-publicshare-symbolic"},
    {"building.columns.fill", "accessories-dictionary-symbolic"},
    {"icloud.and.arrow.down", "emblem-synchronizing-symbolic"},
    {"lock.fill", "changes-prevent-symbolic"},
    {"lock", "changes-prevent-symbolic"},
    {"lock.open", "changes-allow-symbolic"},
    {"lock.open.fill", "changes-allow-symbolic"},
    {"arrow.clockwise", "view-refresh-symbolic"},
    {"arrow.left", "go-previous-symbolic"},
    {"arrow.right", "go-next-symbolic"},
    {"arrow.up", "go-up-symbolic"},
    {"arrow.up.arrow.down", "view-sort-descending-symbolic"},
    {"bolt.fill", "system-run-symbolic"},
    {"character.cursor.ibeam", "insert-text-symbolic"},
    {"chevron.down", "pan-down-symbolic"},
    {"chevron.right", "pan-end-symbolic"},
    {"chevron.left", "pan-start-symbolic"},
    {"clock", "document-open-recent-symbolic"},
    {"clock.arrow.circlepath", "document-open-recent-symbolic"},
    {"desktopcomputer", "computer-symbolic"},
    {"doc.on.clipboard", "edit-paste-symbolic"},
    {"doc.on.doc", "edit-copy-symbolic"},
    {"ellipsis", "view-more-horizontal-symbolic"},
    {"ellipsis.circle", "view-more-horizontal-symbolic"},
    {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    {"externaldrive.connected.to.line.below", "network-server-symbolic"},
    {"eye", "view-reveal-symbolic"},
    {"folder", "folder-symbolic"},
    {"folder.fill", "folder-symbolic"},
    {"hand.tap", "input-mouse-symbolic"},
    {"line.3.horizontal", "open-menu-symbolic"},
    {"line.3.horizontal.decrease.circle", "edit-find-symbolic"},
    {"line.3.horizontal.decrease.circle.fill", "edit-find-symbolic"},
    {"list.bullet", "view-list-bullet-symbolic"},
    {"magnifyingglass", "system-search-symbolic"},
    {"network", "network-workgroup-symbolic"},
    {"paperplane", "mail-send-symbolic"},
    {"person.crop.circle", "avatar-default-symbolic"},
    {"plus", "list-add-symbolic"},
    {"plus.circle", "list-add-symbolic"},
    {"rectangle", "view-paged-symbolic"},
    {"rectangle.split.1x2", "view-continuous-symbolic"},
    {"rectangle.split.2x1", "view-dual-symbolic"},
    {"rectangle.split.3x1", "view-columns-symbolic"}, // our own drawing where the theme lacks it
    {"scissors", "edit-cut-symbolic"},
    {"sidebar.leading", "sidebar-show-symbolic"},
    {"sidebar.left", "sidebar-show-symbolic"},
    {"sidebar.right", "sidebar-show-right-symbolic"},
    {"square.and.arrow.up", "send-to-symbolic"},
    {"square.stack.3d.down.right", "view-paged-symbolic"},
    {"tag", "bookmark-new-symbolic"},
    {"terminal", "utilities-terminal-symbolic"},
    {"trash", "user-trash-symbolic"},
    {"wifi.exclamationmark", "network-wireless-offline-symbolic"},
    {"xmark", "window-close-symbolic"},
    {"xmark.circle.fill", "edit-clear-symbolic"},
    {"archivebox", "package-x-generic-symbolic"},
    {"arrow.right.circle.fill", "go-next-symbolic"},
    {"checkmark.circle.fill", "emblem-ok-symbolic"},
    {"externaldrive.badge.exclamationmark", "drive-harddisk-symbolic"},
    {"folder.badge.minus", "edit-cut-symbolic"},
    {"minus.circle", "list-remove-symbolic"},
    {"tray.and.arrow.down", "folder-download-symbolic"},
    {"xmark.bin", "edit-clear-all-symbolic"},
    {"pause", "media-playback-pause-symbolic"},
    {"play.fill", "media-playback-start-symbolic"},
    // Release notes, About, the welcome window and Settings.
    {"plus.circle.fill", "list-add-symbolic"},
    {"arrow.triangle.2.circlepath.circle.fill", "view-refresh-symbolic"},
    {"wrench.and.screwdriver.fill", "applications-engineering-symbolic"},
    {"lock.shield", "changes-prevent-symbolic"},
    {"gearshape", "emblem-system-symbolic"},
    {"paintbrush", "applications-graphics-symbolic"},
    // The sidebar's places.
    {"house", "user-home-symbolic"},
    {"doc", "x-office-document-symbolic"},
    {"arrow.down.circle", "folder-download-symbolic"},
    {"film", "folder-videos-symbolic"},
    {"internaldrive", "drive-harddisk-symbolic"},
    {"externaldrive", "drive-removable-media-symbolic"},
    {"server.rack", "network-server-symbolic"},
    {"exclamationmark.triangle", "dialog-warning-symbolic"},
    {"magnifyingglass.circle", "system-search-symbolic"},
    {"eject", "media-eject-symbolic"},
    {"pin", "view-pin-symbolic"},
    {"globe", "web-browser-symbolic"},
    {"globe.badge.chevron.backward", "web-browser-symbolic"},
    {"cloud", "weather-overcast-symbolic"},
    {"icloud", "weather-overcast-symbolic"},
    {"arrow.up.arrow.down.circle", "network-transmit-receive-symbolic"},
    {"dot.radiowaves.left.and.right", "network-wireless-symbolic"},
    {"circle.fill", "media-record-symbolic"},
    {"circle", "vorel-circle-outline-symbolic"}, // not in the theme: our own drawing
    // The Folder Sync window.
    {"arrow.triangle.2.circlepath", "emblem-synchronizing-symbolic"},
    {"exclamationmark.circle.fill", "emblem-important-symbolic"},
    // The text compare window.
    {"chevron.up", "pan-up-symbolic"},
    {"arrow.uturn.backward", "edit-undo-symbolic"},
    {"arrow.uturn.forward", "edit-redo-symbolic"},
    {"arrow.left.arrow.right", "object-flip-horizontal-symbolic"},
    // The quick bar.
    {"arrow.up.forward.app", "go-jump-symbolic"},
    {"chevron.right.square", "utilities-terminal-symbolic"},
    {"command", "system-run-symbolic"},
    // The terminal panel.
    {"paintpalette", "color-select-symbolic"},
    {"exclamationmark.circle", "dialog-information-symbolic"},
    {"exclamationmark.circle.fill", "emblem-important-symbolic"},
    {"checkmark", "object-select-symbolic"},
    // The two-panel layout's toolbar and panels.
    {"folder.badge.plus", "folder-new-symbolic"},
    {"doc.badge.plus", "document-new-symbolic"},
    {"equal.square", "vorel-equal-square-symbolic"}, // not in the theme: our own drawing
    {"square.split.2x1", "view-dual-symbolic"},
    {"arrow.turn.left.up", "go-up-symbolic"},
    // The folder compare's statuses.
    {"arrow.left.circle.fill", "go-previous-symbolic"},
    {"chevron.left.circle", "vorel-chevron-left-circle-symbolic"}, // not in the theme: our own drawing
    {"chevron.right.circle", "vorel-chevron-right-circle-symbolic"}, // not in the theme: our own drawing
    {"equal.circle", "vorel-equal-circle-symbolic"}, // not in the theme: our own drawing
    // Backups.
    {"pin.fill", "view-pin-symbolic"},
    {"arrow.down.app", "document-import-symbolic"},
};

// Own drawings, 16 × 16, for the symbols a drawn folder or a badge shows,
// used when the theme has no icon for them.
constexpr SymbolEntry ownSvgs[] = {
    {"house.fill", R"(<path d="M8 1 1 7.5h2V15h4v-4h2v4h4V7.5h2z"/>)"},
    {"square.grid.2x2.fill", R"(<path d="M1 1h6v6H1zM9 1h6v6H9zM1 9h6v6H1zM9 9h6v6H9z"/>)"},
    {"menubar.dock.rectangle", R"(<path d="M1 2h14v12H1zm1 1v9h12V3zm1 10h10v-1H3z" fill-rule="evenodd"/><path d="M2 3h12v2H2z"/>)"},
    {"doc.text.fill", R"(<path d="M3 1h7l3 3v11H3zm2 6v1h6V7zm0 2v1h6V9zm0 2v1h4v-1z" fill-rule="evenodd"/>)"},
    {"arrow.down.circle.fill", R"(<path d="M8 1a7 7 0 1 0 0 14A7 7 0 0 0 8 1zM7 4h2v5h2.5L8 12.5 4.5 9H7z" fill-rule="evenodd"/>)"},
    {"photo.fill", R"(<path d="M1 3h14v10H1zm2 8h10l-3-4-2 2.5L6.5 8z" fill-rule="evenodd"/><circle cx="11.5" cy="5.5" r="1"/>)"},
    {"music.note", R"(<path d="M6 2v8.3A2.5 2.5 0 1 0 7.5 12.5V5.5L13 4v4.8A2.5 2.5 0 1 0 14.5 11V1z"/>)"},
    {"film.fill", R"(<path d="M1 2h14v12H1zm1 1v2h2V3zm0 4v2h2V7zm0 4v2h2v-2zm10-8v2h2V3zm0 4v2h2V7zm0 4v2h2v-2z" fill-rule="evenodd"/>)"},
    {"person.2.fill", R"(<circle cx="5.5" cy="5" r="2.5"/><circle cx="11" cy="5.5" r="2"/><path d="M1 14c0-3 2-5 4.5-5S10 11 10 14zM10.5 14c0-2-.6-3.5-1.5-4.4.6-.4 1.2-.6 2-.6 2.2 0 4 1.8 4 5z"/>)"},
    {"building.columns.fill", R"(<path d="M8 1 1 4.5V6h14V4.5zM2 7h2v6H2zm5 0h2v6H7zm5 0h2v6h-2zM1 14h14v1H1z"/>)"},
    {"icloud.and.arrow.down", R"(<path d="M4.5 13A3.5 3.5 0 0 1 4 6.03 4.5 4.5 0 0 1 12.7 6.2 3.4 3.4 0 0 1 12 13zM7.25 6v4H5.5L8 12.5 10.5 10H8.75V6z" fill-rule="evenodd"/>)"},
    {"circle.fill", R"(<circle cx="8" cy="8" r="5.5"/>)"},
    {"circle", R"(<path d="M8 2.5a5.5 5.5 0 1 0 0 11 5.5 5.5 0 0 0 0-11zm0 1.5a4 4 0 1 1 0 8 4 4 0 0 1 0-8z" fill-rule="evenodd"/>)"},
    {"equal.square", R"(<path d="M1.5 1.5h13v13h-13zm1.5 1.5v10h10V3zm2 2.5h6V7H5zm0 3.5h6v1.5H5z" fill-rule="evenodd"/>)"},
    {"chevron.left.circle", R"(<path d="M8 1a7 7 0 1 0 0 14A7 7 0 0 0 8 1zm0 1.5a5.5 5.5 0 1 1 0 11 5.5 5.5 0 0 1 0-11z" fill-rule="evenodd"/><path d="M9.3 4.5 10.4 5.6 8 8l2.4 2.4-1.1 1.1L5.8 8z"/>)"},
    {"chevron.right.circle", R"(<path d="M8 1a7 7 0 1 0 0 14A7 7 0 0 0 8 1zm0 1.5a5.5 5.5 0 1 1 0 11 5.5 5.5 0 0 1 0-11z" fill-rule="evenodd"/><path d="M6.7 4.5 5.6 5.6 8 8l-2.4 2.4 1.1 1.1L10.2 8z"/>)"},
    {"equal.circle", R"(<path d="M8 1a7 7 0 1 0 0 14A7 7 0 0 0 8 1zm0 1.5a5.5 5.5 0 1 1 0 11 5.5 5.5 0 0 1 0-11z" fill-rule="evenodd"/><path d="M5 5.75h6v1.5H5zm0 3h6v1.5H5z"/>)"},
    {"lock.fill", R"(<path d="M4 7V5a4 4 0 0 1 8 0v2h1v8H3V7zm2 0h4V5a2 2 0 0 0-4 0z" fill-rule="evenodd"/>)"},
    {"rectangle.split.3x1", R"(<path d="M1 2h14v12H1zm1.5 1.5v9h2.7v-9zm4.2 0v9h2.6v-9zm4.1 0v9h2.7v-9z" fill-rule="evenodd"/>)"},
};

// Wraps the stored shapes in a 16 by 16 svg element, the grid their coordinates are written for.
// The shapes set no colour, so they come out in SVG's default black, which is enough for tinted(),
// where only coverage counts. The result is empty for a symbol without a drawing.
QString ownSvg(const QString& symbol)
{
    for (const SymbolEntry& entry : ownSvgs)
        if (symbol == QLatin1String(entry.symbol))
            return QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">%1</svg>)")
                .arg(QLatin1String(entry.iconName));
    return {};
}

// Looks a name up in the theme once and keeps the answer under the name asked for, a null icon
// included, so a name the theme lacks is not searched for again at each paint.
QIcon themeIcon(const QString& name)
{
    SymbolImage::ensureIconTheme();
    static QHash<QString, QIcon> cache;
    auto found = cache.constFind(name);
    if (found != cache.constEnd())
        return *found;
    QIcon icon = QIcon::fromTheme(name);
    // A theme without the symbolic variant may still have the plain icon. The 9 characters dropped
    // are the suffix itself: user-home-symbolic becomes user-home.
    if (icon.isNull() && name.endsWith(QLatin1String("-symbolic")))
        icon = QIcon::fromTheme(name.chopped(9));
    cache.insert(name, icon);
    return icon;
}

} // namespace

namespace SymbolImage {

// The first matching row wins. exclamationmark.circle.fill is listed twice with the same icon, so
// a change to the second row alone would have no effect. Several symbols may share an icon: lock
// and lock.fill both give changes-prevent-symbolic.
QString themeIconName(const QString& symbol)
{
    for (const SymbolEntry& entry : symbolTable)
        if (symbol == QLatin1String(entry.symbol))
            return QString::fromLatin1(entry.iconName);
    return {};
}

// Runs the full lookup, so a row in symbolTable is not enough by itself, and a call costs as much
// as icon(), including the rendering of a built-in drawing.
bool exists(const QString& symbol)
{
    return !icon(symbol).isNull();
}

// An unknown symbol gives a null icon. A built-in drawing is rendered again on each call, as only
// theme lookups are cached; a symbol with neither gets the theme's answer back as it is.
QIcon icon(const QString& symbol)
{
    const QString name = themeIconName(symbol);
    if (name.isEmpty())
        return {};
    QIcon fromTheme = themeIcon(name);
    // An icon can be non-null and still offer no sizes; it would have nothing to paint, so it
    // counts as missing here.
    if (!fromTheme.isNull() && !fromTheme.availableSizes().isEmpty())
        return fromTheme;
    const QString svg = ownSvg(symbol);
    if (svg.isEmpty())
        return fromTheme;
    // The renderer fits the 16 by 16 drawing to the whole image, so one SVG unit covers 4 pixels:
    // the circle of radius 5.5 comes out 44 pixels wide.
    QSvgRenderer renderer(svg.toUtf8());
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents. The uncovered part must be transparent, since tinted()
    // reads the shape from the alpha channel.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

// Draws the icon, then replaces its colours with the tint while keeping its alpha, so a
// full-colour theme icon becomes a one-colour silhouette. The result is null for an empty size or
// an unknown symbol, and callers have to check for that, as the folder painter does.
QImage tinted(const QString& symbol, QSize pixels, const QColor& tint)
{
    if (pixels.isEmpty())
        return {};
    const QIcon source = icon(symbol);
    if (source.isNull())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    source.paint(&painter, QRect(QPoint(0, 0), pixels));
    // Set only after the icon is painted, because SourceIn scales the fill by the alpha already in
    // the image. An edge pixel at alpha 0.5 under a tint of alpha 0.9 ends at 0.45; untouched
    // pixels stay at 0.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), tint);
    painter.end();
    return image;
}

// May be called before each lookup: the work is done once per process, and a second thread
// arriving meanwhile waits until it is finished. Icon folders created later are not added.
void ensureIconTheme()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Some platforms (offscreen, minimal) give no search paths at all.
        QStringList paths = QIcon::themeSearchPaths();
        QStringList dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
        dataDirs.append(QStringLiteral("/usr/share"));
        for (const QString& dir : dataDirs) {
            const QString icons = dir + QStringLiteral("/icons");
            // New folders go behind the paths Qt already has, so those keep precedence. The user's
            // own data folder is listed first, so ~/.local/share/icons is added ahead of
            // /usr/share/icons. The contains test drops repeats, such as a /usr/share that was in
            // the list already.
            if (!paths.contains(icons) && QFileInfo(icons).isDir())
                paths.append(icons);
        }
        QIcon::setThemeSearchPaths(paths);
        const QString theme = QIcon::themeName();
        // hicolor is the common last-resort theme and holds mostly applications' own icons, so it
        // is treated like no theme at all. Another theme set by the desktop is kept.
        if (theme.isEmpty() || theme == QLatin1String("hicolor"))
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        // Applies also when the desktop's theme is kept: a name missing there is then looked up in
        // Adwaita.
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    });
}

} // namespace SymbolImage

// Works on a copy of the application font, so the family and other traits carry over and the
// application's own font is not changed.
QFont systemFont(double pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    // Qt accepts only pixel sizes above zero, so 0.3, which rounds to 0, becomes 1; 12.5 becomes
    // 13. The pixel size replaces a point size the font had.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(weight);
    return font;
}
