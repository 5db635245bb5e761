/*
 * Checks how the size cache measures an item and how it forgets sizes after a change. Depending on
 * whether the index is tracking, whether the folder is on a share and what kind of item it is, a
 * measurement goes through the index or around it. The index's count of folder reads shows which
 * way was taken and how much was reused. Reporting a changed folder drops saved sizes and makes
 * the index read that folder again.
 */
#include "core/foldersize/FolderSizeCache.h"

#include "core/foldersize/FolderSizer.h"
#include "core/platform/FileOps.h"

#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Builds a small tree with known sizes and a cache over its own store and index, so nothing is
// shared with other tests. The index and shareAnswer are declared before the cache that uses them;
// the share test reads the flag at each call, so a test can switch it midway.
class FolderSizeCacheTest : public ::testing::Test {
protected:
    QString root = QDir(TestHome::makeScratchFolder(u"cache"_s)).canonicalPath();
    FolderSizeIndex index{1000};
    bool shareAnswer = false;
    FolderSizeCache cache{std::make_unique<FolderSizeStore>(std::nullopt, 2000, [](const QString&) { return false; },
                                                            [] { return QDateTime::currentDateTimeUtc(); }),
                          index, [this](const QUrl&) { return shareAnswer; }};

    QString path(const QString& relative) const { return root + u'/' + relative; }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }

    void SetUp() override
    {
        // Files of 10 bytes each: tree/a holds 20 bytes in 2 files, and tree with f3 holds 30
        // bytes in 3 files.
        for (const QString& name : {u"tree/a/f1"_s, u"tree/a/f2"_s, u"tree/f3"_s, u"tree.app/Contents/bin"_s}) {
            QDir().mkpath(QFileInfo(path(name)).path());
            QFile f(path(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_TRUE(f.resize(10));
        }
        // The target is relative, so it is resolved from the link's own folder and leads to tree
        // beside it.
        ASSERT_EQ(::symlink("tree", FileOps::encodePath(path(u"link"_s)).constData()), 0);
    }

    // Blocks until the measurement is done. An empty result means that there was nothing to
    // measure or that it was cancelled.
    std::optional<FolderSize> measure(const QString& relative, CancelToken cancel = CancelToken())
    {
        return cache.measure(url(relative), {}, cancel).result();
    }
};


// A job of ours at work beside the user's file (a compress job's archive
// taking shape, an extraction's work folder, a copy's temporary...) is not
// the user's: walked or through the index, the folder counts the user's file
// alone. What the program keeps for the user under such a name counts.
TEST_F(FolderSizeCacheTest, TheProgramsOwnWorkItemsAreNotCounted)
{
    // The prefix alone does not decide: .vorel-backup.json and .vorel-replaced count, while
    // .vorel-save-3f9a does not, even without a long identifier. Upper and lower case identifiers
    // are treated alike.
    const struct {
        const char* name;
        bool folder;
        bool counted;
    } cases[] = {
        {".vorel-zip-0F2A1C3E-5B6D-4E7F-8A9B-0C1D2E3F4A5B.zip", false, false},
        {".vorel-extract-0F2A1C3E-5B6D-4E7F-8A9B-0C1D2E3F4A5B", true, false},
        {".vorel-0F2A1C3E-5B6D-4E7F-8A9B-0C1D2E3F4A5B-report.pdf", false, false},
        {".vorel-0f2a1c3e-5b6d-4e7f-8a9b-0c1d2e3f4a5b-photos", true, false},
        {".vorel-sftp-0F2A1C3E-5B6D-4E7F-8A9B-0C1D2E3F4A5B", true, false},
        {".vorel-s3-0F2A1C3E-5B6D-4E7F-8A9B-0C1D2E3F4A5B", true, false},
        {".vorel-rename-0F2A1C3E-5B6D-4E7F-8A9B-0C1D2E3F4A5B", false, false},
        {".vorel-save-3f9a", false, false},
        {".vorel-replaced", true, true},
        {".vorel-sync-archive", true, true},
        {".vorel-backup.json", false, true},
        {".vorel-notes.txt", false, true},
        {".hidden-of-the-user", false, true},
    };
    // Runs on through both passes, so each row gets a folder of its own and no leftover from
    // another row can change the sum.
    int number = 0;
    for (const bool tracking : {false, true}) {
        index.setTracking(tracking);
        for (const auto& row : cases) {
            SCOPED_TRACE(std::string(row.name) + (tracking ? ", through the index" : ", walked"));
            const QString folder = u"work/%1/case%2"_s.arg(tracking ? u"indexed"_s : u"walked"_s).arg(number++);
            ASSERT_TRUE(QDir().mkpath(path(folder)));
            QFile mine(path(folder + u"/mine.txt"_s));
            ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
            ASSERT_TRUE(mine.resize(10));
            // For a folder row the 1000 bytes lie in a plainly named file inside, so they are left
            // out only if the folder's own name is recognized. Counted, the result is 10 + 1000 =
            // 1010 bytes in 2 files; otherwise 10 bytes in 1 file.
            const QString item = folder + u'/' + QString::fromUtf8(row.name) + (row.folder ? u"/inside.bin"_s : QString());
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path(item)).path()));
            QFile work(path(item));
            ASSERT_TRUE(work.open(QIODevice::WriteOnly));
            ASSERT_TRUE(work.resize(1000));
            EXPECT_EQ(measure(folder), row.counted ? (FolderSize{1010, 2, 0}) : (FolderSize{10, 1, 0}));
        }
    }
}

TEST_F(FolderSizeCacheTest, PlainFoldersGoThroughTheIndexOnlyWhileItTracks)
{
    const FolderSize tree{30, 3, 0};
    EXPECT_EQ(measure(u"tree"_s), tree);
    EXPECT_EQ(index.folderReads(), 0u) << "not tracking: walked without the index";

    index.setTracking(true);
    EXPECT_EQ(measure(u"tree"_s), tree);
    // One read for tree and one for tree/a. The total must stay at 2 below, where shares and
    // single items bypass the index.
    EXPECT_EQ(index.folderReads(), 2u);

    shareAnswer = true;
    EXPECT_EQ(measure(u"tree/a"_s), (FolderSize{20, 2, 0}));
    EXPECT_EQ(index.folderReads(), 2u) << "a folder on a share is walked without the index";
    shareAnswer = false;

    // Packages, links and files are sized as single items.
    EXPECT_EQ(measure(u"tree.app"_s), (FolderSize{10, 1, 0}));
    // The link counts as one item of 0 bytes. Following it would give the 30 bytes of tree.
    EXPECT_EQ(measure(u"link"_s), (FolderSize{0, 1, 0}));
    EXPECT_EQ(measure(u"tree/f3"_s), (FolderSize{10, 1, 0}));
    EXPECT_FALSE(measure(u"missing"_s));
    EXPECT_EQ(index.folderReads(), 2u);
}

TEST_F(FolderSizeCacheTest, ProgressAndCancellationReachTheMeasuring)
{
    index.setTracking(true);
    for (int i = 0; i < 2000; ++i) {
        QFile f(path(u"many/f"_s + QString::number(i)));
        QDir().mkpath(path(u"many"_s));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QList<int64_t> reported;
    std::mutex mutex;
    // The lock guards the list in case reports come from another thread, and waiting for the end
    // makes sure that none is still to come when the list is read.
    cache.measure(url(u"many"_s), [&](const FolderSize& running) {
        std::lock_guard lock(mutex);
        reported.append(running.fileCount);
    }).waitForFinished();
    // The 2000 files lie in one folder and give a single report with the full count, not one per
    // file.
    EXPECT_EQ(reported, QList<int64_t>{2000});

    // Without this the index could answer from what it has just read, and cancelling would have
    // nothing to stop.
    index.markDirty(QList<QUrl>{url(u"many"_s)});
    CancelToken cancel;
    cancel.cancel();
    EXPECT_FALSE(measure(u"many"_s, cancel));
}

TEST_F(FolderSizeCacheTest, ChangedFoldersDropTheirSizesAndAreReadAgain)
{
    index.setTracking(true);
    FolderSizeStore& store = cache.store();
    for (const QString& name : {u"tree"_s, u"tree/a"_s, u"elsewhere"_s})
        store.setSize(FolderSize{1, 1, 0}, path(name));
    ASSERT_TRUE(measure(u"tree"_s));

    // Given with a trailing slash, yet it must match the size saved for tree/a. The parent tree
    // loses its size too, as its total includes tree/a.
    cache.folderContentsChanged({QUrl::fromLocalFile(path(u"tree/a/"_s))});
    EXPECT_FALSE(store.size(path(u"tree"_s)));
    EXPECT_FALSE(store.size(path(u"tree/a"_s)));
    EXPECT_TRUE(store.size(path(u"elsewhere"_s)));
    const uint64_t before = index.folderReads();
    EXPECT_EQ(measure(u"tree"_s), (FolderSize{30, 3, 0}));
    // Only tree/a is read again. What the index knows of tree itself is reused, so the full 30
    // bytes cost one read instead of two.
    EXPECT_EQ(index.folderReads() - before, 1u);
}

} // namespace
