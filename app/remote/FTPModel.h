#pragma once
// The browser of one FTP or FTPS server: the site in the form, the folder it
// shows and the password typed for it. Main thread only.

#include "app/remote/RemoteBrowserModel.h"

#include "core/remote/FTPServer.h"

#include <QString>

#include <memory>

class FTPModel : public RemoteBrowserModel {
    Q_OBJECT
public:
    // A disconnected model with an empty form.
    explicit FTPModel(QObject* parent = nullptr) : RemoteBrowserModel(parent) {}

    FTPServer server() const { return server_; }
    void setServer(const FTPServer& server);
    QString path() const { return path_; }
    void setPath(const QString& path);
    QString password() const { return password_; }
    void setPassword(const QString& password) { password_ = password; }

    // A new model for another tab: the same server, password, folder and
    // connection state.
    std::shared_ptr<FTPModel> duplicate() const;

Q_SIGNALS:
    void serverChanged();
    void pathChanged();

private:
    FTPServer server_;
    QString path_;
    QString password_;
};
