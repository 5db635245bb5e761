/*
 * Edits the two stored address lists and mounts servers for them. At start,
 * autoConnectFavoriteServers() sends each address found in both lists through mountServer(), whose
 * completion ends in recordAutoConnectResult(). The failures live in memory for this process,
 * while the lists are read from the user defaults on every call.
 */
#include "NetworkFavorites.h"

#include "app/network/NetworkMounter.h"
#include "core/network/NetworkVolumes.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace {

QStringList storedList(const char* key)
{
    return UserDefaults::standard().stringListValue(QString::fromLatin1(key)).value_or(QStringList());
}

void editList(const char* key, const QString& address, bool present)
{
    // Drops every equal entry before appending, so an address is never stored twice and adding it
    // again moves it to the end: adding "a" to "a, b" gives "b, a".
    QStringList entries;
    for (const QString& entry : storedList(key))
        if (entry != address)
            entries.append(entry);
    if (present)
        entries.append(address);
    UserDefaults::standard().setStringList(QString::fromLatin1(key), entries);
}

QString trimmedSlashes(const QString& path)
{
    // "/media/" gives "media"; a path of slashes alone gives an empty string, as the second loop
    // stops at start.
    qsizetype start = 0;
    qsizetype end = path.size();
    while (start < end && path.at(start) == u'/')
        ++start;
    while (end > start && path.at(end - 1) == u'/')
        --end;
    return path.mid(start, end - start);
}

} // namespace

QStringList favoriteServers()
{
    return storedList(favoriteServersKey);
}

QStringList autoConnectServers()
{
    return storedList(autoConnectServersKey);
}

QSet<QString>& autoConnectFailures()
{
    static QSet<QString> failures;
    return failures;
}

void autoConnectFavoriteServers()
{
    for (const QString& address : favoriteServers()) {
        if (!autoConnectServers().contains(address))
            continue;
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty())
            continue;
        // Without this check mountServer() would answer at once and a change would be posted for a
        // server that needed nothing.
        if (NetworkVolumes::mountedVolume(url))
            continue;
        mountServer(url, false, [address](const std::optional<QUrl>& folder) { recordAutoConnectResult(folder, address); });
    }
}

void mountServer(const QUrl& server, bool interactive, MountCompletion completion)
{
    if (const std::optional<QUrl> mounted = NetworkVolumes::mountedVolume(server)) {
        if (completion)
            completion(mounted);
        return;
    }
    NetworkMounter::mount(server, interactive, [server, completion](int status, const QStringList& mountPoints) {
        NetworkVolumes::shared().refreshNetworkVolumes();
        std::optional<QUrl> folder;
        // The Gio route passes no mount points for a share that was already mounted, so its folder
        // is looked up among the mounted volumes instead.
        if ((status == NetworkMounter::statusMounted || status == NetworkMounter::statusAlreadyMounted)
            && !mountPoints.isEmpty())
            folder = QUrl::fromLocalFile(mountPoints.first());
        else if (status == NetworkMounter::statusAlreadyMounted)
            folder = NetworkVolumes::mountedVolume(server);
        if (completion)
            completion(folder);
    });
}

void recordAutoConnectResult(const std::optional<QUrl>& folder, const QString& address)
{
    if (folder)
        autoConnectFailures().remove(address);
    else
        autoConnectFailures().insert(address);
    AppNotifications::shared().postNetworkFavoritesChanged();
}

void setFavoriteServer(const QString& address, bool isFavorite)
{
    editList(favoriteServersKey, address, isFavorite);
    // Automatic connection does not outlast the favourite; otherwise adding the address again
    // later would bring it back switched on.
    if (!isFavorite)
        setAutoConnect(address, false);
    AppNotifications::shared().postNetworkFavoritesChanged();
}

void setAutoConnect(const QString& address, bool enabled)
{
    editList(autoConnectServersKey, address, enabled);
    AppNotifications::shared().postNetworkFavoritesChanged();
}

QString favoriteServerTitle(const QString& address)
{
    const QUrl url(address);
    if (!url.isValid() || url.host().isEmpty())
        return address;
    const QString path = trimmedSlashes(url.path());
    return path.isEmpty() ? url.host() : url.host() + u'/' + path;
}
