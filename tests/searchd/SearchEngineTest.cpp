/*
 * Runs the search engine against a real folder tree on disk and checks its replies. Each test gets
 * a fresh tree, opens an engine on it through the blocking helpers of SearchFixture, and compares
 * the paths found with those the tree must yield. Where the disk changes under a running engine,
 * the tests repeat a query until the index has caught up. Others cover the cache between two
 * engines, cancelled searches, exhausted watches and a lost event queue.
 */
#include "searchd/SearchEngine.h"
#include "SearchFixture.h"
#include "searchd/IndexBuilder.h"

#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

using namespace SearchFixture;

namespace {

constexpr int SettleMs = 10000; // upper bound while waiting for a condition

// GoogleTest makes a new fixture object for each test and runs SetUp on it, so files changed by
// one test do not reach the next.
class SearchEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = TestHome::makeScratchFolder("tree");
        hasTags = makeTree(root);
    }

    // Takes its list by value, so the caller's order stays as the engine gave it.
    QStringList sorted(QStringList paths)
    {
        paths.sort();
        return paths;
    }

    QStringList under(std::initializer_list<const char*> relative)
    {
        QStringList out;
        for (const char* r : relative)
            out.append(root + "/" + r);
        return out;
    }

    // Waits until the query's paths are exactly `expected` (sorted).
    bool waitForPaths(SearchEngine& engine, const QString& query, const QStringList& expected)
    {
        // Every poll runs a whole new search. The full lists are compared, so a stale path that is
        // still listed keeps the wait going just as a missing one does.
        return QTest::qWaitFor([&] { return sorted(searchSync(engine, query).paths) == sorted(expected); }, vorelWaitMilliseconds(SettleMs));
    }

    QString root;
    // False where the file system keeps no user attributes; tests that need tags check it first.
    bool hasTags = false;
};


TEST_F(SearchEngineTest, EveryQueryFormFindsWhatItShould)
{
    SearchEngine engine;
    const auto [ok, count] = openSync(engine, root, {root + "/Excluded"});
    ASSERT_TRUE(ok);
    EXPECT_EQ(count, 17u); // 6 folders, 10 files and the link; Excluded left out
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.isSettled(); }, vorelWaitMilliseconds(SettleMs)));

    struct Case {
        QString query;
        QStringList expected;
    };
    // The folder name holds a blank, which would otherwise end the in: term, so the path is
    // quoted.
    const QString quotedMyFiles = "in:\"" + root + "/My Files\" report";
    // Some rows rest on details of the tree. IMG_001.JPG has 5000 bytes and is the one file of at
    // least 4096. beach.png has 10 bytes, so it is over 0kb but within 1kb. parent: gives direct
    // children, in: the whole subtree without the folder itself. The link is found by name, yet
    // nothing lies below it, as links are not followed.
    const Case cases[] = {
        {"report", under({"Documents/report.txt", "Documents/Report Final.pdf", "Projects/src/report.cpp", "My Files/report.txt"})},
        {"REPORT final", under({"Documents/Report Final.pdf"})},
        {"*.jpg", under({"Photos/IMG_001.JPG", "Photos/img_002.jpg"})},
        {"img_00?.jpg", under({"Photos/IMG_001.JPG", "Photos/img_002.jpg"})},
        {"ext:jpg;png", under({"Photos/IMG_001.JPG", "Photos/img_002.jpg", "Photos/holiday/beach.png"})},
        {"report ext:cpp", under({"Projects/src/report.cpp"})},
        {"in:" + root + "/Documents report", under({"Documents/report.txt", "Documents/Report Final.pdf"})},
        {"parent:" + root + "/Photos", under({"Photos/IMG_001.JPG", "Photos/img_002.jpg", "Photos/holiday"})},
        {"in:" + root + "/Photos", under({"Photos/IMG_001.JPG", "Photos/img_002.jpg", "Photos/holiday", "Photos/holiday/beach.png"})},
        {quotedMyFiles, under({"My Files/report.txt"})},
        {"size:>=4kb", under({"Photos/IMG_001.JPG"})},
        {"size:<=0kb ext:png", {}},
        {"size:<=1kb ext:png", under({"Photos/holiday/beach.png"})},
        {"ext:md", under({"Documents/notes.md"})},
        {"ext:md dm:>=2020/01/01", {}},
        {"ext:md dm:<=2010/01/01", under({"Documents/notes.md"})},
        {"content:\"quarterly\"", under({"Documents/report.txt", "Projects/src/report.cpp"})},
        {"report.cpp content:\"quarterly\"", under({"Projects/src/report.cpp"})},
        {"!report ext:txt", under({"tagged.txt"})},
        {"main|beach", under({"Projects/src/main.cpp", "Photos/holiday/beach.png"})},
        {"/src/", under({"Projects/src/main.cpp", "Projects/src/report.cpp"})},
        {"secret", {}},
        {"link", under({"link"})},
        {"in:" + root + "/link", {}},
        {"in:/nowhere report", {}},
    };
    for (const Case& c : cases) {
        const Reply reply = searchSync(engine, c.query);
        EXPECT_EQ(reply.status, "ok") << c.query.toStdString() << " " << reply.message.toStdString();
        // Both sides are sorted because ranking is not the subject here; OrderLimitAndTotal checks
        // it.
        EXPECT_EQ(sorted(reply.paths), sorted(c.expected)) << c.query.toStdString();
        EXPECT_EQ(reply.total, c.expected.size()) << c.query.toStdString();
    }
    if (hasTags) {
        EXPECT_EQ(searchSync(engine, "tag:red").paths, under({"tagged.txt"}));
        // The label is stored as "Work\n6", so this also shows that case is ignored and that the
        // part after the line break is not needed for a match.
        EXPECT_EQ(searchSync(engine, "tag:WORK").paths, under({"tagged.txt"}));
        EXPECT_TRUE(searchSync(engine, "tag:blue").paths.isEmpty());
    }
}

TEST_F(SearchEngineTest, OrderLimitAndTotal)
{
    SearchEngine engine;
    writeFile(root + "/report", "x");
    ASSERT_TRUE(openSync(engine, root).first);
    // Exact name, then names that start with the word (shorter first, then by
    // path), then names that merely contain it.
    writeFile(root + "/old report.txt", "x");
    // This file was written after the index was opened, so the ranking below may be asked for only
    // once the index has taken it in.
    ASSERT_TRUE(waitForPaths(engine, "old", under({"old report.txt"})));
    const Reply all = searchSync(engine, "report");
    // The three names of ten characters tie on length and fall into path order: Documents, My
    // Files, Projects. "Report Final.pdf" has sixteen and follows them.
    EXPECT_EQ(all.paths, under({"report", "Documents/report.txt", "My Files/report.txt", "Projects/src/report.cpp",
                                "Documents/Report Final.pdf", "old report.txt"}));
    const Reply two = searchSync(engine, "report", 2);
    // The limit cuts the paths but not the total, which still counts all six matches.
    EXPECT_EQ(two.total, 6);
    EXPECT_EQ(two.paths, all.paths.mid(0, 2));
    EXPECT_EQ(searchSync(engine, "report", 0).paths, QStringList());

    // The later date goes to img_002.jpg, so the expected order, newest first, is the reverse of
    // the order by name.
    setModified(root + "/Photos/img_002.jpg", 2000000000);
    setModified(root + "/Photos/IMG_001.JPG", 1000000000);
    // Waiting for the rescan to end puts both new dates into the index before the sorted query
    // runs.
    ASSERT_TRUE(rescanSync(engine) > 0);
    EXPECT_EQ(searchSync(engine, "ext:jpg sort:modified").paths, under({"Photos/img_002.jpg", "Photos/IMG_001.JPG"}));
}

TEST_F(SearchEngineTest, BadQueriesAndClosedIndexAnswerWithAFailure)
{
    SearchEngine engine;
    // A search before any open must still call back; searchSync waits without a time limit, so a
    // dropped reply would hang the test.
    const Reply closed = searchSync(engine, "report");
    EXPECT_EQ(closed.status, "error");
    EXPECT_FALSE(closed.message.isEmpty());
    // A failed open must leave the engine usable, since the same one is opened on the real root
    // next.
    EXPECT_FALSE(openSync(engine, root + "/does-not-exist").first);
    ASSERT_TRUE(openSync(engine, root).first);
    const Reply bad = searchSync(engine, "size:>=lots");
    EXPECT_EQ(bad.status, "error");
    EXPECT_TRUE(bad.message.contains("size:>=lots"));
}

TEST_F(SearchEngineTest, ChangesOnDiskFollowQuickly)
{
    SearchEngine engine;
    ASSERT_TRUE(openSync(engine, root).first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.isSettled(); }, vorelWaitMilliseconds(SettleMs)));

    writeFile(root + "/Documents/fresh-file.txt", "new");
    EXPECT_TRUE(waitForPaths(engine, "fresh-file", under({"Documents/fresh-file.txt"})));

    QDir().mkpath(root + "/Made/Deeper");
    // inotify watches single folders, not trees, so this file may exist before a watch on Deeper
    // does. It has to be found all the same.
    writeFile(root + "/Made/Deeper/inner-fresh.txt", "x");
    EXPECT_TRUE(waitForPaths(engine, "inner-fresh", under({"Made/Deeper/inner-fresh.txt"})));

    // The wait after this demands exactly the new path, so the entries below the old name must be
    // gone as well.
    ASSERT_TRUE(QFile::rename(root + "/Made", root + "/Renamed"));
    EXPECT_TRUE(waitForPaths(engine, "inner-fresh", under({"Renamed/Deeper/inner-fresh.txt"})));
    // The moved folder is still watched under its new name.
    writeFile(root + "/Renamed/Deeper/later.txt", "x");
    EXPECT_TRUE(waitForPaths(engine, "later.txt", under({"Renamed/Deeper/later.txt"})));

    ASSERT_TRUE(QFile::remove(root + "/Documents/fresh-file.txt"));
    EXPECT_TRUE(waitForPaths(engine, "fresh-file", {}));
    ASSERT_TRUE(QDir(root + "/Renamed").removeRecursively());
    EXPECT_TRUE(waitForPaths(engine, "inner-fresh", {}));

    // The name stays and the size alone changes: 8000 bytes pass the 7168 of 7kb, while
    // IMG_001.JPG with 5000 does not.
    writeFile(root + "/Photos/img_002.jpg", QByteArray(8000, 'x'));
    EXPECT_TRUE(waitForPaths(engine, "size:>=7kb", under({"Photos/img_002.jpg"})));
}

TEST_F(SearchEngineTest, RestartServesFromTheCacheAndThenCatchesUp)
{
    const QString cache = TestHome::path() + "/cache/index/duraduva.cache";
    {
        // The inner scope ends this engine before the tree is changed, so no running engine sees
        // the two changes that follow.
        SearchEngine engine;
        ASSERT_TRUE(openSync(engine, root, {}, cache).first);
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine.isSettled(); }, vorelWaitMilliseconds(SettleMs)));
        ASSERT_TRUE(saveSync(engine));
    }
    ASSERT_TRUE(QFile::exists(cache));
    writeFile(root + "/while-away.txt", "x");
    ASSERT_TRUE(QFile::remove(root + "/Documents/notes.md"));
    SearchEngine engine;
    const auto [ok, count] = openSync(engine, root, {}, cache);
    ASSERT_TRUE(ok);
    EXPECT_EQ(count, 19u); // what the cache held
    // No event reports what happened between the two engines, so the second must compare the
    // cached index with the disk to find this file and to drop notes.md.
    EXPECT_TRUE(waitForPaths(engine, "while-away", under({"while-away.txt"})));
    EXPECT_TRUE(waitForPaths(engine, "notes", {}));
}

TEST_F(SearchEngineTest, ADamagedCacheMeansARebuild)
{
    const QString cache = TestHome::path() + "/cache/duraduva.cache";
    {
        SearchEngine engine;
        ASSERT_TRUE(openSync(engine, root, {}, cache).first);
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine.isSettled(); }, vorelWaitMilliseconds(SettleMs)));
        ASSERT_TRUE(saveSync(engine));
    }
    QFile f(cache);
    // ReadWrite keeps the contents, where WriteOnly alone would empty the file. Eight bytes in the
    // middle are overwritten, so the cache still exists but must be refused for what it holds.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(f.size() / 2);
    f.write("garbage!");
    f.close();
    SearchEngine engine;
    const auto [ok, count] = openSync(engine, root, {}, cache);
    ASSERT_TRUE(ok);
    // The tree without excludes: 7 folders, 11 files and the link. The root itself is not counted.
    EXPECT_EQ(count, 19u);
    EXPECT_EQ(searchSync(engine, "report").total, 4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.isSettled(); }, vorelWaitMilliseconds(SettleMs)));
    // No saveSync came before this, so the engine itself must have replaced the damaged cache by
    // the time it is settled.
    EXPECT_TRUE(IndexCache::read(cache).has_value()); // written anew
}

TEST_F(SearchEngineTest, OtherSettingsIgnoreTheCache)
{
    const QString cache = TestHome::path() + "/cache/duraduva.cache";
    {
        SearchEngine engine;
        ASSERT_TRUE(openSync(engine, root, {}, cache).first);
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine.isSettled(); }, vorelWaitMilliseconds(SettleMs)));
    }
    SearchEngine engine;
    const auto [ok, count] = openSync(engine, root, {root + "/Photos"}, cache);
    ASSERT_TRUE(ok);
    // The cached index holds 19 entries. Excluding Photos takes away the folder, its two pictures,
    // holiday and beach.png, which leaves 14; a count of 19 would mean the cache was used despite
    // the new excludes.
    EXPECT_EQ(count, 14u);
    EXPECT_TRUE(searchSync(engine, "ext:jpg").paths.isEmpty());
}

TEST_F(SearchEngineTest, CancelStopsASlowContentSearch)
{
    // Sparse files under the size cap: reading them all would take seconds.
    for (int i = 0; i < 400; ++i) {
        QFile f(root + QStringLiteral("/Big/big%1.bin").arg(i));
        QDir().mkpath(root + "/Big");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // resize() on an empty file sets its length without writing data, so 400 files of 60 MiB
        // take up hardly any disk space where sparse files are supported.
        ASSERT_TRUE(f.resize(60 * 1024 * 1024));
    }
    SearchEngine engine;
    ASSERT_TRUE(openSync(engine, root).first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.isSettled(); }, vorelWaitMilliseconds(SettleMs)));
    std::promise<QByteArray> reply;
    // searchSync would block until the end, so the engine is called directly to leave room for the
    // cancel. The callback holds `reply` by reference; the get() below keeps it alive until the
    // answer has come.
    engine.search("content:\"needle\"", 100, true, "slow", [&](QByteArray json, QByteArrayList) { reply.set_value(json); });
    engine.cancel("slow");
    EXPECT_EQ(parseReply(reply.get_future().get()).status, "cancelled");

    // A cancel that overtakes its search ends that search at once.
    engine.cancel("early");
    EXPECT_EQ(searchSync(engine, "report", 10, "early").status, "cancelled");
}

TEST_F(SearchEngineTest, IncludesAreIndexedAndNestedRootsOnlyOnce)
{
    const QString extra = TestHome::makeScratchFolder("extra");
    writeFile(extra + "/outside-note.txt", "x");
    SearchEngine engine;
    const auto [ok, count] = openSync(engine, root, {}, {}, {extra, root + "/Documents"});
    ASSERT_TRUE(ok);
    // The 19 entries of the tree plus outside-note.txt. Documents lies within the root and must
    // not be added a second time.
    EXPECT_EQ(count, 20u);
    EXPECT_EQ(searchSync(engine, "outside-note").paths, QStringList{extra + "/outside-note.txt"});
    EXPECT_EQ(searchSync(engine, "notes.md").total, 1);
}

TEST_F(SearchEngineTest, OutOfWatchesSaysSoAndRescansNowAndThen)
{
    SearchEngine::Timing timing;
    timing.fallbackRescan = std::chrono::milliseconds(300);
    // The tree has eight folders with its root, so two watches cannot cover it, and the short
    // rescan interval has to bring in what the watches miss.
    timing.watchLimit = 2;
    SearchEngine engine(timing);
    ASSERT_TRUE(openSync(engine, root).first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.isSettled(); }, vorelWaitMilliseconds(SettleMs)));
    EXPECT_TRUE(engine.health().contains("fs.inotify.max_user_watches")) << engine.health().toStdString();
    writeFile(root + "/Projects/src/unwatched-new.txt", "x");
    EXPECT_TRUE(waitForPaths(engine, "unwatched-new", under({"Projects/src/unwatched-new.txt"})));
}

TEST(IndexBuilder, PseudoFileSystemsAreNeverEntered)
{
    for (const char* path : {"/proc", "/sys/kernel", "/dev", "/run/user"})
        EXPECT_TRUE(IndexBuilder::isPseudoPath(path)) << path;
    // Only whole path components from the root count: "/procedures" merely begins with the same
    // letters, and a folder called proc elsewhere is an ordinary one.
    for (const char* path : {"/procedures", "/home/ann/proc", "/"})
        EXPECT_FALSE(IndexBuilder::isPseudoPath(path)) << path;
    WalkOptions options;
    options.roots = {"/proc", "/sys"};
    EXPECT_EQ(IndexBuilder::walk(options).index->count(), 0u);
}

TEST_F(SearchEngineTest, ALostEventQueueMeansARescan)
{
    // Declared before the engine that gets a pointer to it, so it is destroyed after that engine.
    FileSystemEvents events;
    SearchEngine::Timing timing;
    timing.events = &events;
    SearchEngine engine(timing);
    ASSERT_TRUE(openSync(engine, root).first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.isSettled(); }, vorelWaitMilliseconds(SettleMs)));

    // While nothing is read, more changes than the kernel keeps.
    events.holdReading(true);
    QFile limit("/proc/sys/fs/inotify/max_queued_events");
    ASSERT_TRUE(limit.open(QIODevice::ReadOnly));
    // Each new file causes at least one event, so 100 more files than the queue holds must
    // overflow it. With a limit of 16384, for example, 16484 files are made. The kernel then drops
    // events, and only a look at the disk can find all the files.
    const int overflowAt = limit.readAll().trimmed().toInt() + 100;
    for (int i = 0; i < overflowAt; ++i) {
        const QByteArray path = QFile::encodeName(root + QStringLiteral("/Documents/flood-%1").arg(i));
        ::close(::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
    events.holdReading(false);
    // searchSync returns at most 100 paths by default, so the check uses the total, which is not
    // cut.
    EXPECT_TRUE(QTest::qWaitFor([&] { return searchSync(engine, "flood-").total == overflowAt; }, vorelWaitMilliseconds(SettleMs)));
}

// Tags another program set in the shared attribute alone are indexed, both
// when the index is built and when they change later.
TEST_F(SearchEngineTest, TagsSetByOtherProgramsAreFound)
{
    if (!hasTags) {
        std::fprintf(stderr, "SKIPPED: %s keeps no user.* attributes\n", qPrintable(root));
        GTEST_SKIP() << qPrintable(root) << " keeps no user.* extended attributes";
    }
    // Runs setfattr as a separate process and writes the attribute directly, bypassing FinderTags.
    // It returns false when the tool cannot be started, ends abnormally or reports an error.
    const auto tagWithTool = [](const QString& path, const QString& value) {
        QProcess tool;
        tool.start("setfattr", {"-n", "user.xdg.tags", "-v", value, path});
        return tool.waitForFinished() && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    };
    // Commas separate labels, and the backslash keeps the second comma inside its label, so the
    // file gets two tags, not three.
    ASSERT_TRUE(tagWithTool(root + "/Documents/notes.md", "Project,Smith\\, John"));

    SearchEngine engine;
    ASSERT_TRUE(openSync(engine, root).first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.isSettled(); }, vorelWaitMilliseconds(SettleMs)));
    EXPECT_EQ(searchSync(engine, "tag:project").paths, under({"Documents/notes.md"}));
    EXPECT_EQ(searchSync(engine, "tag:\"Smith, John\"").paths, under({"Documents/notes.md"}));

    // Only an attribute changes here, neither name nor contents, and the running engine has to
    // notice that too.
    ASSERT_TRUE(tagWithTool(root + "/Photos/img_002.jpg", "Project"));
    EXPECT_TRUE(waitForPaths(engine, "tag:project", under({"Documents/notes.md", "Photos/img_002.jpg"})));
}

} // namespace
