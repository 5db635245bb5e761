#include "app/fileops/TransferJob.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Relay = TransferJob::ReportRelay;

TransferProgress report(int64_t completedItems, bool stalled = false)
{
    TransferProgress progress(10, 1000);
    progress.completedItems = completedItems;
    if (stalled)
        progress.stall = TransferProgress::Stall{};
    return progress;
}

} // namespace

// Each step offers one report at a time after the start (and maybe takes the
// waiting report first, as the GUI turn does); the relay answers whether a
// turn is asked for and after how long.
TEST(TransferReportRelay, AsksForOneTurnAtATimeAndNeverHoldsAReportBackLonger)
{
    struct Step {
        const char* what;
        std::chrono::milliseconds at;
        bool takeFirst;
        bool stalled;
        std::optional<std::chrono::milliseconds> answer;
    };
    const Step steps[] = {
        {"the first report gets a turn at once", 0ms, false, false, 0ms},
        {"a turn is already asked for", 10ms, false, false, std::nullopt},
        {"taken; the next within the interval waits for the rest of it", 30ms, true, false, 70ms},
        {"still asked for", 60ms, false, false, std::nullopt},
        {"taken at 100 ms; the next counts from that turn", 150ms, true, false, 50ms},
        {"taken at 200 ms; a change of stall comes at once", 210ms, true, true, 0ms},
        {"taken; the interval after a quiet spell is up", 500ms, true, true, 0ms},
    };
    Relay relay;
    const Relay::Clock::time_point start{};
    int64_t items = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.takeFirst) {
            EXPECT_TRUE(relay.take().has_value());
        }
        EXPECT_EQ(relay.offer(report(++items, step.stalled), start + step.at), step.answer);
    }
    const auto newest = relay.take();
    ASSERT_TRUE(newest.has_value());
    EXPECT_EQ(newest->completedItems, items) << "a turn takes the newest report";
    EXPECT_FALSE(relay.take().has_value()) << "and leaves nothing behind";
}
