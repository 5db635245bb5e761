// Deploy runs against the shared sshd: the command here, the fresh plan, the
// sftp batch and the command on the server, with a real operation center and
// activity log. ssh reads "~" from passwd, so the runs happen as a throwaway
// user whose home is the test folder (tests/support/SSHTestLogin.h); the
// server folders are folders of that home.
#include "app/deploy/DeployView.h"
#include "app/deploy/Deploys.h"

#include "app/fileops/ActivityLog.h"
#include "app/fileops/OperationCenter.h"
#include "core/platform/FileOps.h"
#include "core/platform/JsonStore.h"
#include "core/ssh/SSHConnectionSharing.h"
#include "core/sync/SyncEngine.h"

#include "tests/support/LinkedServerFolder.h"
#include "tests/support/ProcessGone.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SSHTestLogin.h"
#include "tests/support/ServerFolderEntries.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using SSHTestLogin::isRunningAsChild;

namespace {

// Two fixed UTC moments, so the comparisons by date don't depend on the clock. The tests rely on
// the order deployOld, deployOld plus 10 days (what putFile gives by default), deployOld plus 20
// days, deployNew. The last lies 100,000,000 seconds after the first, about 1157 days.
const QDateTime deployOld = QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC);
const QDateTime deployNew = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

// A file put on both sides without a date gets the same date on both, so equal contents compare as
// the same file. Pass deployOld to make a copy the older one, or deployNew to make it the newer
// one. Callers also rely on missing parent folders being made, as for the site folder in
// DISABLED_UnshownNames.
void putFile(const QString& path, const QByteArray& contents, const QDateTime& modified = deployOld.addDays(10))
{
    TestFiles::putDatedFile(path, contents, modified);
}

// Every file named `name` below the folder.
QStringList filesNamed(const QString& folder, const QString& name)
{
    QStringList found;
    // QDir::Hidden is needed to get into the sync archive, whose name starts with a dot: without
    // it the iterator does not enter hidden folders. The name is a wildcard filter that must match
    // the whole file name, so "M" does not find ";touch M". Links to folders are not followed.
    QDirIterator it(folder, {name}, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

// Drives one Deploys object the way the tests need it: builds recipes, answers its questions
// without a window, and turns a deploy into a call that returns when the run is over. The
// presenter set in the constructor captures this, so a harness must stay where it was made.
class DeployHarness {
public:
    DeployHarness()
        : deploys(DeployRecipeStore(QUrl::fromLocalFile(TestHome::makeScratchFolder(u"store"_s) + u"/r.json"_s)))
    {
        // Stands in for the user at a question. The message is kept for the test and the returned
        // number picks the button: 0 goes on, 1 is Cancel. answer is read when the question comes,
        // so a test can change it between runs. Tests that must change files between plan and sync
        // replace this presenter, and then have to append to asked themselves if they check it.
        deploys.alertPresenter = [this](const Alert& alert) {
            asked.append(alert.message);
            return answer;
        };
    }

    // The commands before and after stay unset; a test adds what it needs. A new id per call keeps
    // logs, last results and activity records of several recipes in one harness apart, even where
    // they share the name "Site". The recipe is not saved to the store, as deploy() takes it as an
    // argument.
    DeployRecipe recipe(const QString& local, const QString& remote, const SFTPServer& server) const
    {
        DeployRecipe r;
        r.id = QUuid::createUuid();
        r.name = u"Site"_s;
        r.sync.id = QUuid::createUuid();
        r.sync.name = r.name;
        r.sync.sourcePath = local;
        r.sync.targetPath = remote;
        r.sync.remoteServer = server;
        return r;
    }

    // Starts the run and waits for its end; the job it ran in.
    std::shared_ptr<ProgressJob> run(const DeployRecipe& r, qint64 count, const std::function<void()>& whileRunning = {})
    {
        // count is the number of items the user is taken to have confirmed. The run makes its own
        // plan and asks when that differs too much, so a test picks the count to get the question
        // or to avoid it.
        deploys.deploy(r, count);
        EXPECT_TRUE(deploys.running().contains(r.id));
        // Taken right after deploy(), while the job just started is still the last in the list.
        // Everything later in the test looks at this pointer, not at the list.
        const std::shared_ptr<ProgressJob> job = OperationCenter::shared().progressJobs().last();
        // Called while the run is still going, for tests that act in the middle of it. A failed
        // ASSERT inside it leaves only the callback; the waits below still follow.
        if (whileRunning)
            whileRunning();
        // qWaitFor keeps the event loop turning, which the run needs to get on. The recipe leaving
        // running() and the job ending are waited for separately, so that callers can read the
        // last result and the job's final status without a race. A timeout is reported, but the
        // job is returned all the same.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !deploys.running().contains(r.id); }, vorelWaitMilliseconds(60000)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !job->isRunning(); }, vorelWaitMilliseconds(10000)));
        return job;
    }

    // The activity record of the recipe's latest run, if it left one.
    std::optional<ActivityRecord> lastRecord(const DeployRecipe& r) const
    {
        // Takes the first record with the recipe's id, which is the latest run's only because the
        // log lists the newest first. DISABLED_UnshownNames depends on this: it runs one recipe
        // twice and expects the second run's paths.
        const QList<ActivityRecord> records = ActivityLog::shared().records(ActivityRecord::Origin::deploy);
        for (const ActivityRecord& record : records)
            if (record.originID == r.id)
                return record;
        return std::nullopt;
    }

    // The paths in the order the record has them; callers that expect several sort them first. A
    // change without a path comes out as an empty string rather than being dropped, so it shows up
    // as a mismatch in the comparison.
    static QStringList changedPaths(const ActivityRecord& record)
    {
        QStringList paths;
        for (const ActivityRecord::Change& change : record.changes)
            paths.append(change.from.value_or(QString()));
        return paths;
    }

    Deploys deploys;
    // Adds up over all runs of the harness, as nothing clears it. A test with several runs
    // therefore compares the questions of the earlier ones too.
    QStringList asked;
    int answer = 0;
};

// The pattern of the tests here: the DeploysAsUser test makes the user and starts the DeploysChild
// test of the given name as that user. The name is a string, so it must change together with the
// test's own. The DISABLED_ prefix keeps googletest from running the body directly in an ordinary
// run.
TEST(DeploysAsUser, ARecipeBuildsSyncsAndRunsOnTheServer)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"DeploysChild.DISABLED_FullRun"_s, user);
}

TEST(DeploysChild, DISABLED_FullRun)
{
    // Stops here when the body was started directly, for example with disabled tests switched on,
    // before it touches any ssh settings or folders.
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    const QString local = TestHome::makeScratchFolder(u"local"_s);
    const QString remote = TestHome::makeScratchFolder(u"remote"_s);
    // Three pairs, one for each outcome of the comparison. index.html is 10 days newer here than
    // on the server and is sent, same.txt has equal date and contents and is left alone, and
    // newer.txt is newer on the server and must not be overwritten.
    putFile(local + u"/index.html"_s, "new page");
    putFile(remote + u"/index.html"_s, "old page", deployOld);
    putFile(local + u"/same.txt"_s, "same");
    putFile(remote + u"/same.txt"_s, "same");
    putFile(local + u"/newer.txt"_s, "local", deployOld);
    putFile(remote + u"/newer.txt"_s, "server's own", deployNew);

    DeployHarness h;
    DeployRecipe r = h.recipe(local, remote, server);
    // Runs in the local folder, so dist.txt lands among the files to send. As the run plans after
    // this command, the plan has 2 items, index.html and dist.txt, which is the count passed
    // below. The second echo goes to standard error to show that the log takes both streams.
    r.before = u"printf built > dist.txt; echo building; echo warned >&2"_s;
    // Reads the file that was just built and sent, so its output proves that the command comes
    // after the upload. dist.txt has no line end of its own; the bare echo supplies it, which
    // gives "built" and "reloaded" on separate lines.
    r.after = u"cat '%1/dist.txt'; echo; echo reloaded"_s.arg(remote);
    const std::shared_ptr<ProgressJob> job = h.run(r, 2);

    EXPECT_EQ(job->status(), ProgressJob::Status::finished());
    EXPECT_TRUE(h.asked.isEmpty()) << "2 confirmed and 2 planned: not asked";
    EXPECT_EQ(TestFiles::readFile(remote + u"/dist.txt"_s), "built");
    EXPECT_EQ(TestFiles::readFile(remote + u"/index.html"_s), "new page");
    EXPECT_EQ(TestFiles::readFile(remote + u"/newer.txt"_s), "server's own");
    // The page that was replaced is kept on the server. One archived copy is expected, since
    // dist.txt was new there and had nothing to replace.
    const QStringList archived = filesNamed(remote + u'/' + SyncEngine::archiveFolderName, u"index.html"_s);
    ASSERT_EQ(archived.size(), 1);
    EXPECT_EQ(TestFiles::readFile(archived[0]), "old page");
    // The slash at the end matters: path() is the folder of the file, so a copy lying directly in
    // the archive folder would not match. It has to be in a folder below it.
    EXPECT_TRUE(QFileInfo(archived[0]).path().startsWith(remote + u"/.vorel-sync-archive/"_s));

    const QString site = server.displayName();
    // The whole log in order: the command here with its output, an empty line, the sync line, then
    // the server's name as the prompt of its command. All four values go into one arg() call,
    // which fills them in a single pass, so a percent sign in a command would not be taken for a
    // placeholder.
    EXPECT_EQ(h.deploys.logs().value(r.id),
              u"$ %1\nbuilding\nwarned\n\nSyncing 2 items to %2:%3\n%2$ %4\nbuilt\nreloaded\n\n"_s.arg(r.before, site, remote,
                                                                                                     r.after));
    const QString result = h.deploys.lastResult().value(r.id);
    // Only the two ends are compared, as the last result has more text between them. The job's
    // detail below has nothing in between and is compared whole.
    EXPECT_TRUE(result.startsWith(u"Deployed "_s) && result.endsWith(u" · 2 items"_s)) << result.toStdString();
    EXPECT_EQ(job->detail(), std::optional<QString>(u"Deployed · 2 items"_s));
    EXPECT_EQ(job->shownTitle(), u"Deployed “Site”"_s);

    const std::optional<ActivityRecord> record = h.lastRecord(r);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->origin, ActivityRecord::Origin::deploy);
    EXPECT_EQ(record->originName, u"Site"_s);
    EXPECT_EQ(record->changeCount, 2);
    QStringList paths = DeployHarness::changedPaths(*record);
    paths.sort();
    EXPECT_EQ(paths, (QStringList{u"dist.txt"_s, u"index.html"_s}));
    for (const ActivityRecord::Change& change : record->changes) {
        EXPECT_EQ(change.kind, ActivityRecord::Change::Kind::remote);
        EXPECT_EQ(change.to, std::optional<QString>(site));
    }
    EXPECT_TRUE(record->failures.isEmpty());

    // Nothing to send and no commands: the log stays empty, no record.
    DeployRecipe quiet = h.recipe(local, remote, server);
    // The build command wrote the local dist.txt at the time of the run. Giving the server's copy
    // the same contents and that same date makes the pair equal, whatever date the upload left, so
    // the plan of the quiet recipe comes out empty.
    putFile(remote + u"/dist.txt"_s, "built", QFileInfo(local + u"/dist.txt"_s).lastModified());
    const std::shared_ptr<ProgressJob> quietJob = h.run(quiet, 0);
    EXPECT_EQ(quietJob->status(), ProgressJob::Status::finished());
    EXPECT_EQ(h.deploys.logs().value(quiet.id), QString());
    EXPECT_TRUE(h.deploys.lastResult().value(quiet.id).endsWith(u" · 0 items"_s));
    EXPECT_FALSE(h.lastRecord(quiet).has_value());
    SSHConnectionSharing::stopMaster(server);
}

TEST(DeploysAsUser, ADeployWritesOnlyIntoTheFolderItsPlanListedThroughALink)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"DeploysChild.DISABLED_LinkedFolder"_s, user);
}

// The server folder a plain folder, a link to a folder (a release layout),
// and a folder swapped for a link to another folder between the run's plan
// and its sync (while the changed-count question is open): the confirmation
// and the run list the folder the path leads to, as the sftp batch reaches
// it; the run writes there and deploys again and again, or, where the path
// leads elsewhere by the sync, writes nothing, runs no command on the
// server and says why.
TEST(DeploysChild, DISABLED_LinkedFolder)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    using LinkedServerFolder::Kind;
    for (const LinkedServerFolder::Case& c : LinkedServerFolder::cases) {
        SCOPED_TRACE(c.what);
        const LinkedServerFolder::Made made = LinkedServerFolder::make(c.kind, u"linked"_s);
        DeployHarness h;
        DeployRecipe r = h.recipe(made.source, made.path, server);
        // On the server ".." is taken from the folder the link leads to, while afterRan below is
        // cut from the text of the path. Both name the same file only if that folder lies beside
        // the link: with /h/www leading to /h/r1 it is /h/after-ran either way, but with
        // /h/releases/r1 it would be /h/releases/after-ran. The marker stays outside the folder,
        // so it does not disturb the comparison of contents.
        r.after = u"touch '%1/../after-ran'"_s.arg(made.path);
        // Plans without a run, as for the confirmation. The counts show that the listing looked
        // through the link: had it seen an empty or different folder, same.txt would not be found
        // there.
        const Deploys::PlanResult planned = Deploys::planNow(r);
        ASSERT_TRUE(planned.has_value()) << planned.error().message.toStdString();
        EXPECT_EQ(planned->count(SyncItem::Action::add), 2) << "a.txt and b.txt";
        EXPECT_EQ(planned->sameCount, 1) << "same.txt, in the folder the path leads to";
        const QString afterRan = QFileInfo(made.path).path() + u"/after-ran"_s;

        if (c.kind == Kind::swappedAfterThePlan) {
            // Confirmed far fewer than the run plans: the question comes
            // between the run's plan and its sync.
            h.deploys.alertPresenter = [&](const Alert& alert) {
                h.asked.append(alert.message);
                made.swap();
                // Goes on. The run that writes nothing is therefore stopped by its own check of
                // the folder, not by the answer.
                return 0;
            };
            // 40 confirmed against the 2 planned above: a count that falls far enough brings the
            // question just as a growing one does. Without the question the swap would never
            // happen and the case would test nothing.
            const std::shared_ptr<ProgressJob> job = h.run(r, 40);
            EXPECT_EQ(h.asked.size(), 1);
            const QString changed = u"The server folder “%1” leads to another folder than when it was compared, so "
                                    u"nothing was written."_s.arg(made.path);
            EXPECT_EQ(job->status(), ProgressJob::Status::failed(changed));
            EXPECT_EQ(h.deploys.lastResult().value(r.id), changed);
            const std::optional<ActivityRecord> record = h.lastRecord(r);
            ASSERT_TRUE(record.has_value());
            // A run that changed nothing still leaves a record when it failed, unlike the quiet
            // run in DISABLED_FullRun, which had neither changes nor a failure.
            EXPECT_TRUE(record->changes.isEmpty());
            EXPECT_EQ(record->failures, QStringList{changed});
            EXPECT_EQ(TestFiles::contentsBelow(made.other), LinkedServerFolder::untouched()) << "where the link leads";
            EXPECT_EQ(TestFiles::contentsBelow(made.aside), LinkedServerFolder::untouched()) << "the folder planned";
            EXPECT_FALSE(QFileInfo::exists(afterRan)) << "the command on the server did not run";
            continue;
        }
        for (const int run : {1, 2}) {
            SCOPED_TRACE(run == 1 ? "the first deploy" : "the next deploy, which finds everything there");
            // The marker of the round before would make the check below pass even if this run's
            // command did not run.
            QFile::remove(afterRan);
            // A fresh plan per round gives the run the exact count, 2 items in the first round and
            // none in the second, so no question comes. The second round also shows that the
            // server command runs when there is nothing to send.
            const Deploys::PlanResult confirmed = Deploys::planNow(r);
            ASSERT_TRUE(confirmed.has_value()) << confirmed.error().message.toStdString();
            const std::shared_ptr<ProgressJob> job = h.run(r, confirmed->items.size());
            EXPECT_EQ(job->status(), ProgressJob::Status::finished());
            EXPECT_TRUE(h.asked.isEmpty());
            EXPECT_EQ(TestFiles::contentsBelow(made.reached(c.kind)), LinkedServerFolder::sent());
            EXPECT_EQ(QFileInfo(made.path).isSymLink(), c.kind == Kind::link) << "the link stays a link";
            EXPECT_TRUE(QFileInfo::exists(afterRan));
        }
        const Deploys::PlanResult after = Deploys::planNow(r);
        ASSERT_TRUE(after.has_value());
        EXPECT_TRUE(after->items.isEmpty());
        // same.txt from the start plus a.txt and b.txt, which the runs sent: 1 + 2 = 3.
        EXPECT_EQ(after->sameCount, 3);
    }
    SSHConnectionSharing::stopMaster(server);
}

TEST(DeploysAsUser, LocalLinksAreSkippedAndTheRunSaysSo)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"DeploysChild.DISABLED_Links"_s, user);
}

// A link in the folder when the run plans, and a file that becomes a link
// while the run waits for the changed-count answer: neither's target
// reaches the server, and the log, the last result, the job and the record
// tell the two skipped links.
TEST(DeploysChild, DISABLED_Links)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    // Beside the local folder, not in it, so the text of the file there could reach the server
    // only by following a link.
    const QString outside = TestHome::makeScratchFolder(u"outside"_s);
    const QString local = TestHome::makeScratchFolder(u"local"_s);
    const QString remote = TestHome::makeScratchFolder(u"remote"_s);
    putFile(outside + u"/secret"_s, "the secret's text");
    putFile(local + u"/index.html"_s, "page");
    putFile(local + u"/config.js"_s, "plain config");
    ASSERT_TRUE(QFile::link(outside + u"/secret"_s, local + u"/notes.txt"_s));

    DeployHarness h;
    h.deploys.alertPresenter = [&](const Alert& alert) {
        h.asked.append(alert.message);
        // The old file has to go first, as a link cannot be made over an existing name. After this
        // config.js is a link, though the plan, made before the question, has it as a plain file.
        QFile::remove(local + u"/config.js"_s);
        EXPECT_TRUE(QFile::link(outside + u"/secret"_s, local + u"/config.js"_s));
        return 0;
    };
    const DeployRecipe r = h.recipe(local, remote, server);
    // The plan finds index.html and config.js, 2 items, as notes.txt is already a link and is not
    // counted. Confirming 1 makes the question come, and with it the swap in the presenter;
    // confirming 2 would leave config.js a plain file.
    const std::shared_ptr<ProgressJob> job = h.run(r, 1);

    EXPECT_EQ(h.asked, QStringList{u"The sync now has 2 items instead of 1."_s});
    const QMap<QString, QByteArray> sent = TestFiles::contentsBelow(remote);
    EXPECT_EQ(sent.keys(), QStringList{u"index.html"_s});
    for (auto it = sent.cbegin(); it != sent.cend(); ++it)
        EXPECT_FALSE(it.value().contains("secret")) << it.key().toStdString();
    // The names stand in the order they were found, not sorted: notes.txt at the plan, config.js
    // only at the sync.
    const QString skipped = u"2 symbolic links were skipped; what they point to is not sent: notes.txt, config.js"_s;
    EXPECT_EQ(job->status(), ProgressJob::Status::finished());
    EXPECT_EQ(job->note(), std::optional<QString>(skipped));
    // Of the 2 planned items one turned into a link, which leaves 1 sent. The 2 skipped are that
    // one and the link known from the plan.
    EXPECT_EQ(job->detail(), std::optional<QString>(u"Deployed · 1 items · 2 skipped"_s));
    EXPECT_EQ(h.deploys.logs().value(r.id),
              skipped + u"\nSyncing 1 items to %1:%2\n"_s.arg(server.displayName(), remote));
    const QString result = h.deploys.lastResult().value(r.id);
    EXPECT_TRUE(result.startsWith(u"Deployed "_s) && result.endsWith(u" · 1 items · 2 skipped"_s)) << result.toStdString();
    const std::optional<ActivityRecord> record = h.lastRecord(r);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(DeployHarness::changedPaths(*record), QStringList{u"index.html"_s});
    EXPECT_EQ(record->skipped, 2);
    SSHConnectionSharing::stopMaster(server);
}

TEST(DeploysAsUser, FailuresStopTheRunWhereTheyHappen)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"DeploysChild.DISABLED_Failures"_s, user);
}

// The blocks share one harness but have their own folders and recipes, so a failure in one leaves
// no files, log or record that the next would see. The questions do add up, so the block that
// expects one comes last.
TEST(DeploysChild, DISABLED_Failures)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    DeployHarness h;

    {
        SCOPED_TRACE("the command here ends with status 2: nothing is compared or sent");
        const QString local = TestHome::makeScratchFolder(u"l-status"_s);
        const QString remote = TestHome::makeScratchFolder(u"r-status"_s);
        putFile(local + u"/a.txt"_s, "a");
        DeployRecipe r = h.recipe(local, remote, server);
        r.before = u"echo failing; exit 2"_s;
        // The marker would show in the listing of the server folder below. An empty listing thus
        // tells at once that nothing was uploaded and that the server command did not run.
        r.after = u"touch '%1/after-ran'"_s.arg(remote);
        const std::shared_ptr<ProgressJob> job = h.run(r, 1);
        const QString failure = u"The command on this computer stopped with status 2."_s;
        EXPECT_EQ(job->status(), ProgressJob::Status::failed(failure));
        // A finished command leaves an empty line after its output, as in a run that goes well.
        // The failure is set off by one more line end, which makes three in a row here.
        EXPECT_EQ(h.deploys.logs().value(r.id), u"$ echo failing; exit 2\nfailing\n\n\n"_s + failure + u'\n');
        EXPECT_EQ(job->shownTitle(), u"Deploy of “Site” did not finish"_s);
        EXPECT_EQ(h.deploys.lastResult().value(r.id), failure);
        EXPECT_EQ(QDir(remote).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
        const std::optional<ActivityRecord> record = h.lastRecord(r);
        ASSERT_TRUE(record.has_value());
        EXPECT_TRUE(record->changes.isEmpty());
        EXPECT_EQ(record->failures, QStringList{failure});
    }
    {
        SCOPED_TRACE("the batch stops halfway: only what arrived is recorded, the server command does not run");
        const QString local = TestHome::makeScratchFolder(u"l-half"_s);
        const QString remote = TestHome::makeScratchFolder(u"r-half"_s);
        putFile(local + u"/a.txt"_s, "a");
        putFile(local + u"/b.txt"_s, "b");
        putFile(local + u"/c.txt"_s, "c");
        // Size and date can still be read, so b.txt gets into the plan and fails only when sftp
        // opens it, after a.txt has gone. This works because the test runs as an ordinary user;
        // root could read the file regardless of its mode.
        ASSERT_EQ(::chmod(QFile::encodeName(local + u"/b.txt"_s).constData(), 0), 0); // sftp cannot read it
        DeployRecipe r = h.recipe(local, remote, server);
        r.after = u"touch '%1/after-ran'"_s.arg(remote);
        const std::shared_ptr<ProgressJob> job = h.run(r, 3);
        EXPECT_EQ(job->status().kind, ProgressJob::Status::Kind::failed);
        EXPECT_EQ(TestFiles::readFile(remote + u"/a.txt"_s), "a");
        EXPECT_FALSE(QFileInfo::exists(remote + u"/after-ran"_s));
        const std::optional<ActivityRecord> record = h.lastRecord(r);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(DeployHarness::changedPaths(*record), QStringList{u"a.txt"_s});
        EXPECT_EQ(record->failures.size(), 1);
    }
    {
        SCOPED_TRACE("a name with a line break, which sftp cannot be given: left out and named, the rest goes");
        const QString local = TestHome::makeScratchFolder(u"l-break"_s);
        const QString remote = TestHome::makeScratchFolder(u"r-break"_s);
        putFile(local + u"/a.txt"_s, "a");
        const QString name = u"nl\nname.txt"_s;
        putFile(local + u'/' + name, "n");
        DeployRecipe r = h.recipe(local, remote, server);
        r.after = u"touch '%1/after-ran'"_s.arg(remote);
        // The confirmed count is 1, since the name that is left out is not among the planned
        // items. The run counts as finished, and the job's note tells what is missing.
        const std::shared_ptr<ProgressJob> job = h.run(r, 1);
        EXPECT_EQ(job->status(), ProgressJob::Status::finished());
        EXPECT_EQ(job->note(),
                  std::optional<QString>(u"1 items with names this server cannot send were left out: "_s + name));
        // The listing includes hidden entries, so it also shows that no archive folder is made
        // when nothing on the server was replaced.
        EXPECT_EQ(QDir(remote).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{u"a.txt"_s, u"after-ran"_s}));
    }
    {
        SCOPED_TRACE("a server folder that does not exist yet: refused in words of our own, naming it");
        const QString local = TestHome::makeScratchFolder(u"l-missing"_s);
        // Only the last part of the path is missing; its parent exists. Planning and running have
        // to give the same message, and neither may create the folder, which the last check of the
        // block confirms.
        const QString remote = TestHome::makeScratchFolder(u"r-missing"_s) + u"/not yet"_s;
        putFile(local + u"/a.txt"_s, "a");
        DeployRecipe r = h.recipe(local, remote, server);
        const QString failure = u"The server folder “"_s + remote + u"” does not exist."_s;
        const Deploys::PlanResult planned = Deploys::planNow(r);
        ASSERT_FALSE(planned.has_value());
        EXPECT_EQ(planned.error().message, failure);
        const std::shared_ptr<ProgressJob> job = h.run(r, 1);
        EXPECT_EQ(job->status(), ProgressJob::Status::failed(failure));
        EXPECT_EQ(h.deploys.lastResult().value(r.id), failure);
        EXPECT_FALSE(QFileInfo::exists(remote));
    }
    {
        SCOPED_TRACE("the server command fails: what was sent stays sent and recorded");
        const QString local = TestHome::makeScratchFolder(u"l-after"_s);
        const QString remote = TestHome::makeScratchFolder(u"r-after"_s);
        putFile(local + u"/a.txt"_s, "a");
        DeployRecipe r = h.recipe(local, remote, server);
        r.after = u"echo no; exit 3"_s;
        const std::shared_ptr<ProgressJob> job = h.run(r, 1);
        const QString failure = u"The command on the server stopped with status 3."_s;
        EXPECT_EQ(job->status(), ProgressJob::Status::failed(failure));
        // Only the end is compared, because the sync line and the server's name stand before the
        // dollar sign.
        EXPECT_TRUE(h.deploys.logs().value(r.id).endsWith(u"$ echo no; exit 3\nno\n\n\n"_s + failure + u'\n'));
        const std::optional<ActivityRecord> record = h.lastRecord(r);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(DeployHarness::changedPaths(*record), QStringList{u"a.txt"_s});
    }
    {
        SCOPED_TRACE("10 confirmed: 12 planned goes on, 13 asks, and Cancel ends the run cancelled");
        const QString local = TestHome::makeScratchFolder(u"l-count"_s);
        const QString remote = TestHome::makeScratchFolder(u"r-count"_s);
        for (int i = 0; i < 12; ++i)
            putFile(local + u"/f%1.txt"_s.arg(i), "x");
        DeployRecipe twelve = h.recipe(local, remote, server);
        // 2 more than the confirmed 10 are let through without a question. The 13 files of the
        // next run are 3 more and bring it. They go into a new pair of folders, so all 13 count as
        // new.
        EXPECT_EQ(h.run(twelve, 10)->status(), ProgressJob::Status::finished());
        EXPECT_TRUE(h.asked.isEmpty());

        const QString more = TestHome::makeScratchFolder(u"l-count13"_s);
        for (int i = 0; i < 13; ++i)
            putFile(more + u"/f%1.txt"_s.arg(i), "x");
        const QString remote13 = TestHome::makeScratchFolder(u"r-count13"_s);
        DeployRecipe thirteen = h.recipe(more, remote13, server);
        // Picks Cancel from here on. This is the last block, so no later run is affected.
        h.answer = 1;
        const std::shared_ptr<ProgressJob> job = h.run(thirteen, 10);
        EXPECT_EQ(h.asked, QStringList{u"The sync now has 13 items instead of 10."_s});
        EXPECT_EQ(job->status(), ProgressJob::Status::cancelled());
        EXPECT_EQ(h.deploys.lastResult().value(thirteen.id), u"The operation was cancelled."_s);
        EXPECT_EQ(job->shownTitle(), u"Deploy of “Site” cancelled"_s);
        EXPECT_EQ(QDir(remote13).entryList(QDir::Files), QStringList{});
    }
    SSHConnectionSharing::stopMaster(server);
}

TEST(DeploysAsUser, NamesTheListingCannotShowAreLeftOutFromTheFirstRun)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"DeploysChild.DISABLED_UnshownNames"_s, user);
}

// A site folder holding a name that is not UTF-8 (sftp's listing escapes
// it) beside a name with a tab and one with " -> " (which it shows). Every
// run leaves the first out and names it, from the first run on; the others
// go once and are the same from then on, so a later run sends the edited
// file and runs the command after it. Then another program takes a new
// file's name after the plan: the run names the item in our words, and its
// staging upload does not stay behind.
TEST(DeploysChild, DISABLED_UnshownNames)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    DeployHarness h;
    const QString home = TestHome::makeScratchFolder(u"names"_s);
    const QString local = home + u"/site"_s;
    const QString remote = home + u"/www"_s;
    ASSERT_TRUE(QDir().mkpath(remote));
    // The n after \xff ends the escape; a letter from a to f in its place would be read as part of
    // the number. The byte 0xFF never occurs in UTF-8, so this name goes through FileOps both
    // ways, here and in writeFile below, to reach the disk with that byte.
    const QString bad = FileOps::decodePath("bad\xffname.html");
    const QString tab = u"tab\tname.html"_s;
    const QString arrow = u"a -> b.html"_s;
    putFile(local + u"/index.html"_s, "page");
    putFile(local + u"/style.css"_s, "old css");
    putFile(local + u'/' + tab, "tab");
    putFile(local + u'/' + arrow, "arrow");
    TestFiles::writeFile(FileOps::encodePath(local + u'/' + bad), "bad");
    DeployRecipe r = h.recipe(local, remote, server);
    // Lies beside the site and server folders, in neither, so it is not synced and does not show
    // up in the listing of the server folder. Each command that runs adds one line to it.
    const QString ran = home + u"/after.log"_s;
    r.after = u"echo ran >> '%1'"_s.arg(ran);
    const QString leftOut = u"1 items with names this server cannot send were left out: bad\uFFFDname.html"_s;

    // One round of the loop below. sent is in sorted order, as the record's paths are sorted
    // before the comparison, and its size is also the count confirmed for the run.
    struct Run {
        const char* what;
        std::function<void()> before;
        QStringList sent; // the record's paths
    };
    const QList<Run> runs{
        {"the first run", {}, {arrow, u"index.html"_s, u"style.css"_s, tab}},
        {"a run after an edit", [&] { putFile(local + u"/style.css"_s, "new css", deployOld.addDays(20)); },
         {u"style.css"_s}},
    };
    int count = 0;
    for (const Run& run : runs) {
        // Both rounds use the same recipe and folders, so the second one sees what the first one
        // sent.
        SCOPED_TRACE(run.what);
        if (run.before)
            run.before();
        const std::shared_ptr<ProgressJob> job = h.run(r, run.sent.size());
        ++count;
        EXPECT_EQ(job->status(), ProgressJob::Status::finished());
        EXPECT_EQ(job->note(), std::optional<QString>(leftOut));
        EXPECT_TRUE(h.deploys.logs().value(r.id).startsWith(leftOut + u'\n')) << h.deploys.logs().value(r.id).toStdString();
        EXPECT_TRUE(h.deploys.lastResult().value(r.id).endsWith(u" items · 1 skipped"_s));
        QStringList names = FileOps::childNames(remote).value_or(QStringList());
        // The second run replaces style.css and so makes an archive folder beside the files; the
        // first run has none to remove.
        names.removeAll(SyncEngine::archiveFolderName);
        EXPECT_EQ(names, (QStringList{arrow, u"index.html"_s, u"style.css"_s, tab}));
        EXPECT_EQ(TestFiles::readFile(remote + u"/style.css"_s), count == 1 ? "old css" : "new css");
        EXPECT_EQ(stagingBelow(remote), QStringList{});
        // count is the number of runs so far, so the log must have gained exactly one line per
        // run. The block after the loop compares with the same count to show that the failed run
        // did not add one.
        EXPECT_EQ(TestFiles::readFile(ran).count("ran\n"), count);
        const std::optional<ActivityRecord> record = h.lastRecord(r);
        ASSERT_TRUE(record.has_value());
        QStringList paths = DeployHarness::changedPaths(*record);
        paths.sort();
        EXPECT_EQ(paths, run.sent);
        EXPECT_EQ(record->skipped, 1);
    }

    {
        SCOPED_TRACE("another program takes a new file's name after the plan");
        const QString name = u"a-name-long-enough-to-be-shortened-in-a-narrow-row.txt"_s;
        putFile(local + u'/' + name, "ours");
        // The name is still free when the run plans and taken by the time it uploads, which is the
        // case wanted here. Returning 0 lets the run go on into it.
        h.deploys.alertPresenter = [&](const Alert&) {
            putFile(remote + u'/' + name, "theirs");
            return 0;
        };
        // The view shows saved recipes, so this one has to be in the store to get a row. The runs
        // themselves do not need it.
        h.deploys.save(r);
        DeployView view(h.deploys);
        view.resize(700, 420);
        view.show();
        // The plan has just the one new file, against 5 confirmed. That difference opens the
        // question in which the presenter above puts the other file in place.
        const std::shared_ptr<ProgressJob> job = h.run(r, 5);
        const QString failure =
            u"“"_s + name + u"” could not be uploaded: An item with that name already exists on the server."_s;
        EXPECT_EQ(job->status(), ProgressJob::Status::failed(failure));
        EXPECT_EQ(h.deploys.lastResult().value(r.id), failure);
        EXPECT_TRUE(h.deploys.logs().value(r.id).endsWith(u'\n' + failure + u'\n'));
        EXPECT_EQ(TestFiles::readFile(remote + u'/' + name), "theirs");
        EXPECT_EQ(stagingBelow(remote), QStringList{});
        EXPECT_EQ(TestFiles::readFile(ran).count("ran\n"), count);
        // The recipe's row tells it on its lines, the name shortened; whole in the tooltip.
        QLabel* last = nullptr;
        // Looks the label up again on each turn of the wait, since it may not be in the view yet
        // when the run ends.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (last = view.findChild<QLabel*>(u"lastResult"_s)) != nullptr; },
                                    vorelWaitMilliseconds(10000)));
        EXPECT_FALSE(last->text().contains(u'\n')) << last->text().toStdString();
        EXPECT_TRUE(last->text().contains(u'…')) << last->text().toStdString();
        // The shortening may take away from the name, but the reason after it must stay whole.
        EXPECT_TRUE(last->text().endsWith(u"” could not be uploaded: An item with that name already exists on the server."_s));
        EXPECT_EQ(last->toolTip(), failure);
    }
    SSHConnectionSharing::stopMaster(server);
}

TEST(DeploysAsUser, HostileCommandsNamesAndCancels)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"DeploysChild.DISABLED_Hostile"_s, user);
}

TEST(DeploysChild, DISABLED_Hostile)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    DeployHarness h;
    const QString home = TestHome::makeScratchFolder(u"hostile"_s);

    {
        SCOPED_TRACE("bad UTF-8, a read of standard input and a process left behind");
        const QString local = home + u"/l-bytes"_s;
        const QString remote = home + u"/r-bytes"_s;
        putFile(local + u"/a.txt"_s, "a");
        ASSERT_TRUE(QDir().mkpath(remote));
        DeployRecipe r = h.recipe(local, remote, server);
        // The shell sees \377 and prints the byte 0xFF. cat would wait forever if standard input
        // were left open. The sleep goes on in the background and holds the command's output open,
        // so the run has to end with the shell itself and not wait for that output to close. The
        // process id goes to the folder above the local one.
        r.before = u"printf 'bad \\377 byte\\n'; cat; sleep 600 & echo $! > ../left.pid"_s;
        const std::shared_ptr<ProgressJob> job = h.run(r, 1);
        EXPECT_EQ(job->status(), ProgressJob::Status::finished());
        EXPECT_TRUE(h.deploys.logs().value(r.id).startsWith(u"$ "_s + r.before + u"\nbad \uFFFD byte\n"_s))
            << h.deploys.logs().value(r.id).toStdString();
        EXPECT_EQ(TestFiles::readFile(remote + u"/a.txt"_s), "a");
        const pid_t left = TestFiles::readFile(home + u"/left.pid"_s).trimmed().toInt();
        EXPECT_GT(left, 0);
        // An empty or unreadable pid file gives 0, and kill(0, ...) would hit the whole process
        // group, this test included.
        if (left > 0)
            ::kill(left, SIGKILL);
    }
    {
        SCOPED_TRACE("a second deploy of a running recipe does nothing; a cancel ends a command that ignores SIGTERM");
        const QString local = home + u"/l-cancel"_s;
        putFile(local + u"/a.txt"_s, "a");
        // The server folder is never made. The cancel comes while the command here is still
        // running, before anything is compared.
        DeployRecipe r = h.recipe(local, home + u"/r-cancel"_s, server);
        // An ignored signal stays ignored in the processes a shell starts, so neither the shell
        // nor its sleep ends on SIGTERM. Their ids go to the file in that order, and wait keeps
        // the shell running until it is killed.
        r.before = u"trap '' TERM; echo $$ > ../cancel.pid; sleep 600 & echo $! >> ../cancel.pid; wait"_s;
        QStringList pids;
        const std::shared_ptr<ProgressJob> job = h.run(r, 1, [&] {
            // Two line ends mean that both ids are written in full. If the wait fails, the
            // assertion leaves only this callback and pids stays empty, which the size check after
            // the run reports.
            ASSERT_TRUE(QTest::qWaitFor([&] { return TestFiles::readFile(home + u"/cancel.pid"_s).count('\n') == 2; }, vorelWaitMilliseconds(20000)));
            pids = QString::fromUtf8(TestFiles::readFile(home + u"/cancel.pid"_s)).split(u'\n', Qt::SkipEmptyParts);
            const qsizetype jobs = OperationCenter::shared().progressJobs().size();
            // The recipe is already running, so this must neither add a job nor start the log
            // again. As the list has not grown, its last entry is still the job to cancel.
            h.deploys.deploy(r, 1);
            EXPECT_EQ(OperationCenter::shared().progressJobs().size(), jobs);
            EXPECT_EQ(h.deploys.logs().value(r.id), u"$ "_s + r.before + u'\n');
            OperationCenter::shared().progressJobs().last()->cancel();
        });
        EXPECT_EQ(job->status(), ProgressJob::Status::cancelled());
        // 137 is 128 + 9, the usual status for a process ended by SIGKILL. The job counts as
        // cancelled, while the last result tells how the command ended.
        EXPECT_EQ(h.deploys.lastResult().value(r.id), u"The command on this computer stopped with status 137."_s);
        ASSERT_EQ(pids.size(), 2);
        for (const QString& pid : pids)
            EXPECT_TRUE(QTest::qWaitFor([&] { return processGone(pid.toInt()); }, vorelWaitMilliseconds(10000))) << "left running: " << pid.toStdString();
    }
    {
        SCOPED_TRACE("names that would be commands in a shell stay names");
        // A leading dash, a command substitution, a semicolon, both kinds of quotes and backticks
        // in one name. If a shell took any part of it as a command, a file named M would appear,
        // which is what the end of the block looks for.
        const QString hostile = u"-$(touch M); it's \"q\" `touch M`"_s;
        const QString local = home + u'/' + hostile + u"-local"_s;
        const QString remote = home + u'/' + hostile + u"-remote"_s;
        putFile(local + u'/' + hostile + u".txt"_s, "h");
        // The slash splits this into a folder named "-rf $(touch M)" and a file named ";touch M"
        // in it. With the file above that makes the 2 items confirmed for the run.
        putFile(local + u"/-rf $(touch M)/;touch M"_s, "n");
        ASSERT_TRUE(QDir().mkpath(remote));
        DeployRecipe r = h.recipe(local, remote, server);
        r.name = hostile;
        r.before = u"pwd > ../pwd.txt"_s;
        r.after = u"true"_s;
        EXPECT_EQ(h.run(r, 2)->status(), ProgressJob::Status::finished());
        EXPECT_EQ(TestFiles::readFile(remote + u'/' + hostile + u".txt"_s), "h");
        EXPECT_EQ(TestFiles::readFile(remote + u"/-rf $(touch M)/;touch M"_s), "n");
        // The command before wrote its working folder to the folder above, so this shows that it
        // started in the local folder with the name taken letter for letter.
        EXPECT_EQ(TestFiles::readFile(home + u"/pwd.txt"_s).trimmed(), local.toUtf8());

        // The first host would be read as an option by ssh if it were passed bare, the second
        // would turn into a host and an option if it were split at the space. ssh runs the value
        // of ProxyCommand as a command, so either would leave a file M.
        for (const QString& host : {u"-oProxyCommand=touch M"_s, u"127.0.0.1 -oProxyCommand=touch"_s}) {
            DeployRecipe bad = h.recipe(local, remote, SFTPServer{host, server.user, server.port, QString()});
            bad.after = u"true"_s;
            const std::shared_ptr<ProgressJob> job = h.run(bad, 2);
            EXPECT_EQ(job->status().kind, ProgressJob::Status::Kind::failed) << host.toStdString();
        }
        DeployRecipe badUser = h.recipe(local, remote, SFTPServer{server.host, u"-oProxyCommand=touch M"_s, server.port, QString()});
        EXPECT_EQ(h.run(badUser, 2)->status().kind, ProgressJob::Status::Kind::failed);

        // M would land in the working folder of whatever ran the command, so the test home, the
        // test's own working folder and the root folder are all looked at.
        EXPECT_EQ(filesNamed(TestHome::path(), u"M"_s), QStringList{});
        EXPECT_EQ(filesNamed(QDir::currentPath(), u"M"_s), QStringList{});
        EXPECT_FALSE(QFileInfo::exists(u"/M"_s));
    }
    SSHConnectionSharing::stopMaster(server);
}

} // namespace
