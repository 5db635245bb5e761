// Which snapshots retention keeps and which it offers to remove.
#include "core/backup/RetentionPlanner.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using RetentionPlanner::Calendar;
using RetentionPlanner::Component;

// The texts end in Z, so the result does not depend on the time zone of the machine that runs the
// tests.
QDateTime at(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

struct Item {
    const char* date;
    // Reaches the snapshot only when failedFiles is 0 or more, since both values travel in the
    // same info.
    bool pinned = false;
    int failedFiles = 0; // -1: no manifest
};

// Keeps the order of the items, so a case can hand the planner snapshots that are not sorted by
// date.
QList<Snapshot> snapshotsOf(const QList<Item>& items)
{
    QList<Snapshot> out;
    for (const Item& item : items) {
        // The date text doubles as the name, which lets a case list the snapshots it expects by
        // their dates.
        Snapshot snapshot{QString::fromLatin1(item.date), QUrl(), at(item.date), std::nullopt};
        // A negative count leaves info empty, which is not the same as a manifest with 0 failed
        // files: the "dated after now" case needs snapshots that cannot count as the last complete
        // one.
        if (item.failedFiles >= 0) {
            SnapshotInfo info;
            info.pinned = item.pinned;
            info.failedFiles = item.failedFiles;
            snapshot.info = info;
        }
        out.append(snapshot);
    }
    return out;
}

// A snapshot stays as soon as one rule keeps it: a count, its pin, or being the newest complete
// one not dated after now. With R{1, 0, 0, 0} and snapshots of 2027-01-01, 2026-05-10 and
// 2026-05-09, the first stays as the newest and the second as the last complete one, so only the
// third goes.
TEST(RetentionPlanner, Removable)
{
    // The second value is the first day of the week, 1 for Sunday and 2 for Monday. Three weeks
    // back from 2026-05-20 start on May 17, 10 and 3 with Sunday, so May 10 and May 9 fall in
    // different weeks and both stay. With Monday they start on May 18, 11 and 4, the two share the
    // last week, and only the later one is kept.
    const Calendar sunday{"UTC", 1, 1};
    const Calendar monday{"UTC", 2, 4};
    using R = BackupTask::Retention;
    const struct {
        const char* name;
        QList<Item> snapshots;
        // The counts are, in order, the newest snapshots, days, weeks and months to keep. The
        // current period is the first one counted: two months back from May 31 are May and April,
        // so March 31 goes.
        R retention;
        const char* now;
        Calendar calendar;
        QStringList removable;
    } cases[] = {
        {"none", {}, R{}, "2026-05-10T12:00:00Z", sunday, {}},
        {"a single one with all counts 0", {{"2026-05-01T10:00:00Z"}}, R{0, 0, 0, 0}, "2026-05-10T12:00:00Z", sunday, {}},
        {"keep the last three",
         {{"2026-05-05T10:00:00Z"}, {"2026-05-01T10:00:00Z"}, {"2026-05-03T10:00:00Z"}, {"2026-05-02T10:00:00Z"},
          {"2026-05-04T10:00:00Z"}},
         R{3, 0, 0, 0}, "2026-05-10T12:00:00Z", sunday,
         {u"2026-05-01T10:00:00Z"_s, u"2026-05-02T10:00:00Z"_s}},
        {"pinned stays", {{"2026-05-05T10:00:00Z"}, {"2020-01-01T10:00:00Z", true}}, R{1, 0, 0, 0}, "2026-05-10T12:00:00Z",
         sunday, {}},
        {"unpinned goes", {{"2026-05-05T10:00:00Z"}, {"2020-01-01T10:00:00Z", false}}, R{1, 0, 0, 0},
         "2026-05-10T12:00:00Z", sunday, {u"2020-01-01T10:00:00Z"_s}},
        {"daily 1 is today only",
         {{"2026-05-10T08:00:00Z"}, {"2026-05-10T07:00:00Z"}, {"2026-05-09T22:00:00Z"}}, R{0, 1, 0, 0},
         "2026-05-10T12:00:00Z", sunday, {u"2026-05-09T22:00:00Z"_s, u"2026-05-10T07:00:00Z"_s}},
        {"daily keeps the later of one day",
         {{"2026-05-10T08:00:00Z"}, {"2026-05-09T20:00:00Z"}, {"2026-05-09T10:00:00Z"}, {"2026-05-01T10:00:00Z"}},
         R{1, 7, 0, 0}, "2026-05-10T12:00:00Z", sunday, {u"2026-05-01T10:00:00Z"_s, u"2026-05-09T10:00:00Z"_s}},
        // 2026-05-09 is a Saturday.
        {"Sunday starts the week",
         {{"2026-05-20T08:00:00Z"}, {"2026-05-10T08:00:00Z"}, {"2026-05-09T08:00:00Z"}}, R{1, 0, 3, 0},
         "2026-05-20T12:00:00Z", sunday, {}},
        {"Monday starts the week",
         {{"2026-05-20T08:00:00Z"}, {"2026-05-10T08:00:00Z"}, {"2026-05-09T08:00:00Z"}}, R{1, 0, 3, 0},
         "2026-05-20T12:00:00Z", monday, {u"2026-05-09T08:00:00Z"_s}},
        {"a week across the new year is one week",
         {{"2027-01-01T08:00:00Z"}, {"2026-12-29T08:00:00Z"}}, R{0, 0, 1, 0}, "2027-01-01T12:00:00Z", monday,
         {u"2026-12-29T08:00:00Z"_s}},
        {"back by months from the 31st",
         {{"2026-05-31T08:00:00Z"}, {"2026-04-01T08:00:00Z"}, {"2026-03-31T08:00:00Z"}}, R{1, 0, 0, 2},
         "2026-05-31T12:00:00Z", sunday, {u"2026-03-31T08:00:00Z"_s}},
        {"a count beyond the calendar keeps nothing by its rule",
         {{"2026-05-10T08:00:00Z"}, {"2026-05-09T08:00:00Z"}}, R{1, 5'000'000'000, 0, 0}, "2026-05-10T12:00:00Z",
         sunday, {u"2026-05-09T08:00:00Z"_s}},
        {"negative counts",
         {{"2026-05-10T08:00:00Z"}, {"2026-05-09T08:00:00Z"}}, R{-3, -1, -1, -1}, "2026-05-10T12:00:00Z", sunday,
         {u"2026-05-09T08:00:00Z"_s}},
        {"dated after now counts as newest",
         {{"2027-01-01T08:00:00Z", false, -1}, {"2026-05-10T08:00:00Z", false, -1}}, R{1, 0, 0, 0},
         "2026-05-10T12:00:00Z", sunday, {u"2026-05-10T08:00:00Z"_s}},
        // A clock set ahead once must not cost the last complete snapshot.
        {"the last good snapshot stays",
         {{"2027-01-01T08:00:00Z"}, {"2026-05-10T08:00:00Z"}, {"2026-05-09T08:00:00Z"}}, R{1, 0, 0, 0},
         "2026-05-10T12:00:00Z", sunday, {u"2026-05-09T08:00:00Z"_s}},
        {"but only a complete one",
         {{"2026-05-10T08:00:00Z", false, 2}, {"2026-05-09T08:00:00Z"}, {"2026-05-08T08:00:00Z"}}, R{1, 0, 0, 0},
         "2026-05-10T12:00:00Z", sunday, {u"2026-05-08T08:00:00Z"_s}},
    };
    for (const auto& test : cases) {
        QStringList names;
        // The result is compared in order, oldest first, however the case lists its snapshots.
        for (const Snapshot& snapshot : RetentionPlanner::removable(snapshotsOf(test.snapshots), test.retention,
                                                                    at(test.now), test.calendar))
            names.append(snapshot.name);
        EXPECT_EQ(names, test.removable) << test.name;
    }
}

// A bucket starts at local midnight of the calendar's zone. In the Berlin case 01:30 UTC is 03:30
// local summer time on May 13, and that day began at 22:00 UTC on May 12.
TEST(RetentionPlanner, BucketStarts)
{
    const struct {
        const char* date;
        Component component;
        Calendar calendar;
        const char* start;
    } cases[] = {
        {"2026-05-13T15:30:00Z", Component::day, {"UTC", 1, 1}, "2026-05-13T00:00:00Z"},
        {"2026-05-13T15:30:00Z", Component::weekOfYear, {"UTC", 1, 1}, "2026-05-10T00:00:00Z"},
        {"2026-05-13T15:30:00Z", Component::weekOfYear, {"UTC", 2, 4}, "2026-05-11T00:00:00Z"},
        {"2026-05-13T15:30:00Z", Component::month, {"UTC", 1, 1}, "2026-05-01T00:00:00Z"},
        {"2026-05-13T01:30:00Z", Component::day, {"Europe/Berlin", 2, 4}, "2026-05-12T22:00:00Z"},
    };
    // QDateTime compares instants, so the start may come back in another zone than the expected
    // UTC time.
    for (const auto& test : cases)
        EXPECT_EQ(RetentionPlanner::bucketStart(at(test.date), test.component, test.calendar), at(test.start))
            << test.date;
}

} // namespace
