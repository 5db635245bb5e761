#pragma once
// The browser of one SFTP server: the site in the form, the server folder it
// shows and the password typed for it. The window model reads `server` and
// `path` to start and compare terminals, opens a folder the shell went to,
// and duplicates the model for a copied tab. Main thread only.

#include "app/remote/RemoteBrowserModel.h"

#include "core/remote/SFTPServer.h"

#include <QString>
#include <QStringList>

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

    // How an opened folder moves the history.
    enum class Move { navigate, back, forward };
    // Opens the folder (empty: the login folder) with the history move. Until
    // the browser talks to the server, the folder is shown at once and the
    // stacks move: navigate pushes the folder shown onto the back stack and
    // empties the forward stack; back and forward move it across.
    virtual void open(const QString& path, bool reload, Move move);
    // Trims blanks; nothing when not connected, empty or the folder shown.
    void go(const QString& toPath);
    void goBack();
    void goForward();
    // True while a request runs.
    bool isBusy() const { return isBusy_; }
    const QStringList& backStack() const { return backStack_; }
    const QStringList& forwardStack() const { return forwardStack_; }
    bool canGoBack() const { return !backStack_.isEmpty() && !isBusy_; }
    bool canGoForward() const { return !forwardStack_.isEmpty() && !isBusy_; }

    // A new model for another tab: the same server, password, path and
    // connection state.
    std::shared_ptr<SFTPModel> duplicate() const;

Q_SIGNALS:
    void serverChanged(const SFTPServer& server);
    void pathChanged(const QString& path);
    void isBusyChanged(bool busy);
    void historyChanged();

protected:
    void setBusy(bool busy);
    void setHistory(const QStringList& back, const QStringList& forward);

private:
    SFTPServer server_;
    bool isBusy_ = false;
    QStringList backStack_;
    QStringList forwardStack_;
    QString path_;
    QString password_;
};
