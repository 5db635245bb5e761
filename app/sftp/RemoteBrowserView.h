#pragma once
// The content of a pane whose tab shows a server: the browser view of the
// connection's kind, handed the pane's callbacks, with nothing around it.
// An SFTP connection shows SFTPView (pane mode: Connect is no default
// button, no dialog form), an FTP connection FTPView and a WebDAV one
// WebDAVView, both in pane mode. An object-store connection shows the
// bucket browser the window makes for it (its views stand above this
// floor); without its maker the title shows quietly. The pane keys this view on the connection: another
// connection gets a fresh view with fresh view state.
//
// Whether the other pane can supply an upload changes with the window; the
// pane passes it on with setCanUploadSelection.
//
// The Edit menu's Cut, Copy and Paste reach the focused widget and its
// parents (routeEditAction): wherever the focus is in this view and no
// widget there takes them itself (a text field does, so do the SFTP and
// bucket tables), they end here and run the pane's copy and paste, the
// ones its keys run. Main thread only.

#include "app/remote/RemoteConnection.h"
#include "core/remote/SFTPServer.h"

#include <QWidget>

#include <functional>
#include <optional>

class RemoteBrowserView final : public QWidget {
    Q_OBJECT
public:
    // A browser made by the window: the widget, and how it learns whether
    // the other pane can supply an upload.
    struct Browser {
        QWidget* widget = nullptr;
        std::function<void(bool)> setCanUploadSelection{};
    };

    struct Callbacks {
        std::function<void()> onDisconnect{};
        // Opens an SSH terminal on the server, in the folder when given.
        std::function<void(const SFTPServer&, const std::optional<QString>&)> openTerminal{};
        std::function<void()> onActivate{};
        // The window's Copy or Cut of the browser's selection and its Paste
        // into the browser's folder (keys and Edit menu of every kind).
        std::function<void(bool cut)> copy{};
        std::function<void()> paste{};
        // Makes the bucket browser of an object-store connection, in pane
        // mode; unset: the title shows quietly.
        std::function<Browser(bool canUploadSelection, QWidget* parent)> objectStoreBrowser{};
    };

    // Whether a browser of the connection's kind exists.
    static bool hasView(const RemoteConnection& remote);

    // `pendingTitle` is shown for a kind without a browser.
    RemoteBrowserView(RemoteConnection remote, bool canUploadSelection, Callbacks callbacks,
                      const QString& pendingTitle = {}, QWidget* parent = nullptr);

    const RemoteConnection& remote() const { return remote_; }
    bool canUploadSelection() const { return canUploadSelection_; }
    void setCanUploadSelection(bool can);
    // The browser of the connection's kind (an SFTPView for SFTP, the
    // object store's view for a bucket).
    QWidget* content() const { return content_; }

public Q_SLOTS:
    void cut();
    void copy();
    void paste();

private:
    RemoteConnection remote_;
    bool canUploadSelection_ = false;
    Callbacks callbacks_;
    QWidget* content_ = nullptr;
    std::function<void(bool)> setContentCanUpload_;
};
