/*
 * Follows real folders through inotify and checks which client hears of which change, and under
 * which folder name. Handlers run on a reader thread and store events in a Recorder, while the
 * test thread changes files and polls the Recorder until the event turns up or time runs out. To
 * show that a client hears nothing, most tests first wait for another event that proves the change
 * was delivered. Each test has its own FileSystemEvents, so watch counts start from zero.
 */
#include "core/platform/FileSystemEvents.h"

#include "core/platform/FileOps.h"

#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Maps success to 0, so a comparison that fails prints the errno.
int errorOf(const std::expected<void, int>& result)
{
    return result ? 0 : result.error();
}

// Polls every half millisecond and gives up after ten seconds. The condition is tested before the
// clock, so one that already holds returns at once.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QThread::usleep(500);
    }
    return true;
}

// What one client was told, gathered from the reader thread.
class Recorder {
public:
    FileSystemEvents::Handler handler()
    {
        // Called on the reader thread while the test thread may be inside has() or count(), so
        // both sides take the lock.
        return [this](const QList<FileSystemEvents::Event>& events) {
            std::lock_guard lock(mutex_);
            events_.append(events);
        };
    }
    // Folder and name have to match exactly, while the mask needs only to share a bit, since one
    // event can carry further flags. An empty name stands for events about the watched folder
    // itself.
    bool has(const QByteArray& folder, const QByteArray& name, uint32_t bit) const
    {
        std::lock_guard lock(mutex_);
        for (const FileSystemEvents::Event& event : events_)
            if (event.folder == folder && event.name == name && (event.mask & bit))
                return true;
        return false;
    }
    qsizetype count() const
    {
        std::lock_guard lock(mutex_);
        return events_.size();
    }

private:
    mutable std::mutex mutex_;
    QList<FileSystemEvents::Event> events_;
};

class FileSystemEventsTest : public ::testing::Test {
protected:
    QString root = QDir(TestHome::makeScratchFolder(u"events"_s)).canonicalPath();
    FileSystemEvents events;

    // Creates the folder as well, parents included, so the returned path can be watched straight
    // away.
    QByteArray folder(const QString& relative) const
    {
        QDir().mkpath(root + u'/' + relative);
        return FileOps::encodePath(root + u'/' + relative);
    }
    // Opening for writing creates a missing file, which is what raises IN_CREATE in its folder; a
    // name that already exists would not raise it again.
    void touch(const QByteArray& path) const
    {
        QFile f(FileOps::decodePath(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
};


TEST_F(FileSystemEventsTest, ClientsSharingAFolderEachHearUnderTheirOwnName)
{
    Recorder first, second;
    const FileSystemEvents::ClientId a = events.addClient(first.handler());
    const FileSystemEvents::ClientId b = events.addClient(second.handler());
    // Zero is what addClient returns when it refuses, so it never counts as a client.
    ASSERT_NE(a, 0u);
    const QByteArray shared = folder(u"shared"_s);
    ASSERT_TRUE(QFile::link(FileOps::decodePath(shared), root + u"/alias"_s));
    const QByteArray alias = FileOps::encodePath(root + u"/alias"_s);
    ASSERT_TRUE(events.watch(a, shared));
    const int fd = ::open(alias.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The descriptor is closed right after this call, yet events are expected later: the watch
    // must not depend on it staying open. The path given here is only the name under which the
    // client hears of the folder.
    ASSERT_TRUE(events.watch(b, alias, fd)); // by descriptor: the folder the link leads to
    ::close(fd);

    touch(shared + "/one");
    EXPECT_TRUE(eventually([&] { return first.has(shared, "one", IN_CREATE); }));
    EXPECT_TRUE(eventually([&] { return second.has(alias, "one", IN_CREATE); }));

    // One client letting go leaves the other's watch in place.
    events.unwatch(a, shared);
    EXPECT_EQ(events.watchCount(a), 0);
    // Counted after unwatch has returned; from then on nothing more may arrive for this client,
    // not even late events about the first file.
    const qsizetype before = first.count();
    touch(shared + "/two");
    // Waiting for the second client first makes sure that the event has been read before the first
    // client's count is compared.
    EXPECT_TRUE(eventually([&] { return second.has(alias, "two", IN_CREATE); }));
    EXPECT_EQ(first.count(), before);
}

TEST_F(FileSystemEventsTest, MovedFolderIsRenamedAndDeletedFolderEndsItsWatch)
{
    Recorder recorder;
    const FileSystemEvents::ClientId client = events.addClient(recorder.handler());
    const QByteArray old = folder(u"old"_s);
    ASSERT_TRUE(events.watch(client, old));
    const QByteArray moved = FileOps::encodePath(root + u"/moved"_s);
    ASSERT_TRUE(QDir().rename(FileOps::decodePath(old), FileOps::decodePath(moved)));
    // The watch belongs to the folder and not to its path, so the move is told under the old name,
    // which is still the one registered.
    EXPECT_TRUE(eventually([&] { return recorder.has(old, {}, IN_MOVE_SELF); }));

    // Followed under its new name too, it is told under both until the old
    // name is let go.
    ASSERT_TRUE(events.watch(client, moved));
    // One folder under two names counts as two watches for the client.
    EXPECT_EQ(events.watchCount(client), 2);
    touch(moved + "/inside");
    EXPECT_TRUE(eventually([&] { return recorder.has(moved, "inside", IN_CREATE); }));
    // Not polled, so this also demands that the old name is told no later than the new one.
    EXPECT_TRUE(recorder.has(old, "inside", IN_CREATE));
    events.unwatch(client, old);
    EXPECT_EQ(events.watchCount(client), 1);
    touch(moved + "/again");
    EXPECT_TRUE(eventually([&] { return recorder.has(moved, "again", IN_CREATE); }));
    EXPECT_FALSE(recorder.has(old, "again", IN_CREATE));

    ASSERT_TRUE(QDir(FileOps::decodePath(moved)).removeRecursively());
    // IN_IGNORED is the last event the kernel sends for a watch, here because the folder is gone.
    EXPECT_TRUE(eventually([&] { return recorder.has(moved, {}, IN_IGNORED); }));
    // The count falls to zero without a call to unwatch.
    EXPECT_TRUE(eventually([&] { return events.watchCount(client) == 0; }));
}

TEST_F(FileSystemEventsTest, RemovedClientIsNeverCalledAgain)
{
    Recorder recorder;
    const FileSystemEvents::ClientId client = events.addClient(recorder.handler());
    const QByteArray watched = folder(u"watched"_s);
    ASSERT_TRUE(events.watch(client, watched));
    events.removeClient(client);
    // Taken once removeClient has returned, since a handler call after that point is what the test
    // rules out.
    const qsizetype before = recorder.count();

    // Another client on the same folder shows that events still flow.
    Recorder other;
    const FileSystemEvents::ClientId witness = events.addClient(other.handler());
    ASSERT_TRUE(events.watch(witness, watched));
    touch(watched + "/after");
    EXPECT_TRUE(eventually([&] { return other.has(watched, "after", IN_CREATE); }));
    EXPECT_EQ(recorder.count(), before);
    // An id that has been removed is refused like an unknown one, even though the folder itself is
    // still being watched.
    EXPECT_EQ(errorOf(events.watch(client, watched)), EINVAL);
}

TEST_F(FileSystemEventsTest, RefusesWhatItCannotFollow)
{
    Recorder recorder;
    const FileSystemEvents::ClientId client = events.addClient(recorder.handler());
    EXPECT_EQ(errorOf(events.watch(client, FileOps::encodePath(root + u"/missing"_s))), ENOENT);
    const QByteArray plain = FileOps::encodePath(root + u"/plain"_s);
    touch(plain);
    // inotify itself would accept a regular file, so the limit to folders has to be asked for.
    EXPECT_EQ(errorOf(events.watch(client, plain)), ENOTDIR);
    // A client without a handler gets no id.
    EXPECT_EQ(events.addClient({}), 0u);
}

// The threads of a large walk add their watches at once while another client
// follows and lets go of the same folders: every folder the first client
// follows stays followed (a removal never ends a watch an add is taking up).
TEST_F(FileSystemEventsTest, ManyThreadsFollowAndLeaveFoldersAtOnce)
{
    Recorder walking, passing;
    const FileSystemEvents::ClientId a = events.addClient(walking.handler());
    const FileSystemEvents::ClientId b = events.addClient(passing.handler());
    // Makes 320 folders, f0 to f319, with 40 for each thread.
    constexpr int threads = 8, perThread = 40;
    QList<QByteArray> folders;
    for (int i = 0; i < threads * perThread; ++i)
        folders.append(folder(u"f"_s + QString::number(i)));

    std::vector<std::thread> workers;
    std::atomic<int> failures = 0;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value because the loop goes on changing its own copy.
        // Thread 2, for example, takes folders 80 to 119.
        workers.emplace_back([&, t] {
            for (int i = t * perThread; i < (t + 1) * perThread; ++i) {
                failures += events.watch(a, folders[i]) ? 0 : 1;
                // The offset of 7 makes neighbouring threads meet: at i = 33 to 39 thread 0
                // follows and leaves folders 40 to 46, which thread 1 is taking up for the other
                // client. The remainder wraps the last ones round, so 319 leads to folder 6.
                failures += events.watch(b, folders[(i + 7) % folders.size()]) ? 0 : 1;
                events.unwatch(b, folders[(i + 7) % folders.size()]);
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    // Read only after the joins, when the counts can no longer change.
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(events.watchCount(a), folders.size());
    EXPECT_EQ(events.watchCount(b), 0);

    // The counts alone would not show a watch that is registered but dead, so a file is created in
    // each folder and its event awaited.
    for (const QByteArray& path : std::as_const(folders))
        touch(path + "/new");
    for (const QByteArray& path : std::as_const(folders))
        EXPECT_TRUE(eventually([&] { return walking.has(path, "new", IN_CREATE); })) << path.constData();
    // No file was created while this client followed a folder, and letting go of a watch must not
    // reach it as an event either.
    EXPECT_EQ(passing.count(), 0);
}

} // namespace
