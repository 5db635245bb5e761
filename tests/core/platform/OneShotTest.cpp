/*
 * Checks that OneShot takes the first value offered, refuses later ones, and hands it on to a
 * waiting thread or a callback. The racing tests run many rounds with new threads, since one round
 * would rarely meet an unlucky order.
 */
#include "core/platform/OneShot.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(OneShot, OneOfManyRacingProducersWins)
{
    for (int round = 0; round < 100; ++round) {
        OneShot<int> shot;
        std::atomic<int> winners = 0;
        std::atomic<int> winner = -1;
        std::vector<std::thread> producers;
        for (int i = 0; i < 6; ++i)
            producers.emplace_back([&, i] {
                if (shot.resume(i)) {
                    ++winners;
                    winner = i;
                }
            });
        // wait may return before the winning thread has stored its number in winner, so the joins
        // must come before the counters are read.
        const std::optional<int> got = shot.wait();
        for (auto& t : producers)
            t.join();
        EXPECT_EQ(winners.load(), 1);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, winner.load());
        EXPECT_TRUE(shot.isResumed());
        EXPECT_FALSE(shot.resume(99));
        EXPECT_EQ(shot.wait(0ms), got);
    }
}

TEST(OneShot, CallbackRunsExactlyOnceWhetherItComesFirstOrLast)
{
    for (int round = 0; round < 200; ++round) {
        OneShot<QString> shot;
        std::atomic<int> calls = 0;
        QString received;
        std::thread consumer([&] {
            shot.then([&](QString value) {
                received = value;
                ++calls;
            });
        });
        std::thread reply([&] { shot.resume(QStringLiteral("reply")); });
        std::thread timeout([&] { shot.resume(QStringLiteral("time-out")); });
        // received is a plain QString without a lock; joining all three threads first makes it
        // readable here.
        consumer.join();
        reply.join();
        timeout.join();
        ASSERT_EQ(calls.load(), 1);
        EXPECT_EQ(received, *shot.wait());
    }
}

TEST(OneShot, WaitGivesUpAfterItsTimeOut)
{
    OneShot<int> shot;
    EXPECT_FALSE(shot.wait(5ms));
    EXPECT_FALSE(shot.isResumed());
    // A wait that timed out doesn't use up the shot: a later resume still counts and its value is
    // delivered.
    shot.resume(7);
    EXPECT_EQ(shot.wait(5ms), 7);
}
