// Automatic organize runs: real inotify watchers on folders of the test's
// home, a shortened debounce and ticker, the review limits, a rule's own
// arrivals and the automatic start.
#include "OrganizeTestFiles.h"

#include "app/fileops/FileUndo.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace OrganizeTestFiles;
using namespace std::chrono_literals;

namespace {

using Action = OrganizeRule::Action;
using Field = RuleCondition::Field;

// Drives automation in two ways: startAutomation() for tests about watchers and the ticker, and
// runAutomaticOrganizeRules() for tests that want single passes at known moments.
class OrganizeAutomationTest : public OrganizeFixture {
protected:
    void SetUp() override
    {
        // Has to run first, since the lines below write into the service.
        OrganizeFixture::SetUp();
        service->timings.debounce = 400ms;
        service->timings.tickerInterval = 1h; // passes come from the tests unless one shortens it
    }

    // Only builds the rule; the caller still sets a destination or rename rule and saves it.
    // Without conditions it matches whatever file lies in the folder.
    OrganizeRule automatic(const QString& name, Action action, const QString& in,
                           const QList<RuleCondition>& conditions = {}) const
    {
        OrganizeRule made = rule(name, action, conditions);
        made.sourcePath = in;
        made.runsAutomatically = true;
        return made;
    }

    // Filters by id and not by name, keeping the order of ruleRecords(), so tests with several
    // rules can count the runs of each.
    QList<ActivityRecord> recordsOf(const QUuid& id) const
    {
        QList<ActivityRecord> out;
        for (const ActivityRecord& run : ruleRecords())
            if (run.originID == id)
                out.append(run);
        return out;
    }
};

TEST_F(OrganizeAutomationTest, ANewPdfIsMovedOneDebounceAfterItArrivesAndUndoPutsItBack)
{
    const QString out = folder(u"Out"_s);
    OrganizeRule pdfs = automatic(u"PDFs"_s, Action::move, source, {RuleCondition::make(Field::extensions, u"pdf"_s, 0)});
    pdfs.destinationPath = out;
    service->save(pdfs);
    // Started before the file is written, so the arrival has to come through the watcher; with the
    // ticker at one hour nothing else would trigger the run in time.
    service->startAutomation();
    EXPECT_EQ(service->watchedFolders(), QStringList{source});

    file(u"paper.pdf"_s);
    VOREL_WAIT_UNTIL(ruleRecords().size() == 1);
    const ActivityRecord run = ruleRecords().first();
    EXPECT_EQ(run.trigger, ActivityRecord::Trigger::automatic);
    ASSERT_EQ(run.changes.size(), 1);
    EXPECT_EQ(run.changes[0].to, out + u"/paper.pdf"_s);
    EXPECT_TRUE(QFileInfo::exists(out + u"/paper.pdf"_s));

    // Waited for separately, because a record in the log does not by itself show that the undo
    // step is registered.
    VOREL_WAIT_UNTIL(FileUndo::shared().manager().canUndo());
    FileUndo::shared().manager().undo();
    // The move back is not finished when undo() returns, so the test waits for the file before
    // checking that the other path is gone.
    VOREL_WAIT_UNTIL(QFileInfo::exists(source + u"/paper.pdf"_s));
    EXPECT_FALSE(QFileInfo::exists(out + u"/paper.pdf"_s));
}

TEST_F(OrganizeAutomationTest, ABurstOfArrivalsInTwoFoldersIsOneRun)
{
    const QString other = folder(u"Other"_s);
    OrganizeRule first = automatic(u"First"_s, Action::rename, source);
    OrganizeRule second = automatic(u"Second"_s, Action::rename, other);
    first.renameRule = RenameRule{RenameRule::Affix{u"done-"_s, u""_s}};
    second.renameRule = first.renameRule;
    service->save(first);
    service->save(second);
    service->timings.debounce = 1500ms; // far longer than the gaps between arrivals
    service->startAutomation();

    // Thirty arrivals, each well within the debounce of the one before.
    for (int index = 0; index < 30; ++index) {
        // Padded to two digits, f00 to f29, so sorting by name gives the order of arrival and the
        // first name is predictable.
        file(u"f%1.txt"_s.arg(index, 2, 10, QChar(u'0')));
        QTest::qWait(10);
    }
    // Taken just before the final arrival. If that arrival restarts the 1500 ms debounce, neither
    // run can be dated much earlier than 1500 ms from here; the checks ask for 1300 and leave 200
    // ms for the timer.
    const QDateTime last = QDateTime::currentDateTimeUtc();
    file(u"g.txt"_s, other);
    VOREL_WAIT_UNTIL(recordsOf(first.id).size() == 1 && recordsOf(second.id).size() == 1);
    const ActivityRecord one = recordsOf(first.id).first();
    const ActivityRecord two = recordsOf(second.id).first();
    // All thirty in a single record: had the debounce not been restarted by each arrival, the
    // burst would have been split over several runs.
    EXPECT_EQ(one.changes.size(), 30);
    EXPECT_EQ(two.changes.size(), 1);
    // Both folders ran together, one debounce after the last arrival (a
    // coarse timer may fire a little early).
    EXPECT_GE(one.date, last.addMSecs(1300));
    EXPECT_GE(two.date, last.addMSecs(1300));
    EXPECT_EQ(names(source).first(), u"done-f00.txt"_s);
}

TEST_F(OrganizeAutomationTest, TheTickerRunsWithoutAnyChange)
{
    file(u"a.log"_s); // there before automation starts: no watcher sees it arrive
    const OrganizeRule trash = automatic(u"Trash"_s, Action::trash, source);
    service->save(trash);
    // Set before startAutomation(), so the ticker begins with the short interval.
    service->timings.tickerInterval = 200ms;
    service->startAutomation();
    VOREL_WAIT_UNTIL(recordsOf(trash.id).size() == 1);
    EXPECT_TRUE(names(source).isEmpty());
}

TEST_F(OrganizeAutomationTest, ReviewLimits)
{
    // One row per limit setting. "held" means the run must wait for the user and touch nothing.
    struct Case {
        const char* what = nullptr;
        Action action = Action::rename;
        // Empty means the key is absent, which is not the same as a stored 0, although both must
        // lead to the default.
        std::optional<QVariant> limit{}; // stored under the action's key
        int files = 0;
        bool held = false;
    };
    // Limits are inclusive: 50 renames run and 51 are held, 10 trashed files run and 11 are held.
    // The bad values are tried with 51 files, the smallest count that shows the default of 50 in
    // force.
    const Case cases[] = {
        {"rename at the default limit", Action::rename, std::nullopt, 50, false},
        {"rename over the default limit", Action::rename, std::nullopt, 60, true},
        {"trash at its limit", Action::trash, std::nullopt, 10, false},
        {"trash over its limit", Action::trash, std::nullopt, 11, true},
        {"a limit of 0 is the default", Action::rename, QVariant(0), 51, true},
        {"a limit below 0 is the default", Action::rename, QVariant(-5), 51, true},
        {"a limit that is not a number is the default", Action::rename, QVariant(u"many"_s), 51, true},
        {"a limit of 200", Action::rename, QVariant(200), 150, false},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString key = c.action == Action::trash ? OrganizeRules::autoTrashLimitKey : OrganizeRules::autoLimitKey;
        // Clears what an earlier round stored under the same key, so the default cases really run
        // without a setting.
        UserDefaults::standard().remove(key);
        // Text needs its own branch: toLongLong() on "many" gives 0, and the case would silently
        // repeat the one for a limit of 0.
        if (c.limit && c.limit->typeId() == QMetaType::QString)
            UserDefaults::standard().setString(key, c.limit->toString());
        else if (c.limit)
            UserDefaults::standard().setInt(key, c.limit->toLongLong());
        // A fresh folder for each round, because the rules of earlier rounds stay saved and files
        // left by them would change the count.
        const QString in = folder(u"limits-%1"_s.arg(++round));
        for (int index = 0; index < c.files; ++index)
            file(u"f%1.txt"_s.arg(index), in);
        OrganizeRule limited = automatic(QString::fromLatin1(c.what), c.action, in);
        limited.renameRule = RenameRule{RenameRule::Affix{u"x"_s, u""_s}};
        service->save(limited);

        // Called directly, with automation never started, so no watcher or ticker can add a run.
        // The results are read straight afterwards, which requires renaming and trashing to be
        // done when this returns.
        service->runAutomaticOrganizeRules({limited.id});
        if (c.held) {
            EXPECT_EQ(service->needsReview().value(limited.id), c.files);
            EXPECT_EQ(service->lastRun().value(limited.id), u"Waiting for you: %1 items"_s.arg(c.files));
            // A held run is all or nothing: it does not work through the files up to the limit and
            // stop there. The names still begin with "f", so no prefix was added either.
            EXPECT_EQ(names(in).size(), c.files);
            EXPECT_TRUE(names(in).first().startsWith(u"f"_s));
            EXPECT_TRUE(recordsOf(limited.id).isEmpty());
            // Saving forgets the hold; the next pass decides again.
            service->save(limited);
            EXPECT_FALSE(service->needsReview().contains(limited.id));
        } else {
            EXPECT_FALSE(service->needsReview().contains(limited.id));
            ASSERT_EQ(recordsOf(limited.id).size(), 1);
            EXPECT_EQ(recordsOf(limited.id).first().changes.size(), c.files);
            EXPECT_EQ(recordsOf(limited.id).first().trigger, ActivityRecord::Trigger::automatic);
        }
    }
}

TEST_F(OrganizeAutomationTest, ARenameRuleWhoseNewNamesStillMatchRenamesOnce)
{
    OrganizeRule prefix = automatic(u"Prefix"_s, Action::rename, source, {RuleCondition::make(Field::extensions, u"txt"_s, 0)});
    prefix.renameRule = RenameRule{RenameRule::Affix{u"x-"_s, u""_s}};
    service->save(prefix);
    file(u"a.txt"_s);
    file(u"b.txt"_s);
    // x-a.txt is still a txt file and matches again. Without protection against a rule's own
    // results, three passes would end in x-x-x-a.txt.
    for (int pass = 0; pass < 3; ++pass)
        service->runAutomaticOrganizeRules({prefix.id});
    EXPECT_EQ(names(source), (QStringList{u"x-a.txt"_s, u"x-b.txt"_s}));
    EXPECT_EQ(recordsOf(prefix.id).size(), 1);
}

TEST_F(OrganizeAutomationTest, AnAutomaticCopyCopiesAFileOnce)
{
    const QString out = folder(u"Copies"_s);
    OrganizeRule copy = automatic(u"Copy"_s, Action::copy, source);
    copy.destinationPath = out;
    service->save(copy);
    file(u"a.txt"_s);
    service->runAutomaticOrganizeRules({copy.id});
    // Copies run in the background, unlike renames and trashing, so the record has to be waited
    // for.
    VOREL_WAIT_UNTIL(recordsOf(copy.id).size() == 1);
    EXPECT_EQ(names(out), QStringList{u"a.txt"_s});

    // Three more passes, with the log and then without it: the copy in place
    // (same name, size and time) keeps the file from being copied again.
    for (int pass = 0; pass < 3; ++pass) {
        service->runAutomaticOrganizeRules({copy.id});
        // Each pass must find the previous one finished; otherwise a copy still under way could
        // hide a second one.
        VOREL_WAIT_UNTIL(!center.isBusy());
    }
    EXPECT_EQ(recordsOf(copy.id).size(), 1);
    // With the log gone, only the file in the destination can tell the service that the work is
    // done.
    ActivityLog::shared().clearAll();
    service->runAutomaticOrganizeRules({copy.id});
    VOREL_WAIT_UNTIL(!center.isBusy());
    EXPECT_EQ(names(out), QStringList{u"a.txt"_s});
    EXPECT_TRUE(ruleRecords().isEmpty());

    // A changed source is copied again, beside the first copy.
    TestFiles::writeFile(QFile::encodeName(source + u"/a.txt"_s), "changed");
    age(source + u"/a.txt"_s, 30);
    service->runAutomaticOrganizeRules({copy.id});
    // Counts from the cleared log, so the new copy is the first record and not the second.
    VOREL_WAIT_UNTIL(ruleRecords().size() == 1);
    // The older copy is neither overwritten nor removed. "a 2.txt" sorts first because a space
    // comes before a dot.
    EXPECT_EQ(names(out), (QStringList{u"a 2.txt"_s, u"a.txt"_s}));
}

TEST_F(OrganizeAutomationTest, NewOnlyLeavesTheFilesThatWereThere)
{
    file(u"old.txt"_s);
    OrganizeRule newOnly = automatic(u"New"_s, Action::trash, source);
    QTest::qWait(20); // birth times have millisecond steps on some file systems
    // The cut-off lies between the two files, with a pause on either side, so their birth times
    // cannot fall on the same step as it.
    newOnly.automaticSince = QDateTime::currentDateTimeUtc();
    service->save(newOnly);
    QTest::qWait(20);
    file(u"new.txt"_s);
    // Has to be checked before the run, while new.txt is still in place. Without a birth time
    // there is nothing to compare with the cut-off.
    if (!FileItem::fromURL(QUrl::fromLocalFile(source + u"/new.txt"_s), false).addedAt)
        GTEST_SKIP() << "this file system keeps no birth times";

    service->runAutomaticOrganizeRules({newOnly.id});
    // A second pass must leave old.txt alone as well and, with nothing left to do, add no record.
    service->runAutomaticOrganizeRules({newOnly.id});
    EXPECT_EQ(names(source), QStringList{u"old.txt"_s});
    ASSERT_EQ(ruleRecords().size(), 1);
    EXPECT_EQ(ruleRecords().first().changes.size(), 1);
}

TEST_F(OrganizeAutomationTest, WatchersFollowTheRules)
{
    // Only the path is formed here; the folder is deliberately not created yet.
    const QString later = root + u"/Later"_s;
    OrganizeRule waiting = automatic(u"Later"_s, Action::trash, later);
    OrganizeRule here = automatic(u"Here"_s, Action::trash, source);
    service->save(waiting);
    service->save(here);
    EXPECT_TRUE(service->watchedFolders().isEmpty()); // nothing before automation starts
    service->startAutomation();
    // The rule for the absent folder is skipped without keeping the other one from being watched.
    EXPECT_EQ(service->watchedFolders(), QStringList{source});

    // The folder appears: the next save of any rule makes its watcher.
    ASSERT_TRUE(QDir().mkpath(later));
    // The rule saved is unchanged and belongs to another folder, so saving must refresh the whole
    // set of watchers and not just its own.
    service->save(here);
    EXPECT_EQ(service->watchedFolders(), (QStringList{source, later}));

    // Switched off, or no longer automatic: its folder is not watched.
    here.isEnabled = false;
    service->save(here);
    EXPECT_EQ(service->watchedFolders(), QStringList{later});
    waiting.runsAutomatically = false;
    service->save(waiting);
    EXPECT_TRUE(service->watchedFolders().isEmpty());
}

} // namespace
