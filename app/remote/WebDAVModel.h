#pragma once
// The browser of one WebDAV server: the site in the form, the folder it
// shows and the password typed for it. Main thread only.

#include "app/remote/RemoteBrowserModel.h"

#include "core/remote/WebDAVServer.h"

#include <QString>

#include <memory>

class WebDAVModel : public RemoteBrowserModel {
    Q_OBJECT
public:
    // A disconnected model with an empty form.
    explicit WebDAVModel(QObject* parent = nullptr) : RemoteBrowserModel(parent) {}

    WebDAVServer server() const { return server_; }
    void setServer(const WebDAVServer& server) { server_ = server; }
    QString path() const { return path_; }
    QString password() const { return password_; }
    void setPassword(const QString& password) { password_ = password; }

    // A new model for another tab: the same server, password, folder and
    // connection state.
    std::shared_ptr<WebDAVModel> duplicate() const;

private:
    WebDAVServer server_;
    QString path_;
    QString password_;
};
