#pragma once
// Items of a server pane on the clipboard: what Copy or Cut in a server pane
// put there. The clipboard carries the items' server places as text, so a
// text field pastes them as text, and a marker of this process; the
// connection (held weakly), the server and account it was signed in to, its
// folder then and the names stay here. A connection's model may sign in to
// another server later: the caller compares `account` with the
// connection's present one before it touches anything. They
// count only while the clipboard still holds that marker: any later copy,
// here or in another program, replaces them. Main thread only.

#include "app/remote/RemoteConnection.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace ServerClipboard {

struct Items {
    RemoteConnection connection;
    QStringList account; // RemoteConnection::account() when the items were put
    QString server;      // the connection's server label then
    QString folder;      // the server folder (or prefix) the names are in
    QStringList names; // entry names (object keys for a bucket)
    bool cut = false;
};

// Puts the items on the clipboard, replacing what it held.
void put(const RemoteConnection& connection, const QString& folder, const QStringList& names,
         const QStringList& places, bool cut);
// The items while the clipboard still holds them and their server is still
// open in some pane; none otherwise.
std::optional<Items> current();
// Whether the clipboard holds server items at all (their connection may be gone).
bool holdsServerItems();

} // namespace ServerClipboard
