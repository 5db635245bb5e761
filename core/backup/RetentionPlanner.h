#pragma once
// Which snapshots of a task its retention keeps, and which it would remove:
// the newest ones up to a count (at least one), every pinned one, and the
// newest of each calendar day, week and month within windows reaching back
// a given number of them. Deletes nothing; pure functions of their
// arguments (the current time and the calendar are passed in).
//
// Days, weeks and months are those of a Gregorian calendar in a time zone
// with a first weekday and a minimum number of days in the first week, so
// weeks follow the user's region (a week that spans the turn of a year is one
// week). Negative counts behave as 0.

#include "BackupTask.h"
#include "Snapshot.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace RetentionPlanner {

struct Calendar {
    QByteArray timeZone{"UTC"}; // IANA id
    int firstWeekday = 1;       // 1 Sunday ... 7 Saturday
    int minimalDaysInFirstWeek = 1;

    // The user's: the system time zone and the region's week rules.
    static Calendar current();
    bool operator==(const Calendar&) const = default;
};

struct Candidate {
    QString name{};
    QDateTime date{};
    bool pinned = false;
};

enum class Component { day, weekOfYear, month };

QSet<QString> keep(const QList<Candidate>& candidates, const BackupTask::Retention& retention, const QDateTime& now,
                   const Calendar& calendar);

// The snapshots retention does not keep, oldest first. The last good
// snapshot (the newest not dated after now whose manifest reads and records
// no failed files) is never among them, whatever the counts say: a clock once
// set ahead must not cost the last good backup.
QList<Snapshot> removable(const QList<Snapshot>& snapshots, const BackupTask::Retention& retention,
                          const QDateTime& now, const Calendar& calendar);
// That last good snapshot's name: the newest complete one not dated after
// now, else the newest complete one; absent when none is complete.
std::optional<QString> lastGood(const QList<Snapshot>& snapshots, const QDateTime& now);

// The start of the day, week or month holding the date.
QDateTime bucketStart(const QDateTime& date, Component component, const Calendar& calendar);

} // namespace RetentionPlanner
