#pragma once
// What one finished sync run did; a task keeps the summary of its last run.
// JSON form: {"added", "cancelled", "date", "failed", "removed", "updated"},
// all six required; the date in ISO 8601 with whole seconds. "skipped" is
// written only when above 0 and reads as 0 when absent; "sourceDevice" and
// "targetDevice" only when set, and read as unset when absent.

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

struct SyncRunSummary {
    QDateTime date;
    qint64 added = 0;   // items newly copied
    qint64 updated = 0; // items replaced by a newer copy
    qint64 removed = 0; // items moved to the archive
    qint64 failed = 0;  // items whose step failed
    bool cancelled = false;
    qint64 skipped = 0; // items left out on purpose (a server run's symbolic links)
    // The device of the local source or target folder when, at the end of
    // the run, it was the root of a mount (a disk mounted there); unset when
    // it lay on its parent's file system. The next plan stops when such a
    // folder is no longer mounted.
    std::optional<qint64> sourceDevice{};
    std::optional<qint64> targetDevice{};

    // "<date> · 3 added · 1 updated · 0 archived", then "· 2 failed" when
    // some failed, "· 1 skipped" when some were skipped and "· Cancelled"
    // when cancelled (looked up; plain digits).
    QString statusLine() const;

    // A run that found nothing left to do: nothing copied, archived, failed,
    // skipped on purpose or cancelled (the items it was given were already
    // there, say, as a run since the check had put them).
    bool didNothing() const;
    // "<date> · Nothing was left to do: 1 item was already there." for such
    // a run at `date`, with how many items it found already there (the
    // sentence alone, without that part, when none).
    static QString nothingLeftLine(const QDateTime& date, qint64 alreadyThere);

    QJsonObject toJson() const;
    static std::optional<SyncRunSummary> fromJson(const QJsonValue& value);

    bool operator==(const SyncRunSummary&) const = default;
};
