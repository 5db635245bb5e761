/*
 * Measures sizes on its own thread pool and keeps saved sizes in step with changes on disk. Both
 * kinds of request measure through measureNow, which picks the index or FolderSizer; measureEach
 * tries the recorded sizes first. Tokens of queued and running jobs sit in inFlight_ under
 * inFlightLock_, so finish can cancel them. Changes arrive through folderContentsChanged, or from
 * the watcher once follow has installed its handler.
 */
#include "FolderSizeCache.h"

#include "FolderSizer.h"

#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/StandardizedURL.h"
#include "core/network/NetworkVolumes.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/FileOps.h"
#include "core/platform/Threading.h"

#include <QCoreApplication>
#include <QDir>
#include <QtConcurrent/QtConcurrentRun>

FolderSizeCache& FolderSizeCache::shared()
{
    // The shared instance is never deleted, so its destructor does not run; the post routine ends
    // its jobs when the application object is destroyed.
    static auto* instance = [] {
        auto* made = new FolderSizeCache(
            std::make_unique<FolderSizeStore>(
                FolderSizeStore::networkFolderSizesURL(), FolderSizeStore::applicationMaxSaved,
                [](const QString& key) { return NetworkVolumes::shared().isOnShare(QUrl::fromLocalFile(key)); },
                [] { return QDateTime::currentDateTimeUtc(); }),
            FolderSizeIndex::shared(), [](const QUrl& url) { return NetworkVolumes::shared().isOnShare(url); });
        qAddPostRoutine([] { FolderSizeCache::shared().finish(); });
        return made;
    }();
    return *instance;
}

FolderSizeCache::FolderSizeCache(std::unique_ptr<FolderSizeStore> store, FolderSizeIndex& index, ShareTest isOnShare)
    : store_(std::move(store)), index_(index), isOnShare_(std::move(isOnShare))
{
}

FolderSizeCache::~FolderSizeCache()
{
    // Jobs hold a plain pointer to this object, so it must outlive them; nothing is cancelled
    // here, so the wait lasts as long as they do.
    pool_.waitForDone();
}

void FolderSizeCache::finish()
{
    // Works on a copy because each job takes inFlightLock_ to remove its token; waiting for the
    // pool with the lock held would deadlock.
    QList<CancelToken> running;
    {
        std::lock_guard lock(inFlightLock_);
        running = inFlight_;
    }
    for (const CancelToken& token : std::as_const(running))
        token.cancel();
    pool_.waitForDone();
}

FolderSizeStore& FolderSizeCache::store()
{
    return *store_;
}

QFuture<std::optional<FolderSize>> FolderSizeCache::measure(const QUrl& url, Progress progress, CancelToken cancel)
{
    {
        // Listed before the job is queued, so finish also reaches jobs that have not started;
        // those then return nothing without measuring.
        std::lock_guard lock(inFlightLock_);
        inFlight_.append(cancel);
    }
    return QtConcurrent::run(&pool_, [this, url, progress = std::move(progress), cancel] {
        std::optional<FolderSize> size = cancel.isCancelled() ? std::nullopt : measureNow(url, progress, cancel);
        std::lock_guard lock(inFlightLock_);
        // Takes out one occurrence, so another job given the same token keeps its own entry.
        inFlight_.removeOne(cancel);
        return size;
    });
}

QFuture<void> FolderSizeCache::measureEach(const QList<QUrl>& items, Found found, CancelToken cancel)
{
    {
        std::lock_guard lock(inFlightLock_);
        inFlight_.append(cancel);
    }
    // The recorded sizes are fetched on the calling thread, before the job is queued; the job
    // itself does not touch store_.
    return QtConcurrent::run(&pool_, [this, items, found = std::move(found), cancel,
                                      recorded = store_->recorded()] {
        for (qsizetype index = 0; index < items.size() && !cancel.isCancelled(); ++index) {
            const QUrl& item = items.at(index);
            std::optional<FolderSize> size = recorded.size(StandardizedURL::path(item));
            if (!size)
                size = measureNow(item, {}, cancel);
            // A cancel during the measurement drops that result unreported; found can also end the
            // run by returning false, and receives an empty size when measuring failed.
            if (cancel.isCancelled() || !found(index, size))
                break;
        }
        std::lock_guard lock(inFlightLock_);
        inFlight_.removeOne(cancel);
    });
}

std::optional<FolderSize> FolderSizeCache::measureNow(const QUrl& url, const Progress& progress,
                                                      const CancelToken& cancel)
{
    // Anything but a plain folder is sized directly, without progress calls.
    if (!FileMetadata::isPlainFolder(url))
        return FolderSizer::size(url, cancel);
    // An empty isOnShare_ counts as "not on a share"; if any condition fails, FolderSizer measures
    // instead.
    if (index_.tracking() && FolderSizeIndex::covers(url) && !(isOnShare_ && isOnShare_(url)))
        return index_.measure(url, progressInterval, progress, cancel);
    return FolderSizer::measure(url, progressInterval, progress, cancel);
}

void FolderSizeCache::folderContentsChanged(const QList<QUrl>& folders)
{
    for (const QUrl& folder : folders)
        store_->invalidate(QDir::cleanPath(folder.toLocalFile()));
    index_.markDirty(folders);
}

void FolderSizeCache::follow(FolderSizeIndexWatcher& watcher)
{
    watcher.setChangeHandler([this](const QList<QByteArray>& folders, const QList<QByteArray>& subtrees) {
        // Moves the work to the main thread, whichever thread the watcher calls from.
        postToMain([this, folders, subtrees] { indexSawChanges(folders, subtrees); });
    });
}

void FolderSizeCache::indexSawChanges(const QList<QByteArray>& folders, const QList<QByteArray>& subtrees)
{
    QStringList changed, whole;
    changed.reserve(folders.size());
    for (const QByteArray& folder : folders)
        changed.append(FileOps::decodePath(folder));
    for (const QByteArray& subtree : subtrees)
        whole.append(FileOps::decodePath(subtree));
    // Saved sizes are forgotten before the post, so receivers that ask again do not get the old
    // ones.
    store_->forgetChanged(changed, whole);
    AppNotifications::shared().postFolderSizesChanged(changed, whole);
}
