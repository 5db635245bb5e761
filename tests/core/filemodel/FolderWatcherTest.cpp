#include "filemodel/FolderWatcher.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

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

    bool fires() { return QTest::qWaitFor([this] { return calls > 0; }, 5000); }
    bool staysQuiet()
    {
        QTest::qWait(300);
        return calls == 0;
    }
};

} // namespace

TEST_F(FolderWatcherTest, EntriesAddedRemovedOrRenamedFire)
{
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
    watcher.reset();
    calls = 0;
    QFile late(root + u"/G/late"_s);
    ASSERT_TRUE(late.open(QIODevice::WriteOnly));
    EXPECT_TRUE(staysQuiet()) << "no call after the watcher is gone";
    EXPECT_FALSE(FolderWatcher::make(QUrl::fromLocalFile(root + u"/missing"_s), [] {}));
}
