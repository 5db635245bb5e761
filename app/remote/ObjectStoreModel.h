#pragma once
// The browser of one bucket of an S3-compatible object store: the connection
// form with its saved connections and keyring secrets, the configuration and
// client of the connected bucket, the listing of the prefix shown with its
// history, the operations on objects (new folder, rename, delete, share
// link, the browser's download) and the transfers between the bucket and a
// local folder, which run as progress jobs of the operation queue.
//
// Bucket operations follow the browser models' pattern: one at a time,
// starting one cancels the one before, the client's blocking calls run on a
// pool thread, and a cancelled operation writes nothing into the model.
// Transfers run beside that operation, each one a progress job holding the
// model only weakly. Main thread only.

#include "app/objectstore/ObjectStoreFlavor.h"
#include "app/objectstore/ObjectStoreForm.h"
#include "app/platform/AlertPresenter.h"
#include "app/remote/RemoteBrowserModel.h"

#include "core/activity/ActivityRecord.h"
#include "core/activity/DownloadLanding.h"
#include "core/remote/ObjectStoreConfig.h"
#include "core/remote/ObjectStoreEntry.h"
#include "core/remote/RemoteMerge.h"
#include "core/remote/S3Client.h"
#include "core/transfer/TransferPlan.h"
#include "core/transfer/TransferResult.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class ObjectStoreModel : public RemoteBrowserModel {
    Q_OBJECT
public:
    // How a listing changes the history.
    enum class Move { navigate, back, forward };

    // One step of an upload: a local file to put under a key, or an empty
    // folder marker to create.
    struct UploadJob {
        enum class Kind { file, folder };
        Kind kind = Kind::file;
        QUrl file{}; // file jobs only
        QString key{};

        static UploadJob ofFile(const QUrl& file, const QString& key) { return {Kind::file, file, key}; }
        static UploadJob ofFolder(const QString& key) { return {Kind::folder, {}, key}; }
        bool operator==(const UploadJob&) const = default;
    };

    // What a run of the download worker did besides writing files.
    struct DownloadOutcome {
        QStringList skipped{}; // keys without a safe local path, below the prefix
        // For each selected folder: every object the worker listed under it,
        // its marker included.
        QHash<QString, QList<ObjectStoreEntry>> listed{};
        // Objects that could not be fetched (below the prefix), and why, one
        // reason an object; the others still arrive.
        QStringList failed{};
        QStringList reasons{};
    };
    // Before file i of n (from 1) is requested; called on the worker's thread.
    using DownloadProgress = std::function<void(qsizetype i, qsizetype n)>;

    // A running progress job as the transfers see it. Each member may be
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

    // What the model asks of the application's higher floors (the operation
    // queue, the activity log) and of the desktop; tests replace members.
    struct Services {
        // Starts a progress job with the title that runs the operation on the
        // main thread. Empty: transfers cannot start.
        std::function<void(const QString& title, TransferOperation operation)> startProgressJob{};
        // Queues the local move that puts a download in place from its
        // staging folder, undone as a copy from the bucket. With `onFinish`
        // its result comes back there and the caller records the download;
        // without, the move records it. `whenIdle` (may be empty) runs once
        // the queue has nothing busy any more.
        std::function<void(const TransferPlan& plan, const DownloadLanding& landing,
                           std::function<void(const TransferResult&)> onFinish, std::function<void()> whenIdle)>
            queueLocalMove{};
        std::function<bool()> logsFileOperations{};
        std::function<void(const ActivityRecord& record)> recordActivity{};
        // Puts plain text on the clipboard.
        std::function<void(const QString& text)> copyText{};
    };
    static Services& services();
    static void resetServices();

    static constexpr qint64 shareLinkLifetime = 3600; // seconds
    static inline const QString downloadFolderPrefix = QStringLiteral(".vorel-s3-");
    static inline const QString replacedFolderName = QStringLiteral(".vorel-replaced");

    // A disconnected model with a new form; the saved connections are read.
    explicit ObjectStoreModel(QObject* parent = nullptr);
    ~ObjectStoreModel() override;

    const ObjectStoreForm& form() const { return form_; }
    void setForm(const ObjectStoreForm& form);
    bool advancedEndpoint() const { return advancedEndpoint_; }
    void setAdvancedEndpoint(bool advanced);
    const std::optional<ObjectStoreConfig>& config() const { return config_; }
    // The configuration a restored tab names before it connects (its label,
    // and what the workspace keeps); connecting replaces it.
    void setConfig(const std::optional<ObjectStoreConfig>& config);
    const std::shared_ptr<S3Client>& client() const { return client_; }
    QString prefix() const { return prefix_; }
    const QList<ObjectStoreEntry>& objects() const { return objects_; }
    // The entries whose key is selected, in listing order.
    QList<ObjectStoreEntry> selectedObjects() const;
    const QList<ObjectStoreConfig>& recents() const { return recents_; }
    const QStringList& backStack() const { return backStack_; }
    const QStringList& forwardStack() const { return forwardStack_; }

    // The configuration's display name (its bucket when it has none), else
    // the form's bucket.
    QString connectionLabel() const;
    // The configuration's bucket, else the form's.
    QString bucketName() const;

    // Asks the model's questions (delete, upload, download); tests replace it.
    AlertPresenter alertPresenter = presentAlertModally;

    // ---- The form and saved connections
    // Fills the form from a saved connection, with an empty secret that the
    // keyring's replaces once it answered (busy meanwhile); `then` runs
    // after that, unless another operation started first.
    void useRecent(const ObjectStoreConfig& config, std::function<void()> then = {});
    // Removes a saved connection and its keyring secret; a secret the
    // keyring did not confirm removing is told (keyringUnconfirmed and the
    // error).
    void forget(const ObjectStoreConfig& config);
    // Saves the form as a connection (in place of `replacing`) without
    // connecting; nothing on success, else the text for the user. The secret
    // key goes to the keyring without waiting: when it could not be kept,
    // `unsaved` gets the text for the user later, unless `receiver` is gone
    // first.
    std::optional<QString> saveSite(const std::optional<ObjectStoreConfig>& replacing = std::nullopt,
                                    QObject* receiver = nullptr,
                                    std::function<void(const QString& message)> unsaved = {});
    // Sets the provider from the flavour, as a connect does, and saves.
    std::optional<QString> saveSite(ObjectStoreFlavor flavor, const std::optional<ObjectStoreConfig>& replacing,
                                    QObject* receiver, std::function<void(const QString& message)> unsaved);
    bool canConnect(ObjectStoreFlavor flavor) const;
    // Sets the provider from the flavour and connects.
    void connect(ObjectStoreFlavor flavor);
    // Access check, then the listing of the start prefix. Once connected the
    // connection is remembered first among the saved ones; a saved one it
    // was edited from stays as it was, with its secret: only a save
    // replaces a saved connection.
    void connect();

    // ---- Life cycle
    // A model for another tab: the form, configuration, client (shared),
    // prefix, listing and connection state.
    std::shared_ptr<ObjectStoreModel> duplicate() const;
    // Drops the client, the listing and the history; the form and the
    // configuration stay.
    void disconnect() override;
    // The browser's Cancel: stops the running operation.
    void cancel();

    // ---- Listing and navigation
    void list(const QString& prefix, Move move = Move::navigate, const std::optional<QString>& status = std::nullopt);
    void reload();
    void go(const QString& toPrefix);
    bool canGoBack() const { return !backStack_.isEmpty() && !isBusy(); }
    bool canGoForward() const { return !forwardStack_.isEmpty() && !isBusy(); }
    bool canGoUp() const { return !prefix_.isEmpty() && !isBusy(); }
    void goBack();
    void goForward();
    void goUp();
    static QString parentPrefix(const QString& prefix);

    // ---- Texts
    static QString message(const ObjectStoreError& error);
    static QString configurationMessage(const QString& reason);
    // The sentence naming the keys (below the prefix) a download skipped
    // because no safe local path holds them.
    static QString skippedText(const QStringList& keys);

    // ---- Operations on objects
    // Trimmed; nothing when empty, holding "/", "." or "..".
    static std::optional<QString> validatedName(const QString& name);
    void createFolder(const QString& named);
    void rename(const ObjectStoreEntry& entry, const QString& to);
    void deleteSelection();
    void copyShareLink(const ObjectStoreEntry& entry);

    // ---- The browser's download
    void downloadSelection();
    // Removes a download folder and its journal entry; any thread.
    static void removeDownloadFolder(const QString& folder);

    // ---- Upload walk and download worker
    // The steps that put the local sources under the prefix; reads only the
    // local disk (links inside folders are skipped, never followed). What
    // the steps leave out, ".DS_Store" files inside folders aside, goes to
    // `leftOut` as paths from the sources' folder: links inside folders and
    // links to nothing, anything neither file nor folder, and folders that
    // cannot be read (each of which still gets its empty folder step), and
    // names that are not UTF-8, which no key can carry; `leftOutPaths` gets
    // the same items by their local paths. `planned` gets the local path
    // of everything else the walk found, ".DS_Store" files too, with the
    // item found there: what a move may put in the Trash once the steps
    // succeeded, while the same item is still there.
    static QList<UploadJob> uploadJobs(const QList<QUrl>& sources, const QString& prefix,
                                       QStringList* leftOut = nullptr, QStringList* leftOutPaths = nullptr,
                                       RemoteMerge::Planned* planned = nullptr);
    // Where the key lands below `folder`, or nothing when it cannot be saved safely.
    static std::optional<QUrl> localURL(const QString& key, const QString& prefix, const QUrl& folder);
    // Fetches the entries (folders with everything below them) into the
    // local folder, one file after another; blocking, for a worker thread.
    static S3Client::Result<DownloadOutcome> downloadObjects(const QList<ObjectStoreEntry>& entries,
                                                             const QString& prefix, const QString& folder,
                                                             const S3Client& client, const CancelToken& cancel,
                                                             const DownloadProgress& progress = {});

    // ---- Transfers with local folders (progress jobs of the queue)
    // Asks, then uploads (or moves) the local items into the prefix shown.
    void upload(const QList<QUrl>& sources, bool move);
    // Asks, then downloads (or moves) the selected entries into the folder.
    void download(const QUrl& to, bool move);

Q_SIGNALS:
    void formChanged();
    void advancedEndpointChanged();
    void configChanged();
    void prefixChanged();
    void objectsChanged();
    void recentsChanged();
    void historyChanged();

private:
    void removeSecret(const ObjectStoreConfig& config);
    // Puts the connection first among the saved ones, in place of
    // `replacing` when given; the secret of a replaced connection of
    // another identity is removed.
    void remember(const ObjectStoreConfig& config, const std::optional<ObjectStoreConfig>& replacing);
    // The form's provider for the flavour: R2, else a custom endpoint when
    // the advanced endpoint is open, else Amazon S3.
    void takeFlavor(ObjectStoreFlavor flavor);
    struct Unit {};
    template <typename T>
    void perform(const QString& status, std::function<S3Client::Result<T>(const S3Client&, const CancelToken&)> operation,
                 std::function<void(const T&)> then, std::function<void()> onFailure = {});
    void setPrefix(const QString& prefix);
    // The listing shown, with the keys it left out (RemoteBrowserModel::leftOut).
    void setObjects(const QList<ObjectStoreEntry>& objects, const QStringList& leftOut = {});
    void setRecents(const QList<ObjectStoreConfig>& recents);
    void setHistory(const QStringList& back, const QStringList& forward);
    void finishDownload(const QString& temporary, const QUrl& destination, const std::optional<QString>& message,
                        const DownloadLanding& landing);
    // Where a download from the shown prefix comes from, as the activity log names it.
    DownloadLanding downloadLanding(const QString& temporary, qsizetype count) const;

    ObjectStoreForm form_;
    bool advancedEndpoint_ = false;
    std::optional<ObjectStoreConfig> config_;
    std::shared_ptr<S3Client> client_;
    QString prefix_;
    QList<ObjectStoreEntry> objects_;
    QList<ObjectStoreConfig> recents_;
    QStringList backStack_;
    QStringList forwardStack_;
};
