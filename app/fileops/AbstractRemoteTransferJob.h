#pragma once
// What the operation center and the transfer panel need of one queued
// transfer between a server folder and a local folder: the server tool's
// job implements it. The center starts a queued job with start(center) within
// the per-server limit; the job marks itself running at once and, when its
// run has ended, calls OperationCenter::remoteJobDidFinish. cancel() stops a
// running job (and its local half through the center) or cancels a queued one
// at once; it does nothing to an ended job. GUI thread only.

#include "core/remote/RemoteEntry.h"
#include "core/remote/SFTPServer.h"
#include "core/transfer/TransferKind.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>

class OperationCenter;
class TransferJob;

class AbstractRemoteTransferJob : public QObject {
    Q_OBJECT
public:
    struct Status {
        enum class Kind { failed, queued, running, finished, cancelled };
        Kind kind = Kind::queued;
        QString message; // failed only

        bool operator==(const Status&) const = default;
    };
    enum class Direction { upload, download };

    explicit AbstractRemoteTransferJob(QObject* parent = nullptr) : QObject(parent), id_(QUuid::createUuid()) {}

    const QUuid& id() const { return id_; }
    virtual SFTPServer server() const = 0;
    virtual Status status() const = 0;
    virtual std::optional<QString> note() const = 0;
    virtual std::shared_ptr<TransferJob> localJob() const = 0; // the local half it queued, if any
    virtual Direction direction() const = 0;
    virtual TransferKind kind() const = 0;
    virtual QString remoteFolder() const = 0;
    virtual QUrl localFolder() const = 0;
    virtual QList<QUrl> localSources() const = 0;       // an upload's items
    virtual QList<RemoteEntry> remoteEntries() const = 0; // a download's items
    virtual int64_t bytesDone() const = 0;
    virtual std::optional<int64_t> bytesTotal() const = 0;
    virtual std::optional<QString> currentName() const = 0;
    virtual std::optional<QDateTime> startedAt() const = 0;

    bool isActive() const
    {
        const Status::Kind kind = status().kind;
        return kind == Status::Kind::queued || kind == Status::Kind::running;
    }

    virtual void start(QPointer<OperationCenter> center) = 0;
    virtual void cancel() = 0;
    // A new queued job for what a failed or cancelled job left; none otherwise.
    virtual std::shared_ptr<AbstractRemoteTransferJob> retryJob() const = 0;

Q_SIGNALS:
    void changed();

private:
    const QUuid id_;
};
