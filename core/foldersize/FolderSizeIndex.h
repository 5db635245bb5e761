#pragma once
// The persistent tree of measured folders. For every folder it has read it
// keeps the regular files lying directly in it (their summed size and count)
// and the names of its subfolders, and it caches each folder's recursive total
// until something below that folder is marked changed. A second measurement
// of an unchanged tree therefore lists no folder at all; a change deep in the
// tree costs one listing plus additions up the chain of parents.
//
// Keys are canonical byte paths (see FileOps::canonicalPath) and the child paths formed
// from them ("/" + name below "/", else parent + "/" + name).
//
// Resolving a path can hang (a network share that stopped answering), so the
// marks the main thread makes never resolve: markDirty(urls) and forget()
// apply at once to the path as given, and the canonical form is resolved and
// marked too by the next measurement, on its own thread, before it reads
// anything.
//
// Threads: every operation may be called from any thread. One lock guards all
// state; it is held only for bookkeeping, never while a folder is listed or a
// progress callback runs. Measurements run on their callers' threads at the
// same time as marks from the watcher's queue and the main thread: a mark that
// lands while a folder is read or summed keeps that result out of the cache
// (it is still returned), and the folder is read again next time.
//
// Following: while a Watch is installed (the folder-size index watcher), every
// folder is handed to it just before it is read. A folder it cannot follow is
// never trusted later: its entry stays marked changed and neither it nor any
// folder above it keeps a cached total. Installing or removing a Watch marks
// every entry changed, since what was followed before is unknown.
//
// The snapshot file is compact JSON:
//   {"version":1,"eventId":n,"volumes":"stamp","nodes":{"/path":{"o":[bytes,files,0],"c":["sub"],"d":false}}}
// Totals are never written. Loading treats every entry as changed: nothing
// records what happened to the disk while the program was not running, so
// the loaded tree gives the folders to look at, and every size is read again.

#include "FolderSize.h"
#include "FolderSizer.h"

#include "core/platform/CancelToken.h"
#include "core/platform/PlatformError.h"

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class DirectoryReader;

class FolderSizeIndex {
public:
    struct Node {
        FolderSize own;               // regular files directly inside; unreadableCount always 0
        QList<QByteArray> children;   // subfolder names, in listing order
        int64_t dirtyAt = 0;          // 0 when current, else the change stamp of the mark
        std::optional<FolderSize> total; // cached recursive total; only while current

        bool operator==(const Node&) const = default;
    };

    // The snapshot file's contents.
    struct Snapshot {
        int64_t version = 1;
        uint64_t eventId = 0;
        QString volumes;
        QHash<QByteArray, Node> nodes; // "d" read as dirtyAt 1 or 0; totals absent

        bool operator==(const Snapshot&) const = default;

        // Compact JSON. A path or child name that is not valid UTF-8 cannot be
        // written as JSON text: such an entry is left out, and a parent that
        // names such a child is written as changed so it is read again.
        QByteArray encode() const;
        // Every key required, other keys ignored. Refused: a size record that
        // is not exactly three integers ("size record"), a key that is not an
        // absolute path, a child name that is empty, "." or "..", or holds
        // "/" or NUL, and text that does not come back as valid UTF-8.
        static std::expected<Snapshot, PlatformError> decode(const QJsonDocument& document);
    };

    // Told about the folders the index reads and drops, so it can follow them.
    class Watch {
    public:
        virtual ~Watch() = default;
        // Called on the measuring thread just before the folder is listed,
        // with an open descriptor of it. False when it cannot be followed.
        virtual bool watch(const QByteArray& path, int fd) = 0;
        // The entries of these folders are gone (or were never kept).
        virtual void unwatch(const QList<QByteArray>& paths) = 0;
    };

    using Progress = FolderSizer::Progress;
    // The canonical form of a path (FileOps::canonicalPath unless given).
    using Resolve = std::function<QByteArray(const QByteArray& path)>;

    static constexpr qsizetype sharedMaxNodes = 150000;
    static constexpr int64_t snapshotSizeLimit = 80'000'000; // bytes; larger snapshots are not read
    static constexpr qsizetype unresolvedLimit = 5000; // beyond this every entry is marked instead

    explicit FolderSizeIndex(qsizetype maxNodes, Resolve resolve = {});
    FolderSizeIndex(const FolderSizeIndex&) = delete;
    FolderSizeIndex& operator=(const FolderSizeIndex&) = delete;

    // The process's index (sharedMaxNodes), made on first use.
    static FolderSizeIndex& shared();

    // Whether the index may measure this folder for the panes: its canonical
    // path lies on the file system of "/" or of the home folder, and not under
    // /media, /run/media, /mnt or the gvfs mounts ($XDG_RUNTIME_DIR/gvfs). A
    // path that does not exist is judged by the nearest folder above it.
    // Resolves and reads the disk: never call it on the main thread.
    static bool covers(const QUrl& url);

    // Marks the folders changed, as spelled now and canonicalized by the next
    // measurement (see above). An empty list does nothing.
    void markDirty(const QList<QUrl>& urls);
    // Marks the paths changed exactly as given (as file-system events spell
    // them). An empty list does nothing.
    void markDirty(const QList<QByteArray>& paths);
    // Marks the folder and every entry below it changed (as spelled now and
    // canonicalized by the next measurement); "/" marks every entry. Entries stay.
    void forget(const QByteArray& path);

    // The recursive size of the folder: files directly in it and below,
    // never following links nor entering other mounts. A folder that cannot
    // be listed counts 1 unreadable and loses its entries. progress gets the
    // running total on this thread at the first addition that reaches each
    // multiple of progressEvery files (below 2 counts as 1). Absent when
    // cancelled; entries of folders finished before stay.
    //
    // Once the measurement has seen limits.parallelAfter entries, helper
    // threads (limits.walkers in all with this one; by default one per core,
    // at most 8) read the folders it is about to enter ahead of it, exactly as
    // it would read them itself; it still adds up and records everything, in
    // the same order, so the results are those of a reading on one thread.
    std::optional<FolderSize> measure(const QUrl& folder, int64_t progressEvery, const Progress& progress = {},
                                      const CancelToken& cancel = CancelToken(),
                                      const FolderSizer::WalkLimits& limits = {});

    // Writes the snapshot atomically, creating the folder; changes no state.
    std::expected<void, PlatformError> save(const QUrl& to) const;
    // Replaces the tree with the file's when the file is usable (at most
    // snapshotSizeLimit bytes, decodes, version 1, the same volume stamp, at
    // most maxNodes entries); every loaded entry counts as changed. False
    // leaves the index as it was.
    bool load(const QUrl& from, const QString& volumeStamp);

    // Installs (or with null removes) the follower of read folders.
    void setWatch(std::shared_ptr<Watch> watch);

    bool tracking() const;
    void setTracking(bool tracking);
    uint64_t eventId() const;
    void setEventId(uint64_t eventId); // a different value counts as a change worth saving
    QString volumeStamp() const;
    void setVolumeStamp(const QString& stamp);
    int64_t revision() const;          // grows with every change worth saving
    qsizetype nodeCount() const;
    std::optional<Node> node(const QByteArray& path) const; // a copy of the entry, for inspection

    // How many folders this index has listed (or tried to) since it was made.
    uint64_t folderReads() const;

private:
    struct Unresolved {
        QByteArray path;
        bool subtree = false; // a forget, else a mark
        uint64_t number = 0;
    };
    struct Listing;
    struct Frame;
    class Measurement;
    class ReadAhead;

    std::optional<Listing> readFolder(const QByteArray& path, Watch* watch, bool& followed,
                                      DirectoryReader& reader);
    void markLocked(const QList<QByteArray>& paths);
    void clearTotalsUpFrom(const QByteArray& path);
    void removeSubtreeLocked(const QByteArray& path, QList<QByteArray>& dropped);
    void markAllLocked();
    void forgetLocked(const QByteArray& folder);
    void rememberUnresolvedLocked(const QByteArray& path, bool subtree);
    void resolveUnresolved();

    const qsizetype maxNodes_;
    const Resolve resolve_;
    mutable std::mutex lock_;
    QHash<QByteArray, Node> nodes_;
    int64_t counter_ = 1;
    int activeScans_ = 0;
    QHash<QByteArray, int64_t> recentDirty_;
    QList<std::pair<QByteArray, int64_t>> recentForgotten_; // forget() while measurements run
    int64_t allMarkedAt_ = 0; // stamp of the last mark of every entry
    int64_t revisionValue_ = 0;
    bool tracking_ = false;
    uint64_t eventId_ = 0;
    QString volumeStamp_;
    std::shared_ptr<Watch> watch_;
    QList<Unresolved> unresolved_; // spellings the main thread marked, oldest first
    uint64_t unresolvedNumber_ = 0;
    std::atomic<uint64_t> folderReads_ = 0;
};
