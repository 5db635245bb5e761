// The sidebar's context menus, drops and drags, and eject.
#include "SidebarView.h"

#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/fileops/Tags.h"
#include "app/explorer/FileOperationsController.h"
#include "app/localization/Localization.h"
#include "app/network/NetworkFavorites.h"
#include "app/network/NetworkMounter.h"
#include "core/network/NetworkVolumes.h"
#include "app/platform/Pasteboard.h"
#include "app/platform/ShowInFileManager.h"
#include "core/platform/UserDefaults.h"
#include "app/search/SavedSearches.h"

#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

using Place = SidebarModel::Place;
using Role = SidebarModel::Place::Role;

QStringList sidebarStringList(const char* key)
{
    // A key that was never stored reads as an empty list, so a server counts as neither favourite
    // nor automatic until it is added.
    return UserDefaults::standard().stringListValue(QString::fromLatin1(key)).value_or(QStringList());
}

} // namespace

std::optional<QString>& SidebarList::draggedFavoritePath()
{
    // Carries the path from the start of a favourite's drag to its drop. A drag that is dropped
    // elsewhere or cancelled leaves it set until the next one, so a value here does not prove that
    // a favourite is being dragged now.
    static std::optional<QString> path;
    return path;
}

// -- Menus

void SidebarList::serverMenu(QMenu& menu, const QString& address)
{
    // Both states are read while the menu is filled; they choose the label, and the action then
    // sets the opposite of what was read.
    const bool favorite = sidebarStringList(favoriteServersKey).contains(address);
    menu.addAction(localized(favorite ? u"Remove from Favorite Servers"_s : u"Add to Favorite Servers"_s),
                   [address, favorite] { setFavoriteServer(address, !favorite); });
    // Connecting at the start is offered for favourite servers only.
    if (!favorite)
        return;
    const bool automatic = sidebarStringList(autoConnectServersKey).contains(address);
    menu.addAction(localized(automatic ? u"Do Not Connect When the App Starts"_s : u"Connect When the App Starts"_s),
                   [address, automatic] { setAutoConnect(address, !automatic); });
}

void SidebarList::placeMenu(QMenu& menu, const Place& place)
{
    // A saved server is an address without a folder behind it, so the entries that need a URL are
    // left out.
    if (place.role == Role::savedServer) {
        serverMenu(menu, place.serverAddress);
        return;
    }
    // The actions run after this method has returned, by which time the list may be gone. They
    // hold a guarded pointer and copies of the values they need.
    QPointer<SidebarList> self(this);
    const QUrl url = place.url;
    menu.addAction(localized(u"Open in New Tab"_s), [self, url] {
        if (self && self->ruduzova_)
            self->tabs().addTab(url, QSet<QString>(), true);
    });
    menu.addAction(localized(u"Show in File Manager"_s), [url] { showItemsInFileManager({url}); });
    if (!place.isNetwork)
        return;
    // A network place is traced back to the share that contains it, so a mounted server gets the
    // same favourite entries as a saved one. Without a share or a server URL the menu ends before
    // them.
    const std::optional<NetworkVolumes::Share> share = NetworkVolumes::shared().shareContaining(place.url);
    if (!share)
        return;
    if (const std::optional<QUrl> server = share->serverURL()) {
        menu.addSeparator();
        serverMenu(menu, server->toString());
    }
}

void SidebarList::fillMenu(QMenu& menu, const Row& row)
{
    QPointer<SidebarList> self(this);
    // Favourite, drive and tag rows must carry a place, as it is read below without a test;
    // placeRow gives them one.
    switch (row.kind) {
    case RowKind::quickPlace:
        // Leaves the menu empty for recents and AirDrop, and an empty menu is not shown.
        if (row.place && row.place->role == Role::folder)
            placeMenu(menu, *row.place); // the cloud drive
        return;
    case RowKind::favorite: {
        placeMenu(menu, *row.place);
        menu.addSeparator();
        const QUrl url = row.place->url;
        menu.addAction(localized(u"Remove from Sidebar"_s), [self, url] {
            if (self)
                self->model_.removeFavorite(url);
        });
        return;
    }
    case RowKind::drive: {
        placeMenu(menu, *row.place);
        if (row.place->isEjectable) {
            menu.addSeparator();
            const Place place = *row.place;
            menu.addAction(localized(u"Eject"_s), [self, place] {
                if (self)
                    self->eject(place);
            });
        }
        return;
    }
    case RowKind::tag: {
        // Only the user's own tags have a menu.
        const QString name = row.place->name;
        bool custom = false;
        // Names are compared without regard to case, so a custom tag "Work" also matches a row
        // named "work".
        for (const FinderTag& tag : customTags())
            custom = custom || tag.name.compare(name, Qt::CaseInsensitive) == 0;
        if (!custom)
            return;
        menu.addAction(localized(u"Rename Tag…"_s), [name] { showRenameTagDialog(name); });
        menu.addAction(localized(u"Remove from Sidebar"_s), [name] { removeCustomTag(name); });
        return;
    }
    case RowKind::savedSearch: {
        const QList<SavedSearch>& items = SavedSearches::shared().items();
        // The index was stored when the row was built, and the list of searches may have become
        // shorter since.
        if (row.index < 0 || row.index >= items.size())
            return;
        const SavedSearch search = items[row.index];
        menu.addAction(localized(u"Rename…"_s), [search] { SavedSearches::shared().promptToRename(search); });
        menu.addAction(localized(u"Delete"_s), [search] { SavedSearches::shared().remove(search.id); });
        return;
    }
    case RowKind::trash:
        menu.addAction(localized(u"Empty Trash…"_s), [self] {
            if (self && self->ruduzova_)
                if (FileOperationsController* operations = self->ruduzova_->fileOperations)
                    operations->emptyTrash();
        });
        return;
    default:
        return;
    }
}

void SidebarList::eject(const Place& place)
{
    // Unmounting reports back through a callback, so the model is guarded and the name copied: the
    // row and its place may be gone by then.
    QPointer<SidebarModel> model(&model_);
    const QString name = place.name;
    NetworkMounter::unmount(place.url, !place.isNetwork, [model, name](const std::optional<QString>& error) {
        if (model)
            model->ejectDidFinish(error, name);
    });
}

// -- Drags and drops

QMimeData* SidebarList::favoriteDragData(const Place& favorite) const
{
    const QString path = favorite.url.toLocalFile();
    // acceptsFavoriteDrop and dropOnFavorites recognise the drag by this path and by the prefixed
    // text. The caller takes over the returned data and hands it to the drag.
    draggedFavoritePath() = path;
    auto* data = new QMimeData;
    data->setText(favoritePrefix.toString() + path);
    return data;
}

bool SidebarList::acceptsFavoriteDrop(const QMimeData* data) const
{
    // Local files are welcome from anywhere. Text counts only while a favourite's path is
    // remembered, so ordinary dragged text is refused.
    if (!Pasteboard::localFileURLs(data).isEmpty())
        return true;
    return draggedFavoritePath().has_value() && data->hasText();
}

bool SidebarList::dropOnFavorites(const QMimeData* data, qsizetype index)
{
    QPointer<SidebarModel> model(&model_);
    if (draggedFavoritePath() && data->hasText()) {
        const QString remembered = *draggedFavoritePath();
        // Taken once, so that a later drop does not find the same favourite again.
        draggedFavoritePath().reset();
        if (data->text() == favoritePrefix.toString() + remembered)
            QTimer::singleShot(0, &model_, [model, remembered, index] {
                if (model)
                    model->dropFavorite(QUrl::fromLocalFile(remembered), index);
            });
        return true;
    }
    const QList<QUrl> urls = Pasteboard::localFileURLs(data);
    if (urls.isEmpty())
        return false;
    QTimer::singleShot(0, &model_, [model, urls, index] {
        // Several files keep their order: three dropped at index 2 are passed on with 2, 3 and 4.
        // The model is tested before every file, as it may go away in between.
        for (qsizetype offset = 0; model && offset < urls.size(); ++offset)
            model->dropFavorite(urls[offset], index + offset);
    });
    return true;
}

bool SidebarList::dropOnTag(const QMimeData* data, const Place& place)
{
    if (place.role != Role::virtualLocation || !place.location.isTag())
        return false;
    const QList<QUrl> urls = Pasteboard::localFileURLs(data);
    if (urls.isEmpty())
        return false;
    // Starts as a tag without colour. A known tag of that name, system tags first, replaces it, so
    // its own spelling and colour are used.
    FinderTag tag{place.location.tagName, FinderTag::Color::none};
    for (const FinderTag& known : systemTags() + customTags())
        if (known.name.compare(tag.name, Qt::CaseInsensitive) == 0) {
            tag = known;
            break;
        }
    QTimer::singleShot(0, this, [tag, urls] {
        // The tag is remembered before the files change, and both wait until the drop has been
        // answered.
        rememberTags({tag});
        changeTag(tag, true, urls, localized(u"Add Tag"_s));
    });
    return true;
}
