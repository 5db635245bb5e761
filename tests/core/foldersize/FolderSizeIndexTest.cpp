/*
 * Checks a cached table of folder sizes against real folders on disk. A typical test builds a
 * scratch tree, measures it, changes or marks something and compares the next measurement with a
 * fresh walk by FolderSizer. The count of folder listings shows what came from the cache: marked
 * folders are listed again, clean ones answer from stored totals. A mark sets dirtyAt on its
 * folder and clears the totals above it, so a test measures first to have totals to lose. The
 * later tests save and load the table, feed it broken files and ask which paths it covers.
 */
#include "core/foldersize/FolderSizeIndex.h"

#include "core/foldersize/FolderSizer.h"
#include "core/platform/AppPaths.h"
#include "core/platform/FileOps.h"

#include "ScratchTree.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// ScratchTree supplies file(), path(), bytes() and url(), which take paths relative to the scratch
// root. An empty path stands for the root itself, hence the many calls with {}.
class FolderSizeIndexTest : public ::testing::Test, protected ScratchTree {
protected:
    FolderSizeIndexTest() : ScratchTree(u"index"_s) {}

    // The argument caps how many folders the table keeps. A thousand is far above what these trees
    // hold, so running out of room is tested with separate, smaller indexes.
    FolderSizeIndex index{1000};

    // root: 2 files; a: 1 file; a/b: 2 files; a/b/c: 1 file; d: empty; link, pipe
    void makeTree() const
    {
        // The sizes add up to 100 + 20 + 3 + 40 + 5 + 7 = 175 bytes in 6 files. No two are equal,
        // so a missed or doubled file shows in the sum.
        file(u"r1"_s, 100);
        file(u"r2"_s, 20);
        file(u"a/a1"_s, 3);
        file(u"a/b/b1"_s, 40);
        file(u"a/b/b2"_s, 5);
        file(u"a/b/c/c1"_s, 7);
        QDir().mkpath(path(u"d"_s));
        // The target is relative to the link, so it names the sibling folder. Following the link
        // would count the four files below a, 55 bytes, a second time.
        ASSERT_EQ(::symlink("a", bytes(u"link"_s).constData()), 0);
        ASSERT_EQ(::mkfifo(bytes(u"pipe"_s).constData(), 0600), 0);
    }

    // The default interval of 2000 files is larger than these trees, so tests of the progress
    // callback pass their own.
    std::optional<FolderSize> measure(const QString& relative = {}, int64_t every = 2000,
                                      const FolderSizeIndex::Progress& progress = {})
    {
        return index.measure(url(relative), every, progress);
    }

    // Walks the disk without the index, so it gives the size at the moment of the call. Take it
    // after the change under test.
    FolderSize truth(const QString& relative = {}) const { return *FolderSizer::measure(url(relative), 2000); }

    // Folders listed by one measurement.
    uint64_t listings(const std::function<void()>& work) const
    {
        // The counter runs on for the life of the index, so the difference across the call is what
        // matters. Anything inside work that lists folders is included.
        const uint64_t before = index.folderReads();
        work();
        return index.folderReads() - before;
    }
};

// Records what the index asks to follow; refuses the folders named in refuse.
class RecordingWatch : public FolderSizeIndex::Watch {
public:
    // Looked up on each call to watch(), so a test that keeps its shared pointer can change the
    // set after the index has received the watch.
    QSet<QByteArray> refuse;
    QList<QByteArray> watched;
    QList<QByteArray> unwatched;

    bool watch(const QByteArray& path, int fd) override
    {
        // The index must pass an open descriptor along with the path. The path is recorded before
        // the answer is worked out, so refused folders show up in watched too.
        EXPECT_GE(fd, 0);
        watched.append(path);
        return !refuse.contains(path);
    }
    void unwatch(const QList<QByteArray>& paths) override { unwatched.append(paths); }
};


TEST_F(FolderSizeIndexTest, SecondMeasureListsNothing)
{
    makeTree();
    std::optional<FolderSize> first;
    // The link and the pipe cause no listing of their own.
    EXPECT_EQ(listings([&] { first = measure(); }), 5u); // root, a, a/b, a/b/c, d
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, truth());
    EXPECT_EQ(*first, (FolderSize{175, 6, 0}));
    EXPECT_EQ(index.nodeCount(), 5);

    int reports = 0;
    std::optional<FolderSize> second;
    // An interval of 1 would report after every folder that adds files if the tree were walked
    // again. A cached answer may report once at most.
    EXPECT_EQ(listings([&] { second = measure({}, 1, [&](const FolderSize&) { ++reports; }); }), 0u);
    EXPECT_EQ(second, first);
    EXPECT_LE(reports, 1);

    // A folder below a measured one answers from its own total too.
    EXPECT_EQ(listings([&] { EXPECT_EQ(measure(u"a/b"_s), (FolderSize{52, 3, 0})); }), 0u);
}

TEST_F(FolderSizeIndexTest, MarkDirtyRelistsOnlyThatFolder)
{
    makeTree();
    file(u"e/e1"_s, 1000);
    // Fills the table. Without stored totals the checks after the mark would prove nothing.
    ASSERT_TRUE(measure());
    file(u"a/b/c/new"_s, 11);
    index.markDirty(QList<QUrl>{url(u"a/b/c"_s)});

    // The mark itself clears the totals of all containing folders, before any new measurement
    // runs. A total left standing higher up would hide the change.
    EXPECT_FALSE(index.node(bytes(u"a/b"_s))->total);
    EXPECT_FALSE(index.node(bytes({}))->total);
    EXPECT_TRUE(index.node(bytes(u"e"_s))->total) << "a sibling subtree keeps its total";

    std::optional<FolderSize> after;
    // The folders above a/b/c have lost their totals but not their own file sizes, so they are
    // added up again without being listed.
    EXPECT_EQ(listings([&] { after = measure(); }), 1u);
    EXPECT_EQ(after, truth());
    // own counts the files directly in the folder: c1 with 7 bytes and new with 11 give 18 in 2
    // files. A dirtyAt of 0 means the entry is clean again.
    EXPECT_EQ(index.node(bytes(u"a/b/c"_s))->own, (FolderSize{18, 2, 0}));
    EXPECT_EQ(index.node(bytes(u"a/b/c"_s))->dirtyAt, 0);

    // Marks from events name paths as reported, without resolving them.
    file(u"d/d1"_s, 1);
    index.markDirty(QList<QByteArray>{bytes(u"d"_s)});
    EXPECT_EQ(listings([&] { after = measure(); }), 1u);
    EXPECT_EQ(after, truth());
}

TEST_F(FolderSizeIndexTest, MarksThroughAnotherSpellingResolveInTheNextMeasurement)
{
    // Resolving can hang on a share that stopped answering: the marks the
    // main thread makes must never resolve; the measurement does, before it
    // trusts anything cached.
    std::atomic<int> resolved = 0;
    // The second constructor argument replaces the function that resolves paths. This one does the
    // real work and counts its calls, which shows who resolved and when.
    FolderSizeIndex counting(1000, [&resolved](const QByteArray& path) {
        ++resolved;
        return FileOps::canonicalPath(path);
    });
    makeTree();
    const auto measureAll = [&] { return counting.measure(url({}), 2000); };
    ASSERT_EQ(measureAll(), truth());

    const struct {
        const char* what;
        QString changed;
        // Each mark names a folder by a spelling the table does not use as a key: link/b/c is
        // a/b/c, link/b is a/b, and a/b/../. is a.
        std::function<void()> mark;
    } cases[] = {
        {"a mark through a link", u"a/b/c/m1"_s,
         [&] { counting.markDirty(QList<QUrl>{url(u"link/b/c"_s)}); }},
        {"a forget through a link", u"a/b/f1"_s, [&] { counting.forget(bytes(u"link/b"_s)); }},
        {"a mark through a dotted spelling", u"a/a2"_s,
         [&] { counting.markDirty(QList<QUrl>{url(u"a/b/../."_s)}); }},
    };
    for (const auto& row : cases) {
        // The new file adds 13 bytes, so a stale total would be wrong by exactly that much. The
        // rows share one index, and each relies on the clean table left by the measurement before
        // it.
        file(row.changed, 13);
        // The previous row's measurement resolved paths too, so the count has to start from zero
        // for each row.
        resolved = 0;
        row.mark();
        EXPECT_EQ(resolved, 0) << row.what << ": resolved on the caller's thread";
        EXPECT_EQ(measureAll(), truth()) << row.what;
        EXPECT_GT(resolved, 0) << row.what;
    }
}

TEST_F(FolderSizeIndexTest, FolderGoneFromItsParentLosesItsEntries)
{
    makeTree();
    ASSERT_TRUE(measure());
    const QString elsewhere = TestHome::makeScratchFolder(u"elsewhere"_s) + u"/b"_s;
    ASSERT_TRUE(QDir().rename(path(u"a/b"_s), elsewhere));
    // Marks the parent and not the moved folder. The entries for a/b and a/b/c can go just because
    // the new listing of a no longer contains b.
    index.markDirty(QList<QUrl>{url(u"a"_s)});

    EXPECT_EQ(measure(), truth());
    EXPECT_FALSE(index.node(bytes(u"a/b"_s)));
    EXPECT_FALSE(index.node(bytes(u"a/b/c"_s)));
    // The root, a and d remain.
    EXPECT_EQ(index.nodeCount(), 3);
}

TEST_F(FolderSizeIndexTest, FolderThatCannotBeListedCountsUnreadableAndLosesItsEntries)
{
    makeTree();
    ASSERT_TRUE(measure());
    ASSERT_TRUE(QDir(path(u"a/b"_s)).removeRecursively());
    // Here the vanished folder itself is marked and measured, with no new listing of its parent to
    // reveal the loss.
    index.markDirty(QList<QUrl>{url(u"a/b"_s)});

    // The three numbers are bytes, files and unreadable folders. A folder that cannot be opened
    // gives a value with a count of 1, not an absent result, and a path that was never in the
    // table gives the same.
    EXPECT_EQ(measure(u"a/b"_s), (FolderSize{0, 0, 1}));
    EXPECT_FALSE(index.node(bytes(u"a/b"_s)));
    EXPECT_FALSE(index.node(bytes(u"a/b/c"_s)));
    EXPECT_EQ(measure(u"missing"_s), (FolderSize{0, 0, 1}));
}

TEST_F(FolderSizeIndexTest, ProgressAtEachMultipleOfTheInterval)
{
    file(u"r1"_s, 1);
    file(u"r2"_s, 1);
    file(u"r3"_s, 1);
    file(u"a/a1"_s, 1);
    file(u"a/a2"_s, 1);
    QDir().mkpath(path(u"b"_s));
    // Reports come after a folder's files are added, not after each file. The root brings the
    // count to 3 and a to 5, while the empty b adds nothing and causes no report. Interval 4 is
    // first passed at 5, 2000 is not reached, and 0 behaves like 1.
    const struct {
        int64_t every;
        QList<int64_t> reported; // running file counts at each report
    } cases[] = {{0, {3, 5}}, {1, {3, 5}}, {4, {5}}, {2000, {}}};
    for (const auto& row : cases) {
        // A new index for each row, since a tree that is already cached is not walked again and
        // would give other reports.
        FolderSizeIndex fresh(100);
        QList<int64_t> reported;
        fresh.measure(url({}), row.every, [&](const FolderSize& running) { reported.append(running.fileCount); });
        EXPECT_EQ(reported, row.reported) << "interval " << row.every;
    }
}

TEST_F(FolderSizeIndexTest, RevisionMovesWithMarksButNotWithEmptyLists)
{
    const int64_t start = index.revision();
    index.markDirty(QList<QUrl>{});
    index.markDirty(QList<QByteArray>{});
    EXPECT_EQ(index.revision(), start);
    // A mark for a path the table does not hold still moves the revision by one.
    index.markDirty(QList<QByteArray>{"/no/such/entry"});
    EXPECT_EQ(index.revision(), start + 1);
    index.setEventId(7);
    EXPECT_EQ(index.revision(), start + 2);
    // Setting the id it already has is no change, so the revision stays.
    index.setEventId(7);
    EXPECT_EQ(index.revision(), start + 2);
}

TEST_F(FolderSizeIndexTest, MarkDuringMeasurementKeepsTheResultOutOfTheCache)
{
    makeTree();
    bool marked = false;
    // The callback runs after the root's own files are read and before its
    // subfolders are: a change reported right then.
    const std::optional<FolderSize> size = measure({}, 1, [&](const FolderSize&) {
        // With an interval of 1 the callback runs again for later folders. The exchange lets the
        // first call alone place the mark, so it falls in the middle of the root's measurement.
        if (!std::exchange(marked, true))
            index.markDirty(QList<QByteArray>{bytes({})});
    });
    EXPECT_EQ(size, truth()) << "the result is still returned";
    const std::optional<FolderSizeIndex::Node> rootNode = index.node(bytes({}));
    ASSERT_TRUE(rootNode);
    // The mark outlasts the measurement that was under way when it came. Storing the total as
    // clean would lose the reported change.
    EXPECT_NE(rootNode->dirtyAt, 0);
    EXPECT_FALSE(rootNode->total);
    EXPECT_EQ(listings([&] { measure(); }), 1u) << "only the marked folder is read again";
}

TEST_F(FolderSizeIndexTest, ForgetMarksEverythingBelowAndSlashMarksAll)
{
    makeTree();
    file(u"other/o1"_s, 9);
    // The two folders are measured separately, so no entry for their common parent links them.
    ASSERT_TRUE(measure(u"a"_s));
    ASSERT_TRUE(measure(u"other"_s));

    index.forget(bytes(u"a"_s));
    // Unlike a mark, forget reaches downwards: a, a/b and a/b/c are listed again.
    EXPECT_EQ(listings([&] { measure(u"a"_s); }), 3u);
    EXPECT_EQ(listings([&] { measure(u"other"_s); }), 0u);

    // Two trees measured on their own: nothing connects them to "/", yet a
    // loss of events for "/" must reach both.
    index.forget("/");
    EXPECT_EQ(listings([&] { measure(u"a"_s); }), 3u);
    EXPECT_EQ(listings([&] { measure(u"other"_s); }), 1u);
}

TEST_F(FolderSizeIndexTest, FullTableMeasuresWithoutRemembering)
{
    makeTree();
    FolderSizeIndex small(2);
    // Three of the five folders find no place in the table, yet their sizes are still part of the
    // result.
    EXPECT_EQ(small.measure(url({}), 2000), truth());
    EXPECT_EQ(small.nodeCount(), 2);
    file(u"new/n1"_s, 4);
    // A folder first seen when the table is full is measured correctly and leaves the count at 2.
    EXPECT_EQ(small.measure(url(u"new"_s), 2000), (FolderSize{4, 1, 0}));
    EXPECT_EQ(small.nodeCount(), 2);
}

TEST_F(FolderSizeIndexTest, CancelledMeasurementIsAbsent)
{
    makeTree();
    CancelToken cancel;
    // Cancelled before the call, so the outcome does not depend on timing. An absent value keeps a
    // cancelled run apart from an empty folder.
    cancel.cancel();
    EXPECT_FALSE(index.measure(url({}), 2000, {}, cancel));
}

TEST_F(FolderSizeIndexTest, UnfollowedFolderNeverKeepsATotal)
{
    makeTree();
    auto watch = std::make_shared<RecordingWatch>();
    watch->refuse.insert(bytes(u"a/b"_s));
    index.setWatch(watch);

    EXPECT_EQ(measure(), truth());
    // All five folders were offered to the watch, the refused one included.
    EXPECT_EQ(watch->watched.size(), 5);
    EXPECT_FALSE(index.node(bytes(u"a/b"_s))->total);
    // No event would tell of a change in a/b, so it stays marked. The folders above it cannot keep
    // a total either, since theirs would include it, while a/b/c below is followed and keeps its
    // own.
    EXPECT_NE(index.node(bytes(u"a/b"_s))->dirtyAt, 0);
    EXPECT_FALSE(index.node(bytes(u"a"_s))->total);
    EXPECT_FALSE(index.node(bytes({}))->total);
    EXPECT_TRUE(index.node(bytes(u"a/b/c"_s))->total);

    // Every later measurement reads the unfollowed folder again, and only it.
    file(u"a/b/unnoticed"_s, 1000);
    std::optional<FolderSize> again;
    EXPECT_EQ(listings([&] { again = measure(); }), 1u);
    EXPECT_EQ(again, truth());

    // Once it can be followed, totals are kept again.
    watch->refuse.clear();
    // This measurement lists a/b once more and can follow it now, which is why the next one lists
    // nothing.
    EXPECT_EQ(listings([&] { measure(); }), 1u);
    EXPECT_EQ(listings([&] { measure(); }), 0u);
}

TEST_F(FolderSizeIndexTest, WatchHearsOfDroppedFolders)
{
    makeTree();
    auto watch = std::make_shared<RecordingWatch>();
    index.setWatch(watch);
    ASSERT_TRUE(measure());
    ASSERT_TRUE(QDir(path(u"a/b"_s)).removeRecursively());
    index.markDirty(QList<QUrl>{url(u"a"_s)});
    ASSERT_TRUE(measure());
    // Compared as sets, because the order in which dropped folders are reported does not matter.
    EXPECT_EQ(QSet<QByteArray>(watch->unwatched.cbegin(), watch->unwatched.cend()),
              (QSet<QByteArray>{bytes(u"a/b"_s), bytes(u"a/b/c"_s)}));

    // A folder the full table cannot keep is not followed either.
    FolderSizeIndex small(1);
    auto smallWatch = std::make_shared<RecordingWatch>();
    small.setWatch(smallWatch);
    small.measure(url(u"d"_s), 2000);
    // d takes the only place and keeps it, so there is nothing to stop following yet. a/b/c then
    // finds the table full.
    EXPECT_TRUE(smallWatch->unwatched.isEmpty());
    small.measure(url(u"a/b/c"_s), 2000);
    EXPECT_EQ(smallWatch->unwatched, QList<QByteArray>{bytes(u"a/b/c"_s)});
}

TEST_F(FolderSizeIndexTest, InstallingAWatchMarksEverything)
{
    makeTree();
    ASSERT_TRUE(measure());
    // Whatever changed before the watch was there went unnoticed, so the stored totals cannot
    // stand. The first measurement lists all five folders and starts following them.
    index.setWatch(std::make_shared<RecordingWatch>());
    EXPECT_EQ(listings([&] { measure(); }), 5u);
    EXPECT_EQ(listings([&] { measure(); }), 0u);
}

TEST_F(FolderSizeIndexTest, MountedVolumeInsideIsSkipped)
{
    // The private namespace has to come before the mount, and the private propagation keeps the
    // mount from reaching the rest of the system. Both need privileges, so the test is skipped
    // where they are refused.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace here: " << strerror(errno);
    file(u"a/a1"_s, 10);
    QDir().mkpath(path(u"a/volume"_s));
    ASSERT_EQ(::mount("none", bytes(u"a/volume"_s).constData(), "tmpfs", 0, "size=1m"), 0);
    file(u"a/volume/inside"_s, 20);
    EXPECT_EQ(measure(), (FolderSize{10, 1, 0}));
    // The volume must not become a child either, or its size would reach a's total through the
    // child entry.
    EXPECT_TRUE(index.node(bytes(u"a"_s))->children.isEmpty());
    // Measuring the volume's root counts its content.
    EXPECT_EQ(measure(u"a/volume"_s), (FolderSize{20, 1, 0}));
    ::umount2(bytes(u"a/volume"_s).constData(), MNT_DETACH);
}

// ---- snapshot ---------------------------------------------------------------

TEST_F(FolderSizeIndexTest, SnapshotRoundTripReadsEverySizeAgain)
{
    makeTree();
    // The lone byte e9 is not valid UTF-8, so this folder name cannot be written as JSON text and
    // read back unchanged.
    const QByteArray strange = bytes(u"a"_s) + "/caf\xe9";
    ASSERT_EQ(::mkdir(strange.constData(), 0755), 0);
    file(u"a/b/c/deep"_s, 3);
    ASSERT_TRUE(measure());
    index.setEventId(42);
    index.setVolumeStamp(u"DISK-A,DISK-B"_s);
    const QUrl snapshot = QUrl::fromLocalFile(AppPaths::appFile(u"index/foldersizes.json"_s));
    ASSERT_TRUE(index.save(snapshot));

    FolderSizeIndex loaded(1000);
    // The stamp given here has to match the one saved, or the file is refused.
    ASSERT_TRUE(loaded.load(snapshot, u"DISK-A,DISK-B"_s));
    EXPECT_EQ(loaded.eventId(), 42u);
    EXPECT_EQ(loaded.volumeStamp(), u"DISK-A,DISK-B"_s);
    EXPECT_EQ(loaded.nodeCount(), 5) << "a folder whose name is not UTF-8 stays out of the file";
    const std::optional<FolderSizeIndex::Node> a = loaded.node(bytes(u"a"_s));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->children, QList<QByteArray>{"b"});
    // A loaded folder starts out marked and without a total: the snapshot restores the shape of
    // the tree, not sizes to be relied on.
    EXPECT_NE(a->dirtyAt, 0);
    EXPECT_FALSE(a->total);

    file(u"a/b/unseen"_s, 500); // changed while nothing was running
    const uint64_t before = loaded.folderReads();
    EXPECT_EQ(loaded.measure(url({}), 2000), truth());
    // Five loaded folders are listed, and the listing of a finds the sixth, whose name was left
    // out of the file.
    EXPECT_EQ(loaded.folderReads() - before, 6u);
    EXPECT_TRUE(loaded.node(strange));
}

TEST_F(FolderSizeIndexTest, UnusableSnapshotsAreIgnored)
{
    // Each row but two is made from this text by one replacement. If the text changes so that a
    // replacement no longer matches, the row loads like the valid file and fails the test.
    const QString valid = uR"({"version":1,"eventId":5,"volumes":"A,B","nodes":{"/x":{"o":[1,2,0],"c":["y"],"d":false},"/x/y":{"o":[0,0,0],"c":[],"d":true}}})"_s;
    const struct {
        const char* what;
        QString text;
    } cases[] = {
        {"short size record", uR"({"version":1,"eventId":5,"volumes":"A,B","nodes":{"/x":{"o":[1,2],"c":[],"d":false}}})"_s},
        {"version 2", QString(valid).replace(u"\"version\":1"_s, u"\"version\":2"_s)},
        {"other volumes", QString(valid).replace(u"A,B"_s, u"A,C"_s)},
        {"missing key", QString(valid).replace(u",\"d\":true"_s, QString())},
        {"wrong type", QString(valid).replace(u"\"d\":false"_s, u"\"d\":0"_s)},
        {"fractional size", QString(valid).replace(u"[1,2,0]"_s, u"[1.5,2,0]"_s)},
        {"child name ..", QString(valid).replace(u"[\"y\"]"_s, u"[\"..\"]"_s)},
        {"child name with slash", QString(valid).replace(u"[\"y\"]"_s, u"[\"y/z\"]"_s)},
        {"relative path", QString(valid).replace(u"\"/x\":"_s, u"\"x\":"_s)},
        {"not JSON", u"{\"version\":1,"_s},
    };
    const QString path = AppPaths::appFile(u"index/foldersizes.json"_s);
    QDir().mkpath(QFileInfo(path).path());
    // An ASSERT inside the lambda returns from the lambda and not from the test.
    const auto write = [&](const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };

    write(valid.toUtf8());
    ASSERT_TRUE(index.load(QUrl::fromLocalFile(path), u"A,B"_s)) << "the control case loads";
    // Taken after the valid load. Every refused file must leave its two nodes and this revision
    // untouched.
    const int64_t revision = index.revision();
    for (const auto& row : cases) {
        write(row.text.toUtf8());
        EXPECT_FALSE(index.load(QUrl::fromLocalFile(path), u"A,B"_s)) << row.what;
        EXPECT_EQ(index.nodeCount(), 2) << row.what;
        EXPECT_EQ(index.revision(), revision) << row.what;
    }

    write(valid.toUtf8());
    FolderSizeIndex tiny(1);
    EXPECT_FALSE(tiny.load(QUrl::fromLocalFile(path), u"A,B"_s)) << "more nodes than the table holds";

    QFile big(path);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // resize() reaches one byte over the limit without writing any content.
    ASSERT_TRUE(big.resize(FolderSizeIndex::snapshotSizeLimit + 1));
    big.close();
    EXPECT_FALSE(index.load(QUrl::fromLocalFile(path), u"A,B"_s)) << "too large";
    EXPECT_FALSE(index.load(QUrl::fromLocalFile(path + u".missing"_s), u"A,B"_s));
}

TEST_F(FolderSizeIndexTest, SaveFailureChangesNothing)
{
    makeTree();
    ASSERT_TRUE(measure());
    file(u"blocker"_s, 1); // a file where the snapshot's folder should be
    const int64_t revision = index.revision();
    // blocker is a regular file, so no folder of that name can be created for the snapshot.
    EXPECT_FALSE(index.save(QUrl::fromLocalFile(path(u"blocker/foldersizes.json"_s))));
    EXPECT_EQ(index.revision(), revision);
}

// ---- paths ------------------------------------------------------------------

TEST_F(FolderSizeIndexTest, CoversTheSystemAndHomeFileSystemsOnly)
{
    // /mediaque shows that a prefix counts only up to a whole path component: it begins like
    // /media but is another folder.
    const struct {
        QString path;
        bool covered;
    } cases[] = {
        {root, true},
        {TestHome::path(), true},
        {u"/"_s, true},
        {u"/mediaque/x"_s, true},
        {u"/media"_s, false},
        {u"/media/user/disk"_s, false},
        {u"/run/media/user/disk/folder"_s, false},
        {u"/mnt"_s, false},
        {u"/mnt/share"_s, false},
        {AppPaths::runtimeDir() + u"/gvfs/smb-share:server=x,share=y"_s, false},
    };
    for (const auto& row : cases)
        EXPECT_EQ(FolderSizeIndex::covers(QUrl::fromLocalFile(row.path)), row.covered) << row.path.toStdString();
    EXPECT_FALSE(FolderSizeIndex::covers(QUrl(u"https://example.com/x"_s)));
    if (QDir(u"/proc/self"_s).exists()) {
        EXPECT_FALSE(FolderSizeIndex::covers(QUrl::fromLocalFile(u"/proc/self"_s))) << "another file system";
    }
}

} // namespace
