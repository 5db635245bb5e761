/*
 * Checks which changes to a folder make its watcher call back: entries coming, going or being
 * renamed, and the folder itself being moved or deleted, but not changes inside files or
 * subfolders. Calls arrive while the test runs the Qt event loop, so each check makes a change,
 * lets events run and then reads a counter. One fixture decides silence by waiting a fixed time,
 * the other by the order in which reports are delivered.
 */
#include "core/filemodel/FolderWatcher.h"

#include "FileSystemFixture.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Watches root/F, which holds a file and a subfolder before the watcher starts, so making them is
// not counted. A test that looks at more than one change must set calls back to 0 in between,
// since fires and staysQuiet both judge by the running count.
class FolderWatcherTest : public ::testing::Test {
protected:
    QString root = QDir(TestHome::makeScratchFolder(u"watched"_s)).canonicalPath();
    int calls = 0;
    std::unique_ptr<FolderWatcher> watcher;

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(root + u"/F/sub"_s));
        QFile file(root + u"/F/existing"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        watcher = FolderWatcher::make(QUrl::fromLocalFile(root + u"/F"_s), [this] { ++calls; });
        ASSERT_TRUE(watcher);
    }

    // Returns as soon as a call has come in; the time-out only matters when none does.
    bool fires() { return QTest::qWaitFor([this] { return calls > 0; }, vorelWaitMilliseconds(5000)); }
    // Always takes the full wait, and fails for calls made earlier as well as for those arriving
    // during it.
    bool staysQuiet()
    {
        QTest::qWait(300);
        return calls == 0;
    }
};


TEST_F(FolderWatcherTest, EntriesAddedRemovedOrRenamedFire)
{
    // The rows build on each other: "new" is created, renamed to "renamed" and then deleted, so
    // their order matters.
    const struct {
        const char* what;
        std::function<bool(const QString&)> change;
    } changes[] = {
        {"create", [](const QString& f) { QFile n(f + u"/new"_s); return n.open(QIODevice::WriteOnly); }},
        {"rename", [](const QString& f) { return QFile::rename(f + u"/new"_s, f + u"/renamed"_s); }},
        {"delete", [](const QString& f) { return QFile::remove(f + u"/renamed"_s); }},
        {"folder", [](const QString& f) { return QDir(f).mkdir(u"made"_s); }},
    };
    for (const auto& c : changes) {
        calls = 0;
        ASSERT_TRUE(c.change(root + u"/F"_s)) << c.what;
        EXPECT_TRUE(fires()) << c.what;
    }
}

TEST_F(FolderWatcherTest, ContentsAttributesAndSubfoldersDoNotFire)
{
    // Three changes that leave F's own list of entries alone: more bytes in a file, a new mode on
    // that file, and a new entry one level down in sub.
    QFile file(root + u"/F/existing"_s);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("more");
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(root + u"/F/existing"_s).constData(), 0600), 0);
    QFile deeper(root + u"/F/sub/deeper"_s);
    ASSERT_TRUE(deeper.open(QIODevice::WriteOnly));
    EXPECT_TRUE(staysQuiet());
}

TEST_F(FolderWatcherTest, TheFolderItselfMovedFiresAndDroppingStops)
{
    ASSERT_TRUE(QDir().rename(root + u"/F"_s, root + u"/G"_s));
    EXPECT_TRUE(fires());
    // The watcher goes before the counter is cleared, so no further report can raise it. The file
    // is then made in G, the folder's new place, where a living watcher would have seen it.
    watcher.reset();
    calls = 0;
    QFile late(root + u"/G/late"_s);
    ASSERT_TRUE(late.open(QIODevice::WriteOnly));
    EXPECT_TRUE(staysQuiet()) << "no call after the watcher is gone";
    EXPECT_FALSE(FolderWatcher::make(QUrl::fromLocalFile(root + u"/missing"_s), [] {}));
}

namespace {

// A watched folder and, beside it, a watched sentinel folder. The events'
// reader works through the kernel's reads one after the other, so once a
// change made in the sentinel after a first sentinel change was reported
// has been reported too, any report the watched folder was due for has been
// delivered before it: a change that should not fire is checked without
// waiting on a clock. (Within one read the clients are called in no set
// order; hence the second round.)
class FolderWatcherInOrderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(watched_.file("file"));
        ASSERT_TRUE(watched_.folder("sub"));
        ASSERT_TRUE(watched_.file("sub/inner"));
        // The flag can only go from true to false, so a single check at the end of a test covers
        // each call made until then.
        watcher_ = FolderWatcher::make(watched_.url(), [this] {
            ++calls_;
            onGuiThread_ = onGuiThread_ && QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        ASSERT_TRUE(watcher_);
        sentinelWatcher_ = FolderWatcher::make(sentinel_.url(), [this] { ++sentinelCalls_; });
        ASSERT_TRUE(sentinelWatcher_);
    }

    // How many calls the change made (0 or more), once everything before the
    // sentinel's change has been delivered.
    int callsFor(const std::function<void()>& change)
    {
        // Cleared before the change, so the result covers this change and whatever arrives during
        // both sentinel rounds. The function can be used repeatedly within one test.
        calls_ = 0;
        change();
        for (int round = 1; round <= 2; ++round) {
            sentinelCalls_ = 0;
            // The number keeps growing across rounds and calls, so each mark is a new entry.
            // Reusing a name would only touch an existing file, which need not fire, and the wait
            // would run out.
            EXPECT_TRUE(sentinel_.file("mark" + QByteArray::number(++marks_)));
            EXPECT_TRUE(QTest::qWaitFor([&] { return sentinelCalls_ > 0; }, vorelWaitMilliseconds(5000)));
        }
        return calls_;
    }

    QByteArray at(const char* name) const { return watched_.pathOf(name); }

    // The folders are declared before the watchers, so the watchers are destroyed first and no
    // longer follow the folders when those go.
    ScratchFolder watched_{u"watched"_s};
    ScratchFolder sentinel_{u"sentinel"_s};
    ScratchFolder elsewhere_{u"elsewhere"_s};
    std::unique_ptr<FolderWatcher> watcher_;
    std::unique_ptr<FolderWatcher> sentinelWatcher_;
    int calls_ = 0;
    int sentinelCalls_ = 0;
    int marks_ = 0;
    bool onGuiThread_ = true;
};

} // namespace

TEST_F(FolderWatcherInOrderTest, EntriesMovedInOrOutFireOnTheGuiThread)
{
    struct Row {
        const char* name;
        std::function<void()> change;
    };
    // The rows depend on their order: "made" must exist before it is removed, and "file" must come
    // back from elsewhere before the link to it is made.
    const Row rows[] = {
        {"a folder made", [&] { ASSERT_TRUE(watched_.folder("made")); }},
        {"a folder removed", [&] { ASSERT_EQ(::rmdir(at("made")), 0); }},
        {"a file moved away", [&] { ASSERT_EQ(std::rename(at("file"), elsewhere_.pathOf("file")), 0); }},
        {"a file moved in", [&] { ASSERT_EQ(std::rename(elsewhere_.pathOf("file"), at("file")), 0); }},
        {"a link made", [&] { ASSERT_TRUE(watched_.link("link", "file")); }},
    };
    // At least one call is asked for, not exactly one, as a single change may be reported more
    // than once.
    for (const Row& row : rows)
        EXPECT_GE(callsFor(row.change), 1) << row.name;
    EXPECT_TRUE(onGuiThread_);
}

TEST_F(FolderWatcherInOrderTest, TruncationTimesAndPermissionsOfFoldersDoNotFire)
{
    struct Row {
        const char* name;
        std::function<void()> change;
    };
    // Each row changes something other than the folder's list of names. Even the deletion counts
    // as quiet, because the entry is lost by sub and not by the watched folder.
    const Row rows[] = {
        {"a file truncated", [&] { ASSERT_EQ(::truncate(at("file"), 0), 0); }},
        {"a file's times changed", [&] { ASSERT_TRUE(watched_.setModified("file", QDateTime::currentDateTimeUtc().addDays(-1))); }},
        {"a subfolder's permissions changed", [&] { ASSERT_EQ(::chmod(at("sub"), 0700), 0); }},
        {"a file deleted in a subfolder", [&] { ASSERT_EQ(::unlink(at("sub/inner")), 0); }},
        {"the folder's own permissions changed", [&] { ASSERT_EQ(::chmod(watched_.path().constData(), 0700), 0); }},
    };
    for (const Row& row : rows)
        EXPECT_EQ(callsFor(row.change), 0) << row.name;
}

TEST_F(FolderWatcherInOrderTest, AMovedFolderIsStillFollowedAndItsDeletionFires)
{
    // Kept in a variable because watched_ goes on naming the old place after the move; the later
    // steps must use this path.
    const QByteArray moved = elsewhere_.pathOf("moved");
    EXPECT_GE(callsFor([&] { ASSERT_EQ(std::rename(watched_.path().constData(), moved.constData()), 0); }), 1);
    // The watch follows the folder to its new place.
    EXPECT_GE(callsFor([&] {
                  QFile made(QFile::decodeName(moved + "/after-move"));
                  ASSERT_TRUE(made.open(QIODevice::WriteOnly));
              }),
              1);
    // The contents are deleted before the folder itself, so several reports may come and only the
    // lower bound is checked.
    EXPECT_GE(callsFor([&] { ASSERT_TRUE(QDir(QFile::decodeName(moved)).removeRecursively()); }), 1);
}

TEST(FolderWatcherMaking, NoWatcherForWhatCannotBeFollowed)
{
    ScratchFolder folder(u"plain"_s);
    ASSERT_TRUE(folder.file("file"));
    // A regular file and a URL that is not local both give a null watcher. The plain folder at the
    // end shows that the refusals come from the kind of target.
    EXPECT_FALSE(FolderWatcher::make(folder.urlOf("file"), [] {}));
    EXPECT_FALSE(FolderWatcher::make(QUrl(u"sftp://host/x"_s), [] {}));
    EXPECT_TRUE(FolderWatcher::make(folder.url(), [] {}));
}

} // namespace
