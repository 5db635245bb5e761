/*
 * Checks that copies of a CancelToken share one cancelled state, and that each registered callback
 * runs exactly once however cancel and onCancel interleave. The threaded tests repeat their race
 * over many rounds, since one round may not hit the narrow timing.
 */
#include "core/platform/CancelToken.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(CancelToken, CopiesShareOneFlag)
{
    CancelToken token;
    const CancelToken copy = token;
    EXPECT_FALSE(copy.isCancelled());
    token.cancel();
    EXPECT_TRUE(copy.isCancelled());
    EXPECT_TRUE(copy == token);
    EXPECT_FALSE(CancelToken() == token);
}

TEST(CancelToken, CallbacksRunOnceWhenManyThreadsCancel)
{
    for (int round = 0; round < 50; ++round) {
        CancelToken token;
        std::atomic<int> calls = 0;
        for (int i = 0; i < 4; ++i)
            token.onCancel([&] { ++calls; });
        std::vector<std::thread> cancellers;
        for (int i = 0; i < 8; ++i)
            cancellers.emplace_back([&] { token.cancel(); });
        for (auto& t : cancellers)
            t.join();
        // Eight cancels over four callbacks give 4, not 32. The joins come first, so no canceller
        // is still counting.
        EXPECT_EQ(calls.load(), 4);
        token.onCancel([&] { ++calls; }); // already cancelled: runs at once
        EXPECT_EQ(calls.load(), 5);
    }
}

TEST(CancelToken, CallbackRegisteredWhileCancellingRunsExactlyOnce)
{
    for (int round = 0; round < 200; ++round) {
        CancelToken token;
        std::atomic<int> calls = 0;
        // Whichever thread wins, the count is 1: zero would mean a lost callback, two a repeated
        // one.
        std::thread registering([&] { token.onCancel([&] { ++calls; }); });
        std::thread cancelling([&] { token.cancel(); });
        registering.join();
        cancelling.join();
        EXPECT_EQ(calls.load(), 1);
    }
}
