/*
 * Feeds hand-built plans and run histories to UnattendedSync::hold and compares the answer with
 * the hold expected, or with none when the sync may run unattended. The rows fix the order in
 * which reasons win, and both sides of the limits for removals, copied items and copied bytes. Two
 * helpers build the plans, so a row states just an action, a count and sizes.
 */
#include "core/sync/UnattendedSync.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Action = SyncItem::Action;
using Hold = UnattendedSync::Hold;

namespace {

// A plan of `count` items of one action, each of `bytes` bytes and `files` files.
QList<SyncItem> holdTestItems(Action action, qint64 count, qint64 bytes = 0, qint64 files = 1)
{
    QList<SyncItem> items;
    // A count of 0 gives an empty list. Names start again at item0 on every call, so joined lists
    // can hold the same name twice; the expected holds don't depend on names.
    for (qint64 i = 0; i < count; ++i)
        items.append(SyncItem{u"item"_s + QString::number(i), files > 1, action, bytes, false, files});
    return items;
}

SyncPlan holdTestPlan(const QList<SyncItem>& items, std::optional<SyncProblem> problem = std::nullopt)
{
    SyncPlan plan;
    plan.items = items;
    plan.problem = problem;
    return plan;
}

} // namespace

TEST(UnattendedSync, TheFirstReasonToWaitIsTheAnswer)
{
    const SyncProblem space = SyncProblem::notEnoughSpace(10, 5);
    struct Case {
        const char* what;
        SyncPlan plan;
        // Removals of earlier runs, oldest first. With 100 and then five tens the limit is 30,
        // three times the average of the last five; were the 100 counted, the average would be 25
        // and 31 removals would pass.
        QList<qint64> history;
        std::optional<Hold> expected;
    };
    // Rows come in pairs around a limit where they can: 20 removals pass and 21 wait, 5000 copies
    // pass and 5001 wait. The second number of Hold::large is the sum of bytes, so 4000 additions
    // of 0 bytes and 1001 updates of 1 byte give 5001 and 1001.
    const Case cases[] = {
        {"problem before conflicts", holdTestPlan(holdTestItems(Action::conflict, 2), space), {}, Hold::ofProblem(space)},
        {"a problem without items", holdTestPlan({}, SyncProblem::of(SyncProblem::Kind::targetMissing)), {},
         Hold::ofProblem(SyncProblem::of(SyncProblem::Kind::targetMissing))},
        {"conflicts before target newer", holdTestPlan(holdTestItems(Action::conflict, 1) + holdTestItems(Action::targetNewer, 1)),
         {}, Hold::conflicts(1)},
        {"target newer", holdTestPlan(holdTestItems(Action::targetNewer, 3)), {}, Hold::targetNewer(3)},
        {"conflicts before many removals", holdTestPlan(holdTestItems(Action::conflict, 1) + holdTestItems(Action::remove, 50)),
         {}, Hold::conflicts(1)},
        {"20 removals pass", holdTestPlan(holdTestItems(Action::remove, 20)), {}, std::nullopt},
        {"21 removals wait", holdTestPlan(holdTestItems(Action::remove, 21)), {}, Hold::manyRemovals(21, 20)},
        {"source removals count alike", holdTestPlan(holdTestItems(Action::remove, 11) + holdTestItems(Action::removeFromSource, 10)),
         {}, Hold::manyRemovals(21, 20)},
        {"the last five runs: 30 pass", holdTestPlan(holdTestItems(Action::remove, 30)), {100, 10, 10, 10, 10, 10}, std::nullopt},
        {"the last five runs: 31 wait", holdTestPlan(holdTestItems(Action::remove, 31)), {100, 10, 10, 10, 10, 10},
         Hold::manyRemovals(31, 30)},
        {"average cut off, never below 20", holdTestPlan(holdTestItems(Action::remove, 21)), {3, 4}, Hold::manyRemovals(21, 20)},
        {"a folder weighs its files", holdTestPlan(holdTestItems(Action::remove, 1, 0, 30)), {}, Hold::manyRemovals(30, 20)},
        {"5000 copy items pass", holdTestPlan(holdTestItems(Action::add, 5000)), {}, std::nullopt},
        {"5001 copy items wait", holdTestPlan(holdTestItems(Action::add, 4000) + holdTestItems(Action::conflict, 0)
                                              + holdTestItems(Action::updateSource, 1001, 1)),
         {}, Hold::large(5001, 1001)},
        {"50 GB pass", holdTestPlan(holdTestItems(Action::update, 2, 25'000'000'000)), {}, std::nullopt},
        {"one byte more waits", holdTestPlan(holdTestItems(Action::update, 2, 25'000'000'000) + holdTestItems(Action::addToSource, 1, 1)),
         {}, Hold::large(3, 50'000'000'001)},
        {"removals add nothing to the copy", holdTestPlan(holdTestItems(Action::remove, 20, 10'000'000'000)), {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnattendedSync::hold(c.plan, c.history), c.expected) << c.what;
}
