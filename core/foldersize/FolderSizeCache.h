#pragma once
// The panes' folder sizes: the one FolderSizeStore of the application and the
// way a pane measures an item.
//
// measure() picks the measuring: a plain folder (neither a package nor a
// link) goes through the folder-size index while the index is tracking, the
// index covers the folder and it is not on a network share; any other plain
// folder is walked by FolderSizer; any other item is sized by
// FolderSizer::size. Progress every 2000 files.
//
// folderContentsChanged() is the part of the application's folder-change
// notification that concerns sizes: the notification hub calls it with the
// changed folders before it posts the notification to the panes.
//
// follow() keeps the recorded sizes as live as the index: what the index's
// watcher sees change on disk is forgotten around, and the panes are told
// (AppNotifications::folderSizesChanged), so a size shown follows a change
// anywhere below its folder within about the watcher's latency.
//
// Threads: shared(), store() and folderContentsChanged() belong to the main
// thread (the store is not locked). measure() runs off the main thread on the
// cache's own pool; its progress callback runs there too.

#include "FolderSize.h"
#include "FolderSizeIndex.h"
#include "FolderSizeIndexWatcher.h"
#include "FolderSizeStore.h"

#include "core/platform/CancelToken.h"

#include <QFuture>
#include <QList>
#include <QThreadPool>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class FolderSizeCache {
public:
    using Progress = std::function<void(const FolderSize& runningTotal)>;
    using ShareTest = std::function<bool(const QUrl& url)>;

    static constexpr int64_t progressInterval = 2000;

    // The application's cache, made on first use: its store writes
    // FolderSizeStore::networkFolderSizesURL(), keeps 2000 entries and
    // persists the folders NetworkVolumes finds on a share.
    static FolderSizeCache& shared();

    FolderSizeCache(std::unique_ptr<FolderSizeStore> store, FolderSizeIndex& index, ShareTest isOnShare);
    ~FolderSizeCache(); // waits for measurings in progress

    FolderSizeStore& store();

    // The item's size, or absent when cancelled or the item cannot be read.
    QFuture<std::optional<FolderSize>> measure(const QUrl& url, Progress progress = {},
                                               CancelToken cancel = CancelToken());

    // Sizes many items one after another, in order, on one of the cache's
    // threads: for each, the size the store held for it when this was called
    // (as store().size() tells it), else what measure() gives. found gets
    // each on that thread with the item's index and returns false to stop;
    // absent means cancelled or unreadable. Called on the main thread.
    using Found = std::function<bool(qsizetype index, const std::optional<FolderSize>& size)>;
    QFuture<void> measureEach(const QList<QUrl>& items, Found found, CancelToken cancel = CancelToken());

    // Forgets the sizes around each changed folder (standardized path) and
    // marks the folders changed in the index.
    void folderContentsChanged(const QList<QUrl>& folders);

    // Follows the watcher's batches (see above); the cache must outlive the
    // watcher. Main thread.
    void follow(FolderSizeIndexWatcher& watcher);
    // What follow() does on the main thread with one batch.
    void indexSawChanges(const QList<QByteArray>& folders, const QList<QByteArray>& subtrees);

    // Cancels the measurings in progress and waits for them. The shared
    // cache is never destroyed, so it does this when the application object
    // goes away: a walk must not outlive the static objects it reads (paths,
    // the share list) while the program ends.
    void finish();

private:
    std::optional<FolderSize> measureNow(const QUrl& url, const Progress& progress, const CancelToken& cancel);

    std::unique_ptr<FolderSizeStore> store_;
    FolderSizeIndex& index_;
    const ShareTest isOnShare_;
    std::mutex inFlightLock_;
    QList<CancelToken> inFlight_; // one entry per measuring queued or running
    QThreadPool pool_;
};
