#include "Schedule.h"

#include "core/platform/JsonStore.h"

#include <QTimeZone>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 secondsPerDay = 86'400;
// Further than any zone's offset from UTC: the window in which the instants
// of one local time of day are looked for.
constexpr qint64 offsetWindow = 15 * 3600;
// Days searched: a weekly time recurs within 8 local days, whatever a
// daylight-saving change does to the day it falls on.
constexpr qint64 searchDays = 9;

bool inDomain(const Schedule& schedule)
{
    if (schedule.hour < 0 || schedule.hour > 23 || schedule.minute < 0 || schedule.minute > 59)
        return false;
    return schedule.kind == Schedule::Kind::daily || (schedule.weekday >= 1 && schedule.weekday <= 7);
}

// 1 is Sunday … 7 Saturday.
qint64 weekdayNumber(const QDate& date)
{
    return date.dayOfWeek() % 7 + 1;
}

// Seconds since 1970 of a local wall time read as if it were UTC.
qint64 wallSeconds(const QDate& date, qint64 hour, qint64 minute)
{
    return QDateTime(date, QTime(0, 0), Qt::UTC).toSecsSinceEpoch() + hour * 3600 + minute * 60;
}

int offsetAt(const QTimeZone& zone, qint64 utcSeconds)
{
    return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::UTC));
}

// The instant a local wall time stands for in the zone: its first occurrence
// when the time is repeated, the end of the gap when a change skips it.
qint64 resolveWallTime(const QTimeZone& zone, qint64 wall)
{
    const qint64 from = wall - offsetWindow;
    const qint64 to = wall + offsetWindow;
    // The stretches of constant offset around the wall time, as
    // (start instant, offset) in order.
    struct Stretch {
        qint64 start;
        int offset;
    };
    QList<Stretch> stretches{{from, offsetAt(zone, from)}};
    if (zone.hasTransitions()) {
        const auto transitions = zone.transitions(QDateTime::fromSecsSinceEpoch(from + 1, Qt::UTC),
                                                  QDateTime::fromSecsSinceEpoch(to, Qt::UTC));
        for (const QTimeZone::OffsetData& transition : transitions)
            stretches.append({transition.atUtc.toSecsSinceEpoch(), transition.offsetFromUtc});
    }
    for (qsizetype i = 0; i < stretches.size(); ++i) {
        const qint64 end = i + 1 < stretches.size() ? stretches[i + 1].start : to;
        const qint64 instant = wall - stretches[i].offset;
        if (instant >= stretches[i].start && instant < end)
            return instant; // the earliest stretch that holds it: the first occurrence
    }
    // No stretch holds it: a change skipped it. The first time after the gap
    // is the change itself.
    for (qsizetype i = 1; i < stretches.size(); ++i) {
        const qint64 change = stretches[i].start;
        if (change + stretches[i - 1].offset <= wall && wall < change + stretches[i].offset)
            return change;
    }
    return wall - stretches.constLast().offset;
}

// The instants of the schedule on the local days from `first` on, `days` of them.
QList<qint64> occurrences(const Schedule& schedule, const QTimeZone& zone, const QDate& first, qint64 days)
{
    QList<qint64> instants;
    for (qint64 day = 0; day < days; ++day) {
        const QDate date = first.addDays(day);
        if (schedule.kind == Schedule::Kind::weekly && weekdayNumber(date) != schedule.weekday)
            continue;
        instants.append(resolveWallTime(zone, wallSeconds(date, schedule.hour, schedule.minute)));
    }
    return instants;
}

QDate localDate(const QDateTime& date, const QTimeZone& zone)
{
    return date.toTimeZone(zone).date();
}

QDateTime utcDate(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

std::optional<qint64> integerField(const QJsonObject& object, const QString& key,
                                   std::optional<Schedule::DecodingError>& error)
{
    if (error)
        return std::nullopt;
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        error = Schedule::DecodingError{Schedule::DecodingError::Kind::keyNotFound, key,
                                        u"No value associated with key \"%1\"."_s.arg(key)};
        return std::nullopt;
    }
    std::optional<qint64> number = JsonStore::wholeNumber(value);
    if (!number)
        error = Schedule::DecodingError{Schedule::DecodingError::Kind::typeMismatch, key,
                                        u"Expected an integer for key \"%1\"."_s.arg(key)};
    return number;
}

} // namespace

bool Schedule::operator==(const Schedule& other) const
{
    if (kind != other.kind || hour != other.hour || minute != other.minute)
        return false;
    return kind == Kind::daily || weekday == other.weekday;
}

std::optional<QDateTime> Schedule::nextDate(const QDateTime& after, const QTimeZone& zone) const
{
    if (!inDomain(*this) || !after.isValid() || !zone.isValid())
        return std::nullopt;
    const qint64 afterMs = after.toMSecsSinceEpoch();
    std::optional<qint64> best;
    for (const qint64 instant : occurrences(*this, zone, localDate(after, zone).addDays(-1), searchDays + 1))
        if (instant * 1000 > afterMs && (!best || instant < *best))
            best = instant;
    return best ? std::optional(utcDate(*best)) : std::nullopt;
}

std::optional<QDateTime> Schedule::latestOccurrence(const QDateTime& notAfter, const QTimeZone& zone) const
{
    if (!inDomain(*this) || !notAfter.isValid() || !zone.isValid())
        return std::nullopt;
    const qint64 limitMs = notAfter.toMSecsSinceEpoch();
    std::optional<qint64> best;
    for (const qint64 instant : occurrences(*this, zone, localDate(notAfter, zone).addDays(-searchDays), searchDays + 2))
        if (instant * 1000 <= limitMs && (!best || instant > *best))
            best = instant;
    return best ? std::optional(utcDate(*best)) : std::nullopt;
}

Schedule::Due Schedule::due(const QDateTime& lastRun, const QDateTime& now, const QTimeZone& zone) const
{
    const std::optional<QDateTime> next = nextDate(lastRun, zone);
    if (!next || *next > now)
        return Due::notYet();
    const std::optional<QDateTime> scheduled = latestOccurrence(now, zone);
    if (!scheduled)
        return Due::notYet();
    const qint64 lateMs = next->msecsTo(now);
    return lateMs > lateLimit * 1000 ? Due::tooLate(*scheduled) : Due::run(*scheduled);
}

QJsonObject Schedule::toJson() const
{
    QJsonObject fields{{u"hour"_s, hour}, {u"minute"_s, minute}};
    if (kind == Kind::daily)
        return QJsonObject{{u"daily"_s, fields}};
    fields.insert(u"weekday"_s, weekday);
    return QJsonObject{{u"weekly"_s, fields}};
}

std::expected<Schedule, Schedule::DecodingError> Schedule::fromJson(const QJsonValue& value)
{
    const DecodingError wrongKeys{DecodingError::Kind::typeMismatch, QString(),
                                  u"Invalid number of keys found, expected one."_s};
    if (!value.isObject())
        return std::unexpected(DecodingError{DecodingError::Kind::typeMismatch, QString(),
                                             u"Expected to decode a dictionary."_s});
    const QJsonObject object = value.toObject();
    const bool isDaily = object.contains(u"daily"_s);
    const bool isWeekly = object.contains(u"weekly"_s);
    if (isDaily == isWeekly)
        return std::unexpected(wrongKeys);
    const QString caseKey = isDaily ? u"daily"_s : u"weekly"_s;
    const QJsonValue nested = object.value(caseKey);
    if (!nested.isObject())
        return std::unexpected(DecodingError{DecodingError::Kind::typeMismatch, caseKey,
                                             u"Expected to decode a dictionary for key \"%1\"."_s.arg(caseKey)});
    const QJsonObject fields = nested.toObject();
    std::optional<DecodingError> error;
    Schedule schedule;
    schedule.kind = isDaily ? Kind::daily : Kind::weekly;
    if (!isDaily)
        schedule.weekday = integerField(fields, u"weekday"_s, error).value_or(1);
    schedule.hour = integerField(fields, u"hour"_s, error).value_or(0);
    schedule.minute = integerField(fields, u"minute"_s, error).value_or(0);
    if (error)
        return std::unexpected(*error);
    return schedule;
}
