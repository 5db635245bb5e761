/*
 * Checks that a ResumeGuard grants one claim only, first on a single thread, then with eight
 * threads racing for 2000 rounds. Two barriers fence each round: the main thread replaces the
 * shared guard and waiter while the racers are held at the first one, and the winner hands its
 * number to the waiter.
 */
#include "core/search/ResumeGuard.h"

#include "core/platform/OneShot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <memory>
#include <thread>
#include <vector>

TEST(ResumeGuard, OnlyTheFirstClaimSucceeds)
{
    ResumeGuard guard;
    EXPECT_TRUE(guard.claim());
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(guard.claim());
}

TEST(ResumeGuard, RacingCompletionsResumeTheWaiterExactlyOnce)
{
    // Each round: a reply, a time-out, a connection error and more racers all
    // try to finish one waiting search at the same moment.
    constexpr int racers = 8;
    constexpr int rounds = 2000;
    std::shared_ptr<ResumeGuard> guard;
    OneShot<int> waiter;
    std::atomic<int> winners = 0;
    std::atomic<int> resumes = 0;
    std::vector<int> winnerCounts;
    std::vector<int> values;
    // The extra place is for the main thread, which takes part in both barriers.
    std::barrier roundStart(racers + 1);
    // The completion step runs once per round, before anyone is released, so the plain vector
    // needs no lock. `exchange(0)` also resets the count for the next round.
    std::barrier roundEnd(racers + 1, [&]() noexcept {
        winnerCounts.push_back(winners.exchange(0));
    });
    std::vector<std::thread> threads;
    for (int racer = 0; racer < racers; ++racer) {
        threads.emplace_back([&, racer] {
            for (int round = 0; round < rounds; ++round) {
                roundStart.arrive_and_wait();
                if (guard->claim()) {
                    ++winners;
                    if (waiter.resume(racer))
                        ++resumes;
                }
                roundEnd.arrive_and_wait();
            }
        });
    }
    for (int round = 0; round < rounds; ++round) {
        guard = std::make_shared<ResumeGuard>();
        waiter = OneShot<int>();
        roundStart.arrive_and_wait();
        // Racers are numbered 0 to 7, so -1 can only mean that the wait timed out.
        values.push_back(waiter.wait(std::chrono::seconds(20)).value_or(-1));
        roundEnd.arrive_and_wait();
    }
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(resumes.load(), rounds);
    for (int round = 0; round < rounds; ++round) {
        ASSERT_EQ(winnerCounts[round], 1) << round;
        ASSERT_GE(values[round], 0) << round;
    }
}
