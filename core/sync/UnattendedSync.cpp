/*
 * Decides whether a sync plan has to wait for the user instead of running by itself. The checks
 * run in a fixed order and the first that applies is the one reported, so a plan with both
 * conflicts and many removals is held for its conflicts; nullopt means no reason to hold was
 * found.
 */
#include "UnattendedSync.h"

#include <algorithm>

namespace UnattendedSync {

std::optional<Hold> hold(const SyncPlan& plan, const QList<qint64>& removalHistory)
{
    using Action = SyncItem::Action;
    if (plan.problem)
        return Hold::ofProblem(*plan.problem);
    if (const qint64 conflicts = plan.count(Action::conflict); conflicts > 0)
        return Hold::conflicts(conflicts);
    if (const qint64 newer = plan.count(Action::targetNewer); newer > 0)
        return Hold::targetNewer(newer);
    if (!plan.caseCollisions.isEmpty())
        return Hold::caseCollisions(plan.caseCollisions.size());

    const qint64 removals = plan.removalCount();
    // The minimum keeps last() in range. An empty history gives an average of 0, so leastUsual
    // alone sets the threshold.
    const qsizetype counted = std::min(historyRuns, removalHistory.size());
    qint64 sum = 0;
    for (qint64 removed : removalHistory.last(counted))
        sum += removed;
    const qint64 average = counted > 0 ? sum / counted : 0;
    const qint64 threshold = std::max(usualFactor * average, leastUsual);
    if (removals > threshold)
        return Hold::manyRemovals(removals, threshold);

    qint64 items = 0;
    qint64 bytes = 0;
    for (const SyncItem& item : plan.items) {
        // Leaves out removals, already judged above, and case renames, so neither adds to the size
        // of the run.
        if (item.isRemoval() || item.action == Action::targetNewer || item.isCaseRename())
            continue;
        ++items;
        bytes += item.bytes;
    }
    if (items > maxItems || bytes > maxBytes)
        return Hold::large(items, bytes);
    return std::nullopt;
}

} // namespace UnattendedSync
