#pragma once
// Items of a server pane on the clipboard: what Copy or Cut in a server pane
// put there. The clipboard carries the items' server places as text, so a
// text field pastes them as text, and a marker of this process; the
// connection (held weakly), the server and account it was signed in to, its
// folder then, the names and the window tab they were put from stay here.
// A connection's model may sign in to another server later, and the tab
// may show another connection since: the caller compares `account` with
// the present one of both before it touches anything. They
// count only while the clipboard still holds that marker: any later copy,
// here or in another program, replaces them. Main thread only.

#include "app/remote/RemoteConnection.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

class RuduzovaModel;

namespace ServerClipboard {

struct Items {
    RemoteConnection connection;
    QStringList account; // RemoteConnection::account() when the items were put
    QString server;      // the connection's server label then
    QString folder;      // the server folder (or prefix) the names are in
    QStringList names; // entry names (object keys for a bucket)
    bool cut = false;
    QPointer<RuduzovaModel> window; // the window and tab the items were put from
    QUuid tab;
};

// Puts the items on the clipboard, replacing what it held; `window` and
// `tab` name the tab that showed them.
void put(const RemoteConnection& connection, const QString& folder, const QStringList& names,
         const QStringList& places, bool cut, RuduzovaModel* window = nullptr, const QUuid& tab = {});
// The items while the clipboard still holds them and their server is still
// open in some pane; none otherwise.
std::optional<Items> current();
// Whether the clipboard holds server items at all (their connection may be gone).
bool holdsServerItems();

} // namespace ServerClipboard
