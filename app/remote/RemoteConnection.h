#pragma once
// A server opened in an explorer window: one of the four browser models,
// shared by the tab states and the window's lists that refer to it. Two
// connections are the same connection when they hold the same model object,
// whatever their settings. Main thread only.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class FTPModel;
class ObjectStoreModel;
class RemoteBrowserModel;
class SFTPModel;
class WebDAVModel;

class RemoteConnection {
public:
    using Model = std::variant<std::shared_ptr<SFTPModel>, std::shared_ptr<ObjectStoreModel>,
                               std::shared_ptr<FTPModel>, std::shared_ptr<WebDAVModel>>;

    // A connection needs a model: a null pointer is a programming error.
    RemoteConnection(std::shared_ptr<SFTPModel> model);
    RemoteConnection(std::shared_ptr<ObjectStoreModel> model);
    RemoteConnection(std::shared_ptr<FTPModel> model);
    RemoteConnection(std::shared_ptr<WebDAVModel> model);

    const Model& model() const { return model_; }
    // The model whatever its kind: the connection's identity.
    RemoteBrowserModel* browser() const;
    // The model when the connection is of that kind, else null.
    std::shared_ptr<SFTPModel> sftp() const;
    std::shared_ptr<ObjectStoreModel> objectStore() const;
    std::shared_ptr<FTPModel> ftp() const;
    std::shared_ptr<WebDAVModel> webdav() const;

    // Identity of the model object.
    bool operator==(const RemoteConnection& other) const { return browser() == other.browser(); }

    // Disconnects the model; again on a disconnected one changes nothing.
    void disconnect() const;
    // The connected server's name: the site's display name, or the object
    // store's connection label.
    QString serverLabel() const;
    // The server and the account the model signs in to as: equal for two
    // connections, or for one model before and after a new sign-in, exactly
    // when they reach the same server as the same user (kind, host, port and
    // user; an object store's endpoint, bucket and access key).
    QStringList account() const;
    // The server's label with its kind ("SFTP server …", "FTPS …",
    // "WebDAV (http) …"): the tooltip of the connection's sidebar row.
    QString title() const;
    // The server folder the model shows: the server's label, ":" and the
    // folder's path (an object store's prefix).
    QString place() const;
    // Stores both closures in the model, replacing earlier ones.
    void attach(std::function<std::optional<QUrl>()> destinationFolder,
                std::function<QList<QUrl>()> uploadSources) const;
    // A connection of the same kind over the model's duplicate.
    RemoteConnection duplicate() const;

private:
    Model model_;
};
