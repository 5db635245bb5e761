#pragma once
// The browser of one SFTP server: the site in the form, the server folder it
// shows and the password typed for it. The window model reads `server` and
// `path` to start and compare terminals, opens a folder the shell went to,
// and duplicates the model for a copied tab. Main thread only.

#include "remote/RemoteBrowserModel.h"

#include "remote/SFTPServer.h"

#include <QString>

#include <memory>

class SFTPModel : public RemoteBrowserModel {
    Q_OBJECT
public:
    // A disconnected model with an empty form.
    explicit SFTPModel(QObject* parent = nullptr) : RemoteBrowserModel(parent) {}

    SFTPServer server() const { return server_; }
    void setServer(const SFTPServer& server);
    QString path() const { return path_; }
    QString password() const { return password_; }
    void setPassword(const QString& password) { password_ = password; }

    // Makes the server folder the one shown.
    void open(const QString& path);

    // A new model for another tab: the same server, password, path and
    // connection state.
    std::shared_ptr<SFTPModel> duplicate() const;

Q_SIGNALS:
    void serverChanged(const SFTPServer& server);
    void pathChanged(const QString& path);

private:
    SFTPServer server_;
    QString path_;
    QString password_;
};
