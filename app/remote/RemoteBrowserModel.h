#pragma once
// What every server browser model shares (SFTP, object store, FTP, WebDAV):
// whether it is connected, the entries of the folder it shows, and the two
// questions it asks the window it lives in: where a download goes and which
// local files "Upload Ruduzova Selection" sends. Main thread only.

#include "core/remote/RemoteEntry.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

class RemoteBrowserModel : public QObject {
    Q_OBJECT
public:
    using DestinationFolder = std::function<std::optional<QUrl>()>;
    using UploadSources = std::function<QList<QUrl>()>;

    explicit RemoteBrowserModel(QObject* parent = nullptr) : QObject(parent) {}

    bool isConnected() const { return isConnected_; }
    const QList<RemoteEntry>& entries() const { return entries_; }

    // Marks the model disconnected with an empty listing; a second call
    // changes nothing. (It hides QObject's disconnect overloads: call
    // QObject::disconnect by its full name for signal connections.)
    virtual void disconnect();

    // Set by the window that shows the model; replaced on every attach.
    DestinationFolder destinationFolder;
    UploadSources uploadSources;

Q_SIGNALS:
    void isConnectedChanged(bool connected);
    void entriesChanged();

protected:
    void setConnected(bool connected);
    void setEntries(const QList<RemoteEntry>& entries);

private:
    bool isConnected_ = false;
    QList<RemoteEntry> entries_;
};
