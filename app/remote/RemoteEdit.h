#pragma once
// One server file opened from an SFTP browser: its local copy in a private
// folder, watched on a timer; every save is uploaded back, after asking when
// the server's copy changed since it was fetched (size or listed time). The
// server's previous version goes into ".vorel-replaced" beside it. The edit
// belongs to its browser model and reports through callbacks that hold the
// model weakly; its own background runs are dropped once it is gone.
// Main thread only.

#include "app/platform/AlertPresenter.h"

#include "core/platform/CancelToken.h"
#include "core/platform/FileStat.h"
#include "core/remote/RemoteEntry.h"
#include "core/remote/SFTPServer.h"
#include "core/ssh/SFTPError.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

class RemoteEdit : public QObject {
    Q_OBJECT
public:
    // The server entry's size and listed modification text.
    struct Stamp {
        qint64 size = 0;
        QString modified{};
        bool operator==(const Stamp&) const = default;
    };
    using Report = std::function<void(const std::optional<QString>& status, const std::optional<QString>& error)>;
    using Runner =
        std::function<std::expected<QString, SFTPError>(const SFTPServer&, const QStringList&, const CancelToken&)>;

    RemoteEdit(const QString& local, const SFTPServer& server, const QString& remotePath,
               const std::optional<Stamp>& remoteStamp, Report report, AlertPresenter ask, Runner runner);
    ~RemoteEdit() override;

    const QString& local() const { return local_; }
    const QString& remotePath() const { return remotePath_; }
    const std::optional<Stamp>& remoteStamp() const { return remoteStamp_; }
    bool isUploading() const { return isUploading_; }

    // Notes the copy's modification time and checks it every `interval`.
    void startWatching(std::chrono::milliseconds interval);
    // Stops the checks and drops a running upload's report.
    void stopWatching();
    // One save check: uploads when the copy changed since the last look.
    void check();

private:
    struct Fetched {
        std::expected<QString, SFTPError> upload;
        std::optional<RemoteEntry> after;
    };
    void decide(const std::optional<RemoteEntry>& current);
    void uploadAs(const QString& name, const std::optional<RemoteEntry>& current);
    void finish(const QString& name, const Fetched& result);
    static std::optional<RemoteEntry> currentEntry(const Runner& runner, const SFTPServer& server,
                                                   const QString& remotePath, const CancelToken& cancel);
    QString name() const;

    QString local_;
    SFTPServer server_;
    QString remotePath_;
    std::optional<Stamp> remoteStamp_;
    Report report_;
    AlertPresenter ask_;
    Runner runner_;
    std::optional<FileTimestamp> lastSaved_;
    bool isUploading_ = false;
    QTimer watch_;
    CancelToken cancel_;
};
