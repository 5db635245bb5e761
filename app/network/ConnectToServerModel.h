#pragma once
// Mounts a file server the user names by address (smb, afp, nfs, cifs,
// webdav, http, https) and keeps the recent server addresses
// ("network.recentServers": newest first, at most 50, no two equal as exact
// strings). gvfs may ask for a password through our dialog; the model never
// sees one. A password typed into the address goes to the mount only: the
// recent servers keep the address without it. One instance per owner (the network view, the add-server dialog).
// Main thread only; a pending mount does not keep the model alive.

#include "app/network/NetworkMounter.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class ConnectToServerModel : public QObject {
    Q_OBJECT
public:
    static inline constexpr const char* recentServersKey = "network.recentServers";
    static inline constexpr int recentLimit = 50;

    explicit ConnectToServerModel(std::function<void(const QUrl& folder)> onMounted, QObject* parent = nullptr);

    QString address() const { return address_; }
    void setAddress(const QString& address);
    QStringList recents() const { return recents_; }
    bool isConnecting() const { return isConnecting_; }
    std::optional<QString> errorMessage() const { return errorMessage_; }

    // Stored in the recent servers instead of the URL after a successful
    // connection; cleared by it.
    std::optional<QString> rememberAs;
    // The mount in flight; none when idle.
    NetworkMounter::RequestID requestID;

    // The server URL the address denotes, or none.
    std::optional<QUrl> normalizedURL() const;
    // Mounts the normalized URL with the sign-in dialog allowed, or shows the address hint.
    void connect();
    // The owner's Cancel: stops the mount in flight; its result shows nothing.
    void cancel();

    // An address holding a password is kept and shown without it.
    void addRecent(const QString& address);
    void removeRecent(const QString& address);
    void rememberServer(const QString& address, const std::optional<QString>& replacing);

    // The completion of a mount request.
    void finishMount(const QUrl& url, int status, const QStringList& mountPoints);

Q_SIGNALS:
    void addressChanged();
    void recentsChanged();
    void isConnectingChanged();
    void errorMessageChanged();

private:
    void setConnecting(bool connecting);
    void setErrorMessage(const std::optional<QString>& message);
    void setRecents(const QStringList& recents);
    void mounted(const QUrl& url, const QUrl& folder);

    QString address_ = QStringLiteral("smb://");
    QStringList recents_;
    bool isConnecting_ = false;
    std::optional<QString> errorMessage_;
    std::function<void(const QUrl& folder)> onMounted_;
};
