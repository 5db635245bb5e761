#pragma once
// Keeps a FolderSizeIndex true to the disk while the program runs, and saves
// it for the next start.
//
// At start it loads the snapshot file, then follows every folder the index
// reads through inotify (FileSystemEvents): a change inside a followed folder
// marks that folder changed (a subfolder's own change marks the subfolder
// too). Events are handed to the index in batches: the first after a quiet
// spell at once, later ones at most once per latency, each batch one locked
// mark of all its folders. Lost events (the kernel's queue overflowed) mark
// every entry changed; a watch the kernel ended (folder deleted, volume
// unmounted) marks that folder's subtree. The index follows at most half the
// user's inotify watches (max_user_watches), leaving the rest to other
// programs; a folder beyond that, or beyond the kernel's limit, stays
// unfollowed and never keeps a cached total (see FolderSizeIndex). A timer saves
// the snapshot when the index changed; stopAndSave() saves a last time.
//
// Whoever shows sizes may follow the batches (setChangeHandler): each batch,
// once marked in the index, is told with its folders and subtrees.
//
// Nothing records events while the program is not running, so a loaded
// snapshot counts as changed throughout (FolderSizeIndex::load). The event
// identifier is a counter of the events seen, carried on from the snapshot's.
//
// Threads: start, every batch, every save and the stop run on the serial
// queue "vorel.foldersize.index"; the index's lock orders them against the
// measurements the panes run elsewhere. start() returns at once;
// stopAndSave() waits for its work at most Timing::stopWait.

#include "FolderSizeIndex.h"

#include "core/platform/FileSystemEvents.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class FolderSizeIndexWatcher {
public:
    struct Timing {
        std::chrono::milliseconds latency{1000};  // batches of events at most this often
        std::chrono::milliseconds stopWait{3000}; // the longest stopAndSave() waits
    };
    static constexpr std::chrono::milliseconds applicationSaveInterval{60000};

    // What one batch marked: folders whose entries changed, and subtrees
    // marked whole (events were lost, a watch ended), as the index spells
    // them. Told on the watcher's queue.
    using ChangeHandler = std::function<void(const QList<QByteArray>& folders, const QList<QByteArray>& subtrees)>;

    explicit FolderSizeIndexWatcher(FolderSizeIndex& index);
    FolderSizeIndexWatcher(FolderSizeIndex& index, Timing timing,
                           FileSystemEvents& events = FileSystemEvents::shared());
    // Stops when still running, waiting at most timing.stopWait; a stop that
    // takes longer finishes on the queue later, so the index and events given
    // must outlive it (the application's are never destroyed).
    ~FolderSizeIndexWatcher();
    FolderSizeIndexWatcher(const FolderSizeIndexWatcher&) = delete;
    FolderSizeIndexWatcher& operator=(const FolderSizeIndexWatcher&) = delete;

    // Loads the snapshot from file and starts following, on the queue; a
    // second start while running is ignored, its file included. An unusable
    // snapshot leaves the index as it is, stamped with the current volumes.
    // The index is saved every saveInterval when it changed (none when 0).
    void start(const QUrl& file, std::chrono::milliseconds saveInterval);
    // Clears the index's tracking at once, then on the queue stops following
    // and the timer and saves when changed; returns when that is done or
    // after Timing::stopWait.
    void stopAndSave();
    // Replaces the follower of the batches (none: nobody is told).
    void setChangeHandler(ChangeHandler handler);

    // appSupport()/index/foldersizes.json, computed on each call.
    static QUrl folderSizesURL();
    // Names the disks of "/" and of the home folder: two parts joined by
    // ",", each the file system's UUID (upper case), else "FSID-" and the
    // file system id in hex, else "?".
    static QString volumeStamp();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};
