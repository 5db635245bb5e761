#pragma once
// The browser of one SFTP server: the site in the form, its saved sites and
// keyring password, the connection (host-key check, then the first listing),
// the folder shown with its history, who is signed in, and the operations on
// the folder: new folder, download, upload, rename, delete, opening and
// editing files, and permission changes. Every batch goes through sftp over
// the server's shared ssh connection, one batch at a time per model; the
// model never talks to the server itself. Main thread only.

#include "app/platform/AlertPresenter.h"
#include "app/remote/RemoteBrowserModel.h"
#include "app/remote/RemoteEdit.h"

#include "core/activity/DownloadLanding.h"
#include "core/permissions/Permissions.h"
#include "core/remote/RemoteIdentity.h"
#include "core/remote/SFTPListing.h"
#include "core/remote/SFTPServer.h"
#include "core/remote/SFTPTransfers.h"
#include "core/ssh/HostKeyCheck.h"
#include "core/ssh/SFTPError.h"
#include "core/ssh/SFTPItemDownload.h"
#include "core/ssh/SSHConnectionSharing.h"
#include "core/ssh/SSHFolderSteps.h"
#include "core/transfer/TransferPlan.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

class SFTPModel : public RemoteBrowserModel {
    Q_OBJECT
public:
    // Why a name holding a line break is refused: sftp reads its batches by
    // lines, so such a name could not be sent as one.
    static QString lineBreakRefusal();
    // An upload batch that stopped at a server file sftp could not write (a
    // full disk): "“%@” could not be uploaded: " with the user's item (never
    // its staging name, `stagedItems` of the batch) and why; nothing for any
    // other failure.
    static std::optional<QString> unwrittenUploadText(const QHash<QString, QString>& stagedItems,
                                                      const QString& failure);
    // Names the server items a change, a delete or a move left because the
    // listing cannot show their names (SFTPTreeWalk: paths as sftp printed
    // them), in order of their paths, each from the folder `from` when below
    // it and as the program shows names (SFTPListing::shownName): a name with a line
    // break by "“%@” cannot be sent with sftp: its name holds a line
    // break.", the others by leftOutText. Empty for none.
    static QString unshownText(QStringList paths, const QString& from = {});
    // The same for a download move, whose items of such names arrived while
    // their originals stay on the server: "%ld items arrived, but their
    // originals stay on the server, as its listing cannot show their names:
    // %@" for escaped names, and "“%@” arrived, but its original stays on the
    // server, as sftp cannot be given a name with a line break." for each
    // name with a line break. Empty for none.
    static QString keptOriginalsText(QStringList paths);

    // An upload batch's staging items in the transfer journal (blocking, any
    // thread). noteStaged notes them all before the batch is sent (false,
    // and none noted, when the journal cannot be written); settleStaged
    // strikes them after a batch that went through, and after one that was
    // cancelled or failed deletes those the server still holds at once when
    // it answers, leaving the rest for the next connection to it
    // (cleanStagingLeftovers). From noteStaged to settleStaged the items are
    // the batch's own: a connection made meanwhile leaves them alone.
    static bool noteStaged(const SFTPServer& server, const QList<SFTPTransfers::UploadBatch::Staged>& staged);
    static void settleStaged(const SFTPServer& server, const QList<SFTPTransfers::UploadBatch::Staged>& staged,
                             bool sent);
    // What uploads that lost the server left there: deletes the staging
    // items the journal notes for it that no running upload holds, and
    // strikes those that are gone. Every connection to a server calls it
    // once it is up (the pane's sign-in, a sync's check and run, a deploy).
    // Blocking; not on the GUI thread.
    static void cleanStagingLeftovers(const SFTPServer& server);
    // Deletes staging items (files or folders) of an upload: each folder
    // holding some is listed once, the files found go in one run, folders
    // with everything inside; where the listing cannot tell (a folder that
    // cannot be listed, a name it cannot show) each goes by its name.
    // Answers the paths that nothing holds any more; stops once the server
    // cannot be reached.
    static QStringList removeStagingItems(const SFTPServer& server, const QStringList& paths);

    static constexpr const char* recentServersKey = "sftp.recentServers";
    static constexpr qsizetype recentLimit = 50;
    static inline const QString keychainService = QStringLiteral("net.hollimark.vorelexplorer.sftp");

    // How a listing was reached.
    enum class Move { navigate, back, forward };

    // What the model asks of the system; tests replace single members, and
    // higher floors of the application install the default-program opener
    // and the operation queue.
    struct Services {
        // One sftp batch (blocking, on a pool thread).
        std::function<std::expected<QString, SFTPError>(const SFTPServer&, const QStringList&, const CancelToken&)>
            runBatch;
        // Steps run by the server's own shell from inside a checked folder
        // (SSHFolderSteps::run; blocking, on a pool thread); nothing when the
        // server runs no shell, and sftp's road is taken.
        std::function<std::optional<std::expected<SSHFolderSteps::Outcome, SFTPError>>(
            const SFTPServer&, const QString& folder, const QList<SSHFolderSteps::Step>&, const CancelToken&)>
            runInFolder;
        // The host-key check (blocking, on a pool thread).
        std::function<HostKeyStatus(const SFTPServer&)> checkHostKey;
        // The SHA-256 (hexadecimal) of a server file, computed on the server
        // (blocking, on a pool thread); none when the server cannot.
        RemoteEdit::Digester digestServerFile;
        // Who is signed in (blocking, on a pool thread).
        std::function<std::optional<RemoteIdentity>(const SFTPServer&)> lookUpIdentity;
        // The keyring, by account ("user@host:port"). Nothing waits for it:
        // the answer of a read, and whether a write or removal was
        // confirmed, come later (or at once) unless the receiver is gone
        // first; the write or removal happens also then.
        std::function<void(const QString& account, QObject* receiver, SecretAnswer answer)> readPassword;
        std::function<void(const QString& account, const QString& password, QObject* receiver, KeyringDone done)>
            writePassword;
        std::function<void(const QString& account, QObject* receiver, KeyringDone done)> removePassword;
        // Opens a local file with its default program; false when that failed.
        std::function<bool(const QUrl& file)> openWithDefaultProgram;
        // Opens a local file in the desktop's text editor; false when there is none.
        std::function<bool(const QUrl& file)> openInTextEditor;
        // Queues the local move that puts downloaded items in place from their
        // staging folder, undone and recorded as a copy from the server;
        // `whenIdle` runs once the queue has nothing busy any more. Empty:
        // downloads report that no queue is there.
        std::function<void(const TransferPlan& plan, const DownloadLanding& landing, std::function<void()> whenIdle)>
            queueLocalMove;
    };
    static Services& services();
    static void resetServices();

    // How often an open edit looks at its local copy; tests shorten it.
    static inline std::chrono::milliseconds editCheckInterval{1000};

    // A disconnected model with an empty form; the saved sites are read.
    explicit SFTPModel(QObject* parent = nullptr);
    ~SFTPModel() override;

    SFTPServer server() const { return server_; }
    void setServer(const SFTPServer& server);
    QString password() const { return password_; }
    void setPassword(const QString& password) { password_ = password; }
    bool savesPassword() const { return savesPassword_; }
    void setSavesPassword(bool saves) { savesPassword_ = saves; }
    QString path() const { return path_; }
    const QList<SFTPServer>& recents() const { return recents_; }
    // The saved sites as stored under recentServersKey; none when absent or unreadable.
    static QList<SFTPServer> storedRecents();
    const QStringList& backStack() const { return backStack_; }
    const QStringList& forwardStack() const { return forwardStack_; }
    const std::optional<RemoteIdentity>& identity() const { return identity_; }
    const std::optional<RemoteEntry>& folderEntry() const { return folderEntry_; }
    bool canGoBack() const { return !backStack_.isEmpty() && !isBusy(); }
    bool canGoForward() const { return !forwardStack_.isEmpty() && !isBusy(); }

    // Asks the model's questions (host keys, replacing, deleting, edit
    // conflicts); tests replace it.
    AlertPresenter alertPresenter = presentAlertModally;

    // ---- Saved sites and passwords
    // Saves the site (in place of `replacing`) and its password, without
    // connecting. What the keyring did not confirm, here and below, is told
    // (keyringUnconfirmed and the error).
    void save(const SFTPServer& site, const std::optional<SFTPServer>& replacing = std::nullopt);
    // Removes the saved site and its keyring password.
    void forget(const SFTPServer& site);
    // The keyring account of a site: destination, ":" and the port.
    static QString keychainAccount(const SFTPServer& server);
    // The server as the transfer journal notes an upload's staging items.
    static QString stagingServer(const SFTPServer& server);
    static void savedPassword(const SFTPServer& server, QObject* receiver, SecretAnswer answer);
    // The site, with an empty password that its saved one replaces once the
    // keyring answered (busy meanwhile).
    void use(const SFTPServer& server);
    void storePassword(const QString& password, const SFTPServer& server);
    void removePassword(const SFTPServer& server);
    // Keeps the typed password for the site (or removes it when it is not to
    // be saved); nothing for an empty password.
    void storePassword(const SFTPServer& site);

    // ---- Connection and listing
    // The saved password when none was typed (busy while the keyring
    // answers), the host-key check, then the first listing of the start
    // path; nothing for a blank host. Once connected, the site comes first
    // in the recents and its password is kept for its account; every other
    // saved site, and its password, stays as it is (only save() replaces).
    void connect();
    // Stops the host-key step and the running batch.
    void cancel();
    // Lists the folder (empty: the login folder). Path, entries, history
    // and the folder's own entry change only when the listing succeeds;
    // `connecting` remembers the site and its password then.
    virtual void open(const QString& path, bool connecting = false, Move move = Move::navigate);
    // Trims blanks; nothing when not connected, empty or the folder shown.
    // An absolute path opens as it is, a relative one from the folder shown.
    void go(const QString& toPath);
    void goBack();
    void goForward();
    void reload();
    // A model for another tab on the same server and folder; the password is
    // not copied (the copy rides on the shared connection) and it counts as
    // connected once its listing succeeds.
    std::shared_ptr<SFTPModel> duplicate() const;
    // Ends the model's work, its edits and its share of the master connection.
    void disconnect() override;
    // Models connected per server label, process-wide; main thread only.
    static QHash<QString, int>& connectionCounts();

    // ---- Who is signed in
    // Whether the signed-in user may not change the folder shown; none when
    // that cannot be told.
    std::optional<bool> folderIsReadOnly() const;
    // False, with the reason in error(), when the folder is read-only for the user.
    bool ensureCanChangeFolder();
    std::optional<QString> signedInName() const;

    // ---- The work runner
    // Cancels the running batch and runs the lines with the progress text;
    // `onFailure` runs first on every failure, also a cancelled one, and must
    // not assume the model still exists. A failure shows as the error, in
    // the words of `failureText` when it has some for it.
    void runBatch(const QStringList& lines, const QString& progress, std::function<void(const QString&)> onSuccess,
                  std::function<void(const SFTPError&)> onFailure = {},
                  std::function<std::optional<QString>(const SFTPError&)> failureText = {});
    // "cd" and the quoted path, or "pwd" when no folder is shown.
    QString cdLine() const;

    // ---- File operations
    // The window's New Folder command in the pane: says why not in a folder
    // the user cannot change, else asks the view for the name
    // (newFolderRequested). False, doing nothing, while not connected or busy.
    bool requestNewFolder();
    void createFolder(const QString& named);
    void downloadSelection();
    void upload(const QList<QUrl>& items);
    void rename(const RemoteEntry& entry, const QString& to);
    void deleteSelection();

    // ---- Opening and editing
    // Enters a folder or link; fetches a file into a private folder and opens
    // it (in the text editor when asked); saves of a writable file go back
    // to the server.
    void openEntry(const RemoteEntry& entry, bool inEditor);
    void openLocal(const QUrl& file, bool inEditor);
    // A new private folder for one edited file; its path or the failure.
    static std::expected<QString, QString> makeEditFolder();
    const QHash<QString, std::shared_ptr<RemoteEdit>>& edits() const { return edits_; }

    // ---- Permissions
    PermissionRequest permissionRequest(const QList<RemoteEntry>& entries) const;
    void applyPermissions(const QList<RemoteEntry>& entries, const PermissionChange& change);

Q_SIGNALS:
    void serverChanged(const SFTPServer& server);
    void pathChanged(const QString& path);
    void historyChanged();
    void recentsChanged();
    void identityChanged();
    void folderEntryChanged();
    void newFolderRequested();

protected:
    // What a successful listing does with the batch output; `parsed` is the
    // output's folder listing when the caller read it already (with the
    // names the server confirmed among its entries). Without it the output
    // is taken as listed (SFTPListing::folder, not confirmable).
    void applyListing(const QString& output, const QString& requested, const QString& oldPath, Move move,
                      bool connecting, std::optional<SFTPListing::Folder> parsed = std::nullopt);

private:
    // A listing that sets `keptError` again once it succeeds.
    void list(const QString& path, bool connecting, Move move, const std::optional<QString>& keptError);
    void setPath(const QString& path);
    void setHistory(const QStringList& back, const QStringList& forward);
    void setIdentity(const std::optional<RemoteIdentity>& identity);
    void setFolderEntry(const std::optional<RemoteEntry>& entry);
    void remember(const SFTPServer& site);
    void writeRecents();
    void hostKeyChecked(const HostKeyStatus& status);
    void startIdentityLookup();
    void finishDownload(const QString& temporary, const QUrl& destination, const DownloadLanding& landing,
                        const QList<SFTPItemDownload::Failed>& failed);
    // Puts a file an edit saved into the listing when it shows its folder.
    void showSavedEntry(const QString& savedPath, const RemoteEntry& saved);
    void finishOpening(bool readOnly, const QString& local, bool inEditor, const RemoteEntry& entry,
                       const QString& remotePath);

    SFTPServer server_;
    QString password_;
    bool savesPassword_ = true;
    QString path_;
    QList<SFTPServer> recents_;
    QStringList backStack_;
    QStringList forwardStack_;
    std::optional<RemoteIdentity> identity_;
    std::optional<RemoteEntry> folderEntry_;
    std::optional<CancelToken> identityLookup_;
    QHash<QString, std::shared_ptr<RemoteEdit>> edits_;
    std::optional<QString> countedServer_;
    std::shared_ptr<SSHConnectionSharing::MasterHold> masterHold_;
    std::optional<CancelToken> hostKeyTask_;
};
