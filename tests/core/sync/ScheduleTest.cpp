/*
 * Checks when a daily or weekly schedule falls due and how it is written to and read from JSON.
 * Table rows hold times as text, which the helpers turn into UTC instants; the schedule gets those
 * together with a zone and answers in UTC. Searches go strictly forward from an instant, or back
 * from it with the instant included, and the due check weighs a last run against now. Hour, minute
 * and weekday are not checked when a schedule is built or decoded, so values out of range surface
 * in the searches as no date.
 */
#include "core/sync/Schedule.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Due = Schedule::Due;

namespace {

// A wall-clock time in the zone ("2024-03-05 09:00[:ss]"), as a UTC instant.
QDateTime local(const char* zoneName, const char* text)
{
    const QString wall = QString::fromLatin1(text);
    // "2024-03-05 09:00" has 16 characters, so anything longer must carry seconds.
    QDateTime date = QDateTime::fromString(wall, wall.size() > 16 ? u"yyyy-MM-dd HH:mm:ss"_s : u"yyyy-MM-dd HH:mm"_s);
    // The parsed value is in the machine's own zone. Its date and time parts are put together
    // again in the named zone, so the same wall clock reading gives that zone's instant.
    date = QDateTime(date.date(), date.time(), QTimeZone(zoneName));
    EXPECT_TRUE(date.isValid()) << text;
    return date.toUTC();
}

// The text names its own offset, so a row can tell apart two equal wall times: in New York's
// autumn change 01:30 is first 05:30Z, then 06:30Z.
QDateTime utc(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

// lastRun and now are wall times in the row's zone as well.
struct DueCase {
    const char* what;
    const char* zone;
    Schedule schedule;
    const char* lastRun;
    const char* now;
    Due::Kind expected;
    const char* scheduled; // local; nullptr for notYet
};

} // namespace

TEST(Schedule, DueAnswersOneRunForTheLatestOccurrence)
{
    const Schedule nine = Schedule::daily(9, 0);
    // Lateness is measured from the first missed occurrence, with a limit of 7 days. After a run
    // on 6 May at 10:00 the first miss is 7 May 09:00: on 14 May at 09:00 that is exactly 7 days
    // and still runs, one second later it is tooLate. Both answers carry the latest occurrence, 14
    // May 09:00, not the first miss. A run exactly at an occurrence counts as having served it.
    const DueCase cases[] = {
        {"before the time", "Europe/Berlin", nine, "2024-05-13 10:00", "2024-05-14 08:59", Due::Kind::notYet, nullptr},
        {"at the time", "Europe/Berlin", nine, "2024-05-13 10:00", "2024-05-14 09:00", Due::Kind::run, "2024-05-14 09:00"},
        {"ran exactly at an occurrence", "Europe/Berlin", nine, "2024-05-14 09:00", "2024-05-14 23:00", Due::Kind::notYet,
         nullptr},
        {"first miss 7 days 3 hours back", "Europe/Berlin", nine, "2024-05-06 10:00", "2024-05-14 12:00",
         Due::Kind::tooLate, "2024-05-14 09:00"},
        {"first miss exactly the late limit back", "Europe/Berlin", nine, "2024-05-06 10:00", "2024-05-14 09:00",
         Due::Kind::run, "2024-05-14 09:00"},
        {"one second over the late limit", "America/New_York", nine, "2024-05-06 10:00", "2024-05-14 09:00:01",
         Due::Kind::tooLate, "2024-05-14 09:00"},
        {"weekly on Monday", "America/New_York", Schedule::weekly(2, 18, 30), "2024-05-06 18:31", "2024-05-15 12:00",
         Due::Kind::run, "2024-05-13 18:30"},
        {"weekly, not yet", "Europe/Berlin", Schedule::weekly(2, 18, 30), "2024-05-13 18:31", "2024-05-19 12:00",
         Due::Kind::notYet, nullptr},
        {"last run later than now", "Europe/Berlin", nine, "2024-05-15 10:00", "2024-05-14 12:00", Due::Kind::notYet,
         nullptr},
        {"hour out of its domain", "Europe/Berlin", Schedule::daily(24, 0), "2024-05-01 10:00", "2024-05-14 12:00",
         Due::Kind::notYet, nullptr},
        {"weekday out of its domain", "Europe/Berlin", Schedule::weekly(8, 9, 0), "2024-05-01 10:00", "2024-05-14 12:00",
         Due::Kind::notYet, nullptr},
    };
    for (const DueCase& c : cases) {
        const QTimeZone zone(c.zone);
        // A notYet answer carries a null date, which the comparison checks along with the kind.
        const Due expected{c.expected, c.scheduled ? local(c.zone, c.scheduled) : QDateTime()};
        EXPECT_EQ(c.schedule.due(local(c.zone, c.lastRun), local(c.zone, c.now), zone), expected) << c.what;
    }
}

// The wall times a daylight-saving change skips or repeats.
TEST(Schedule, DaylightSavingChanges)
{
    struct Case {
        const char* what;
        const char* zone;
        Schedule schedule;
        const char* after; // UTC
        const char* next;  // UTC
    };
    // In spring Berlin has no 02:30 on 31 March, so the run moves to the jump itself, 01:00Z, and
    // the next day's 02:30 CEST is 00:30Z. In autumn 02:30 comes at 00:30Z and again at 01:30Z;
    // the first counts, and the search from there goes on to 28 October, 02:30 CET, which is
    // 01:30Z.
    const Case cases[] = {
        // Berlin: 2024-03-31 02:00 CET becomes 03:00 CEST; 2024-10-27 03:00 CEST becomes 02:00 CET.
        {"skipped time runs when the clocks jump", "Europe/Berlin", Schedule::daily(2, 30), "2024-03-30T12:00:00Z",
         "2024-03-31T01:00:00Z"},
        {"the day after the jump", "Europe/Berlin", Schedule::daily(2, 30), "2024-03-31T01:00:00Z",
         "2024-04-01T00:30:00Z"},
        {"a time after the gap is unchanged", "Europe/Berlin", Schedule::daily(3, 30), "2024-03-30T12:00:00Z",
         "2024-03-31T01:30:00Z"},
        {"repeated time: the first of the two", "Europe/Berlin", Schedule::daily(2, 30), "2024-10-26T12:00:00Z",
         "2024-10-27T00:30:00Z"},
        {"repeated time runs once", "Europe/Berlin", Schedule::daily(2, 30), "2024-10-27T00:30:00Z",
         "2024-10-28T01:30:00Z"},
        {"weekly on the day of the jump", "Europe/Berlin", Schedule::weekly(1, 2, 15), "2024-03-25T00:00:00Z",
         "2024-03-31T01:00:00Z"},
        // New York: 2024-03-10 02:00 EST becomes 03:00 EDT; 2024-11-03 02:00 EDT becomes 01:00 EST.
        {"skipped time runs when the clocks jump", "America/New_York", Schedule::daily(2, 30), "2024-03-09T12:00:00Z",
         "2024-03-10T07:00:00Z"},
        {"repeated time: the first of the two", "America/New_York", Schedule::daily(1, 30), "2024-11-02T12:00:00Z",
         "2024-11-03T05:30:00Z"},
        {"repeated time runs once", "America/New_York", Schedule::daily(1, 30), "2024-11-03T05:30:00Z",
         "2024-11-04T06:30:00Z"},
        {"between the two occurrences", "America/New_York", Schedule::daily(1, 30), "2024-11-03T06:00:00Z",
         "2024-11-04T06:30:00Z"},
    };
    for (const Case& c : cases) {
        const QTimeZone zone(c.zone);
        EXPECT_EQ(c.schedule.nextDate(utc(c.after), zone), utc(c.next)) << c.what << " in " << c.zone;
        // The latest occurrence at the next date is that date itself.
        EXPECT_EQ(c.schedule.latestOccurrence(utc(c.next), zone), utc(c.next)) << c.what << " in " << c.zone;
    }

    // On the autumn day a job that last ran the day before is due once, at the first 02:30.
    const QTimeZone berlin("Europe/Berlin");
    const Schedule early = Schedule::daily(2, 30);
    EXPECT_EQ(early.due(utc("2024-10-26T12:00:00Z"), utc("2024-10-27T00:30:00Z"), berlin),
              Due::run(utc("2024-10-27T00:30:00Z")));
    // 01:30Z is the second 02:30 of that night; the run at the first one already covers it.
    EXPECT_EQ(early.due(utc("2024-10-27T00:30:00Z"), utc("2024-10-27T01:30:00Z"), berlin), Due::notYet());
}

TEST(Schedule, OccurrenceSearches)
{
    const QTimeZone berlin("Europe/Berlin");
    const Schedule nine = Schedule::daily(9, 0);
    // Strictly after, and at or before.
    EXPECT_EQ(nine.nextDate(local("Europe/Berlin", "2024-05-14 09:00"), berlin), local("Europe/Berlin", "2024-05-15 09:00"));
    // An occurrence exactly at the given instant is the answer here, where nextDate moves on to
    // the following day. One second earlier the answer falls back a day.
    EXPECT_EQ(nine.latestOccurrence(local("Europe/Berlin", "2024-05-14 09:00"), berlin),
              local("Europe/Berlin", "2024-05-14 09:00"));
    EXPECT_EQ(nine.latestOccurrence(local("Europe/Berlin", "2024-05-14 08:59:59"), berlin),
              local("Europe/Berlin", "2024-05-13 09:00"));
    // Weekday 1 is Sunday, 7 Saturday.
    EXPECT_EQ(Schedule::weekly(1, 9, 0).nextDate(local("Europe/Berlin", "2024-05-14 09:00"), berlin),
              local("Europe/Berlin", "2024-05-19 09:00"));
    // 14 May 2024 is a Tuesday, weekday 3, so the Saturday before it is the 11th, and weekday 3
    // asked at 08:00 is still to come that same day.
    EXPECT_EQ(Schedule::weekly(7, 9, 0).latestOccurrence(local("Europe/Berlin", "2024-05-14 09:00"), berlin),
              local("Europe/Berlin", "2024-05-11 09:00"));
    EXPECT_EQ(Schedule::weekly(3, 9, 0).nextDate(local("Europe/Berlin", "2024-05-14 08:00"), berlin),
              local("Europe/Berlin", "2024-05-14 09:00"));

    // Values outside the domains have no date.
    const QDateTime now = local("Europe/Berlin", "2024-05-14 09:00");
    // Such values are not carried over into a neighbouring time: 9:60 does not become 10:00.
    for (const Schedule& outside : {Schedule::daily(-1, 0), Schedule::daily(9, 60), Schedule::weekly(0, 9, 0),
                                    Schedule::weekly(8, 9, 0)}) {
        EXPECT_EQ(outside.nextDate(now, berlin), std::nullopt);
        EXPECT_EQ(outside.latestOccurrence(now, berlin), std::nullopt);
    }
}

TEST(Schedule, Equality)
{
    EXPECT_NE(Schedule::daily(9, 0), Schedule::weekly(1, 9, 0));
    EXPECT_NE(Schedule::daily(9, 0), Schedule::daily(9, 1));
    EXPECT_NE(Schedule::weekly(1, 9, 0), Schedule::weekly(2, 9, 0));
    // A daily schedule has no weekday.
    Schedule stray = Schedule::daily(9, 0);
    stray.weekday = 5;
    EXPECT_EQ(stray, Schedule::daily(9, 0));
}

TEST(Schedule, JsonForm)
{
    using Error = Schedule::DecodingError;
    // Text that does not parse as JSON would give an empty object here and so end in the same
    // error as "{}".
    const auto decode = [](const char* text) {
        return Schedule::fromJson(QJsonDocument::fromJson(QByteArray(text)).object());
    };

    EXPECT_EQ(decode(R"({"daily": {"hour": 9, "minute": 30}})"), Schedule::daily(9, 30));
    EXPECT_EQ(Schedule::daily(9, 30).toJson(), QJsonDocument::fromJson(R"({"daily": {"hour": 9, "minute": 30}})").object());
    EXPECT_EQ(Schedule::weekly(2, 18, 0).toJson(),
              QJsonDocument::fromJson(R"({"weekly": {"weekday": 2, "hour": 18, "minute": 0}})").object());
    // Unknown keys are ignored both inside the weekly object and beside it, so "note" does not
    // count towards the one key expected.
    EXPECT_EQ(decode(R"({"weekly": {"weekday": 2, "hour": 18, "minute": 0, "second": 4}, "note": 1})"),
              Schedule::weekly(2, 18, 0));
    EXPECT_EQ(decode(R"({"daily": {"hour": 99, "minute": -5}})"), Schedule::daily(99, -5)); // no range check

    const Error wrongKeys{Error::Kind::typeMismatch, QString(), u"Invalid number of keys found, expected one."_s};
    // None, two, and a single unknown key give the same error: what counts is how many of daily
    // and weekly are present.
    for (const char* text : {"{}", R"({"daily": {"hour": 9, "minute": 0}, "weekly": {"weekday": 1, "hour": 9, "minute": 0}})",
                             R"({"monthly": {"day": 1}})"})
        EXPECT_EQ(decode(text), std::unexpected(wrongKeys)) << text;

    struct Case {
        const char* text;
        Error::Kind kind;
        const char* key;
    };
    // A null counts as a missing key, while a string or a fraction is a type mismatch and is
    // neither converted nor rounded. The key names the innermost place that failed, so {"daily":
    // 9} reports daily itself.
    const Case failures[] = {
        {R"({"daily": {"hour": 9}})", Error::Kind::keyNotFound, "minute"},
        {R"({"weekly": {"hour": 9, "minute": 0}})", Error::Kind::keyNotFound, "weekday"},
        {R"({"daily": {"hour": "9", "minute": 0}})", Error::Kind::typeMismatch, "hour"},
        {R"({"daily": {"hour": 9.5, "minute": 0}})", Error::Kind::typeMismatch, "hour"},
        {R"({"daily": {"hour": 9, "minute": null}})", Error::Kind::keyNotFound, "minute"},
        {R"({"daily": 9})", Error::Kind::typeMismatch, "daily"},
    };
    for (const Case& c : failures) {
        const auto decoded = decode(c.text);
        // Must stop the test here, because error() may not be called on a result that holds a
        // value.
        ASSERT_FALSE(decoded.has_value()) << c.text;
        EXPECT_EQ(decoded.error().kind, c.kind) << c.text;
        EXPECT_EQ(decoded.error().key, QString::fromLatin1(c.key)) << c.text;
    }
    // A value that is not an object at all is an error too.
    EXPECT_FALSE(Schedule::fromJson(QJsonValue(u"daily"_s)).has_value());
}
