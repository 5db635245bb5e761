#pragma once
// One server file opened from an SFTP browser: its local copy in a private
// folder, watched on a timer; every save is uploaded back, after asking when
// the server's copy changed since it was fetched (size or listed time).
// A save over the copy the edit last fetched or uploaded goes up under a
// staging name and then takes the file's place in one rename, so the server
// shows either the old or the new file and keeps nothing per save. Only
// when someone else changed the server's copy and the user saves over it is
// that version kept in ".vorel-replaced" beside it (the staged upload of
// SFTPTransfers). The edit belongs to its browser model and reports through
// callbacks that hold the model weakly; its own background runs are dropped
// once it is gone. Main thread only.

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
    // The server's entry of a file a save put up (the file itself or its
    // kept-both copy), by its full path, so the browser can show it at once.
    using Saved = std::function<void(const QString& remotePath, const RemoteEntry& entry)>;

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

    // Told after every successful upload; may be empty.
    Saved onSaved;

    // The lines of a save over the edited file: "cd" into its folder, "put
    // -p" of the local copy to a staging name there and a plain "rename"
    // (which replaces the name where the server takes the POSIX rename).
    // Nothing when a path holds a line break.
    static std::optional<QStringList> replaceLines(const QString& local, const QString& remotePath,
                                                   const QString& token);

private:
    struct Fetched {
        std::expected<QString, SFTPError> upload{};
        std::optional<RemoteEntry> after{};
        QString savedPath{};
    };
    void decide(const std::optional<RemoteEntry>& current);
    void uploadAs(const QString& name, const std::optional<RemoteEntry>& current, bool keepTheirs);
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
