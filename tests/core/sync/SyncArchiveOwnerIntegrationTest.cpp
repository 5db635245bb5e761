// A sync into a target open to everyone (mode 1777) where another user has
// put ".vorel-sync-archive" ahead of the run: a link to a folder of theirs
// outside the target, a folder of theirs open to all with the run's dated
// folder already in it, or the run's dated folder made ahead in the user's
// own archive that is open to all. The run archives nothing there: what it
// would remove or replace stays where it was, each such item fails naming
// the archive folder, and nothing lands in the other user's folders. A run
// folder of the user's own that no one else may write in (a run in the same
// second made it) is archived into, beside what it holds; one of the user's
// own that others may write in is refused like the others. Root
// bypasses permissions, so the runs happen in a throwaway user's rerun of
// this executable; root plants the other throwaway user's items first.
#include "core/sync/SyncEngine.h"
#include "core/sync/SyncRun.h"

#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"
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

enum class Planted {
    nothing,
    archiveALinkOutside,
    archiveTheirsWithTheRunFolder,
    runFolderTheirsInTheUsersOpenArchive,
    runFolderTheUsersOwnFromAnEarlierRun,
    runFolderTheUsersOwnOpenToAll,
};

const struct ArchiveCase {
    const char* what;
    Planted planted;
} archiveCases[] = {
    {"nothing planted", Planted::nothing},
    {"the archive a link to a folder of theirs outside the target", Planted::archiveALinkOutside},
    {"the archive a folder of theirs open to all, the run folder made ahead", Planted::archiveTheirsWithTheRunFolder},
    {"the run folder theirs in the user's own archive open to all", Planted::runFolderTheirsInTheUsersOpenArchive},
    {"the run folder the user's own from an earlier run, holding a.txt", Planted::runFolderTheUsersOwnFromAnEarlierRun},
    {"the run folder the user's own, open to all", Planted::runFolderTheUsersOwnOpenToAll},
};

const QDateTime archiveRunDate(QDate(2026, 3, 5), QTime(14, 7, 3));
const QDateTime archiveOldDate = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

// What the target holds before the run (the archive left out).
const QMap<QString, QByteArray> archiveCaseTarget{
    {u"a.txt"_s, "old a"},         {u"gone.txt"_s, "gone"},       {u"sub"_s, "/"},
    {u"sub/b.txt"_s, "old b, old"}, {u"sub/old.txt"_s, "old"},
};

QString caseFolder(const QString& home, int index)
{
    return home + u"/cases/"_s + QString::number(index);
}

QString archiveOf(const QString& target)
{
    return target + u'/' + SyncEngine::archiveFolderName;
}

QString runFolderOf(const QString& target)
{
    return FileOps::decodePath(LocalURL::path(SyncEngine::archiveFolder(QUrl::fromLocalFile(target), archiveRunDate)));
}

bool giveTo(const ThrowawayUser& owner, const QString& path, mode_t mode)
{
    const QByteArray bytes = QFile::encodeName(path);
    return ::lchown(bytes.constData(), owner.uid(), owner.gid()) == 0
        && (mode == 0 || ::chmod(bytes.constData(), mode) == 0);
}

} // namespace

TEST(SyncArchiveOwnerAsUser, ARunArchivesOnlyIntoARunFolderItMadeInAnArchiveOfTheUsersOwn)
{
    ThrowawayUser user;
    if (const QString why = user.create(); !why.isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << why.toStdString();
    ThrowawayUser other;
    if (const QString why = other.create(u"o"_s); !why.isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << why.toStdString();
    for (int index = 0; index < int(std::size(archiveCases)); ++index) {
        const QString folder = caseFolder(user.home(), index);
        const QString target = folder + u"/target"_s;
        for (auto it = archiveCaseTarget.cbegin(); it != archiveCaseTarget.cend(); ++it)
            if (*it != "/")
                TestFiles::putDatedFile(target + u'/' + it.key(), *it, archiveOldDate);
        const QDateTime newer = archiveOldDate.addSecs(60);
        TestFiles::putDatedFile(folder + u"/source/a.txt"_s, "new a, longer", newer);
        TestFiles::putDatedFile(folder + u"/source/sub/b.txt"_s, "new b", newer);
        TestFiles::putDatedFile(folder + u"/source/new.txt"_s, "new", newer);
        ASSERT_TRUE(QDir().mkpath(folder + u"/outside"_s));
        ASSERT_TRUE(user.chownTree(folder));
        ASSERT_EQ(::chown(QFile::encodeName(target).constData(), 0, 0), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 01777), 0);
        ASSERT_TRUE(giveTo(other, folder + u"/outside"_s, 0777));

        const QString archive = archiveOf(target);
        const QString run = runFolderOf(target);
        switch (archiveCases[index].planted) {
        case Planted::nothing:
            break;
        case Planted::archiveALinkOutside:
            ASSERT_EQ(::symlink("../outside", QFile::encodeName(archive).constData()), 0);
            ASSERT_TRUE(giveTo(other, archive, 0));
            break;
        case Planted::archiveTheirsWithTheRunFolder:
            ASSERT_TRUE(QDir().mkpath(run));
            ASSERT_TRUE(giveTo(other, archive, 0777) && giveTo(other, run, 0777));
            break;
        case Planted::runFolderTheirsInTheUsersOpenArchive:
            ASSERT_TRUE(QDir().mkpath(run));
            ASSERT_TRUE(giveTo(user, archive, 0777) && giveTo(other, run, 0777));
            break;
        case Planted::runFolderTheUsersOwnFromAnEarlierRun:
            TestFiles::putDatedFile(run + u"/a.txt"_s, "earlier a", archiveOldDate);
            ASSERT_TRUE(user.chownTree(archive));
            ASSERT_TRUE(giveTo(user, archive, 0755) && giveTo(user, run, 0755));
            break;
        case Planted::runFolderTheUsersOwnOpenToAll:
            ASSERT_TRUE(QDir().mkpath(run));
            ASSERT_TRUE(giveTo(user, archive, 0755) && giveTo(user, run, 0777));
            break;
        }
    }
    ThrowawayUser::takeChildResult(user.rerun(u"SyncArchiveOwnerChild.DISABLED_Runs"_s));
}

TEST(SyncArchiveOwnerChild, DISABLED_Runs)
{
    ASSERT_NE(::geteuid(), 0u) << "root may write anywhere";
    TransferJournal journal(QUrl::fromLocalFile(TestHome::path() + u"/journal.json"_s));
    for (int index = 0; index < int(std::size(archiveCases)); ++index) {
        const ArchiveCase& c = archiveCases[index];
        SCOPED_TRACE(c.what);
        const QString folder = caseFolder(TestHome::path(), index);
        const QString target = folder + u"/target"_s;
        const QMap<QString, QByteArray> outside = TestFiles::contentsBelow(folder + u"/outside"_s);
        SyncTask task;
        task.id = QUuid::createUuid();
        task.name = u"Shared"_s;
        task.sourcePath = folder + u"/source"_s;
        task.targetPath = target;
        task.direction = SyncTask::Direction::oneWay;
        task.extras = SyncTask::Extras::remove;
        const std::optional<SyncPlan> plan = SyncEngine::plan(
            task, std::nullopt, [] { return false; }, {}, [](const QUrl&) { return std::optional<int64_t>(); });
        ASSERT_TRUE(plan);
        ASSERT_FALSE(plan->problem.has_value());
        const QSet<QString> all = everyItem(*plan);
        ASSERT_EQ(all.size(), 5);

        SyncRun ran(*plan, all, {}, ActivityRecord::Trigger::manual, archiveRunDate);
        TransferEngine engine(true, &journal);
        ran.runAll(engine);

        const QString run = runFolderOf(target);
        if (c.planted == Planted::nothing || c.planted == Planted::runFolderTheUsersOwnFromAnEarlierRun) {
            EXPECT_EQ(ran.record().failures, QStringList());
            EXPECT_EQ(TestFiles::contentsBelow(target, SyncEngine::archiveFolderName),
                      (QMap<QString, QByteArray>{{u"a.txt"_s, "new a, longer"},
                                                 {u"new.txt"_s, "new"},
                                                 {u"sub"_s, "/"},
                                                 {u"sub/b.txt"_s, "new b"}}));
            QMap<QString, QByteArray> archived = archiveCaseTarget;
            if (c.planted == Planted::runFolderTheUsersOwnFromAnEarlierRun) {
                // What was there stays; this run's a.txt takes a free name beside it.
                archived.insert(u"a.txt"_s, "earlier a");
                archived.insert(u"a 2.txt"_s, "old a");
            }
            EXPECT_EQ(TestFiles::contentsBelow(run), archived);
            continue;
        }
        // The folder refused, as each failure names it.
        QString refusal;
        switch (c.planted) {
        case Planted::nothing:
        case Planted::runFolderTheUsersOwnFromAnEarlierRun:
            break;
        case Planted::archiveALinkOutside:
            refusal = u"The archive folder “"_s + archiveOf(target) + u"” is reached through a link."_s;
            break;
        case Planted::archiveTheirsWithTheRunFolder:
            refusal = u"The archive folder “"_s + archiveOf(target) + u"” belongs to another user."_s;
            break;
        case Planted::runFolderTheirsInTheUsersOpenArchive:
        case Planted::runFolderTheUsersOwnOpenToAll:
            refusal = u"The archive folder “"_s + run + u"” was not made by this run."_s;
            break;
        }
        QStringList failures = ran.record().failures;
        failures.sort();
        QStringList expected;
        for (const QString& path : {u"a.txt"_s, u"gone.txt"_s, u"sub/b.txt"_s, u"sub/old.txt"_s})
            expected.append(path + u": "_s + refusal);
        EXPECT_EQ(failures, expected);
        // The user's files where they were; only what is new came.
        QMap<QString, QByteArray> kept = archiveCaseTarget;
        kept.insert(u"new.txt"_s, "new");
        EXPECT_EQ(TestFiles::contentsBelow(target, SyncEngine::archiveFolderName), kept);
        EXPECT_EQ(TestFiles::contentsBelow(folder + u"/outside"_s), outside) << "nothing went out of the target";
        if (c.planted != Planted::archiveALinkOutside) {
            EXPECT_EQ(TestFiles::contentsBelow(run), (QMap<QString, QByteArray>{})) << "nothing went into their folder";
        }
    }
}
