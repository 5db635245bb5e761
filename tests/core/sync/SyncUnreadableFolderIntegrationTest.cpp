// Sync plans and runs as a user who may list a folder of the source but not
// enter it (root's, mode 0744) and may not open another (root's, 0700) that
// is a file on the target: nothing the target holds there is removed or
// replaced, one way or two ways, nor by the remote planner fed the same
// scan. Nor is anything copied into, out of or below such folders, on either
// side; and a run whose copy cannot reach such a folder reports each item as
// failed. Root reads every folder, so the plans and runs happen in a
// throwaway user's rerun of this executable.
#include "core/sync/FolderComparer.h"
#include "core/sync/RemoteSyncPlanner.h"
#include "core/sync/SyncBaseline.h"
#include "core/sync/SyncEngine.h"
#include "core/sync/SyncRun.h"

#include "core/transfer/TransferEngine.h"
#include "core/transfer/TransferJournal.h"

#include "tests/support/EveryItem.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/ThrowawayUser.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QDateTime unreadableSyncDate = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

// What the target holds before and, apart from extra.txt, after every run.
const QMap<QString, QByteArray> unreadableSyncTarget{
    {u"extra.txt"_s, "extra"},       {u"private"_s, "p"},
    {u"shared"_s, "/"},              {u"shared/notes"_s, "/"},
    {u"shared/notes/n.txt"_s, "n"}, {u"shared/photos"_s, "/"},
    {u"shared/photos/a.jpg"_s, "a"}, {u"shared/photos/b.jpg"_s, "b"},
    {u"top.txt"_s, "top"},
};

QString unreadableSyncRoot(const QString& home, const QString& side)
{
    return home + u"/trees/"_s + side;
}

QString unreadableSyncItems(const SyncPlan& plan)
{
    QStringList parts;
    for (const SyncItem& item : plan.items)
        parts.append(toString(item.action) + u' ' + item.relativePath);
    return parts.join(u", "_s);
}

QStringList sortedList(QStringList list)
{
    list.sort();
    return list;
}

std::optional<int64_t> unreadableSyncCapacity(const QUrl&)
{
    return std::nullopt;
}

// Gives the folders (and what they hold) to root, listable but closed to others.
bool lockForUser(const QStringList& folders)
{
    for (const QString& folder : folders) {
        ProcessSpec spec;
        spec.program = u"chown"_s;
        spec.arguments = {u"-R"_s, u"0:0"_s, folder};
        if (!ProcessRunner::run(spec).succeeded() || ::chmod(QFile::encodeName(folder).constData(), 0744) != 0)
            return false;
    }
    return true;
}

SyncRun runEverything(const SyncPlan& plan, TransferJournal& journal)
{
    SyncRun run(plan, everyItem(plan), {}, ActivityRecord::Trigger::manual);
    TransferEngine engine(true, &journal);
    run.runAll(engine);
    return run;
}

} // namespace

TEST(SyncUnreadableFolderAsUser, NothingBelowAFolderTheUserCannotEnterIsRemovedOrReplaced)
{
    ThrowawayUser user;
    if (const QString why = user.create(); !why.isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << why.toStdString();
    const QString source = unreadableSyncRoot(user.home(), u"source"_s);
    const QString target = unreadableSyncRoot(user.home(), u"target"_s);
    for (auto it = unreadableSyncTarget.cbegin(); it != unreadableSyncTarget.cend(); ++it) {
        if (*it == "/")
            continue;
        TestFiles::putDatedFile(target + u'/' + it.key(), *it, unreadableSyncDate);
        if (it.key() != u"extra.txt"_s && it.key() != u"private"_s)
            TestFiles::putDatedFile(source + u'/' + it.key(), *it, unreadableSyncDate);
    }
    TestFiles::putDatedFile(source + u"/private/s.txt"_s, "s", unreadableSyncDate);
    ASSERT_TRUE(user.chownTree(user.home() + u"/trees"_s));
    for (const char* folder : {"shared", "private"}) {
        ProcessSpec spec;
        spec.program = u"chown"_s;
        spec.arguments = {u"-R"_s, u"0:0"_s, source + u'/' + QString::fromLatin1(folder)};
        ASSERT_TRUE(ProcessRunner::run(spec).succeeded());
    }
    ASSERT_EQ(::chmod(QFile::encodeName(source + u"/shared"_s).constData(), 0744), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(source + u"/private"_s).constData(), 0700), 0);

    const ProcessResult child = user.rerun(u"SyncUnreadableFolderChild.DISABLED_PlansAndRuns"_s);
    const std::string output = QByteArray(child.standardOutput + child.standardError).toStdString();
    ASSERT_TRUE(child.started) << "runuser could not be started";
    EXPECT_TRUE(QString::fromUtf8(child.standardOutput).contains(u"[  PASSED  ] 1 test"_s)) << output;
    EXPECT_EQ(child.exitCode, 0) << output;
}

TEST(SyncUnreadableFolderChild, DISABLED_PlansAndRuns)
{
    ASSERT_NE(::geteuid(), 0u) << "root reads every folder";
    const QString source = unreadableSyncRoot(TestHome::path(), u"source"_s);
    const QString target = unreadableSyncRoot(TestHome::path(), u"target"_s);
    const auto never = [] { return false; };
    // The source was an exact copy of the target when the last two-way run ended.
    const std::optional<FolderComparer::Scan> targetScan = FolderComparer::scan(QUrl::fromLocalFile(target), false, {}, never, {});
    ASSERT_TRUE(targetScan);
    SyncBaseline baseline{{}, unreadableSyncDate};
    for (auto it = targetScan->tree.cbegin(); it != targetScan->tree.cend(); ++it)
        if (!it->isFolder)
            baseline.files.insert(it.key(), {it->stamp.size, it->stamp.modified});

    SyncTask task;
    task.id = QUuid::createUuid();
    task.name = u"Shared"_s;
    task.sourcePath = source;
    task.targetPath = target;
    task.extras = SyncTask::Extras::remove;
    task.propagatesDeletions = true;
    const QStringList unreadable{u"private"_s, u"shared"_s};

    struct Case {
        const char* what;
        SyncTask::Direction direction;
    };
    const Case cases[] = {
        {"one way, extras removed", SyncTask::Direction::oneWay},
        {"two ways, deletions passed on", SyncTask::Direction::twoWay},
    };
    TransferJournal journal(QUrl::fromLocalFile(TestHome::path() + u"/journal.json"_s));
    const QDateTime firstRun = QDateTime::currentDateTime();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestFiles::putDatedFile(target + u"/extra.txt"_s, "extra", unreadableSyncDate);
        task.direction = c.direction;
        const std::optional<SyncPlan> plan = SyncEngine::plan(task, baseline, never, {}, unreadableSyncCapacity);
        ASSERT_TRUE(plan);
        EXPECT_FALSE(plan->problem.has_value());
        EXPECT_EQ(unreadableSyncItems(*plan), u"remove extra.txt"_s);
        EXPECT_EQ(sortedList(plan->unreadablePaths), unreadable);

        // A second apart: each run archives into a run folder of its own making.
        SyncRun run(*plan, everyItem(*plan), {}, ActivityRecord::Trigger::manual, firstRun.addSecs(&c - cases));
        TransferEngine engine(true, &journal);
        run.runAll(engine);
        EXPECT_EQ(run.record().failures, QStringList());
        EXPECT_EQ(run.summary().removed, 1);
        QMap<QString, QByteArray> kept = unreadableSyncTarget;
        kept.remove(u"extra.txt"_s);
        EXPECT_EQ(TestFiles::contentsBelow(target, SyncEngine::archiveFolderName), kept);
    }

    // The remote planner gets the same scan of the source; the target's
    // tree stands for the server's.
    TestFiles::putDatedFile(target + u"/extra.txt"_s, "extra", unreadableSyncDate);
    const std::optional<FolderComparer::Scan> local = FolderComparer::scan(QUrl::fromLocalFile(source), false, {}, never, {});
    const std::optional<FolderComparer::Scan> server = FolderComparer::scan(QUrl::fromLocalFile(target), false, {}, never, {});
    ASSERT_TRUE(local && server);
    task.direction = SyncTask::Direction::oneWay;
    const SyncPlan remote = RemoteSyncPlanner::plan(task, local->tree, server->tree, local->unreadablePaths);
    EXPECT_EQ(unreadableSyncItems(remote), u"remove extra.txt"_s);
    EXPECT_EQ(sortedList(remote.unreadablePaths), unreadable);
    EXPECT_EQ(remote.keptExtras, 2); // shared/notes and shared/photos
}

TEST(SyncUnreadableFolderAsUser, NothingGoesIntoOrOutOfAFolderTheUserCannotEnterAndARunThatCannotSaysSo)
{
    ThrowawayUser user;
    if (const QString why = user.create(); !why.isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << why.toStdString();
    const QString source = unreadableSyncRoot(user.home(), u"source"_s);
    const QString target = unreadableSyncRoot(user.home(), u"target"_s);
    // Each side has folders the user may list but not enter: one on both
    // sides, one on one side only, and one inside a folder new on the source.
    const QStringList sourceFiles{u"top.txt"_s,        u"shared/notes/n.txt"_s, u"locked/old.txt"_s, u"locked/fresh.txt"_s,
                                  u"closed/c.txt"_s,   u"fresh/a.txt"_s,        u"fresh/inner/b.txt"_s};
    const QStringList targetFiles{u"top.txt"_s, u"shared/notes/n.txt"_s, u"shared/notes/new2.txt"_s, u"shared/new.txt"_s,
                                  u"locked/old.txt"_s, u"sealed/s.txt"_s};
    for (const QString& file : sourceFiles)
        TestFiles::putDatedFile(source + u'/' + file, file.toUtf8(), unreadableSyncDate);
    for (const QString& file : targetFiles)
        TestFiles::putDatedFile(target + u'/' + file, file.toUtf8(), unreadableSyncDate);
    ASSERT_TRUE(user.chownTree(user.home() + u"/trees"_s));
    ASSERT_TRUE(lockForUser({source + u"/shared"_s, source + u"/closed"_s, source + u"/fresh/inner"_s,
                             target + u"/locked"_s, target + u"/sealed"_s}));

    const ProcessResult child = user.rerun(u"SyncUnreadableFolderChild.DISABLED_PlansNothingThereAndRunsFail"_s);
    const std::string output = QByteArray(child.standardOutput + child.standardError).toStdString();
    ASSERT_TRUE(child.started) << "runuser could not be started";
    EXPECT_TRUE(QString::fromUtf8(child.standardOutput).contains(u"[  PASSED  ] 1 test"_s)) << output;
    EXPECT_EQ(child.exitCode, 0) << output;
}

TEST(SyncUnreadableFolderChild, DISABLED_PlansNothingThereAndRunsFail)
{
    ASSERT_NE(::geteuid(), 0u) << "root reads every folder";
    const QString source = unreadableSyncRoot(TestHome::path(), u"source"_s);
    const QString target = unreadableSyncRoot(TestHome::path(), u"target"_s);
    const auto never = [] { return false; };
    SyncTask task;
    task.id = QUuid::createUuid();
    task.name = u"Locked"_s;
    task.sourcePath = source;
    task.targetPath = target;
    task.extras = SyncTask::Extras::remove;
    task.propagatesDeletions = true;
    TransferJournal journal(QUrl::fromLocalFile(TestHome::path() + u"/journal.json"_s));

    for (const SyncTask::Direction direction : {SyncTask::Direction::oneWay, SyncTask::Direction::twoWay}) {
        SCOPED_TRACE(toString(direction).toStdString());
        task.direction = direction;
        const std::optional<SyncPlan> plan = SyncEngine::plan(task, std::nullopt, never, {}, unreadableSyncCapacity);
        ASSERT_TRUE(plan);
        EXPECT_FALSE(plan->problem.has_value());
        EXPECT_EQ(unreadableSyncItems(*plan), u"add fresh/a.txt"_s);
        EXPECT_EQ(sortedList(plan->unreadablePaths),
                  (QStringList{u"closed"_s, u"fresh/inner"_s, u"locked"_s, u"sealed"_s, u"shared"_s}));

        const SyncRun run = runEverything(*plan, journal);
        EXPECT_EQ(run.record().failures, QStringList());
        EXPECT_EQ(run.summary().added, 1);
        EXPECT_TRUE(TestFiles::exists(QFile::encodeName(target + u"/fresh/a.txt"_s)));
        EXPECT_FALSE(TestFiles::exists(QFile::encodeName(target + u"/fresh/inner"_s)));
        ASSERT_TRUE(QDir(target + u"/fresh"_s).removeRecursively());
    }

    // A plan made before the folders were closed: every copy into them fails
    // and says so, and the run is no clean one.
    task.direction = SyncTask::Direction::twoWay;
    SyncPlan stale;
    stale.task = task;
    stale.items = {{u"locked/fresh.txt"_s, false, SyncItem::Action::add, 1, false, 1},
                   {u"shared/new.txt"_s, false, SyncItem::Action::addToSource, 1, false, 1},
                   {u"shared/notes/new2.txt"_s, false, SyncItem::Action::addToSource, 1, false, 1}};
    SyncRun run = runEverything(stale, journal);
    const QStringList failed{u"locked/fresh.txt"_s, u"shared/new.txt"_s, u"shared/notes/new2.txt"_s};
    EXPECT_EQ(run.failedPaths(), failed);
    EXPECT_EQ(run.record().failedPaths, std::optional<QStringList>(failed));
    EXPECT_EQ(run.record().failures.size(), 3) << run.record().failures.join(u"; "_s).toStdString();
    EXPECT_EQ(run.summary().failed, 3);
    EXPECT_EQ(run.summary().added, 0);
    EXPECT_FALSE(run.savesBaseline());
}
