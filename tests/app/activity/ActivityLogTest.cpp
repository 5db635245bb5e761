/*
 * Tests ActivityLog together with the ActivityLogStore behind it, on a log file in a scratch
 * folder. Most cases record made-up runs, then compare what the log holds in memory with what a
 * newly made store reads from the file. They cover which runs are kept, a failing append,
 * filtering by origin and rule, marking as undone, and the switch for logging file operations.
 */
#include "app/fileops/ActivityLog.h"

#include "core/platform/FileOps.h"
#include "core/platform/UserDefaults.h"

#include "tests/support/ActivityPrinters.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"
#include "tests/support/TreeCompare.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Change = ActivityRecord::Change;
using Origin = ActivityRecord::Origin;

// The log keeps whole seconds.
QDateTime wholeSecondNow()
{
    // With milliseconds, a record read back from the file would not equal the one recorded.
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
}

// Makes a run without failures whose change i moves /src/i to /dst/i. The default arguments are
// evaluated at each call, so two runs differ in id and originID unless a test sets them.
ActivityRecord run(qint64 changes, Origin origin = Origin::files, const QUuid& originID = QUuid::createUuid(),
                   const QDateTime& date = wholeSecondNow())
{
    QList<Change> list;
    for (qint64 i = 0; i < changes; ++i)
        list.append(Change(Change::Kind::moved, u"/src/%1"_s.arg(i), u"/dst/%1"_s.arg(i), std::nullopt, 1, date));
    return ActivityRecord(QUuid::createUuid(), date, origin, originID, u"Run"_s, ActivityRecord::Trigger::manual,
                          list, 0, {}, std::nullopt, false);
}

class ActivityLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetUp does not make the inner folder, so the first append has to work without it.
        path_ = TestHome::makeScratchFolder(u"log"_s) + u"/VorelRuduzova/activity-log.jsonl"_s;
    }

    // A new store each time, so that a check reads the file and not the log's memory.
    ActivityLogStore store() const { return ActivityLogStore(QUrl::fromLocalFile(path_)); }
    QByteArray fileBytes() const { return TreeCompare::contents(FileOps::encodePath(path_)); }

    QString path_;
};


TEST_F(ActivityLogTest, recordingKeepsRunsThatChangedOrFailed)
{
    ActivityLog log(store());
    QSignalSpy changed(&log, &ActivityLog::recordsChanged);

    // Neither changes nor failures: no record, no signal and no file.
    log.record(run(0));
    EXPECT_TRUE(log.records().isEmpty());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(QFile::exists(path_));

    ActivityRecord failed = run(0);
    failed.failures = {u"Could not."_s};
    log.record(failed);
    // So long a list is not held in memory: the record keeps an empty list and the count 2001, and
    // the store gives the changes back on request.
    const ActivityRecord big = run(2001);
    log.record(big);
    ASSERT_EQ(log.records().size(), 2);
    EXPECT_EQ(log.records()[0], failed);
    EXPECT_TRUE(log.records()[1].changes.isEmpty());
    EXPECT_EQ(log.records()[1].changeCount, 2001);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(store().load().size(), 2);
    EXPECT_EQ(store().changes(log.records()[1]), big.changes);

    // A fresh log (the next start) reads what was written.
    EXPECT_EQ(ActivityLog(store()).records(), log.records());
}

TEST_F(ActivityLogTest, aRunWhoseAppendFailedIsShownUntilQuit)
{
    // A plain file stands where the log's folder should be, so the append fails whatever rights
    // the user running the test has.
    const QString blocked = TestHome::makeScratchFolder(u"blocked"_s) + u"/file"_s;
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ActivityLog log(ActivityLogStore(QUrl::fromLocalFile(blocked + u"/activity-log.jsonl"_s)));
    const ActivityRecord shown = run(1);
    log.record(shown);
    EXPECT_EQ(log.records(), QList<ActivityRecord>{shown});
    log.markUndone(shown.id);
    EXPECT_TRUE(log.records()[0].undone);
}

TEST_F(ActivityLogTest, recordsOfAnOriginComeNewestFirst)
{
    ActivityLog log(store());
    // The three can share the same second, so the expected order has to come from the order of
    // recording, not from the dates.
    const ActivityRecord a = run(1, Origin::sync), b = run(1, Origin::rule), c = run(1, Origin::sync);
    for (const ActivityRecord& r : {a, b, c})
        log.record(r);
    EXPECT_EQ(log.records(std::nullopt), (QList<ActivityRecord>{c, b, a}));
    EXPECT_EQ(log.records(Origin::sync), (QList<ActivityRecord>{c, a}));
    EXPECT_TRUE(log.records(Origin::backup).isEmpty());
}

TEST_F(ActivityLogTest, recentDestinationsOfOneRule)
{
    ActivityLog log(store());
    const QUuid rule = QUuid::createUuid();
    const QDateTime now = wholeSecondNow();
    // Only this run should count: it is 60 seconds old, within the 3600 asked for. The folder it
    // created must not be reported, so /dst is missing from the expected set. Each of the other
    // runs fails one condition and has a destination of its own, which would show up by name if it
    // slipped through.
    ActivityRecord recent = run(1, Origin::rule, rule, now.addSecs(-60));
    recent.changes.append(Change(Change::Kind::createdFolder, std::nullopt, u"/dst"_s, std::nullopt, std::nullopt,
                                 std::nullopt));
    recent.changeCount = 2;
    ActivityRecord undone = run(1, Origin::rule, rule, now);
    undone.changes[0].to = u"/undone"_s;
    undone.undone = true;
    ActivityRecord old = run(1, Origin::rule, rule, now.addSecs(-7200));
    old.changes[0].to = u"/old"_s;
    ActivityRecord other = run(1, Origin::rule, QUuid::createUuid(), now);
    other.changes[0].to = u"/other"_s;
    for (const ActivityRecord& r : {recent, undone, old, other})
        log.record(r);
    EXPECT_EQ(log.recentDestinations(rule, 3600), QSet<QString>{u"/dst/0"_s});
}

TEST_F(ActivityLogTest, markingUndoneRewritesTheFileOnlyForAStoredRun)
{
    const ActivityRecord first = run(1);
    ActivityRecord twin = run(2);
    // Two stored runs share an id; only the first may be marked, in memory and in the file alike.
    twin.id = first.id;
    ASSERT_TRUE(store().append(first));
    ASSERT_TRUE(store().append(twin));
    ActivityLog log(store());
    log.markUndone(first.id);
    EXPECT_TRUE(log.records()[0].undone);
    EXPECT_FALSE(log.records()[1].undone);
    const QList<ActivityRecord> stored = store().load();
    EXPECT_TRUE(stored[0].undone);
    EXPECT_FALSE(stored[1].undone);

    // A run that only memory holds leaves the file alone (a rewrite would
    // drop the line that does not decode).
    const ActivityRecord onlyHere = run(1);
    // Recording also writes the run to the file, so the file is replaced afterwards by one that
    // lacks it. The undecodable line then shows whether a rewrite took place.
    log.record(onlyHere);
    QFile file(path_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(ActivityLogStore::encodeLine(first).value() + "not a record\n");
    file.close();
    const QByteArray before = fileBytes();
    log.markUndone(onlyHere.id);
    EXPECT_TRUE(log.records().last().undone);
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(ActivityLogTest, fileOperationsAreLoggedUnlessSwitchedOff)
{
    UserDefaults& defaults = UserDefaults::standard();
    EXPECT_TRUE(ActivityLog::logsFileOperations());
    // A stored string does not switch logging off, even one that reads like a no; the boolean
    // false does. The check before this relies on the key being unset.
    defaults.setString(ActivityLog::logsFilesKey, u"NO"_s);
    EXPECT_TRUE(ActivityLog::logsFileOperations());
    defaults.setBool(ActivityLog::logsFilesKey, false);
    EXPECT_FALSE(ActivityLog::logsFileOperations());
    defaults.setBool(ActivityLog::logsFilesKey, true);
    EXPECT_TRUE(ActivityLog::logsFileOperations());
}

} // namespace
