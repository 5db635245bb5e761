#pragma once
// Carries out a batch of planned renames within their folders.
//
// apply renames, in order, every preview whose problem is none to its new
// name exactly as given; never replaces an item (a taken name fails); a
// change of letter case alone goes through a journaled ".vorel-rename-"
// temporary in the same folder. It stops at the first failure: what was
// renamed before it stays renamed. Synchronous, on the calling thread.

#include "RenamePreview.h"

#include "core/transfer/TransferJournal.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <expected>
#include <utility>

namespace BatchRenamer {

struct Failure {
    QUrl source;     // the item whose rename failed
    QString message; // the error's localized description

    bool operator==(const Failure&) const = default;
};

// The (old URL, new URL) pairs applied, in order.
std::expected<QList<std::pair<QUrl, QUrl>>, Failure> apply(const QList<RenamePreview>& previews,
                                                           TransferJournal* journal);

} // namespace BatchRenamer
