#include "core/sync/SyncExcludes.h"
#include "core/sync/SyncTaskStore.h"

#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const char* const storedTaskID = "0E2D6C1A-3B4F-4C5D-8E9F-A0B1C2D3E4F5";

} // namespace

class SyncTaskStoreTest : public ::testing::Test {
protected:
    QString folder = TestHome::makeScratchFolder(u"tasks"_s);
    QString path = folder + u"/app/sync-tasks.json"_s;
    SyncTaskStore store{QUrl::fromLocalFile(path)};

    void write(const QByteArray& bytes) const
    {
        QDir().mkpath(folder + u"/app"_s);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray read() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList setAsideCopies() const
    {
        return QDir(folder + u"/app"_s).entryList({u"sync-tasks.json.unreadable-*"_s}, QDir::Files);
    }

    static QByteArray task(const QByteArray& extraKeys = {})
    {
        return R"({"id": ")" + QByteArray(storedTaskID)
               + R"(", "name": "Photos", "sourcePath": "/src", "targetPath": "/dst")" + extraKeys + "}";
    }

    static SyncTask fullTask()
    {
        SyncTask task;
        task.id = QUuid::fromString(QString::fromLatin1(storedTaskID));
        task.name = u"Site"_s;
        task.sourcePath = u"/home/me/site"_s;
        task.targetPath = u"/srv/www"_s;
        task.comparison = SyncTask::Comparison::contents;
        task.extras = SyncTask::Extras::remove;
        task.replacesDifferent = false;
        task.excludes = {u" *.log "_s, u"build/*"_s};
        task.includesHidden = true;
        task.lastRun = SyncRunSummary{QDateTime(QDate(2025, 3, 1), QTime(8, 30, 0, 250), Qt::UTC), 3, 2, 1, 0, true, 4};
        task.direction = SyncTask::Direction::twoWay;
        task.propagatesDeletions = true;
        task.remoteServer = SFTPServer{u"example.org"_s, u"deploy"_s, 2222, u"/srv"_s};
        task.schedule = Schedule::weekly(2, 18, 30);
        task.runsWhenConnected = true;
        return task;
    }
};

TEST_F(SyncTaskStoreTest, AFourKeyTaskReadsWithEveryDefault)
{
    write("[" + task() + "]");
    const QList<SyncTask> tasks = store.load();
    ASSERT_EQ(tasks.size(), 1);
    SyncTask expected;
    expected.id = QUuid::fromString(QString::fromLatin1(storedTaskID));
    expected.name = u"Photos"_s;
    expected.sourcePath = u"/src"_s;
    expected.targetPath = u"/dst"_s;
    EXPECT_EQ(tasks.first(), expected);
    EXPECT_EQ(expected.comparison, SyncTask::Comparison::sizeAndDate);
    EXPECT_EQ(expected.extras, SyncTask::Extras::keep);
    EXPECT_TRUE(expected.replacesDifferent);
    EXPECT_EQ(expected.direction, SyncTask::Direction::oneWay);
    EXPECT_FALSE(expected.includesHidden || expected.propagatesDeletions || expected.runsWhenConnected);
    EXPECT_FALSE(expected.lastRun || expected.remoteServer || expected.schedule);

    // Null stands for absent.
    write("[" + task(R"(, "extras": null, "lastRun": null, "schedule": null, "excludes": null)") + "]");
    ASSERT_EQ(store.load().size(), 1);
    EXPECT_EQ(store.load().first(), expected);
}

TEST_F(SyncTaskStoreTest, OnlyABadScheduleIsDropped)
{
    const QByteArray second = R"({"id": "1E2D6C1A-3B4F-4C5D-8E9F-A0B1C2D3E4F5", "name": "B", "sourcePath": "/b",
        "targetPath": "/c", "schedule": {"daily": {"hour": 7, "minute": 5}}})";
    for (const QByteArray& schedule : {QByteArray(R"({"daily": {"hour": 9}})"), QByteArray("{}"), QByteArray("\"daily\"")}) {
        write("[" + task(R"(, "schedule": )" + schedule) + ", " + second + "]");
        const QList<SyncTask> tasks = store.load();
        ASSERT_EQ(tasks.size(), 2) << schedule.constData();
        EXPECT_EQ(tasks[0].schedule, std::nullopt);
        EXPECT_EQ(tasks[1].schedule, Schedule::daily(7, 5));
    }
}

// One unreadable value makes the list read as empty; the next save keeps the
// old bytes under a dated name instead of erasing every task.
TEST_F(SyncTaskStoreTest, AnUnreadableListIsSetAsideBeforeTheNextSave)
{
    const QByteArray other = R"({"id": "1E2D6C1A-3B4F-4C5D-8E9F-A0B1C2D3E4F5", "sourcePath": "/b", "targetPath": "/c"})";
    const QByteArray damaged[] = {
        "[" + task(R"(, "extras": "delete")") + "]",
        "[" + task() + ", " + other + "]", // the second task has no name
        "[" + task(R"(, "includesHidden": "yes")") + "]",
        "[" + task(R"(, "lastRun": {"date": "2025-03-01T08:30:00Z", "added": 1})") + "]",
        "[" + task(R"(, "remoteServer": {"host": "h"})") + "]",
        "[" + task(R"(, "excludes": ["a", 1])") + "]",
        "[" + task().replace(storedTaskID, "not a uuid") + "]",
        "{\"tasks\": []}",
        "[{",
    };
    for (const QByteArray& bytes : damaged) {
        for (const QString& copy : setAsideCopies())
            QFile::remove(folder + u"/app/"_s + copy);
        write(bytes);
        EXPECT_TRUE(store.load().isEmpty()) << bytes.constData();
        ASSERT_TRUE(store.save({fullTask()})) << bytes.constData();
        const QStringList copies = setAsideCopies();
        ASSERT_EQ(copies.size(), 1) << bytes.constData();
        QFile kept(folder + u"/app/"_s + copies.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), bytes);
        EXPECT_EQ(store.load().size(), 1);
    }
    // A list that reads is simply replaced.
    ASSERT_TRUE(store.save({}));
    EXPECT_EQ(setAsideCopies().size(), 1);
}

TEST_F(SyncTaskStoreTest, SaveThenLoadGivesTheSameTasks)
{
    EXPECT_TRUE(store.load().isEmpty()); // no file yet
    SyncTask plain = fullTask();
    plain.id = QUuid::createUuid();
    plain.lastRun.reset();
    plain.remoteServer.reset();
    plain.schedule.reset();
    ASSERT_TRUE(store.save({fullTask(), plain}));

    SyncTask expected = fullTask();
    expected.lastRun->date = QDateTime(QDate(2025, 3, 1), QTime(8, 30), Qt::UTC); // whole seconds are kept
    EXPECT_EQ(store.load(), (QList<SyncTask>{expected, plain}));

    const QByteArray text = read();
    const QJsonArray array = QJsonDocument::fromJson(text).array();
    ASSERT_EQ(array.size(), 2);
    EXPECT_TRUE(text.contains("\n    ")) << "indented";
    EXPECT_TRUE(text.contains(storedTaskID)) << "upper-case UUID";
    EXPECT_TRUE(text.contains("\"2025-03-01T08:30:00Z\""));
    EXPECT_EQ(array[0].toObject().value(u"schedule"_s).toObject(), Schedule::weekly(2, 18, 30).toJson());
    EXPECT_EQ(array[0].toObject().value(u"excludes"_s).toArray(), QJsonArray({u" *.log "_s, u"build/*"_s}));
    const QStringList keys = array[1].toObject().keys();
    EXPECT_EQ(keys, (QStringList{u"comparison"_s, u"direction"_s, u"excludes"_s, u"extras"_s, u"id"_s,
                                 u"includesHidden"_s, u"name"_s, u"propagatesDeletions"_s, u"replacesDifferent"_s,
                                 u"runsWhenConnected"_s, u"sourcePath"_s, u"targetPath"_s}));
    // Keys appear in the file in sorted order.
    EXPECT_LT(text.indexOf("\"comparison\""), text.indexOf("\"direction\""));
    EXPECT_LT(text.indexOf("\"sourcePath\""), text.indexOf("\"targetPath\""));
    EXPECT_FALSE(text.contains("null"));
}

TEST(SyncTask, NormalizedTargetPath)
{
    const std::pair<QString, QString> cases[] = {
        {u"/"_s, u"/"_s},
        {u"  /srv/site/  "_s, u"/srv/site"_s},
        {u"/a//"_s, u"/a/"_s},
        {u"\t/site\u00a0"_s, u"/site"_s},
        {u"/site\n"_s, u"/site\n"_s}, // line breaks stay
        {u"   "_s, u""_s},
    };
    for (const auto& [target, normalized] : cases) {
        SyncTask task;
        task.targetPath = target;
        EXPECT_EQ(task.normalizedTargetPath(), normalized) << qPrintable(target);
    }
}

TEST(SyncTask, SetupProblem)
{
    const QString root = TestHome::makeScratchFolder(u"setup"_s);
    QDir().mkpath(root + u"/src/inner"_s);
    QDir().mkpath(root + u"/dst"_s);
    const SFTPServer server{u"host"_s, u"me"_s, 22, QString()};
    using Kind = SyncProblem::Kind;
    struct Case {
        QString source;
        QString target;
        std::optional<SFTPServer> remote;
        std::optional<Kind> expected;
    };
    const Case cases[] = {
        {QString(), QString(), std::nullopt, Kind::noSource},
        {u"  "_s, QString(), std::nullopt, Kind::noTarget}, // blanks are not empty
        {root + u"/src"_s, u"site"_s, server, Kind::noTarget},
        {root + u"/src"_s, u"  /site/  "_s, server, std::nullopt},
        {root + u"/src"_s, root + u"/src/inner"_s, std::nullopt, Kind::nested},
        {root + u"/src/inner"_s, root + u"/src"_s, std::nullopt, Kind::nested},
        {root + u"/src"_s, root + u"/src/"_s, std::nullopt, Kind::nested},
        {root + u"/src"_s, root + u"/dst"_s, std::nullopt, std::nullopt},
        {root + u"/src"_s, root + u"/src/missing"_s, std::nullopt, Kind::nested}, // below the source on disk
        {root + u"/gone"_s, root + u"/dst"_s, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SyncTask task;
        task.sourcePath = c.source;
        task.targetPath = c.target;
        task.remoteServer = c.remote;
        const std::optional<SyncProblem> expected =
            c.expected ? std::optional(SyncProblem::of(*c.expected)) : std::nullopt;
        EXPECT_EQ(task.setupProblem(), expected) << qPrintable(c.source) << " -> " << qPrintable(c.target);
    }
}

TEST(SyncExcludes, PatternsMatchNamesAndRelativePaths)
{
    struct Case {
        const char* path;
        QStringList patterns;
        bool matches;
    };
    const Case cases[] = {
        {"a/b/.DS_Store", {u".DS_Store"_s}, true},
        {"docs/build", {u"build"_s}, true},
        {"build/out.o", {u"build/*"_s}, true},
        {"build/x/out.o", {u"build/*"_s}, false},
        {"Readme.MD", {u"*.md"_s}, false},
        {"docs/.env", {u"*"_s}, true}, // no FNM_PERIOD
        {"notes/日記.txt", {u"??.txt"_s}, true}, // one character, not one byte
        {"a/b/", {u"b"_s}, true},
        {"a/b", {}, false},
        {"Icon\r", SyncEngine::builtinExcludes(), true},
        {"photos/Icon\r", SyncEngine::builtinExcludes(), true},
        {"Icon", SyncEngine::builtinExcludes(), false},
        {".vorel-sync-archive", SyncEngine::builtinExcludes(), true},
        {"x/._resource", SyncEngine::builtinExcludes(), true},
        {"docs/readme.txt", SyncEngine::builtinExcludes(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchesExclude(QString::fromUtf8(c.path), c.patterns), c.matches) << c.path;

    EXPECT_EQ(SyncEngine::builtinExcludes().size(), 8);
    EXPECT_EQ(SyncEngine::builtinExcludes().at(6), u"Icon\r"_s);
    EXPECT_EQ(SyncEngine::excludePatterns({u" *.log\t"_s, u"  "_s, QString(), u"tmp"_s}),
              (SyncEngine::builtinExcludes() + QStringList{u"*.log"_s, u"tmp"_s}));
}
