// The scheduler's passes over a fixed clock in Berlin: which jobs run, which
// are noted as too late, and what is stored as their last run.
#include "app/schedule/Scheduler.h"

#include "app/organize/OrganizeRules.h"
#include "core/platform/UserDefaults.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <ctime>

using namespace Qt::StringLiterals;

namespace {

// The dates in these tests lie between 1 and 12 March 2026, before summer time begins, so Berlin
// is one hour ahead of UTC throughout: 21:00 here is 20:00 UTC.
const QTimeZone berlin("Europe/Berlin");

// A wall-clock time in Berlin ("2026-03-10 21:00[:ss[.zzz]]").
QDateTime berlinTime(const char* text)
{
    // The length picks the format: 16 characters end at the minutes, 19 at the seconds, and
    // anything longer is read with milliseconds.
    const QString wall = QString::fromLatin1(text);
    const QString format = wall.size() > 19 ? u"yyyy-MM-dd HH:mm:ss.zzz"_s
        : wall.size() > 16                   ? u"yyyy-MM-dd HH:mm:ss"_s
                                             : u"yyyy-MM-dd HH:mm"_s;
    const QDateTime parsed = QDateTime::fromString(wall, format);
    // Only the date and the time of day are taken from the parsed value and then placed in Berlin.
    // Converting the parsed value instead would shift the clock time wherever the local zone
    // differs.
    const QDateTime date(parsed.date(), parsed.time(), berlin);
    EXPECT_TRUE(date.isValid()) << text;
    return date;
}

// The scheduler's clock, zone and job source are replaced, so a test sets the time by assigning
// clock, sets the work by assigning jobs, and makes a pass by calling tick() itself. Nothing waits
// for real time except the timer set up by start().
class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // tzset() makes the C library read TZ again, so local time in this process agrees with the
        // zone given to the scheduler.
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
        scheduler.now = [this] { return clock; };
        scheduler.zone = berlin;
        // The lambda hands out the list as it is at the moment of the call, so a test can change
        // or clear jobs between two passes.
        scheduler.sources.append([this] { return jobs; });
    }

    // A job that counts its runs.
    Scheduler::Job job(const Schedule& schedule)
    {
        // The id is the same for every job made here, so all of a test's jobs share one stored
        // entry and one late notice.
        return {id, u"Photos"_s, schedule, [this] { ++runs; }};
    }

    void storeLastRun(const QString& text) { defaults.setString(Scheduler::lastRunKey(id), text); }
    std::optional<QString> storedLastRun() const { return defaults.stringValue(Scheduler::lastRunKey(id)); }
    // The stored form is UTC with milliseconds: noon and 0.250 seconds in Berlin becomes
    // 2026-03-10T11:00:00.250Z.
    static QString isoText(const QDateTime& date) { return date.toUTC().toString(Qt::ISODateWithMs); }

    // The scheduler is constructed from these defaults, so they must stay declared above it.
    UserDefaults defaults{TestHome::makeScratchFolder(u"scheduler"_s) + u"/defaults.json"_s};
    Scheduler scheduler{defaults};
    QDateTime clock;
    QList<Scheduler::Job> jobs;
    QUuid id = QUuid(u"3F2504E0-4F89-41D3-9A0C-0305E82C3301"_s);
    int runs = 0;
};

TEST_F(SchedulerTest, APassRunsDueJobsOnceAndNotesTheOnesMissedTooLongAgo)
{
    struct Case {
        const char* what = nullptr;
        Schedule schedule{};
        const char* lastRun = nullptr; // a Berlin time; nullptr: no entry
        const char* storedText = nullptr; // stored as it stands instead
        const char* now = nullptr;
        int runs = 0;
        const char* lateNotice = nullptr;
    };
    const Schedule nine = Schedule::daily(21, 0);
    // Weekday 2 is Monday, and both 2 and 9 March 2026 are Mondays.
    const Schedule mondays = Schedule::weekly(2, 18, 30);
    // After three days closed, the times of 8, 9 and 10 March have passed and a single run makes
    // up for them. After nine days nothing runs, and the notice names the newest missed time, 10
    // March 21:00. The age of the last run does not decide this alone: the weekly job last ran ten
    // days ago but still runs, as its first missed time, 9 March 18:30, is under three days old.
    const Case cases[] = {
        {"a new job waits for its next time", nine, nullptr, nullptr, "2026-03-10 21:30", 0, nullptr},
        {"a stored text that is not a date counts as absent", nine, nullptr, "last Tuesday", "2026-03-10 21:30", 0,
         nullptr},
        {"just past its time", nine, "2026-03-09 21:00:20", nullptr, "2026-03-10 21:00:40", 1, nullptr},
        {"a minute after it ran", nine, "2026-03-10 21:00:40", nullptr, "2026-03-10 21:01:40", 0, nullptr},
        {"closed for three days: one run", nine, "2026-03-07 21:00:20", nullptr, "2026-03-10 21:30", 1, nullptr},
        {"closed for nine days: skipped", nine, "2026-03-01 21:00:20", nullptr, "2026-03-10 21:30", 0,
         "2026-03-10 21:00"},
        {"weekly, ran at its time ten days ago", mondays, "2026-03-02 18:30", nullptr, "2026-03-12 12:00", 1, nullptr},
        {"weekly, ran this Monday", mondays, "2026-03-09 18:31", nullptr, "2026-03-12 12:00", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one id, so the previous row's entry has to go. Notices are not reset: the
        // one left by the nine-day row is cleared by the run in the weekly row after it, so the
        // order of these rows matters.
        defaults.remove(Scheduler::lastRunKey(id));
        if (c.lastRun)
            storeLastRun(isoText(berlinTime(c.lastRun)));
        if (c.storedText)
            storeLastRun(QString::fromUtf8(c.storedText));
        jobs = {job(c.schedule)};
        runs = 0;
        clock = berlinTime(c.now);

        scheduler.tick();

        EXPECT_EQ(runs, c.runs);
        // A pass stores its own time when the job ran, when it was noted as late, or when there
        // was no usable entry; otherwise the old entry stays. The job due at 21:00 and run at
        // 21:00:40 is therefore stored as 21:00:40.
        const bool stampsThePass = c.runs > 0 || c.lateNotice || !c.lastRun;
        EXPECT_EQ(storedLastRun(), isoText(stampsThePass ? clock : berlinTime(c.lastRun)));
        if (c.lateNotice)
            EXPECT_EQ(scheduler.lateNotices().value(id), berlinTime(c.lateNotice));
        else
            EXPECT_FALSE(scheduler.lateNotices().contains(id));
    }
}

TEST_F(SchedulerTest, ALateNoticeStaysUntilTheJobRunsAndOutlivesItsSchedule)
{
    int ticks = 0;
    scheduler.tickers.append([&] { ++ticks; });
    storeLastRun(isoText(berlinTime("2026-03-01 21:00:20")));
    jobs = {job(Schedule::daily(21, 0))};

    clock = berlinTime("2026-03-10 21:30");
    // This pass skips the job and stores 21:30 as its last run, so nothing is due at 08:00 the
    // next morning and the notice is left alone.
    scheduler.tick();
    clock = berlinTime("2026-03-11 08:00");
    scheduler.tick();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(scheduler.lateNotices().value(id), berlinTime("2026-03-10 21:00")) << "later passes leave it";

    // The clock stands exactly on the scheduled time, which already counts as due.
    clock = berlinTime("2026-03-11 21:00");
    scheduler.tick();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(scheduler.lateNotices().contains(id)) << "the run clears it";

    // Skipped again, then the schedule is removed: no jobs, the entry and the notice stay.
    storeLastRun(isoText(berlinTime("2026-03-01 21:00:20")));
    clock = berlinTime("2026-03-11 22:00");
    scheduler.tick();
    ASSERT_TRUE(scheduler.lateNotices().contains(id));
    jobs.clear();
    clock = berlinTime("2026-03-12 22:00");
    scheduler.tick();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(scheduler.lateNotices().contains(id));
    // The entry still holds the time of the pass that skipped the job; the later pass without jobs
    // did not touch it.
    EXPECT_EQ(storedLastRun(), isoText(berlinTime("2026-03-11 22:00")));
    EXPECT_EQ(ticks, 5) << "tickers run on every pass, with or without jobs";
}

TEST_F(SchedulerTest, LastRunOfANewJobIsNowAndMarkRunMovesIt)
{
    clock = berlinTime("2026-03-10 12:00:00.250");
    // Asking for the last run also writes: with no entry, the present is stored and returned, so a
    // new job has nothing to catch up on.
    EXPECT_EQ(scheduler.lastRun(id), clock);
    EXPECT_EQ(storedLastRun(), u"2026-03-10T11:00:00.250Z"_s);
    clock = clock.addSecs(90);
    EXPECT_EQ(scheduler.lastRun(id), clock.addSecs(-90)) << "the stored time stays";
    scheduler.markRun(id);
    EXPECT_EQ(scheduler.lastRun(id), clock);

    // A number is treated like a missing entry and replaced by the present. The clock has not
    // moved since markRun(), so it is the stored text below that shows the replacement.
    defaults.setInt(Scheduler::lastRunKey(id), 12); // a value of another type
    EXPECT_EQ(scheduler.lastRun(id), clock);
    EXPECT_EQ(storedLastRun(), isoText(clock));
}

TEST_F(SchedulerTest, StartingTwiceKeepsOneTimerAndMakesOnePass)
{
    int ticks = 0;
    scheduler.tickers.append([&] { ++ticks; });
    clock = berlinTime("2026-03-10 12:00");
    EXPECT_FALSE(scheduler.isStarted());
    scheduler.start();
    scheduler.start();
    EXPECT_TRUE(scheduler.isStarted());
    // The first start() makes its pass at once, before it returns. No event loop runs here, so the
    // timer cannot add another.
    EXPECT_EQ(ticks, 1);
    // The timer is a child of the scheduler, so a second one created by the second start() would
    // be found here.
    const QList<QTimer*> timers = scheduler.findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_TRUE(timers[0]->isActive());
    EXPECT_EQ(timers[0]->intervalAsDuration(), std::chrono::seconds(60));
}

TEST(SchedulerAutomation, StartingTheOrganizeAutomationStartsTheSharedSchedulerOnce)
{
    int ticks = 0;
    // The shared scheduler outlives this test, while the ticker refers to a local variable, so the
    // list must be cleared before returning. The checks are EXPECT and not ASSERT, as an early
    // return would skip that. The count of one also needs a scheduler that no earlier test in the
    // process has started.
    Scheduler::shared().tickers.append([&] { ++ticks; });
    OrganizeRules::shared().startAutomation();
    OrganizeRules::shared().startAutomation();
    EXPECT_TRUE(Scheduler::shared().isStarted());
    EXPECT_EQ(ticks, 1);
    Scheduler::shared().tickers.clear();
}

} // namespace
