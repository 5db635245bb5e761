#pragma once
// What every server browser model shares (SFTP, object store, FTP, WebDAV):
// whether it is connected, the entries of the folder it shows, the selection,
// the busy flag, the progress or result line and the last failure, and the
// two questions it asks the window it lives in: where a download goes and
// which local files "Upload Ruduzova Selection" sends. Main thread only.
//
// Operations follow one pattern: starting one cancels the running one; its
// blocking work runs on a pool thread with a CancelToken; its result comes
// back to the main thread and is dropped when the operation was cancelled or
// the model is gone (the model is held by QPointer, never kept alive).

#include "core/platform/CancelToken.h"
#include "core/platform/Threading.h"
#include "core/remote/RemoteEntry.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class RemoteBrowserModel : public QObject {
    Q_OBJECT
public:
    using DestinationFolder = std::function<std::optional<QUrl>()>;
    using UploadSources = std::function<QList<QUrl>()>;
    using FolderInSight = std::function<bool(const QUrl& folder)>;
    // A saved password or secret: nothing when none is kept, the keyring
    // failed or did not answer in time.
    using SecretAnswer = std::function<void(const std::optional<QString>& secret)>;
    // Asks the keyring without waiting: the answer comes in a later turn of
    // the receiver's thread (or at once), and never once the receiver is
    // gone (SecretStore::readAsync).
    using SecretRead = std::function<void(QObject* receiver, SecretAnswer answer)>;
    // Whether the keyring confirmed a write or a removal (false also when
    // it did not answer in time); heard in a later turn of the receiver's
    // thread (or at once), never once the receiver is gone.
    using KeyringDone = std::function<void(bool confirmed)>;

    explicit RemoteBrowserModel(QObject* parent = nullptr) : QObject(parent) {}
    ~RemoteBrowserModel() override;

    bool isConnected() const { return isConnected_; }
    const QList<RemoteEntry>& entries() const { return entries_; }
    // Items of the folder shown that its listing left out (names this
    // client cannot show or send back intact), as far as the listing shows
    // their names, each as the program shows names (ShownName); they change
    // with entries().
    const QStringList& leftOut() const { return leftOut_; }
    bool isBusy() const { return isBusy_; }
    const std::optional<QString>& status() const { return status_; }
    const std::optional<QString>& error() const { return error_; }
    const QSet<QString>& selection() const { return selection_; }
    void setSelection(const QSet<QString>& names);
    // The entries whose name is selected, in the order of entries().
    QList<RemoteEntry> selectedEntries() const;

    // Marks the model disconnected with an empty listing; a second call
    // changes nothing. (It hides QObject's disconnect overloads: call
    // QObject::disconnect by its full name for signal connections.)
    virtual void disconnect();

    // The sentence that names items a listing or a transfer left out
    // because of their names: "2 items with names this server cannot send
    // were left out: a, b" (the first eight, then "…"); paths below `base`
    // by their path from there.
    static QString leftOutText(const QStringList& names, const QString& base = {});
    // Names the local items an upload did not send (links below a chosen
    // folder, FIFOs, sockets, devices, folders that cannot be read): their
    // number, then up to eight paths, each from the folder `from` when below
    // it (whole otherwise), and "…" for more.
    static QString notUploadedText(const QStringList& leftOut, const QString& from = {});
    // The same, where the paths of `unshown` (part of `leftOut`) were left
    // out for names the server cannot send or show, which leftOutText
    // names.
    static QString notUploadedText(const QStringList& leftOut, const QStringList& unshown, const QString& from = {});
    // Why a download's hidden staging folder could not be made in the local
    // folder `into` (errno `error`): the sentence names that folder, the
    // one the user chose, never the staging folder.
    static QString stagingRefusal(int error, const QByteArray& into);

    // Whether no pane of the window shows the local folder now (a folder
    // kept behind a server pane, or the Downloads folder made for a pane
    // that never had one). False while no window says.
    bool isOutOfSight(const QUrl& folder) const;
    // The folder a download went to, as its card or status line names it:
    // by its name where a pane shows it, else by its whole path, so that
    // the user can find it.
    QString downloadPlace(const QUrl& folder) const;
    // "No pane shows this folder." when isOutOfSight, else empty: what a
    // download's end says after naming such a folder by its path.
    QString outOfSightText(const QUrl& folder) const;

    // Set by the window that shows the model; replaced on every attach.
    DestinationFolder destinationFolder;
    UploadSources uploadSources;
    FolderInSight folderInSight;

Q_SIGNALS:
    // A password or secret the keyring did not confirm keeping or removing,
    // as the sentence for the user; the model's error says it too.
    void keyringUnconfirmed(const QString& message);
    void isConnectedChanged(bool connected);
    void entriesChanged();
    void isBusyChanged(bool busy);
    void statusChanged();
    void errorChanged();
    void selectionChanged();

protected:
    // Tells the user what the keyring did not confirm: the error (shown by
    // the pane or the form) and keyringUnconfirmed (for the window that
    // asked, such as the add-server dialog).
    void tellKeyringUnconfirmed(const QString& message);
    // "The password for %@ could not be saved in the keyring." and "… could
    // not be removed from the keyring.", with the site's name.
    static QString passwordNotSavedText(const QString& site);
    static QString passwordNotRemovedText(const QString& site);
    void setConnected(bool connected);
    void setEntries(const QList<RemoteEntry>& entries, const QStringList& leftOut = {});
    void setBusy(bool busy);
    void setStatus(const std::optional<QString>& status);
    void setError(const std::optional<QString>& error);

    // Cancels the running operation (its result will be dropped).
    void cancelOperation();
    // Cancels the running operation and starts `work` on a pool thread. Its
    // result reaches `done` on the main thread unless the operation was
    // cancelled meanwhile or the model is gone; `always` (may be empty) gets
    // it on the main thread in every case, first, and must not assume the
    // model still exists.
    template <typename Result>
    CancelToken startOperation(std::function<Result(const CancelToken&)> work,
                               std::function<void(const Result&)> done,
                               std::function<void(const Result&)> always = {})
    {
        cancelOperation();
        CancelToken token;
        operation_ = token;
        runDetached<Result>(token, std::move(work), std::move(done), std::move(always));
        return token;
    }

    // The same without taking the model's operation slot: for work that runs
    // beside the model's own (lookups, checks of open edits).
    template <typename Result>
    void runDetached(const CancelToken& token, std::function<Result(const CancelToken&)> work,
                     std::function<void(const Result&)> done, std::function<void(const Result&)> always = {})
    {
        QPointer<RemoteBrowserModel> guard(this);
        QThreadPool::globalInstance()->start([guard, token, work = std::move(work), done = std::move(done),
                                              always = std::move(always)] {
            auto result = std::make_shared<Result>(work(token));
            postToMain([guard, token, result, done, always] {
                if (always)
                    always(*result);
                if (token.isCancelled() || !guard)
                    return;
                done(*result);
            });
        });
    }

    const CancelToken& operation() const { return operation_; }

    // Waits for the keyring as an operation of the model, never blocking the
    // main thread: cancels the running operation, shows busy and hands the
    // answer of `read` to `then`, unless another operation started or the
    // model disconnected meanwhile. Busy ends before `then` runs.
    void awaitSecret(const SecretRead& read, SecretAnswer then);

private:
    bool isConnected_ = false;
    QList<RemoteEntry> entries_;
    QStringList leftOut_;
    bool isBusy_ = false;
    std::optional<QString> status_;
    std::optional<QString> error_;
    QSet<QString> selection_;
    CancelToken operation_;
};
