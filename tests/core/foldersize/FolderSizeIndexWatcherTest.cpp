/*
 * Runs the watcher against real file system events and checks what they do to an index. The order
 * matters throughout: start the watcher, wait until the index is tracking, measure so that the
 * folders become followed, and only then change files. Events arrive on their own schedule, so
 * tests poll for marks with eventually() and then measure and compare with a fresh walk. The rest
 * covers the snapshot: saving by timer and at the stop, loading at the next start, and stopping
 * while the work queue is busy.
 */
#include "core/foldersize/FolderSizeIndexWatcher.h"

#include "core/foldersize/FolderSizer.h"
#include "core/platform/FileOps.h"
#include "core/platform/Threading.h"

#include "Eventually.h"
#include "ScratchTree.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class FolderSizeIndexWatcherTest : public ::testing::Test, protected ScratchTree {
protected:
    FolderSizeIndexWatcherTest() : ScratchTree(u"watched"_s) {}

    // The same file for every test in the fixture, and the one the watcher is told to load from
    // and save to.
    QUrl snapshot = FolderSizeIndexWatcher::folderSizesURL();
    FolderSizeIndex index{10000};
    FileSystemEvents events;

    void makeTree() const
    {
        // Six folders come out of this: the root, a, a/b, a/b/c, a/b/c/d and e. The node counts
        // and listings of 6 further down rest on it.
        file(u"top"_s, 10);
        file(u"a/b/c/deep"_s, 20);
        file(u"a/b/c/d/deeper"_s, 30);
        file(u"e/side"_s, 40);
    }

    // The save interval of a minute keeps the timer out of tests that do not ask for it.
    std::unique_ptr<FolderSizeIndexWatcher> started(FolderSizeIndexWatcher::Timing timing = {},
                                                    std::chrono::milliseconds saveInterval = 60s)
    {
        auto watcher = std::make_unique<FolderSizeIndexWatcher>(index, timing, events);
        watcher->start(snapshot, saveInterval);
        // start() finishes its work in the background. Returning before tracking is on would let a
        // test measure folders that nobody follows yet.
        EXPECT_TRUE(eventually([&] { return index.tracking(); }));
        return watcher;
    }

    bool isMarked(const QString& relative) const
    {
        // False both for a clean folder and for one the table does not hold.
        const std::optional<FolderSizeIndex::Node> node = index.node(bytes(relative));
        return node && node->dirtyAt != 0;
    }

    FolderSize truth(const QString& relative = {}) const { return *FolderSizer::measure(url(relative), 2000); }

    // A missing file and one that cannot be decoded both give an absent value, so the function can
    // be polled while the first save is still to come.
    std::optional<FolderSizeIndex::Snapshot> savedSnapshot() const
    {
        QFile f(snapshot.toLocalFile());
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        std::expected<FolderSizeIndex::Snapshot, PlatformError> decoded = FolderSizeIndex::Snapshot::decode(QJsonDocument::fromJson(f.readAll()));
        if (!decoded)
            return std::nullopt;
        return *decoded;
    }
};


TEST_F(FolderSizeIndexWatcherTest, ChangeDeepInTheTreeReachesTheNextMeasure)
{
    makeTree();
    const auto watcher = started(); // the application's latency of one second
    ASSERT_EQ(index.measure(url({}), 2000), truth());

    file(u"a/b/c/d/new"_s, 500);
    EXPECT_TRUE(eventually([&] { return isMarked(u"a/b/c/d"_s); }, 2s)) << "a quiet tree hears of a change at once";
    // The mark sits on the changed folder alone. Those above it lose their totals but are not
    // marked, so a single listing is enough below.
    EXPECT_FALSE(isMarked(u"a/b"_s));
    const uint64_t before = index.folderReads();
    EXPECT_EQ(index.measure(url({}), 2000), truth());
    EXPECT_EQ(index.folderReads() - before, 1u);

    // A new folder is followed once it has been measured.
    QDir().mkpath(path(u"e/fresh"_s));
    // The new folder has no entry yet, so its creation shows as a mark on its parent. The
    // measurement that follows finds it and has it followed.
    ASSERT_TRUE(eventually([&] { return isMarked(u"e"_s); }));
    ASSERT_EQ(index.measure(url({}), 2000), truth());
    file(u"e/fresh/inside"_s, 7);
    ASSERT_TRUE(eventually([&] { return isMarked(u"e/fresh"_s); }));
    EXPECT_EQ(index.measure(url({}), 2000), truth());

    // A removed folder: its parent is read again and the entries go.
    ASSERT_TRUE(QDir(path(u"a/b/c"_s)).removeRecursively());
    ASSERT_TRUE(eventually([&] { return isMarked(u"a/b"_s); }));
    EXPECT_EQ(index.measure(url({}), 2000), truth());
    EXPECT_FALSE(index.node(bytes(u"a/b/c/d"_s)));
}

TEST_F(FolderSizeIndexWatcherTest, EventsInAQuickSuccessionArriveAsOneBatch)
{
    makeTree();
    const auto watcher = started(FolderSizeIndexWatcher::Timing{200ms, 3000ms});
    ASSERT_TRUE(index.measure(url({}), 2000));
    // The first change opens a batch; what follows within the latency waits
    // for the next one, which marks all its folders at once.
    file(u"top2"_s, 1);
    ASSERT_TRUE(eventually([&] { return isMarked({}); }));
    // Taken once the first batch has arrived, so the count covers the burst that follows and not
    // the change that opened the latency period.
    const int64_t revision = index.revision();
    for (int i = 0; i < 50; ++i) {
        file(u"a/b/c/f"_s + QString::number(i), 1);
        file(u"e/f"_s + QString::number(i), 1);
    }
    ASSERT_TRUE(eventually([&] { return isMarked(u"a/b/c"_s) && isMarked(u"e"_s); }));
    // Two steps per batch make 4 for two batches. Handling the 100 new files one by one would move
    // the revision far more.
    EXPECT_LE(index.revision() - revision, 4) << "one mark and one event id per batch, at most two batches";
}

TEST_F(FolderSizeIndexWatcherTest, LostEventsMarkEveryEntry)
{
    makeTree();
    file(u"elsewhere/x"_s, 1);
    const auto watcher = started(FolderSizeIndexWatcher::Timing{50ms, 3000ms});
    ASSERT_TRUE(index.measure(url(u"a"_s), 2000));
    // Measured on its own, with no change made in it afterwards. A mark here can come from the
    // overflow and not from an event about the folder.
    ASSERT_TRUE(index.measure(url(u"elsewhere"_s), 2000));

    // While nothing is read, more events than the kernel queues.
    QFile limitFile(u"/proc/sys/fs/inotify/max_queued_events"_s);
    ASSERT_TRUE(limitFile.open(QIODevice::ReadOnly));
    const int limit = limitFile.readAll().trimmed().toInt();
    ASSERT_GT(limit, 0);
    // With reading held, events pile up in the kernel's queue until it is full and further ones
    // are dropped.
    events.holdReading(true);
    const QByteArray folder = bytes(u"a/b"_s);
    // Creates limit + 1001 files, and each gives at least one event, so the queue overflows
    // whatever limit the machine has set.
    for (int i = 0; i <= limit + 1000; ++i) {
        const QByteArray name = folder + "/n" + QByteArray::number(i);
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    events.holdReading(false);

    EXPECT_TRUE(eventually([&] { return isMarked(u"elsewhere"_s) && isMarked(u"a/b/c/d"_s); }))
        << "an overflow marks folders no event named";
    EXPECT_EQ(index.measure(url(u"a"_s), 2000), truth(u"a"_s));
}

TEST_F(FolderSizeIndexWatcherTest, SavesOnTheTimerWhenChanged)
{
    makeTree();
    // A save every 40 ms lets the test see the timer at work without stopping the watcher.
    const auto watcher = started({}, 40ms);
    ASSERT_TRUE(index.measure(url({}), 2000));
    EXPECT_TRUE(eventually([&] {
        const std::optional<FolderSizeIndex::Snapshot> saved = savedSnapshot();
        return saved && saved->nodes.contains(bytes(u"a/b/c/d"_s));
    }));

    // A second change shows that the timer goes on saving after its first write.
    file(u"e/new-folder/x"_s, 1);
    ASSERT_TRUE(eventually([&] { return isMarked(u"e"_s); }));
    ASSERT_TRUE(index.measure(url({}), 2000));
    EXPECT_TRUE(eventually([&] {
        const std::optional<FolderSizeIndex::Snapshot> saved = savedSnapshot();
        return saved && saved->nodes.contains(bytes(u"e/new-folder"_s));
    }));
}

TEST_F(FolderSizeIndexWatcherTest, StopReturnsInTimeEvenWhenTheSaveCannotRunYet)
{
    makeTree();
    // The second value limits how long a stop waits, here 100 ms.
    const auto watcher = started(FolderSizeIndexWatcher::Timing{1000ms, 100ms});
    ASSERT_TRUE(index.measure(url({}), 2000));

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Occupies the queue that the save has to run on until the promise is fulfilled.
    SerialQueue::named(u"vorel.foldersize.index"_s).async([released] { released.wait(); });
    watcher->stopAndSave(); // returns after the wait although the queue is busy
    // Following ends at once, although the save is still waiting in the queue and no file exists.
    EXPECT_FALSE(index.tracking());
    EXPECT_FALSE(QFile::exists(snapshot.toLocalFile()));

    release.set_value();
    EXPECT_TRUE(eventually([&] { return savedSnapshot().has_value(); })) << "the save still runs afterwards";
}

// Destroying a running watcher waits no longer than a stop does, however
// long the queue stays busy (a folder on a share that stopped answering).
TEST_F(FolderSizeIndexWatcherTest, DestroyingARunningWatcherReturnsInTime)
{
    makeTree();
    auto watcher = started(FolderSizeIndexWatcher::Timing{1000ms, 100ms});
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    SerialQueue::named(u"vorel.foldersize.index"_s).async([released] { released.wait(); });
    // Destroyed on another thread, so a destructor that hangs fails the test after 10 seconds and
    // does not block it.
    auto destroyed = std::async(std::launch::async, [&] { watcher.reset(); });
    const bool returned = destroyed.wait_for(10s) == std::future_status::ready;
    // Released whether or not the destructor returned in time. Otherwise the wait on the next line
    // could last forever.
    release.set_value();
    destroyed.wait();
    EXPECT_TRUE(returned) << "the destructor waited for the busy queue";
    // An empty job run in step returns after the jobs queued before it, so nothing still uses the
    // fixture's index when the test ends.
    SerialQueue::named(u"vorel.foldersize.index"_s).sync([] {}); // the stop ran after the release
}

TEST_F(FolderSizeIndexWatcherTest, StopSavesOnceAndStopsFollowing)
{
    makeTree();
    const auto watcher = started();
    ASSERT_TRUE(index.measure(url({}), 2000));
    watcher->stopAndSave();
    const std::optional<FolderSizeIndex::Snapshot> saved = savedSnapshot();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->nodes.size(), 6);
    // The stamp ties the file to the present disks, and the next start compares it.
    EXPECT_EQ(saved->volumes, FolderSizeIndexWatcher::volumeStamp());
    EXPECT_FALSE(index.tracking());

    // Nothing follows the folders any more, so nothing is trusted.
    EXPECT_TRUE(isMarked(u"a/b/c/d"_s));
}

TEST_F(FolderSizeIndexWatcherTest, StopWithoutStartWritesNothing)
{
    FolderSizeIndexWatcher watcher(index, FolderSizeIndexWatcher::Timing{}, events);
    // Gives the index a change that could be saved, so the missing file is due to the missing
    // start.
    index.markDirty(QList<QByteArray>{"/x"});
    watcher.stopAndSave();
    EXPECT_FALSE(QFile::exists(snapshot.toLocalFile()));
}

TEST_F(FolderSizeIndexWatcherTest, SecondStartIsIgnored)
{
    makeTree();
    const auto watcher = started();
    const QUrl other = QUrl::fromLocalFile(path(u"other.json"_s));
    // Names another file, which makes it visible which of the two starts took effect.
    watcher->start(other, 60s);
    ASSERT_TRUE(index.measure(url({}), 2000));
    watcher->stopAndSave();
    EXPECT_TRUE(QFile::exists(snapshot.toLocalFile()));
    EXPECT_FALSE(QFile::exists(other.toLocalFile()));
}

TEST_F(FolderSizeIndexWatcherTest, RestartLoadsTheTreeAndReadsItAgain)
{
    makeTree();
    {
        const auto watcher = started();
        ASSERT_TRUE(index.measure(url({}), 2000));
        // Causes at least one event before the stop, so that the saved event id is above zero.
        file(u"a/x"_s, 1);
        ASSERT_TRUE(eventually([&] { return isMarked(u"a"_s); }));
        watcher->stopAndSave();
    }
    const std::optional<FolderSizeIndex::Snapshot> saved = savedSnapshot();
    ASSERT_TRUE(saved);
    EXPECT_GT(saved->eventId, 0u) << "events are counted";

    file(u"e/while-away"_s, 77);
    // A separate index plays the part of the next program run and knows nothing but what the
    // snapshot holds.
    FolderSizeIndex next(10000);
    FolderSizeIndexWatcher watcher(next, FolderSizeIndexWatcher::Timing{}, events);
    watcher.start(snapshot, 60s);
    ASSERT_TRUE(eventually([&] { return next.tracking(); }));
    EXPECT_EQ(next.nodeCount(), 6);
    EXPECT_EQ(next.eventId(), saved->eventId);
    const uint64_t before = next.folderReads();
    EXPECT_EQ(next.measure(url({}), 2000), truth());
    // Loaded folders are listed again in full, which is how the file written in between is found.
    // The second measurement leaves the difference at 6, so it came from the cache.
    EXPECT_EQ(next.folderReads() - before, 6u);
    EXPECT_EQ(next.measure(url({}), 2000), truth());
    EXPECT_EQ(next.folderReads() - before, 6u);
}

TEST_F(FolderSizeIndexWatcherTest, SnapshotOfOtherDisksIsIgnored)
{
    QDir().mkpath(QFileInfo(snapshot.toLocalFile()).path());
    QFile f(snapshot.toLocalFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Well formed apart from its disks, so the stamp is the reason it is turned away.
    f.write(R"({"version":1,"eventId":9,"volumes":"OTHER,DISKS","nodes":{"/x":{"o":[1,1,0],"c":[],"d":false}}})");
    f.close();
    const auto watcher = started();
    EXPECT_EQ(index.nodeCount(), 0);
    // The index takes the stamp of the present disks, not the one from the refused file.
    EXPECT_EQ(index.volumeStamp(), FolderSizeIndexWatcher::volumeStamp());
}

TEST_F(FolderSizeIndexWatcherTest, VolumeStampNamesTheSystemAndHomeDisks)
{
    const QString stamp = FolderSizeIndexWatcher::volumeStamp();
    const QStringList parts = stamp.split(u',');
    ASSERT_EQ(parts.size(), 2) << stamp.toStdString();
    for (const QString& part : parts)
        EXPECT_FALSE(part.isEmpty());
    // The stamp must come out the same on each call, or a saved snapshot would not be recognised
    // at the next start.
    EXPECT_EQ(FolderSizeIndexWatcher::volumeStamp(), stamp);
    EXPECT_NE(stamp, u"?,?"_s) << "this machine's disks have a UUID or a file system id";
}

} // namespace
