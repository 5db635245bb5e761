#pragma once
// Turns a request to copy or move items into a folder into a TransferPlan
// before anything is touched, and expands folders resolved as merge into one
// item per entry inside them. Stateless; both operations only read the file
// system, run synchronously and may be called on any thread.
//
// plan() never descends into folders or measures sizes: one lstat per source
// and a resource read or two for folders. A destination inside a source is
// refused both by path and by identity (dev+ino of each of the destination's
// ancestors), so a link into the source cannot make a copy fill the disk.

#include "MergeFileRule.h"
#include "TransferKind.h"
#include "TransferPlan.h"
#include "TransferPlanError.h"

#include "core/platform/PlatformError.h"

#include <QList>
#include <QUrl>

#include <expected>

namespace TransferPlanner {

std::expected<TransferPlan, TransferPlanError> plan(TransferKind kind, const QList<QUrl>& sources,
                                                    const QUrl& destination);

// A new plan in which every folder item resolved merge (that can merge) is
// replaced by one item per entry inside it, clashing files resolved by the
// rule. Fails with the error of a folder that cannot be listed; the plan
// passed in is never changed.
std::expected<TransferPlan, PlatformError> expandMerges(const TransferPlan& plan, MergeFileRule rule);

// True when the first item's modification time is more than 2 seconds later
// than the second's; false when either cannot be read.
bool isNewer(const QUrl& url, const QUrl& than);

} // namespace TransferPlanner
