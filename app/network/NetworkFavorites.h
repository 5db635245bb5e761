#pragma once
// Favourite servers, the ones connected automatically at start, and the one
// operation that mounts a server address for them and for panes whose share
// went away. Addresses are kept exactly as given ("network.favoriteServers",
// "network.autoConnectServers" in the user defaults) and compared as exact
// strings. Every change of either list, and every result of an automatic
// connection, posts "VorelNetworkFavoritesChanged". Main thread only.

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

using MountCompletion = std::function<void(const std::optional<QUrl>& folder)>;

inline constexpr const char* favoriteServersKey = "network.favoriteServers";
inline constexpr const char* autoConnectServersKey = "network.autoConnectServers";

QStringList favoriteServers();
QStringList autoConnectServers();

// Favourites marked for automatic connection whose connection at this start
// gave no folder; a later mount that gives one removes the address.
QSet<QString>& autoConnectFailures();

// Mounts every automatic favourite not mounted yet, without user interface.
void autoConnectFavoriteServers();

// A server already mounted gives its folder at once (before returning);
// otherwise the completion runs later on the main thread with the mounted
// folder, or with nothing when the mount failed or was refused. `interactive`
// lets gvfs ask for a password through our dialog.
void mountServer(const QUrl& server, bool interactive, MountCompletion completion);

void recordAutoConnectResult(const std::optional<QUrl>& folder, const QString& address);
void setFavoriteServer(const QString& address, bool isFavorite);
void setAutoConnect(const QString& address, bool enabled);

// "host", or "host/path" for an address with a path; the address itself when
// it has no host.
QString favoriteServerTitle(const QString& address);
