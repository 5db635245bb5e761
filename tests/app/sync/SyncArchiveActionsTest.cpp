// The archive actions of a sync task on real folders: which run folders are
// old enough by their names, what the confirmation says, what is deleted
// (links, never their targets), and the tasks for which the actions are
// not offered.
#include "app/sync/SyncArchiveActions.h"

#include "app/fileops/OperationCenter.h"
#include "app/platform/ShowInFileManager.h"
#include "app/sync/FolderSync.h"
#include "app/sync/SyncCheckView.h"
#include "core/sync/SyncEngine.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <ctime>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The C locale keeps the digits and separators the same on every machine. 5 March 2024 at 09:07:03
// becomes "2024-03-05 090703": each field is zero-padded, so names sort in date order.
QString runName(const QDateTime& date)
{
    return QLocale::c().toString(date, u"yyyy-MM-dd HHmmss"_s);
}

// Replaces the clock, the dialogs, the folder opener and the completion report with lambdas that
// read or append to the fixture's members, so a test steers the actions by setting `now` and
// `answer` and then checks the lists. The files themselves are real, in a scratch folder.
class SyncArchiveActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Run names are local times, so the zone is fixed; `tzset` makes the C library take up the
        // changed variable.
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
        root = QFile::decodeName(TestFiles::scratch("sync-archive"));
        task = FolderSync::draft(QUrl::fromLocalFile(root + u"/src"_s), QUrl::fromLocalFile(root + u"/dst"_s));
        archive = SyncArchiveActions::archivePath(task);
        // Reads the member at each call, so a test that changes `now` later is still honoured.
        services.now = [this] { return now; };
        services.alert = [this](const Alert& alert) {
            alerts.append(alert);
            return answer;
        };
        services.openFolder = [this](const QUrl& folder) { opened.append(folder); };
        services.deleted = [this](const FileActionOutcome& outcome) { outcomes.append(outcome); };
    }

    // Lets pool work finish first, so no task of this test is still touching the folders when the
    // next one starts.
    void TearDown() override { QThreadPool::globalInstance()->waitForDone(); }

    // A run folder named for the date, with a file inside.
    QString makeRun(const QDateTime& date)
    {
        // `mkpath` also creates the archive folder above the run, so tests need no separate step
        // for it. The full path is returned.
        const QString folder = archive + u"/"_s + runName(date);
        QDir().mkpath(folder);
        TestFiles::writeFile(QFile::encodeName(folder + u"/kept.txt"_s), "old");
        return folder;
    }

    // Hidden entries are included, otherwise `.DS_Store` would be missed in the counts. After
    // sorting, a leading dot comes before the digits of the run names.
    QStringList entries() const
    {
        QStringList names = QDir(archive).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }

    QString root;
    SyncTask task;
    QString archive;
    QDateTime now{QDate(2024, 3, 20), QTime(12, 0)};
    SyncArchiveActions::Services services;
    QList<Alert> alerts;
    // Index into the alert's buttons: for the deletion question 0 is Delete and 1 is Cancel.
    int answer = 0;
    QList<QUrl> opened;
    QList<FileActionOutcome> outcomes;
};

TEST_F(SyncArchiveActionsTest, OnlyRunsOlderThanThirtyDaysByTheirNamesAreTaken)
{
    // Thirty days before noon on 20 March 2024 is noon on 19 February. No clock change lies
    // between the two, so the local time of day stays the same.
    const QDateTime cutOff = now.addSecs(-SyncArchiveActions::ageLimit);
    makeRun(cutOff);
    // One second past the limit, named "2024-02-19 115959": together with the run above it pins
    // the boundary to strictly older.
    makeRun(cutOff.addSecs(-1));
    // Only 15 days old, so it must be left out.
    makeRun(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3)));
    TestFiles::writeFile(QFile::encodeName(archive + u"/.DS_Store"_s), "x");
    QDir().mkpath(archive + u"/2024-01-01 1200"_s); // not the pattern
    TestFiles::writeFile(QFile::encodeName(archive + u"/"_s + runName(QDateTime(QDate(2024, 1, 2), QTime(8, 0)))),
                         "a file with a date name counts too");

    // Expects bare names, oldest first. All these entries were created just now, so only the name
    // can make them old.
    EXPECT_EQ(SyncArchiveActions::oldRuns(archive, now),
              (QStringList{u"2024-01-02 080000"_s, runName(cutOff.addSecs(-1))}))
        << "exactly 30 days stays";
    EXPECT_TRUE(SyncArchiveActions::oldRuns(root + u"/missing"_s, now).isEmpty());
}

TEST_F(SyncArchiveActionsTest, TheConfirmationNamesTheEightOldestAndAllAreDeleted)
{
    QStringList old;
    // Created from the 12th down to the 1st and prepended each time, so `old` ends up oldest first
    // while the folders were made in the opposite order.
    for (int day = 12; day >= 1; --day)
        old.prepend(QFileInfo(makeRun(QDateTime(QDate(2024, 1, day), QTime(12, 0)))).fileName());
    const QString recent = QFileInfo(makeRun(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3)))).fileName();
    TestFiles::writeFile(QFile::encodeName(archive + u"/.DS_Store"_s), "x");

    // Cancel first: nothing goes.
    answer = 1;
    SyncArchiveActions::emptyOldArchives(task, services);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message, u"Delete 12 archived runs older than 30 days?"_s);
    // The whole text is compared, so the list must run from 1 to 8 January and stop there; the
    // other four runs appear only in the count of 12.
    EXPECT_EQ(alerts[0].informativeText,
              u"They are deleted for good; network shares usually have no Trash.\n\n"_s + old.first(8).join(u'\n'));
    EXPECT_EQ(alerts[0].buttons, (QStringList{u"Delete"_s, u"Cancel"_s}));
    // Deletion reports back asynchronously. Draining the pool and then running the event loop
    // briefly gives a wrongly started deletion time to show up; checking at once would prove
    // little.
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(20);
    // Twelve old runs, the recent one and `.DS_Store`.
    EXPECT_EQ(entries().size(), 14);
    EXPECT_TRUE(outcomes.isEmpty());

    answer = 0;
    SyncArchiveActions::emptyOldArchives(task, services);
    VOREL_WAIT_UNTIL(outcomes.size() == 1, 30000);
    EXPECT_EQ(outcomes[0].succeeded.size(), 12);
    EXPECT_EQ(entries(), (QStringList{u".DS_Store"_s, recent}));
    // The two alerts are the cancelled question and the confirmed one.
    EXPECT_EQ(alerts.size(), 2) << "no message after a clean deletion";

    // Nothing left to take.
    SyncArchiveActions::emptyOldArchives(task, services);
    ASSERT_EQ(alerts.size(), 3);
    EXPECT_EQ(alerts[2].message, u"No archived runs are older than 30 days."_s);
}

// The question names the runs it deletes: another item put at a run's name
// while it is open stays, and the answer names it.
TEST_F(SyncArchiveActionsTest, ARunReplacedWhileTheQuestionIsOpenStaysAndIsNamed)
{
    const QString replaced = makeRun(QDateTime(QDate(2024, 1, 2), QTime(12, 0)));
    const QString gone = makeRun(QDateTime(QDate(2024, 1, 3), QTime(12, 0)));
    // Runs in place of the dialog, so the swap falls between choosing the runs and deleting them.
    // Only the first alert is the question; the second is the report, and must not swap again.
    services.alert = [&](const Alert& alert) {
        alerts.append(alert);
        if (alerts.size() == 1) { // the question: another program swaps the run for a file
            EXPECT_TRUE(QDir(replaced).removeRecursively());
            TestFiles::writeFile(QFile::encodeName(replaced), "theirs");
        }
        return answer;
    };
    SyncArchiveActions::emptyOldArchives(task, services);
    VOREL_WAIT_UNTIL(outcomes.size() == 1, 30000);
    // One replaced item doesn't stop the rest: the untouched run is deleted and the other is
    // listed separately.
    EXPECT_EQ(outcomes[0].succeeded, QList<QUrl>{QUrl::fromLocalFile(gone)});
    EXPECT_EQ(outcomes[0].replaced, QList<QUrl>{QUrl::fromLocalFile(replaced)});
    EXPECT_EQ(TestFiles::readFile(replaced), "theirs");
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts[1].message, u"“2024-01-02 120000” was replaced after the question, so it was not deleted."_s);
}

TEST_F(SyncArchiveActionsTest, ALinkInsideARunIsRemovedNeverItsTarget)
{
    const QString outside = root + u"/precious"_s;
    QDir().mkpath(outside);
    TestFiles::writeFile(QFile::encodeName(outside + u"/keep.txt"_s), "mine");
    const QString run = makeRun(QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
    // The link points to a folder, so a deletion that followed it would take `keep.txt` as well.
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(run + u"/link"_s).constData()), 0);

    SyncArchiveActions::emptyOldArchives(task, services);
    VOREL_WAIT_UNTIL(outcomes.size() == 1, 30000);
    EXPECT_FALSE(QFileInfo::exists(run));
    EXPECT_EQ(TestFiles::readFile(outside + u"/keep.txt"_s), "mine");
}

TEST_F(SyncArchiveActionsTest, ShowArchiveOpensTheFolderOrSaysThereIsNone)
{
    SyncArchiveActions::showArchive(task, services);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message, u"Nothing has been archived for this sync yet."_s);
    EXPECT_TRUE(opened.isEmpty());
    // An archive folder that doesn't exist gives the same message as one with no old runs.
    SyncArchiveActions::emptyOldArchives(task, services);
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts[1].message, u"No archived runs are older than 30 days."_s);

    // An empty archive folder is enough for it to be opened.
    QDir().mkpath(archive);
    SyncArchiveActions::showArchive(task, services);
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(root + u"/dst/.vorel-sync-archive"_s)});
    EXPECT_EQ(alerts.size(), 2);

    // Without a folder opener of its own the archive opens in this
    // application's window, never in whatever file manager the desktop has.
    QList<QUrl> inApp;
    setInAppFileManager({{}, [&](const QList<QUrl>& folders) { inApp += folders; }});
    services.openFolder = {};
    SyncArchiveActions::showArchive(task, services);
    // Cleared again because the handler holds a reference to the local `inApp`, which ends with
    // this test.
    setInAppFileManager({});
    EXPECT_EQ(inApp, QList<QUrl>{QUrl::fromLocalFile(root + u"/dst/.vorel-sync-archive"_s)});
}

// Neither a server's target nor an empty or relative one names an archive
// on this computer: the actions are not offered and do nothing.
TEST_F(SyncArchiveActionsTest, NotOfferedForAServerOrAnEmptyOrRelativeTarget)
{
    // An old run in the folder the program runs in must stay.
    const QString here = TestHome::makeScratchFolder(u"cwd"_s);
    // With the target ".", the archive path would resolve to this folder once the working
    // directory is changed, and the run is well past 30 days, so a missing check would delete it.
    QDir().mkpath(here + u"/.vorel-sync-archive/2024-01-01 120000"_s);
    ASSERT_EQ(::chdir(QFile::encodeName(here).constData()), 0);

    SyncTask remote = task;
    remote.remoteServer = SFTPServer{u"example.org"_s, u""_s, 22, u"/"_s};
    // An absolute path, so the refusal must come from the server being set and not from the form
    // of the path.
    remote.targetPath = u"/srv"_s;
    SyncTask empty = task;
    empty.targetPath.clear();
    SyncTask relative = task;
    relative.targetPath = u"."_s;
    struct Case {
        const char* name;
        SyncTask task;
        bool available;
    };
    const Case cases[] = {{"local", task, true}, {"server", remote, false}, {"empty", empty, false}, {"relative", relative, false}};
    OperationCenter center;
    FolderSync service(SyncTaskStore(QUrl::fromLocalFile(root + u"/sync-tasks.json"_s)),
                       SyncBaselineStore(QUrl::fromLocalFile(root + u"/sync-state"_s)), center);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SyncArchiveActions::isAvailable(c.task), c.available);
        // The local task is skipped here: it has no archive folder yet, so both actions would
        // raise alerts and break the check after the loop.
        if (!c.available) {
            SyncArchiveActions::showArchive(c.task, services);
            SyncArchiveActions::emptyOldArchives(c.task, services);
        }
        SyncCheckView sheet(new SyncCheck(c.task, std::nullopt), service, {}, {});
        // Found by object name, so the view must keep that name on its button. Its enabled state
        // has to agree with `isAvailable`.
        auto* button = sheet.findChild<QPushButton*>(u"showArchive"_s);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->isEnabled(), c.available);
    }
    EXPECT_TRUE(alerts.isEmpty());
    // A deletion started by mistake would run in the pool, so it's given time to finish before the
    // run is looked for.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(QFileInfo::exists(here + u"/.vorel-sync-archive/2024-01-01 120000"_s));
}

} // namespace
