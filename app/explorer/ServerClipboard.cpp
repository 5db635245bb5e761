/*
 * Keeps copied or cut server items in this process and puts only their places as text and a random
 * token on the system clipboard. The token ties the two together: current() hands the items back
 * only while the clipboard still carries the token of the last put().
 */
#include "ServerClipboard.h"

#include "RuduzovaModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUuid>

#include <memory>

using namespace Qt::StringLiterals;

namespace ServerClipboard {

namespace {

const QString serverItemsType = u"application/x-vorel-server-items"_s;

// The models are held weakly, so a copy does not keep a closed connection alive. The window
// pointer turns null by itself when the window is destroyed, while the items can remain current.
struct Held {
    QByteArray token;
    std::weak_ptr<SFTPModel> sftp;
    std::weak_ptr<ObjectStoreModel> objectStore;
    std::weak_ptr<FTPModel> ftp;
    std::weak_ptr<WebDAVModel> webdav;
    QStringList account;
    QString server;
    QString folder;
    QStringList names;
    bool cut = false;
    QPointer<RuduzovaModel> window;
    QUuid tab;
};

Held& held()
{
    static Held state;
    return state;
}

QByteArray clipboardToken()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat(serverItemsType) ? data->data(serverItemsType) : QByteArray();
}

} // namespace

// Replaces whatever was held before. The state is stored ahead of setMimeData, so a listener told
// of the clipboard change already finds a matching token. The clipboard takes ownership of the
// data object.
void put(const RemoteConnection& connection, const QString& folder, const QStringList& names,
         const QStringList& places, bool cut, RuduzovaModel* window, const QUuid& tab)
{
    Held state;
    state.token = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    state.sftp = connection.sftp();
    state.objectStore = connection.objectStore();
    state.ftp = connection.ftp();
    state.webdav = connection.webdav();
    state.account = connection.account();
    state.server = connection.serverLabel();
    state.folder = folder;
    state.names = names;
    state.cut = cut;
    state.window = window;
    state.tab = tab;
    held() = state;
    auto* data = new QMimeData;
    data->setText(places.join(u'\n'));
    data->setData(serverItemsType, state.token);
    QGuiApplication::clipboard()->setMimeData(data);
}

// Looks at the format alone, so it can be true while current() is empty, for instance once the
// connection is gone or when another process put the token there.
bool holdsServerItems()
{
    return !clipboardToken().isEmpty();
}

std::optional<Items> current()
{
    const Held& state = held();
    // The empty test matters: before the first put() the held token and that of an ordinary
    // clipboard are both empty and would compare equal.
    if (state.token.isEmpty() || clipboardToken() != state.token)
        return std::nullopt;
    std::optional<RemoteConnection> connection;
    if (auto sftp = state.sftp.lock())
        connection.emplace(sftp);
    else if (auto store = state.objectStore.lock())
        connection.emplace(store);
    else if (auto ftp = state.ftp.lock())
        connection.emplace(ftp);
    else if (auto webdav = state.webdav.lock())
        connection.emplace(webdav);
    if (!connection)
        return std::nullopt;
    return Items{*connection, state.account, state.server, state.folder,
                 state.names, state.cut, state.window, state.tab};
}

} // namespace ServerClipboard
