// The application's URL scheme ("vorelexplorer://<command>?<items>") and the
// files handed to the application.

#include "AppCoordinator.h"

#include "app/backup/Backups.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/RuduzovaModel.h"
#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/StandardizedURL.h"
#include "core/handoff/VorelHandoff.h"
#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "core/platform/AppPaths.h"
#include "app/platform/SystemBeep.h"
#include "core/search/SearchFilter.h"
#include "app/platform/SiblingApps.h"
#include "app/shell/TransientNotice.h"
#include "app/sync/FolderSync.h"
#include "app/window/RuduzovaWindowController.h"

#include <QHash>
#include <QTimer>
#include <QUrlQuery>

namespace UrlRouting {

using VorelHandoff::QueryItem;

// The host and every path component, empty pieces dropped, lower-cased:
// "VorelExplorer://Backup/New" and "vorelexplorer:///backup/new" both give
// "backup/new".
QString command(const QUrl& url)
{
    QStringList pieces;
    const QString host = url.host(QUrl::FullyDecoded);
    if (!host.isEmpty())
        pieces.append(host);
    // Empty parts are skipped, so doubled or trailing slashes don't matter: "backup//new/" still
    // gives "backup/new".
    for (const QString& piece : url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts))
        pieces.append(piece);
    return pieces.join(u'/').toLower();
}

// The first item of the name: its value, none when it has none or there is
// no such item. Later items of the name are not looked at.
std::optional<QString> firstValue(const QString& name, const QList<QueryItem>& items)
{
    for (const QueryItem& item : items)
        if (item.name == name)
            return item.value;
    return std::nullopt;
}

// The items as the search filter reads them.
QUrlQuery asQuery(const QList<QueryItem>& items)
{
    QUrlQuery query;
    // An item without a value becomes one with an empty value, as QUrlQuery has no optional
    // values.
    for (const QueryItem& item : items)
        query.addQueryItem(item.name, item.value.value_or(QString()));
    return query;
}

// Every "path" item that names an existing item by an absolute path ("~"
// and "~/" expanded), in order.
QList<QUrl> usablePaths(const QList<QueryItem>& items)
{
    QList<QUrl> paths;
    for (const QueryItem& item : items) {
        if (item.name != u"path" || !item.value)
            continue;
        // The home shorthand is expanded before the test for an absolute path; the other way
        // round, "~/notes" would be dropped. A relative path such as "notes/a" is skipped, as a
        // link has no current folder to resolve it against.
        const QString path = PathExpander::expand(*item.value, AppPaths::home());
        if (!path.startsWith(u'/'))
            continue;
        const QUrl url = QUrl::fromLocalFile(path);
        if (FileMetadata::exists(url))
            paths.append(url);
    }
    return paths;
}

std::optional<QUuid> taskID(const QList<QueryItem>& items)
{
    const std::optional<QString> text = firstValue(QStringLiteral("id"), items);
    if (!text)
        return std::nullopt;
    // QUuid gives a null id for text it cannot parse, so a malformed id counts the same as a
    // missing one.
    const QUuid id(*text);
    if (id.isNull())
        return std::nullopt;
    return id;
}

// The words must match exactly, in lower case. A missing or unknown word gives none, which leaves
// the tab's own search place unchanged.
std::optional<PaneModel::SearchPlace> searchPlace(const std::optional<QString>& text)
{
    if (text == u"folder")
        return PaneModel::SearchPlace::folder;
    if (text == u"home")
        return PaneModel::SearchPlace::home;
    if (text == u"everywhere")
        return PaneModel::SearchPlace::everywhere;
    return std::nullopt;
}

} // namespace UrlRouting

// Takes a single local URL. A plain folder is opened itself; anything else that exists is selected
// in the folder that contains it.
void AppCoordinator::openFiles(const QUrl& url)
{
    if (!url.isLocalFile() || !FileMetadata::exists(url)) {
        SystemBeep::beep();
        return;
    }
    if (FileMetadata::isPlainFolder(url))
        showRuduzova(url);
    else
        reveal(url);
}

// Groups the items by parent folder, so that each folder is revealed once with its items selected
// together: /a/x, /b/y and /a/z give /a with x and z, then /b with y. The separate list keeps the
// order of first appearance, which a QHash does not.
void AppCoordinator::showItems(const QList<QUrl>& items)
{
    QList<QUrl> folders;
    QHash<QUrl, QSet<QString>> selections;
    for (const QUrl& url : items) {
        if (!url.isLocalFile() || !FileMetadata::exists(url))
            continue;
        // Standardizing first lets different spellings of one path fall into the same group.
        const QUrl item = StandardizedURL::url(url);
        const QUrl folder = item.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
        if (!selections.contains(folder))
            folders.append(folder);
        selections[folder].insert(StandardizedURL::path(item));
    }
    if (folders.isEmpty()) {
        SystemBeep::beep();
        return;
    }
    for (const QUrl& folder : folders)
        reveal(folder, selections.value(folder));
}

// Opens one window location: the first URL that leads to a folder wins and the rest are ignored. A
// missing folder is replaced by its nearest existing ancestor, so /a/b/c opens /a/b when c is
// gone.
void AppCoordinator::showFolders(const QList<QUrl>& folders)
{
    for (const QUrl& url : folders) {
        if (!url.isLocalFile())
            continue;
        QUrl folder = StandardizedURL::url(url);
        while (!FileMetadata::isPlainFolder(folder)) {
            const QUrl parent = folder.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
            // At the root the parent equals the folder itself, and without this stop the loop
            // would not end. The check after the loop decides whether the place reached can be
            // used.
            if (parent == folder || parent.path().isEmpty())
                break;
            folder = parent;
        }
        if (FileMetadata::isPlainFolder(folder)) {
            showRuduzova(folder);
            return;
        }
    }
    SystemBeep::beep();
}

void AppCoordinator::reveal(const QUrl& url)
{
    const QUrl item = StandardizedURL::url(url);
    reveal(item.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash), QSet<QString>{StandardizedURL::path(item)});
}

// The window is activated after the folder and selection are set, so it comes forward already
// showing them.
void AppCoordinator::reveal(const QUrl& folder, const QSet<QString>& paths)
{
    // One navigation, selecting: showRuduzova(folder) first would add the
    // folder to the tab's history twice.
    RuduzovaWindowController* controller = frontRuduzova();
    if (!controller)
        controller = makeRuduzovaWindow();
    controller->model().showFolder(folder, paths);
    hideQuickBar();
    controller->showAndActivate();
}

void AppCoordinator::handleURL(const QUrl& url)
{
    using namespace UrlRouting;
    // Links of another scheme are ignored without a sound, while an unknown command of this scheme
    // ends in a beep.
    if (url.scheme().toLower() != u"vorelexplorer" || !url.isValid())
        return;
    const QString name = command(url);
    const QList<QueryItem> items = VorelHandoff::queryItems(url);

    // The sender is handled apart from the command. An id missing from the sibling list gives no
    // notice, and the text shown is the list's display name, not what the link says.
    if (const std::optional<QString> from = firstValue(QStringLiteral("from"), items)) {
        const QString id = from->toLower();
        for (const auto& [known, displayName] : siblingApps()) {
            if (known != id)
                continue;
            // The delay lets the command below run first, so the notice lands on the window that
            // is in front by then. Passing this as context cancels the call if the coordinator is
            // destroyed.
            QTimer::singleShot(openedFromDelay, this, [this, displayName] { showOpenedFrom(displayName); });
            break;
        }
    }

    const QList<QUrl> paths = usablePaths(items);
    // Both commands use the first usable path and ignore the others. They differ for a folder:
    // open goes into it, reveal selects it in its parent.
    if (name == u"open" || name == u"reveal") {
        if (paths.isEmpty())
            SystemBeep::beep();
        else if (name == u"open" && FileMetadata::isPlainFolder(paths.first()))
            showRuduzova(paths.first());
        else
            reveal(paths.first());
    } else if (name == u"search") {
        const QString text = firstValue(QStringLiteral("q"), items).value_or(QString());
        if (firstValue(QStringLiteral("target"), items) == u"ruduzova") {
            openSearch(text, items);
        } else {
            quickBarModel().setQueryFromLink(text);
            showQuickBar();
        }
    } else if (name == u"sync") {
        showFolderSync(std::nullopt, std::nullopt);
        // A link without a valid id still opens the window, just with no check pending.
        if (const std::optional<QUuid> id = taskID(items))
            FolderSync::shared().setPendingCheck(id);
    } else if (name == u"backup/new") {
        showBackups();
        Backups::shared().setPendingDraft(VorelHandoff::parse(items, localized(QStringLiteral("Backup"))));
    } else if (name == u"backup") {
        showBackups();
        if (const std::optional<QUuid> id = taskID(items))
            Backups::shared().setPendingOpen(id);
    } else if (name == u"about") {
        showAbout();
    } else if (name == u"shelf") {
        showShelf();
    } else if (name == u"shelf/add") {
        // With no usable path the shelf is shown unchanged, without the beep that open and reveal
        // give.
        showShelf(paths);
    } else {
        SystemBeep::beep();
    }
}

// Starts a search in an explorer tab from a link. The search begins in the home folder unless "in"
// names an existing item by an absolute path, so a bad value falls back without a message.
void AppCoordinator::openSearch(const QString& text, const QList<VorelHandoff::QueryItem>& items)
{
    using namespace UrlRouting;
    QUrl folder = QUrl::fromLocalFile(AppPaths::home());
    if (const std::optional<QString> in = firstValue(QStringLiteral("in"), items)) {
        const QString path = PathExpander::expand(*in, AppPaths::home());
        const QUrl candidate = QUrl::fromLocalFile(path);
        if (path.startsWith(u'/') && FileMetadata::exists(candidate))
            folder = candidate;
    }
    RuduzovaWindowController* controller = showRuduzova(folder);
    PaneModel* tab = activeTab(*controller);
    tab->setSearchesSubfolders(true);
    // The scope is applied when the link names a known one; otherwise the tab keeps its present
    // place.
    if (const std::optional<PaneModel::SearchPlace> place = searchPlace(firstValue(QStringLiteral("scope"), items)))
        tab->setSearchPlace(*place);
    tab->setFilter(SearchFilter::fromQueryItems(asQuery(items)));
    tab->setFilterText(text);
    tab->requestSearchFocus();
}

void AppCoordinator::showOpenedFrom(const QString& displayName)
{
    // The notice is attached to a window, so without one in front it is skipped.
    RuduzovaWindowController* front = frontRuduzova();
    if (!front)
        return;
    TransientNotice::show(localizedFormat(QStringLiteral("Opened from %@"), {displayName}), front->window(),
                          openedFromDuration);
}
