/*
 * Builds the sidebar's rows from the stored settings, the tags and a VolumeSource, and keeps them
 * as lists that views read. Each rebuild makes new lists, compares them with the kept ones and
 * signals only on a difference. Edits to favourites never touch favorites_ directly: they rewrite
 * the stored paths and call reload(), which reads them back. The stored list can hold paths that
 * are not shown, so positions in the sidebar have to be translated before they are used on it.
 */
#include "SidebarModel.h"

#include "app/fileops/Tags.h"
#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/FinderTags.h"
#include "core/filemodel/StandardizedURL.h"
#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "app/network/NetworkFavorites.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/AppPaths.h"
#include "core/platform/GvfsMounts.h"
#include "core/platform/MountEvents.h"
#include "core/platform/Trash.h"
#include "core/platform/UserDefaults.h"
#include "app/platform/AlertPresenter.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPalette>
#include <QPointer>
#include <QTimer>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The one source for both directions of the name mapping and for the order of allItems(). The
// names are written to the settings, so changing one makes an already stored choice unreadable,
// and an item without an entry here could not be stored as hidden.
constexpr std::pair<SidebarModel::Item, const char*> sidebarItemNames[] = {
    {SidebarModel::Item::recents, "recents"},         {SidebarModel::Item::airDrop, "airDrop"},
    {SidebarModel::Item::tags, "tags"},               {SidebarModel::Item::iCloudDrive, "iCloudDrive"},
    {SidebarModel::Item::computer, "computer"},       {SidebarModel::Item::hardDisks, "hardDisks"},
    {SidebarModel::Item::externalDisks, "externalDisks"}, {SidebarModel::Item::servers, "servers"},
    {SidebarModel::Item::trash, "trash"},
};

QString sidebarUserName()
{
    // The account name of the real user id; the last part of the home path serves when the account
    // has no entry or an empty name.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name && *entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return QFileInfo(AppPaths::home()).fileName();
}

// The standard folders a favourite can be, with their symbols.
QList<std::pair<QString, const char*>> sidebarStandardFolders()
{
    return {
        {AppPaths::desktop(), "menubar.dock.rectangle"}, {AppPaths::documents(), "doc"},
        {AppPaths::downloads(), "arrow.down.circle"},    {AppPaths::pictures(), "photo"},
        {AppPaths::music(), "music.note"},               {AppPaths::videos(), "film"},
    };
}

SidebarModel::Place sidebarVolumePlace(const QUrl& url, const QString& name, const char* symbol, bool network,
                                       bool ejectable)
{
    SidebarModel::Place place;
    place.url = url;
    place.name = name;
    place.symbol = QString::fromLatin1(symbol);
    place.role = SidebarModel::Place::Role::volume;
    place.isNetwork = network;
    place.isEjectable = ejectable;
    return place;
}

QStringList sidebarStoredServers()
{
    return UserDefaults::standard().stringListValue(QString::fromLatin1(favoriteServersKey)).value_or(QStringList());
}

} // namespace

QString SidebarModel::Place::id() const
{
    switch (role) {
    case Role::virtualLocation:
        return location.isTag() ? u"tag:"_s + location.tagName : u"recents:"_s;
    case Role::savedServer:
        return u"server:"_s + serverAddress;
    case Role::network:
        return u"network:"_s;
    case Role::airDrop:
        return u"airdrop:"_s;
    case Role::folder:
    case Role::volume:
        break;
    }
    // Folders and volumes are identified by path, so two such rows with the same path share an id.
    // The other roles return earlier because their URL does not tell them apart: the tag rows all
    // point at the home folder.
    return url.path();
}

QList<SidebarModel::Item> SidebarModel::allItems()
{
    QList<Item> items;
    for (const auto& [item, name] : sidebarItemNames)
        items.append(item);
    return items;
}

QString SidebarModel::itemName(Item item)
{
    for (const auto& [known, name] : sidebarItemNames)
        if (known == item)
            return QString::fromLatin1(name);
    return {};
}

std::optional<SidebarModel::Item> SidebarModel::itemNamed(const QString& name)
{
    for (const auto& [item, known] : sidebarItemNames)
        if (name == QLatin1StringView(known))
            return item;
    return std::nullopt;
}

SidebarModel::SidebarModel(VolumeSource source, QObject* parent)
    : QObject(parent)
    , source_(std::move(source))
{
    // Must come before reload(), which asks isHidden() for each section. A stored name that
    // itemNamed() does not know is skipped here, and the next setHidden() writes the list without
    // it.
    const QStringList hidden =
        UserDefaults::standard().stringListValue(QString::fromLatin1(hiddenItemsKey)).value_or(QStringList());
    for (const QString& name : hidden)
        if (const std::optional<Item> item = itemNamed(name))
            hiddenItems_.insert(*item);
    reload();

    AppNotifications& notifications = AppNotifications::shared();
    connect(&notifications, &AppNotifications::tagsChanged, this, &SidebarModel::reloadTags);
    connect(&notifications, &AppNotifications::networkFavoritesChanged, this, &SidebarModel::reloadVolumes);
}

SidebarModel& SidebarModel::shared()
{
    static SidebarModel* model = [] {
        auto* made = new SidebarModel(systemVolumeSource());
        // Mounts made by the desktop (GIO) and any other mount of the system.
        QPointer<SidebarModel> weak(made);
        // The observer holds a weak pointer, and the zero timer moves the rebuild out of
        // GvfsMounts' callback into the event loop.
        GvfsMounts::addObserver([weak] {
            if (weak)
                QTimer::singleShot(0, weak, &SidebarModel::reloadVolumesTwice);
        });
        connect(&MountEvents::shared(), &MountEvents::mountsChanged, made, &SidebarModel::reloadVolumesTwice);
        return made;
    }();
    return *model;
}

void SidebarModel::reloadVolumesTwice()
{
    reloadVolumes();
    // The timer is bound to this object, so a model destroyed meanwhile is not called. Several
    // calls in a row each schedule their own second read; the comparison in reloadVolumes() keeps
    // unchanged results silent.
    QTimer::singleShot(settleMilliseconds, this, &SidebarModel::reloadVolumes);
}

QStringList SidebarModel::favoritePaths()
{
    return UserDefaults::standard().stringListValue(QString::fromLatin1(favoritesKey)).value_or(defaultFavorites());
}

QStringList SidebarModel::defaultFavorites()
{
    QStringList paths;
    for (const QString& path : {AppPaths::desktop(), AppPaths::documents(), AppPaths::downloads(), AppPaths::home(),
                                AppPaths::pictures(), AppPaths::music(), AppPaths::videos()})
        if (!path.isEmpty())
            paths.append(path);
    return paths;
}

SidebarModel::Place SidebarModel::favoritePlace(const QUrl& folder)
{
    Place place;
    place.url = folder;
    place.role = Place::Role::folder;
    const QString path = folder.toLocalFile();
    const QString home = QDir::cleanPath(AppPaths::home());
    // Cleaned paths are compared so that a trailing slash or a "." part does not hide the match.
    // Home is tested first because it shows the user's name rather than the folder's.
    if (QDir::cleanPath(path) == home) {
        place.name = sidebarUserName();
        place.symbol = u"house"_s;
        return place;
    }
    const QString name = QFileInfo(path).fileName();
    // The root folder "/" has no file name, so its path becomes the name.
    place.name = name.isEmpty() ? path : name;
    place.symbol = u"folder"_s;
    for (const auto& [standard, symbol] : sidebarStandardFolders())
        if (!standard.isEmpty() && QDir::cleanPath(standard) == QDir::cleanPath(path)) {
            place.symbol = QString::fromLatin1(symbol);
            break;
        }
    return place;
}

void SidebarModel::reload()
{
    QList<Place> favorites;
    for (const QString& path : favoritePaths()) {
        const QUrl url = QUrl::fromLocalFile(path);
        // A favourite whose folder is gone, such as one on an unmounted disk, is left out of the
        // list but stays stored, and shows again on a reload once the folder is back.
        if (!path.isEmpty() && FileMetadata::exists(url))
            favorites.append(favoritePlace(url));
    }
    QList<Place> iCloud;
    if (!isHidden(Item::iCloudDrive)) {
        const QString drive = AppPaths::home() + u"/Library/Mobile Documents/com~apple~CloudDocs"_s;
        if (QFileInfo::exists(drive)) {
            Place place;
            place.url = QUrl::fromLocalFile(drive);
            place.name = u"iCloud Drive"_s;
            place.symbol = u"icloud"_s;
            iCloud.append(place);
        }
    }
    // Compared before the assignments, and signalled after both, so a listener sees the two new
    // lists together. The iCloud row has no signal of its own and is announced through
    // favoritesChanged.
    const bool favoritesChanged = favorites != favorites_ || iCloud != iCloudPlaces_;
    favorites_ = favorites;
    iCloudPlaces_ = iCloud;
    if (favoritesChanged)
        Q_EMIT this->favoritesChanged();
    reloadTags();
    reloadVolumes();
}

void SidebarModel::reloadTags()
{
    QList<Place> tags;
    if (!isHidden(Item::tags)) {
        // System tags come first in the joined list that is deduplicated.
        for (const FinderTag& tag : FinderTags::deduplicated(systemTags() + customTags())) {
            Place place;
            // Only a stand-by URL: the row's meaning lies in its location, and its id is built
            // from the tag name.
            place.url = QUrl::fromLocalFile(AppPaths::home());
            place.name = tag.name;
            place.symbol = tag.color == FinderTag::Color::none ? u"circle"_s : u"circle.fill"_s;
            place.role = Place::Role::virtualLocation;
            place.location = VirtualLocation::tag(tag.name);
            place.tint = tagColor(static_cast<int>(tag.color));
            tags.append(place);
        }
    }
    if (tags == tags_)
        return;
    tags_ = tags;
    Q_EMIT tagsChanged();
}

void SidebarModel::reloadVolumes()
{
    QList<Place> network, root, external, internal;
    const QList<Volume> volumes = source_.volumes ? source_.volumes() : QList<Volume>();
    for (const Volume& volume : volumes) {
        if (!volume.url.isLocalFile() || !FileMetadata::exists(volume.url))
            continue;
        QString name = volume.name.value_or(QString());
        if (name.isEmpty()) {
            name = QFileInfo(volume.url.toLocalFile()).fileName();
            if (name.isEmpty())
                name = volume.url.toLocalFile();
        }
        // The order of these tests decides the group. Comparing an optional with == is false when
        // the value is absent, so unknown facts never select a branch: a volume with only
        // isInternal = false is external, while one with nothing known ends up internal. Network
        // comes first, so a removable network mount still counts as network.
        if (volume.isLocal == false)
            network.append(sidebarVolumePlace(volume.url, name, "server.rack", true, true));
        else if (volume.isRootFileSystem == true)
            root.append(sidebarVolumePlace(volume.url, name, "internaldrive", false, false));
        else if (volume.isRemovable == true || volume.isEjectable == true || volume.isInternal == false)
            external.append(sidebarVolumePlace(volume.url, name, "externaldrive", false, true));
        else
            internal.append(sidebarVolumePlace(volume.url, name, "internaldrive", false, false));
    }

    std::optional<Place> computer;
    if (!isHidden(Item::computer)) {
        QString host = source_.hostName ? source_.hostName() : QString();
        if (host.isEmpty())
            host = localized(u"Computer"_s);
        Place place = sidebarVolumePlace(QUrl::fromLocalFile(u"/"_s), host, "desktopcomputer", false, false);
        computer = place;
    }

    QList<Place> drives;
    if (!isHidden(Item::hardDisks))
        drives << root << internal;
    if (!isHidden(Item::externalDisks))
        drives << external;
    // Hiding this section removes the mounted network volumes as well as the saved servers.
    if (!isHidden(Item::servers)) {
        drives << network;
        for (const QString& address : sidebarStoredServers()) {
            const QUrl server(address, QUrl::StrictMode);
            // An address without a scheme, such as "nas/share", is passed over here but remains in
            // the settings.
            if (!server.isValid() || server.scheme().isEmpty())
                continue;
            if (source_.mountedVolume && source_.mountedVolume(server))
                continue;
            Place place;
            // No folder exists for an unmounted server, so the root stands in; id() uses the
            // address instead, which keeps these rows distinct.
            place.url = QUrl::fromLocalFile(u"/"_s);
            place.name = favoriteServerTitle(address);
            place.symbol = autoConnectFailures().contains(address) ? u"exclamationmark.triangle"_s : u"server.rack"_s;
            place.role = Place::Role::savedServer;
            place.serverAddress = address;
            place.isNetwork = true;
            place.tint = QApplication::palette().color(QPalette::PlaceholderText);
            drives.append(place);
        }
    }

    // Place compares all its fields, so a server whose symbol turns into the warning triangle also
    // counts as a change.
    if (computer == computer_ && drives == drives_)
        return;
    computer_ = computer;
    drives_ = drives;
    Q_EMIT volumesChanged();
}

void SidebarModel::setHidden(Item item, bool shown)
{
    if (shown)
        hiddenItems_.remove(item);
    else
        hiddenItems_.insert(item);
    QStringList names;
    // Walking allItems() instead of the set gives the stored names a fixed order, since a QSet has
    // none.
    for (const Item known : allItems())
        if (hiddenItems_.contains(known))
            names.append(itemName(known));
    UserDefaults::standard().setStringList(QString::fromLatin1(hiddenItemsKey), names);
    // Sent before reload(), so the kept lists are still the old ones at this point, while
    // recentsPlace(), airDropPlace() and trashPlace() already answer with the new state. Those
    // three have no list and no other signal here.
    Q_EMIT hiddenItemsChanged();
    reload();
}

qsizetype SidebarModel::storedIndex(qsizetype ofFavoriteAt, const QStringList& in) const
{
    if (ofFavoriteAt < 0 || ofFavoriteAt >= favorites_.size())
        return in.size();
    // With A, M, B stored and M not shown, position 1 is B, whose stored index is 2; using 1
    // directly would insert before M.
    const qsizetype index = in.indexOf(favorites_[ofFavoriteAt].url.toLocalFile());
    return index < 0 ? in.size() : index;
}

void SidebarModel::addFavorite(const QUrl& url, std::optional<qsizetype> at)
{
    const QUrl folder = StandardizedURL::url(url);
    if (!folder.isLocalFile() || !FileMetadata::isPlainFolder(folder))
        return;
    const QString path = folder.toLocalFile();
    QStringList paths = favoritePaths();
    // Checked against the stored paths, so a favourite that is stored but not shown is not added
    // twice.
    if (paths.contains(path))
        return;
    // Without a position, the count of shown favourites is passed, which storedIndex() turns into
    // the end of the stored list. When nothing was stored yet, paths starts as the default list,
    // and saving it fixes those defaults in the settings.
    paths.insert(storedIndex(at.value_or(favorites_.size()), paths), path);
    UserDefaults::standard().setStringList(QString::fromLatin1(favoritesKey), paths);
    reload();
}

void SidebarModel::removeFavorite(const QUrl& url)
{
    const QString path = url.toLocalFile();
    QStringList paths = favoritePaths();
    paths.removeAll(path);
    UserDefaults::standard().setStringList(QString::fromLatin1(favoritesKey), paths);
    reload();
}

// Works with paths rather than indexes, because the shown and the stored lists can differ. With A,
// B, C, D shown and stored, moving {0, 2} to 3 takes out A and C, finds D as the anchor and gives
// B, A, C, D.
void SidebarModel::moveFavorites(const QList<qsizetype>& from, qsizetype to)
{
    QStringList displayed;
    for (const Place& place : std::as_const(favorites_))
        displayed.append(place.url.toLocalFile());
    QList<qsizetype> positions = from;
    // Sorted and freed of duplicates, so the moved rows keep their shown order whatever order the
    // caller used, and none is inserted twice.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    QStringList moving;
    for (const qsizetype position : positions)
        if (position >= 0 && position < displayed.size())
            moving.append(displayed[position]);
    std::optional<QString> anchor;
    for (qsizetype index = std::max<qsizetype>(to, 0); index < displayed.size(); ++index)
        if (!moving.contains(displayed[index])) {
            anchor = displayed[index];
            break;
        }
    QStringList paths = favoritePaths();
    paths.removeIf([&](const QString& path) { return moving.contains(path); });
    // Looked up only after the moving paths are removed, since their removal shifts the index.
    // With no anchor the rows go to the end of the stored list, behind paths that are not shown.
    qsizetype insertAt = anchor ? paths.indexOf(*anchor) : -1;
    if (insertAt < 0)
        insertAt = paths.size();
    for (const QString& path : std::as_const(moving))
        paths.insert(insertAt++, path);
    UserDefaults::standard().setStringList(QString::fromLatin1(favoritesKey), paths);
    reload();
}

void SidebarModel::dropFavorite(const QUrl& url, qsizetype at)
{
    const QString path = StandardizedURL::path(url);
    for (qsizetype index = 0; index < favorites_.size(); ++index)
        if (StandardizedURL::path(favorites_[index].url) == path) {
            // The position passes through unchanged, as both this call and addFavorite() count in
            // shown favourites.
            moveFavorites({index}, at);
            return;
        }
    addFavorite(url, at);
}

std::function<void(const QString& message, const QString& detail)>& SidebarModel::ejectAlert()
{
    // Returned by reference, so assigning to the result replaces the alert for every later
    // failure.
    static std::function<void(const QString&, const QString&)> alert = [](const QString& message,
                                                                           const QString& detail) {
        presentAlertModally({message, detail, {}});
    };
    return alert;
}

void SidebarModel::ejectDidFinish(const std::optional<QString>& error, const QString& name)
{
    QPointer<SidebarModel> self(this);
    // Runs from the event loop after the caller has returned, hence the copies of the error and
    // the name. The reload comes before the alert, which is modal, so the rows are refreshed
    // before the user has to answer.
    QTimer::singleShot(0, this, [self, error, name] {
        if (!self)
            return;
        self->reloadVolumesTwice();
        if (error)
            ejectAlert()(TextFormat::format(localized(u"“%@” could not be ejected"_s), {name}), *error);
    });
}

std::optional<SidebarModel::Place> SidebarModel::recentsPlace() const
{
    if (isHidden(Item::recents))
        return std::nullopt;
    Place place;
    place.url = QUrl::fromLocalFile(AppPaths::home());
    place.name = localized(u"Recents"_s);
    place.symbol = u"clock"_s;
    place.role = Place::Role::virtualLocation;
    place.location = VirtualLocation::recents();
    return place;
}

QUrl SidebarModel::airDropAppURL()
{
    static const QUrl url =
        QUrl::fromLocalFile(u"/System/Library/CoreServices/Finder.app/Contents/Applications/AirDrop.app"_s);
    return url;
}

std::optional<SidebarModel::Place> SidebarModel::airDropPlace() const
{
    // The row depends on the application bundle being present at this path, not only on the
    // setting.
    if (isHidden(Item::airDrop) || !FileMetadata::exists(airDropAppURL()))
        return std::nullopt;
    Place place;
    place.url = airDropAppURL();
    place.name = u"AirDrop"_s;
    place.symbol = u"dot.radiowaves.left.and.right"_s;
    place.role = Place::Role::airDrop;
    return place;
}

std::optional<SidebarModel::Place> SidebarModel::trashPlace() const
{
    if (isHidden(Item::trash))
        return std::nullopt;
    Place place;
    // In a freedesktop.org trash folder the trashed items lie in "files", beside the "info" folder
    // with their records. The role stays folder, so this row's id is its path.
    place.url = QUrl::fromLocalFile(QFile::decodeName(Trash::homeTrash()) + u"/files"_s);
    place.name = localized(u"Trash"_s);
    place.symbol = u"trash"_s;
    return place;
}
