#pragma once
// Whether a sync run may go ahead with nobody watching. The first reason to
// wait, in this order: the plan's problem, conflicts, target files newer
// than the source, source names a target that ignores case cannot tell
// apart, more removals than usual, or too much to copy. A pure
// function of the plan and the task's recent removal counts; any thread.
//
// Removals count files: a removed folder weighs the files below it, so one
// folder of thousands of files cannot slip through as one item. The usual
// count is 3 × the average (fraction cut off) of the last 5 runs' removals,
// never below 20.

#include "SyncPlan.h"

#include <QList>

#include <optional>

namespace UnattendedSync {

inline constexpr qint64 maxItems = 5000;            // copy items a run may carry alone
inline constexpr qint64 maxBytes = 50'000'000'000;  // bytes a run may copy alone
inline constexpr qsizetype historyRuns = 5;
inline constexpr qint64 usualFactor = 3;
inline constexpr qint64 leastUsual = 20;

struct Hold {
    enum class Kind { problem, conflicts, targetNewer, manyRemovals, large, caseCollisions };

    Kind kind = Kind::problem;
    std::optional<SyncProblem> problem; // problem only
    qint64 count = 0;                   // conflicts, targetNewer, manyRemovals, caseCollisions; items for large
    qint64 usual = 0;                   // manyRemovals: the threshold that was passed
    qint64 bytes = 0;                   // large

    static Hold ofProblem(const SyncProblem& problem) { return {Kind::problem, problem, 0, 0, 0}; }
    static Hold conflicts(qint64 count) { return {Kind::conflicts, std::nullopt, count, 0, 0}; }
    static Hold targetNewer(qint64 count) { return {Kind::targetNewer, std::nullopt, count, 0, 0}; }
    static Hold manyRemovals(qint64 count, qint64 usual) { return {Kind::manyRemovals, std::nullopt, count, usual, 0}; }
    static Hold large(qint64 items, qint64 bytes) { return {Kind::large, std::nullopt, items, 0, bytes}; }
    static Hold caseCollisions(qint64 count) { return {Kind::caseCollisions, std::nullopt, count, 0, 0}; }

    // Why the run waits for the user, in one sentence (looked up).
    QString message() const;

    bool operator==(const Hold&) const = default;
};

// removalHistory: the removal counts of the task's recent runs, oldest first.
std::optional<Hold> hold(const SyncPlan& plan, const QList<qint64>& removalHistory);

} // namespace UnattendedSync
