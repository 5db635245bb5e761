#pragma once
// One queued copy or move between a folder on an SFTP server and a local
// folder, run by the operation center within its per-server limit.
//
// A run is one sftp batch through SFTPProgressRunner on a worker thread; its
// meter lines feed one SFTPProgressTally per run there, which comes back to
// the GUI thread at most every 50 ms and at the run's end, so bytesDone is
// the finished files' bytes plus the current file's. A download holding
// folders (often many small files, for which sftp's meter costs it a third
// more time a file) runs without the meter: its bytesDone is what the
// staging folder holds, counted twice a second on a thread of its own.
//
// Upload: the staged upload batch (SFTPTransfers); a move then puts the local
// originals in the Trash, only after the batch succeeded, and announces
// their folders. sftp's recursive put passes over links and anything neither
// file nor folder and still ends well: what the walk left out (such an
// item, a folder that cannot be read, a name with a line break) stays, and
// so does what sftp said it passed over (SFTPPassedOver: an item that was
// such a thing only while sftp came by) and every folder holding some of
// it; the move trashes the rest item by item, and its note names what
// stayed. A name sftp passed over that matches no planned item keeps every
// original. Before anything goes to the Trash the server folder is listed
// again: a planned item it does not hold as planned (a folder as a folder,
// anything else as a file) stays as changed, and so does every folder
// holding one (RemoteMerge::notOnServer); so does a planned item whose name
// the listing cannot show (RemoteMerge::unconfirmable: no listing says what
// arrived there), named as such; when that listing fails, nothing goes. A file that cannot be read gets no line: it fails alone, the
// rest go, and the job ends failed naming it (a move trashes nothing).
// bytesTotal is measured on a worker thread and published once
// known.
//
// Download: the items land in a hidden ".vorel-sftp-<UUID>" staging folder
// inside the local folder, journaled while it exists, each item arriving or
// failing on its own (SFTPItemDownload): what a failed item left there never
// lands, and the job ends failed naming those items after the others
// arrived. A landing move of the center (OperationCenter::enqueueLanding)
// puts them in place with the job's conflict rule; its undo trashes what
// arrived, as for any copy, and never moves it back into the staging
// folder. The staging folder
// and its journal entry go when the run ends. A move deletes the server
// items only when every item arrived: right before the download the job
// lists the chosen items and everything below the chosen folders
// (SFTPTreeWalk::entries), before the local move it notes what the staging
// folder holds, and once that move ended it lists them again and deletes
// an item only while this listing shows what the first one did (kind, size,
// modification time; DownloadedOriginals). What changed or was added
// meanwhile stays, and so does every folder holding some of it; the note
// names it. So does an original whose name the listing cannot show (a line
// break, a byte that is not UTF-8): nothing confirms what it is. Times are
// compared to the second and finer where the server
// runs find over ssh (SFTPExactTimes), judged by the server's own clock,
// which the same run prints, from the first listing to this one; where
// only sftp's listing gives them, to the minute, an original listed within
// the minute of its time (or not clearly before our clock) stays too,
// named, as the listing cannot show a rewrite within it.
//
// Every download, copy or move, lists its items right before it fetches
// them and again once they arrived (before the local move): an item listed
// otherwise may mix two versions and is fetched again (a few times), else
// it fails "“…” changed while it was copied." and never lands. An item
// whose time from find is within its step by the server's clock is fetched
// again once that step is over; one whose listed time cannot tell by our
// clock (no shell) is fetched a second time and lands when both fetches,
// listed alike, hold the same bytes (fetchedDigest). Cancel meanwhile
// lands nothing. sftp's recursive get passes over links, FIFOs and sockets and
// still ends well: then, and whenever a listed item did not arrive,
// nothing is deleted.
//
// Try Again on a failed upload treats what reached the server as existing:
// the server's copy then goes to ".vorel-replaced". Which items did is
// settled by listing the server folder when the new run starts, since an
// item that never arrived, counted as existing, would stop the batch at the
// move-aside of a server item that is not there. A move that failed only
// because the Trash refused some originals says why, and its Try Again
// sends nothing: it puts those originals in the Trash, by the rule of the
// first run (the server listed again, each original still what the upload
// planned; what changed since stays, named in the note).
//
// A download writes one activity record when it ends: the items that arrived,
// copied from their server places, then the server originals a move deleted.
// An upload writes none, and the job registers no undo step of its own.
// GUI thread only; create it through make().

#include "app/fileops/AbstractRemoteTransferJob.h"

#include "core/activity/DownloadLanding.h"

#include "core/platform/CancelToken.h"
#include "core/remote/RemoteMerge.h"
#include "core/remote/SFTPProgressTally.h"
#include "core/remote/SFTPTransfers.h"
#include "core/ssh/SFTPItemDownload.h"
#include "core/transfer/ConflictResolution.h"
#include "core/transfer/FileActionOutcome.h"
#include "core/transfer/TransferResult.h"

#include <QHash>
#include <QSet>

#include <functional>

class RemoteTransferJob final : public AbstractRemoteTransferJob,
                                public std::enable_shared_from_this<RemoteTransferJob> {
    Q_OBJECT
public:
    // What a job is made with; the fields that do not apply to its
    // direction stay empty (localSources and existing for a download,
    // remoteEntries for an upload, whose localConflict is skip).
    struct Request {
        Direction direction = Direction::download;
        TransferKind kind = TransferKind::copy;
        SFTPServer server{};
        QString remoteFolder{};
        QUrl localFolder{};
        QList<QUrl> localSources{};
        QList<RemoteEntry> remoteEntries{};
        ConflictResolution localConflict = ConflictResolution::skip;
        QSet<QString> existing{};
        // An upload's names that may or may not be on the server (those of a
        // failed run, which may have arrived): the run lists the server
        // folder first and counts those it finds as existing.
        QSet<QString> unsettled{};
        // A move whose upload arrived while the Trash refused some of its
        // originals: a retry of it sends nothing and puts its localSources
        // (those originals) in the Trash, each only while the server holds
        // what went up and it is still the item the upload planned.
        struct Arrived {
            QStringList chosen{};          // the upload's items, by FileOps::decodePath of their paths
            RemoteMerge::Planned planned{}; // what its plan found at each local path it sent
            QStringList leftOut{};         // the local paths it did not send

            bool operator==(const Arrived&) const = default;
        };
        std::optional<Arrived> arrived{};
    };

    static std::shared_ptr<RemoteTransferJob> make(const Request& request);
    explicit RemoteTransferJob(const Request& request);
    ~RemoteTransferJob() override;

    const Request& request() const { return request_; }
    ConflictResolution localConflict() const { return request_.localConflict; }
    const QSet<QString>& existing() const { return request_.existing; }
    // Called when the server folder may have changed; the creator sets it.
    std::function<void()> onServerChanged;
    // Called on the GUI thread once an upload's batch is planned, right
    // before it is sent (tests change local items there).
    std::function<void()> onSending;
    // Called on the GUI thread once a download move's items arrived, right
    // before the server is listed again for the delete (tests change server
    // items there).
    std::function<void()> onDeleting;

    SFTPServer server() const override { return request_.server; }
    Status status() const override { return status_; }
    std::optional<QString> note() const override { return note_; }
    std::shared_ptr<TransferJob> localJob() const override { return localJob_; }
    Direction direction() const override { return request_.direction; }
    TransferKind kind() const override { return request_.kind; }
    QString remoteFolder() const override { return request_.remoteFolder; }
    QUrl localFolder() const override { return request_.localFolder; }
    QList<QUrl> localSources() const override { return request_.localSources; }
    QList<RemoteEntry> remoteEntries() const override { return request_.remoteEntries; }
    int64_t bytesDone() const override { return bytesDone_; }
    std::optional<int64_t> bytesTotal() const override { return bytesTotal_; }
    std::optional<QString> currentName() const override { return currentName_; }
    std::optional<QDateTime> startedAt() const override { return startedAt_; }

    void start(QPointer<OperationCenter> center) override;
    void cancel() override;
    std::shared_ptr<AbstractRemoteTransferJob> retryJob() const override;

    // The staging folder of a running download, while it exists.
    const QString& stagingFolder() const { return staging_; }
    // The local paths an upload's batch does not send (links below a chosen
    // folder, FIFOs, sockets, devices, folders that cannot be read); known
    // once the batch is planned, on a worker thread that lists the server
    // folder and the folders merged into, and once it ran joined by what
    // sftp said it passed over. Their originals must stay.
    const QStringList& leftOut() const { return leftOut_; }
    // The files an upload's batch does not send because they cannot be
    // read; each fails alone and the job ends failed naming them.
    const QList<SFTPTransfers::UploadBatch::Unsent>& unsent() const { return unsent_; }

private:
    // What a download's staging folder held before the local move, by path
    // relative to the staging folder.
    enum class ArrivedKind { file, folder, link, other };
    using ArrivedTree = QHash<QString, ArrivedKind>;
    struct Walked;
    // What a server item listed so arrives as.
    static ArrivedKind arrivedKind(const RemoteEntry& entry);

    void setStatus(const Status& status);
    void handleProgress(const SFTPProgressTally& tally);
    // A download of folders: the bytes its staging folder holds.
    void handleArrivedBytes(int64_t bytes);
    // The bytes of the shares of whole folders that went up so far.
    void handleSharedBytes(int64_t bytes);
    // Runs `work` on a worker thread and `then` with its result in a later
    // GUI turn; the job is held until `then` has run.
    template <typename Result>
    void offMain(std::function<Result()> work, std::function<void(Result)> then);
    void measureUpload();
    void runUpload();
    void sendUpload(const SFTPTransfers::UploadBatch& batch);
    void runDownload();
    void downloadDidRun(const std::shared_ptr<Walked>& walked);
    static ArrivedTree stagingTree(const QString& staging);
    // What a fetched item holds: a SHA-256 over the path, kind and bytes of
    // the item and of everything below it, links not followed; none when
    // something in it cannot be read, or on Cancel, which also ends the read
    // of a large file. Holds no more than a MiB of it in memory.
    static std::optional<QByteArray> fetchedDigest(const QString& item, const CancelToken& cancel);
    // A move's originals once its upload arrived: what went to the Trash,
    // what was added to a chosen folder meanwhile and what changed there
    // meanwhile, which stay; or why the server could not be listed to see
    // what arrived, when nothing went.
    struct TrashedOriginals {
        QList<QUrl> going;
        QStringList added;
        QStringList changed;
        QStringList unconfirmed;
        FileActionOutcome outcome;
        std::optional<QString> unchecked{};
    };
    // The local paths of `sources` as an upload's plan names them.
    static QStringList chosenPaths(const QList<QUrl>& sources);
    // Puts in the Trash the originals at or below `from` of an upload of
    // `arrived.chosen` that arrived, each while the server holds what went
    // up and it is still what the plan found (RemoteMerge::arrivedOriginals).
    void trashArrived(const Request::Arrived& arrived, const QStringList& from);
    void uploadDidTrash(const QList<QUrl>& sources, const TrashedOriginals& originals);
    // The end of an upload some of whose files could not be read.
    QString unsentText() const;
    void localMoveDidEnd(const TransferResult& result, qsizetype listed, const std::shared_ptr<Walked>& walked);
    bool everyWalkedItemArrived(const Walked& walked) const;
    // The files and links the walk found below the chosen folders that did
    // not arrive (sftp's recursive get passes over links, FIFOs and
    // sockets), by their paths below the server folder; none of the items
    // that failed as a whole.
    QStringList passedOver(const Walked& walked) const;
    // The download's activity record: the items the local move put in place,
    // as copies from the server, then the server originals a move deleted.
    void recordDownload(const QList<ActivityRecord::Change>& deleted = {});
    // The end of a download some of whose items failed, naming them.
    QString failedItemsText() const;
    void removeStaging();
    // The run has ended: tells the center.
    void endRun();

    Request request_;
    Status status_{};
    std::optional<QString> note_;
    int64_t bytesDone_ = 0;
    std::optional<int64_t> bytesTotal_;
    std::optional<QString> currentName_;
    std::optional<QDateTime> startedAt_;
    std::shared_ptr<TransferJob> localJob_;
    QPointer<OperationCenter> center_;
    CancelToken cancel_;
    SFTPProgressTally tally_;
    int64_t sharedBytes_ = 0;
    QString staging_; // a download's staging folder while it exists
    QStringList leftOut_;
    QStringList unshown_; // of leftOut_: names the server's listing cannot show
    RemoteMerge::Planned planned_;
    QList<SFTPTransfers::UploadBatch::Unsent> unsent_;
    std::optional<DownloadLanding> landing_; // a download's, once its local move is queued
    TransferResult landed_;                  // what that move did
    QList<SFTPItemDownload::Failed> failed_; // a download's items that did not arrive
    QList<QUrl> untrashed_;                  // a move's originals whose upload arrived, which the Trash refused
};
