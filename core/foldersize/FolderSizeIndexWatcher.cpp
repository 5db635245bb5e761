/*
 * Turns inotify events into batched marks on the folder-size index and saves the index while the
 * program runs. The reader thread gathers events into a pending batch; the clock thread waits
 * until that batch or the next save falls due and puts either on the serial queue, where the index
 * is marked or written. The mutex guards what these threads share, while the snapshot location,
 * saved revision and change handler are touched on the queue alone. Starting loads the snapshot
 * before the follower is installed; stopping ends the clock before the follower goes and the last
 * save is made.
 */
#include "FolderSizeIndexWatcher.h"

#include "core/platform/AppPaths.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/OneShot.h"
#include "core/platform/Threading.h"

#include <QFile>
#include <QSet>

#include <blkid/blkid.h>

#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

QString uuidFromProbe(const char* device)
{
    blkid_probe probe = ::blkid_new_probe_from_filename(device);
    if (!probe)
        return {};
    QString uuid;
    ::blkid_probe_enable_superblocks(probe, 1);
    ::blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_UUID);
    const char* value = nullptr;
    size_t length = 0;
    // The value belongs to the probe, so it is copied before the probe is freed. A probe that
    // finds nothing, or conflicting signatures, does not return 0, and uuid stays empty.
    if (::blkid_do_safeprobe(probe) == 0 && ::blkid_probe_lookup_value(probe, "UUID", &value, &length) == 0 && value)
        uuid = QString::fromLatin1(value);
    ::blkid_free_probe(probe);
    return uuid;
}

// Without read access to the device (an ordinary user) the system's blkid
// cache still knows the UUID.
QString uuidFromCache(const char* device)
{
    blkid_cache cache = nullptr;
    if (::blkid_get_cache(&cache, nullptr) != 0)
        return {};
    QString uuid;
    // Unlike the probe's value, this string is the caller's own and is freed here once copied.
    if (char* value = ::blkid_get_tag_value(cache, "UUID", device)) {
        uuid = QString::fromLatin1(value);
        std::free(value);
    }
    ::blkid_put_cache(cache);
    return uuid;
}

// Falls through from the UUID to the file system id to "?", each tried only when the one before
// gave nothing.
QString stampPart(const QByteArray& path)
{
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return u"?"_s;
    if (major(info.st_dev) != 0) { // a block device (0 is for file systems without one)
        if (char* device = ::blkid_devno_to_devname(info.st_dev)) {
            QString uuid = uuidFromProbe(device);
            if (uuid.isEmpty())
                uuid = uuidFromCache(device);
            std::free(device);
            if (!uuid.isEmpty())
                return uuid.toUpper();
        }
    }
    struct statfs fileSystem {};
    if (::statfs(path.constData(), &fileSystem) != 0)
        return u"?"_s;
    const auto fsid = reinterpret_cast<const uint32_t*>(&fileSystem.f_fsid);
    if (fsid[0] == 0 && fsid[1] == 0)
        return u"?"_s;
    // Each half is padded to eight digits, so the words 0x1A2B and 0x3 give
    // "FSID-00001A2B00000003" and two different pairs cannot run together into the same text.
    return u"FSID-"_s + QString::asprintf("%08X%08X", fsid[0], fsid[1]);
}

// The most folders the index follows: half the user's inotify watches, so
// that other programs (and the panes) keep theirs.
qsizetype watchBudget()
{
    const auto limit = FileOps::readSmallFile("/proc/sys/fs/inotify/max_user_watches", 64);
    bool ok = false;
    const qsizetype watches = limit ? limit->trimmed().toLongLong(&ok) : 0;
    // A limit of 65536 gives 32768; a limit of 1 still gives 1, as its half rounds down to 0. When
    // the file cannot be read or parsed, ok stays false and the budget is unlimited, so only a
    // failing events_.watch() holds folders back.
    return ok && watches > 0 ? std::max<qsizetype>(1, watches / 2) : std::numeric_limits<qsizetype>::max();
}

// Follows, for the index, the folders it reads.
class Follower : public FolderSizeIndex::Watch {
public:
    Follower(FileSystemEvents& events, FileSystemEvents::ClientId client)
        : events_(events), client_(client), budget_(watchBudget())
    {
    }

    bool watch(const QByteArray& path, int fd) override
    {
        if (!events_.watch(client_, path, fd))
            return false;
        // Counted after adding: with a budget of 100, the folder that makes 101 is unfollowed at
        // once. The false answer makes the index keep that folder marked changed instead of
        // trusting it without events.
        if (events_.watchCount(client_) <= budget_)
            return true;
        events_.unwatch(client_, path);
        return false;
    }
    void unwatch(const QList<QByteArray>& paths) override
    {
        for (const QByteArray& path : paths)
            events_.unwatch(client_, path);
    }

private:
    FileSystemEvents& events_;
    const FileSystemEvents::ClientId client_;
    // Read once, when the follower is made; a later change of the system's limit counts from the
    // next start.
    const qsizetype budget_;
};

} // namespace

// Held by shared_ptr because queued jobs may run after the watcher is gone. Start and stop jobs
// keep it alive; batches and save ticks hold a weak reference and do nothing once it has ended.
struct FolderSizeIndexWatcher::Impl : std::enable_shared_from_this<Impl> {
    // What one batch tells the index.
    struct Batch {
        QList<QByteArray> subtrees; // events below were lost: marked whole, in order
        QList<QByteArray> folders;  // changed folders, each once
        uint64_t lastId = 0;
    };

    Impl(FolderSizeIndex& index, Timing timing, FileSystemEvents& events)
        : index(index), events(events), timing(timing)
    {
    }

    // Asked for on each use: the process's named queues end with the
    // application object, and one asked for later is made afresh.
    static SerialQueue& queue() { return SerialQueue::named(u"vorel.foldersize.index"_s); }

    ~Impl()
    {
        // The clock thread works on this object directly, so it is joined before the members go.
        stopClock();
        if (stream != 0)
            events.removeClient(stream);
    }

    FolderSizeIndex& index;
    FileSystemEvents& events;
    const Timing timing;

    // Touched on the queue only.
    FileSystemEvents::ClientId stream = 0;
    std::optional<QUrl> file;
    // Matches no revision, as those count up from 0, so the first save check always writes.
    int64_t savedRevision = -1;
    ChangeHandler onChanges;

    // Shared by the reader thread (events in), the clock thread (batches and
    // save ticks out) and the queue (start and stop).
    std::mutex mutex;
    std::condition_variable wake;
    Batch pending;
    // The same folders as pending.folders, for a quick duplicate test; both must be emptied
    // together, or a later change to a folder would be taken for one already listed.
    QSet<QByteArray> pendingFolders;
    uint64_t lastEventId = 0;
    std::optional<Clock::time_point> batchDue;
    Clock::time_point lastDelivery;
    std::optional<Clock::time_point> nextSave;
    std::chrono::milliseconds saveInterval{0};
    bool clockStopping = false;
    std::thread clock;

    // ---- on the queue ----

    void startSequence(const QUrl& snapshot, std::chrono::milliseconds interval)
    {
        if (stream != 0)
            return;
        file = snapshot;
        const QString stamp = volumeStamp();
        // A snapshot of other volumes is refused here. The index then takes the current stamp, so
        // that the next snapshot it saves can be loaded again.
        if (!index.load(snapshot, stamp))
            index.setVolumeStamp(stamp);
        {
            std::lock_guard lock(mutex);
            lastEventId = index.eventId(); // the counter goes on from the snapshot's
        }
        Impl* self = this; // removeClient() ends every call before this goes away
        stream = events.addClient([self](const QList<FileSystemEvents::Event>& received) { self->receive(received); });
        // Without a client no events come, so the watch, the tracking and the clock stay off. The
        // file is already set, so a stop still saves.
        if (stream == 0)
            return;
        index.setWatch(std::make_shared<Follower>(events, stream));
        index.setTracking(true);
        startClock(interval);
    }

    void stopSequence()
    {
        // The clock goes first, so no new batch or tick is queued. Removing the watch marks every
        // entry changed, which covers the pending events stopClock() has dropped, and it happens
        // before the client id the follower uses is ended.
        stopClock();
        if (stream != 0) {
            index.setWatch(nullptr);
            events.removeClient(stream);
            stream = 0;
        }
        saveWhenChanged();
    }

    void apply(const Batch& batch)
    {
        // The index is marked before the handler is told, so a handler that asks for sizes again
        // finds the marks in place.
        for (const QByteArray& subtree : batch.subtrees)
            index.forget(subtree);
        index.markDirty(batch.folders);
        if (batch.lastId > index.eventId())
            index.setEventId(batch.lastId);
        if (onChanges && (!batch.folders.isEmpty() || !batch.subtrees.isEmpty()))
            onChanges(batch.folders, batch.subtrees);
    }

    void saveWhenChanged()
    {
        if (!file)
            return;
        // Read before saving: a change that lands during the write leaves the index at a higher
        // revision, and the next tick saves again.
        const int64_t revision = index.revision();
        if (revision == savedRevision)
            return;
        if (index.save(*file))
            savedRevision = revision; // on failure the next tick tries again
    }

    // ---- on the reader thread ----

    void receive(const QList<FileSystemEvents::Event>& received)
    {
        std::lock_guard lock(mutex);
        for (const FileSystemEvents::Event& event : received) {
            ++lastEventId;
            pending.lastId = lastEventId;
            // An event without a folder means events were lost; "/" makes forget() mark every
            // entry.
            if (event.folder.isEmpty()) {
                pending.subtrees.append(QByteArrayLiteral("/"));
            } else if (event.mask & (IN_IGNORED | IN_UNMOUNT)) {
                pending.subtrees.append(event.folder);
            } else {
                addFolder(event.folder);
                // An event for subfolder "b" in "/a" marks both "/a" and "/a/b", since the change
                // may be to the subfolder itself.
                if ((event.mask & IN_ISDIR) && !event.name.isEmpty())
                    addFolder(BytePath::join(event.folder, event.name));
            }
        }
        if (!batchDue) {
            // With a latency of 1000 ms and a batch handed over at 10.0 s, an event at 10.3 s is
            // due at 11.0 s and one at 15 s at once. Later events join the waiting batch without
            // moving its time.
            batchDue = std::max(Clock::now(), lastDelivery + timing.latency);
            wake.notify_one();
        }
    }

    void addFolder(const QByteArray& folder)
    {
        if (pendingFolders.contains(folder))
            return;
        pendingFolders.insert(folder);
        pending.folders.append(folder);
    }

    // ---- the clock thread: batches and save ticks onto the queue ----

    void startClock(std::chrono::milliseconds interval)
    {
        std::lock_guard lock(mutex);
        clockStopping = false;
        saveInterval = interval;
        if (interval.count() > 0)
            nextSave = Clock::now() + interval;
        std::weak_ptr<Impl> weak = weak_from_this();
        // The thread starts by taking the mutex held here, so it sees the deadlines only once they
        // are complete.
        clock = std::thread([this, weak] { runClock(weak); });
    }

    void stopClock()
    {
        {
            std::lock_guard lock(mutex);
            clockStopping = true;
            pending = Batch();
            pendingFolders.clear();
            batchDue.reset();
            nextSave.reset();
        }
        // The lock is released before the join, because the clock thread needs it to leave its
        // wait and see clockStopping.
        wake.notify_all();
        if (clock.joinable() && clock.get_id() != std::this_thread::get_id())
            clock.join();
    }

    void runClock(const std::weak_ptr<Impl>& weak)
    {
        std::unique_lock lock(mutex);
        while (!clockStopping) {
            std::optional<Clock::time_point> due = batchDue;
            if (nextSave && (!due || *nextSave < *due))
                due = nextSave;
            if (!due) {
                wake.wait(lock);
                continue;
            }
            // Woken before the deadline means a batch became due or a stop was asked for, so the
            // deadlines are worked out afresh.
            if (wake.wait_until(lock, *due) != std::cv_status::timeout && Clock::now() < *due)
                continue;
            const Clock::time_point now = Clock::now();
            if (batchDue && now >= *batchDue) {
                batchDue.reset();
                lastDelivery = now;
                // The batch is swapped out under the lock, so events arriving from now on start a
                // new one.
                queue().async([weak, batch = std::exchange(pending, Batch())] {
                    if (const std::shared_ptr<Impl> self = weak.lock())
                        self->apply(batch);
                });
                pendingFolders.clear();
            }
            if (nextSave && now >= *nextSave) {
                // With an interval of 60 s, a tick handled 200 s late sets the next to now: one
                // more follows at once, then the usual pace returns, instead of one tick for each
                // interval missed.
                nextSave = std::max(*nextSave + saveInterval, now);
                queue().async([weak] {
                    if (const std::shared_ptr<Impl> self = weak.lock())
                        self->saveWhenChanged();
                });
            }
        }
    }
};

FolderSizeIndexWatcher::FolderSizeIndexWatcher(FolderSizeIndex& index)
    : FolderSizeIndexWatcher(index, Timing())
{
}

FolderSizeIndexWatcher::FolderSizeIndexWatcher(FolderSizeIndex& index, Timing timing, FileSystemEvents& events)
    : impl_(std::make_shared<Impl>(index, timing, events))
{
}

FolderSizeIndexWatcher::~FolderSizeIndexWatcher()
{
    // Bounded like stopAndSave: a queue busy with a long job (a folder on a
    // share that stopped answering) must not hang the owner. The stop still
    // runs after that job, holding what it needs.
    OneShot<bool> done;
    Impl::queue().async([impl = impl_, done] {
        impl->stopSequence();
        done.resume(true);
    });
    done.wait(std::chrono::duration_cast<std::chrono::milliseconds>(impl_->timing.stopWait));
}

void FolderSizeIndexWatcher::start(const QUrl& file, std::chrono::milliseconds saveInterval)
{
    Impl::queue().async([impl = impl_, file, saveInterval] { impl->startSequence(file, saveInterval); });
}

void FolderSizeIndexWatcher::stopAndSave()
{
    impl_->index.setTracking(false);
    OneShot<bool> done;
    Impl::queue().async([impl = impl_, done] {
        impl->stopSequence();
        done.resume(true);
    });
    done.wait(std::chrono::duration_cast<std::chrono::milliseconds>(impl_->timing.stopWait));
}

void FolderSizeIndexWatcher::setChangeHandler(ChangeHandler handler)
{
    // Set on the queue, so batches queued earlier still go to the previous handler, even after
    // this returns.
    Impl::queue().async([impl = impl_, handler = std::move(handler)] { impl->onChanges = handler; });
}

QUrl FolderSizeIndexWatcher::folderSizesURL()
{
    return QUrl::fromLocalFile(AppPaths::appFile(u"index/foldersizes.json"_s));
}

QString FolderSizeIndexWatcher::volumeStamp()
{
    // When "/" and the home folder share one block device, the same part appears twice.
    return stampPart("/") + u',' + stampPart(FileOps::encodePath(AppPaths::home()));
}
