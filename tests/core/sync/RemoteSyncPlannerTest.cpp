// The remote planner over given trees, its batch lines and how a stopped
// batch's output tells which items reached the server.
#include "core/sync/RemoteSyncPlan.h"
#include "core/sync/RemoteSyncPlanner.h"

#include "core/platform/CancelToken.h"
#include "core/platform/FileOps.h"
#include "core/remote/SFTPListing.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;
using Action = SyncItem::Action;
using FolderComparer::TreeNode;

namespace {

// The offset is counted from one fixed base moment, so the dates in every table are the same on
// every run. The factor 1000 turns seconds into milliseconds: an offset of 50 gives 1700000050000,
// and a fraction of a second survives down to the millisecond.
QDateTime remotePlanDate(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64((1'700'000'000.0 + seconds) * 1000.0), Qt::UTC);
}

// With the defaults, two files of equal size also have equal dates, so a case has to pass seconds
// or a different size to make them differ. The precision goes into the third member of the node;
// the case of a listing to the minute passes 60 there for the server side.
TreeNode planFile(qint64 size, double seconds = 0, double precision = 0)
{
    return TreeNode{false, FileStamp{size, remotePlanDate(seconds)}, precision};
}

// The zero size means a folder's bytes in a plan can only come from the files below it, as in the
// case where files of 10, 5 and 20 bytes make "add d/ 35 #3".
TreeNode planFolder()
{
    return TreeNode{true, FileStamp{0, remotePlanDate(0)}, 0};
}

// "action path bytes", "/" after a folder, "#n" for a folder's file count.
QString remotePlanSummary(const SyncPlan& plan)
{
    // The parts keep the order of the plan's items, so comparing the joined text checks the order
    // as well as the content. A removed folder with two files reads "remove gone/ 0 #2", and a
    // plan without items gives an empty text.
    QStringList parts;
    for (const SyncItem& item : plan.items)
        parts.append(toString(item.action) + u' ' + item.relativePath + (item.isFolder ? u"/"_s : QString()) + u' '
                     + QString::number(item.bytes) + (item.isFolder ? u" #"_s + QString::number(item.fileCount) : QString()));
    return parts.join(u", "_s);
}

// Whatever is not set here stays at the SyncTask defaults, and the cases without options depend on
// them: extras are kept, different files are replaced and hidden items are left out. Each call
// makes a new id, so two tasks from here are not the same task.
SyncTask remoteTask()
{
    SyncTask task;
    task.id = QUuid::createUuid();
    task.name = u"Site"_s;
    task.sourcePath = u"/home/me/site"_s;
    task.targetPath = u"/srv/www"_s;
    task.remoteServer = SFTPServer{u"example.org"_s, u"me"_s, 22, u""_s};
    return task;
}

// Gathers the plan's four counters so that one comparison covers them and a failure shows them
// together. The tables fill it by position, in the order same, kept, skipped, target files, so
// reordering the fields would silently change the meaning of every row.
struct RemotePlanCounts {
    qint64 same = 0;
    qint64 keptExtras = 0;
    qint64 differentSkipped = 0;
    qint64 targetFiles = 0;

    bool operator==(const RemotePlanCounts&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, which is why it stands in the same namespace
// as the struct. Without it a failed comparison would print the raw bytes of the counters.
void PrintTo(const RemotePlanCounts& counts, std::ostream* out)
{
    *out << "same " << counts.same << ", kept " << counts.keptExtras << ", skipped " << counts.differentSkipped
         << ", target files " << counts.targetFiles;
}

// Each row gives both trees by hand, so no disk and no server is involved. A row changes the
// default task through its options function and then states the items, the counters and the
// problem it expects.
TEST(RemoteSyncPlanner, PlansEachKindOfRow)
{
    struct Case {
        const char* what;
        FolderComparer::Tree local;
        FolderComparer::Tree remote;
        // May be left empty, which keeps the default task; the loop has to test it before the
        // call, since calling an empty std::function throws.
        std::function<void(SyncTask&)> options;
        QString items;
        // Target files leaves out what lies below a folder that is handled whole: removing gone/
        // with its two files still expects 1, which is the file keep. Kept extras can include
        // folders: below the unreadable folder locked, the file x and the folder d make 2.
        RemotePlanCounts counts;
        std::optional<SyncProblem::Kind> problem;
        // Paths the local scan could not read. The expected plan must hand back the same list.
        // Matching goes by path component, not by leading text: with locked unreadable, locked/x
        // stays on the server while lockedness is removed.
        QStringList unreadable{};
    };
    const auto removeExtras = [](SyncTask& task) { task.extras = SyncTask::Extras::remove; };
    // In the first row newer is 100 seconds later locally and becomes an update, while older is
    // 100 seconds later on the server and becomes targetNewer. Its 5 bytes are the local size, not
    // the server's 2, because bytes tells what would be sent. The equal file and the kept extra
    // give no item and show only in the counters.
    const Case cases[] = {
        {"new, newer, older, equal and extra; extras kept",
         {{u"new"_s, planFile(3)}, {u"newer"_s, planFile(4, 100)}, {u"older"_s, planFile(5, 0)}, {u"same"_s, planFile(6)}},
         {{u"newer"_s, planFile(9)}, {u"older"_s, planFile(2, 100)}, {u"same"_s, planFile(6)}, {u"extra"_s, planFile(1)}},
         {},
         u"add new 3, update newer 4, targetNewer older 5"_s,
         {1, 1, 0, 4},
         std::nullopt},
        {"extras removed; a removed folder counts its files",
         {{u"keep"_s, planFile(1)}},
         {{u"keep"_s, planFile(1)}, {u"gone"_s, planFolder()}, {u"gone/a"_s, planFile(1)}, {u"gone/b"_s, planFile(1)}},
         removeExtras,
         u"remove gone/ 0 #2"_s,
         {1, 0, 0, 1},
         std::nullopt},
        {"an empty source would remove: the item stays and the plan has the problem",
         {{u"only folders"_s, planFolder()}},
         {{u"only folders"_s, planFolder()}, {u"x"_s, planFile(1)}},
         removeExtras,
         u"remove x 0"_s,
         {0, 0, 0, 1},
         SyncProblem::Kind::emptySourceWouldRemove},
        {"an empty source with extras kept: nothing, no problem",
         {},
         {{u"x"_s, planFile(1)}},
         {},
         u""_s,
         {0, 1, 0, 1},
         std::nullopt},
        {"a new folder carries all its files, left-out ones too",
         {{u"d"_s, planFolder()}, {u"d/a"_s, planFile(10)}, {u"d/.h"_s, planFile(5)}, {u"d/e"_s, planFolder()},
          {u"d/e/b"_s, planFile(20)}},
         {},
         {},
         u"add d/ 35 #3"_s,
         {0, 0, 0, 0},
         std::nullopt},
        {"a local folder against a server file: updated whatever replacesDifferent says",
         {{u"x"_s, planFolder()}, {u"x/in"_s, planFile(7)}},
         {{u"x"_s, planFile(3)}},
         [](SyncTask& task) { task.replacesDifferent = false; },
         u"update x/ 7 #1"_s,
         {0, 0, 0, 1},
         std::nullopt},
        {"a local file against a server folder: the folder goes whole, nothing below it is planned",
         {{u"f"_s, planFile(3)}},
         {{u"f"_s, planFolder()}, {u"f/a"_s, planFile(1)}, {u"f/d"_s, planFolder()}, {u"f/d/b"_s, planFile(1)}},
         removeExtras,
         u"update f 3"_s,
         {0, 0, 0, 1},
         std::nullopt},
        {"same date, other size: replaced by default",
         {{u"f"_s, planFile(7)}},
         {{u"f"_s, planFile(8)}},
         {},
         u"update f 7"_s,
         {0, 0, 0, 1},
         std::nullopt},
        {"same date, other size: left alone without replacesDifferent",
         {{u"f"_s, planFile(7)}},
         {{u"f"_s, planFile(8)}},
         [](SyncTask& task) { task.replacesDifferent = false; },
         u""_s,
         {0, 0, 1, 1},
         std::nullopt},
        {"a listing to the minute: 50 seconds apart is the same",
         {{u"f"_s, planFile(7, 50)}},
         {{u"f"_s, planFile(7, 0, 60)}},
         {},
         u""_s,
         {1, 0, 0, 1},
         std::nullopt},
        {"hidden items and hidden folders are left out on both sides",
         {{u".env"_s, planFile(1)}, {u".git"_s, planFolder()}, {u".git/config"_s, planFile(1)}, {u"a"_s, planFile(1)},
          {u"d"_s, planFolder()}},
         {{u".old"_s, planFile(1)}, {u"d"_s, planFolder()}, {u"d/.cache"_s, planFolder()}, {u"d/.cache/x"_s, planFile(1)},
          {u"a"_s, planFile(1)}},
         removeExtras,
         u""_s,
         {1, 0, 0, 1},
         std::nullopt},
        {"with hidden items they take part, except the built-in and the task's patterns",
         {{u".env"_s, planFile(1)}, {u"d"_s, planFolder()}, {u"d/.DS_Store"_s, planFile(1)}, {u"d/x.tmp"_s, planFile(1)},
          {u"build"_s, planFolder()}, {u"build/out"_s, planFile(1)}},
         {{u"d"_s, planFolder()}, {u".vorel-sync-archive"_s, planFolder()}, {u".vorel-sync-archive/r/old"_s, planFile(1)},
          {u".vorel-up-T-x"_s, planFile(1)}},
         [](SyncTask& task) {
             // Hidden items have to take part here, or .DS_Store and the .vorel names would be
             // dropped for their leading dot and the row would not show that the built-in patterns
             // exclude them.
             task.includesHidden = true;
             // With removal on, the archive folder and the staging file on the server would be
             // planned for removal if the built-in patterns did not cover them.
             task.extras = SyncTask::Extras::remove;
             // The blanks around *.tmp show that patterns are trimmed: d/x.tmp must still be
             // excluded. The pattern build takes out the folder and with it build/out, so .env is
             // the one item left.
             task.excludes = {u"  *.tmp\t"_s, u""_s, u"build"_s};
         },
         u"add .env 1"_s,
         {0, 0, 0, 0},
         std::nullopt},
        {"nothing on the server below an unreadable local folder is removed",
         {{u"a"_s, planFile(1)}, {u"locked"_s, planFolder()}},
         {{u"a"_s, planFile(1)}, {u"locked"_s, planFolder()}, {u"locked/x"_s, planFile(1)}, {u"locked/d"_s, planFolder()},
          {u"lockedness"_s, planFile(1)}},
         removeExtras,
         u"remove lockedness 0"_s,
         {1, 2, 0, 3},
         std::nullopt,
         {u"locked"_s}},
        {"nothing on the server at or below an unreadable local folder is replaced; equal files count as same",
         {{u"locked"_s, planFolder()}, {u"locked/newer"_s, planFile(1, 100)}, {u"locked/same"_s, planFile(1)},
          {u"closed"_s, planFolder()}},
         {{u"locked"_s, planFolder()}, {u"locked/newer"_s, planFile(1)}, {u"locked/same"_s, planFile(1)},
          {u"closed"_s, planFile(1)}},
         {},
         u""_s,
         {1, 0, 0, 3},
         std::nullopt,
         {u"locked"_s, u"closed"_s}},
        {"an unreadable source root removes nothing",
         {},
         {{u"x"_s, planFile(1)}},
         removeExtras,
         u""_s,
         {0, 1, 0, 1},
         std::nullopt,
         {u""_s}},
    };
    // The trace puts the row's description into any failure message, as all rows share the same
    // expectations below.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyncTask task = remoteTask();
        if (c.options)
            c.options(task);
        const SyncPlan plan = RemoteSyncPlanner::plan(task, c.local, c.remote, c.unreadable);
        EXPECT_EQ(remotePlanSummary(plan), c.items);
        // The extra parentheses are needed because the preprocessor would otherwise take the
        // commas inside the braces as separators between macro arguments.
        EXPECT_EQ((RemotePlanCounts{plan.sameCount, plan.keptExtras, plan.differentSkipped, plan.targetFileCount}), c.counts);
        // Only the kind is compared. Wrapping it in an optional lets a plan without a problem
        // match a row that expects none, without reading through an empty value.
        EXPECT_EQ(plan.problem ? std::optional(plan.problem->kind) : std::nullopt, c.problem);
        EXPECT_EQ(plan.unreadablePaths, c.unreadable);
        // The plan carries the task it was made from, with the row's options already applied.
        EXPECT_EQ(plan.task, task);
        EXPECT_FALSE(plan.isFirstTwoWayRun);
    }
}

// Given what the server's listing shows, a name it cannot show is no item on
// either side: what went up under it would never be found there again.
TEST(RemoteSyncPlanner, NamesTheListingCannotShowAreNoItemsOnEitherSide)
{
    // The byte 0xff occurs in no valid UTF-8 text, so the name is built from raw bytes through
    // decodePath, as a file name read from disk would be, and not written as a Unicode literal.
    const QString bad = FileOps::decodePath("bad\xff.html");
    const QString control = u"ctl\x01.txt"_s;
    struct Case {
        const char* what;
        FolderComparer::Tree local;
        FolderComparer::Tree remote;
        QString items;
        RemotePlanCounts counts;
        // Lists local names only; a server item with such a name stays where it is without being
        // named. For a folder the list has the folder's path alone, not the paths below it.
        QStringList unshown;
    };
    // In the third row d cannot go up whole, since a recursive put would send the bad name along
    // with the rest. The plan takes it apart: d/a goes alone with 10 bytes, d/e/ still goes whole
    // with 20, and d/f gives no item because its only file has a name that is left out.
    const Case cases[] = {
        {"a local one is left out and named; the server's item of that name stays",
         {{u"ok"_s, planFile(1)}, {bad, planFile(1)}},
         {{bad, planFile(1)}},
         u"add ok 1"_s,
         {0, 0, 0, 0},
         {bad}},
        {"one only on the server is not removed",
         {{u"ok"_s, planFile(1)}},
         {{u"ok"_s, planFile(1)}, {control, planFile(1)}},
         u""_s,
         {1, 0, 0, 1},
         {}},
        {"a new folder holding one goes up item by item",
         {{u"d"_s, planFolder()}, {u"d/a"_s, planFile(10)}, {u"d/"_s + bad, planFile(5)}, {u"d/e"_s, planFolder()},
          {u"d/e/b"_s, planFile(20)}, {u"d/f"_s, planFolder()}, {u"d/f/"_s + control, planFile(1)}},
         {},
         u"add d/a 10, add d/e/ 20 #1"_s,
         {0, 0, 0, 0},
         {u"d/"_s + bad, u"d/f/"_s + control}},
        {"a folder of such a name is left out with all it holds",
         {{bad, planFolder()}, {bad + u"/x"_s, planFile(1)}},
         {},
         u""_s,
         {0, 0, 0, 0},
         {bad}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyncTask task = remoteTask();
        // Removal is switched on so that a server item that stays does so because of its name and
        // not because extras are kept.
        task.extras = SyncTask::Extras::remove;
        // The last argument is the rule that decides whether a name can be shown. It is optional:
        // the call at the end of the loop leaves it out and then expects no name to be reported.
        const SyncPlan plan = RemoteSyncPlanner::plan(task, c.local, c.remote, {}, SFTPListing::shows);
        EXPECT_EQ(remotePlanSummary(plan), c.items);
        EXPECT_EQ((RemotePlanCounts{plan.sameCount, plan.keptExtras, plan.differentSkipped, plan.targetFileCount}), c.counts);
        EXPECT_EQ(plan.unshownNames, c.unshown);
        // Without the rule nothing is left out.
        EXPECT_EQ(RemoteSyncPlanner::plan(task, c.local, c.remote).unshownNames, QStringList{});
    }
}

TEST(RemoteSyncPlanner, TheKeepRuleLooksAtThePathAndEveryFolderAbove)
{
    const QStringList patterns{u".vorel-*"_s, u"*.o"_s, u"cache/*"_s};
    struct Case {
        const char* path;
        bool includesHidden;
        bool kept;
    };
    const Case cases[] = {
        {"src/main.c", false, true},
        {"src/main.o", false, false},
        {"main.o/inside", false, false},
        {"cache/x", false, false},
        {"cache/deeper/x", false, false},
        {"src/cache/x", false, true},
        {".hidden", false, false},
        {".hidden", true, true},
        {"a/.b/c", false, false},
        {"a/.b/c", true, true},
        {"a/.vorel-up-T-x", true, false},
        {".vorel-sync-archive/r/f", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(RemoteSyncPlanner::keeps(QString::fromUtf8(c.path), patterns, c.includesHidden), c.kept);
    }
}

// Builds a script with a fixed server folder and run name, so the expected lines can be written
// out in full.
RemoteSyncPlanner::BatchScript remoteBatch(const QList<SyncItem>& items, const QString& local = u"/home/me/site"_s)
{
    // The counter replaces random staging names with T1, T2 and so on, in the order the uploads
    // ask for them. A removal takes no name: in a list of a removal, an update and an addition,
    // the update gets T1 and the addition T2.
    int next = 0;
    const std::optional<RemoteSyncPlanner::BatchScript> script = RemoteSyncPlanner::batchScript(
        items, QUrl::fromLocalFile(local), u"/srv/www"_s, u"2024-03-05 140700"_s,
        [&next]() -> QString { return u"T"_s + QString::number(++next); });
    // An ASSERT macro returns without a value and cannot be used in a function that returns one.
    // The check records the failure and the empty fallback keeps the next line from reading an
    // optional that holds nothing.
    EXPECT_TRUE(script.has_value());
    return script.value_or(RemoteSyncPlanner::BatchScript{});
}

// The upload goes to a staging name in the target's own folder and is renamed at the end, so a
// broken transfer does not leave half a file under the real name. An old item moves to the archive
// only after its replacement has arrived.
TEST(RemoteSyncPlanner, BatchLinesArchiveFirstAndUploadUnderStagingNames)
{
    // Opens a quote and does not close it; each expected line adds the rest of the path and the
    // closing quote.
    const QString archive = u"\"/srv/www/.vorel-sync-archive/2024-03-05 140700"_s;
    struct Case {
        const char* what;
        QList<SyncItem> items;
        QStringList lines;
        // Holds for each item the one command whose success finishes it: the move into the archive
        // for a removal, the rename into place for an upload.
        RemoteSyncPlanner::CompletionTable completion;
    };
    // In the first row the removal comes out first although the addition is first in the list.
    // Folders are made one level at a time because mkdir makes no parents, and the leading minus
    // lets the batch go on when a folder exists already. A folder made once is not made again: in
    // the third row the second item goes straight to its archive move.
    const Case cases[] = {
        {"an added file in a subfolder and a removed file at the top",
         {{u"docs/new.txt"_s, false, Action::add, 5, false, 1}, {u"old.txt"_s, false, Action::remove, 0, false, 1}},
         {u"-mkdir \"/srv/www/.vorel-sync-archive\""_s,
          u"-mkdir "_s + archive + u"\""_s,
          u"rename -l \"/srv/www/old.txt\" "_s + archive + u"/old.txt\""_s,
          u"-mkdir \"/srv/www/docs\""_s,
          u"put -p \"/home/me/site/docs/new.txt\" \"/srv/www/docs/.vorel-up-T1-new.txt\""_s,
          u"rename -l \"/srv/www/docs/.vorel-up-T1-new.txt\" \"/srv/www/docs/new.txt\""_s},
         {{u"old.txt"_s, u"rename -l \"/srv/www/old.txt\" "_s + archive + u"/old.txt\""_s},
          {u"docs/new.txt"_s, u"rename -l \"/srv/www/docs/.vorel-up-T1-new.txt\" \"/srv/www/docs/new.txt\""_s}}},
        {"an update: upload, then the old file into the archive, then into place",
         {{u"a/b/f"_s, false, Action::update, 5, false, 1}},
         {u"-mkdir \"/srv/www/a\""_s,
          u"-mkdir \"/srv/www/a/b\""_s,
          u"put -p \"/home/me/site/a/b/f\" \"/srv/www/a/b/.vorel-up-T1-f\""_s,
          u"-mkdir \"/srv/www/.vorel-sync-archive\""_s,
          u"-mkdir "_s + archive + u"\""_s,
          u"-mkdir "_s + archive + u"/a\""_s,
          u"-mkdir "_s + archive + u"/a/b\""_s,
          u"rename -l \"/srv/www/a/b/f\" "_s + archive + u"/a/b/f\""_s,
          u"rename -l \"/srv/www/a/b/.vorel-up-T1-f\" \"/srv/www/a/b/f\""_s},
         {{u"a/b/f"_s, u"rename -l \"/srv/www/a/b/.vorel-up-T1-f\" \"/srv/www/a/b/f\""_s}}},
        {"a folder replacing a server file, and a chosen newer server file; quotes and backslashes escaped",
         {{u"x"_s, true, Action::update, 7, false, 1}, {u"q\"\\"_s, false, Action::targetNewer, 1, false, 1}},
         {u"put -r -p \"/home/me/site/x\" \"/srv/www/.vorel-up-T1-x\""_s,
          u"-mkdir \"/srv/www/.vorel-sync-archive\""_s,
          u"-mkdir "_s + archive + u"\""_s,
          u"rename -l \"/srv/www/x\" "_s + archive + u"/x\""_s,
          u"rename -l \"/srv/www/.vorel-up-T1-x\" \"/srv/www/x\""_s,
          u"put -p \"/home/me/site/q\\\"\\\\\" \"/srv/www/.vorel-up-T2-q\\\"\\\\\""_s,
          u"rename -l \"/srv/www/q\\\"\\\\\" "_s + archive + u"/q\\\"\\\\\""_s,
          u"rename -l \"/srv/www/.vorel-up-T2-q\\\"\\\\\" \"/srv/www/q\\\"\\\\\""_s},
         {{u"x"_s, u"rename -l \"/srv/www/.vorel-up-T1-x\" \"/srv/www/x\""_s},
          {u"q\"\\"_s, u"rename -l \"/srv/www/.vorel-up-T2-q\\\"\\\\\" \"/srv/www/q\\\"\\\\\""_s}}},
        {"nothing chosen", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RemoteSyncPlanner::BatchScript script = remoteBatch(c.items);
        EXPECT_EQ(script.lines, c.lines);
        EXPECT_EQ(script.completion, c.completion);
    }
    const QList<SyncItem> items{{u"docs/new.txt"_s, false, Action::add, 5, false, 1}};
    // batchLines must give the same lines as the full script. A constant name is enough here,
    // since the single item asks for one name.
    EXPECT_EQ(RemoteSyncPlanner::batchLines(items, QUrl::fromLocalFile(u"/home/me/site"_s), u"/srv/www"_s,
                                            u"2024-03-05 140700"_s, [] { return u"T1"_s; }),
              remoteBatch(items).lines);
}

// A batch is read line by line, so a line break inside a name would end its command early and the
// rest would be read as another command. Quoting does not help against that, so the planner gives
// no script at all.
TEST(RemoteSyncPlanner, NoBatchForALineBreakOrAPathOutOfTheRoot)
{
    struct Case {
        const char* what;
        QString path;
        Action action;
        QString local;
    };
    const Case cases[] = {
        {"a line feed in an added name", u"a\nput x"_s, Action::add, u"/home/me/site"_s},
        {"a carriage return in a removed name", u"a\r"_s, Action::remove, u"/home/me/site"_s},
        {"a line feed in the local folder", u"a"_s, Action::add, u"/home/me/si\nte"_s},
        {"a parent component", u"../escape"_s, Action::remove, u"/home/me/site"_s},
        {"an empty component", u"a//b"_s, Action::add, u"/home/me/site"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A harmless item comes first to show that one bad path refuses the whole batch instead of
        // being left out of it.
        const QList<SyncItem> items{{u"fine"_s, false, Action::add, 1, false, 1}, {c.path, false, c.action, 1, false, 1}};
        EXPECT_FALSE(RemoteSyncPlanner::batchScript(items, QUrl::fromLocalFile(c.local), u"/srv/www"_s, u"run"_s,
                                                    [] { return u"T"_s; })
                         .has_value());
    }
}

// The echo of a command shows only that it was started. That it succeeded follows from the next
// echo, because a batch stops at the first failing command that has no leading minus.
TEST(RemoteSyncPlanner, CompletedItemsAreThoseEchoedBeforeTheLastCommand)
{
    // Echoes are matched by their full command text, so the archive move of an update, which is
    // also a rename, does not count as finishing it.
    const RemoteSyncPlanner::CompletionTable table{
        {u"a"_s, u"rename -l \"/r/.vorel-up-1-a\" \"/r/a\""_s},
        {u"b"_s, u"rename -l \"/r/.vorel-up-2-b\" \"/r/b\""_s},
        {u"c"_s, u"rename -l \"/r/.vorel-up-3-c\" \"/r/c\""_s},
        {u"u"_s, u"rename -l \"/r/.vorel-up-4-u\" \"/r/u\""_s},
    };
    struct Case {
        const char* what;
        QString output;
        QSet<QString> complete;
    };
    // In the first row the renames of a, b and c are echoed, but nothing follows c, so only a and
    // b are known to be done. In the third row the echoed bye is what confirms b. The prompt has
    // to begin its line, apart from blanks, and carriage returns and Unicode line separators end a
    // line as well.
    const Case cases[] = {
        {"three renames echoed, the batch stopped at the third",
         u"sftp> put -p \"/l/a\" \"/r/.vorel-up-1-a\"\r\nsftp> rename -l \"/r/.vorel-up-1-a\" \"/r/a\"\r\n"
         "sftp> rename -l \"/r/.vorel-up-2-b\" \"/r/b\"\nsftp> rename -l \"/r/.vorel-up-3-c\" \"/r/c\"\n"_s,
         {u"a"_s, u"b"_s}},
        {"an update whose archive move ran but whose rename into place did not",
         u"sftp> put -p \"/l/u\" \"/r/.vorel-up-4-u\"\rsftp> rename -l \"/r/u\" \"/r/.vorel-sync-archive/x/u\"\n"
         "sftp> rename -l \"/r/.vorel-up-4-u\" \"/r/u\"\nCouldn't rename file \"/r/.vorel-up-4-u\" to \"/r/u\": Failure\n"_s,
         {}},
        {"echoes among other lines, indented or after other breaks",
         u"Uploading /l/a\n  sftp> rename -l \"/r/.vorel-up-1-a\" \"/r/a\"\t\u2028"
         "sftp> rename -l \"/r/.vorel-up-2-b\" \"/r/b\"\u0085sftp> bye\n"_s,
         {u"a"_s, u"b"_s}},
        {"a line that only mentions the command is no echo",
         u"note: sftp> rename -l \"/r/.vorel-up-1-a\" \"/r/a\"\nsftp> bye\n"_s, {}},
        {"no echoed command", u"Connection closed\n"_s, {}},
        {"empty", u""_s, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RemoteSyncPlanner::completedCommands(c.output, table), c.complete);
    }
}

// Between the two renames of an update the server has no item under the real name. The restore
// lines close that gap by moving the archived item back, and which lines are needed is read from
// the last echoed commands.
TEST(RemoteSyncPlanner, AStopBetweenAnArchiveMoveAndTheRenameIntoPlaceMovesTheOldItemBack)
{
    const QList<SyncItem> items{{u"gone.txt"_s, false, Action::remove, 0, false, 1},
                                {u"a/f"_s, false, Action::update, 5, false, 1},
                                {u"n"_s, false, Action::add, 1, false, 1}};
    const RemoteSyncPlanner::BatchScript script = remoteBatch(items);
    const QString archive = u"\"/srv/www/.vorel-sync-archive/2024-03-05 140700"_s;
    const QString removal = u"rename -l \"/srv/www/gone.txt\" "_s + archive + u"/gone.txt\""_s;
    const QString upload = u"put -p \"/home/me/site/a/f\" \"/srv/www/a/.vorel-up-T1-f\""_s;
    const QString archived = u"rename -l \"/srv/www/a/f\" "_s + archive + u"/a/f\""_s;
    const QString placed = u"rename -l \"/srv/www/a/.vorel-up-T1-f\" \"/srv/www/a/f\""_s;
    // The archive move with its two paths swapped.
    const QString back = u"rename -l "_s + archive + u"/a/f\" \"/srv/www/a/f\""_s;
    const QString nextUpload = u"put -p \"/home/me/site/n\" \"/srv/www/.vorel-up-T2-n\""_s;
    // Only the update has an entry: a removal is meant to stay archived and an addition had
    // nothing to move away.
    EXPECT_EQ(script.replaced, (QHash<QString, RemoteSyncPlanner::ArchiveMove>{{u"a/f"_s, {archived, back}}}));

    // What sftp printed when the batch stopped at `last` ("" for none: the whole batch and "bye").
    const auto echoedUpTo = [&](const QString& last) -> QString {
        // The output begins with an echo that is not part of the script, as a real run's output
        // may, so the reader has to pass over commands it does not know.
        QString output = u"sftp> progress\r\nProgress meter enabled\r\n"_s;
        for (const QString& line : script.lines) {
            output += u"sftp> "_s + line + u"\r\n"_s;
            // The line is added before the test, so the output ends with the echo of the command
            // at which the batch stopped.
            if (line == last)
                return output;
        }
        return output + u"sftp> bye\r\n"_s;
    };
    struct Case {
        const char* what = nullptr;
        QString output{};
        QStringList lines{};
    };
    // While the archive move or the rename into place is the last echo, its outcome is open, so
    // the line back carries a minus: it may fail because nothing was moved or because the new item
    // already holds the name. Once another command is echoed after the archive move, the move is
    // known to have run and the line back has no minus. An echo after the rename into place means
    // nothing needs restoring.
    const Case cases[] = {
        {"stopped at a removal's archive move: a removal stays archived", echoedUpTo(removal), {}},
        {"stopped during the upload: the old file was never moved", echoedUpTo(upload), {}},
        {"stopped at the archive move, which may have run", echoedUpTo(archived), {u'-' + back}},
        {"stopped at the rename into place, which may have run", echoedUpTo(placed), {u'-' + back}},
        {"the rename into place refused a name taken meanwhile",
         echoedUpTo(placed) + u"Couldn't rename file: Failure\r\n"_s, {u'-' + back}},
        {"stopped after something else ran past the archive move", echoedUpTo(archived) + u"sftp> !true\r\n"_s, {back}},
        {"stopped after the rename into place", echoedUpTo(nextUpload), {}},
        {"the whole batch ran", echoedUpTo(QString()), {}},
        {"nothing ran", u"Connection closed\r\n"_s, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RemoteSyncPlanner::restoreLines(c.output, script), c.lines);
    }
}

// Unlike the planner tests above, this one reads real files from a scratch folder; only the
// server's tree is given by hand.
TEST(RemoteSyncPlan, ScansTheSourceFolderAsTheTaskSays)
{
    const QByteArray source = TestFiles::scratch("source");
    TestFiles::writeFile(source + "/a.txt", "abc");
    TestFiles::writeFile(source + "/.env", "x");
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(source + "/sub")));
    TestFiles::writeFile(source + "/sub/b.txt", "12345");
    const FolderComparer::Tree remote{{u"gone.txt"_s, planFile(1)}};
    struct Case {
        const char* what;
        QString sourcePath;
        bool includesHidden;
        bool cancelled;
        // Empty means that no plan came back at all, which is different from a plan without items.
        std::optional<QString> items;
    };
    // The expected order follows the paths and not the actions: the removal of gone.txt stands
    // between the additions of a.txt and sub/. The new folder sub goes up whole with the 5 bytes
    // of its one file.
    const Case cases[] = {
        {"hidden items left out", QFile::decodeName(source), false, false,
         u"add a.txt 3, remove gone.txt 0, add sub/ 5 #1"_s},
        {"hidden items included", QFile::decodeName(source), true, false,
         u"add .env 1, add a.txt 3, remove gone.txt 0, add sub/ 5 #1"_s},
        {"a missing source is an empty tree, not a cancel", QFile::decodeName(source + "/missing"), false, false,
         u"remove gone.txt 0"_s},
        {"a cancelled token gives no plan", QFile::decodeName(source), false, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyncTask task = remoteTask();
        task.sourcePath = c.sourcePath;
        task.includesHidden = c.includesHidden;
        task.extras = SyncTask::Extras::remove;
        CancelToken cancel;
        // The token is cancelled before the scan begins, so the outcome does not depend on timing.
        if (c.cancelled)
            cancel.cancel();
        const std::optional<SyncPlan> plan = remoteSyncPlan(task, remote, cancel);
        EXPECT_EQ(plan ? std::optional(remotePlanSummary(*plan)) : std::nullopt, c.items);
    }
}

// Links to a file or folder outside the source and links to items inside it
// are never items: sftp would send what they point to. The plan lists them,
// and the server's items at their paths stay even when extras are removed.
TEST(RemoteSyncPlan, SymbolicLinksAreSkippedAndTheServersItemsAtTheirPathsStay)
{
    const QByteArray outside = TestFiles::scratch("outside");
    TestFiles::writeFile(outside + "/secret", "the secret");
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(outside + "/folder")));
    TestFiles::writeFile(outside + "/folder/inner", "inner secret");
    // The target is handed to symlink as it stands, so a relative one is resolved from the folder
    // that holds the link: new/link to a with the target a.txt points to new/a.txt.
    struct Link {
        QByteArray target;
        QByteArray path;
    };
    struct Case {
        const char* what;
        QList<QByteArray> files;
        QList<Link> links;
        FolderComparer::Tree remote;
        QString items;
        QStringList skipped;
        qint64 keptExtras = 0;
        std::optional<SyncProblem::Kind> problem{};
        bool includesHidden = false;
    };
    // The rows leave out trailing fields that keep their defaults: no kept extras, no problem,
    // hidden items left out. A link does not count as a source file, so a source holding nothing
    // else is treated as empty and its removals come with the problem set.
    const Case cases[] = {
        {"a link to a file outside", {"a.txt"}, {{outside + "/secret", "notes.txt"}}, {},
         u"add a.txt 3"_s, {u"notes.txt"_s}},
        {"a link to a folder outside", {"a.txt"}, {{outside + "/folder", "assets"}}, {},
         u"add a.txt 3"_s, {u"assets"_s}},
        {"a link to a file inside the tree, and one to a folder inside it", {"a.txt", "sub/b.txt"},
         {{"a.txt", "same as a.txt"}, {"sub", "sub again"}}, {},
         u"add a.txt 3, add sub/ 3 #1"_s, {u"same as a.txt"_s, u"sub again"_s}},
        {"links below a folder that goes up whole are listed and not counted", {"new/a.txt"},
         {{outside + "/secret", "new/notes.txt"}, {"a.txt", "new/link to a"}}, {},
         u"add new/ 3 #1"_s, {u"new/link to a"_s, u"new/notes.txt"_s}},
        {"the server's file and folder at links' paths stay, extras removed", {"a.txt"},
         {{outside + "/secret", "notes.txt"}, {outside + "/folder", "assets"}},
         {{u"notes.txt"_s, planFile(5)}, {u"assets"_s, planFolder()}, {u"assets/inner"_s, planFile(5)},
          {u"gone.txt"_s, planFile(1)}},
         u"add a.txt 3, remove gone.txt 0"_s, {u"assets"_s, u"notes.txt"_s}, 2},
        {"links alone are no source files: removals stop", {}, {{outside + "/secret", "notes.txt"}},
         {{u"gone.txt"_s, planFile(1)}},
         u"remove gone.txt 0"_s, {u"notes.txt"_s}, 0, SyncProblem::Kind::emptySourceWouldRemove},
        {"a hidden link is left out like any hidden item", {"a.txt"}, {{outside + "/secret", ".notes"}}, {},
         u"add a.txt 3"_s, {}},
        {"with hidden items a hidden link is skipped too", {"a.txt"}, {{outside + "/secret", ".notes"}}, {},
         u"add a.txt 3"_s, {u".notes"_s}, 0, std::nullopt, true},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The running number gives each row a folder of its own, so files and links of an earlier
        // row cannot turn up in a later scan.
        const QByteArray source = TestFiles::scratch(QByteArray("linked-" + QByteArray::number(++number)).constData());
        for (const QByteArray& file : c.files) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(QFile::decodeName(source + '/' + file)).path()));
            // Every file gets the same three bytes, which is where the 3 in each expected addition
            // comes from.
            TestFiles::writeFile(source + '/' + file, "abc");
        }
        for (const Link& link : c.links) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(QFile::decodeName(source + '/' + link.path)).path()));
            // The test stops if the link cannot be made, since the expectations below would then
            // say nothing about links.
            ASSERT_EQ(::symlink(link.target.constData(), QByteArray(source + '/' + link.path).constData()), 0);
        }
        SyncTask task = remoteTask();
        task.sourcePath = QFile::decodeName(source);
        task.includesHidden = c.includesHidden;
        task.extras = SyncTask::Extras::remove;
        const std::optional<SyncPlan> plan = remoteSyncPlan(task, c.remote);
        ASSERT_TRUE(plan.has_value());
        EXPECT_EQ(remotePlanSummary(*plan), c.items);
        EXPECT_EQ(plan->skippedLinks, c.skipped);
        EXPECT_EQ(plan->keptExtras, c.keptExtras);
        EXPECT_EQ(plan->problem ? std::optional(plan->problem->kind) : std::nullopt, c.problem);
        // No batch line names a link, so sftp never reads through one.
        const std::optional<QStringList> lines =
            RemoteSyncPlanner::batchLines(plan->items, task.sourceURL(), u"/srv/www"_s, u"run"_s);
        ASSERT_TRUE(lines.has_value());
        // The lines are searched as one text for the link's path, which covers the local and the
        // server side of each command at once.
        for (const QString& skipped : c.skipped)
            EXPECT_FALSE(lines->join(u'\n').contains(skipped)) << skipped.toStdString();
    }
}

// A run looks again before it sends: an item that is a link now, or that
// lies below a folder that is one now, is listed; removals never are.
TEST(RemoteSyncPlan, ItemsThatAreLinksNowAreFoundBeforeARunSends)
{
    const QByteArray outside = TestFiles::scratch("outside");
    TestFiles::writeFile(outside + "/secret", "the secret");
    const QByteArray source = TestFiles::scratch("source");
    for (const QByteArray& folder : {QByteArray("/d"), QByteArray("/plain")})
        ASSERT_TRUE(QDir().mkpath(QFile::decodeName(source + folder)));
    TestFiles::writeFile(source + "/b.txt", "b");
    TestFiles::writeFile(source + "/plain/c.txt", "c");
    ASSERT_EQ(::symlink(QByteArray(outside + "/secret").constData(), QByteArray(source + "/a.txt").constData()), 0);
    // Here the folder is the link. The file sub/secret reached through it is an ordinary file, so
    // looking at the last component alone would not find it.
    ASSERT_EQ(::symlink(outside.constData(), QByteArray(source + "/sub").constData()), 0);
    // This one is a link too, but its item is a removal, which reads nothing from the local side.
    ASSERT_EQ(::symlink(QByteArray(outside + "/secret").constData(), QByteArray(source + "/gone.txt").constData()), 0);
    // The items b.txt, d and plain/c.txt are real files and folders and must not be reported, and
    // neither must missing.txt, which does not exist locally. The targetNewer item counts like the
    // other uploads, as choosing it sends the local file.
    const QList<SyncItem> items{
        {u"a.txt"_s, false, Action::add, 1, false, 1},       {u"b.txt"_s, false, Action::update, 1, false, 1},
        {u"d"_s, true, Action::add, 0, false, 0},            {u"gone.txt"_s, false, Action::remove, 0, false, 1},
        {u"missing.txt"_s, false, Action::add, 1, false, 1}, {u"plain/c.txt"_s, false, Action::add, 1, false, 1},
        {u"sub/secret"_s, false, Action::targetNewer, 1, false, 1},
    };
    EXPECT_EQ(remoteSyncLinkedNow(items, QUrl::fromLocalFile(QFile::decodeName(source))),
              (QStringList{u"a.txt"_s, u"sub/secret"_s}));
}

} // namespace
