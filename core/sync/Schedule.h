#pragma once
// When an unattended job runs: every day at a time of day, or once a week on
// a weekday (1 is Sunday) at a time of day. Sync tasks, backup tasks and
// organize rules keep one as an optional field. Plain value; no range check.

#include <QtGlobal>

struct Schedule {
    enum class Kind { daily, weekly };

    Kind kind = Kind::daily;
    qint64 weekday = 1; // weekly only
    qint64 hour = 0;
    qint64 minute = 0;

    bool operator==(const Schedule&) const = default;
};
