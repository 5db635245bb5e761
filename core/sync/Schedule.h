#pragma once
// When an unattended job runs: every day at a time of day, or once a week on
// a weekday (1 is Sunday … 7 Saturday) at a time of day. Sync tasks, backup
// tasks and organize rules keep one as an optional field. Plain value; the
// fields take any integers, and a schedule with a value outside its domain
// (hour 0–23, minute 0–59, weekday 1–7) never has a next date.
//
// Times are matched in a time zone (callers pass the system's). A time of
// day that a daylight-saving change skips falls on the first time that
// exists after the change (02:30 on a day that jumps from 02:00 to 03:00
// runs at 03:00); a time that occurs twice is taken at its first occurrence.
// Stateless; every operation may run on any thread.
//
// JSON form: one key, the case name, holding the case's fields as integers:
// {"daily": {"hour": 9, "minute": 30}} or
// {"weekly": {"weekday": 2, "hour": 18, "minute": 0}}.

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QTimeZone>
#include <QtGlobal>

#include <expected>
#include <optional>

struct Schedule {
    enum class Kind { daily, weekly };

    // Whether a job should run now.
    struct Due {
        enum class Kind {
            run,     // run now; `scheduled` is the occurrence the run stands for
            tooLate, // the first occurrence missed lies more than lateLimit back
            notYet,
        };
        Kind kind = Kind::notYet;
        QDateTime scheduled; // invalid for notYet

        static Due run(const QDateTime& scheduled) { return {Kind::run, scheduled}; }
        static Due tooLate(const QDateTime& scheduled) { return {Kind::tooLate, scheduled}; }
        static Due notYet() { return {Kind::notYet, {}}; }
        bool operator==(const Due&) const = default;
    };

    // Why a JSON value is not a schedule.
    struct DecodingError {
        enum class Kind {
            typeMismatch, // not an object, not exactly one case key, or a field of another type
            keyNotFound,  // a field of the case is missing
        };
        Kind kind = Kind::typeMismatch;
        QString key;     // the field concerned; empty for the schedule object itself
        QString message; // English, for logs

        bool operator==(const DecodingError&) const = default;
    };

    // Seconds: an occurrence missed by more than this is not run.
    static constexpr qint64 lateLimit = 604'800;

    Kind kind = Kind::daily;
    qint64 weekday = 1; // weekly only
    qint64 hour = 0;
    qint64 minute = 0;

    static Schedule daily(qint64 hour, qint64 minute) { return {Kind::daily, 1, hour, minute}; }
    static Schedule weekly(qint64 weekday, qint64 hour, qint64 minute) { return {Kind::weekly, weekday, hour, minute}; }

    // Same case and equal fields; a daily schedule has no weekday to compare.
    bool operator==(const Schedule& other) const;

    // The first matching time strictly after `after`, in UTC.
    std::optional<QDateTime> nextDate(const QDateTime& after,
                                      const QTimeZone& zone = QTimeZone::systemTimeZone()) const;
    // The latest matching time at or before `notAfter`, in UTC.
    std::optional<QDateTime> latestOccurrence(const QDateTime& notAfter,
                                              const QTimeZone& zone = QTimeZone::systemTimeZone()) const;
    // One run however many occurrences were missed since lastRun, reported
    // with the latest of them; tooLate when the first of them lies more than
    // lateLimit seconds before now (exactly lateLimit still runs).
    Due due(const QDateTime& lastRun, const QDateTime& now,
            const QTimeZone& zone = QTimeZone::systemTimeZone()) const;

    QJsonObject toJson() const;
    // Only "daily" and "weekly" count as keys; other keys are ignored, here
    // and in the nested object. No range check.
    static std::expected<Schedule, DecodingError> fromJson(const QJsonValue& value);
};
