#pragma once
// What the FTP and WebDAV browser models share, and all that the generic
// folder browser (RemoteFolderBrowser) reads and calls: the folder shown with
// its back history, the password typed for the site, the title and security
// warning of the header, navigation, and the file operations each protocol
// answers in its own way. Main thread only.
//
// The folder changes only through applyListing, after a listing succeeded:
// names that are not one item's name and upload staging names are left out,
// the rest sorted folders first; the selection is emptied and the folder
// that was shown goes on the history when the listing records it.
//
// Operations run one at a time (runOperation: busy flag, status, error);
// transfers run beside them as progress jobs of the operation queue, which a
// higher floor installs in services().

#include "app/platform/AlertPresenter.h"
#include "app/remote/RemoteBrowserModel.h"
#include "core/remote/DownloadedOriginals.h"
#include "core/transfer/FileActionOutcome.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <expected>
#include <functional>
#include <optional>

class RemoteFolderModel : public RemoteBrowserModel {
    Q_OBJECT
public:
    // Why a request failed; a cancelled one shows no error.
    struct Failure {
        QString message{};
        bool cancelled = false;
        // The server could not be reached or stopped answering.
        bool connectionLost = false;
        // A file's data stopped before its end: the connection broke, or
        // the server ended the transfer itself while it runs on (a file it
        // serves shrank meanwhile); what it answers next tells which.
        bool cutShort = false;
    };

    // A running progress job as a transfer sees it. Each member may be
    // called from any thread; the values reach the job in call order.
    struct TransferProgress {
        std::function<void(const QString&)> setDetail{};
        std::function<void(double)> setFraction{};
        std::function<void(const QString&)> setNote{};
        // The job's title once it has ended (may be empty).
        std::function<void(const QString&)> setEndTitle{};
    };
    // Ends the job: success, or the failure's text. Any thread, once.
    using TransferFinish = std::function<void(std::expected<void, QString>)>;
    using TransferOperation =
        std::function<void(const TransferProgress& progress, const CancelToken& cancel, TransferFinish finish)>;

    // What the models ask of higher floors and of the desktop; tests replace
    // members.
    struct Services {
        // Starts a progress job with the title that runs the operation on the
        // main thread. Empty: transfers cannot start.
        std::function<void(const QString& title, TransferOperation operation)> startProgressJob{};
        // The keyring (SecretStore by default). Nothing waits for it: the
        // answer of a read, and whether a write or removal was confirmed,
        // come later (or at once) unless the receiver is gone first; the
        // write or removal happens also then.
        std::function<void(const QString& service, const QString& account, QObject* receiver, SecretAnswer answer)>
            readPassword{};
        std::function<void(const QString& service, const QString& account, const QString& password,
                           QObject* receiver, KeyringDone done)>
            writePassword{};
        std::function<void(const QString& service, const QString& account, QObject* receiver, KeyringDone done)>
            removePassword{};
        // The clock that names an upload's kept-items folder (the current
        // time when empty).
        std::function<QDateTime()> now{};
        // Called on a download's worker thread with the server paths of a
        // batch of files once they were fetched, before they are listed
        // again to see that they came whole (tests change server files there).
        std::function<void(const QStringList& files)> downloadFetched{};
    };
    static Services& services();
    static void resetServices();

    // How much of one transfer job is done, counted in files and bytes of
    // the whole job, for its bar and detail. Each file also weighs
    // fileWeight bytes, so that a folder of small files moves the bar as
    // steadily as one large file. Used by the transfer's worker thread only.
    struct Tally {
        static constexpr qint64 fileWeight = 64 * 1024;
        TransferProgress progress{};
        qsizetype files = 0;
        qint64 bytes = 0;
        qsizetype filesDone = 0;
        qint64 bytesDone = 0;
        // The fraction of the whole job, with a file of `size` bytes under
        // way at `fraction`; at most 1.
        void report(qint64 size, double fraction) const;
        // Counts `count` files of `size` bytes together as done (arrived or
        // failed), reports the fraction and sets the detail:
        // "12 of 500 files · 48 KB of 2 MB".
        void fileEnded(qint64 size, qsizetype count = 1);
    };

    explicit RemoteFolderModel(QObject* parent = nullptr) : RemoteBrowserModel(parent) {}

    // The folder shown; empty before the first listing.
    QString path() const { return path_; }
    // Listings set it; a restored tab names its folder before it connects.
    void setPath(const QString& path);
    const QStringList& history() const { return history_; }
    QString password() const { return password_; }
    void setPassword(const QString& password) { password_ = password; }
    bool remembersPassword() const { return remembersPassword_; }
    void setRemembersPassword(bool remembers) { remembersPassword_ = remembers; }

    // Asks the model's questions (plain connections, deleting, replacing);
    // tests replace it.
    AlertPresenter alertPresenter = presentAlertModally;

    // ---- What the browser shows
    // Names the last listing showed for more than one entry: which entry is
    // the item's own cannot be told, so each was left out (see leftOut for
    // the names this client cannot send). Changes with entriesChanged.
    const QStringList& shownTwice() const { return shownTwice_; }
    // Says so: "The server's listing shows these names more than once, so
    // they were left out: a, b" (the first eight, then "…").
    static QString shownTwiceText(const QStringList& names);
    // Protocol, server and folder, e.g. "FTPS · ann@host · /pub".
    virtual QString title() const = 0;
    // Present for a connection that is not encrypted.
    virtual std::optional<QString> securityWarning() const = 0;

    // ---- Navigation
    // Lists a folder; on success applyListing, then `then`.
    virtual void list(const QString& path, bool recordingHistory, std::function<void()> then = {}) = 0;
    // The last folder of the history, taken off it first; nothing when empty.
    void goBack();
    // The parent folder; nothing at the top.
    void goUp();
    void reload();
    // Lists a folder entry; downloads any other.
    void open(const RemoteEntry& entry);

    // ---- File operations (each protocol's own)
    virtual void upload(const QList<QUrl>& items) = 0;
    virtual void download(const QList<RemoteEntry>& entries) = 0;
    virtual void createFolder(const QString& named) = 0;
    virtual void rename(const RemoteEntry& entry, const QString& to) = 0;
    // Asks first (the model's own alert).
    virtual void deleteEntries(const QList<RemoteEntry>& entries) = 0;

    // The sentence of a transfer job that lost its server: how many of the
    // chosen items arrived.
    static QString connectionLostText(qsizetype arrived, qsizetype total);
    // The failure of an upload item whose target name (`name`, below the
    // upload's folder) was taken on the server after the folder was listed.
    static QString takenMeanwhileText(const QString& name);
    // The note of a move up that ended before its originals were touched:
    // "Nothing was moved to the Trash."
    static QString nothingTrashedText();
    // The end of a download whose other items arrived: the one item that
    // failed with its reason, or the items that failed by name, each group
    // of names followed by their reason ("a, b (reason); c (other reason)",
    // the first eight names, then "…"). `reasons` holds each name's reason.
    static QString notDownloadedText(const QStringList& names, const QStringList& reasons);
    // The end of an upload whose other items arrived: the one item that
    // failed with its reason (the reason alone when it names the item), or
    // the items that failed by name.
    static QString failedUploadText(const QStringList& names, const QString& firstReason, bool firstNamesItself);
    // The end of a move up whose originals the Trash refused in part:
    // "Uploaded, but these could not be moved to the Trash: " with their
    // names, then why the Trash refused them, each reason once.
    static QString untrashedText(const QList<FileActionOutcome::Failure>& failed);
    // The job note of a transfer that left out names it could not save.
    static QString skippedNote(qsizetype skipped);
    // The note of a move up that left out local items (paths, named below
    // `base`): they stay where they are, and whether the originals of what
    // arrived went to the Trash.
    static QString movedLeavingOutText(const QStringList& leftOut, const QString& base, bool trashedAny);
    // The note of a move up that ended with its originals in the Trash:
    // that alone, or movedLeavingOutText, each followed by the items put
    // into a chosen folder while the move ran (`added`) and the planned
    // items another item or kind took the place of meanwhile (`changed`),
    // and the planned items whose names the server's listing cannot show, so
    // that nothing confirms their arrival (`unconfirmed`), which stay.
    static QString movedText(const QStringList& leftOut, const QStringList& added, const QStringList& changed,
                             const QString& base, bool trashedAny, const QStringList& unconfirmed = {});
    // The note of a move down once its originals were deleted from the
    // server (`bucket`: from an object store's bucket), but for what was
    // added to a chosen folder while the move ran (`added`) and what changed
    // meanwhile (`changed`), both by path below the server folder, which
    // stay; `deletedAny` whether some original went.
    // `untold`: originals listed too soon after their time for the listing
    // to show a rewrite (DownloadedOriginals), which stay. `unshown`: the
    // sentences naming originals whose names the listing cannot show, which
    // stay too.
    static QString deletedText(const QStringList& added, const QStringList& changed, bool deletedAny, bool bucket,
                               const QStringList& untold = {}, const QString& unshown = {});

    // The prefix of a download's temporary beside its final name.
    static inline const QString downloadPrefix = QStringLiteral(".vorel-");
    // Where a download to `target` is written until it is complete: beside
    // it, the prefix, a UUID, "-" and the name, the name cut so that the
    // whole stays within the folder's name limit.
    static QString downloadTemporary(const QString& target);

    template <typename T>
    using Outcome = std::expected<T, Failure>;

    // A server folder's children, and the names of those its listing left
    // out: names this client cannot show or send back intact, and names the
    // listing showed for more than one entry.
    struct Listed {
        QList<RemoteEntry> entries{};
        QStringList leftOut{};
        QStringList shownTwice{};
    };

    // What a download asks of its protocol, on the job's worker thread.
    struct DownloadSource {
        // A server folder's children.
        std::function<Outcome<Listed>(const QString& folder)> list{};
        // The server file into `temporary`, a path nothing holds yet.
        std::function<Outcome<void>(const QString& file, const QString& temporary,
                                    const std::function<void(double)>& progress)>
            fetch{};
        // Several server files, each into its temporary, in as few requests
        // as the protocol can (at most batchLimit a call); each file's
        // outcome in order. `progress` gets the number of the file under way
        // and its fraction. Empty: fetch one file at a time.
        struct Fetch {
            QString file{};
            QString temporary{};
            qint64 listedSize = -1; // as the server's listing gave it
        };
        std::function<QList<Outcome<void>>(const QList<Fetch>& files,
                                           const std::function<void(qsizetype index, double fraction)>& progress)>
            fetchMany{};
        qsizetype batchLimit = 1;
        // Server files' modification times to the second
        // (DownloadedOriginals::markedSeconds), in order, asked before and
        // after the fetch of the files whose listed time is too coarse to
        // tell whether they changed while they were fetched, in as few
        // requests as the protocol can (at most batchLimit files a call).
        // Empty, or nothing for a file: the listing is all there is.
        std::function<QList<std::optional<QString>>(const QStringList& files)> exactTimes{};
    };
    // How a step that must not meet a taken name ended.
    enum class StepEnd {
        done,
        taken,   // the name it was to take is held by something else: nothing changed
        missing, // (a move aside) the item to move is not there any more: nothing to keep
    };
    // What an upload asks of its protocol, on the job's worker thread: the
    // steps RemoteMerge plans, one request each (or fewer where the protocol
    // joins them). Paths are server paths.
    struct UploadSource {
        // Whether the protocol's requests can carry a local name (empty:
        // every name). An item whose name they cannot is left out and
        // named, and a folder holding one goes up without it.
        std::function<bool(QStringView name)> carries{};
        // Whether the pane's listing shows a name it carries (empty: every
        // name). An item whose name it cannot show is left out before
        // anything is sent, as one the requests cannot carry, and named as
        // such (leftOutText): no pane could show, fetch or delete it there,
        // nor tell whether the server holds its name already.
        std::function<bool(QStringView name)> shows{};
        // A server folder's children, for merging into it.
        std::function<Outcome<QList<RemoteEntry>>(const QString& folder)> list{};
        // A new folder; `mayExist`: one already there is fine, else a taken
        // name ends as taken.
        std::function<Outcome<StepEnd>(const QString& path, bool mayExist)> makeFolder{};
        // The local file to the staging path, nothing there yet. With
        // `placeAt` (only when joinsPlace), then the place of the staging
        // file at that path in the same request.
        std::function<Outcome<StepEnd>(const QString& local, const QString& staging,
                                       const std::optional<QString>& placeAt,
                                       const std::function<void(double)>& progress)>
            upload{};
        bool joinsPlace = false;
        // Several uploads joined with their place (only when joinsPlace), in
        // as few requests as the protocol can (at most batchLimit a call);
        // each one's end in order, as `upload` would answer it. Empty: one
        // at a time.
        struct Send {
            QString local{};
            QString staging{};
            QString placeAt{};
        };
        std::function<QList<Outcome<StepEnd>>(const QList<Send>& files,
                                              const std::function<void(qsizetype index, double fraction)>& progress)>
            uploadMany{};
        qsizetype batchLimit = 1;
        // A whole new folder (below it only folders and plain files) sent
        // under the staging name `staging` and, with `placeAt`, moved to that
        // name once every file arrived, as `place` would; nothing of it takes
        // that name unless every file arrived. `fileEnded` counts each file
        // as it arrives. Empty: a new folder is made by its name and filled
        // item by item.
        std::function<Outcome<StepEnd>(const QString& local, const QString& staging,
                                       const std::optional<QString>& placeAt,
                                       const std::function<void(qint64 size, double fraction)>& progress,
                                       const std::function<void(qint64 size)>& fileEnded)>
            uploadFolder{};
        // Moves the server item `from` (a folder when `isFolder`) to `to`,
        // refusing a taken `to`.
        std::function<Outcome<StepEnd>(const QString& from, const QString& to, bool isFolder)> setAside{};
        // Moves the staging file to `target`, refusing a taken target.
        std::function<Outcome<StepEnd>(const QString& staging, const QString& target)> place{};
        // Removes a staging file a failed item left; true once nothing is
        // at that path any more.
        std::function<bool(const QString& staging)> discard{};
        // The server as the transfer journal names it (stagingServer): each
        // staging path is noted there before it is sent, and struck once it
        // took its name or was discarded.
        QString server{};
    };

    // What one upload job did, told by uploadEnded once it ended.
    struct UploadReport {
        QList<QUrl> items{}; // the chosen items, in order
        QList<QUrl> sent{};  // those of them whose every step was carried out
        // Local paths below the chosen items that were not sent: links inside
        // a folder, FIFOs, sockets, devices and folders that cannot be read.
        QStringList leftOut{};
        std::optional<QString> failure{}; // why the job stopped; none when every item went

        bool operator==(const UploadReport&) const = default;
    };

Q_SIGNALS:
    void pathChanged();
    // The title or the security warning may read differently.
    void headerChanged();
    // An upload job of this model ended, whether or not it went through. A
    // caller that moves the chosen items must keep every local original
    // that is not in `sent` or holds a path of `leftOut`.
    void uploadEnded(const RemoteFolderModel::UploadReport& report);

protected:
    // The keyring through services(): a read without one answers none, a
    // write or removal without one does nothing. What the keyring did not
    // confirm is told (tellKeyringUnconfirmed), naming the site.
    static void readKeyring(const QString& service, const QString& account, QObject* receiver, SecretAnswer answer);
    void writeKeyring(const QString& service, const QString& account, const QString& password, const QString& site);
    void removeKeyring(const QString& service, const QString& account, const QString& site);
    // Runs `open` at once when a password was typed; else after the keyring
    // answered for `account()` under `service`, taking its saved password
    // while nothing was typed and the form still names that account.
    void openWithSavedPassword(const QString& service, std::function<QString()> account, std::function<void()> open);
    // A text with a count and, when given, a second value.
    static QString countedText(const QString& key, qsizetype count, const QString& text = {});
    // Asks before deleting; true when the user agreed.
    bool confirmDelete(const QList<RemoteEntry>& entries);

    // The download job of entries of the folder shown into the other pane's
    // folder: each arrives under a free name there (a folder's contents keep
    // theirs), names a server should not give are skipped, a file goes
    // through its download temporary (kept in the transfer journal while it
    // exists, removed whatever the outcome), and the folder is told what
    // arrived. A folder is made only once it was listed; the items its
    // listing left out are named in the job's note. A beep, and nothing else, without entries, without a folder
    // or without the queue.
    void startDownload(const QList<RemoteEntry>& entries, const QString& serverName,
                       std::function<DownloadSource(const CancelToken&)> source);
    // The upload job of local items into the folder shown, after asking
    // about names already listed here: each chosen item's steps are planned
    // (RemoteMerge: what the user agreed to replace is kept in this run's
    // folder inside ".vorel-replaced", folders on both sides merged) and
    // carried out by the source; the first failing step ends its item, a
    // staging file it left removed (unless cancelled), and the other items
    // go on: the job ends naming the items that failed. A cancel or a server
    // gone ends the job. Left-out items go in the job's note and the report.
    // Reloads once the items went. Nothing when not connected, without items
    // or without the queue.
    void startUpload(const QList<QUrl>& items, const QString& serverName,
                     std::function<UploadSource(const CancelToken&)> source);
    // Deletes, on a pool thread, the staging files that earlier uploads to
    // this server left (StagingLeftovers): call once a connection succeeded.
    static void cleanStagingLeftovers(const QString& server, std::function<bool(const QString& staging)> remove);
    // Runs a transfer's work on a pool thread and ends its job with the outcome.
    static void runTransfer(TransferFinish finish, std::function<Outcome<void>()> work);

    // Cancels the running operation, shows `status`, clears the error and
    // runs `work` on a pool thread; `done` gets its value on the main thread
    // while the model exists and the operation was not replaced. A failure
    // ends in the error line (a cancelled one in none).
    template <typename Result>
    void runOperation(const QString& status, std::function<std::expected<Result, Failure>(const CancelToken&)> work,
                      std::function<void(const Result&)> done)
    {
        using Outcome = std::expected<Result, Failure>;
        setBusy(true);
        setStatus(status);
        setError(std::nullopt);
        startOperation<Outcome>(std::move(work), [this, done = std::move(done)](const Outcome& outcome) {
            setStatus(std::nullopt);
            setBusy(false);
            if (outcome)
                done(*outcome);
            else if (!outcome.error().cancelled)
                setError(outcome.error().message);
        });
    }

    // Whether a listing's entries come in the server's order or already in
    // the listing order (RemoteEntry::sortForListing).
    enum class EntryOrder { server, sorted };
    // Shows a successful listing of `requested` (see above).
    void applyListing(const QString& requested, QList<RemoteEntry> entries, bool recordingHistory,
                      const QStringList& leftOut = {}, EntryOrder order = EntryOrder::server,
                      const QStringList& shownTwice = {});
    void setHistory(const QStringList& history) { history_ = history; }
    void copyFolderState(const RemoteFolderModel& from);

private:
    QString path_;
    QStringList shownTwice_;
    QStringList history_;
    QString password_;
    bool remembersPassword_ = true;
};
