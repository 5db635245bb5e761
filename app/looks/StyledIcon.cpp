/*
 * Picks an icon for a file by trying a fixed order of cases, and paints folders itself. Both
 * styledIcon overloads try the network share first, then the plain folder, then the icon theme by
 * file type. Folder requests end in drawnStyleIcon, which caches an icon whose engine calls
 * DrawnFolder::paint only when it is painted; theme requests end in workspaceIcon, which has its
 * own cache and lock. When the theme yields nothing, workspaceIcon takes the drawn folders' lock
 * while holding its own, and that order must stay.
 */
#include "StyledIcon.h"

#include "app/looks/SymbolImage.h"

#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/FileTypeLookup.h"
#include "core/filemodel/StandardizedURL.h"
#include "core/network/NetworkVolumes.h"
#include "core/platform/AppPaths.h"
#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"
#include "core/platform/MountTable.h"

#include <QDir>
#include <QHash>
#include <QIconEngine>
#include <QLinearGradient>
#include <QMimeDatabase>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>

namespace {

QColor componentColor(double r, double g, double b, double a = 1)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

struct FolderColors {
    QColor back, frontStart, frontEnd, symbol;
};

const FolderColors& yellowColors()
{
    static const FolderColors colors{componentColor(0.91, 0.66, 0.16), componentColor(1, 0.85, 0.4),
                                     componentColor(0.99, 0.77, 0.22), componentColor(0.72, 0.48, 0.05, 0.9)};
    return colors;
}

const FolderColors& blueColors()
{
    static const FolderColors colors{componentColor(0.2, 0.52, 0.9), componentColor(0.45, 0.78, 1),
                                     componentColor(0.27, 0.62, 0.96), componentColor(0.08, 0.33, 0.68, 0.9)};
    return colors;
}

struct RetroColors {
    QColor tab, body, band;
};

const RetroColors& retroWindowsColors()
{
    static const RetroColors colors{QColor(0xC8C864), QColor(0xFFFF99), QColor(0xE6E67A)};
    return colors;
}

const RetroColors& retroMacColors()
{
    static const RetroColors colors{QColor(0x9999CC), QColor(0xCCCCFF), QColor(0xB3B3EE)};
    return colors;
}

// The rectangles are fractions of the side s, so the folder scales with its square. The tab
// reaches down to 0.30 and the body starts at 0.28, so the body has to be filled second to cover
// the overlap; the band ends at 0.84, level with the body's bottom edge.
void paintRetro(QPainter& painter, double x0, double y0, double s, const RetroColors& colors)
{
    const QRectF tab(x0 + 0.08 * s, y0 + 0.2 * s, 0.34 * s, 0.1 * s);
    const QRectF body(x0 + 0.08 * s, y0 + 0.28 * s, 0.84 * s, 0.56 * s);
    const QRectF band(x0 + 0.08 * s, y0 + 0.62 * s, 0.84 * s, 0.22 * s);
    painter.fillRect(tab, colors.tab);
    painter.fillRect(body, colors.body);
    painter.fillRect(band, colors.band);
    QPen pen(Qt::black);
    // The outline grows with the folder but stays at least 1 wide: side 16 gives 1, side 64 gives
    // 2.
    pen.setWidthF(qMax(1.0, s / 32));
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(tab);
    painter.drawRect(body);
}

// Paints from back to front: tab and back panel in one colour so that they merge, then the front
// panel with its gradient, which leaves a strip of the back visible from 0.23 to 0.33. The symbol
// goes last, on the front panel.
void paintModern(QPainter& painter, double x0, double y0, double s, const FolderColors& colors,
                 const std::optional<QString>& symbol)
{
    painter.setPen(Qt::NoPen);
    QPainterPath tab;
    tab.addRoundedRect(QRectF(x0 + 0.06 * s, y0 + 0.16 * s, 0.4 * s, 0.16 * s), 0.05 * s, 0.05 * s);
    painter.fillPath(tab, colors.back);
    QPainterPath back;
    back.addRoundedRect(QRectF(x0 + 0.06 * s, y0 + 0.23 * s, 0.88 * s, 0.63 * s), 0.06 * s, 0.06 * s);
    painter.fillPath(back, colors.back);
    const QRectF frontRect(x0 + 0.06 * s, y0 + 0.33 * s, 0.88 * s, 0.53 * s);
    QPainterPath front;
    front.addRoundedRect(frontRect, 0.06 * s, 0.06 * s);
    QLinearGradient gradient(frontRect.topLeft(), frontRect.bottomLeft());
    gradient.setColorAt(0, colors.frontStart);
    gradient.setColorAt(1, colors.frontEnd);
    painter.fillPath(front, gradient);

    if (!symbol || symbol->isEmpty())
        return;
    const QRectF box(x0 + 0.34 * s, y0 + 0.45 * s, 0.32 * s, 0.3 * s);
    // Symbols are square; render at the device's pixel size for sharpness.
    const double side = 1;
    // With side at 1 the factor is the shorter side of the box, so the symbol gets the largest
    // centred square. For s = 64 the box is 20.48 by 19.2 and the target 19.2 by 19.2.
    const double factor = std::min(box.height() / std::max(1.0, side), box.width() / std::max(1.0, side));
    const QSizeF drawn(side * factor, side * factor);
    const QRectF target(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2, drawn.width(),
                        drawn.height());
    const double scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QTransform& world = painter.worldTransform();
    // The target is in logical units, so the painter's scale and the device pixel ratio are
    // multiplied in before the image is made: 19.2 at a ratio of 2 gives 38.4, rounded up to 39
    // pixels.
    const double zoom = std::max(std::abs(world.m11()), std::abs(world.m22())) * scale;
    const QSize pixels(qMax(1, qCeil(target.width() * zoom)), qMax(1, qCeil(target.height() * zoom)));
    const QImage image = SymbolImage::tinted(*symbol, pixels, colors.symbol);
    if (image.isNull())
        return;
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

// Kind and symbol are fixed when the engine is made, so an icon already handed out keeps the look
// it was made for; a new look needs a new icon from drawnStyleIcon. Mode and state are ignored, so
// a disabled or selected folder is drawn like a normal one.
class DrawnFolderEngine : public QIconEngine {
public:
    DrawnFolderEngine(DrawnFolder::Kind kind, std::optional<QString> symbol) : kind_(kind), symbol_(std::move(symbol))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        DrawnFolder::paint(*painter, rect, kind_, symbol_);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        painter.end();
        return QPixmap::fromImage(image);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new DrawnFolderEngine(kind_, symbol_); }
    QString key() const override { return QStringLiteral("DrawnFolderEngine"); }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(64, 64)}; }

private:
    DrawnFolder::Kind kind_;
    std::optional<QString> symbol_;
};

QMutex& drawnCacheLock()
{
    static QMutex lock;
    return lock;
}

QHash<QString, QIcon>& drawnCache()
{
    static QHash<QString, QIcon> cache;
    return cache;
}

QString homePath()
{
    return QDir::cleanPath(AppPaths::home());
}

QString cleanedFolderPath(const QString& path)
{
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

bool isMountPointPath(const QUrl& url)
{
    const QByteArray path = LocalURL::path(url);
    return path == "/" || MountTable::isMountPoint(path);
}

QIcon fileTypeIcon(const QUrl& url, ItemKind kind, FileType type)
{
    const QByteArray raw = LocalURL::path(url);
    const qsizetype slash = raw.lastIndexOf('/');
    const QByteArray name = slash < 0 ? raw : raw.mid(slash + 1);
    const FileTypeInfo info = FileTypeLookup::forItem(name, kind, type);
    const QString fallback = kind == ItemKind::folder || kind == ItemKind::package
                                 ? QStringLiteral("folder")
                                 : QStringLiteral("text-x-generic");
    // The kind is checked as well because a mount point can also be a single file, as with a bind
    // mount; such a file keeps the icon of its type.
    if (isMountPointPath(url) && kind == ItemKind::folder)
        return workspaceIcon(QStringLiteral("drive-harddisk"), fallback);
    return workspaceIcon(info.iconName, fallback);
}

} // namespace

namespace DrawnFolder {

Kind kind(RuduzovaStyle style)
{
    switch (style) {
    case RuduzovaStyle::windows95:
        return Kind::retroWindows;
    case RuduzovaStyle::macOS9:
        return Kind::retroMac;
    case RuduzovaStyle::macOSX:
    case RuduzovaStyle::macOS:
    case RuduzovaStyle::finder:
        return Kind::blue;
    // Covers windowsXP, windows7, windows10 and windows11; a look added to the enumeration lands
    // here too unless it gets its own case.
    default:
        return Kind::yellow;
    }
}

QString cacheKey(RuduzovaStyle style, const std::optional<QString>& symbol)
{
    QString prefix;
    switch (kind(style)) {
    case Kind::retroWindows:
        prefix = QStringLiteral("windows95|");
        break;
    case Kind::retroMac:
        prefix = QStringLiteral("macOS9|");
        break;
    case Kind::blue:
        prefix = QStringLiteral("blue|");
        break;
    case Kind::yellow:
        break;
    }
    return prefix + symbol.value_or(QString());
}

void paint(QPainter& painter, const QRectF& rect, Kind kind, const std::optional<QString>& symbol)
{
    // A rectangle of 100 by 60 at the origin gives side 60, x0 = 20 and y0 = 0.
    const double s = std::min(rect.width(), rect.height());
    const double x0 = rect.center().x() - s / 2;
    const double y0 = rect.center().y() - s / 2;
    switch (kind) {
    case Kind::retroWindows:
        paintRetro(painter, x0, y0, s, retroWindowsColors());
        break;
    case Kind::retroMac:
        paintRetro(painter, x0, y0, s, retroMacColors());
        break;
    case Kind::yellow:
        paintModern(painter, x0, y0, s, yellowColors(), symbol);
        break;
    case Kind::blue:
        paintModern(painter, x0, y0, s, blueColors(), symbol);
        break;
    }
}

} // namespace DrawnFolder

QIcon workspaceIcon(const QString& iconName, const QString& fallback)
{
    // Done before the lookup, since a miss made without the search paths would stay cached as a
    // fallback.
    SymbolImage::ensureIconTheme();
    static QMutex lock;
    static QHash<QString, QIcon> cache;
    const QString key = iconName + QLatin1Char('\n') + fallback;
    QMutexLocker guard(&lock);
    auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    QIcon icon = QIcon::fromTheme(iconName);
    if (icon.isNull())
        icon = QIcon::fromTheme(fallback);
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    // The last resort is drawn by the application, so the result does not depend on an installed
    // theme. drawnStyleIcon does not call back into this function, so holding the lock across the
    // call cannot deadlock.
    if (icon.isNull())
        icon = drawnStyleIcon(std::nullopt);
    cache.insert(key, icon);
    return icon;
}

QIcon drawnStyleIcon(const std::optional<QString>& symbol)
{
    const RuduzovaStyle style = RuduzovaStyle::currentStyle();
    const QString key = DrawnFolder::cacheKey(style, symbol);
    QMutexLocker guard(&drawnCacheLock());
    auto found = drawnCache().constFind(key);
    if (found != drawnCache().constEnd())
        return *found;
    QIcon icon(new DrawnFolderEngine(DrawnFolder::kind(style), symbol));
    drawnCache().insert(key, icon);
    return icon;
}

std::optional<QString> specialFolderSymbol(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = StandardizedURL::path(url);
    const QString home = homePath();
    // Home is tested first, so a user folder configured as the home folder itself still shows the
    // house.
    if (path == home)
        return QStringLiteral("house.fill");
    if (path == u"/usr/share/applications" || path == home + u"/.local/share/applications")
        return QStringLiteral("square.grid.2x2.fill");
    const struct {
        QString folder;
        const char* symbol;
    } wellKnown[] = {
        {cleanedFolderPath(AppPaths::desktop()), "menubar.dock.rectangle"},
        {cleanedFolderPath(AppPaths::documents()), "doc.text.fill"},
        {cleanedFolderPath(AppPaths::downloads()), "arrow.down.circle.fill"},
        {cleanedFolderPath(AppPaths::pictures()), "photo.fill"},
        {cleanedFolderPath(AppPaths::music()), "music.note"},
        {cleanedFolderPath(AppPaths::videos()), "film.fill"},
        {cleanedFolderPath(AppPaths::userDir(QStringLiteral("PUBLICSHARE"))), "person.2.fill"},
    };
    // Folders that are not set are passed over. When two are set to the same path, the earlier row
    // gives the symbol.
    for (const auto& entry : wellKnown)
        if (!entry.folder.isEmpty() && entry.folder != home && path == entry.folder)
            return QString::fromLatin1(entry.symbol);
    return std::nullopt;
}

bool isVolumeOrRoot(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    return StandardizedURL::path(url) == u"/" || isMountPointPath(url);
}

QIcon shareIcon(const QUrl& url)
{
    // Tested before the plain folder, because a mount point may pass as a folder too and would
    // then lose its volume icon.
    if (NetworkVolumes::shared().isMountPoint(url))
        return workspaceIcon(QStringLiteral("folder-remote"), QStringLiteral("drive-harddisk"));
    if (FileMetadata::isPlainFolder(url))
        return drawnStyleIcon(std::nullopt);
    static const QMimeDatabase database;
    // MatchExtension looks at the name alone, so no content is fetched over the network: photo.jpg
    // gives image/jpeg, whose icon is image-jpeg with image-x-generic as the fallback.
    const QMimeType type = database.mimeTypeForFile(url.fileName(), QMimeDatabase::MatchExtension);
    if (type.isDefault())
        return workspaceIcon(QStringLiteral("application-x-generic"), QStringLiteral("text-x-generic"));
    return workspaceIcon(type.iconName(), type.genericIconName());
}

QIcon styledIcon(const QUrl& url)
{
    // Comes first so that items on a share leave before the status query below, which could wait
    // on the network.
    if (NetworkVolumes::shared().isOnShare(url))
        return shareIcon(url);
    if (FileMetadata::isPlainFolder(url) && !isVolumeOrRoot(url))
        return drawnStyleIcon(specialFolderSymbol(url));
    const auto status = FileStat::of(LocalURL::path(url));
    const QByteArray raw = LocalURL::path(url);
    // When the status query fails, for example because the item is gone, it is treated as a file
    // of unknown type and still gets an icon.
    const ItemKind kind = status ? itemKindOf(*status, raw.mid(raw.lastIndexOf('/') + 1)) : ItemKind::file;
    return fileTypeIcon(url, kind, status ? status->type : FileType::Unknown);
}

QIcon styledIcon(const FileItem& item)
{
    if (NetworkVolumes::shared().isOnShare(item.url))
        return shareIcon(item.url);
    if (item.kind == ItemKind::folder && !isVolumeOrRoot(item.url))
        return drawnStyleIcon(specialFolderSymbol(item.url));
    FileType type = FileType::Regular;
    switch (item.kind) {
    case ItemKind::folder:
    case ItemKind::package:
        type = FileType::Directory;
        break;
    case ItemKind::symlink:
        type = FileType::Symlink;
        break;
    default:
        break;
    }
    return fileTypeIcon(item.url, item.kind, type);
}
