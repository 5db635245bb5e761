/*
 * Decides which snapshots to keep by adding names to one set: the newest few, the pinned ones,
 * then the newest of each calendar bucket inside a window. removable() feeds snapshots through
 * keep(), adds the name from lastGood(), and returns whatever is not in the set. The rules only
 * add names, so their order does not change the result. Calendar arithmetic goes through one ICU
 * calendar that is moved from date to date, so its time must be set before its fields are read.
 */
#include "RetentionPlanner.h"

#include <QLocale>
#include <QTimeZone>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <tuple>

namespace RetentionCalendar {

// Builds a calendar from the settings, or null when ICU cannot create one. Week settings outside 1
// to 7 are clamped, so 0 becomes 1 and 9 becomes 7.
std::unique_ptr<icu::Calendar> make(const RetentionPlanner::Calendar& settings)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(settings.timeZone.constData()));
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, status); // takes the zone
    if (U_FAILURE(status))
        return nullptr;
    // Proleptic Gregorian: no switch to the Julian calendar in the past.
    calendar->setGregorianChange(-std::numeric_limits<double>::max(), status);
    calendar->setFirstDayOfWeek(UCalendarDaysOfWeek(std::clamp(settings.firstWeekday, 1, 7)));
    calendar->setMinimalDaysInFirstWeek(uint8_t(std::clamp(settings.minimalDaysInFirstWeek, 1, 7)));
    return calendar;
}

bool setDate(icu::Calendar& calendar, const QDateTime& date)
{
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(UDate(date.toMSecsSinceEpoch()), status);
    return U_SUCCESS(status);
}

std::optional<QDateTime> dateOf(const icu::Calendar& calendar)
{
    UErrorCode status = U_ZERO_ERROR;
    const UDate time = calendar.getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    // The result is in UTC whatever zone the calendar uses. QDateTime compares instants, so it can
    // still be compared with dates in other zones.
    return QDateTime::fromMSecsSinceEpoch(qint64(time), QTimeZone::utc());
}

int field(const icu::Calendar& calendar, UCalendarDateFields which)
{
    UErrorCode status = U_ZERO_ERROR;
    return calendar.get(which, status);
}

// Moves a set calendar to the start of the day, week or month it stands in.
bool toBucketStart(icu::Calendar& calendar, RetentionPlanner::Component component)
{
    UErrorCode status = U_ZERO_ERROR;
    if (component == RetentionPlanner::Component::month) {
        calendar.set(UCAL_DATE, 1);
    } else if (component == RetentionPlanner::Component::weekOfYear) {
        // Days since the first day of the week; adding 7 keeps the remainder from going negative.
        // With Monday first (2), a Sunday (1) gives (1 - 2 + 7) % 7 = 6 days back, and a Monday
        // gives 0.
        const int back = (field(calendar, UCAL_DAY_OF_WEEK) - int(calendar.getFirstDayOfWeek(status)) + 7) % 7;
        calendar.add(UCAL_DATE, -back, status);
    }
    // Cleared after the move in days, so the result is midnight of the day arrived at. set() only
    // records the new fields; the getTime() below makes the calendar work out the time and reports
    // a failure in status.
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
    (void)calendar.getTime(status);
    return U_SUCCESS(status);
}

using Key = std::tuple<int, int, int>;

// Names the bucket a set calendar stands in; two dates share a bucket exactly when their keys are
// equal. Keys of different components must not be mixed in one set, since a month and a week can
// give the same numbers.
Key keyOf(icu::Calendar& calendar, RetentionPlanner::Component component)
{
    switch (component) {
    case RetentionPlanner::Component::day:
        return {field(calendar, UCAL_EXTENDED_YEAR), field(calendar, UCAL_MONTH), field(calendar, UCAL_DATE)};
    case RetentionPlanner::Component::weekOfYear:
        // The year here is the one the week belongs to, not the one of the date. With Monday first
        // and at least 4 days in the first week, 30 December 2024 and 1 January 2025 both give
        // {2025, 1, 0}; the plain year would split that week in two.
        return {field(calendar, UCAL_YEAR_WOY), field(calendar, UCAL_WEEK_OF_YEAR), 0};
    case RetentionPlanner::Component::month:
        return {field(calendar, UCAL_EXTENDED_YEAR), field(calendar, UCAL_MONTH), 0};
    }
    return {};
}

} // namespace RetentionCalendar

namespace RetentionPlanner {

// Falls back to UTC when the system names no zone, and to the default week rules when ICU has no
// calendar for the locale. A German locale, for example, gives Monday (2) and 4 days.
Calendar Calendar::current()
{
    Calendar out;
    out.timeZone = QTimeZone::systemTimeZoneId();
    if (out.timeZone.isEmpty())
        out.timeZone = "UTC";
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(QLocale::system().name().toUtf8().constData());
    std::unique_ptr<icu::Calendar> regional(icu::Calendar::createInstance(locale, status));
    if (U_SUCCESS(status) && regional) {
        out.firstWeekday = int(regional->getFirstDayOfWeek(status));
        out.minimalDaysInFirstWeek = int(regional->getMinimalDaysInFirstWeek());
    }
    return out;
}

// When any calendar step fails, the date comes back unchanged, so a caller cannot tell that case
// from a date already at its start.
QDateTime bucketStart(const QDateTime& date, Component component, const Calendar& settings)
{
    const auto calendar = RetentionCalendar::make(settings);
    if (!calendar || !RetentionCalendar::setDate(*calendar, date) || !RetentionCalendar::toBucketStart(*calendar, component))
        return date;
    return RetentionCalendar::dateOf(*calendar).value_or(date);
}

QSet<QString> keep(const QList<Candidate>& candidates, const BackupTask::Retention& retention, const QDateTime& now,
                   const Calendar& settings)
{
    QList<Candidate> sorted = candidates;
    // Newest first, which the rest relies on: the count takes the front of the list, and the first
    // candidate met in a bucket is its newest. Equal dates stay in the order given.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Candidate& a, const Candidate& b) { return a.date > b.date; });
    QSet<QString> kept;
    const qint64 newest = std::max<qint64>(retention.keepLast, 1);
    for (qsizetype i = 0; i < sorted.size() && i < newest; ++i)
        kept.insert(sorted[i].name);
    for (const Candidate& candidate : sorted)
        if (candidate.pinned)
            kept.insert(candidate.name);

    const auto calendar = RetentionCalendar::make(settings);
    // Without a calendar the count and the pins still hold; only the day, week and month rules are
    // skipped.
    if (!calendar)
        return kept;
    const auto rule = [&](qint64 count, UCalendarDateFields unit, Component component) {
        if (count < 1 || count - 1 > std::numeric_limits<int32_t>::max())
            return;
        UErrorCode status = U_ZERO_ERROR;
        if (!RetentionCalendar::setDate(*calendar, now))
            return;
        // The window includes the current bucket, hence count - 1. With daily = 3 and now 10 March
        // 15:00, this goes to 8 March 15:00 and toBucketStart() to 8 March 00:00.
        calendar->add(unit, -int32_t(count - 1), status);
        if (U_FAILURE(status) || !RetentionCalendar::toBucketStart(*calendar, component))
            return;
        const std::optional<QDateTime> windowStart = RetentionCalendar::dateOf(*calendar);
        if (!windowStart || !windowStart->isValid())
            return;
        // Starts empty for each rule and is filled from all candidates, including those already
        // kept. The rules therefore overlap instead of adding up: with one snapshot a day,
        // keepLast = 3 and daily = 3 keep the same three.
        std::set<RetentionCalendar::Key> seen;
        for (const Candidate& candidate : sorted) {
            // There is no upper bound, so a candidate dated after now also claims the bucket of
            // its own date.
            if (candidate.date < *windowStart || !RetentionCalendar::setDate(*calendar, candidate.date))
                continue;
            // Only the first candidate of a bucket is inserted. Of 9 March 20:00 and 9 March
            // 08:00, the daily rule keeps the first and passes over the second.
            if (seen.insert(RetentionCalendar::keyOf(*calendar, component)).second)
                kept.insert(candidate.name);
        }
    };
    rule(retention.daily, UCAL_DATE, Component::day);
    rule(retention.weekly, UCAL_WEEK_OF_YEAR, Component::weekOfYear);
    rule(retention.monthly, UCAL_MONTH, Component::month);
    return kept;
}

QList<Snapshot> removable(const QList<Snapshot>& snapshots, const BackupTask::Retention& retention,
                          const QDateTime& now, const Calendar& calendar)
{
    QList<Candidate> candidates;
    candidates.reserve(snapshots.size());
    for (const Snapshot& snapshot : snapshots)
        candidates.append(Candidate{snapshot.name, snapshot.date, snapshot.info && snapshot.info->pinned});
    QSet<QString> kept = keep(candidates, retention, now, calendar);

    // Added after keep() so that it holds against any counts. With keepLast = 1 and a newest
    // snapshot that records failed files, this also keeps the latest earlier one without failures.
    if (const std::optional<QString> protectedName = lastGood(snapshots, now))
        kept.insert(*protectedName);

    QList<Snapshot> out;
    for (const Snapshot& snapshot : snapshots)
        if (!kept.contains(snapshot.name))
            out.append(snapshot);
    std::stable_sort(out.begin(), out.end(), [](const Snapshot& a, const Snapshot& b) { return a.date < b.date; });
    return out;
}

// Makes one pass and needs no sorted input. Of equal dates the first in the list wins, as only a
// later date replaces the one found.
std::optional<QString> lastGood(const QList<Snapshot>& snapshots, const QDateTime& now)
{
    // One dated after now came from a clock set wrong and is kept by the
    // count anyway; the one before it is the last good one then.
    const Snapshot* beforeNow = nullptr;
    const Snapshot* any = nullptr;
    for (const Snapshot& snapshot : snapshots) {
        if (!snapshot.info || snapshot.info->failedFiles != 0)
            continue;
        if (!any || snapshot.date > any->date)
            any = &snapshot;
        if (snapshot.date <= now && (!beforeNow || snapshot.date > beforeNow->date))
            beforeNow = &snapshot;
    }
    if (const Snapshot* found = beforeNow ? beforeNow : any)
        return found->name;
    return std::nullopt;
}

} // namespace RetentionPlanner
