#pragma once
// Renames many items at once under one rename rule, in two calls: preview
// computes every item's new name and whether it can take it, touching
// nothing; apply carries out the previews without a problem.
//
// apply works in two phases so that swaps, chains and changes of letter case
// work on every volume: first every item moves aside to a hidden
// ".vorel-rename-<UUID>" temporary in its own folder (journaled as a pending rename whose place is the target, so
// recovery after a crash puts it back or, past a swap's first move, on to its new name), then every temporary
// moves to its target. Every move is a move that never replaces. When any move fails, all
// that was moved goes back to where it was (the most recent first) and the
// failure comes back, naming the user's item, never its temporary; a move back that fails keeps its journal
// entry, so the next start's recovery puts the item back. Synchronous, on the calling
// thread, no state of its own.
//
// preview marks beforehand what would make apply fail: a name the folder's file system cannot hold
// (counted in bytes), a name taken, an item the user may not rename there. Names that are not UTF-8
// keep their bytes throughout.

#include "RenamePreview.h"
#include "RenameRule.h"

#include "core/platform/PlatformError.h"
#include "core/transfer/TransferJournal.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <expected>
#include <functional>
#include <utility>

namespace BatchRenamer {

struct Failure {
    QUrl source;     // the item whose move failed
    QString message; // the error's localized description

    bool operator==(const Failure&) const = default;
};

// One item moved aside during apply.
struct StagedRename {
    QUrl original;
    QUrl temporary;
    QUrl target;

    bool operator==(const StagedRename&) const = default;
};

// The one move apply and rollBack make; FileOps::moveNoReplace unless a test
// puts faults in its place.
using Move = std::function<std::expected<void, PlatformError>(const QByteArray& from, const QByteArray& to)>;

// One preview per item, in order. Never fails; reads the disk only.
QList<RenamePreview> preview(const QList<QUrl>& items, const RenameRule& rule);

// The (old URL, new URL) pairs applied, in the order of the previews.
std::expected<QList<std::pair<QUrl, QUrl>>, Failure> apply(const QList<RenamePreview>& previews,
                                                           TransferJournal* journal);
std::expected<QList<std::pair<QUrl, QUrl>>, Failure> apply(const QList<RenamePreview>& previews,
                                                           TransferJournal* journal, const Move& move);

// Moves the temporaries of `staged` back to their original names, the last
// first, and strikes the journal entry of each one moved back.
void rollBack(const QList<StagedRename>& staged, TransferJournal* journal);
void rollBack(const QList<StagedRename>& staged, TransferJournal* journal, const Move& move);

} // namespace BatchRenamer
