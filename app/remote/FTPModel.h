#pragma once
// The browser of one FTP or FTPS server: the site in the form, its recent
// sites ("ftp.recentServers", never a password) and keyring passwords, the
// connection (a plain site asks first), the folder shown, and new folder,
// rename, delete, download and upload. Every request is one curl run
// (FTPClient) with the site and password of the moment it starts; the files
// of a download or upload go many to a run (FTPBatch), over one connection.
// Main thread only.

#include "app/remote/RemoteFolderModel.h"

#include "core/remote/FTPClient.h"
#include "core/remote/FTPServer.h"

#include <QList>
#include <QString>

#include <memory>

class FTPModel : public RemoteFolderModel {
    Q_OBJECT
public:
    static constexpr const char* recentServersKey = "ftp.recentServers";
    static constexpr qsizetype recentLimit = 30;
    static inline const QString keychainService = QStringLiteral("net.hollimark.vorelexplorer.ftp");

    // A disconnected model with an empty form; the recent sites are read.
    explicit FTPModel(QObject* parent = nullptr);

    FTPServer server() const { return server_; }
    void setServer(const FTPServer& server);
    const QList<FTPServer>& recents() const { return recents_; }
    static QList<FTPServer> storedRecents();

    // A new model for another tab: the same server, password, folder,
    // listing and connection state; nothing else.
    std::shared_ptr<FTPModel> duplicate() const;

    // ---- Sites and passwords
    // The site, with an empty password that its saved one replaces once the
    // keyring answered (busy meanwhile); `then` runs after that, unless
    // another operation started first.
    void use(const FTPServer& server, std::function<void()> then = {});
    // Saves the password when wanted and puts the site first in the recents.
    void rememberServer();
    // Removes the site from the recents and its password from the keyring;
    // a password the keyring did not confirm removing is told.
    void forget(const FTPServer& server);
    // user "@" host ":" port.
    static QString keychainAccount(const FTPServer& server);
    // The server as the transfer journal notes an upload's staging files.
    static QString stagingServer(const FTPServer& server);
    static void savedPassword(const FTPServer& server, QObject* receiver, SecretAnswer answer);
    // Keeps the password in the keyring; one it did not keep is told
    // (keyringUnconfirmed and the error).
    void savePassword(const QString& password, const FTPServer& server);

    // ---- Connection
    // Trims the host (nothing for a blank one), asks before a plain
    // connection, takes the saved password when none was typed (busy while
    // the keyring answers), then lists the start folder; connected once
    // that worked.
    void connect();
    // Stops the running request; the listing, site and folder stay until
    // the base class clears the listing.
    void disconnect() override;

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

    FTPServer server_;
    QList<FTPServer> recents_;
};
