/*
 * Checks how work is handed between threads: postToMain and postTo deliver a callable through an
 * event loop, while a SerialQueue runs its jobs one after another on a thread of its own. Jobs
 * report back through captured locals, so a test first waits for them, by pumping the main event
 * loop with qWaitFor, by sync or by destroying the queue, and then reads the results.
 */
#include "core/platform/Threading.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include "tests/support/QtPrinters.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

std::string osThreadName()
{
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(Threading, PostToMainRunsLaterOnTheMainThread)
{
    QThread* mainThread = QCoreApplication::instance()->thread();
    std::atomic<QThread*> ranOn = nullptr;
    std::thread worker([&] { postToMain([&] { ranOn = QThread::currentThread(); }); });
    worker.join();
    // The main thread sat in join() and ran no events, so a value here could only come from the
    // worker running the callable itself.
    EXPECT_EQ(ranOn.load(), nullptr) << "not run inline";
    EXPECT_TRUE(QTest::qWaitFor([&] { return ranOn.load() != nullptr; }, vorelWaitMilliseconds(5000)));
    EXPECT_EQ(ranOn.load(), mainThread);
}

TEST(Threading, PostToRunsOnTheContextsThreadAndIsDroppedWithIt)
{
    QThread thread;
    thread.start();
    auto* context = new QObject;
    context->moveToThread(&thread);

    std::atomic<QThread*> ranOn = nullptr;
    postTo(context, [&] { ranOn = QThread::currentThread(); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ranOn.load() != nullptr; }, vorelWaitMilliseconds(5000)));
    EXPECT_EQ(ranOn.load(), &thread);

    auto* doomed = new QObject;
    bool ran = false;
    postTo(doomed, [&] { ran = true; });
    // Deleted before the main event loop turns again; the second post then marks the point by
    // which the dropped one would have run.
    delete doomed;
    bool later = false;
    postToMain([&] { later = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return later; }, vorelWaitMilliseconds(5000)));
    EXPECT_FALSE(ran);

    // The object is deleted on its own thread, and the blocking call returns once that is done;
    // quitting first would leave no event loop to run it.
    QMetaObject::invokeMethod(context, [context] { delete context; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

TEST(SerialQueue, RunsJobsInOrderOnOneNamedThread)
{
    SerialQueue queue(u"vorel.foldersize.index"_s);
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::string name;
    for (int i = 0; i < 100; ++i)
        queue.async([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
            name = osThreadName();
        });
    bool onQueue = false;
    // sync returns after the 100 jobs ahead of it have run, so the locals below are read without
    // the mutex.
    queue.sync([&] { onQueue = queue.isCurrent(); });
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(queue.isCurrent());
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
    for (auto id : threads)
        EXPECT_EQ(id, threads.front());
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    // The label has 22 characters, so the first 7, "vorel.f", are cut.
    EXPECT_EQ(name, "oldersize.index"); // the kernel keeps 15 bytes: the telling end
    EXPECT_EQ(queue.label(), u"vorel.foldersize.index"_s);
}

TEST(SerialQueue, SyncFromItsOwnThreadRunsInline)
{
    SerialQueue queue(u"short"_s);
    int steps = 0;
    queue.sync([&] {
        queue.sync([&] { ++steps; }); // would deadlock if it queued
        ++steps;
    });
    EXPECT_EQ(steps, 2);
    std::string name;
    queue.sync([&] { name = osThreadName(); });
    EXPECT_EQ(name, "short");
}

TEST(SerialQueue, DestructionRunsWhatIsQueued)
{
    std::atomic<int> ran = 0;
    {
        SerialQueue queue(u"drain"_s);
        for (int i = 0; i < 50; ++i)
            queue.async([&] { ++ran; });
    }
    // No wait comes before this, so the destructor itself has to see the 50 jobs through.
    EXPECT_EQ(ran.load(), 50);
}

TEST(SerialQueue, MayBeDestroyedByItsOwnJob)
{
    auto* queue = new SerialQueue(u"self"_s);
    std::atomic<bool> done = false;
    queue->async([&] {
        delete queue;
        // This writes through the job's captures after the queue is gone, so a running job must
        // outlive its queue.
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, vorelWaitMilliseconds(5000)));
}

TEST(SerialQueue, NamedQueuesAreProcessWide)
{
    SerialQueue& first = SerialQueue::named(u"vorel.foldersize.store"_s);
    // Sized up front, so each thread writes its own element without a lock; the joins come before
    // the reads.
    std::vector<SerialQueue*> seen(8);
    std::vector<std::thread> askers;
    for (int i = 0; i < 8; ++i)
        askers.emplace_back([&, i] { seen[i] = &SerialQueue::named(u"vorel.foldersize.store"_s); });
    for (auto& t : askers)
        t.join();
    for (SerialQueue* q : seen)
        EXPECT_EQ(q, &first);
    EXPECT_NE(&SerialQueue::named(u"other"_s), &first);
}

} // namespace
