/*
 * Checks the store that remembers measured folder sizes and writes those of network folders to a
 * file. Sizes of both kinds live in memory, while saved entries also carry a date, are limited in
 * number and survive a restart. Each test passes in its own rule for what is a network folder and
 * its own clock, so no real share is needed and dates are exact. Writes are queued, so flush()
 * must come before looking at the file. Opening a second store on the same file stands for a
 * restart.
 */
#include "core/foldersize/FolderSizeStore.h"

#include "Eventually.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class FolderSizeStoreTest : public ::testing::Test {
protected:
    // Made canonical because the store merges entries under canonical paths. A link in the scratch
    // path would make the expected keys differ.
    QString root = QDir(TestHome::makeScratchFolder(u"store"_s)).canonicalPath();
    QString share = root + u"/share"_s; // what the tests count as a network share
    QString local = root + u"/local"_s;
    QUrl file = FolderSizeStore::networkFolderSizesURL();
    // The store reads this through a captured reference to the fixture, so assigning to it moves
    // the time for a store that is already open.
    QDateTime clock = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);

    void SetUp() override
    {
        QDir().mkpath(share);
        QDir().mkpath(local);
    }

    std::unique_ptr<FolderSizeStore> open(int maxSaved = 2000, bool withFile = true)
    {
        // The slash in the rule keeps a sibling whose name merely begins with share from counting
        // as a network folder.
        return std::make_unique<FolderSizeStore>(
            withFile ? std::optional<QUrl>(file) : std::nullopt, maxSaved,
            [this](const QString& key) { return key == share || key.startsWith(share + u'/'); },
            [this] { return clock; });
    }

    bool fileExists() const { return QFile::exists(file.toLocalFile()); }

    // A missing file and an empty object look the same here, so tests that care check fileExists()
    // as well.
    QJsonObject written() const
    {
        QFile f(file.toLocalFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    void write(const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(file.toLocalFile()).path());
        QFile f(file.toLocalFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
};

const FolderSize someSize{1234, 5, 0};


TEST_F(FolderSizeStoreTest, OnlyNetworkFoldersAreWritten)
{
    auto store = open();
    store->setSize(FolderSize{10, 1, 0}, local + u"/folder"_s);
    EXPECT_EQ(store->size(local + u"/folder"_s), (FolderSize{10, 1, 0}));
    // The size is known but has no save date, which is how memory and file entries are told apart.
    EXPECT_FALSE(store->saved(local + u"/folder"_s));
    store->flush();
    EXPECT_FALSE(fileExists()) << "a local size queues no write";

    // Half a second past the tenth shows that fractions of a second are kept in the file and come
    // back on loading.
    clock = QDateTime(QDate(2001, 1, 1), QTime(0, 0, 10, 500), Qt::UTC);
    store->setSize(someSize, share + u"/folder"_s);
    EXPECT_EQ(store->saved(share + u"/folder"_s), clock);
    EXPECT_EQ(store->savedCount(), 1);
    store->flush();
    const QJsonObject entry = written().value(share + u"/folder"_s).toObject();
    EXPECT_EQ(entry.value(u"date"_s).toDouble(), 10.5) << "seconds since 1 January 2001";
    EXPECT_EQ(FolderSize::fromJson(entry.value(u"size"_s)), someSize);

    auto restarted = open();
    EXPECT_EQ(restarted->size(share + u"/folder"_s), someSize);
    EXPECT_EQ(restarted->saved(share + u"/folder"_s), clock);
    EXPECT_FALSE(restarted->size(local + u"/folder"_s)) << "local sizes live in memory only";
}

TEST_F(FolderSizeStoreTest, TheOldestWrittenEntryMakesRoomForTheNewest)
{
    auto store = open(2000);
    const auto folder = [&](int n) -> QString { return share + u"/f"_s + QString::number(n); };
    // Counts to 2000 inclusive, so 2001 folders compete for 2000 places. The clock moves before
    // each one, which makes folder 0 the single oldest.
    for (int n = 0; n <= 2000; ++n) {
        clock = clock.addSecs(1);
        store->setSize(FolderSize{n, 1, 0}, folder(n));
    }
    EXPECT_EQ(store->savedCount(), 2000);
    EXPECT_FALSE(store->saved(folder(0)));
    EXPECT_EQ(store->size(folder(0)), (FolderSize{0, 1, 0})) << "still known until the program ends";
    EXPECT_TRUE(store->saved(folder(2000)));
    store->flush();

    auto restarted = open(2000);
    EXPECT_EQ(restarted->savedCount(), 2000);
    // The trimmed size was in the first store's memory and not in the file, so a restart loses it.
    EXPECT_FALSE(restarted->size(folder(0)));
    EXPECT_EQ(restarted->size(folder(1)), (FolderSize{1, 1, 0}));
}

TEST_F(FolderSizeStoreTest, SpellingsOfOneFolderMerge)
{
    QDir().mkpath(share + u"/real/x"_s);
    // The link makes alias/x and real/x one folder, so the file written below holds two entries
    // for it.
    ASSERT_EQ(::symlink("real", QFile::encodeName(share + u"/alias"_s).constData()), 0);
    const QString canonical = share + u"/real/x"_s, alias = share + u"/alias/x"_s;
    // The bytes also tell which entry survived: 1 for the canonical spelling and 2 for the alias.
    const auto entry = [](int bytes, double date) {
        return QJsonObject{{u"size"_s, FolderSize{bytes, 1, 0}.toJson()}, {u"date"_s, date}};
    };
    const struct {
        const char* what;
        double canonicalDate, aliasDate;
        int64_t survivor;
    } cases[] = {
        {"the later alias wins", 100, 200, 2},
        {"the later canonical entry wins", 300, 200, 1},
        {"on equal dates the canonical key holds", 100, 100, 1},
    };
    for (const auto& row : cases) {
        write(QJsonDocument(QJsonObject{{canonical, entry(1, row.canonicalDate)}, {alias, entry(2, row.aliasDate)}})
                  .toJson(QJsonDocument::Compact));
        auto store = open();
        // Loading takes the keys as they stand. Resolving happens when a folder is asked for,
        // which is when the two become one.
        EXPECT_EQ(store->savedCount(), 2) << row.what << ": nothing is merged before the first use";
        EXPECT_EQ(store->size(alias), (FolderSize{row.survivor, 1, 0})) << row.what;
        EXPECT_EQ(store->size(canonical), store->size(alias)) << row.what;
        EXPECT_EQ(store->savedCount(), 1) << row.what;
        store->flush();
        // The merge alone is enough to cause a write, though no size was set.
        EXPECT_EQ(written().keys(), QStringList{canonical}) << row.what << ": the file is rewritten";
    }
}

TEST_F(FolderSizeStoreTest, AResolverThatHangsNeverHoldsUpTheCaller)
{
    // Resolving a spelling on a share that stopped answering hangs until the
    // share comes back: here, until the test lets it go.
    struct Gate {
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
    };
    // Shared ownership keeps the lock alive for a resolver call that is still waiting when the
    // test function has moved on.
    const auto gate = std::make_shared<Gate>();
    const QString canonical = share + u"/real"_s, alias = share + u"/alias"_s;
    write(QJsonDocument(QJsonObject{
                            {canonical, QJsonObject{{u"size"_s, FolderSize{1, 1, 0}.toJson()}, {u"date"_s, 100.0}}},
                            {canonical + u"/sub"_s,
                             QJsonObject{{u"size"_s, FolderSize{2, 1, 0}.toJson()}, {u"date"_s, 100.0}}},
                        })
              .toJson(QJsonDocument::Compact));
    const auto store = std::make_unique<FolderSizeStore>(
        file, 2000, [this](const QString& key) { return key.startsWith(share + u'/'); }, [this] { return clock; },
        [gate, canonical, alias](const QString& path) {
            std::unique_lock guard(gate->lock);
            // The condition is checked before sleeping, so a call that comes after the opening
            // goes straight through.
            gate->opened.wait(guard, [&] { return gate->open; });
            return path == alias ? canonical : path;
        });

    const auto started = std::chrono::steady_clock::now();
    // The canonical entry is in the file, but until the resolver answers the store cannot tell
    // that the alias means it.
    EXPECT_FALSE(store->size(alias)) << "not known as the canonical folder yet";
    // If every lookup waited in turn, twenty of them would add up and break the time limit below.
    for (int n = 0; n < 20; ++n)
        store->size(share + u"/other"_s + QString::number(n));
    store->invalidate(alias); // what lies under the canonical spelling is stale too
    const FolderSize measured{30, 3, 0};
    store->setSize(measured, alias);
    EXPECT_EQ(store->size(alias), measured) << "kept under the spelling meanwhile";
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1))
        << "a caller waits a short while once, then not while the answer is overdue";

    {
        // Set under the lock, so a waiting resolver cannot miss the change between its check and
        // its sleep.
        std::lock_guard guard(gate->lock);
        gate->open = true;
    }
    gate->opened.notify_all();
    // The size set under the alias is newer than the loaded one, with a date from the clock
    // against 100 seconds after the start of 2001, so it replaces it.
    EXPECT_TRUE(eventually([&] { return store->size(canonical) == measured; }))
        << "the spelling's entry merges into the canonical key once resolved";
    // The invalidation was given for the alias before its canonical path was known, and must be
    // carried over when the two meet.
    EXPECT_FALSE(store->size(canonical + u"/sub"_s)) << "the invalidation reached the canonical key";
    EXPECT_EQ(store->saved(canonical), clock);
    store->flush();
    EXPECT_EQ(written().keys(), QStringList{canonical});
}

TEST_F(FolderSizeStoreTest, InvalidateForgetsTheFolderItsContentsAndWhatContainsIt)
{
    const QString a = share + u"/a"_s;
    // a/bc begins like a/b but lies beside it, so it is lost if prefixes are compared without the
    // slash.
    const QStringList keys{u"/"_s, root, share, a, a + u"/b"_s, a + u"/b/c"_s, a + u"/bc"_s, share + u"/q"_s};
    for (const QString& key : keys)
        QDir().mkpath(key);
    // For a/b the store drops a/b, a/b/c below it, and a, share and the scratch root above it. The
    // file system root is left out of this: it keeps its size when something below changes, and
    // naming it drops its own entry alone.
    const struct {
        QString around;
        QStringList kept;
    } cases[] = {
        {a + u"/b"_s, {u"/"_s, a + u"/bc"_s, share + u"/q"_s}},
        {a, {u"/"_s, share + u"/q"_s}},
        {u"/"_s, {root, share, a, a + u"/b"_s, a + u"/b/c"_s, a + u"/bc"_s, share + u"/q"_s}},
        {share + u"/elsewhere"_s, {u"/"_s, a, a + u"/b"_s, a + u"/b/c"_s, a + u"/bc"_s, share + u"/q"_s}},
    };
    for (const auto& row : cases) {
        // Each row needs a full set of sizes, and without a file nothing carries over from the row
        // before.
        auto store = open(2000, false);
        for (const QString& key : keys)
            store->setSize(someSize, key);
        store->invalidate(row.around);
        QStringList kept;
        for (const QString& key : keys)
            if (store->size(key))
                kept.append(key);
        EXPECT_EQ(kept, row.kept) << row.around.toStdString();
    }
}

// A size measured from before a change the store heard of, in the folder or
// where it concerns the folder, is not recorded; a change elsewhere, or one
// before the measuring began, keeps nothing out. What the index saw change
// forgets the sizes at and above it, never a network folder's.
TEST_F(FolderSizeStoreTest, ASizeMeasuredBeforeAChangeToItsFolderIsNotRecorded)
{
    const QString folder = local + u"/a/b"_s;
    QDir().mkpath(folder + u"/c"_s);
    QDir().mkpath(local + u"/other"_s);
    // The rows show which way each call reaches. A folder changed inside makes the measured size
    // out of date, a change reported for the parent itself does not, and a loss of events at /
    // affects all that lies below it.
    const struct {
        const char* label;
        std::function<void(FolderSizeStore&)> change;
        bool recorded;
    } cases[] = {
        {"nothing changed", [](FolderSizeStore&) {}, true},
        {"the folder removed", [&](FolderSizeStore& s) { s.remove(folder); }, false},
        {"a folder inside invalidated", [&](FolderSizeStore& s) { s.invalidate(folder + u"/c"_s); }, false},
        {"the index saw a folder inside change", [&](FolderSizeStore& s) { s.forgetChanged({folder + u"/c"_s}, {}); }, false},
        {"the index saw the parent change", [&](FolderSizeStore& s) { s.forgetChanged({local + u"/a"_s}, {}); }, true},
        {"the index lost events", [&](FolderSizeStore& s) { s.forgetChanged({}, {u"/"_s}); }, false},
        {"another folder changed", [&](FolderSizeStore& s) { s.invalidate(local + u"/other"_s); s.remove(local); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto store = open(2000, false);
        // Taken before the change, as a caller does when it starts to measure. The store compares
        // it with the changes it has heard of since.
        const uint64_t since = store->changeStamp();
        c.change(*store);
        // The return value tells whether the size was taken. A refused size must leave nothing
        // behind, which the next check confirms.
        EXPECT_EQ(store->setSize(FolderSize{5, 1, 0}, folder, since), c.recorded);
        EXPECT_EQ(store->size(folder).has_value(), c.recorded);
        // Measured after the change: recorded.
        EXPECT_TRUE(store->setSize(FolderSize{6, 1, 0}, folder, store->changeStamp()));
    }

    auto store = open(2000, false);
    store->setSize(FolderSize{1, 1, 0}, local);
    store->setSize(FolderSize{2, 1, 0}, folder);
    store->setSize(FolderSize{3, 1, 0}, local + u"/other"_s);
    store->setSize(FolderSize{4, 1, 0}, share);
    // Naming a folder inside forgets the sizes of the folders that contain it, so local and a/b go
    // while the sibling other stays.
    store->forgetChanged({folder + u"/c"_s}, {});
    EXPECT_FALSE(store->size(local).has_value());
    EXPECT_FALSE(store->size(folder).has_value());
    EXPECT_TRUE(store->size(local + u"/other"_s).has_value());
    // The second list means everything below is in doubt, so it takes the sibling as well.
    store->forgetChanged({}, {u"/"_s});
    EXPECT_FALSE(store->size(local + u"/other"_s).has_value());
    EXPECT_EQ(store->size(share), (FolderSize{4, 1, 0})) << "the index never follows a network folder";
}

TEST_F(FolderSizeStoreTest, WritesOnlyWhenTheWrittenEntriesChange)
{
    auto store = open();
    store->setSize(someSize, local + u"/x"_s);
    // Removing a network folder that has no entry changes nothing that is written, so it queues no
    // write.
    store->remove(share + u"/never-recorded"_s);
    store->invalidate(local + u"/x"_s);
    store->flush();
    EXPECT_FALSE(fileExists());
    EXPECT_FALSE(store->size(local + u"/x"_s));

    store->setSize(std::nullopt, share + u"/x"_s); // a network key writes even when nothing was there
    store->flush();
    EXPECT_TRUE(fileExists());
    EXPECT_TRUE(written().isEmpty());

    store->setSize(someSize, share + u"/x"_s);
    store->flush();
    // With the file deleted, its return shows that a flush really wrote something.
    ASSERT_TRUE(QFile::remove(file.toLocalFile()));
    store->invalidate(local);
    store->flush();
    EXPECT_FALSE(fileExists()) << "nothing written was related";
    store->remove(share + u"/x"_s);
    store->flush();
    EXPECT_TRUE(fileExists());
    EXPECT_TRUE(written().isEmpty());
}

TEST_F(FolderSizeStoreTest, AFileWithOneBadEntryGivesAnEmptyStore)
{
    // The second entry has no date. One unusable entry makes the whole file unusable, so the good
    // one beside it is not loaded either.
    write(R"({")" + (share + u"/good"_s).toUtf8() + R"(":{"size":{"bytes":1,"fileCount":1,"unreadableCount":0},"date":5},)"
          R"(")" + (share + u"/bad"_s).toUtf8() + R"(":{"size":{"bytes":1,"fileCount":1,"unreadableCount":0}}})");
    auto store = open();
    EXPECT_EQ(store->savedCount(), 0);
    EXPECT_FALSE(store->size(share + u"/good"_s));
    store->setSize(someSize, share + u"/new"_s);
    store->flush();
    // The next write replaces the refused file, and the entries it held are gone.
    EXPECT_EQ(written().keys(), QStringList{share + u"/new"_s});
}

TEST_F(FolderSizeStoreTest, WithoutAFileNothingIsWrittenButTrimmingHolds)
{
    // The limit of 2 applies to saved entries even when there is no file to save them in.
    auto store = open(2, false);
    for (int n = 0; n < 3; ++n) {
        clock = clock.addSecs(1);
        store->setSize(someSize, share + u"/f"_s + QString::number(n));
    }
    store->flush();
    EXPECT_EQ(store->savedCount(), 2);
    EXPECT_FALSE(store->saved(share + u"/f0"_s));
    // Trimming takes the save date away, while the size stays in memory.
    EXPECT_EQ(store->size(share + u"/f0"_s), someSize);
    EXPECT_FALSE(fileExists());
}

TEST_F(FolderSizeStoreTest, DecodeRefusesWhatCannotBeWrittenBack)
{
    // Unknown keys such as extra are passed over and dates before 2001 are valid. A date like
    // 1e300 is a proper JSON number but too large for a date, so it could not be written back.
    const struct {
        const char* what;
        QByteArray bytes;
        bool accepted;
    } cases[] = {
        {"empty object", "{}", true},
        {"whole entry", R"({"/x":{"size":{"bytes":1,"fileCount":2,"unreadableCount":3},"date":-12.25,"extra":1}})", true},
        {"array", "[]", false},
        {"not JSON", "{", false},
        {"date as text", R"({"/x":{"size":{"bytes":1,"fileCount":2,"unreadableCount":3},"date":"5"}})", false},
        {"size missing a count", R"({"/x":{"size":{"bytes":1,"fileCount":2},"date":5}})", false},
        {"date out of range", R"({"/x":{"size":{"bytes":1,"fileCount":2,"unreadableCount":3},"date":1e300}})", false},
    };
    for (const auto& row : cases) {
        const std::optional<QHash<QString, FolderSizeStore::Saved>> decoded =
            FolderSizeStore::decode(QJsonDocument::fromJson(row.bytes));
        EXPECT_EQ(decoded.has_value(), row.accepted) << row.what;
        if (decoded) {
            // Whatever is accepted must survive being encoded and decoded again without loss, the
            // empty object included.
            EXPECT_EQ(FolderSizeStore::decode(FolderSizeStore::encode(*decoded)), decoded) << row.what;
        }
    }
}

} // namespace
