#pragma once
// The one-way planner: which comparison rows a copy in one direction carries,
// and the copy plans for the transfer engine, one per destination folder.
// Stateless; only probes (lstat) whether destinations exist.

#include "ComparisonEntry.h"

#include "core/transfer/TransferPlan.h"

#include <QList>
#include <QUrl>

namespace SyncPlanner {

enum class Direction { leftToRight, rightToLeft };

// The rows the direction takes, in input order: onlyLeft and leftNewer
// (mirrored for rightToLeft), and `different` rows when replacesDifferent.
QList<ComparisonEntry> plan(const QList<ComparisonEntry>& rows, Direction direction, bool replacesDifferent);

// One copy plan per destination folder, folders in byte order of their
// paths, items in row order. An item whose destination exists (a dangling
// link included) is marked existingItem and resolved replace; a one-sided
// folder row copies the whole folder. Empty when nothing is chosen.
QList<TransferPlan> transferPlans(const QList<ComparisonEntry>& rows, const QUrl& left, const QUrl& right,
                                  Direction direction, bool replacesDifferent);

} // namespace SyncPlanner
