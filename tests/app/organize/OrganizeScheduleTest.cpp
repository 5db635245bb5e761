// Scheduled organize rules through a scheduler with a fake clock: a due rule
// runs through the automatic limits, one too late is skipped, saving keeps or
// resets the last run, and automation starts the scheduler's timer.
#include "OrganizeTestFiles.h"

#include "app/schedule/Scheduler.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace OrganizeTestFiles;

namespace {

using Action = OrganizeRule::Action;

// Builds the service over a scheduler with a clock the test sets. A test saves a rule at one time,
// moves the clock and lets the scheduler tick, so no real waiting is needed.
class OrganizeScheduleTest : public OrganizeFixture {
protected:
    void SetUp() override
    {
        OrganizeFixture::SetUp();
        scheduler = std::make_unique<Scheduler>(UserDefaults::standard());
        scheduler->zone = QTimeZone::utc();
        scheduler->now = [this] { return clock; };
        service.reset(); // made again over this scheduler
        service = std::make_unique<OrganizeRules>(OrganizeRuleStore(root + u"/organize-rules.json"_s), center,
                                                  UserDefaults::standard(), *scheduler);
    }

    // A manual trash rule due every day at 09:00 UTC, last run `lastRun`.
    OrganizeRule daily(const QString& in, const QDateTime& lastRun)
    {
        OrganizeRule made = rule(u"Daily"_s, Action::trash);
        made.sourcePath = in;
        made.schedule = Schedule::daily(9, 0);
        // Has to come before the save, which takes the clock's time as the new schedule's last
        // run.
        clock = lastRun;
        service->save(made); // a new schedule counts from now
        return made;
    }

    QDateTime clock = QDateTime(QDate(2026, 3, 10), QTime(8, 0), QTimeZone::utc());
    std::unique_ptr<Scheduler> scheduler;
};

TEST_F(OrganizeScheduleTest, ADueManualRuleRunsThroughTheAutomaticLimits)
{
    struct Case {
        const char* what = nullptr;
        int files = 0;
        bool held = false;
    };
    // The limit of ten is inclusive: ten files are trashed, eleven are held.
    const Case cases[] = {{"within the limit", 10, false}, {"over the limit", 11, true}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each round, since the files of a held run stay behind and would be counted
        // again.
        const QString in = folder(u"daily-%1"_s.arg(++round));
        for (int index = 0; index < c.files; ++index)
            file(u"f%1.log"_s.arg(index), in);
        // Sets the clock back to 08:00, an hour before the run is due, whatever time the round
        // before left.
        const OrganizeRule rule = daily(in, QDateTime(QDate(2026, 3, 10), QTime(8, 0), QTimeZone::utc()));
        service->startAutomation(); // the scheduler ticks at once: not due yet
        EXPECT_EQ(names(in).size(), c.files);

        // Half an hour past due, late but still run. The tick is called by hand and not left to
        // the timer.
        clock = QDateTime(QDate(2026, 3, 10), QTime(9, 30), QTimeZone::utc());
        scheduler->tick();
        if (c.held) {
            // Over the limit nothing is trashed, not even the first ten; the full number waits for
            // review.
            EXPECT_EQ(service->needsReview().value(rule.id), c.files);
            EXPECT_EQ(names(in).size(), c.files);
        } else {
            EXPECT_TRUE(names(in).isEmpty());
            ASSERT_FALSE(ruleRecords().isEmpty());
            EXPECT_EQ(ruleRecords().first().originID, rule.id);
            EXPECT_EQ(ruleRecords().first().trigger, ActivityRecord::Trigger::automatic);
        }
        // Otherwise this rule would still be scheduled while the next round runs.
        service->remove(rule.id);
    }
}

TEST_F(OrganizeScheduleTest, ARunEightDaysLateIsSkipped)
{
    const QString in = folder(u"late"_s);
    file(u"a.log"_s, in);
    const OrganizeRule rule = daily(in, QDateTime(QDate(2026, 3, 1), QTime(8, 0), QTimeZone::utc()));
    clock = QDateTime(QDate(2026, 3, 9), QTime(10, 0), QTimeZone::utc());
    // The tick made on starting is enough to find the missed run of 1 March, 09:00, and to skip
    // it.
    service->startAutomation();
    EXPECT_EQ(names(in), QStringList{u"a.log"_s});
    EXPECT_TRUE(scheduler->lateNotices().contains(rule.id));
    // A skipped run leaves a notice in the scheduler and no entry in the log.
    EXPECT_TRUE(ruleRecords().isEmpty());
}

TEST_F(OrganizeScheduleTest, SavingKeepsOrResetsTheLastRun)
{
    OrganizeRule rule = daily(source, clock);
    EXPECT_EQ(scheduler->lastRun(rule.id), clock);

    const QDateTime saved = clock;
    // Moved on an hour, from 08:00 to 09:00, so a kept last run and a reset one can be told apart.
    clock = clock.addSecs(3600);
    rule.name = u"Renamed"_s;
    service->save(rule); // same schedule
    EXPECT_EQ(scheduler->lastRun(rule.id), saved);

    // A changed hour makes it a new schedule, which counts from this save and not from the first.
    rule.schedule = Schedule::daily(10, 0);
    service->save(rule);
    EXPECT_EQ(scheduler->lastRun(rule.id), clock);
}

TEST_F(OrganizeScheduleTest, TheTimerRunsFromTheFirstStartOn)
{
    EXPECT_FALSE(scheduler->isStarted());
    service->startAutomation();
    EXPECT_TRUE(scheduler->isStarted());
    // Starting again is allowed and leaves the timer running.
    service->startAutomation();
    EXPECT_TRUE(scheduler->isStarted());
}

} // namespace
