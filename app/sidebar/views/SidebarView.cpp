/*
 * Builds the sidebar as a column of widgets from the sidebar model, the window's state and the
 * saved searches, and opens what is clicked in the focused pane. Changes in these sources do not
 * alter single rows: they schedule one rebuild, which throws the widgets away and makes them
 * again. Section flags go the same way, through the user defaults and a rebuild. rows_ lists the
 * widgets in layout order with what they stand for, and keyboard movement, context menus and the
 * panel's background rely on it. The scroll view around the list passes focus and keys on to it.
 */
#include "SidebarView.h"

#include "NavRow.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/RuduzovaStyle.h"
#include "app/looks/StyledIcon.h"
#include "app/network/NetworkFavorites.h"
#include "core/network/NetworkVolumes.h"
#include "core/platform/AppNotifications.h"
#include "app/platform/SystemBeep.h"
#include "core/platform/UserDefaults.h"
#include "app/remote/RemoteConnection.h"
#include "app/search/SavedSearches.h"
#include "app/platform/AlertPresenter.h"
#include "app/terminal/TerminalSession.h"

#include <QEvent>
#include <QDir>
#include <QKeyEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

using Place = SidebarModel::Place;
using Role = SidebarModel::Place::Role;

bool sidebarFlag(const char* key)
{
    // A flag that was never stored reads as true, so sections start out expanded.
    return UserDefaults::standard().boolValue(QString::fromLatin1(key)).value_or(true);
}

bool isMacFamily()
{
    return RuduzovaStyle::currentStyle().family() == StyleFamily::mac;
}

// Lists the folder by path; the error text when it cannot be read.
std::optional<QString> unreadableFolder(const QString& path)
{
    DIR* folder = opendir(QFile::encodeName(path).constData());
    // errno is turned into text at once, before another call can overwrite it.
    if (!folder)
        return QString::fromLocal8Bit(std::strerror(errno));
    closedir(folder);
    return std::nullopt;
}

NavRow::Icon placeIcon(const Place& place)
{
    NavRow::Icon icon;
    // A tint given by the place wins. Otherwise volumes and plain folders get their file icon, and
    // the rest a symbol in its standard colour: a folder place with the symbol "music.note" is
    // drawn as a pink note, one with "folder" as its icon.
    if (place.tint) {
        icon.symbol = place.symbol;
        icon.tint = place.tint;
    } else if ((place.role == Role::volume && place.symbol != u"desktopcomputer") ||
               (place.role == Role::folder && place.symbol == u"folder")) {
        icon.image = styledIcon(place.url);
    } else {
        icon.symbol = place.symbol;
        icon.tint = SidebarDrawing::symbolColor(place.symbol);
    }
    return icon;
}

QString remoteSymbol(const RemoteConnection& connection)
{
    // The first kind that matches decides; a connection that is none of the three gets the globe.
    if (connection.sftp())
        return u"externaldrive.connected.to.line.below"_s;
    if (connection.objectStore())
        return u"cloud"_s;
    if (connection.ftp())
        return u"arrow.up.arrow.down.circle"_s;
    return u"globe"_s;
}

} // namespace

SidebarList::SidebarList(SidebarModel& model, RuduzovaModel& ruduzova, std::function<void()> connectToServer,
                         QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , ruduzova_(&ruduzova)
    , connectToServer_(std::move(connectToServer))
{
    layout_ = new QVBoxLayout(this);
    layout_->setSpacing(1);
    // Ties the list's minimum and maximum size to its contents, so inside the scroll area it
    // cannot be squeezed below its rows.
    layout_->setSizeConstraint(QLayout::SetMinAndMaxSize);

    connect(&model_, &SidebarModel::favoritesChanged, this, &SidebarList::scheduleRebuild);
    connect(&model_, &SidebarModel::tagsChanged, this, &SidebarList::scheduleRebuild);
    connect(&model_, &SidebarModel::volumesChanged, this, &SidebarList::scheduleRebuild);
    connect(&model_, &SidebarModel::hiddenItemsChanged, this, &SidebarList::scheduleRebuild);
    connect(&ruduzova, &RuduzovaModel::remoteConnectionsChanged, this, &SidebarList::scheduleRebuild);
    connect(&ruduzova, &RuduzovaModel::activeRemoteChanged, this, &SidebarList::scheduleRebuild);
    connect(&ruduzova, &RuduzovaModel::showsNetworkChanged, this, &SidebarList::scheduleRebuild);
    connect(&ruduzova, &RuduzovaModel::activeTerminalChanged, this, &SidebarList::scheduleRebuild);
    // Both signals can change which pane has the focus, so the connections to the pane have to be
    // made anew, which ends in a rebuild too.
    connect(&ruduzova, &RuduzovaModel::splitModeChanged, this, &SidebarList::followPane);
    connect(&ruduzova, &RuduzovaModel::activePaneIndexChanged, this, &SidebarList::followPane);
    connect(&SavedSearches::shared(), &SavedSearches::itemsChanged, this, &SidebarList::scheduleRebuild);
    connect(&AppNotifications::shared(), &AppNotifications::ruduzovaStyleChanged, this, &SidebarList::scheduleRebuild);
    followPane();
    // Fills the list at once. It also clears the pending flag that followPane has just set, so the
    // queued timer finds nothing to do.
    rebuild();
}

PaneTabs& SidebarList::tabs() const
{
    // Must not be called once the window's model is gone; pane() depends on it as well.
    return ruduzova_->pane(ruduzova_->focusedPaneIndex());
}

PaneModel& SidebarList::pane() const
{
    return tabs().active();
}

void SidebarList::followPane()
{
    // The old tab's connections go first. Otherwise a tab no longer in front would keep causing
    // rebuilds, and repeated calls would pile up connections.
    for (const QMetaObject::Connection& connection : std::as_const(paneConnections_))
        disconnect(connection);
    paneConnections_.clear();
    if (!ruduzova_)
        return;
    PaneTabs& strip = tabs();
    // Switching tabs changes which PaneModel is active, so this method runs again and moves the
    // two connections below to the new tab.
    paneConnections_.append(connect(&strip, &PaneTabs::activeIDChanged, this, &SidebarList::followPane));
    PaneModel& tab = strip.active();
    paneConnections_.append(connect(&tab, &PaneModel::urlChanged, this, &SidebarList::scheduleRebuild));
    paneConnections_.append(connect(&tab, &PaneModel::virtualLocationChanged, this, &SidebarList::scheduleRebuild));
    scheduleRebuild();
}

void SidebarList::scheduleRebuild()
{
    // Several changes in one turn of the event loop give one rebuild: if a favourite, a tag and a
    // volume change together, the second and third call return here.
    if (rebuildPending_)
        return;
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // A direct call of rebuild() may have done the work already, and it clears the flag.
        if (rebuildPending_)
            rebuild();
    });
}

void SidebarList::setFlag(const char* key, bool value)
{
    // This is how a chevron flips: the value is stored, and the rebuild that follows reads it back
    // and makes the widgets to match.
    UserDefaults::standard().setBool(QString::fromLatin1(key), value);
    scheduleRebuild();
}

void SidebarList::addRow(RowKind kind, QWidget* widget, std::optional<Place> place, const QString& title,
                         qsizetype index)
{
    // Layout and rows_ grow together, so both have the same order. index is the position in the
    // favourites or saved searches, not the one in rows_.
    layout_->addWidget(widget);
    rows_.append({kind, widget, std::move(place), title, index});
}

void SidebarList::addHeader(const QString& title, std::optional<bool> expanded, const char* key, qsizetype dropIndex)
{
    auto* header = new SidebarHeader(title, this);
    // key is captured as a pointer, not as a copy of its text, so it has to outlive the header.
    if (expanded && key)
        header->setExpansion(*expanded, [this, key](bool value) { setFlag(key, value); });
    // A negative index means that the header takes no drops. Otherwise a drop on it goes in at
    // that position: files are copied and a dragged favourite is moved.
    if (dropIndex >= 0)
        header->drop = {[this](const QMimeData* data) { return acceptsFavoriteDrop(data); },
                        [](const QMimeData* data) { return data->hasUrls() ? Qt::CopyAction : Qt::MoveAction; },
                        [this, dropIndex](const QMimeData* data) { return dropOnFavorites(data, dropIndex); }};
    addRow(RowKind::header, header, std::nullopt, title);
}

void SidebarList::addSeparator(qsizetype dropIndex)
{
    auto* separator = new SidebarSeparator(this);
    // Same rule as in addHeader, for the looks that divide sections with lines.
    if (dropIndex >= 0)
        separator->drop = {[this](const QMimeData* data) { return acceptsFavoriteDrop(data); },
                           [](const QMimeData* data) { return data->hasUrls() ? Qt::CopyAction : Qt::MoveAction; },
                           [this, dropIndex](const QMimeData* data) { return dropOnFavorites(data, dropIndex); }};
    addRow(RowKind::separator, separator, std::nullopt, {});
}

NavRow* SidebarList::placeRow(const Place& place, RowKind kind, int indent)
{
    // The lambdas below keep their own copies of the place, because the model's lists can change
    // while the row exists.
    auto* row = new NavRow(place.name, placeIcon(place), indent, this);
    row->setCurrent(isCurrent(place));
    row->setToolTip(tooltip(place));
    if (place.isEjectable)
        row->setEject([this, place] { eject(place); });
    row->action = [this, place] { open(place); };
    addRow(kind, row, place, place.name);
    // The menu gets a copy of the entry, since rows_ is cleared by the next rebuild. A caller that
    // changes the entry afterwards has to set fillMenu again, as the favourites do.
    const Row entry = rows_.last();
    row->fillMenu = [this, entry](QMenu& menu) { fillMenu(menu, entry); };
    return row;
}

void SidebarList::rebuild()
{
    rebuildPending_ = false;
    if (!ruduzova_)
        return;
    // The keys stay on the row they were on, found again by what it is.
    std::optional<std::pair<RowKind, QString>> keyed;
    if (keyboardRow_ && *keyboardRow_ < rows_.size())
        keyed = std::pair(rows_[*keyboardRow_].kind, rows_[*keyboardRow_].title);
    // The stored index means nothing once the rows are replaced, so it is taken out here;
    // markKeyboardRow would otherwise unmark an unrelated new row.
    const std::optional<qsizetype> keyedIndex = std::exchange(keyboardRow_, std::nullopt);
    for (const Row& row : std::as_const(rows_)) {
        // The widgets are hidden at once, so old and new rows are not seen together, but deleted
        // later, because an event handler of one of them may still be running.
        row.widget->hide();
        row.widget->deleteLater();
    }
    rows_.clear();
    // takeAt hands the layout item over to the caller. Deleting it frees the item, not the widget,
    // which is already due for deletion above.
    while (layout_->count() > 0)
        delete layout_->takeAt(0);

    const bool mac = isMacFamily();
    const bool panel = RuduzovaPalette::current().sidebarPanel.has_value();
    // Looks with a panel need room around it: the margins grow from 6 and 8 to 16 and 18, and
    // paintEvent draws the panel in that space.
    const int inset = panel ? 10 : 0;
    layout_->setContentsMargins(6 + inset, 8 + inset, 6 + inset, 8 + inset);

    // Quick places.
    if (mac)
        addHeader(localized(u"Favorites"_s), std::nullopt, nullptr);
    // Remembers whether there was a quick place, so no separator is drawn above an empty group.
    bool quick = false;
    if (const std::optional<Place> recents = model_.recentsPlace()) {
        placeRow(*recents, RowKind::quickPlace);
        quick = true;
    }
    if (const std::optional<Place> airDrop = model_.airDropPlace()) {
        NavRow* row = placeRow(*airDrop, RowKind::quickPlace);
        row->drop = {[](const QMimeData* data) { return data->hasUrls(); },
                     [](const QMimeData*) { return Qt::CopyAction; },
                     [](const QMimeData*) {
                         // No AirDrop service on this desktop.
                         SystemBeep::beep();
                         return true;
                     }};
        quick = true;
    }
    for (const Place& place : model_.iCloudPlaces()) {
        placeRow(place, RowKind::quickPlace);
        quick = true;
    }
    if (!mac && quick)
        addSeparator();

    // Favourites.
    const QList<Place>& favorites = model_.favorites();
    for (qsizetype index = 0; index < favorites.size(); ++index) {
        NavRow* row = placeRow(favorites[index], RowKind::favorite);
        // placeRow copied the entry before this index was known, so the menu is set again below
        // with the completed entry.
        rows_.last().index = index;
        row->setPinned(true);
        const Place favorite = favorites[index];
        row->dragData = [this, favorite] { return favoriteDragData(favorite); };
        // Dropping on a favourite passes that favourite's own position as the target.
        row->drop = {[this](const QMimeData* data) { return acceptsFavoriteDrop(data); },
                     [](const QMimeData* data) { return data->hasUrls() ? Qt::CopyAction : Qt::MoveAction; },
                     [this, index](const QMimeData* data) { return dropOnFavorites(data, index); }};
        const Row entry = rows_.last();
        row->fillMenu = [this, entry](QMenu& menu) { fillMenu(menu, entry); };
    }
    // What follows the favourites stands for the end of their list: with four favourites, a drop
    // on it passes index 4. It is also the place to drop the first one when there are none.
    if (mac)
        addHeader(localized(u"Locations"_s), std::nullopt, nullptr, favorites.size());
    else
        addSeparator(favorites.size());

    // The computer and its drives.
    const bool computerExpanded = sidebarFlag(computerExpandedKey);
    // With a computer row the drives are its children, indented and shown while it is expanded.
    // Without one they stand at the top level, whatever the stored flag says.
    if (const std::optional<Place>& computer = model_.computer()) {
        NavRow* row = placeRow(*computer, RowKind::computer);
        row->setExpansion(computerExpanded, [this](bool value) { setFlag(computerExpandedKey, value); });
        // Takes away the menu that placeRow has set.
        row->fillMenu = {};
        if (computerExpanded)
            for (const Place& drive : model_.drives())
                placeRow(drive, RowKind::drive, 1);
    } else {
        for (const Place& drive : model_.drives())
            placeRow(drive, RowKind::drive, 0);
    }

    // The network, the window's servers, "Add Server…".
    Place network;
    // Opening, marking and the tooltip go by the network role and do not look at this URL.
    network.url = QUrl::fromLocalFile(u"/"_s);
    network.name = localized(u"Network"_s);
    network.symbol = u"network"_s;
    network.role = Role::network;
    placeRow(network, RowKind::network)->fillMenu = {};
    for (const RemoteConnection& connection : ruduzova_->remoteConnections()) {
        const QString label = connection.serverLabel();
        auto* row = new NavRow(label, {{}, remoteSymbol(connection), QColor(0x00, 0x7A, 0xFF)}, 0, this);
        row->setCurrent(ruduzova_->activeRemote() == connection);
        row->setToolTip(connection.title());
        // The handlers hold the window's model through a guarded pointer and a copy of the
        // connection, so they need neither the list nor its rows.
        QPointer<RuduzovaModel> window = ruduzova_;
        row->setEject([window, connection] {
            if (window)
                QTimer::singleShot(0, window, [window, connection] {
                    if (window)
                        window->closeRemote(connection);
                });
        });
        row->action = [window, connection] {
            if (window)
                window->presentRemote(connection);
        };
        addRow(RowKind::remote, row, std::nullopt, label);
    }
    {
        auto* row = new NavRow(localized(u"Add Server…"_s), {{}, u"plus.circle"_s, SidebarDrawing::secondaryText()},
                               0, this);
        row->setToolTip(localized(u"Connect to Server… (Ctrl+K)"_s));
        row->action = [this] {
            if (connectToServer_)
                connectToServer_();
        };
        addRow(RowKind::addServer, row, std::nullopt, row->title());
    }

    // Tags.
    const bool tagsExpanded = sidebarFlag(tagsExpandedKey);
    // Without tags the whole section is left out, its heading included.
    if (!model_.tags().isEmpty()) {
        if (mac) {
            addHeader(localized(u"Tags"_s), tagsExpanded, tagsExpandedKey);
        } else {
            addSeparator();
            auto* row = new NavRow(localized(u"Tags"_s), {{}, u"tag"_s, std::nullopt}, 0,
                                   this);
            // In the other looks the heading is an ordinary row. The chevron and the rest of the
            // row do the same thing, so a click anywhere on it flips the section.
            row->setExpansion(tagsExpanded, [this](bool value) { setFlag(tagsExpandedKey, value); });
            row->action = [this, tagsExpanded] { setFlag(tagsExpandedKey, !tagsExpanded); };
            addRow(RowKind::tagsRow, row, std::nullopt, row->title());
        }
        if (tagsExpanded)
            for (const Place& tag : model_.tags()) {
                NavRow* row = placeRow(tag, RowKind::tag, 1);
                // Files dropped on a tag are copied in name only: dropOnTag gives them the tag and
                // does not move them.
                row->drop = {[](const QMimeData* data) { return data->hasUrls(); },
                             [](const QMimeData*) { return Qt::CopyAction; },
                             [this, tag](const QMimeData* data) { return dropOnTag(data, tag); }};
            }
    }

    // Saved searches.
    const QList<SavedSearch>& searches = SavedSearches::shared().items();
    if (!searches.isEmpty()) {
        if (mac)
            addHeader(localized(u"Saved Searches"_s), std::nullopt, nullptr);
        else
            addSeparator();
        for (qsizetype index = 0; index < searches.size(); ++index) {
            const SavedSearch search = searches[index];
            auto* row = new NavRow(search.name, {{}, u"magnifyingglass.circle"_s, std::nullopt}, 0,
                                   this);
            // A search for "report" in /data shows “report” · /data; one without a query shows
            // just the folder.
            row->setToolTip(search.query.isEmpty() ? search.folder
                                                   : u"“"_s + search.query + u"” · "_s + search.folder);
            row->action = [this, search] {
                // Clears the other views first, so that the pane is in front when the results
                // arrive.
                clearOverlays();
                SavedSearches::shared().open(search, pane());
                Q_EMIT placeShown();
            };
            addRow(RowKind::savedSearch, row, std::nullopt, search.name, index);
            // Taken after addRow, so the entry already has the index by which fillMenu finds the
            // search.
            const Row entry = rows_.last();
            row->fillMenu = [this, entry](QMenu& menu) { fillMenu(menu, entry); };
        }
    }

    // The Trash.
    if (const std::optional<Place> trash = model_.trashPlace()) {
        if (!mac)
            addSeparator();
        placeRow(*trash, RowKind::trash);
    }
    // Takes up the spare height, which keeps the rows together at the top.
    layout_->addStretch(1);
    update();
    if (keyed) {
        std::optional<qsizetype> found;
        // Kind and title together identify the row; if two rows share both, the first one gets the
        // keys.
        for (qsizetype index = 0; index < rows_.size() && !found; ++index)
            if (navRow(index) && rows_[index].kind == keyed->first && rows_[index].title == keyed->second)
                found = index;
        // The row is gone, so the nearest NavRow at or above its old position is taken. If it was
        // at 7 and 6 rows are left, the search starts at 5. Should none turn up, the keys are on
        // no row.
        for (qsizetype index = std::min(*keyedIndex, rows_.size() - 1); index >= 0 && !found; --index)
            if (navRow(index))
                found = index;
        markKeyboardRow(found);
    }
}

// -- Keys

NavRow* SidebarList::navRow(qsizetype index) const
{
    // Null for headers and separators as well as for an index out of range. The key methods use it
    // both to skip entries and to notice the ends of the list.
    return index >= 0 && index < rows_.size() ? qobject_cast<NavRow*>(rows_[index].widget) : nullptr;
}

void SidebarList::markKeyboardRow(std::optional<qsizetype> index)
{
    // The old row loses its frame before the index changes, so at most one row has it. An empty
    // index just removes it.
    if (keyboardRow_)
        if (NavRow* row = navRow(*keyboardRow_))
            row->setKeyboardFocused(false);
    keyboardRow_ = index;
    NavRow* row = index ? navRow(*index) : nullptr;
    if (!row)
        return;
    row->setKeyboardFocused(true);
    // The list lies in a scroll area's viewport.
    QWidget* viewport = parentWidget();
    // One row height of margin above and below keeps the neighbouring row in sight while moving.
    if (auto* area = qobject_cast<QScrollArea*>(viewport ? viewport->parentWidget() : nullptr))
        area->ensureWidgetVisible(row, 0, NavRow::rowHeight);
}

void SidebarList::beginKeyboard()
{
    // Keeps the row the keys are already on. Otherwise the current row is taken, or the first
    // NavRow when none is current.
    if (keyboardRow_ && navRow(*keyboardRow_)) {
        markKeyboardRow(keyboardRow_);
        return;
    }
    std::optional<qsizetype> first;
    for (qsizetype index = 0; index < rows_.size(); ++index) {
        NavRow* row = navRow(index);
        if (!row)
            continue;
        if (row->isCurrent()) {
            markKeyboardRow(index);
            return;
        }
        if (!first)
            first = index;
    }
    markKeyboardRow(first);
}

void SidebarList::endKeyboard()
{
    markKeyboardRow(std::nullopt);
}

void SidebarList::moveKeyboardRow(int step)
{
    // With no row marked yet, the first key press only shows where the keys are and does not move.
    if (!keyboardRow_) {
        beginKeyboard();
        return;
    }
    qsizetype target = *keyboardRow_;
    const qsizetype direction = step < 0 ? -1 : 1;
    // Steps count NavRows, not entries. With a header, A, a separator and B at 0 to 3, one step
    // down from A passes 2 and lands on 3.
    for (int moved = 0; moved < std::abs(step); ++moved) {
        qsizetype next = target + direction;
        while (next >= 0 && next < rows_.size() && !navRow(next))
            next += direction;
        // The search ran off the end, so the last row reached is kept. This is why Home and End
        // can simply ask for as many steps as there are entries.
        if (!navRow(next))
            break;
        target = next;
    }
    markKeyboardRow(target);
}

void SidebarList::openKeyboardRow()
{
    if (NavRow* row = keyboardRow_ ? navRow(*keyboardRow_) : nullptr)
        row->click();
}

bool SidebarList::event(QEvent* event)
{
    // The base class handles the event first. The repaint is needed because the panel's outline is
    // computed from the rows' positions, which a new layout or size can change.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)
        update();
    return handled;
}

void SidebarList::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const RuduzovaPalette palette = RuduzovaPalette::current();
    const bool dark = RuduzovaPalette::drawsDark();
    painter.fillRect(rect(), verticalGradient(palette.sidebar, dark));
    if (!palette.sidebarPanel || rows_.isEmpty())
        return;
    QRect rows;
    // An empty rectangle united with another gives the other one, so the first row starts the
    // outline.
    for (const Row& row : std::as_const(rows_))
        rows = rows.united(row.widget->geometry());
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Rows begin 16 from the side and 18 from the top when there is a panel, so growing by 6 and 8
    // leaves 10 free around it, the inset from rebuild.
    path.addRoundedRect(QRectF(rows.adjusted(-6, -8, 6, 8)), 4, 4);
    painter.fillPath(path, palette.sidebarPanel->resolved(dark));
}

// -- Clicks

void SidebarList::clearOverlays()
{
    // isCurrent treats these three as lying over the pane, so they are cleared for the opened
    // place to count as current. The caller has to make sure that the window's model exists.
    ruduzova_->setActiveRemote(std::nullopt);
    ruduzova_->setActiveTerminal(nullptr);
    ruduzova_->setShowsNetwork(false);
}

void SidebarList::open(const Place& place)
{
    if (!ruduzova_)
        return;
    switch (place.role) {
    case Role::virtualLocation: {
        clearOverlays();
        // A virtual location is either a tag or the recent files, and the loader is chosen to fit.
        pane().showVirtual(place.location, place.location.isTag() ? PaneModel::taggedLoader(place.location.tagName)
                                                                  : PaneModel::recentsLoader());
        Q_EMIT placeShown();
        return;
    }
    case Role::savedServer: {
        const QUrl server(place.serverAddress, QUrl::StrictMode);
        // An address that does not parse strictly or has no scheme is dropped without a message.
        if (!server.isValid() || server.scheme().isEmpty())
            return;
        QPointer<SidebarList> self(this);
        const QString address = place.serverAddress;
        // The answer can come after the list is gone, hence the guarded pointer. The pane stays as
        // it is until a folder has been mounted.
        mountServer(server, true, [self, address](const std::optional<QUrl>& folder) {
            if (self)
                self->showMountedServer(folder, address);
        });
        return;
    }
    case Role::network:
        ruduzova_->setShowsNetwork(true);
        Q_EMIT placeShown();
        return;
    case Role::airDrop:
        return;
    case Role::folder:
    case Role::volume:
        break;
    }
    clearOverlays();
    // The Trash has the role of a folder and is recognised by its symbol.
    if (place.symbol == u"trash") {
        // A fresh home has no trash folder yet: it is made as the trash makes it.
        const QString path = place.url.toLocalFile();
        if (!QFileInfo::exists(path)) {
            QDir().mkpath(path);
            // The rights are set on the parent of the folder: for a path ending in Trash/files,
            // Trash itself becomes accessible to the owner alone.
            QFile::setPermissions(QFileInfo(path).absolutePath(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        // The folder is tried before the pane goes there. On an error the reason is shown and the
        // pane keeps its place.
        if (const std::optional<QString> error = unreadableFolder(path)) {
            trashAlert()(localized(u"The Trash cannot be opened."_s), *error);
            return;
        }
    }
    pane().navigate(place.url, QSet<QString>());
    Q_EMIT placeShown();
}

void SidebarList::showMountedServer(const std::optional<QUrl>& mountPoint, const QString& server)
{
    // No folder means that nothing was mounted, and the pane is left alone.
    if (!mountPoint || !ruduzova_)
        return;
    // The server has answered now, so its tooltip no longer speaks of a failed connection.
    autoConnectFailures().remove(server);
    clearOverlays();
    pane().navigate(*mountPoint, QSet<QString>());
    // Reads the volumes again, so that the new mount can show up among the drives.
    model_.reloadVolumes();
    Q_EMIT placeShown();
}

std::function<void(const QString& message, const QString& detail)>& SidebarList::trashAlert()
{
    // Returned by reference, so a caller can put another handler in place of the modal alert; it
    // stays for the whole process.
    static std::function<void(const QString&, const QString&)> alert = [](const QString& message,
                                                                           const QString& detail) {
        presentAlertModally({message, detail, {}});
    };
    return alert;
}

bool SidebarList::isCurrent(const Place& place) const
{
    if (!ruduzova_)
        return false;
    // Tested before the overlays below, because the network view is one of them and would
    // otherwise rule out its own row.
    if (place.role == Role::network)
        return ruduzova_->showsNetwork();
    if (ruduzova_->activeRemote() || ruduzova_->showsNetwork() || ruduzova_->activeTerminal())
        return false;
    const PaneModel& tab = pane();
    switch (place.role) {
    case Role::virtualLocation:
        return tab.virtualLocation() == place.location;
    case Role::folder:
    case Role::volume:
        // Cleaned paths make "/data/" and "/data" equal. A tab showing a virtual location matches
        // no folder, whatever its URL is.
        return !tab.virtualLocation() && QDir::cleanPath(tab.url().path()) == QDir::cleanPath(place.url.path());
    default:
        return false;
    }
}

QString SidebarList::tooltip(const Place& place) const
{
    switch (place.role) {
    case Role::virtualLocation:
        return place.location.isTag()
                   ? TextFormat::format(localized(u"Everything tagged “%@”"_s), {place.location.tagName})
                   : localized(u"Files opened in the last 30 days"_s);
    case Role::savedServer:
        return TextFormat::format(
            autoConnectFailures().contains(place.serverAddress)
                ? localized(u"%@ · could not connect when the app started; click to try again"_s)
                : localized(u"%@ · not connected; click to connect"_s),
            {place.serverAddress});
    case Role::network:
        return localized(u"Computers and shares on the network"_s);
    case Role::airDrop:
        return localized(u"Open AirDrop, or drop files here to send them"_s);
    case Role::volume:
        if (place.isNetwork) {
            // A mounted share is described by its kind and, if known, its host. When no share
            // contains the place, the tooltip falls back to the path at the end.
            if (const std::optional<NetworkVolumes::Share> share = NetworkVolumes::shared().shareContaining(place.url)) {
                const std::optional<QString> host = share->hostLabel();
                return host ? share->kindLabel() + u" · "_s + *host : share->kindLabel();
            }
        }
        break;
    case Role::folder:
        break;
    }
    return place.url.toLocalFile();
}

// -- SidebarView

SidebarView::SidebarView(SidebarModel& model, RuduzovaModel& ruduzova, std::function<void()> connectToServer,
                         QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_ = new SidebarList(model, ruduzova, std::move(connectToServer));
    // The scroll area takes ownership of the list.
    setWidget(list_);
    // A click opens a place and leaves the keys where they were; Tab brings
    // them here.
    setFocusPolicy(Qt::TabFocus);
}

void SidebarView::focusInEvent(QFocusEvent* event)
{
    QScrollArea::focusInEvent(event);
    list_->beginKeyboard();
}

void SidebarView::focusOutEvent(QFocusEvent* event)
{
    QScrollArea::focusOutEvent(event);
    // Forgets the row as well as its frame, so when the focus returns the keys start from the
    // current row.
    list_->endKeyboard();
}

void SidebarView::keyPressEvent(QKeyEvent* event)
{
    // Keys with a modifier go to the scroll area. The keypad flag is let through, since the Enter
    // key of the keypad carries it.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QScrollArea::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
        list_->moveKeyboardRow(-1);
        return;
    case Qt::Key_Down:
        list_->moveKeyboardRow(1);
        return;
    case Qt::Key_Home:
        // The number of entries is never less than the steps needed, and the move stops at the
        // first row.
        list_->moveKeyboardRow(-int(list_->rows().size()));
        return;
    case Qt::Key_End:
        list_->moveKeyboardRow(int(list_->rows().size()));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        list_->openKeyboardRow();
        return;
    default:
        QScrollArea::keyPressEvent(event);
    }
}
