#pragma once
// One item whose transfer failed, with the localized description of the error
// that ended it and its classified cause.

#include "FailureKind.h"

#include "core/platform/FileOps.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

struct TransferFailure {
    QUuid id = QUuid::createUuid(); // fresh for each failure; its identity
    QString name;                   // the source's last path component
    QString message;
    QUrl source;
    FailureKind kind = FailureKind::other;
    // The copy said the item arrived, but reading it back found `source`,
    // the item or a part of it, missing or short (name: the item's own).
    bool lostAfterCopy = false;
    // A move whose copy arrived whole here, but whose original could not be
    // removed: a retry only removes the original.
    std::optional<QUrl> arrivedAt{};
    // With arrivedAt: what the copy read of each entry of the original (by
    // path), so that a retry removes only what is still that.
    std::shared_ptr<const FileOps::Stamps> originalRead{};
    // With arrivedAt: this run made the copy (a retry that had only the
    // original left to remove made none).
    bool copiedHere = false;
    // What the item was to replace, or the folder it was to go into, changed
    // since it was planned and was left as it is (TransferItem::replacesOnlyIf,
    // entersOnlyIf), or a move's original changed while the move ran and
    // stayed: no retry is to replace or remove it.
    bool keptChanged = false;
    // An entry of `source` (or the source itself) that the user may not
    // read: a retry can do something only once they may.
    std::optional<QUrl> unreadable{};
    // With arrivedAt: the folder of the original that refused to let an
    // entry go, when it is one below the original's own folder.
    std::optional<QUrl> refusedIn{};

    // A move to another disk that took place all the same: its copy arrived
    // at `arrivedAt` and the run's records hold it, and the rest of the
    // original went; only what another program changed or added in it
    // meanwhile stayed, which the message names. A note on a moved item,
    // not a failure of it.
    bool movedKeepingChanged() const { return keptChanged && arrivedAt.has_value(); }

    bool operator==(const TransferFailure&) const = default;
};
