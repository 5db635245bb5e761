/*
 * Checks folder comparison and the copy plans made from it, mostly on real files that the fixture
 * lays out under "left" and "right". FolderComparer::scan turns one root into a tree of relative
 * paths, compare sets two such trees side by side and returns rows, and SyncPlanner turns rows
 * into transfer plans for one direction. Some tests go through all of these steps, others hand
 * made-up nodes or rows straight to the step they check. Files must exist before their folder is
 * dated, since adding an entry changes the folder's own date.
 */
#include "core/sync/FolderComparer.h"
#include "core/sync/SyncPlanner.h"

#include "SyncTreeFixture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

using namespace Qt::StringLiterals;
using Status = ComparisonEntry::Status;
using FolderComparer::TreeNode;

// Adds shorthands for the calls under test. Comparisons made through them run between the
// fixture's "left" and "right", so a test only has to fill those two folders.
class FolderComparerTest : public SyncTreeFixture {
protected:
    // The cancel callback answers no and the progress callback is empty, so cancellation can't be
    // the cause of an absent result here.
    std::optional<QList<ComparisonEntry>> compare(bool includesHidden = false,
                                                  const FolderComparer::Excludes& excludes = {}) const
    {
        return FolderComparer::compare(url("left"), url("right"), includesHidden, excludes, [] { return false; }, {});
    }
    // An absent result becomes an empty list, so it shows up as a mismatch with the expected rows
    // and not as a read of an empty optional.
    QList<ComparisonEntry> rows(bool includesHidden = false) const { return compare(includesHidden).value_or(QList<ComparisonEntry>{}); }

    // Returns the tree alone and drops the list of unreadable paths; tests that need that list
    // call scan themselves.
    FolderComparer::Tree tree(const QByteArray& relative, bool includesHidden = false) const
    {
        const auto scanned = FolderComparer::scan(url(relative), includesHidden, {}, [] { return false; }, {});
        return scanned ? scanned->tree : FolderComparer::Tree();
    }

    // Keeps the order of the rows, so comparing with a list also checks how they are sorted.
    static QStringList paths(const QList<ComparisonEntry>& rows)
    {
        QStringList out;
        for (const ComparisonEntry& row : rows)
            out.append(row.relativePath);
        return out;
    }
};

namespace {

// The offset is in seconds from the fixture's base time. A file made without an offset has the
// stamp for offset 0, which is why expected rows use stampAt(n, 0) for it.
FileStamp stampAt(qint64 size, double offset)
{
    return FileStamp{size, SyncTreeFixture::at(offset)};
}

} // namespace

TEST_F(FolderComparerTest, EqualFoldersGiveOneSameRowPerFileAndNoFolderRows)
{
    // The folders "a", "a/b" and "empty" exist on both sides and so give no row of their own; only
    // the three files below each root do.
    for (const QByteArray side : {"left", "right"}) {
        file(side + "/a/x", 3);
        file(side + "/a/b/y", 4);
        file(side + "/z", 5);
        folder(side + "/empty");
    }
    const QList<ComparisonEntry> result = rows();
    EXPECT_EQ(result, (QList<ComparisonEntry>{
                          {u"a/b/y"_s, false, Status::same, stampAt(4, 0), stampAt(4, 0)},
                          {u"a/x"_s, false, Status::same, stampAt(3, 0), stampAt(3, 0)},
                          {u"z"_s, false, Status::same, stampAt(5, 0), stampAt(5, 0)},
                      }));
}

TEST_F(FolderComparerTest, OneSidedFoldersAndFoldersAgainstFiles)
{
    file("left/only/one");
    file("left/only/two");
    file("left/only/three");
    file("left/only/sub/four");
    // Set after the files inside, because creating them would move the folder's date. The folder's
    // row below carries this date and a size of 0.
    date("left/only", 10);
    file("left/x", 7, 5);
    file("right/x/a", 1);
    file("right/x/b", 2);
    // Gives the folder "x" the same date as the file "x" on the left, so neither side is newer and
    // the row has to come out as different.
    date("right/x", 5);
    file("right/gone/deep/file");
    date("right/gone", 3);

    const QList<ComparisonEntry> result = rows();
    // A folder on one side only is one row that stands for everything in it, so "only/one" and
    // "only/sub/four" don't appear. "x" exists on both sides, as a file and as a folder, so it
    // can't stand for its content and "x/a" and "x/b" get rows of their own.
    EXPECT_EQ(result, (QList<ComparisonEntry>{
                          {u"gone"_s, true, Status::onlyRight, std::nullopt, stampAt(0, 3)},
                          {u"only"_s, true, Status::onlyLeft, stampAt(0, 10), std::nullopt},
                          {u"x"_s, false, Status::different, stampAt(7, 5), stampAt(0, 5)},
                          {u"x/a"_s, false, Status::onlyRight, std::nullopt, stampAt(1, 0)},
                          {u"x/b"_s, false, Status::onlyRight, std::nullopt, stampAt(2, 0)},
                      }));

    // The one-way copy carries the one-sided folder as one item.
    const QList<TransferPlan> plans = SyncPlanner::transferPlans(result, url("left"), url("right"),
                                                                 SyncPlanner::Direction::leftToRight, false);
    // Going left to right without replacing different items, "x" is left alone and the rows found
    // only on the right have nothing to copy. That leaves "only".
    ASSERT_EQ(plans.size(), 1);
    ASSERT_EQ(plans[0].items.size(), 1);
    EXPECT_EQ(plans[0].items[0].source, url("left/only"));
    EXPECT_EQ(plans[0].items[0].destination, url("right/only"));
    EXPECT_EQ(plans[0].destinationFolder, url("right"));
}

TEST_F(FolderComparerTest, StatusByDateToleranceAndSize)
{
    struct Case {
        const char* what;
        TreeNode left;
        TreeNode right;
        Status expected;
    };
    // Dates up to 2 s apart count as equal, and the last number of a node, its date precision in
    // seconds, widens that: with 60 on just one side, 59 s is still equal and 61 s is not. Outside
    // the tolerance the date decides whatever the sizes are (1 against 9 is leftNewer); inside it,
    // a differing size gives different. A folder against a file is different even with identical
    // stamps.
    const Case cases[] = {
        {"2.0 s apart", {false, stampAt(5, 2.0), 0}, {false, stampAt(5, 0), 0}, Status::same},
        {"2.5 s apart, left later", {false, stampAt(1, 2.5), 0}, {false, stampAt(9, 0), 0}, Status::leftNewer},
        {"2.5 s apart, right later", {false, stampAt(5, 0), 0}, {false, stampAt(5, 2.5), 0}, Status::rightNewer},
        {"equal dates, other sizes", {false, stampAt(5, 0), 0}, {false, stampAt(6, 0), 0}, Status::different},
        {"precision 60, 59 s apart", {false, stampAt(5, 0), 0}, {false, stampAt(5, 59), 60}, Status::same},
        {"precision 60, 61 s apart", {false, stampAt(5, 61), 0}, {false, stampAt(5, 0), 60}, Status::leftNewer},
        {"folder against file", {true, stampAt(0, 0), 0}, {false, stampAt(0, 0), 0}, Status::different},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FolderComparer::status(c.left, c.right), c.expected) << c.what;

    // The same from real files dated by utimensat.
    file("left/two", 5, 2.0);
    file("right/two", 5, 0);
    file("left/half", 1, 2.5);
    file("right/half", 9, 0);
    file("left/size", 5, 0);
    file("right/size", 6, 0);
    const QList<ComparisonEntry> result = rows();
    // Stops the test on a wrong set of rows, since the checks below index by position in name
    // order.
    ASSERT_EQ(paths(result), (QStringList{u"half"_s, u"size"_s, u"two"_s}));
    EXPECT_EQ(result[0].status, Status::leftNewer);
    EXPECT_EQ(result[1].status, Status::different);
    EXPECT_EQ(result[2].status, Status::same);
}

TEST_F(FolderComparerTest, HiddenItemsAndPackages)
{
    file("left/.dot");
    file("left/.dotfolder/inside");
    file("left/listed");
    file("left/sub/listed-too");
    file("left/sub/.hidden", 0);
    // Names listed in a ".hidden" file count as hidden in that file's own folder. "not-there"
    // matches nothing and must do no harm.
    TestFiles::writeFile(path("left/.hidden"), "listed\nnot-there\n");
    // No newline at the end: the last name must count without one.
    TestFiles::writeFile(path("left/sub/.hidden"), "listed-too");
    file("left/visible");
    file("left/Tool.app/Contents/Info.plist");
    date("left/Tool.app", 4);

    const FolderComparer::Tree visible = tree("left");
    // Compared as sets, since the order of the tree's keys means nothing. "sub" stays although
    // both files in it are hidden.
    EXPECT_EQ(QSet<QString>(visible.keyBegin(), visible.keyEnd()), (QSet<QString>{u"visible"_s, u"sub"_s, u"Tool.app"_s}));
    // The package is a folder on disk but one file item in the tree, with size 0, the folder's own
    // date and nothing listed below it.
    EXPECT_EQ(visible.value(u"Tool.app"_s), (TreeNode{false, stampAt(0, 4), 0}));
    const FolderComparer::Tree all = tree("left", true);
    EXPECT_EQ(QSet<QString>(all.keyBegin(), all.keyEnd()),
              (QSet<QString>{u".dot"_s, u".dotfolder"_s, u".dotfolder/inside"_s, u".hidden"_s, u"listed"_s,
                             u"sub"_s, u"sub/listed-too"_s, u"sub/.hidden"_s, u"visible"_s, u"Tool.app"_s}));
}

TEST_F(FolderComparerTest, LinksAreFileItemsOfTheirOwn)
{
    file("left/sub/inner", 100);
    link("sub", "left/to-folder");
    link("nowhere/at/all", "left/dangling");
    const FolderComparer::Tree scanned = tree("left");
    ASSERT_TRUE(scanned.contains(u"to-folder"_s));
    EXPECT_FALSE(scanned.value(u"to-folder"_s).isFolder);
    EXPECT_TRUE(scanned.value(u"to-folder"_s).isLink);
    EXPECT_FALSE(scanned.value(u"sub"_s).isLink);
    EXPECT_FALSE(scanned.value(u"sub/inner"_s).isLink);
    EXPECT_EQ(scanned.value(u"to-folder"_s).stamp.size, 3); // the link's own size: "sub"
    // The stamp is taken from the node itself, so this line checks only the other fields: not a
    // folder, precision 0, a link.
    EXPECT_EQ(scanned.value(u"dangling"_s), (TreeNode{false, scanned.value(u"dangling"_s).stamp, 0, true}));
    // The length of the link's text "nowhere/at/all": 7 + 1 + 2 + 1 + 3 = 14 bytes.
    EXPECT_EQ(scanned.value(u"dangling"_s).stamp.size, 14);
    EXPECT_FALSE(scanned.contains(u"to-folder/inner"_s));

    folder("right");
    // With nothing on the right, "sub" is a single row that includes "sub/inner", while each link
    // is a row beside it.
    EXPECT_EQ(paths(rows()), (QStringList{u"dangling"_s, u"sub"_s, u"to-folder"_s}));
}

TEST_F(FolderComparerTest, ExcludedFoldersAreCountedButNeverRead)
{
    file("left/keep");
    for (int i = 0; i < 5; ++i)
        file("left/skip/f" + QByteArray::number(i));
    QStringList asked;
    qint64 count = 0;
    // Notes each path it is asked about, with a slash after folders, so the test can see how far
    // the scan went.
    const auto scanned = FolderComparer::buildTree(url("left"), false, [&](const QString& relative, bool isFolder) {
        asked.append(relative + (isFolder ? u"/"_s : QString()));
        return relative == u"skip"_s;
    }, [] { return false; }, {}, count);
    ASSERT_TRUE(scanned);
    EXPECT_EQ(QSet<QString>(scanned->tree.keyBegin(), scanned->tree.keyEnd()), QSet<QString>{u"keep"_s});
    // No "skip/f0" or its like was asked about, so the scan never went into the excluded folder.
    EXPECT_EQ(QSet<QString>(asked.begin(), asked.end()), (QSet<QString>{u"keep"_s, u"skip/"_s}));
    // "keep" and "skip" count, the five files inside "skip" don't.
    EXPECT_EQ(count, 2);
}

// Progress and cancellation happen at every 512th item of both scans together.
TEST_F(FolderComparerTest, ProgressAndCancellationAtEvery512thItem)
{
    for (int i = 0; i < 400; ++i)
        file("left/l" + QByteArray::number(i));
    for (int i = 0; i < 300; ++i)
        file("right/r" + QByteArray::number(i));

    QList<qint64> told;
    int asked = 0;
    const auto result = FolderComparer::compare(url("left"), url("right"), false, {}, [&] {
        ++asked;
        return false;
    }, [&](qint64 count) { told.append(count); });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->size(), 700);
    // The scans share one count: 400 items on the left, then the 112th on the right makes 512. The
    // total of 700 stays below 1024, so there is one report and one question about cancelling.
    EXPECT_EQ(told, QList<qint64>{512});
    EXPECT_EQ(asked, 1);

    // A cancel at 512, during the right scan, gives nothing.
    told.clear();
    EXPECT_EQ(FolderComparer::compare(url("left"), url("right"), false, {}, [] { return true; },
                                      [&](qint64 count) { told.append(count); }),
              std::nullopt);
    // Cancelling is asked before progress is told, so a run cancelled at 512 reports nothing.
    EXPECT_TRUE(told.isEmpty());
}

TEST_F(FolderComparerTest, RowsComeInNameOrder)
{
    for (const QByteArray name : {"file10", "file2", "File1", "b", "a b", "a/c"})
        file("left/" + name);
    folder("right");
    // Case is ignored and digits compare as numbers, so "File1" comes before "file2" and "file2"
    // before "file10". "a/c" shows up as its one-sided folder "a".
    EXPECT_EQ(paths(rows()), (QStringList{u"a"_s, u"a b"_s, u"b"_s, u"File1"_s, u"file2"_s, u"file10"_s}));
}

TEST_F(FolderComparerTest, NamesThatAreNotUtf8KeepTheirBytes)
{
    // The byte 0xff can't occur in UTF-8, so a plain decoding to QString would lose it; encodePath
    // must give back the exact bytes.
    file("left/caf\xff");
    const FolderComparer::Tree scanned = tree("left");
    ASSERT_EQ(scanned.size(), 1);
    EXPECT_EQ(FileOps::encodePath(*scanned.keyBegin()), QByteArray("caf\xff"));
}

TEST_F(FolderComparerTest, MissingAndUnreadableRoots)
{
    const auto missing = FolderComparer::scan(url("missing"), false, {}, [] { return false; }, {});
    // A missing root is an empty tree and not an absent result, and it isn't reported as
    // unreadable either.
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->tree.isEmpty());
    EXPECT_TRUE(missing->unreadablePaths.isEmpty());
}

// Root reads every folder, so the scan runs in a child process that has
// given up root.
TEST_F(FolderComparerTest, UnreadableFoldersAreListed)
{
    file("left/a/one");
    file("left/locked/secret");
    file("left/z/two");
    folder("closed");
    // The child may run as another user, who must be able to pass through the folders above the
    // test's own.
    openPathForEveryone();
    for (const QByteArray folder : {"left", "left/a", "left/z"})
        ::chmod(path(folder).constData(), 0755);
    ::chmod(path("left/locked").constData(), 0);
    ::chmod(path("closed").constData(), 0);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, because a process that has given up its root user may no longer
        // change its group. A child that isn't root to begin with scans as it is. _exit skips the
        // exit handlers and test teardown copied from the parent.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        const auto left = FolderComparer::scan(url("left"), false, {}, [] { return false; }, {});
        const auto closed = FolderComparer::scan(url("closed"), false, {}, [] { return false; }, {});
        QStringList keys = left ? left->tree.keys() : QStringList();
        keys.sort();
        // Three parts split by "|": the sorted keys of "left", its unreadable paths, then the
        // number of unreadable paths of "closed" with the paths in brackets. An absent scan is
        // written as "-".
        const QByteArray report = (keys.join(u',') + u'|' + (left ? left->unreadablePaths.join(u',') : u"-"_s) + u'|'
                                   + (closed ? QString::number(closed->unreadablePaths.size()) + u'[' + closed->unreadablePaths.join(u',') + u']'
                                             : u"-"_s))
                                      .toUtf8();
        ::_exit(::write(fds[1], report.constData(), size_t(report.size())) == report.size() ? 0 : 3);
    }
    ::close(fds[1]);
    char buffer[1024] = {};
    // The parent has closed its write end, so a child that dies without writing makes this return
    // 0 instead of blocking.
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer - 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[0]);
    ::chmod(path("left/locked").constData(), 0700);
    ::chmod(path("closed").constData(), 0700);
    // Checked only after the modes are given back, so that a failure here doesn't leave locked
    // folders behind.
    ASSERT_GT(got, 0) << "child status " << status;
    // "locked" is in the tree and in the unreadable list, while "secret" in it is missing. For
    // "closed", "1[]" means one unreadable path that is empty: the root itself.
    EXPECT_EQ(QByteArray(buffer, got), QByteArray("a,a/one,locked,z,z/two|locked|1[]"));
}

TEST(SyncPlanner, RowsTakenByDirection)
{
    // One row per status, named by a letter, so that a plan can be read as a short word.
    const QList<ComparisonEntry> rows{
        {u"a"_s, false, Status::onlyLeft, FileStamp{}, std::nullopt},
        {u"b"_s, false, Status::onlyRight, std::nullopt, FileStamp{}},
        {u"c"_s, false, Status::leftNewer, FileStamp{}, FileStamp{}},
        {u"d"_s, false, Status::rightNewer, FileStamp{}, FileStamp{}},
        {u"e"_s, false, Status::different, FileStamp{}, FileStamp{}},
        {u"f"_s, false, Status::same, FileStamp{}, FileStamp{}},
    };
    const auto taken = [&](SyncPlanner::Direction direction, bool replacesDifferent) {
        QStringList names;
        for (const ComparisonEntry& row : SyncPlanner::plan(rows, direction, replacesDifferent))
            names.append(row.relativePath);
        return names.join(QString());
    };
    // Each direction takes what its source alone has and what is newer there. Replacing different
    // items adds "e" either way, and the equal "f" is never taken.
    EXPECT_EQ(taken(SyncPlanner::Direction::leftToRight, false), u"ac"_s);
    EXPECT_EQ(taken(SyncPlanner::Direction::leftToRight, true), u"ace"_s);
    EXPECT_EQ(taken(SyncPlanner::Direction::rightToLeft, false), u"bd"_s);
    EXPECT_EQ(taken(SyncPlanner::Direction::rightToLeft, true), u"bde"_s);
}

TEST_F(FolderComparerTest, CopyPlansPerDestinationFolder)
{
    file("left/top", 1, 10);
    file("left/sub/one", 1, 10);
    file("left/sub/two", 1, 10);
    file("right/sub/two", 1, 0);
    link("nowhere", "right/top"); // a dangling link takes the name
    date("right/top", 0);
    const QList<ComparisonEntry> result = rows();

    const QList<TransferPlan> plans = SyncPlanner::transferPlans(result, url("left"), url("right"),
                                                                 SyncPlanner::Direction::leftToRight, false);
    // Items are grouped by the folder they go into: "top" into "right", "one" and "two" into
    // "right/sub".
    ASSERT_EQ(plans.size(), 2);
    EXPECT_EQ(plans[0].destinationFolder, url("right"));
    EXPECT_EQ(plans[1].destinationFolder, url("right/sub"));
    ASSERT_EQ(plans[0].items.size(), 1);
    // The link's target doesn't exist, yet the name is taken, so this has to be a conflict to
    // replace and not a free name.
    EXPECT_EQ(plans[0].items[0].conflict, TransferItem::Conflict::existingItem);
    EXPECT_EQ(plans[0].items[0].resolution, ConflictResolution::replace);
    ASSERT_EQ(plans[1].items.size(), 2);
    EXPECT_EQ(plans[1].items[0].source, url("left/sub/one"));
    EXPECT_EQ(plans[1].items[0].conflict, TransferItem::Conflict::none);
    // A free name keeps skip as its resolution; only items with a conflict are set to replace.
    EXPECT_EQ(plans[1].items[0].resolution, ConflictResolution::skip);
    EXPECT_EQ(plans[1].items[1].destination, url("right/sub/two"));
    EXPECT_EQ(plans[1].items[1].conflict, TransferItem::Conflict::existingItem);
    for (const TransferPlan& plan : plans) {
        EXPECT_EQ(plan.kind, TransferKind::copy);
        EXPECT_TRUE(plan.mergedSourceFolders.isEmpty());
    }

    EXPECT_TRUE(SyncPlanner::transferPlans({}, url("left"), url("right"), SyncPlanner::Direction::leftToRight, true)
                    .isEmpty());
    // Nothing newer on the right: nothing to copy back.
    EXPECT_TRUE(SyncPlanner::transferPlans(result, url("left"), url("right"), SyncPlanner::Direction::rightToLeft, false)
                    .isEmpty());
}
