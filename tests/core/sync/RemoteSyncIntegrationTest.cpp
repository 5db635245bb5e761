// Remote sync against the shared OpenSSH server (tests/servers/sshd): the
// find listing of awkward names, and batches from remoteSyncPlan run with
// the sftp progress runner. The server folder lies in the test's own home;
// the client side runs as a throwaway user (tests/support/SSHTestLogin.h),
// which also means the local scan runs without root.
#include "core/sync/RemoteSyncPlan.h"
#include "core/sync/RemoteSyncPlanner.h"
#include "core/sync/RemoteTree.h"
#include "core/sync/SyncEngine.h"

#include "core/platform/CancelToken.h"
#include "core/ssh/RemoteSyncBatch.h"
#include "core/ssh/RemoteTreeListing.h"
#include "core/ssh/SFTPProgressRunner.h"
#include "core/ssh/SSHConnectionSharing.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/SSHTestLogin.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace SSHTestLogin;
using Action = SyncItem::Action;

namespace {

// The two dates are 100,000,000 s apart, so which side is newer is never in doubt. Both are whole
// seconds, which lets a date read back from the server be compared exactly.
const QDateTime remoteSyncOld = QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC);
const QDateTime remoteSyncNew = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

// Files put on both sides with the same contents and no date given compare as equal, since they
// share the default date.
void putFile(const QString& path, const QByteArray& contents, const QDateTime& modified = remoteSyncNew)
{
    TestFiles::putDatedFile(path, contents, modified);
}

// Relative path -> contents ("/" for a folder), leaving out the archive.
QMap<QString, QByteArray> folderContents(const QString& root)
{
    return TestFiles::contentsBelow(root, SyncEngine::archiveFolderName);
}

// Looks through hidden items and the whole tree, the archive included, for names with the upload
// staging prefix. After a completed run the list must be empty.
QStringList stagingLeftovers(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName().startsWith(uploadStagingPrefix))
            found.append(path);
    }
    return found;
}

// Uses EXPECT because ASSERT can't be used in a function that returns a value. After a failed
// listing the test goes on with an empty tree, as if the server folder had nothing in it, so later
// failures may only follow from this one.
FolderComparer::Tree serverTree(const SFTPServer& server, const QString& root)
{
    const std::expected<QString, SFTPError> found = RemoteTreeListing::find(server, root);
    EXPECT_TRUE(found.has_value()) << (found ? std::string() : found.error().message.toStdString());
    return found ? RemoteTree::parse(*found) : FolderComparer::Tree{};
}

// The task removes extras, so items found only on the server are part of the plan. Tests see them
// moved to the run's archive.
SyncTask remoteSyncTask(const QString& source, const QString& target, const SFTPServer& server)
{
    SyncTask task;
    task.id = QUuid::createUuid();
    task.name = u"Site"_s;
    task.sourcePath = source;
    task.targetPath = target;
    task.extras = SyncTask::Extras::remove;
    task.remoteServer = server;
    return task;
}

// What one run leaves for the checks: what was planned, the script sent for it, where replaced
// files went and how the run ended.
struct RemoteRun {
    SyncPlan plan;
    RemoteSyncPlanner::BatchScript script;
    QString archive; // the run's archive folder on the server
    // The run's output if it went through. Otherwise an error, which holds output only when it is
    // an SFTPRunFailure; runOutput reads both cases.
    std::expected<QString, SFTPRunError> result;
};

// Plans the task against the server's find listing and sends the batch of
// every item as a run does; `onProgress` may cancel.
RemoteRun runRemoteSync(const SyncTask& task, const std::function<void(const SFTPProgressLine&)>& onProgress = {},
                        const CancelToken& cancel = {}, const std::function<void()>& afterPlanning = {})
{
    // The task must have a server set, since the optional is read without a check.
    const SFTPServer server = *task.remoteServer;
    const std::optional<SyncPlan> plan = remoteSyncPlan(task, serverTree(server, task.targetPath));
    EXPECT_TRUE(plan.has_value());
    // Runs after the listing and before the batch is sent, so a test can change the server folder
    // behind the plan's back.
    if (afterPlanning)
        afterPlanning();
    // Only the last part of the archive path is kept. The same name goes into the script and into
    // RemoteRun::archive, so the checks look where the batch put things.
    const QString archiveName =
        SyncEngine::archiveFolder(QUrl::fromLocalFile(task.targetPath), QDateTime::currentDateTime()).fileName();
    const std::optional<RemoteSyncPlanner::BatchScript> script = RemoteSyncPlanner::batchScript(
        plan ? plan->items : QList<SyncItem>{}, task.sourceURL(), task.targetPath, archiveName);
    EXPECT_TRUE(script.has_value());
    // The empty result is a placeholder until the batch has been sent. An absent plan or script
    // has already failed the test above and is replaced by an empty one, so nothing reads an empty
    // optional.
    RemoteRun run{plan.value_or(SyncPlan{}), script.value_or(RemoteSyncPlanner::BatchScript{}),
                  task.targetPath + u'/' + SyncEngine::archiveFolderName + u'/' + archiveName, QString()};
    RemoteSyncBatch::Sent sent = RemoteSyncBatch::send(server, run.script, onProgress, cancel);
    // The message is evaluated only when the check fails, which is exactly when notMovedBack holds
    // a value to read.
    EXPECT_FALSE(sent.notMovedBack.has_value()) << localizedDescription(*sent.notMovedBack).toStdString();
    run.result = std::move(sent.result);
    return run;
}

// Gives the output of complete and broken-off runs alike, since completedCommands needs it most
// after a failure. Other kinds of error carry no output and give an empty string.
QString runOutput(const RemoteRun& run)
{
    if (run.result)
        return *run.result;
    const SFTPRunFailure* failure = std::get_if<SFTPRunFailure>(&run.result.error());
    return failure ? failure->output : QString();
}

// Each scenario is a pair: this part prepares a throwaway user and runs its partner as that user.
// The DISABLED_ prefix keeps GoogleTest from running the partner in a normal run, and the string
// must match the partner's suite and test name exactly.
TEST(RemoteSyncAsUser, TheFindListingGivesExactlyTheServersItems)
{
    VOREL_MAKE_SSH_USER(user);
    runAsThrowawayUser(u"RemoteSyncChild.DISABLED_Listing"_s, user);
}

TEST(RemoteSyncChild, DISABLED_Listing)
{
    // Stops the test when it is started directly, for instance with disabled tests switched on,
    // and not through its partner.
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = keyServer();
    trustServerKey(server);
    const QString root = TestHome::makeScratchFolder(u"listed"_s);
    // The folder's name and then a file below it read, a record per line,
    // like a file "x" and a file "../escape" of size 0.
    const QString forging = u"x\nf\t0\t0\t.."_s;
    // Blanks, quotes, a tab and a line feed are all legal in file names, and each could break a
    // listing that is split at such characters.
    const QStringList files{u"with blank"_s, u"q\"uote"_s, u"it's"_s, u"tab\there"_s, u"line\nfeed"_s,
                            forging + u"/escape"_s, u"d ir/in ner"_s};
    // Each file holds its own name, so its expected size is the name's length in bytes: 10 for
    // "with blank".
    for (const QString& file : files)
        putFile(root + u'/' + file, file.toUtf8());

    const FolderComparer::Tree tree = serverTree(server, root);
    QStringList listed = tree.keys();
    listed.sort();
    // Folders are listed as items too, so the two parent folders join the seven files, nine items
    // in all. Both lists are sorted because the tree's keys have no set order.
    QStringList expected = files + QStringList{forging, u"d ir"_s};
    expected.sort();
    EXPECT_EQ(listed, expected);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_FALSE(tree.value(file).isFolder);
        EXPECT_EQ(tree.value(file).stamp.size, file.toUtf8().size());
        EXPECT_EQ(tree.value(file).stamp.modified, remoteSyncNew);
    }
    // The name that looks like several records must come back as one folder. The comparison of the
    // lists above has already ruled out a stray "x" or "../escape".
    EXPECT_TRUE(tree.value(forging).isFolder);
    SSHConnectionSharing::stopMaster(server);
}

TEST(RemoteSyncAsUser, ABatchMakesTheServerFolderEqualAndKeepsWhatItReplaces)
{
    VOREL_MAKE_SSH_USER(user);
    runAsThrowawayUser(u"RemoteSyncChild.DISABLED_Batches"_s, user);
}

// Three runs on the same pair of folders, each starting from what the one before left behind, so
// their order matters.
TEST(RemoteSyncChild, DISABLED_Batches)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = keyServer();
    trustServerKey(server);
    const QString local = TestHome::makeScratchFolder(u"local"_s);
    const QString remote = TestHome::makeScratchFolder(u"remote"_s);

    // A full run: new, changed, equal, removed files and a removed folder.
    putFile(local + u"/same.txt"_s, "same");
    putFile(remote + u"/same.txt"_s, "same");
    putFile(local + u"/changed.txt"_s, "new version");
    // Older than the local file, which makes this an update from the local side.
    putFile(remote + u"/changed.txt"_s, "old", remoteSyncOld);
    putFile(local + u"/docs/new doc.txt"_s, "doc");
    // Quotes, a blank and brackets together: sftp reads brackets in a path as a pattern, so the
    // script has to escape more than quotes.
    putFile(local + u"/q\"uote it's [1].txt"_s, "quoted");
    putFile(remote + u"/extra.txt"_s, "extra");
    putFile(remote + u"/old folder/inner.txt"_s, "inner");
    const SyncTask task = remoteSyncTask(local, remote, server);
    const RemoteRun full = runRemoteSync(task);
    ASSERT_TRUE(full.result.has_value()) << localizedDescription(full.result.error()).toStdString();
    // The archive lies inside the server folder and is left out here, otherwise the two sides
    // could never be equal.
    EXPECT_EQ(folderContents(remote), folderContents(local));
    EXPECT_EQ(TestFiles::readFile(full.archive + u"/changed.txt"_s), "old");
    EXPECT_EQ(TestFiles::readFile(full.archive + u"/extra.txt"_s), "extra");
    // A removed folder goes to the archive with its content, at the same relative path.
    EXPECT_EQ(TestFiles::readFile(full.archive + u"/old folder/inner.txt"_s), "inner");
    EXPECT_EQ(stagingLeftovers(remote), QStringList{});
    const std::optional<SyncPlan> again = remoteSyncPlan(task, serverTree(server, remote));
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->items.isEmpty()) << "the server keeps the local dates";
    // The files "same.txt", "changed.txt", "docs/new doc.txt" and the quoted one; folders aren't
    // counted. No items above also means that the archive, found only on the server, isn't planned
    // as an extra.
    EXPECT_EQ(again->sameCount, 4);

    // A file put on the server after planning under an added name keeps its
    // bytes; the batch stops there and only the items before it are complete.
    putFile(local + u"/a first.txt"_s, "mine");
    putFile(local + u"/new.txt"_s, "mine");
    // The plan has "new.txt" as an added file, and the name is taken only afterwards, so the batch
    // itself must refuse to overwrite it.
    const RemoteRun taken = runRemoteSync(task, {}, {}, [&] { putFile(remote + u"/new.txt"_s, "theirs"); });
    EXPECT_FALSE(taken.result.has_value());
    EXPECT_EQ(TestFiles::readFile(remote + u"/new.txt"_s), "theirs");
    EXPECT_EQ(TestFiles::readFile(remote + u"/a first.txt"_s), "mine");
    // The completed items are read from the output of the failed run. "a first.txt" comes before
    // "new.txt" in the batch and is the only one reported.
    EXPECT_EQ(RemoteSyncPlanner::completedCommands(runOutput(taken), taken.script.completion),
              QSet<QString>{u"a first.txt"_s});

    // A local folder this user cannot read: nothing below it goes from the server.
    putFile(local + u"/locked/inside.txt"_s, "inside");
    putFile(remote + u"/locked/inside.txt"_s, "inside");
    // Found only on the server as far as the plan can tell, so it would be removed as an extra if
    // the unreadable local folder were taken for an empty one.
    putFile(remote + u"/locked/server only.txt"_s, "server");
    putFile(remote + u"/top extra.txt"_s, "extra");
    // Frees the name again, so the next run can upload the local "new.txt" that was refused
    // before.
    ASSERT_TRUE(QFile::remove(remote + u"/new.txt"_s));
    // Takes effect only because the test doesn't run as root, who could read the folder regardless
    // of its mode.
    ASSERT_EQ(::chmod(QFile::encodeName(local + u"/locked"_s).constData(), 0), 0);
    const std::optional<SyncPlan> guarded = remoteSyncPlan(task, serverTree(server, remote));
    ASSERT_TRUE(guarded.has_value());
    EXPECT_EQ(guarded->unreadablePaths, QStringList{u"locked"_s});
    // Plans again by itself, so the folder has to stay locked until this call returns. The plan
    // above serves only to check the unreadable paths.
    const RemoteRun locked = runRemoteSync(task);
    ::chmod(QFile::encodeName(local + u"/locked"_s).constData(), 0755);
    ASSERT_TRUE(locked.result.has_value()) << localizedDescription(locked.result.error()).toStdString();
    EXPECT_EQ(TestFiles::readFile(remote + u"/locked/server only.txt"_s), "server");
    EXPECT_EQ(TestFiles::readFile(remote + u"/locked/inside.txt"_s), "inside");
    // Removal still works outside the locked folder: only what lies below "locked" is spared.
    EXPECT_FALSE(QFileInfo::exists(remote + u"/top extra.txt"_s));
    EXPECT_EQ(TestFiles::readFile(locked.archive + u"/top extra.txt"_s), "extra");
    EXPECT_EQ(TestFiles::readFile(remote + u"/new.txt"_s), "mine");
    SSHConnectionSharing::stopMaster(server);
}

TEST(RemoteSyncAsUser, ABatchKilledDuringAnUpdateLeavesTheOldFileInPlace)
{
    VOREL_MAKE_SSH_USER(user);
    runAsThrowawayUser(u"RemoteSyncChild.DISABLED_KilledUpdate"_s, user);
}

TEST(RemoteSyncChild, DISABLED_KilledUpdate)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = keyServer();
    trustServerKey(server);
    const QString local = TestHome::makeScratchFolder(u"local"_s);
    const QString remote = TestHome::makeScratchFolder(u"remote"_s);
    // Large enough that the transfer is still under way when the kill lands,
    // also on a fast machine; sparse, so that making it costs nothing here.
    putFile(local + u"/big.bin"_s, QByteArray());
    {
        // The block closes the file before the run reads it. The date is set after resizing,
        // because resizing changes it.
        QFile big(local + u"/big.bin"_s);
        ASSERT_TRUE(big.open(QIODevice::ReadWrite));
        ASSERT_TRUE(big.resize(qint64(400) * 1000 * 1000));
        ASSERT_TRUE(big.setFileTime(remoteSyncNew, QFileDevice::FileModificationTime));
    }
    // Older than the local file, so the plan updates this file and doesn't add a new one.
    putFile(remote + u"/big.bin"_s, "the old file", remoteSyncOld);

    CancelToken cancel;
    bool sawBigFile = false;
    const RemoteRun run = runRemoteSync(
        remoteSyncTask(local, remote, server),
        [&](const SFTPProgressLine& line) {
            // Cancels at the first progress line. The flag stays set once the name has been seen
            // and shows that progress came from this file's transfer.
            sawBigFile = sawBigFile || line.name.contains(u"big.bin"_s);
            cancel.cancel();
        },
        cancel);
    EXPECT_TRUE(sawBigFile);
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(TestFiles::readFile(remote + u"/big.bin"_s), "the old file");
    // The old file must not have ended up in the archive either: a broken-off update leaves it at
    // its own path, with its old contents.
    EXPECT_FALSE(QFileInfo::exists(run.archive + u"/big.bin"_s));
    // The update was cut off, so it must not be reported as done.
    EXPECT_EQ(RemoteSyncPlanner::completedCommands(runOutput(run), run.script.completion), QSet<QString>{});
    SSHConnectionSharing::stopMaster(server);
}

TEST(RemoteSyncAsUser, LocalLinksNeverSendWhatTheyPointTo)
{
    VOREL_MAKE_SSH_USER(user);
    runAsThrowawayUser(u"RemoteSyncChild.DISABLED_Links"_s, user);
}

TEST(RemoteSyncChild, DISABLED_Links)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = keyServer();
    trustServerKey(server);
    const QString outside = TestHome::makeScratchFolder(u"outside"_s);
    const QString local = TestHome::makeScratchFolder(u"local"_s);
    const QString remote = TestHome::makeScratchFolder(u"remote"_s);
    // The texts outside contain "secret" or "private" and those of the other files don't, so the
    // search at the end can recognize leaked contents wherever they land.
    putFile(outside + u"/secret"_s, "the secret's text");
    putFile(outside + u"/private/inner.txt"_s, "the private folder's text");
    putFile(local + u"/index.html"_s, "page");
    putFile(local + u"/new/page.html"_s, "new page");
    putFile(remote + u"/notes.txt"_s, "the server's notes");
    // Each pair is the link's target and its path below the local folder. The relative target
    // "index.html" is resolved from the link's own folder, so it points to the file beside it.
    const QList<std::pair<QString, QString>> links{
        {outside + u"/secret"_s, u"notes.txt"_s},      // a file outside, over a server file
        {outside + u"/private"_s, u"assets"_s},        // a folder outside
        {u"index.html"_s, u"again.html"_s},            // a file inside the tree
        {outside + u"/secret"_s, u"new/notes.txt"_s},  // below a folder that goes up whole
    };
    for (const auto& [target, path] : links)
        ASSERT_TRUE(QFile::link(target, local + u'/' + path)) << path.toStdString();

    const RemoteRun run = runRemoteSync(remoteSyncTask(local, remote, server));
    ASSERT_TRUE(run.result.has_value()) << localizedDescription(run.result.error()).toStdString();
    // Links are listed by path, also the one to a file inside the tree and the one in the new
    // folder "new", which doesn't exist on the server yet.
    EXPECT_EQ(run.plan.skippedLinks,
              (QStringList{u"again.html"_s, u"assets"_s, u"new/notes.txt"_s, u"notes.txt"_s}));
    // Nothing is left out this time, so the checks below cover the archive too.
    const QMap<QString, QByteArray> sent = TestFiles::contentsBelow(remote);
    EXPECT_EQ(sent.value(u"index.html"_s), "page");
    EXPECT_EQ(sent.value(u"new/page.html"_s), "new page");
    // The link hides the local side of "notes.txt", so the server's file is neither replaced nor
    // removed, although the task removes extras.
    EXPECT_EQ(sent.value(u"notes.txt"_s), "the server's notes") << "what the server holds at a link's path stays";
    for (const QString& path : {u"again.html"_s, u"assets"_s, u"new/notes.txt"_s})
        EXPECT_FALSE(sent.contains(path)) << path.toStdString();
    // Looks at every file on the server and not just at the links' paths, so contents that arrived
    // under another name are found too.
    for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
        EXPECT_FALSE(it.value().contains("secret")) << it.key().toStdString();
        EXPECT_FALSE(it.value().contains("private")) << it.key().toStdString();
    }
    EXPECT_EQ(stagingLeftovers(remote), QStringList{});
    SSHConnectionSharing::stopMaster(server);
}

} // namespace
