#include "searchd/BoundedWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

// The service's exit waits for its cache save this way: an answer in time is
// the answer, one that never comes (a disk that stopped answering) ends the
// wait after the bound, and one that comes later still finds its state.
TEST(BoundedWait, AnAnswerInTimeCountsAndSilenceEndsTheWait)
{
    std::thread late;
    BoundedWait::Done kept;
    const struct {
        const char* what;
        std::function<void(BoundedWait::Done)> start;
        std::optional<bool> expected;
    } cases[] = {
        {"answered at once", [](BoundedWait::Done done) { done(true); }, true},
        {"a failed save", [](BoundedWait::Done done) { done(false); }, false},
        {"answered from another thread",
         [&late](BoundedWait::Done done) {
             late = std::thread([done = std::move(done)] {
                 std::this_thread::sleep_for(20ms);
                 done(true);
             });
         },
         true},
        {"never answered", [&kept](BoundedWait::Done done) { kept = std::move(done); }, std::nullopt},
    };
    for (const auto& row : cases) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(BoundedWait::finishWithin(300ms, row.start), row.expected) << row.what;
        const auto waited = std::chrono::steady_clock::now() - started;
        if (!row.expected) {
            EXPECT_GE(waited, 300ms) << row.what;
        }
        EXPECT_LT(waited, 5s) << row.what;
        if (late.joinable())
            late.join();
    }
    ASSERT_TRUE(kept);
    kept(true); // the answer after the wait ended does nothing
}
