// The throwaway-user helper's reading of its child: a child that passes
// passes, one that skips makes the parent skip with the child's reason, one
// that fails fails with the child's output. Run as root, each child is a
// real rerun as a throwaway user; run as another user, the body runs as it
// is, with the same outcome.
#include "tests/support/ThrowawayUser.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

using namespace Qt::StringLiterals;

namespace {

enum class Outcome { pass, skip, fail };

const std::string childReason = "the child's own reason to skip";
const std::string childFailure = "the child's own failure";

void childBody(Outcome outcome)
{
    switch (outcome) {
    case Outcome::pass: return;
    case Outcome::skip: GTEST_SKIP() << childReason;
    case Outcome::fail: ADD_FAILURE() << childFailure; return;
    }
}

TEST(ThrowawayUserChild, DISABLED_Passes)
{
    childBody(Outcome::pass);
}

TEST(ThrowawayUserChild, DISABLED_Skips)
{
    childBody(Outcome::skip);
}

TEST(ThrowawayUserChild, DISABLED_Fails)
{
    childBody(Outcome::fail);
}

TEST(ThrowawayUserTest, TheParentTakesItsChildsOutcome)
{
    const struct {
        QString child;
        Outcome outcome;
    } cases[] = {
        {u"ThrowawayUserChild.DISABLED_Passes"_s, Outcome::pass},
        {u"ThrowawayUserChild.DISABLED_Skips"_s, Outcome::skip},
        {u"ThrowawayUserChild.DISABLED_Fails"_s, Outcome::fail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.child.toStdString());
        testing::TestPartResultArray results;
        {
            const testing::ScopedFakeTestPartResultReporter reporter(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            ThrowawayUser::runAsUserWhoIsNotRoot([&c] { childBody(c.outcome); }, c.child);
        }
        std::string said;
        int skips = 0;
        for (int i = 0; i < results.size(); ++i) {
            said += results.GetTestPartResult(i).message();
            skips += results.GetTestPartResult(i).skipped() ? 1 : 0;
        }
        // No throwaway user here: nothing to check.
        if (skips == 1 && said.find("SKIPPED LOUDLY") != std::string::npos && said.find(childReason) == std::string::npos)
            GTEST_SKIP() << said;
        switch (c.outcome) {
        case Outcome::pass: EXPECT_EQ(results.size(), 0) << said; break;
        case Outcome::skip:
            EXPECT_EQ(results.size(), 1) << said;
            EXPECT_EQ(skips, 1) << said;
            EXPECT_NE(said.find(childReason), std::string::npos) << said;
            break;
        case Outcome::fail:
            EXPECT_GE(results.size(), 1) << said;
            EXPECT_EQ(skips, 0) << said;
            EXPECT_NE(said.find(childFailure), std::string::npos) << said;
            break;
        }
    }
}

} // namespace
