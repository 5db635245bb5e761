#include "filemodel/FolderWatcher.h"

#include "FileSystemFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// A watched folder and, beside it, a watched sentinel folder. The events'
// reader works through the kernel's reads one after the other, so once a
// change made in the sentinel after a first sentinel change was reported
// has been reported too, any report the watched folder was due for has been
// delivered before it: a change that should not fire is checked without
// waiting on a clock. (Within one read the clients are called in no set
// order; hence the second round.)
class FolderWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(watched_.file("file"));
        ASSERT_TRUE(watched_.folder("sub"));
        ASSERT_TRUE(watched_.file("sub/inner"));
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
        calls_ = 0;
        change();
        for (int round = 1; round <= 2; ++round) {
            sentinelCalls_ = 0;
            EXPECT_TRUE(sentinel_.file("mark" + QByteArray::number(++marks_)));
            EXPECT_TRUE(QTest::qWaitFor([&] { return sentinelCalls_ > 0; }, 5000));
        }
        return calls_;
    }

    QByteArray at(const char* name) const { return watched_.pathOf(name); }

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

TEST_F(FolderWatcherTest, EntriesAddedRemovedOrRenamedFire)
{
    struct Row {
        const char* name;
        std::function<void()> change;
    };
    const Row rows[] = {
        {"a file created", [&] { ASSERT_TRUE(watched_.file("new")); }},
        {"a file renamed", [&] { ASSERT_EQ(std::rename(at("new"), at("renamed")), 0); }},
        {"a file deleted", [&] { ASSERT_EQ(::unlink(at("renamed")), 0); }},
        {"a folder made", [&] { ASSERT_TRUE(watched_.folder("made")); }},
        {"a folder removed", [&] { ASSERT_EQ(::rmdir(at("made")), 0); }},
        {"a file moved away", [&] { ASSERT_EQ(std::rename(at("file"), elsewhere_.pathOf("file")), 0); }},
        {"a file moved in", [&] { ASSERT_EQ(std::rename(elsewhere_.pathOf("file"), at("file")), 0); }},
        {"a link made", [&] { ASSERT_TRUE(watched_.link("link", "file")); }},
    };
    for (const Row& row : rows)
        EXPECT_GE(callsFor(row.change), 1) << row.name;
    EXPECT_TRUE(onGuiThread_);
}

TEST_F(FolderWatcherTest, ContentsAttributesAndDeeperChangesDoNotFire)
{
    struct Row {
        const char* name;
        std::function<void()> change;
    };
    const Row rows[] = {
        {"a file written in place",
         [&] {
             QFile file(QFile::decodeName(at("file")));
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("more");
         }},
        {"a file truncated", [&] { ASSERT_EQ(::truncate(at("file"), 0), 0); }},
        {"a file's permissions changed", [&] { ASSERT_EQ(::chmod(at("file"), 0600), 0); }},
        {"a file's times changed", [&] { ASSERT_TRUE(watched_.setModified("file", QDateTime::currentDateTimeUtc().addDays(-1))); }},
        {"a subfolder's permissions changed", [&] { ASSERT_EQ(::chmod(at("sub"), 0700), 0); }},
        {"a file created in a subfolder", [&] { ASSERT_TRUE(watched_.file("sub/deeper")); }},
        {"a file deleted in a subfolder", [&] { ASSERT_EQ(::unlink(at("sub/inner")), 0); }},
        {"the folder's own permissions changed", [&] { ASSERT_EQ(::chmod(watched_.path().constData(), 0700), 0); }},
    };
    for (const Row& row : rows)
        EXPECT_EQ(callsFor(row.change), 0) << row.name;
}

TEST_F(FolderWatcherTest, TheFolderMovedOrDeletedFires)
{
    const QByteArray moved = elsewhere_.pathOf("moved");
    EXPECT_GE(callsFor([&] { ASSERT_EQ(std::rename(watched_.path().constData(), moved.constData()), 0); }), 1);
    // The watch follows the folder to its new place.
    EXPECT_GE(callsFor([&] {
                  QFile made(QFile::decodeName(moved + "/after-move"));
                  ASSERT_TRUE(made.open(QIODevice::WriteOnly));
              }),
              1);
    EXPECT_GE(callsFor([&] { ASSERT_TRUE(QDir(QFile::decodeName(moved)).removeRecursively()); }), 1);
}

TEST_F(FolderWatcherTest, DroppingTheWatcherStopsItsCalls)
{
    watcher_.reset();
    EXPECT_EQ(callsFor([&] { ASSERT_TRUE(watched_.file("unseen")); }), 0);

}

TEST(FolderWatcherMaking, NoWatcherForWhatCannotBeFollowed)
{
    ScratchFolder folder(u"plain"_s);
    ASSERT_TRUE(folder.file("file"));
    EXPECT_FALSE(FolderWatcher::make(folder.urlOf("missing"), [] {}));
    EXPECT_FALSE(FolderWatcher::make(folder.urlOf("file"), [] {}));
    EXPECT_FALSE(FolderWatcher::make(QUrl(u"sftp://host/x"_s), [] {}));
    EXPECT_TRUE(FolderWatcher::make(folder.url(), [] {}));
}
