/*
 * Drives a SearchScheduler over two serial queues, one that runs the work and one that receives
 * the replies, and checks what a cancel does to waiting, running and unknown requests. Work
 * usually blocks on a latch or on the abort counter, so a test can cancel at a known point:
 * submit, wait until it runs, cancel, release, wait for the replies, then check. Aborts, Replies
 * and Flag are shared between the queues and the test's thread, so each guards its state with a
 * mutex and wakes waiters through a condition variable. One test drops that fixed order and lets
 * eight threads submit and cancel at random.
 */
#include "core/search/SearchScheduler.h"

#include <QHash>

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <random>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Upper limit for the condition variable waits, which return false when it runs out instead of
// hanging. Waits on a std::latch have no such limit.
constexpr auto schedulerPatience = 20s;

// Counts the engine's abort calls and when they happened.
struct Aborts {
    std::mutex mutex;
    std::condition_variable changed;
    // Taken from the steady clock, so the gaps between aborts are not disturbed when the system
    // time is changed.
    std::vector<std::chrono::steady_clock::time_point> times;

    void call()
    {
        std::lock_guard lock(mutex);
        times.push_back(std::chrono::steady_clock::now());
        changed.notify_all();
    }
    // Counts from the start of the test, not from this call: waitFor(3) returns at once if three
    // aborts have already happened, and the immediate abort made by cancel is one of them.
    bool waitFor(size_t calls)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, schedulerPatience, [&] { return times.size() >= calls; });
    }
    size_t count()
    {
        std::lock_guard lock(mutex);
        return times.size();
    }
};

// The completions each request identity received, in order.
struct Replies {
    std::mutex mutex;
    std::condition_variable changed;
    QHash<QString, QStringList> byRequest;
    int total = 0;
    // Turns false at the first reply that arrives on another queue and stays false.
    bool allOnRequestQueue = true;

    // The callback copies the identity but refers to this object and to the queue, so both must
    // outlive every reply still to come.
    SearchScheduler::Completion completion(const QString& requestID, SerialQueue& requestQueue)
    {
        return [this, requestID, &requestQueue](const QString& reply) {
            std::lock_guard lock(mutex);
            byRequest[requestID] << reply;
            ++total;
            allOnRequestQueue = allOnRequestQueue && requestQueue.isCurrent();
            changed.notify_all();
        };
    }
    bool waitForTotal(int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, schedulerPatience, [&] { return total >= count; });
    }
    // Gives an empty list for an identity that has had no reply, and does not add an entry for it.
    QStringList of(const QString& requestID)
    {
        std::lock_guard lock(mutex);
        return byRequest.value(requestID);
    }
};

// A one-time event a test can wait for with a time limit.
struct Flag {
    std::mutex mutex;
    std::condition_variable changed;
    bool set = false;

    void raise()
    {
        std::lock_guard lock(mutex);
        set = true;
        changed.notify_all();
    }
    // Returns at once if the flag was raised before, so it does not matter which side comes first.
    bool wait()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, schedulerPatience, [&] { return set; });
    }
};

class SearchSchedulerTest : public ::testing::Test {
protected:
    // The abort action holds its own reference to the counter, so an abort that comes late still
    // finds it. maxPulses limits the repeated aborts after the immediate one; with 0 a cancel
    // aborts once.
    std::shared_ptr<SearchScheduler> make(std::chrono::milliseconds interval, int maxPulses)
    {
        return SearchScheduler::create(engineQueue, requestQueue, [aborts = aborts] { aborts->call(); }, interval,
                                       maxPulses);
    }
    void submit(SearchScheduler& scheduler, const QString& requestID, SearchScheduler::Work work)
    {
        scheduler.submit(requestID, std::move(work), replies.completion(requestID, requestQueue));
    }
    // Waits until every pulse already due has run, and the pulses those scheduled.
    static void settlePulses(SearchScheduler& scheduler)
    {
        scheduler.pulseQueue().sync([] {});
        scheduler.pulseQueue().sync([] {});
    }

    SerialQueue engineQueue{u"test.search.engine"_s};
    SerialQueue requestQueue{u"test.search.request"_s};
    std::shared_ptr<Aborts> aborts = std::make_shared<Aborts>();
    Replies replies;
};


TEST_F(SearchSchedulerTest, RunsRequestsOneAtATimeInOrder)
{
    const auto scheduler = make(50ms, 3);
    std::atomic<int> inside = 0;
    std::atomic<bool> overlapped = false;
    std::atomic<bool> offEngineQueue = false;
    std::mutex orderMutex;
    QStringList order;
    QStringList submitted;
    for (int i = 0; i < 20; ++i) {
        const QString requestID = u"request-%1"_s.arg(i);
        submitted << requestID;
        submit(*scheduler, requestID, [&, requestID] {
            // A count above 1 means two pieces of work are inside at once. Once the flag is set it
            // stays set, and the count is no longer raised, which does not change the verdict.
            overlapped = overlapped || ++inside > 1;
            offEngineQueue = offEngineQueue || !engineQueue.isCurrent();
            {
                // Keeps the list intact even if work does overlap, so that error shows up in the
                // flag and not as a data race.
                std::lock_guard lock(orderMutex);
                order << requestID;
            }
            --inside;
            return QString(u"reply to "_s + requestID);
        });
    }
    ASSERT_TRUE(replies.waitForTotal(20));
    // Readable without the lock here: each piece of work adds its entry before its reply is
    // counted, and all 20 replies are in.
    EXPECT_EQ(order, submitted);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(offEngineQueue);
    EXPECT_TRUE(replies.allOnRequestQueue);
    for (const QString& requestID : submitted)
        EXPECT_EQ(replies.of(requestID), QStringList{u"reply to "_s + requestID});
    EXPECT_EQ(SearchScheduler::cancelledReply(), u"{\"status\":\"cancelled\"}"_s);
    EXPECT_EQ(SearchScheduler::cancelledReply().size(), 22);
    EXPECT_EQ(scheduler->pulseQueue().label(), u"net.hollimark.vorelexplorer.search.cancel-pulse"_s);
}

TEST_F(SearchSchedulerTest, ACancelledWaitingRequestNeverRuns)
{
    const auto scheduler = make(50ms, 3);
    std::latch running(1);
    std::latch release(1);
    std::atomic<bool> waitingRan = false;
    // Holds the engine queue until the release, so the request submitted next is certain to be
    // waiting when it is cancelled.
    submit(*scheduler, u"first"_s, [&] {
        running.count_down();
        release.wait();
        return u"first done"_s;
    });
    running.wait();
    submit(*scheduler, u"second"_s, [&] {
        waitingRan = true;
        return u"second done"_s;
    });
    scheduler->cancel(u"second"_s);
    // Cancelling a waiting request must not abort the engine, because that would hit "first",
    // which is running and was not cancelled.
    EXPECT_EQ(aborts->count(), 0u);
    release.count_down();

    ASSERT_TRUE(replies.waitForTotal(2));
    EXPECT_EQ(replies.of(u"first"_s), QStringList{u"first done"_s});
    // A cancelled request still gets one reply, so its caller is not left waiting.
    EXPECT_EQ(replies.of(u"second"_s), QStringList{SearchScheduler::cancelledReply()});
    EXPECT_FALSE(waitingRan);
}

TEST_F(SearchSchedulerTest, CancellingTheRunningRequestPulsesUntilItEnds)
{
    constexpr auto interval = 100ms;
    // Five pulses are allowed but only two are used: the abort comes at 0 ms, pulses follow at
    // about 100 and 200 ms, and the work ends on the third call. The pulse due at about 300 ms
    // must find it gone.
    const auto scheduler = make(interval, 5);
    std::latch running(1);
    submit(*scheduler, u"slow"_s, [&] {
        running.count_down();
        // Ends after the first abort and two pulses, before the third pulse is due.
        aborts->waitFor(3);
        return u"partial results"_s;
    });
    running.wait();
    scheduler->cancel(u"slow"_s);
    // The first abort is made before cancel returns. At least one, not exactly one, since a pulse
    // may already have followed.
    EXPECT_GE(aborts->count(), 1u);

    ASSERT_TRUE(replies.waitForTotal(1));
    // The work ran, so its own reply stands.
    EXPECT_EQ(replies.of(u"slow"_s), QStringList{u"partial results"_s});
    settlePulses(*scheduler);
    // The times are read directly, so the lock is taken here. Calling count() below would lock the
    // same mutex twice.
    std::lock_guard lock(aborts->mutex);
    ASSERT_EQ(aborts->times.size(), 3u);
    // Only the shortest gap is checked, since a busy machine can delay a pulse.
    EXPECT_GE(aborts->times[1] - aborts->times[0], interval);
    EXPECT_GE(aborts->times[2] - aborts->times[1], interval);
}

TEST_F(SearchSchedulerTest, WithoutPulsesACancelAbortsOnce)
{
    const auto scheduler = make(10ms, 0);
    std::latch running(1);
    std::latch release(1);
    submit(*scheduler, u"slow"_s, [&] {
        running.count_down();
        release.wait();
        return u"done"_s;
    });
    running.wait();
    scheduler->cancel(u"slow"_s);
    settlePulses(*scheduler);
    // Checked while the work still runs, when a pulse would be allowed to fire, and once more
    // after it has ended.
    EXPECT_EQ(aborts->count(), 1u);
    release.count_down();
    ASSERT_TRUE(replies.waitForTotal(1));
    EXPECT_EQ(aborts->count(), 1u);
}

TEST_F(SearchSchedulerTest, UnknownIdentitiesAreNotRemembered)
{
    const auto scheduler = make(10ms, 3);
    // Nothing with this identity is waiting or running, so the cancel leaves no mark. The request
    // submitted under the same name further down must run as usual.
    scheduler->cancel(u"early"_s);
    EXPECT_EQ(aborts->count(), 0u);

    std::latch running(1);
    std::latch release(1);
    submit(*scheduler, u"busy"_s, [&] {
        running.count_down();
        release.wait();
        return u"busy done"_s;
    });
    running.wait();
    // The running request has another identity and must not be aborted.
    scheduler->cancel(u"someone else"_s);
    EXPECT_EQ(aborts->count(), 0u);
    release.count_down();

    submit(*scheduler, u"early"_s, [] { return u"early done"_s; });
    ASSERT_TRUE(replies.waitForTotal(2));
    EXPECT_EQ(replies.of(u"early"_s), QStringList{u"early done"_s});
}

TEST_F(SearchSchedulerTest, OneCancelMarksOneOfTwoWaitingRequestsWithTheSameIdentity)
{
    const auto scheduler = make(10ms, 3);
    std::latch running(1);
    std::latch release(1);
    std::atomic<bool> firstRan = false;
    submit(*scheduler, u"busy"_s, [&] {
        running.count_down();
        release.wait();
        return u"busy done"_s;
    });
    running.wait();
    // Both requests named "twice" wait behind "busy". The cancel takes the earlier one, so their
    // replies are the cancelled text and then "second".
    submit(*scheduler, u"twice"_s, [&] {
        firstRan = true;
        return u"first"_s;
    });
    submit(*scheduler, u"twice"_s, [] { return u"second"_s; });
    scheduler->cancel(u"twice"_s);
    release.count_down();

    ASSERT_TRUE(replies.waitForTotal(3));
    EXPECT_EQ(replies.of(u"twice"_s), (QStringList{SearchScheduler::cancelledReply(), u"second"_s}));
    EXPECT_FALSE(firstRan);
}

TEST_F(SearchSchedulerTest, ManyThreadsSubmittingAndCancelling)
{
    const auto scheduler = make(1ms, 2);
    constexpr int threads = 8;
    constexpr int perThread = 60;
    std::atomic<int> inside = 0;
    std::atomic<bool> overlapped = false;
    std::mutex ranMutex;
    QHash<QString, int> ran;
    std::barrier start(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Seeded with the thread number: each thread makes the same choices on every run, and
            // only the timing varies.
            std::mt19937 random(t);
            start.arrive_and_wait();
            for (int i = 0; i < perThread; ++i) {
                const QString requestID = u"%1-%2"_s.arg(t).arg(i);
                submit(*scheduler, requestID, [&, requestID] {
                    overlapped = overlapped || ++inside > 1;
                    {
                        std::lock_guard lock(ranMutex);
                        ++ran[requestID];
                    }
                    --inside;
                    return QString(u"ran "_s + requestID);
                });
                // Cancel this one, or one another thread made, at once or a little later.
                const int victimThread = random() % threads;
                // Picks the current index or one of the two before it, never below 0: at i = 1 a
                // draw of 2 gives 0. The other thread may not have submitted that request yet or
                // may have finished it, and then the cancel finds nothing.
                const int victim = std::max(0, i - int(random() % 3));
                scheduler->cancel(u"%1-%2"_s.arg(victimThread).arg(victim));
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();

    // Expects 8 times 60, so 480 replies: one for each request, cancelled or not.
    ASSERT_TRUE(replies.waitForTotal(threads * perThread));
    EXPECT_FALSE(overlapped);
    std::lock_guard lock(ranMutex);
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < perThread; ++i) {
            const QString requestID = u"%1-%2"_s.arg(t).arg(i);
            const QStringList received = replies.of(requestID);
            ASSERT_EQ(received.size(), 1) << requestID.toStdString();
            // The work ran exactly when its own reply came back.
            if (received.first() == SearchScheduler::cancelledReply())
                EXPECT_EQ(ran.value(requestID), 0) << requestID.toStdString();
            else
                EXPECT_EQ(ran.value(requestID), 1) << requestID.toStdString();
        }
    }
}

TEST_F(SearchSchedulerTest, QueuedWorkKeepsTheSchedulerAliveUntilItsPulsesEnd)
{
    // The abort action owns this; it goes when the scheduler goes.
    struct Sentinel {
        Flag* gone;
        ~Sentinel() { gone->raise(); }
    };
    Flag gone;
    Flag running;
    // The abort action keeps a copy of this pointer. After the reset below that copy is the last
    // one, so the flag goes up only when the action itself is destroyed.
    auto sentinel = std::make_shared<Sentinel>(&gone);
    {
        const auto scheduler = SearchScheduler::create(
            engineQueue, requestQueue, [sentinel, aborts = aborts] { aborts->call(); }, 20ms, 3);
        sentinel.reset();
        submit(*scheduler, u"slow"_s, [&] {
            running.raise();
            // The second abort can only come from a pulse, and by then the test has let go of its
            // scheduler. It arrives only if the queued work or the pulse keeps the scheduler
            // alive.
            aborts->waitFor(2);
            return u"done"_s;
        });
        ASSERT_TRUE(running.wait());
        scheduler->cancel(u"slow"_s);
    }
    ASSERT_TRUE(replies.waitForTotal(1));
    EXPECT_EQ(replies.of(u"slow"_s), QStringList{u"done"_s});
    // The reverse also has to hold: once the work and its pulses are over, nothing may keep the
    // scheduler.
    EXPECT_TRUE(gone.wait());
    EXPECT_GE(aborts->count(), 2u);
}

} // namespace
