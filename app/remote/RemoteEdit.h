#pragma once
// One server file opened from an SFTP browser: its local copy in a private
// folder, watched on a timer; every save is uploaded back, after asking when
// the server's copy changed since this edit fetched or last saved it. That
// is decided by content: the server's file is fetched into the edit's
// folder and its SHA-256 compared with the digest of what the edit fetched
// or sent last (a listing shows times to the minute, so a same-size change
// within a minute would pass a size-and-time check). A save fetches the
// server's file once.
// A save over an unchanged copy goes up under a staging name, the server's
// file is renamed aside and the staged one takes its name; the set-aside
// file is then compared again, by a digest the server computes (fetched
// again only when the server cannot), and removed only when it still is
// what the edit knew, so a change made between the check and the rename is
// kept in ".vorel-replaced" and reported. When the check cannot tell (the server's
// file could not be fetched, or it is no plain file), or when the user
// saves over someone else's version, the server's version is kept in
// ".vorel-replaced" beside it (the staged upload of SFTPTransfers). The
// edit belongs to its browser model and reports through callbacks that
// hold the model weakly; its own background runs are dropped once it is
// gone. Main thread only.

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
    // SHA-256 (hexadecimal) of a file's bytes.
    using Digest = QByteArray;
    using Report = std::function<void(const std::optional<QString>& status, const std::optional<QString>& error)>;
    using Runner =
        std::function<std::expected<QString, SFTPError>(const SFTPServer&, const QStringList&, const CancelToken&)>;
    // The digest of a server file computed on the server (blocking, on a
    // pool thread); none when the server cannot tell.
    using Digester = std::function<std::optional<Digest>(const SFTPServer&, const QString& remotePath)>;
    // The server's entry of a file a save put up (the file itself or its
    // kept-both copy), by its full path, so the browser can show it at once.
    using Saved = std::function<void(const QString& remotePath, const RemoteEntry& entry)>;

    RemoteEdit(const QString& local, const SFTPServer& server, const QString& remotePath,
               const std::optional<Digest>& remoteDigest, Report report, AlertPresenter ask, Runner runner,
               Digester digester = {});
    ~RemoteEdit() override;

    const QString& local() const { return local_; }
    const QString& remotePath() const { return remotePath_; }
    // The digest of the server's file as this edit last fetched or saved it.
    const std::optional<Digest>& remoteDigest() const { return remoteDigest_; }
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
    // -p" of the local copy to the staging name `staged` there, then plain
    // renames that refuse a taken name: the file to `aside`, the staged copy
    // to the file's name. Nothing when a path holds a line break.
    static std::optional<QStringList> replaceLines(const QString& local, const QString& remotePath,
                                                   const QString& staged, const QString& aside);

private:
    struct Fetched {
        std::expected<QString, SFTPError> upload{};
        std::optional<RemoteEntry> after{};
        QString savedPath{};
        std::optional<Digest> sent{}; // of the local copy just before it went up
        bool changedMeanwhile = false; // the server's file changed after the check; kept aside
    };
    void decide(const std::optional<RemoteEntry>& current, const std::optional<Digest>& digest);
    void uploadAs(const QString& name, const std::optional<RemoteEntry>& current, bool keepTheirs);
    void finish(const QString& name, const Fetched& result);
    static std::optional<RemoteEntry> currentEntry(const Runner& runner, const SFTPServer& server,
                                                   const QString& remotePath, const CancelToken& cancel);
    // Fetches the server's file into `scratchFolder` and digests it; none
    // when it cannot be fetched or read. The fetched copy is removed.
    static std::optional<Digest> serverDigest(const Runner& runner, const SFTPServer& server,
                                              const QString& remotePath, const QString& scratchFolder,
                                              const CancelToken& cancel);
    QString name() const;

    QString local_;
    SFTPServer server_;
    QString remotePath_;
    std::optional<Digest> remoteDigest_;
    Report report_;
    AlertPresenter ask_;
    Runner runner_;
    Digester digester_;
    std::optional<FileTimestamp> lastSaved_;
    bool isUploading_ = false;
    QTimer watch_;
    CancelToken cancel_;
};
