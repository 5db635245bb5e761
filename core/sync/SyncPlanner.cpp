/*
 * Turns comparison rows into copy plans for one direction. plan() filters the rows by status;
 * transferPlans() joins each chosen path to both roots, looks whether the destination exists and
 * groups the items by destination folder. Nothing is copied or created here, so a conflict mark
 * tells only what the disk held at that look.
 */
#include "SyncPlanner.h"

#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"

#include <QDir>

#include <algorithm>
#include <map>

namespace {

using Status = ComparisonEntry::Status;

// A root's byte path, cleaned of "." and ".." and of trailing slashes.
QByteArray cleanRoot(const QUrl& root)
{
    return FileOps::encodePath(QDir::cleanPath(FileOps::decodePath(LocalURL::path(root))));
}

} // namespace

namespace SyncPlanner {

QList<ComparisonEntry> plan(const QList<ComparisonEntry>& rows, Direction direction, bool replacesDifferent)
{
    const bool toRight = direction == Direction::leftToRight;
    // Rows that are newer or present only on the destination side are not taken, even with
    // replacesDifferent, so a file the comparison found newer there gets no copy over it.
    const Status only = toRight ? Status::onlyLeft : Status::onlyRight;
    const Status newer = toRight ? Status::leftNewer : Status::rightNewer;
    QList<ComparisonEntry> chosen;
    for (const ComparisonEntry& row : rows)
        if (row.status == only || row.status == newer || (replacesDifferent && row.status == Status::different))
            chosen.append(row);
    return chosen;
}

QList<TransferPlan> transferPlans(const QList<ComparisonEntry>& rows, const QUrl& left, const QUrl& right,
                                  Direction direction, bool replacesDifferent)
{
    const bool toRight = direction == Direction::leftToRight;
    const QByteArray sourceRoot = cleanRoot(toRight ? left : right);
    const QByteArray destinationRoot = cleanRoot(toRight ? right : left);
    // Iterating this map sets the order of the plans; a hash would give no fixed order. "/b" sorts
    // before "/b/docs", so a folder's plan precedes those for folders inside it.
    std::map<QByteArray, QList<TransferItem>> groups; // byte order of the destination folders
    for (const ComparisonEntry& row : plan(rows, direction, replacesDifferent)) {
        const QByteArray relative = FileOps::encodePath(row.relativePath);
        const QByteArray source = BytePath::join(sourceRoot, relative);
        const QByteArray destination = BytePath::join(destinationRoot, relative);
        // The disk decides here, not the row's status: an onlyLeft row whose destination has
        // appeared since the comparison is marked existingItem and replace too.
        const bool taken = FileStat::exists(destination);
        // The first row for a folder creates its list, and appending keeps row order within it.
        // With the destination root "/b", the row "docs/a.txt" goes into the group "/b/docs".
        groups[BytePath::parent(destination)].append(
            TransferItem{LocalURL::fromPath(source), LocalURL::fromPath(destination),
                         taken ? TransferItem::Conflict::existingItem : TransferItem::Conflict::none,
                         taken ? ConflictResolution::replace : ConflictResolution::skip, std::nullopt, false});
    }
    QList<TransferPlan> plans;
    for (const auto& [folder, items] : groups)
        plans.append(TransferPlan(TransferKind::copy, LocalURL::fromPath(folder), items));
    return plans;
}

} // namespace SyncPlanner
