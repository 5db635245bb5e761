#pragma once
// The batch of a safe upload to an SFTP server: the steps RemoteMerge plans,
// written as sftp lines. Every item goes up under a hidden staging name
// (".vorel-up-<token>-<name>", the name shortened to fit 255 bytes) and
// takes its own name by a rename once it is complete; an existing item it
// replaces is first moved into "<folder>/.vorel-replaced/<stamp> <run>/",
// below the path it had inside the folder (RemoteMerge::runFolderName). A
// folder that exists on both sides is merged: the lister lists the server
// folder and each child goes through the same rules. A new folder that
// holds nothing but plain files and readable folders goes up whole
// ("put -r", which passes over links, FIFOs, sockets and devices and still
// ends well) under a staging name; any other is made by name and filled
// item by item, and what cannot be sent is named in `leftOut`.
//
// Every rename ("rename -l", the plain rename, where sftp's default would
// replace) and every folder the run makes ("mkdir") refuses a taken name:
// an item whose target appeared after the listing stops the batch at that
// item, and nothing is replaced (`places` names it). A name the server's
// listing cannot show is left out: the pane never saw whether it is taken. sftp stops at the first failing line, so
// an item whose upload fails never takes its target name, and the items
// before it are complete.
// Blocking while the lister runs; any thread.

#include "RemoteEntry.h"
#include "RemoteMerge.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <expected>
#include <functional>
#include <optional>

// The start of the name of an item that is still being uploaded; the remote
// listings leave such names out.
inline const QString uploadStagingPrefix = QStringLiteral(".vorel-up-");

namespace SFTPTransfers {

struct UploadItem {
    QString localPath;
    QString name; // the name it gets on the server

    bool operator==(const UploadItem&) const = default;
};

// A new unique token for each call; by default a new UUID text.
using TokenGenerator = std::function<QString()>;
QString newUUIDToken();

// uploadStagingPrefix, the token, "-" and the name, the name cut (never
// inside a UTF-8 sequence) so that the whole fits one name of 255 bytes.
QString stagingName(const QString& token, const QString& name);

struct UploadBatch {
    QStringList lines;
    // The local paths the batch does not send (RemoteMerge's leftOut): links
    // below a chosen folder, FIFOs, sockets, devices, folders that cannot be
    // read. Their originals must stay where they are.
    QStringList leftOut;
    // The local paths the batch sends, each with the item the walk found
    // there (RemoteMerge's planned): what a move may put in the Trash once
    // it arrived, while the same item is still there. Anything else found
    // in a chosen folder by then was put there meanwhile and stays.
    RemoteMerge::Planned planned{};
    // The files the batch does not send because they cannot be opened for
    // reading (RemoteMerge::unopenable), named by their paths below the
    // upload's folder, each with the sentence of why. Each fails alone: the
    // rest of its item goes, and the server item it would have replaced
    // stays where it is.
    struct Unsent {
        QString path;
        QString reason;

        bool operator==(const Unsent&) const = default;
    };
    QList<Unsent> failed{};
    // Every staging path the batch puts up (full server paths) and whether
    // it is a whole folder, in batch order.
    struct Staged {
        QString path;
        bool isFolder = false;
        // The local folder a whole folder put goes up from; empty otherwise.
        QString source{};

        bool operator==(const Staged&) const = default;
    };
    QList<Staged> staged{};
    // The last line of each chosen item, in the items' order; empty for an
    // item that needs no line.
    QStringList itemEnds{};
    // The paths of `leftOut` left out for their names alone: a name the
    // server's listing cannot show (SFTPListing::shows) is never sent, as
    // no pane could see what stands there under that name, nor whether a
    // rename onto it would take a name another item holds.
    QStringList unshown{};
    // Each "rename -l" line that gives an item its name, with that name's
    // path below the upload's folder: what a batch that stopped at such a
    // line could not place.
    QHash<QString, QString> places{};
    // Each staging path (a full server path) with the path below the
    // upload's folder of the item that goes up under it.
    QHash<QString, QString> stagedItems{};

    bool operator==(const UploadBatch&) const = default;
};

// The path below the upload's folder of the user's item that a server path
// of a batch stands for (`stagedItems` of the batch): a staging item, or a
// path inside a folder staged whole, as the item's own path (never the
// staging name); nothing for a path outside every staging item.
std::optional<QString> userItem(const QHash<QString, QString>& stagedItems, const QString& serverPath);

// One sftp batch run of the lines; its output, or the message of its failure.
using BatchRun = std::function<std::expected<QString, QString>(const QStringList& lines)>;

// The planner's lister over sftp: "cd" into the folder and a bare "ls -la"
// in one run, read by SFTPListing::parseBatchOutput (so staging names and
// names that are not one item's are still in it; the planner skips the
// former). Fails with the run's message, or when the folder holds a line
// break or the output holds no listing.
RemoteMerge::Lister folderLister(BatchRun run);

// "cd <folder>", then the lines of each item in order (see above); a file
// that cannot be opened gets no lines (`failed`).
// `replacing` holds the kind of each server item of the folder that an
// item replaces, by name; `stamp` starts the name of this run's kept-items
// folder (RemoteReplace::timestamp of now). Fails with the lister's message,
// or with "A file name with a line break cannot be sent with sftp." when a
// path, name, folder, stamp or token holds a carriage return, line feed or
// NUL.
std::expected<UploadBatch, QString> uploadBatch(const QList<UploadItem>& items, const QString& into,
                                                const QHash<QString, RemoteEntry::Kind>& replacing,
                                                const QString& stamp, const RemoteMerge::Lister& lister,
                                                const TokenGenerator& token = newUUIDToken);

// A whole folder's "put -r -p" to its staging path cut into shares that
// several sftp runs send at the same time over the shared connection. The
// staging folder is made first ("mkdir", which refuses a taken name); each
// share puts up whole subfolders ("put -r -p") and single files ("put -p")
// of the top level, at least `filesPerShare` files where the folder allows,
// and more where the folder would otherwise give more than `shareLimit`;
// last, "chmod" gives the staging folder the local folder's mode, as
// "put -p" would have (and FolderTimes its times). Links, FIFOs, sockets and devices are passed over,
// as "put -r" does. Nothing when the folder holds fewer than two shares'
// worth of files, cannot be read, or a name would break a batch line: the
// folder then goes up with its one "put -r -p".
struct FolderShares {
    struct Share {
        QStringList lines;
        qint64 bytes = 0;
        qsizetype files = 0;

        bool operator==(const Share&) const = default;
    };
    QString make;
    QList<Share> shares;
    QString finish;

    bool operator==(const FolderShares&) const = default;
};
std::optional<FolderShares> folderShares(const QString& local, const QString& staging, qsizetype filesPerShare,
                                         qsizetype shareLimit);

// The times of a folder sent in shares. Its staging folder was made by
// "mkdir" and filled by the shares, so its own times are those of the
// upload, and sftp has no command that sets a folder's times. But "put -r
// -p" of a local folder onto a server folder of the same name adds what the
// local one holds and sets the server folder's times (and mode) last: an
// empty stand-in named as the staging folder, with the local folder's
// access and modification times, sets them and sends nothing. The stand-in
// lives in a private temporary folder until the object goes; its own mode
// is private, so run `line` before FolderShares::finish gives the mode.
// The times are read when the object is made.
class FolderTimes {
public:
    FolderTimes(const QString& local, const QString& staging);
    FolderTimes(const FolderTimes&) = delete;
    FolderTimes& operator=(const FolderTimes&) = delete;

    // "put -r -p" of the stand-in into the staging folder's parent; empty
    // when the local folder cannot be read, the stand-in cannot be made or
    // a path would break a batch line.
    const QString& line() const { return line_; }

private:
    QTemporaryDir dir_;
    QString line_;
};

} // namespace SFTPTransfers
