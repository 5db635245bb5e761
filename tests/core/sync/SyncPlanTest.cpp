/*
 * Checks what SyncEngine::plan proposes for a source and a target folder. A test lays out small
 * files whose sizes and dates make up the case, plans a task over them and compares the rows as
 * one string, so action, path, byte count and order are checked together. Two-way cases can hand
 * in a baseline, which has to describe the trees as they were before the test edits them. Free
 * space is faked so the real disk has no say, and cases about folder permissions plan in a child
 * process, because root passes such permissions.
 */
#include "core/sync/SyncEngine.h"
#include "core/sync/UnattendedSync.h"

#include "SyncTreeFixture.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/wait.h>

using namespace Qt::StringLiterals;
using Action = SyncItem::Action;
using Kind = SyncProblem::Kind;

namespace {

// "action path bytes", with "/" after a folder and "*" when the target is newer.
QString planSummary(const SyncPlan& plan)
{
    QStringList parts;
    for (const SyncItem& item : plan.items)
        parts.append(toString(item.action) + u' ' + item.relativePath + (item.isFolder ? u"/"_s : QString()) + u' '
                     + QString::number(item.bytes) + (item.targetIsNewer ? u"*"_s : QString()));
    // Rows keep the plan's own order, so a test that compares this string also fails when rows
    // merely change places.
    return parts.join(u", "_s);
}

// Stands for a volume whose free space cannot be read. The plan then reports no space problem, so
// tests about other things do not depend on the disk they run on.
std::optional<int64_t> unknownCapacity(const QUrl&) { return std::nullopt; }

} // namespace

class SyncPlanTest : public SyncTreeFixture {
protected:
    void SetUp() override
    {
        folder("source");
        folder("target");
    }

    // Sets only the names, paths and direction; a test changes the other settings on the copy it
    // gets. Each call makes a new id, so two calls give tasks with the same folders but different
    // ids.
    SyncTask task(SyncTask::Direction direction = SyncTask::Direction::oneWay) const
    {
        SyncTask task;
        task.id = QUuid::createUuid();
        task.name = u"Plan"_s;
        task.sourcePath = QFile::decodeName(path("source"));
        task.targetPath = QFile::decodeName(path("target"));
        task.direction = direction;
        return task;
    }

    // Plans with a cancel check that always says no, so an empty result here is a failure and
    // callers assert on it before they read the plan.
    static std::optional<SyncPlan> planOf(const SyncTask& task, const std::optional<SyncBaseline>& baseline = std::nullopt,
                                          const SyncEngine::Capacity& capacity = unknownCapacity)
    {
        return SyncEngine::plan(task, baseline, [] { return false; }, {}, capacity);
    }

    // Runs `work` in a child process that gave up root (root reads and
    // writes everything) and gives what it wrote.
    QByteArray inChildWithoutRoot(const std::function<QByteArray()>& work) const
    {
        // The child's new user has to be able to reach the scratch tree, or every plan would fail
        // on the way there instead of at the folder under test.
        openPathForEveryone();
        int fds[2];
        if (::pipe(fds) != 0)
            return "no pipe";
        // The child works on its own copy of memory: a gtest expectation that fails inside `work`
        // is lost to the parent. Whatever a test wants checked has to come back in the returned
        // bytes.
        const pid_t child = ::fork();
        if (child == 0) {
            // The group is given up first, because after setuid the process no longer has the
            // right to change it. A process that is not root skips both calls and plans as it is.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(2);
            // The child leaves through _exit, so it never returns into the test runner and runs no
            // teardown or exit handlers on what it shares with the parent. Status 3 marks a report
            // that was not written whole.
            const QByteArray report = work();
            ::_exit(::write(fds[1], report.constData(), size_t(report.size())) == report.size() ? 0 : 3);
        }
        ::close(fds[1]);
        // The parent has closed its own write end by now; otherwise the loop below would never see
        // the end of the pipe. It reads before it waits, since a child with a report larger than
        // the pipe holds would block in write and never exit.
        QByteArray report;
        char buffer[4096];
        for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            report.append(buffer, got);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(fds[0]);
        // An empty report gives the raw wait status, not the exit code: a child that left with 2
        // shows as 512.
        return report.isEmpty() ? "child status " + QByteArray::number(status) : report;
    }
};

TEST_F(SyncPlanTest, OneWayRowsByTheTaskSettings)
{
    file("source/same", 3);
    file("target/same", 3);
    file("source/newer", 4, 10);
    file("target/newer", 3);
    file("source/older", 3);
    file("target/older", 5, 10);
    file("source/sizes", 2);
    file("target/sizes", 3);
    // A folder against a file of the same name: the plan replaces the file with a row for the
    // folder and adds what is inside as a row of its own.
    file("source/kind/inside", 6);
    file("target/kind", 1);
    file("source/new", 7);
    // A folder missing from the target with nothing left out is one row with the sum of its files,
    // here 2 + 3 = 5 bytes and a file count of 2.
    file("source/fresh/a", 2);
    file("source/fresh/deeper/b", 3);
    // This file is left out of the plan, so mixed cannot go as one row: x and sub/y are listed
    // singly, and the empty folder gives no row.
    file("source/mixed/.DS_Store", 9);
    file("source/mixed/x", 1);
    file("source/mixed/sub/y", 2);
    folder("source/mixed/empty");
    file("target/extra", 8);
    file("target/gone/one", 1);
    file("target/gone/two", 1);

    struct Case {
        const char* what;
        SyncTask::Extras extras;
        bool replacesDifferent;
        QString items;
        qint64 keptExtras;
        qint64 differentSkipped;
    };
    // The sizes pair has equal dates but 2 against 3 bytes, so neither side is newer. The first
    // case counts it as skipped, the second updates it. The older pair stays a targetNewer row in
    // both, even where different files are replaced.
    const Case cases[] = {
        {"keep extras, leave different files", SyncTask::Extras::keep, false,
         u"add fresh/ 5, update kind/ 6, add kind/inside 6, add mixed/sub/y 2, add mixed/x 1, add new 7, update newer 4, targetNewer older 3"_s,
         2, 1},
        {"remove extras, replace different files", SyncTask::Extras::remove, true,
         u"remove extra 0, add fresh/ 5, remove gone/ 0, update kind/ 6, add kind/inside 6, add mixed/sub/y 2, add mixed/x 1, add new 7, "
         u"update newer 4, targetNewer older 3, update sizes 2"_s,
         0, 0},
    };
    for (const Case& c : cases) {
        SyncTask oneWay = task();
        oneWay.extras = c.extras;
        oneWay.replacesDifferent = c.replacesDifferent;
        const std::optional<SyncPlan> plan = planOf(oneWay);
        ASSERT_TRUE(plan) << c.what;
        EXPECT_EQ(planSummary(*plan), c.items) << c.what;
        EXPECT_EQ(plan->sameCount, 1) << c.what;
        // A kept folder counts once however many files it holds: extra and gone make 2, not 3.
        EXPECT_EQ(plan->keptExtras, c.keptExtras) << c.what;
        EXPECT_EQ(plan->differentSkipped, c.differentSkipped) << c.what;
        EXPECT_EQ(plan->targetFileCount, 6) << c.what; // same, newer, older, sizes, kind, extra
        EXPECT_EQ(plan->problem, std::nullopt) << c.what;
        // The fresh row is in both cases, the gone row only where extras are removed.
        for (const SyncItem& item : plan->items) {
            if (item.relativePath == u"fresh"_s || item.relativePath == u"gone"_s) {
                EXPECT_EQ(item.fileCount, 2) << c.what << ' ' << item.relativePath.toStdString();
            }
        }
    }
}

TEST_F(SyncPlanTest, AnEmptySourceNeverRemovesUnasked)
{
    file("target/a", 1);
    file("target/b/c", 1);
    folder("source/b"); // a folder on both sides gives no row

    // The source holds a folder but no file. The removals are still listed, and the problem set
    // beside them is what marks the plan as one to ask about.
    SyncTask removing = task();
    removing.extras = SyncTask::Extras::remove;
    const std::optional<SyncPlan> removed = planOf(removing);
    ASSERT_TRUE(removed);
    EXPECT_EQ(planSummary(*removed), u"remove a 0, remove b/c 0"_s);
    EXPECT_EQ(removed->problem, SyncProblem::of(Kind::emptySourceWouldRemove));

    const std::optional<SyncPlan> kept = planOf(task());
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->items.isEmpty());
    EXPECT_EQ(kept->keptExtras, 2);
    EXPECT_EQ(kept->problem, std::nullopt);
}

TEST_F(SyncPlanTest, ContentsComparisonReadsTheBytes)
{
    TestFiles::writeFile(path("source/equal"), "same bytes");
    TestFiles::writeFile(path("target/equal"), "same bytes");
    TestFiles::writeFile(path("source/oneByte"), "same bytes");
    TestFiles::writeFile(path("target/oneByte"), "same bytez");
    TestFiles::writeFile(path("source/targetLater"), "abc");
    TestFiles::writeFile(path("target/targetLater"), "abc");
    // Dates are set against the contents: equal has the same bytes under different dates, and
    // targetLater is the newer one on the target though nothing in it differs.
    date("source/equal", 100);
    date("target/equal", 0);
    date("source/oneByte", 100);
    date("target/oneByte", 0);
    date("source/targetLater", 0);
    date("target/targetLater", 100);

    SyncTask byContents = task();
    byContents.comparison = SyncTask::Comparison::contents;
    const std::optional<SyncPlan> plan = planOf(byContents);
    ASSERT_TRUE(plan);
    EXPECT_EQ(planSummary(*plan), u"update oneByte 10"_s);
    EXPECT_EQ(plan->sameCount, 2);

    // The same trees by date: the newer source makes equal an update although its bytes match, and
    // targetLater becomes a targetNewer row.
    const std::optional<SyncPlan> byDates = planOf(task());
    ASSERT_TRUE(byDates);
    EXPECT_EQ(planSummary(*byDates), u"update equal 10, update oneByte 10, targetNewer targetLater 3"_s);
}

TEST_F(SyncPlanTest, FreeSpaceOfTheTargetVolume)
{
    file("source/a", 600);
    file("source/b", 400);
    struct Case {
        const char* what;
        std::optional<int64_t> capacity;
        std::optional<SyncProblem> problem;
    };
    // Both files are new, so the plan needs 600 + 400 = 1000 bytes. Exactly that much is enough,
    // and an unknown capacity is not taken as a lack of space.
    const Case cases[] = {
        {"one byte short", 999, SyncProblem::notEnoughSpace(1000, 999)},
        {"just enough", 1000, std::nullopt},
        {"cannot be read", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Remembers which folder the planner asked about: it has to be the target, whose volume
        // receives the bytes.
        QUrl asked;
        const std::optional<SyncPlan> plan = planOf(task(), std::nullopt, [&](const QUrl& at) {
            asked = at;
            return c.capacity;
        });
        ASSERT_TRUE(plan) << c.what;
        EXPECT_EQ(plan->problem, c.problem) << c.what;
        EXPECT_EQ(asked, QUrl::fromLocalFile(task().targetPath)) << c.what;
    }
}

TEST_F(SyncPlanTest, FoldersThatCannotBeUsed)
{
    file("plain", 1);
    struct Case {
        const char* what;
        QString source;
        QString target;
        Kind problem;
    };
    const Case cases[] = {
        {"no source", QString(), QFile::decodeName(path("target")), Kind::noSource},
        {"source is a file", QFile::decodeName(path("plain")), QFile::decodeName(path("target")), Kind::sourceMissing},
        {"no such target", QFile::decodeName(path("source")), QFile::decodeName(path("missing")), Kind::targetMissing},
    };
    for (const Case& c : cases) {
        SyncTask broken = task();
        broken.sourcePath = c.source;
        broken.targetPath = c.target;
        // An unusable folder still gives a plan, one with a problem and no rows. Having no plan at
        // all is what a cancel gives.
        const std::optional<SyncPlan> plan = planOf(broken);
        ASSERT_TRUE(plan) << c.what;
        EXPECT_EQ(plan->problem, SyncProblem::of(c.problem)) << c.what;
        EXPECT_TRUE(plan->items.isEmpty()) << c.what;
    }

    file("source/a", 1);
    ::chmod(path("source").constData(), 0755);
    ::chmod(path("target").constData(), 0555);
    const SyncTask readOnly = task();
    const QByteArray report = inChildWithoutRoot([&] {
        const std::optional<SyncPlan> plan = planOf(readOnly);
        if (!plan)
            return QByteArray("no plan");
        // The row count is joined to the verdict, so one string tells both. Each return is wrapped
        // in QByteArray because the lambda's return type is deduced and has to be the same at each
        // of them.
        return QByteArray(QByteArray(plan->problem == SyncProblem::of(Kind::targetReadOnly) ? "read-only" : "other")
                          + QByteArray::number(plan->items.size()));
    });
    ::chmod(path("target").constData(), 0755);
    // No rows, although source/a would be an addition if the target could be written.
    EXPECT_EQ(report, "read-only0");
}

TEST_F(SyncPlanTest, CancellingGivesNoPlan)
{
    file("source/a", 1);
    // A target large enough that reading it outlasts several of the
    // planner's waits: the cancel is still asked only until it says yes.
    for (int i = 0; i < 20000; ++i)
        file("target/f" + QByteArray::number(i), 1);

    int asked = 0;
    EXPECT_EQ(SyncEngine::plan(task(), std::nullopt, [&] { return ++asked > 0; }, {}, unknownCapacity), std::nullopt);
    EXPECT_EQ(asked, 1); // once, while the target is read or at the first row, and never after

    int rows = 0;
    const auto betweenRows = [&] { return ++rows > 3; }; // yes at the fourth asking, wherever it falls
    // Three answers of no and one of yes make 4. A count of 5 would mean the planner asked again
    // after it was told to stop.
    EXPECT_EQ(SyncEngine::plan(task(), std::nullopt, betweenRows, {}, unknownCapacity), std::nullopt);
    EXPECT_EQ(rows, 4);
}

class SyncPlanTwoWayTest : public SyncPlanTest {
protected:
    SyncTask twoWay(bool propagatesDeletions) const
    {
        SyncTask twoWay = task(SyncTask::Direction::twoWay);
        twoWay.propagatesDeletions = propagatesDeletions;
        return twoWay;
    }
    // Records both trees as they are at the call, so call it after the files are made and before
    // any is edited. A failed build gives an empty baseline, which the caller has to rule out, as
    // by checking its file count.
    SyncBaseline baselineNow() const
    {
        const std::optional<SyncBaseline> baseline = SyncBaseline::build(twoWay(false), [] { return false; });
        return baseline.value_or(SyncBaseline{});
    }
};

TEST_F(SyncPlanTwoWayTest, WithoutABaselineEveryDifferenceIsAConflict)
{
    file("source/mine", 2);
    file("target/theirs", 3);
    file("source/both", 4, 10);
    file("target/both", 5, 20);
    // Deletions are propagated here, yet a file on one side only is copied across: without a
    // baseline nothing shows that the other side ever had it.
    const std::optional<SyncPlan> plan = planOf(twoWay(true));
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->isFirstTwoWayRun);
    EXPECT_EQ(planSummary(*plan), u"conflict both 4*, add mine 2, addToSource theirs 3"_s);
    EXPECT_EQ(plan->keptDeletions, 0);
}

TEST_F(SyncPlanTwoWayTest, TheBaselineTellsWhichSideChanged)
{
    for (const QByteArray side : {"source/", "target/"}) {
        for (const QByteArray name : {"gone", "edited", "theirs", "both", "kept"})
            file(side + name, 3);
        file(side + "docs/a", 1);
        file(side + "docs/b", 1);
        file(side + "old/a", 1);
        file(side + "old/b", 1);
    }
    // Five single files, two in docs and two in old make the 9 entries.
    const SyncBaseline baseline = baselineNow();
    ASSERT_EQ(baseline.files.size(), 9);

    ASSERT_TRUE(FileOps::removeRecursive(path("target/gone")));
    ASSERT_TRUE(FileOps::removeRecursive(path("target/edited")));
    file("source/edited", 4, 30);
    file("target/theirs", 6, 30);
    file("source/both", 7, 30);
    file("target/both", 8, 40);
    // The target deleted docs while the source edited one file in it and added another.
    ASSERT_TRUE(FileOps::removeRecursive(path("target/docs")));
    file("source/docs/b", 2, 30);
    file("source/docs/c", 5);
    // A folder deleted on the source with nothing new in it on the target.
    ASSERT_TRUE(FileOps::removeRecursive(path("source/old")));

    struct Case {
        bool propagates;
        QString items;
        qint64 keptDeletions;
    };
    // A deletion counts only against a file unchanged since the baseline, so edited and docs/b are
    // added again while docs/a and gone are removed from the source. Without propagation these
    // deletions are held back: gone, docs/a and old, with old counted once, make 3.
    const Case cases[] = {
        {false, u"conflict both 7*, add docs/b 2, add docs/c 5, add edited 4, updateSource theirs 6*"_s, 3},
        {true,
         u"conflict both 7*, removeFromSource docs/a 0, add docs/b 2, add docs/c 5, add edited 4, "
         u"removeFromSource gone 0, remove old/ 0, updateSource theirs 6*"_s,
         0},
    };
    for (const Case& c : cases) {
        const std::optional<SyncPlan> plan = planOf(twoWay(c.propagates), baseline);
        ASSERT_TRUE(plan) << c.propagates;
        EXPECT_FALSE(plan->isFirstTwoWayRun);
        EXPECT_EQ(planSummary(*plan), c.items) << c.propagates;
        EXPECT_EQ(plan->keptDeletions, c.keptDeletions) << c.propagates;
        EXPECT_EQ(plan->sameCount, 1) << c.propagates; // kept
    }
    const std::optional<SyncPlan> plan = planOf(twoWay(true), baseline);
    ASSERT_TRUE(plan);
    // Unlike the rows, this counts files: three removal rows, four files.
    EXPECT_EQ(plan->removalCount(), 4); // docs/a, gone, and the two files of old
}

// Root reads every folder, so these plans are made in a child that gave up root.
TEST_F(SyncPlanTest, NothingIsRemovedBelowAFolderThatCannotBeRead)
{
    file("source/top", 1);
    file("source/locked/x", 1);
    file("target/top", 1);
    file("target/locked/x", 1);
    file("target/locked/y", 1);
    file("target/extra", 1);
    // Open to everyone, so that the child's user can write here and the locked source folder is
    // the only obstacle.
    for (const QByteArray folder : {"source", "target", "target/locked"})
        ::chmod(path(folder).constData(), 0777);
    ::chmod(path("source/locked").constData(), 0);

    SyncTask oneWay = task();
    oneWay.extras = SyncTask::Extras::remove;
    SyncTask twoWay = task(SyncTask::Direction::twoWay);
    twoWay.propagatesDeletions = true;
    // Written by hand to list both locked files at their size and date. To the two-way plan they
    // then look deleted on the source, which is the mistake the test guards against.
    const SyncBaseline baseline{{{u"locked/x"_s, {1, at(0)}}, {u"locked/y"_s, {1, at(0)}}, {u"top"_s, {1, at(0)}}},
                                at(0)};
    const QByteArray report = inChildWithoutRoot([&] {
        QByteArray report;
        for (const SyncTask& t : {oneWay, twoWay}) {
            const std::optional<SyncPlan> plan = planOf(t, baseline);
            if (!plan)
                return QByteArray("no plan");
            report += planSummary(*plan).toUtf8() + " | " + plan->unreadablePaths.join(u',').toUtf8() + " | "
                      + QByteArray::number(plan->keptExtras) + ' ' + QByteArray::number(plan->keptDeletions) + '\n';
        }
        return report;
    });
    ::chmod(path("source/locked").constData(), 0755);
    // In both plans locked/x and locked/y are held back, first as 2 kept extras, then as 2 kept
    // deletions. The file extra is readable and treated normally: removed one way, and copied to
    // the source two ways because the baseline does not know it.
    EXPECT_EQ(report, "remove extra 0 | locked | 2 0\naddToSource extra 1 | locked | 0 2\n");
}

TEST_F(SyncPlanTest, OneRemovedFolderWeighsItsFiles)
{
    file("source/keep", 1);
    file("target/keep", 1);
    for (int i = 0; i < 30; ++i)
        file("target/old/f" + QByteArray::number(i), 1);
    SyncTask oneWay = task();
    oneWay.extras = SyncTask::Extras::remove;
    const std::optional<SyncPlan> plan = planOf(oneWay);
    ASSERT_TRUE(plan);
    EXPECT_EQ(planSummary(*plan), u"remove old/ 0"_s);
    // The plan has a single row, but the hold is decided on the 30 files below it; counting rows
    // would let a large folder pass as one removal.
    EXPECT_EQ(UnattendedSync::hold(*plan, {}), UnattendedSync::Hold::manyRemovals(30, 20));
}

// Hidden items (hidden off) and items the patterns match stay out of a plan at
// any depth, one way or two ways, whichever side holds the new folder.
TEST_F(SyncPlanTwoWayTest, LeftOutItemsInANewFolderStayOnTheirSide)
{
    struct Case {
        const char* what;
        SyncTask::Direction direction;
        QByteArray side; // the side that holds the new folder
        bool includesHidden;
        QStringList excludes;
        QString items;
    };
    // One left-out item is enough to split the folder into rows per file, as a row for the whole
    // folder would carry that item along. Only the last case leaves nothing out and gets one row
    // of 2 + 7 + 5 + 3 + 6 = 23 bytes.
    const Case cases[] = {
        {"one way", SyncTask::Direction::oneWay, "source", false, {u"*.tmp"_s},
         u"add newdir/keep.txt 2, add newdir/sub/z.txt 3"_s},
        {"two ways, new on the source", SyncTask::Direction::twoWay, "source", false, {u"*.tmp"_s},
         u"add newdir/keep.txt 2, add newdir/sub/z.txt 3"_s},
        {"two ways, new on the target", SyncTask::Direction::twoWay, "target", false, {u"*.tmp"_s},
         u"addToSource newdir/keep.txt 2, addToSource newdir/sub/z.txt 3"_s},
        {"two ways, hidden included", SyncTask::Direction::twoWay, "source", true, {u"*.tmp"_s},
         u"add newdir/.hid 5, add newdir/keep.txt 2, add newdir/sub/.dots/y 6, add newdir/sub/z.txt 3"_s},
        {"two ways, target, hidden included", SyncTask::Direction::twoWay, "target", true, {u"*.tmp"_s},
         u"addToSource newdir/.hid 5, addToSource newdir/keep.txt 2, addToSource newdir/sub/.dots/y 6, "
         u"addToSource newdir/sub/z.txt 3"_s},
        {"two ways, a pattern on a path", SyncTask::Direction::twoWay, "target", true, {u"newdir/sub/*"_s},
         u"addToSource newdir/.hid 5, addToSource newdir/keep.txt 2, addToSource newdir/x.tmp 7"_s},
        {"two ways, nothing left out", SyncTask::Direction::twoWay, "target", true, {},
         u"addToSource newdir/ 23"_s},
    };
    for (const Case& c : cases) {
        // Both sides start afresh for each case. The equal file kept gives no row and leaves
        // neither side empty, so the plan has no problem to report.
        for (const QByteArray side : {"source", "target"}) {
            ASSERT_TRUE(FileOps::removeRecursive(path(side)));
            folder(side);
            file(side + "/kept", 1);
        }
        file(c.side + "/newdir/keep.txt", 2);
        file(c.side + "/newdir/x.tmp", 7);
        file(c.side + "/newdir/.hid", 5);
        file(c.side + "/newdir/sub/z.txt", 3);
        file(c.side + "/newdir/sub/.dots/y", 6);
        SyncTask sync = task(c.direction);
        sync.includesHidden = c.includesHidden;
        sync.excludes = c.excludes;
        const std::optional<SyncPlan> plan = planOf(sync);
        ASSERT_TRUE(plan) << c.what;
        EXPECT_EQ(planSummary(*plan), c.items) << c.what;
        EXPECT_EQ(plan->problem, std::nullopt) << c.what;
    }
}
