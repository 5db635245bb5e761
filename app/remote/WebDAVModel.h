#pragma once
// The browser of one WebDAV server: the site in the form, its recent sites
// ("webdav.recentServers", never a password) and keyring passwords, the
// connection (plain http asks first), the folder shown, and new folder,
// rename, delete, download and upload. Requests go through one WebDAVClient,
// made on connect with the site and password of that moment; disconnecting
// drops it, cancelling whatever it still runs, transfers included. Nothing
// is overwritten on the server: uploads are staged and moved into place,
// replaced items go to the run's folder inside ".vorel-replaced" in the
// upload's folder, and every move asks the server not to overwrite. Main
// thread only.

#include "app/remote/RemoteFolderModel.h"

#include "core/remote/WebDAVServer.h"

#include <QList>
#include <QString>

#include <memory>

class WebDAVClient;

class WebDAVModel : public RemoteFolderModel {
    Q_OBJECT
public:
    static constexpr const char* recentServersKey = "webdav.recentServers";
    static constexpr qsizetype recentLimit = 30;
    static inline const QString keychainService = QStringLiteral("net.hollimark.vorelexplorer.webdav");

    // A disconnected model with the address "https://"; the recent sites
    // are read.
    explicit WebDAVModel(QObject* parent = nullptr);
    ~WebDAVModel() override;

    WebDAVServer server() const { return server_; }
    void setServer(const WebDAVServer& server);
    const QList<WebDAVServer>& recents() const { return recents_; }
    static QList<WebDAVServer> storedRecents();

    // A new model for another tab: the same server, password, folder,
    // listing and connection state (with a client of its own); nothing is
    // sent.
    std::shared_ptr<WebDAVModel> duplicate() const;

    // ---- Sites and passwords
    // The site, with an empty password that its saved one replaces once the
    // keyring answered (busy meanwhile); `then` runs after that, unless
    // another operation started first.
    void use(const WebDAVServer& server, std::function<void()> then = {});
    // Saves the password when wanted and puts the site first in the recents
    // (one entry per base URL and user).
    void saveSite();
    // Removes the site from the recents and its password from the keyring;
    // a password the keyring did not confirm removing is told.
    void forget(const WebDAVServer& server);
    // user "@" the base URL (the address as typed when it gives none).
    static QString keychainAccount(const WebDAVServer& server);
    // The server as the transfer journal notes an upload's staging files.
    static QString stagingServer(const WebDAVServer& server);
    static void savedPassword(const WebDAVServer& server, QObject* receiver, SecretAnswer answer);
    // Keeps the password in the keyring; one it did not keep is told
    // (keyringUnconfirmed and the error).
    void savePassword(const QString& password, const WebDAVServer& server);

    // ---- Connection
    // An address that gives no server URL shows the address hint; plain
    // http asks first; the saved password is taken when none was typed
    // (busy while the keyring answers); then a new client lists the start
    // folder, connected once that worked.
    void connect();
    // Stops the running operation and drops the client (its requests end
    // cancelled); site, password, folder and history stay.
    void disconnect() override;
    // Stops the running operation; its status and error stay.
    void cancel();

    // ---- RemoteFolderModel
    QString title() const override;
    std::optional<QString> securityWarning() const override;
    void list(const QString& path, bool recordingHistory, std::function<void()> then = {}) override;
    void upload(const QList<QUrl>& items) override;
    void download(const QList<RemoteEntry>& entries) override;
    void createFolder(const QString& named) override;
    void rename(const RemoteEntry& entry, const QString& to) override;
    void deleteEntries(const QList<RemoteEntry>& entries) override;

Q_SIGNALS:
    void serverChanged();
    void recentsChanged();

private:
    void writeRecents();
    // Runs one request of the client as the model's operation, then reloads.
    void runChange(const QString& status, std::function<Outcome<void>(const WebDAVClient&, const CancelToken&)> work);

    WebDAVServer server_;
    QList<WebDAVServer> recents_;
    std::shared_ptr<WebDAVClient> client_;
};
