#pragma once
// The activity log on disk: one file with one record per line (its JSON form,
// ActivityRecordJson, then a line feed), in the order the runs were appended,
// and beside it the folder "activity" of side files ("<UUID>.json", a JSON
// array of changes) for runs with more than `inlineLimit` changes; such a
// run's line holds "changes":[] and its full "changeCount".
//
// What it promises:
// - Reading never fails: a missing, unreadable or not-UTF-8 log reads as no
//   runs, a line that is not a record is skipped, a missing or broken side
//   file reads as no changes.
// - Appending writes only the new line, in one write, to an existing log
//   opened for appending (never created or truncated there); only a log that
//   does not exist yet is created, atomically, holding that line. A log whose
//   last line lost its line feed to an interrupted write gets one first, so
//   both lines read. A log that exists but cannot be opened is left alone.
// - Rewriting is atomic: the log is the old file or the whole new one. Lines
//   that do not decode survive until the next rewrite, which leaves them out.
// - Pruning writes nothing when it drops nothing.
//
// A small value holding the file and its limits; nothing is kept between
// calls. Every call runs synchronously in the caller's thread; no lock, no
// guard against another process writing the same file.

#include "ActivityRecord.h"

#include "core/platform/PlatformError.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <expected>

struct ActivityLogStore {
    QUrl fileURL;                // the log file
    int64_t inlineLimit = 2000;  // the most changes a line keeps inline
    int64_t maxRecords = 5000;   // the most records pruning keeps
    double maxAge = 7776000;     // seconds (90 days) from a record's date that pruning keeps

    static inline const QString sideFolderName = QStringLiteral("activity");

    explicit ActivityLogStore(const QUrl& fileURL);

    QString sideFolder() const;                  // "activity" beside the log
    QString sideFilePath(const QUuid& id) const; // "<UUID>.json" in it

    // The records in file order.
    QList<ActivityRecord> load() const;
    // Adds the record (spilled first when it has too many changes) as the last line.
    std::expected<void, PlatformError> append(const ActivityRecord& record) const;
    // The record as it is stored: unchanged with at most inlineLimit changes,
    // else with its changes written to its side file (atomically) and taken out.
    std::expected<ActivityRecord, PlatformError> spillChanges(const ActivityRecord& record) const;
    // The bytes of one line: the record's JSON object and a line feed.
    static std::expected<QByteArray, PlatformError> encodeLine(const ActivityRecord& record);
    // The record's full change list: its own, or its side file's when the
    // line holds none but counts some. Empty when the side file is gone.
    QList<ActivityRecord::Change> changes(const ActivityRecord& record) const;
    // Replaces the whole log by these records, in order (atomically). Side
    // files of records with too many inline changes are written first.
    std::expected<void, PlatformError> rewrite(const QList<ActivityRecord>& records) const;
    // Keeps the records at most maxAge old (and any dated after `now`), then the
    // last maxRecords of them; removes the side files of the dropped ones and
    // rewrites the log, only when something was dropped. Failures are ignored.
    QList<ActivityRecord> prune(const QDateTime& now) const;

    // The records in log text (the same rules as load, without the file).
    static QList<ActivityRecord> decodeLog(const QByteArray& text);
};
