#pragma once
// What one transfer run did: the items that arrived and failed (plan order),
// how many were skipped, whether it was cancelled, and the replaced items it
// moved into a set-aside folder instead of the Trash.

#include "TransferFailure.h"
#include "TransferRecord.h"

#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"

#include <QList>
#include <QSet>
#include <QUrl>

#include <cstdint>

struct TransferResult {
    QList<TransferRecord> records;   // source: the item's source; destination: its final URL
    int64_t skipped = 0;
    QList<TransferFailure> failures;
    bool cancelled = false;
    QList<TransferRecord> setAside;  // source: where the replaced item stood; destination: where it went
    // Replaced items of items with keepReplacedAt, in plan order: source:
    // where the replaced item stood; destination: where it is kept now.
    QList<TransferRecord> keptReplaced;
    // For a plan that keeps it (TransferPlan::keepsWhatWasRead): what the
    // copies of the arrived items read of each source entry, by its path.
    FileOps::Stamps read;

    // Where every arrived item is now, in record order.
    QList<QUrl> copiedURLs() const
    {
        QList<QUrl> urls;
        urls.reserve(records.size());
        for (const TransferRecord& record : records)
            urls.append(record.destination);
        return urls;
    }

    // The originals of the items that moved leaving in them what another
    // program changed or added meanwhile (TransferFailure::movedKeepingChanged).
    QSet<QUrl> keptOriginals() const
    {
        QSet<QUrl> kept;
        for (const TransferFailure& failure : failures)
            if (failure.movedKeepingChanged())
                kept.insert(failure.source);
        return kept;
    }

    // A move whose copy this run made whole but whose original it could not
    // remove (TransferFailure::arrivedAt, copiedHere, nothing kept for a
    // change): not among `records`, yet the copy is there.
    struct LeftOriginal {
        TransferRecord record; // source: the original, which stayed; destination: the copy
        bool folder = false;   // the original is a folder, which the removal may have partly emptied
    };
    QList<LeftOriginal> leftOriginals() const
    {
        QList<LeftOriginal> left;
        for (const TransferFailure& failure : failures) {
            if (!failure.arrivedAt || !failure.copiedHere || failure.keptChanged)
                continue;
            const QByteArray source = LocalURL::path(failure.source);
            const bool folder = failure.originalRead && failure.originalRead->contains(source)
                                && failure.originalRead->value(source).isDirectory();
            left.append({TransferRecord{failure.source, *failure.arrivedAt}, folder});
        }
        return left;
    }

    bool operator==(const TransferResult&) const = default;
};
