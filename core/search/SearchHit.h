#pragma once
// One search result. Its list identity is `stableID` (the path the engine
// reported); equality covers all seven fields, so two hits for one path whose
// size, date or status differ are different values with the same identity.

#include "IndexStatus.h"
#include "core/filemodel/ItemKind.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

struct SearchHit {
    QString stableID;
    QUrl fileURL;
    QString displayName;
    ItemKind kind = ItemKind::file;
    std::optional<qint64> byteSize{}; // only for plain files whose status was read
    std::optional<QDateTime> modifiedAt{};
    IndexStatus indexStatus = IndexStatus::current;

    bool operator==(const SearchHit&) const = default;
    const QString& id() const { return stableID; }

    // The path of the folder that holds the hit.
    QString folderPath() const;

    // A hit for a file URL from one status query (the final link is not
    // followed), by the same kind rule as listings. Never fails: when the
    // status cannot be read the hit is a file without size or date, `stale`
    // when nothing is at the path and `inaccessible` otherwise.
    static SearchHit fromFileURL(const QUrl& fileURL);
};

size_t qHash(const SearchHit& hit, size_t seed = 0) noexcept;
