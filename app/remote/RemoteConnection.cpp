/*
 * Gives the window one handle for four kinds of server model. What the models share goes through
 * browser(), the base pointer taken from the variant; what differs by kind is asked of sftp(),
 * objectStore() and ftp() in turn, with WebDAV as the remaining case. Copies of a connection share
 * one model, so disconnect() and attach() are const here yet act on what every copy sees. A
 * further kind would need its own branch ahead of each WebDAV fallback.
 */
#include "RemoteConnection.h"

#include "app/localization/Localization.h"
#include "app/remote/FTPModel.h"
#include "app/remote/ObjectStoreModel.h"
#include "app/remote/SFTPModel.h"
#include "app/remote/WebDAVModel.h"
#include "core/localization/TextFormat.h"

#include <QtGlobal>

using namespace Qt::StringLiterals;

RemoteConnection::RemoteConnection(std::shared_ptr<SFTPModel> model) : model_(std::move(model))
{
    // Checked in the body because browser() reads model_, which must be set by then. Release
    // builds usually drop the assertion, so callers must ensure the pointer themselves.
    Q_ASSERT(browser());
}

RemoteConnection::RemoteConnection(std::shared_ptr<ObjectStoreModel> model) : model_(std::move(model))
{
    Q_ASSERT(browser());
}

RemoteConnection::RemoteConnection(std::shared_ptr<FTPModel> model) : model_(std::move(model))
{
    Q_ASSERT(browser());
}

RemoteConnection::RemoteConnection(std::shared_ptr<WebDAVModel> model) : model_(std::move(model))
{
    Q_ASSERT(browser());
}

RemoteBrowserModel* RemoteConnection::browser() const
{
    // The return type is spelled out because std::visit needs one type for all alternatives, while
    // get() gives a different pointer for each. The pointer owns nothing.
    return std::visit([](const auto& model) -> RemoteBrowserModel* { return model.get(); }, model_);
}

std::shared_ptr<SFTPModel> RemoteConnection::sftp() const
{
    const auto* model = std::get_if<std::shared_ptr<SFTPModel>>(&model_);
    // The returned copy shares ownership, so the model outlives the connection while a caller
    // holds it.
    return model ? *model : nullptr;
}

std::shared_ptr<ObjectStoreModel> RemoteConnection::objectStore() const
{
    const auto* model = std::get_if<std::shared_ptr<ObjectStoreModel>>(&model_);
    return model ? *model : nullptr;
}

std::shared_ptr<FTPModel> RemoteConnection::ftp() const
{
    const auto* model = std::get_if<std::shared_ptr<FTPModel>>(&model_);
    return model ? *model : nullptr;
}

std::shared_ptr<WebDAVModel> RemoteConnection::webdav() const
{
    const auto* model = std::get_if<std::shared_ptr<WebDAVModel>>(&model_);
    return model ? *model : nullptr;
}

void RemoteConnection::disconnect() const
{
    browser()->disconnect();
}

QString RemoteConnection::serverLabel() const
{
    if (const auto model = sftp())
        return model->server().displayName();
    if (const auto model = objectStore())
        return model->connectionLabel();
    if (const auto model = ftp())
        return model->server().displayName();
    return webdav()->server().displayName();
}

QString RemoteConnection::place() const
{
    QString folder;
    if (const auto model = sftp())
        folder = model->path();
    else if (const auto model = objectStore())
        folder = model->prefix();
    else if (const auto model = ftp())
        folder = model->path();
    else
        folder = webdav()->path();
    // A label "Backup" and the folder "/srv/data" give "Backup:/srv/data".
    return serverLabel() + u':' + folder;
}

QStringList RemoteConnection::account() const
{
    if (const auto model = sftp()) {
        const SFTPServer server = model->server();
        // The kind leads the list, so SFTP and FTP on one host never compare equal. The order of
        // the other fields differs between kinds: compare whole lists, don't read by index.
        return {u"sftp"_s, server.host, server.user, QString::number(server.port)};
    }
    if (const auto model = objectStore()) {
        const std::optional<ObjectStoreConfig>& config = model->config();
        // Without a configuration only the kind remains, which cannot equal the four fields of a
        // configured store.
        if (!config)
            return {u"s3"_s};
        return {u"s3"_s, config->endpoint.toString(), config->bucket, config->accessKeyID};
    }
    if (const auto model = ftp()) {
        const FTPServer server = model->server();
        return {u"ftp"_s, server.host, QString::number(server.port), server.user};
    }
    const WebDAVServer server = webdav()->server();
    const std::optional<QUrl> base = server.baseURL();
    // An address that yields no base URL is used as it stands, so two such servers still differ by
    // their text.
    return {u"webdav"_s, base ? base->toString() : server.address, server.user};
}

QString RemoteConnection::title() const
{
    if (const auto model = sftp())
        return localizedFormat(u"SFTP server %@"_s, {model->server().displayName()});
    if (const auto model = objectStore())
        return localizedFormat(u"Cloud storage %@"_s, {model->connectionLabel()});
    if (const auto model = ftp()) {
        const FTPServer server = model->server();
        // Every security setting other than plain is titled FTPS.
        return (server.security == FTPServer::Security::plain ? u"FTP "_s : u"FTPS "_s) + server.displayName();
    }
    const WebDAVServer server = webdav()->server();
    return (server.isPlainHTTP() ? u"WebDAV (http) "_s : u"WebDAV "_s) + server.displayName();
}

void RemoteConnection::attach(std::function<std::optional<QUrl>()> destinationFolder,
                              std::function<QList<QUrl>()> uploadSources) const
{
    RemoteBrowserModel* model = browser();
    model->destinationFolder = std::move(destinationFolder);
    model->uploadSources = std::move(uploadSources);
}

RemoteConnection RemoteConnection::duplicate() const
{
    // The type of the duplicated pointer picks the constructor, which keeps the kind.
    return std::visit([](const auto& model) { return RemoteConnection(model->duplicate()); }, model_);
}
