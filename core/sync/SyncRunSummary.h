#pragma once
// What one finished sync run did; a task keeps the summary of its last run.
// JSON form: {"added", "cancelled", "date", "failed", "removed", "updated"},
// all six required; the date in ISO 8601 with whole seconds.

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>

struct SyncRunSummary {
    QDateTime date;
    qint64 added = 0;   // items newly copied
    qint64 updated = 0; // items replaced by a newer copy
    qint64 removed = 0; // items moved to the archive
    qint64 failed = 0;  // items whose step failed
    bool cancelled = false;

    QJsonObject toJson() const;
    static std::optional<SyncRunSummary> fromJson(const QJsonValue& value);

    bool operator==(const SyncRunSummary&) const = default;
};
