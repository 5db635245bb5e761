/*
 * Holds the drawer's list of local file URLs and mirrors it to the settings as plain paths. Edits
 * work on a copy of the list, hand it to setItems, which swaps it in and signals only on a real
 * difference, then call save. The signal therefore goes out before the settings are written.
 */
#include "ShelfModel.h"

#include "core/filemodel/FileMetadata.h"
#include "core/platform/UserDefaults.h"

#include <QDir>

namespace {

// The URL with "." and ".." segments (and doubled slashes) removed; links
// are not resolved. Empty for anything that is not a local file.
QUrl shelfStandardized(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    const QString path = url.toLocalFile();
    if (path.isEmpty())
        return {};
    // Gives two spellings of a path one form, which the duplicate check in add relies on:
    // "/a/./b//../c" becomes "/a/c".
    return QUrl::fromLocalFile(QDir::cleanPath(path));
}

bool shelfItemExists(const QUrl& url)
{
    return url.isValid() && FileMetadata::exists(url);
}

} // namespace

ShelfModel::ShelfModel(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
{
    const QStringList paths = defaults_.stringListValue(QString::fromLatin1(itemsKey)).value_or(QStringList());
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        const QUrl url = QUrl::fromLocalFile(path);
        if (shelfItemExists(url))
            items_.append(url);
    }
}

ShelfModel& ShelfModel::shared()
{
    // Never deleted, so the reference stays valid while other statics are destroyed at exit.
    static ShelfModel* model = new ShelfModel(UserDefaults::standard());
    return *model;
}

void ShelfModel::add(const QList<QUrl>& urls)
{
    QList<QUrl> items = items_;
    for (const QUrl& given : urls) {
        const QUrl url = shelfStandardized(given);
        // Checking the growing copy, not items_, also drops duplicates within `urls`.
        if (!shelfItemExists(url) || items.contains(url))
            continue;
        items.append(url);
    }
    setItems(std::move(items));
    save();
}

void ShelfModel::remove(const QUrl& url)
{
    QList<QUrl> items = items_;
    items.removeAll(url);
    setItems(std::move(items));
    save();
}

void ShelfModel::removeAll()
{
    setItems({});
    save();
}

void ShelfModel::removeMissing()
{
    QList<QUrl> kept;
    for (const QUrl& url : items_)
        if (shelfItemExists(url))
            kept.append(url);
    // The filter keeps the order, so equal lists mean that no file was missing.
    if (kept == items_)
        return;
    setItems(std::move(kept));
    save();
}

void ShelfModel::save()
{
    QStringList paths;
    paths.reserve(items_.size());
    for (const QUrl& url : items_)
        paths.append(url.toLocalFile());
    defaults_.setStringList(QString::fromLatin1(itemsKey), paths);
}

bool ShelfModel::transferAll(const Transfer& transfer, TransferKind kind)
{
    // A copy, so the list handed over stays intact if items_ changes during the call.
    const QList<QUrl> handed = items_;
    if (!transfer || !transfer(handed, kind))
        return false;
    if (kind == TransferKind::move)
        removeAll();
    return true;
}

void ShelfModel::setItems(QList<QUrl> items)
{
    if (items == items_)
        return;
    items_ = std::move(items);
    Q_EMIT itemsChanged();
}
