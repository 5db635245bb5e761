#pragma once
// The crash journal of hidden temporaries. Every writer that creates a
// ".vorel-" temporary, or moves an existing item aside under one, records it
// here first and strikes it out once the temporary is gone again; after a
// crash the next start's recover() deletes partial copies and moves items
// that were set aside back to their names.
//
// The file ("operations-journal.json" in the application's folder) is a
// compact JSON array of {"kind", "temporaryPath", "originalPath"?} objects in
// append order; an empty journal is no file. A file that cannot be read or
// decoded loads as an empty journal and is set aside (a dated copy) before
// the first save, never lost. A rewrite is not flushed to the disk: the
// journal guards against the program dying (a kill, a crash), as the copies
// it notes are not flushed either.
//
// How a rewrite reaches the file: a new file, or one larger than a page, is
// replaced in one step (written beside it, renamed over it). A file this
// journal wrote that is still its file and whose new text fits in one page is
// rewritten in place by one write at its start, padded with spaces to its old
// length: a single-page write is whole or absent when the program dies, and
// JSON allows the trailing spaces. So a run of many items neither replaces
// nor deletes a file per item (each replaced or deleted file costs the file
// system a block release, on some disks a discard the caller waits for).
// While a batch is open an emptied journal keeps its file, holding "[]";
// closing the last batch deletes it.
//
// Threads: one mutex guards the list and every rewrite of the file; each
// change holds it across the change and the rewrite, and recover() holds it
// for its whole run. Writers that strike several entries use edit().
//
// A replacement that keeps the replaced item somewhere (its place) is noted
// before its exchange: the finished temporary, the path it swaps names with,
// the place and the copy's inode. Recovery deletes a temporary that still is
// that copy and moves any other item under its name (the replaced one) to
// the place, or to the first free "name 2" there. A pending rename with a
// place goes back to its name while that is free, else to the place.
//
// An upload's staging item on a server (a ".vorel-up-" name) is noted too,
// with the server it is on, before anything is sent, and struck out once it
// took its name or was deleted. Start-up recovery keeps these entries: only
// the next connection to that server can delete what they name
// (serverStagings, then removeServerStaging once it is gone there).
//
// A local entry whose temporary lies on another disk than the journal's
// notes that disk's mount point. While nothing is mounted there (a disk
// unplugged, unmounted), the temporary is out of sight, not gone: remove()
// keeps such an entry, and so does recovery, until a start finds the disk
// there and deletes (or puts back) what is left on it.
//
// Recovery only ever touches items whose name starts with ".vorel-": a
// pending rename is put back only within the temporary's own folder, no
// symbolic link is followed on the way to either or to a place, a place is
// never taken over, and anything else is reported as unresolved and left
// alone. So a planted or damaged journal can never make start-up delete or
// replace the user's files.

#include "core/platform/PlatformError.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>

class TransferJournal {
public:
    struct Entry {
        enum class Kind {
            partialCopy,   // a copy in progress under a temporary name; worthless if interrupted
            pendingRename, // an existing item moved aside, to be moved on or back
            exchange,      // a finished copy about to swap names with the item it replaces
            serverStaging, // an upload's staging item on `server`, at the server path `temporaryPath`
        };

        Kind kind = Kind::partialCopy;
        QString temporaryPath;               // the key by which an entry is struck out
        std::optional<QString> originalPath; // pendingRename, exchange: the path the item belongs at
        std::optional<QString> placePath{};  // pendingRename, exchange: where a replaced item is kept
        std::optional<quint64> inode{};      // exchange: the new copy's inode
        std::optional<QString> server{};     // serverStaging: which server (its protocol, login and address)
        // A local entry on another disk than the journal's: that disk's mount
        // point. While nothing is mounted there, the item is away with its
        // disk, not gone, and the entry stays.
        std::optional<QString> volumePath{};

        bool operator==(const Entry&) const = default;
    };

    struct RecoveryReport {
        int64_t removedPartialCopies = 0;
        int64_t restoredRenames = 0;
        int64_t keptReplaced = 0; // replaced items moved to their place
        QStringList unresolved; // one line per entry that could not be cleaned up, in journal order

        bool operator==(const RecoveryReport&) const = default;
    };

    // Loads the entries (a missing or unreadable file gives none); never writes.
    explicit TransferJournal(const QUrl& fileURL);
    ~TransferJournal();

    TransferJournal(const TransferJournal&) = delete;
    TransferJournal& operator=(const TransferJournal&) = delete;

    QUrl fileURL() const { return fileURL_; }
    QList<Entry> entries() const;

    // Each adds an entry and writes the file. Where the file cannot be written
    // (a full disk, a read-only folder) the entry is not kept and the error
    // comes back: the caller must then not make the temporary.
    [[nodiscard]] std::expected<void, PlatformError> append(const Entry& entry);
    // Call before creating the temporary.
    [[nodiscard]] std::expected<void, PlatformError> recordPartialCopy(const QUrl& temporary);
    // Call before moving the original to the temporary name.
    [[nodiscard]] std::expected<void, PlatformError> recordPendingRename(const QUrl& temporary, const QUrl& original);
    // Turns the entries of a finished temporary into one exchange entry:
    // call before the temporary swaps names with `original`, whose item then
    // belongs at `place`. On an error the entries stay as they were.
    [[nodiscard]] std::expected<void, PlatformError> recordExchange(const QUrl& temporary, const QUrl& original,
                                                                   const QUrl& place, quint64 inode);
    // Call before moving the original aside; the item returns to `original`
    // while that is free, else it goes to `place`.
    [[nodiscard]] std::expected<void, PlatformError> recordPendingRename(const QUrl& temporary, const QUrl& original,
                                                                        const QUrl& place);
    // Strikes every entry of this temporary path (string equality); call once
    // the temporary no longer exists under its hidden name. Always rewrites.
    // Server entries are never struck by it, nor one whose disk is away (the
    // temporary may still be on it): true when no entry of the path is left.
    bool remove(const QUrl& temporary);

    // Call before an upload sends anything to `path` on `server`.
    [[nodiscard]] std::expected<void, PlatformError> recordServerStaging(const QString& server, const QString& path);
    // The same for several paths in one rewrite: all are kept, or none.
    [[nodiscard]] std::expected<void, PlatformError> recordServerStagings(const QString& server,
                                                                        const QStringList& paths);
    // Call once the staging item took its name or is gone from the server.
    void removeServerStaging(const QString& server, const QString& path);
    // The same for several paths in one rewrite.
    void removeServerStagings(const QString& server, const QStringList& paths);
    // The staging paths noted for `server`, in journal order.
    QStringList serverStagings(const QString& server) const;
    // Changes the list in one locked step followed by one rewrite, for writers
    // that strike or add several entries at once. `change` must not call back
    // into the journal.
    void edit(const std::function<void(QList<Entry>& entries)>& change);

    // Open while a job writes many items; see the top of this file.
    class Batch {
    public:
        explicit Batch(TransferJournal* journal);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        TransferJournal* const journal_;
    };

    // Cleans up what an earlier run left behind, then empties the journal of
    // everything but the server entries and the entries whose disk is away
    // (deleting its file when none is left); those wait for a start with
    // their disk there. Unresolved lines are reported once and dropped.
    RecoveryReport recover();

    // The file format, for the loader and for tests: decode answers nothing
    // for anything but a well-formed journal.
    static std::optional<QList<Entry>> decode(const QByteArray& bytes);
    static QByteArray encode(const QList<Entry>& entries);

    static QString toString(Entry::Kind kind);
    static std::optional<Entry::Kind> kindFromString(const QString& raw);

private:
    // The entry as noted: a local one with the mount point of its disk where
    // that is not the journal's own (which is there whenever it is read).
    Entry onItsDisk(Entry entry) const;
    // Whether the entry's disk is away: nothing mounted at its mount point.
    static bool isAway(const Entry& entry);

    std::expected<void, PlatformError> save(); // the caller holds mutex_
    bool rewriteInPlace(const QByteArray& path, const QByteArray& text); // the caller holds mutex_
    void closeFile();                                                     // the caller holds mutex_
    void recoverEntry(const Entry& entry, RecoveryReport& report);
    // Moves the item `name` of the open folder to the entry's place.
    bool moveToPlace(int folderFd, const QByteArray& folder, const QByteArray& via, const QByteArray& name,
                     const Entry& entry, RecoveryReport& report);

    const QUrl fileURL_;
    mutable std::mutex mutex_;
    QList<Entry> entries_;
    bool unreadableOnDisk_ = false; // set aside before the next save
    int fileFd_ = -1;               // the file this journal last wrote whole, for rewrites in place
    int openBatches_ = 0;
};

// The application's one journal over "operations-journal.json" in the
// application's folder, made on first use. Every writer uses this instance.
TransferJournal& transferJournal();
