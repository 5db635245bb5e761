// Server transfer jobs against the shared sshd, run by a real operation
// center with its local move jobs, the transfer journal and the Trash. ssh
// reads "~" from passwd, so each case runs as a throwaway user whose home is
// the test folder (tests/support/SSHTestLogin.h). The server folders are
// folders of that home, so the tests make and inspect them directly.
#include "app/looks/WrappingToolTip.h"
#include "app/remote/transfer/RemoteTransferJob.h"

#include "app/activity/ActivityLogView.h"
#include "app/fileops/ActivityLog.h"
#include "app/fileops/FileUndo.h"
#include "app/fileops/OperationCenter.h"
#include "app/fileops/TransferCards.h"
#include "app/remote/SFTPModel.h"

#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"
#include "core/platform/ProcessRunner.h"
#include "core/platform/UserDefaults.h"
#include "core/ssh/SFTPTreeWalk.h"
#include "core/ssh/SSHConnectionSharing.h"
#include "core/ssh/SSHPrograms.h"
#include "core/transfer/TransferJournal.h"
#include "core/transfer/TransferPlanner.h"

#include "tests/support/DatedLongBefore.h"
#include "tests/support/FaultyCopyIO.h"
#include "tests/support/FolderReplaceCase.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/SSHTestLogin.h"
#include "tests/support/ServerFolderEntries.h"
#include "tests/support/ServerSessions.h"
#include "tests/support/TestServers.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QAbstractButton>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Kind = AbstractRemoteTransferJob::Status::Kind;
using Direction = AbstractRemoteTransferJob::Direction;
using SSHTestLogin::isRunningAsChild;

const QString notEveryItem = u"Not every item arrived, so nothing was deleted from the server."_s;
const QString deletedFromServer = u"The originals were deleted from the server."_s;
const QString movedToTrash = u"The originals were moved to the Trash."_s;
const QString arrivedTrashed = u"The originals of what arrived were moved to the Trash. "_s;
const QString tooRecentlyToTell =
    u"1 items were changed too recently for the server's listing to tell a later change, so they stay where they are: "_s;

void makeFile(const QString& path, qint64 size, char fill = 'v')
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(QByteArray(size, fill));
}

// Every path below a folder, relative, sorted; folders end with "/".
QStringList treeOf(const QString& folder)
{
    QStringList paths;
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    const QDir root(folder);
    while (walk.hasNext()) {
        walk.next();
        const QFileInfo info = walk.fileInfo();
        paths.append(root.relativeFilePath(info.filePath()) + (info.isDir() && !info.isSymLink() ? u"/"_s : u""_s));
    }
    paths.sort();
    return paths;
}

// The bytes of the regular files below a folder, links not followed.
qint64 fileBytesIn(const QString& folder)
{
    qint64 bytes = 0;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        if (!walk.fileInfo().isSymLink() && walk.fileInfo().isFile())
            bytes += walk.fileInfo().size();
    }
    return bytes;
}

QStringList namesIn(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

bool holdsStaging(const QString& folder)
{
    const QStringList names = namesIn(folder);
    return std::any_of(names.cbegin(), names.cend(),
                       [](const QString& name) { return name.startsWith(u".vorel-sftp-"_s); });
}

bool journalHoldsStaging()
{
    const auto entries = transferJournal().entries();
    return std::any_of(entries.cbegin(), entries.cend(), [](const TransferJournal::Entry& entry) {
        return entry.temporaryPath.contains(u".vorel-sftp-"_s);
    });
}

// The server's listing entries for names of a server folder (here a folder of ours).
QList<RemoteEntry> entriesFor(const QString& folder, const QStringList& names)
{
    return serverFolderEntries(folder, names);
}

// sftp behind a script: `before` runs first (with sftp's arguments), then
// sftp with `options` first, then `after` once it ended.
QString wrappedSftp(const QString& options, const QString& after, const QString& before = {})
{
    const QString path = TestHome::makeScratchFolder(u"wrapped-sftp"_s) + u"/sftp"_s;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\n" + before.toUtf8() + "\n/usr/bin/sftp " + options.toUtf8() + " \"$@\"\nstatus=$?\n" + after.toUtf8()
               + "\nexit $status\n");
    file.close();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// ssh behind a script that turns the server's time the exact-times run
// prints into one `seconds` behind it, in whole seconds: a server whose
// clock runs behind this computer's. What the test writes on the server it
// dates by that clock itself.
QString sshWithClockBehind(int seconds)
{
    const QString path = TestHome::makeScratchFolder(u"clock-behind"_s) + u"/ssh"_s;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/bash\nclock='date +%s.%N'\nshifted='echo $(( $(date +%s) - " + QByteArray::number(seconds)
               + " ))'\nlast=${@: -1}\nset -- \"${@:1:$#-1}\" \"${last//\"$clock\"/$shifted}\"\n"
                 "exec /usr/bin/ssh \"$@\"\n");
    file.close();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

class SFTPProgramOverride {
public:
    explicit SFTPProgramOverride(const QString& program) : saved_(SSHPrograms::sftp) { SSHPrograms::sftp = program; }
    ~SFTPProgramOverride() { SSHPrograms::sftp = saved_; }

private:
    QString saved_;
};

std::unique_ptr<OperationCenter> makeCenter(std::chrono::milliseconds remoteDelay = 50ms)
{
    auto center = std::make_unique<OperationCenter>();
    OperationCenter::RemovalDelays delays;
    delays.local = delays.archive = delays.progress = delays.backup = 50ms;
    delays.remote = remoteDelay;
    center->setRemovalDelays(delays);
    return center;
}

std::shared_ptr<RemoteTransferJob> download(const QString& remote, const QStringList& names, const QString& local,
                                            TransferKind kind, ConflictResolution conflict = ConflictResolution::skip,
                                            const SFTPServer& server = SSHTestLogin::keyServer())
{
    RemoteTransferJob::Request request;
    request.direction = Direction::download;
    request.kind = kind;
    request.server = server;
    request.remoteFolder = remote;
    request.localFolder = QUrl::fromLocalFile(local);
    request.remoteEntries = entriesFor(remote, names);
    request.localConflict = conflict;
    return RemoteTransferJob::make(request);
}

std::shared_ptr<RemoteTransferJob> upload(const QStringList& sources, const QString& remote, TransferKind kind)
{
    RemoteTransferJob::Request request;
    request.direction = Direction::upload;
    request.kind = kind;
    request.server = SSHTestLogin::keyServer();
    request.remoteFolder = remote;
    for (const QString& source : sources)
        request.localSources.append(QUrl::fromLocalFile(source));
    request.localFolder = request.localSources.first().adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
    const QStringList present = namesIn(remote);
    request.existing = QSet<QString>(present.cbegin(), present.cend());
    return RemoteTransferJob::make(request);
}

void runToEnd(OperationCenter& center, const std::shared_ptr<RemoteTransferJob>& job)
{
    center.appendRemoteJob(job);
    center.startRemoteTransferJobs();
    VOREL_WAIT_UNTIL(!job->isActive());
}

QString labelText(QWidget* card, const QString& name)
{
    auto* label = card->findChild<QLabel*>(name);
    return label ? label->text() : u"<none>"_s;
}

// A label's text as it is: a text shortened to fit has it in its tooltip.
QString wholeLabelText(QWidget* card, const QString& name)
{
    auto* label = card->findChild<QLabel*>(name);
    return !label ? u"<none>"_s : label->toolTip().isEmpty() ? label->text() : wrappingToolTipText(label->toolTip());
}

void click(QWidget* card, const QString& button)
{
    auto* found = card->findChild<QAbstractButton*>(button);
    ASSERT_NE(found, nullptr) << button.toStdString();
    QTest::mouseClick(found, Qt::LeftButton);
}

// ---- downloads -----------------------------------------------------------

// The server folder every download case starts from, dated long before.
void makeServerTree(const QString& remote)
{
    // Below 10,000 bytes sftp's meter shows exact byte counts.
    makeFile(remote + u"/one.bin"_s, 9000, 'a');
    makeFile(remote + u"/two 'q' b.bin"_s, 8000, 'b');
    makeFile(remote + u"/a*"_s, 7000, 'c'); // a glob that would also match "abc"
    makeFile(remote + u"/abc"_s, 5, 'd');
    makeFile(remote + u"/tree [1]/inner.txt"_s, 10);
    makeFile(remote + u"/tree [1]/sub/deep \"x\".txt"_s, 20);
    makeFile(remote + u"/linked/file.txt"_s, 30);
    ASSERT_EQ(::symlink("file.txt", QFile::encodeName(remote + u"/linked/link"_s).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(remote + u"/linked/fifo"_s).constData(), 0644), 0);
    TestFiles::dateLongBefore(remote);
}

struct DownloadCase {
    const char* what = "";
    QStringList names{};
    TransferKind kind = TransferKind::copy;
    QStringList localBefore{};      // names already in the local folder
    QStringList goneBeforeRun{};    // files listed, then deleted on the server before the run
    QStringList fifos{};            // FIFOs in the server folder, which sftp cannot fetch
    Kind status = Kind::finished;
    QString message{};              // failed only
    std::optional<QString> note{};
    QStringList localAfter{};       // top-level names
    QStringList serverGone{};       // names no longer in the server folder
    bool totalKnown = false;
};

TEST(RemoteTransferAsUser, DownloadsLandThroughAStagingFolderAndMovesDeleteOnlyWhatArrived)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"RemoteTransferChild.DISABLED_Downloads"_s, user);
}

TEST(RemoteTransferChild, DISABLED_Downloads)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    const QStringList everything{u"a*"_s, u"abc"_s, u"linked"_s, u"one.bin"_s, u"tree [1]"_s, u"two 'q' b.bin"_s};
    const QStringList plainFiles{u"one.bin"_s, u"two 'q' b.bin"_s, u"a*"_s};

    const QList<DownloadCase> cases{
        {.what = "plain files with quotes, blanks and a glob, copied",
         .names = plainFiles,
         .localAfter = {u"a*"_s, u"one.bin"_s, u"two 'q' b.bin"_s},
         .totalKnown = true},
        {.what = "a folder, copied", .names = {u"tree [1]"_s}, .localAfter = {u"tree [1]"_s}},
        {.what = "a copied folder holding a link and a FIFO, which sftp passes over, names them",
         .names = {u"linked"_s},
         .note = u"2 items were not downloaded: linked/fifo, linked/link"_s,
         .localAfter = {u"linked"_s}},
        {.what = "a moved folder holding a link and a FIFO",
         .names = {u"linked"_s},
         .kind = TransferKind::move,
         .note = notEveryItem + u" 2 items were not downloaded: linked/fifo, linked/link"_s,
         .localAfter = {u"linked"_s}},
        {.what = "a clean move of a folder and a file",
         .names = {u"tree [1]"_s, u"one.bin"_s},
         .kind = TransferKind::move,
         .note = deletedFromServer,
         .localAfter = {u"one.bin"_s, u"tree [1]"_s},
         .serverGone = {u"one.bin"_s, u"tree [1]"_s}},
        {.what = "a move whose local move skips an item",
         .names = {u"one.bin"_s, u"two 'q' b.bin"_s},
         .kind = TransferKind::move,
         .localBefore = {u"one.bin"_s},
         .note = notEveryItem,
         .localAfter = {u"one.bin"_s, u"two 'q' b.bin"_s},
         .totalKnown = true},
        {.what = "nothing fetched", .status = Kind::failed, .message = u"Nothing was downloaded."_s, .totalKnown = true},
        {.what = "a gone file and one sftp cannot fetch, among others, copied",
         .names = {u"one.bin"_s, u"gone.bin"_s, u"tree [1]"_s, u"pipe"_s, u"two 'q' b.bin"_s},
         .goneBeforeRun = {u"gone.bin"_s},
         .fifos = {u"pipe"_s},
         .status = Kind::failed,
         .message = u"2 items could not be downloaded: gone.bin (File \"<remote>/gone.bin\" not found); pipe (download "
                    u"<remote>/pipe: not a regular file)"_s,
         .localAfter = {u"one.bin"_s, u"tree [1]"_s, u"two 'q' b.bin"_s}},
        {.what = "a file sftp cannot fetch and a gone one in a move, which deletes nothing",
         .names = {u"pipe"_s, u"one.bin"_s, u"gone.bin"_s},
         .kind = TransferKind::move,
         .goneBeforeRun = {u"gone.bin"_s},
         .fifos = {u"pipe"_s},
         .status = Kind::failed,
         .message = u"2 items could not be downloaded: pipe (download <remote>/pipe: not a regular file); gone.bin "
                    u"(File \"<remote>/gone.bin\" not found)"_s,
         .note = notEveryItem,
         .localAfter = {u"one.bin"_s},
         .totalKnown = true},
    };
    int index = 0;
    for (const DownloadCase& test : cases) {
        SCOPED_TRACE(test.what);
        const QString remote = TestHome::makeScratchFolder(u"remote-%1"_s.arg(index));
        const QString local = TestHome::makeScratchFolder(u"local-%1"_s.arg(index));
        ++index;
        makeServerTree(remote);
        for (const QString& name : test.localBefore)
            makeFile(local + u'/' + name, 7, 'l');
        for (const QString& name : test.goneBeforeRun)
            makeFile(remote + u'/' + name, 10, 'g');
        for (const QString& name : test.fifos)
            ASSERT_EQ(::mkfifo(QFile::encodeName(remote + u'/' + name).constData(), 0644), 0);
        auto center = makeCenter();
        auto job = download(remote, test.names, local, test.kind, ConflictResolution::skip);
        for (const QString& name : test.goneBeforeRun)
            ASSERT_TRUE(QFile::remove(remote + u'/' + name));
        const QStringList serverBefore = treeOf(remote);
        int serverChanges = 0;
        job->onServerChanged = [&] { ++serverChanges; };
        center->appendRemoteJob(job);
        center->startRemoteTransferJobs();
        EXPECT_EQ(job->status().kind, Kind::running);
        EXPECT_TRUE(job->startedAt().has_value());
        // A download of plain files knows its total before the first byte.
        EXPECT_EQ(job->bytesTotal().has_value(), test.totalKnown);
        EXPECT_EQ(job->bytesDone(), 0);
        qint64 listedBytes = 0;
        for (const RemoteEntry& entry : job->remoteEntries())
            listedBytes += entry.size;
        if (test.totalKnown) {
            EXPECT_EQ(job->bytesTotal(), std::optional<int64_t>(listedBytes));
        }
        VOREL_WAIT_UNTIL(!job->isActive());

        EXPECT_EQ(job->status().kind, test.status) << job->status().message.toStdString();
        // Each failed item with its reason, which names the server folder.
        EXPECT_EQ(job->status().message, QString(test.message).replace(u"<remote>"_s, remote));
        EXPECT_EQ(job->note(), test.note);
        EXPECT_EQ(namesIn(local), test.localAfter);
        EXPECT_FALSE(holdsStaging(local));
        EXPECT_FALSE(journalHoldsStaging());
        EXPECT_EQ(job->localJob(), nullptr);
        if (test.status == Kind::finished && test.totalKnown) {
            EXPECT_EQ(job->bytesDone(), listedBytes) << "the finished files' bytes plus the last file's last";
        }
        if (test.status == Kind::finished && !test.totalKnown) {
            EXPECT_EQ(job->bytesDone(), fileBytesIn(local)) << "a download of folders counts what arrived";
        }
        QStringList expectedServer = everything + test.fifos;
        expectedServer.sort();
        for (const QString& gone : test.serverGone)
            expectedServer.removeAll(gone);
        EXPECT_EQ(namesIn(remote), expectedServer);
        if (test.serverGone.isEmpty()) {
            EXPECT_EQ(treeOf(remote), serverBefore) << "nothing was deleted on the server";
        }
        if (test.kind == TransferKind::move && test.note) {
            EXPECT_EQ(serverChanges, test.note == deletedFromServer ? 1 : 0);
        }
        if (test.localAfter.contains(u"tree [1]"_s)) {
            EXPECT_TRUE(QFileInfo::exists(local + u"/tree [1]/sub/deep \"x\".txt"_s));
        }
        if (!test.localBefore.isEmpty()) {
            EXPECT_EQ(QFileInfo(local + u'/' + test.localBefore.first()).size(), 7) << "the skipped item stays";
        }
    }
    SSHConnectionSharing::stopMaster(server);
}

// Runs shell commands in a folder, as another program on the server would.
void runIn(const QString& folder, const QString& commands)
{
    ProcessSpec spec;
    spec.program = u"/bin/sh"_s;
    spec.arguments = {u"-c"_s, u"cd '"_s + folder + u"' && "_s + commands};
    const ProcessResult result = ProcessRunner::run(spec);
    EXPECT_TRUE(result.succeeded()) << commands.toStdString() << ": " << result.standardError.toStdString();
}

// Rewrites a.txt with as many bytes and another time within its minute,
// which sftp's listing shows as it did.
const QString rewriteWithinTheMinute =
    u"m=$(stat -c %Y a.txt) && printf 'AAAAAAAAAA' > a.txt && touch -d @$(( m % 60 > 0 ? m - m % 60 : m + 1 )) a.txt"_s;

// A move down whose server items another program changes once they
// arrived, right before the job lists them again to delete them. An
// original goes only while that listing shows what the download listed of
// it, to the fraction of a second where the server runs find; what changed
// or was added stays on the server, with the folders holding it, and the
// note names it. Where the server gives its listing alone (no shell: ssh
// commands fail), times go to the minute, and an original listed within
// the minute of its time stays, named, as the listing cannot show a rewrite
// within it.
TEST(RemoteTransferAsUser, AMoveDeletesOnlyWhatTheServerStillHoldsAsDownloaded)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"RemoteTransferChild.DISABLED_ChangedWhileMoving"_s, user);
}

TEST(RemoteTransferChild, DISABLED_ChangedWhileMoving)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    const QString arrivedDeleted = u"The originals of what arrived were deleted from the server. "_s;
    // Dated long before the move in any zone the listing may print in.
    const QString longBefore = u"touch -d '2 days ago' a.txt big.bin dir/b.txt dir/c.txt"_s;
    // Rewrites a.txt with as many bytes and puts its time back, as a write
    // within the step of a whole second dates it.
    const QString rewriteWithinTheSecond =
        u"m=$(stat -c %Y a.txt) && printf 'AAAAAAAAAA' > a.txt && touch -d @$m a.txt"_s;
    struct Case {
        const char* what;
        QString change;    // shell commands, run in the server folder
        QString note;
        QStringList stays; // the server folder afterwards
        bool noShell = false;
        QString before{};  // shell commands run before the move
        int clockBehind = 0; // seconds the server's clock runs behind ours
    };
    const QList<Case> cases{
        {"nothing changes", u"true"_s, deletedFromServer, {}},
        {"a file grows", u"printf 'a line another program appended\\n' >> a.txt"_s,
         arrivedDeleted + u"1 items changed while the move ran and stay where they are: a.txt"_s, {u"a.txt"_s}},
        {"a file in the folder is rewritten with as many bytes and another time",
         u"printf 'BBBBBBBBBB' > dir/b.txt && touch -d '2001-02-03 04:05:06' dir/b.txt"_s,
         arrivedDeleted + u"1 items changed while the move ran and stay where they are: dir/b.txt"_s,
         {u"dir/"_s, u"dir/b.txt"_s}},
        {"a file is rewritten with as many bytes within the minute its listing shows", rewriteWithinTheMinute,
         arrivedDeleted + u"1 items changed while the move ran and stay where they are: a.txt"_s, {u"a.txt"_s}},
        {"a file is replaced by a folder", u"rm a.txt && mkdir a.txt && echo in > a.txt/in.txt"_s,
         arrivedDeleted + u"1 items changed while the move ran and stay where they are: a.txt"_s,
         {u"a.txt/"_s, u"a.txt/in.txt"_s}},
        {"a name is added inside the folder", u"echo late > dir/late.txt"_s,
         arrivedDeleted + u"1 items were added while the move ran and stay where they are: dir/late.txt"_s,
         {u"dir/"_s, u"dir/late.txt"_s}},
        {"no shell: nothing changes, every item listed long after its time", u"true"_s,
         deletedFromServer, {}, true, longBefore},
        {"no shell: a file saved within the minute the move listed it stays", u"true"_s,
         arrivedDeleted + tooRecentlyToTell + u"a.txt"_s,
         {u"a.txt"_s}, true, longBefore + u" && touch a.txt"_s},
        // Dated to a whole second, as a disk that keeps whole seconds dates
        // it (find prints a fraction of zeros), two seconds on, so that its
        // step is not over when the move lists it however slow the run: a
        // rewrite of as many bytes within that step shows the same time.
        {"a file dated to a whole second, rewritten within it", rewriteWithinTheSecond,
         arrivedDeleted + tooRecentlyToTell + u"a.txt"_s,
         {u"a.txt"_s}, false, u"touch -d @$(( $(date +%s) + 2 )) a.txt"_s},
        // The same on a server whose clock runs five seconds behind ours
        // (its printed time shifted; the test dates what it writes there
        // by that clock): two seconds on by the server's clock is three
        // seconds behind ours, so by our clock the step looks over when the
        // move lists it, and the rewrite would go.
        {"a file dated to a whole second by a server clock behind ours, rewritten within it", rewriteWithinTheSecond,
         arrivedDeleted + tooRecentlyToTell + u"a.txt"_s,
         {u"a.txt"_s}, false, u"touch -d @$(( $(date +%s) - 5 + 2 )) a.txt"_s, 5},
    };
    int index = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const QString remote = TestHome::makeScratchFolder(u"changed-remote-%1"_s.arg(index));
        const QString local = TestHome::makeScratchFolder(u"changed-local-%1"_s.arg(index++));
        makeFile(remote + u"/a.txt"_s, 10, 'a');
        makeFile(remote + u"/big.bin"_s, 1 << 20, 'g');
        makeFile(remote + u"/dir/b.txt"_s, 10, 'b');
        makeFile(remote + u"/dir/c.txt"_s, 10, 'c');
        if (!test.before.isEmpty())
            runIn(remote, test.before);
        const QString savedSSH = SSHPrograms::ssh;
        if (test.noShell)
            SSHPrograms::ssh = u"/bin/false"_s;
        if (test.clockBehind != 0)
            SSHPrograms::ssh = sshWithClockBehind(test.clockBehind);
        auto center = makeCenter();
        auto job = download(remote, {u"a.txt"_s, u"big.bin"_s, u"dir"_s}, local, TransferKind::move);
        job->onDeleting = [&] { runIn(remote, test.change); };
        center->appendRemoteJob(job);
        center->startRemoteTransferJobs();
        // A file listed within its minute, without finer times, is fetched
        // again once that minute is over.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !job->isActive(); }, vorelWaitMilliseconds(test.noShell ? 90000 : 30000)));
        SSHPrograms::ssh = savedSSH;

        EXPECT_EQ(job->status().kind, Kind::finished) << job->status().message.toStdString();
        EXPECT_EQ(job->note(), std::optional<QString>(test.note));
        EXPECT_EQ(treeOf(remote), test.stays);
        EXPECT_EQ(treeOf(local), (QStringList{u"a.txt"_s, u"big.bin"_s, u"dir/"_s, u"dir/b.txt"_s, u"dir/c.txt"_s}));
        EXPECT_EQ(QFileInfo(local + u"/a.txt"_s).size(), 10) << "what was fetched arrived";
    }
    SSHConnectionSharing::stopMaster(server);
}

// A move down of folders holding names sftp's listing cannot show (a line
// break, a byte that is not UTF-8), whether or not the server runs a shell
// (the key login; an account allowed only sftp): no listing confirms those
// originals, so they stay, with the folder holding them, and the note names
// each and why; everything else goes, a folder emptied of it too.
namespace unreachedmove {

const QList<QByteArray> serverItems{"mv1/", "mv1/a.txt", "mv1/b.txt", "mv2/", "mv2/plain.txt",
                                    "mv2/new\nline.txt", "mv2/bad\xff" "name"};
const QList<QByteArray> staying{"mv2/", "mv2/new\nline.txt", "mv2/bad\xff" "name"};

struct Case {
    const char* what;
    const char* folderKey; // the environment key naming its server folder
    bool shell;
};
const QList<Case> cases{{"with a shell on the server", "VOREL_TEST_SHELL_REMOTE", true},
                        {"an account allowed only sftp", "VOREL_TEST_NOSHELL_REMOTE", false}};

SFTPServer server(bool shell)
{
    if (shell)
        return SSHTestLogin::keyServer();
    return SFTPServer{u"127.0.0.1"_s, SSHTestLogin::sshdValue("VOREL_SSHD_SFTP_ONLY_USER"),
                      SSHTestLogin::sshdValue("VOREL_SSHD_PORT").toInt(), QString()};
}

bool exists(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

} // namespace unreachedmove

TEST(RemoteTransferAsUser, AMoveKeepsAndNamesOriginalsSftpCannotCarry)
{
    VOREL_MAKE_SSH_USER(user);
    const QString account = SSHTestLogin::sshdValue("VOREL_SSHD_SFTP_ONLY_USER");
    QHash<QString, QString> environment;
    QHash<QString, QByteArray> folders;
    for (const unreachedmove::Case& test : unreachedmove::cases) {
        if (!test.shell && account.isEmpty()) {
            std::cout << "SKIPPED LOUDLY: " << test.what << ": the sshd test server offers no sftp-only login\n";
            continue;
        }
        const passwd* owner = ::getpwnam(test.shell ? "root" : account.toUtf8().constData());
        ASSERT_NE(owner, nullptr);
        const QByteArray folder = QFile::encodeName(SSHTestLogin::sshdValue("VOREL_SSHD_DATA")) + "/unreached-move-"
            + QByteArray(test.shell ? "shell-" : "noshell-") + QByteArray::number(::getpid());
        FileOps::removeRecursive(folder);
        ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
        ASSERT_EQ(::chown(folder.constData(), owner->pw_uid, owner->pw_gid), 0);
        // Dated long before the move: nothing waits for a minute to pass.
        const struct timespec longAgo[2]{{1600000000, 0}, {1600000000, 0}};
        for (const QByteArray& item : unreachedmove::serverItems) {
            const QByteArray path = folder + '/' + item;
            if (item.endsWith('/'))
                ASSERT_EQ(::mkdir(path.constData(), 0755), 0) << path.constData();
            else
                TestFiles::writeFile(path, item);
            ASSERT_EQ(::chown(path.constData(), owner->pw_uid, owner->pw_gid), 0);
            ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), longAgo, AT_SYMLINK_NOFOLLOW), 0);
        }
        environment.insert(QString::fromLatin1(test.folderKey), FileOps::decodePath(folder));
        folders.insert(QString::fromLatin1(test.folderKey), folder);
    }
    SSHTestLogin::runAsThrowawayUser(u"RemoteTransferChild.DISABLED_UnreachedOriginals"_s, user, environment);
    for (const unreachedmove::Case& test : unreachedmove::cases) {
        if (!folders.contains(QString::fromLatin1(test.folderKey)))
            continue;
        SCOPED_TRACE(test.what);
        const QByteArray folder = folders.value(QString::fromLatin1(test.folderKey));
        for (const QByteArray& item : unreachedmove::serverItems)
            EXPECT_EQ(unreachedmove::exists(folder + '/' + item), unreachedmove::staying.contains(item))
                << item.constData();
        FileOps::removeRecursive(folder);
    }
}

TEST(RemoteTransferChild, DISABLED_UnreachedOriginals)
{
    ASSERT_TRUE(isRunningAsChild());
    SSHTestLogin::trustServerKey(SSHTestLogin::keyServer());
    const QString expectedNote =
        u"The originals of what arrived were deleted from the server. 1 items arrived, but their originals stay on "
        u"the server, as its listing cannot show their names: mv2/bad\uFFFDname. “mv2/new\nline.txt” arrived, but "
        u"its original stays on the server, as sftp cannot be given a name with a line break."_s;
    for (const unreachedmove::Case& test : unreachedmove::cases) {
        const QString remote = qEnvironmentVariable(test.folderKey);
        if (remote.isEmpty())
            continue;
        SCOPED_TRACE(test.what);
        const SFTPServer server = unreachedmove::server(test.shell);
        if (!test.shell)
            SSHConnectionSharing::passwords().insert(server.displayName(),
                                                     SSHTestLogin::sshdValue("VOREL_SSHD_PASSWORD"));
        const QString local = TestHome::makeScratchFolder(u"unreached-local-%1"_s.arg(test.shell ? 1 : 0));
        auto center = makeCenter();
        auto job = download(remote, {u"mv1"_s, u"mv2"_s}, local, TransferKind::move, ConflictResolution::skip, server);
        center->appendRemoteJob(job);
        center->startRemoteTransferJobs();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !job->isActive(); }, vorelWaitMilliseconds(30000)));
        EXPECT_EQ(job->status().kind, Kind::finished) << job->status().message.toStdString();
        EXPECT_EQ(job->note(), std::optional<QString>(expectedNote));
        const QByteArray landed = QFile::encodeName(local);
        for (const QByteArray& item : unreachedmove::serverItems) {
            EXPECT_TRUE(unreachedmove::exists(landed + '/' + item)) << "every item arrived: " << item.constData();
            if (!item.endsWith('/')) {
                // Byte-equal: each file holds its own path.
                const int fd = ::open(QByteArray(landed + '/' + item).constData(), O_RDONLY | O_CLOEXEC);
                QByteArray bytes(256, '\0');
                const ssize_t got = fd >= 0 ? ::read(fd, bytes.data(), bytes.size()) : -1;
                if (fd >= 0)
                    ::close(fd);
                EXPECT_EQ(bytes.left(std::max<ssize_t>(got, 0)), item) << item.constData();
            }
        }
        SSHConnectionSharing::stopMaster(server);
    }
}

// sftp and ssh behind scripts that, right before the first run that would
// change something on the server (an sftp batch with "rm", "rmdir",
// "chmod" or "chgrp" lines, or the server's shell given steps inside a
// folder), run `swap` once: another program at work between a road's walk
// or listing and its step.
class SwapBeforeTheStep {
public:
    explicit SwapBeforeTheStep(const QString& swap)
        : folder_(TestHome::makeScratchFolder(u"swap-before-the-step"_s))
        , savedSftp_(SSHPrograms::sftp)
        , savedSsh_(SSHPrograms::ssh)
    {
        const QByteArray mark = QFile::encodeName(folder_ + u"/swapped"_s);
        const QByteArray once = "if [ ! -e '" + mark + "' ] && ";
        const QByteArray then = "; then " + swap.toUtf8() + " && touch '" + mark + "'; fi\n";
        SSHPrograms::sftp = script(u"sftp"_s, "batch=$2\n" + once + "grep -qE '^(rm|rmdir|chmod|chgrp) ' \"$batch\"" + then
                                                  + "exec /usr/bin/sftp \"$@\"\n");
        SSHPrograms::ssh = script(u"ssh"_s, "for last; do :; done\n" + once + "[ \"$last\" = 'sh -s' ]" + then
                                                + "exec /usr/bin/ssh \"$@\"\n");
    }
    ~SwapBeforeTheStep()
    {
        SSHPrograms::sftp = savedSftp_;
        SSHPrograms::ssh = savedSsh_;
    }

    bool swapped() const { return QFile::exists(folder_ + u"/swapped"_s); }

private:
    QString script(const QString& name, const QByteArray& body) const
    {
        const QString path = folder_ + u'/' + name;
        return TestFiles::writeScript(path, body) ? path : QString();
    }

    QString folder_;
    QString savedSftp_;
    QString savedSsh_;
};

// The bytes and mode of each file below a folder, links not followed, as
// lines "path mode bytes".
QStringList filesAndModes(const QString& folder)
{
    QStringList lines;
    for (const QString& path : treeOf(folder)) {
        struct stat st {};
        const QString full = folder + u'/' + path;
        if (::lstat(QFile::encodeName(full).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        QFile file(full);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
        lines.append(path + u' ' + QString::number(st.st_mode & 07777, 8) + u' ' + QString::fromUtf8(bytes));
    }
    return lines;
}

// A road that acts on server items by path after it walked or listed them:
// the recursive delete, the recursive permission change and a download
// move's delete of its originals. top/ holds t.txt and sub/ with a.txt and
// b.txt; victim/ beside it holds a.txt, b.txt and keep.txt. After the walk
// and right before the step, another program replaces top/sub with a link
// to victim: nothing in victim is removed or changed, and the road says what
// it did and what it left (the server runs a shell: each step acts from
// inside the folder it checked, by tools that follow no link).
TEST(RemoteTransferAsUser, AFolderSwappedForALinkAfterTheWalkLeadsNoStepOutsideTheChosenItems)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"RemoteTransferChild.DISABLED_SwappedAfterTheWalk"_s, user);
}

TEST(RemoteTransferChild, DISABLED_SwappedAfterTheWalk)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    SFTPModel::services().readPassword = [](const QString&, QObject*, const SFTPModel::SecretAnswer& answer) {
        answer(std::nullopt);
    };
    struct Road {
        const char* what;
        // Drives the road on `base`/top; what it said.
        std::function<QString(const QString& base)> drive;
        QString said;
        QStringList stays; // the server folder afterwards
    };
    const QStringList victim{u"victim/"_s, u"victim/a.txt"_s, u"victim/b.txt"_s, u"victim/keep.txt"_s};
    const QList<Road> roads{
        {"the recursive delete",
         [&server](const QString& base) -> QString {
             const auto deleted = SFTPTreeWalk::deleteRecursively(entriesFor(base, {u"top"_s}), base, server);
             return deleted ? u"deleted"_s : deleted.error().message;
         },
         u"deleted"_s, victim},
        {"the recursive permission change",
         [](const QString& base) -> QString {
             SFTPModel model;
             SFTPServer at = SSHTestLogin::keyServer();
             at.startPath = base;
             model.setServer(at);
             model.connect();
             EXPECT_TRUE(QTest::qWaitFor([&] { return !model.isBusy() && (model.isConnected() || model.error()); },
                                         vorelWaitMilliseconds(30000)));
             const auto top = std::ranges::find_if(model.entries(), [](const RemoteEntry& e) { return e.name == u"top"_s; });
             if (top == model.entries().cend())
                 return u"not listed: "_s + model.error().value_or(QString());
             QStringList statuses;
             QObject::connect(&model, &RemoteBrowserModel::statusChanged, &model,
                              [&] { statuses.append(model.status().value_or(QString())); });
             model.applyPermissions({*top}, PermissionChange{0700, std::nullopt, PermissionRecursion::files});
             EXPECT_TRUE(QTest::qWaitFor([&] { return !model.isBusy(); }, vorelWaitMilliseconds(30000)));
             // What it said once it was done (the folder is listed again after).
             statuses.removeAll(u"Changing permissions…"_s);
             const QString said = model.error().value_or(statuses.value(0));
             model.disconnect();
             return said;
         },
         u"“top/sub” was replaced by a link after it was read, so its permissions were not changed."_s,
         QStringList{u"top/"_s, u"top/sub"_s, u"top/t.txt"_s} + victim},
        {"a download move's delete of its originals",
         [](const QString& base) -> QString {
             auto center = makeCenter();
             auto job = download(base, {u"top"_s}, TestHome::makeScratchFolder(u"swapped-local"_s), TransferKind::move);
             runToEnd(*center, job);
             return job->status().message + u" | "_s + job->note().value_or(QString());
         },
         u" | The originals of what arrived were deleted from the server. 1 items changed while the move ran and "
         u"stay where they are: top/sub"_s,
         QStringList{u"top/"_s, u"top/sub"_s} + victim},
    };
    int index = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        const QString base = TestHome::makeScratchFolder(u"swapped-%1"_s.arg(index++));
        makeFile(base + u"/top/t.txt"_s, 4, 't');
        makeFile(base + u"/top/sub/a.txt"_s, 4, 'a');
        makeFile(base + u"/top/sub/b.txt"_s, 4, 'b');
        for (const char* name : {"a.txt", "b.txt", "keep.txt"})
            makeFile(base + u"/victim/"_s + QLatin1String(name), 6, name[0]);
        runIn(base, u"chmod 0644 top/t.txt top/sub/*.txt victim/*.txt"_s);
        const QStringList victimBefore = filesAndModes(base + u"/victim"_s);
        const QString said = [&] {
            const SwapBeforeTheStep swap(u"rm -r '"_s + base + u"/top/sub' && ln -s '"_s + base + u"/victim' '"_s
                                         + base + u"/top/sub'"_s);
            const QString words = road.drive(base);
            EXPECT_TRUE(swap.swapped()) << "the road never came to its step: " << words.toStdString();
            return words;
        }();
        EXPECT_EQ(filesAndModes(base + u"/victim"_s), victimBefore) << "nothing outside the chosen items changed";
        EXPECT_EQ(said, road.said);
        EXPECT_EQ(treeOf(base), road.stays);
    }
    SSHConnectionSharing::stopMaster(server);
}

// A download whose server file another program rewrites while it is
// fetched (here once sftp fetched it, before the job looks again): the job
// lists what it fetched once it arrived, fetches again what is listed
// otherwise than when it started, and lands only a copy the listings show
// whole; one that keeps changing fails, named, leaves nothing in its place
// and keeps the older local file of that name. A rewrite of as many bytes
// within the minute sftp's listing shows is seen by the times find gives.
TEST(RemoteTransferAsUser, AServerFileRewrittenWhileItIsFetchedArrivesWholeOrFails)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"RemoteTransferChild.DISABLED_RewrittenWhileFetched"_s, user);
}

TEST(RemoteTransferChild, DISABLED_RewrittenWhileFetched)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    // The first and last bytes of the file rewritten in place, its size kept
    // and its time a minute on (with a part of a second, as this disk dates
    // its files: a whole second would be one a disk that keeps whole
    // seconds gives, not told before its step is over).
    const QString rewrite = u"printf 'NEW' | dd of=big.bin conv=notrunc 2>/dev/null && printf 'END' | dd of=big.bin "
                            u"bs=1 seek=$(( $(stat -c %s big.bin) - 3 )) conv=notrunc 2>/dev/null && "
                            u"touch -d \"@$(( $(stat -c %Y big.bin) + 60 )).5\" big.bin"_s;
    struct Case {
        const char* what;
        TransferKind kind;
        QString change;
        bool everyTime;
        Kind status;
        QString message{};
        QByteArray arrived{}; // big.bin's first and last three bytes in the local folder; empty: the older local file
        bool noShell = false; // the server runs no shell: times to the minute only
    };
    // Rewritten on every fetch: dated `first` after the first fetch, then
    // `second` after the second and the same again after the third (the
    // last), shell arithmetic of "s", the time of the rewrite. The last
    // fetch starts from a time whose step is not over by the server's clock
    // (a whole second two seconds on: no further ahead than a write
    // meanwhile may still date it within that step): its listing alike
    // cannot tell it whole, and no fetch listed alike before it agrees.
    const auto datedOnEveryFetch = [](const QString& first, const QString& second) -> QString {
        return u"echo >> rewrites && n=$(wc -l < rewrites) && printf 'NEW' | dd of=big.bin conv=notrunc 2>/dev/null "
               u"&& s=$(date +%s) && if [ $n -eq 1 ]; then t=$(( "_s
            + first + u" )); elif [ $n -eq 2 ]; then t=$(( "_s + second
            + u" )) && echo $t > held; else t=$(cat held); fi && touch -d @$t big.bin"_s;
    };
    const QString changedOnTheLast = u"“big.bin” could not be downloaded: “big.bin” changed while it was copied."_s;
    const QList<Case> cases{
        {"a copy of a file rewritten once, its time a minute on", TransferKind::copy, rewrite, false, Kind::finished,
         {}, "NEWEND"},
        {"a copy of a file rewritten within its listed minute", TransferKind::copy,
         u"m=$(stat -c %Y big.bin) && printf 'NEW' | dd of=big.bin conv=notrunc 2>/dev/null && "
         u"touch -d @$(( m % 60 > 0 ? m - m % 60 : m + 1 )) big.bin"_s,
         false, Kind::finished, {}, "NEWggg"},
        {"a move of a file rewritten once", TransferKind::move, rewrite, false, Kind::finished, {}, "NEWEND"},
        {"a copy of a file rewritten on every fetch, its time a minute on each time", TransferKind::copy,
         u"echo >> rewrites && printf 'NEW' | dd of=big.bin conv=notrunc 2>/dev/null && "
         u"touch -d \"@$(( $(date +%s) + 60 * $(wc -l < rewrites) ))\" big.bin"_s,
         true, Kind::failed, changedOnTheLast},
        {"a copy of a file rewritten on every fetch, the last time to a whole second not over",
         TransferKind::copy, datedOnEveryFetch(u"s - 10"_s, u"s + 2"_s), true, Kind::failed, changedOnTheLast},
        {"no shell: a copy of a file rewritten on every fetch, the last time in a minute not over",
         TransferKind::copy, datedOnEveryFetch(u"s - 120"_s, u"s - s % 60"_s), true, Kind::failed, changedOnTheLast,
         {}, true},
    };
    int index = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const QString remote = TestHome::makeScratchFolder(u"rewritten-remote-%1"_s.arg(index));
        const QString local = TestHome::makeScratchFolder(u"rewritten-local-%1"_s.arg(index++));
        makeFile(remote + u"/big.bin"_s, 3 << 20, 'g');
        makeFile(local + u"/big.bin"_s, 5, 'o'); // the older local file, replaced only by a whole copy
        const QString marks = TestHome::makeScratchFolder(u"rewritten-marks"_s);
        const SFTPProgramOverride wrapped(wrappedSftp(
            {},
            u"if grep -q '^get ' \"$batch\" && { "_s + (test.everyTime ? u"true"_s : u"[ ! -e '"_s + marks + u"/done' ]"_s)
                + u"; }; then touch '"_s + marks + u"/done' && cd '"_s + remote + u"' && "_s + test.change + u"; fi"_s,
            u"batch=$2"_s));
        const QString savedSSH = SSHPrograms::ssh;
        if (test.noShell) {
            // The rewrites within one minute: none crosses into the next.
            VOREL_WAIT_UNTIL(QTime::currentTime().second() < 40, 30000);
            SSHPrograms::ssh = u"/bin/false"_s;
        }
        auto center = makeCenter();
        auto job = download(remote, {u"big.bin"_s}, local, test.kind, ConflictResolution::replace);
        runToEnd(*center, job);
        SSHPrograms::ssh = savedSSH;

        EXPECT_EQ(job->status().kind, test.status) << job->status().message.toStdString();
        EXPECT_EQ(job->status().message, test.message);
        const QByteArray there = TestFiles::readFile(local + u"/big.bin"_s);
        if (test.arrived.isEmpty()) {
            EXPECT_EQ(there, "ooooo") << "the older local file stays";
        } else {
            EXPECT_EQ(there.size(), 3 << 20);
            EXPECT_EQ(there.first(3) + there.last(3), test.arrived);
        }
        EXPECT_FALSE(holdsStaging(local));
        EXPECT_EQ(namesIn(remote).contains(u"big.bin"_s), test.kind == TransferKind::copy)
            << "a move deletes the original of a whole copy only";
    }
    SSHConnectionSharing::stopMaster(server);
}

// A server file no one writes, dated ahead of this computer's clock (a
// camera's clock, an archive from another machine), arrives whole. Where
// the server runs a shell, find's time is judged by the server's own clock,
// printed by the same run: a write meanwhile would date it earlier, so the
// one fetch is told whole and a move deletes the original. Without a shell,
// sftp's minute tells nothing so near now: a second fetch that holds the
// same bytes confirms the first, and a move keeps the original, named. A
// file written days before costs one fetch; Cancel during the confirming
// fetch lands nothing.
TEST(RemoteTransferAsUser, AServerFileDatedAheadOfOurClockArrivesWhole)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"RemoteTransferChild.DISABLED_DatedAhead"_s, user);
}

TEST(RemoteTransferChild, DISABLED_DatedAhead)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    const QString keptUntold = tooRecentlyToTell + u"big.bin"_s;
    struct Case {
        const char* what;
        TransferKind kind;
        bool noShell;
        int dated;   // seconds from now, in whole seconds
        int fetches; // sftp runs that fetched big.bin
        Kind status = Kind::finished;
        std::optional<QString> note{};
        bool cancelOnTheSecondFetch = false;
    };
    const QList<Case> cases{
        {"a copy of a file an hour ahead", TransferKind::copy, false, 3600, 1},
        {"a move of a file an hour ahead", TransferKind::move, false, 3600, 1, Kind::finished, deletedFromServer},
        {"no shell: a copy of a file an hour ahead", TransferKind::copy, true, 3600, 2},
        {"no shell: a move of a file an hour ahead", TransferKind::move, true, 3600, 2, Kind::finished, keptUntold},
        {"no shell: a copy of a file two days old", TransferKind::copy, true, -2 * 86400, 1},
        {"no shell: Cancel during the confirming fetch", TransferKind::copy, true, 3600, 2, Kind::cancelled, {},
         true},
    };
    int index = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const QString remote = TestHome::makeScratchFolder(u"ahead-remote-%1"_s.arg(index));
        const QString local = TestHome::makeScratchFolder(u"ahead-local-%1"_s.arg(index++));
        const QString marks = TestHome::makeScratchFolder(u"ahead-marks"_s);
        makeFile(remote + u"/big.bin"_s, 3 << 20, 'g');
        runIn(remote, u"touch -d @$(( $(date +%s) + %1 )) big.bin"_s.arg(test.dated));
        makeFile(local + u"/big.bin"_s, 5, 'o'); // the older local file, replaced only by a whole copy
        // Counts the fetches; the one to cancel waits until the test did.
        const SFTPProgramOverride wrapped(wrappedSftp(
            {}, {},
            u"batch=$2; if grep -q '^get ' \"$batch\"; then echo >> '%1/gets'; "_s.arg(marks)
                + (test.cancelOnTheSecondFetch
                       ? u"if [ $(wc -l < '%1/gets') -eq 2 ]; then touch '%1/second'; "
                         u"while [ ! -e '%1/cancelled' ]; do sleep 0.05; done; fi; "_s.arg(marks)
                       : QString())
                + u"fi"_s));
        const QString savedSSH = SSHPrograms::ssh;
        if (test.noShell)
            SSHPrograms::ssh = u"/bin/false"_s;
        auto center = makeCenter();
        auto job = download(remote, {u"big.bin"_s}, local, test.kind, ConflictResolution::replace);
        center->appendRemoteJob(job);
        center->startRemoteTransferJobs();
        if (test.cancelOnTheSecondFetch) {
            VOREL_WAIT_UNTIL(QFileInfo::exists(marks + u"/second"_s) || !job->isActive());
            job->cancel();
            QFile(marks + u"/cancelled"_s).open(QIODevice::WriteOnly);
        }
        VOREL_WAIT_UNTIL(!job->isActive());
        SSHPrograms::ssh = savedSSH;

        EXPECT_EQ(job->status().kind, test.status) << job->status().message.toStdString();
        EXPECT_EQ(job->note(), test.note);
        EXPECT_EQ(TestFiles::readFile(marks + u"/gets"_s).size(), test.fetches) << "fetches";
        const QByteArray there = TestFiles::readFile(local + u"/big.bin"_s);
        if (test.status == Kind::finished) {
            EXPECT_EQ(there, QByteArray(3 << 20, 'g')) << "it arrived whole";
        } else {
            EXPECT_EQ(there, "ooooo") << "nothing unconfirmed lands: the older local file stays";
        }
        EXPECT_FALSE(holdsStaging(local));
        EXPECT_EQ(namesIn(remote).contains(u"big.bin"_s), test.note != deletedFromServer);
        QFile::remove(marks + u"/gets"_s);
    }
    SSHConnectionSharing::stopMaster(server);
}

// What the user sees of a download is a copy from the server into the
// folder: Undo trashes what arrived (Redo brings it back) and never moves it
// into a hidden staging folder, and the activity log names the server
// places, not the staging folder.
TEST(RemoteTransferAsUser, ADownloadIsUndoneAndLoggedAsACopyFromTheServer)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"RemoteTransferChild.DISABLED_DownloadUndo"_s, user);
}

TEST(RemoteTransferChild, DISABLED_DownloadUndo)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    const QString remote = TestHome::makeScratchFolder(u"remote-undo"_s);
    const QString local = TestHome::makeScratchFolder(u"local-undo"_s);
    makeServerTree(remote);

    struct Case {
        const char* what;
        TransferKind kind;
        QStringList names;
        qsizetype removedChanges; // "remote" changes after the copies
    };
    const QList<Case> cases{
        {"a copy of a file and a folder", TransferKind::copy, {u"one.bin"_s, u"tree [1]"_s}, 0},
        {"a clean move of a file", TransferKind::move, {u"abc"_s}, 1},
    };
    UndoHistory& undo = FileUndo::shared().manager();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const qsizetype recordsBefore = ActivityLog::shared().records().size();
        auto center = makeCenter();
        auto job = download(remote, test.names, local, test.kind);
        runToEnd(*center, job);
        ASSERT_EQ(job->status().kind, Kind::finished) << job->status().message.toStdString();
        VOREL_WAIT_UNTIL(center->jobs().isEmpty() || !center->jobs().first()->isActive());
        for (const QString& name : test.names)
            EXPECT_TRUE(QFileInfo::exists(local + u'/' + name)) << name.toStdString();

        ASSERT_EQ(ActivityLog::shared().records().size(), recordsBefore + 1);
        const ActivityRecord record = ActivityLog::shared().records().last();
        ASSERT_EQ(record.changes.size(), test.names.size() + test.removedChanges);
        QStringList sources;
        QStringList copies;
        for (qsizetype i = 0; i < test.names.size(); ++i) {
            EXPECT_EQ(record.changes[i].kind, ActivityRecord::Change::Kind::copied);
            sources.append(record.changes[i].from.value_or(QString()));
            copies.append(record.changes[i].to.value_or(QString()));
        }
        QStringList expectedSources;
        QStringList expectedCopies;
        for (const QString& name : test.names) {
            expectedSources.append(server.displayName() + u':' + remote + u'/' + name);
            expectedCopies.append(local + u'/' + name);
        }
        sources.sort();
        copies.sort();
        expectedSources.sort();
        expectedCopies.sort();
        EXPECT_EQ(sources, expectedSources);
        EXPECT_EQ(copies, expectedCopies);
        for (qsizetype i = test.names.size(); i < record.changes.size(); ++i)
            EXPECT_EQ(record.changes[i].kind, ActivityRecord::Change::Kind::remote);

        // The Activity window's list follows every Undo and Redo: "Undone"
        // after an Undo, the Undo button again after a Redo.
        ActivityLogView activity(ActivityLog::shared(), std::nullopt);
        const auto rowShows = [&](const char* part) {
            for (int i = 0; i < activity.list()->count(); ++i)
                if (QWidget* row = activity.list()->itemWidget(activity.list()->item(i));
                    row && row->objectName() == record.id.toString(QUuid::WithoutBraces))
                    return row->findChild<QWidget*>(QString::fromLatin1(part)) != nullptr;
            return false;
        };
        EXPECT_TRUE(rowShows("undo"));

        ASSERT_TRUE(undo.canUndo());
        EXPECT_EQ(undo.undoActionName(), u"Download"_s);
        undo.undo();
        for (const QString& name : test.names)
            EXPECT_FALSE(QFileInfo::exists(local + u'/' + name)) << name.toStdString();
        EXPECT_TRUE(namesIn(local).isEmpty()) << "nothing hidden stays behind: " << namesIn(local).join(u", "_s).toStdString();
        EXPECT_TRUE(ActivityLog::shared().records().last().undone);
        VOREL_WAIT_UNTIL(rowShows("undone") && !rowShows("undo"));

        ASSERT_TRUE(undo.canRedo());
        undo.redo();
        for (const QString& name : test.names)
            EXPECT_TRUE(QFileInfo::exists(local + u'/' + name)) << name.toStdString();
        EXPECT_FALSE(holdsStaging(local));
        EXPECT_FALSE(ActivityLog::shared().records().last().undone) << "redone";
        EXPECT_FALSE(ActivityLog::shared().store().load().last().undone) << "redone in the file too";
        VOREL_WAIT_UNTIL(rowShows("undo") && !rowShows("undone"));
        undo.undo();
        EXPECT_TRUE(namesIn(local).isEmpty());
        EXPECT_TRUE(ActivityLog::shared().records().last().undone);
        VOREL_WAIT_UNTIL(rowShows("undone") && !rowShows("undo"));
    }
    SSHConnectionSharing::stopMaster(server);
}

// ---- uploads -------------------------------------------------------------

struct UploadCase {
    const char* what = "";
    QStringList sources{};     // relative to the local folder
    QString readOnlyFolder{};  // a local folder closed for changes after the files were made
    QStringList oddities{};    // made in each folder source: "link" (to inside.txt), "pipe" (a FIFO),
                               // "line break" (an empty file "bad\nname"), "unreadable" (an
                               // empty file "closed.txt" no one may read, sent before the others)
    TransferKind kind = TransferKind::copy;
    Kind status = Kind::finished;
    QString message{};
    std::optional<QString> note{};
    QStringList trashed{};     // sources expected in the Trash
    QStringList trashedInside{}; // items inside a folder source expected in the Trash (the folder stays)
    QStringList onServer{};    // files on the server before the upload, below the remote folder
};

QStringList trashListing()
{
    ProcessSpec spec;
    spec.program = u"trash-list"_s;
    return QString::fromUtf8(ProcessRunner::run(spec).standardOutput).split(u'\n', Qt::SkipEmptyParts);
}

TEST(RemoteTransferAsUser, UploadsStageOnTheServerAndMovesTrashTheOriginals)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"RemoteTransferChild.DISABLED_Uploads"_s, user);
}

TEST(RemoteTransferChild, DISABLED_Uploads)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);

    const QList<UploadCase> cases{
        {.what = "three files and a folder with awkward names, copied",
         .sources = {u"x one.txt"_s, u"quote's \"2\".txt"_s, u"glob[1]*?.txt"_s, u"folder"_s}},
        {.what = "a move puts the originals in the Trash",
         .sources = {u"m1.txt"_s, u"m2 folder"_s},
         .kind = TransferKind::move,
         .note = movedToTrash,
         .trashed = {u"m1.txt"_s, u"m2 folder"_s}},
        {.what = "a move with an item that cannot go to the Trash",
         .sources = {u"free.txt"_s, u"closed/stuck.txt"_s},
         .readOnlyFolder = u"closed"_s,
         .kind = TransferKind::move,
         .status = Kind::failed,
         .message = u"Uploaded, but these could not be moved to the Trash: stuck.txt. You don’t have permission to "
                    u"add, rename or delete items in the folder “<local>/closed”."_s,
         .trashed = {u"free.txt"_s}},
        {.what = "a move of a folder holding a link and a FIFO, which sftp passes over, trashes the rest",
         .sources = {u"m3.txt"_s, u"odd folder"_s},
         .oddities = {u"link"_s, u"pipe"_s},
         .kind = TransferKind::move,
         .note = arrivedTrashed + u"2 items were not uploaded and stay where they are: odd folder/link, "
                                  u"odd folder/pipe"_s,
         .trashed = {u"m3.txt"_s},
         .trashedInside = {u"odd folder/deeper"_s, u"odd folder/inside.txt"_s}},
        {.what = "a move of a folder holding a name with a line break sends the rest and names it",
         .sources = {u"m5.txt"_s, u"broken folder"_s},
         .oddities = {u"line break"_s},
         .kind = TransferKind::move,
         .note = arrivedTrashed + u"1 items were not uploaded and stay where they are: broken folder/bad\nname"_s,
         .trashed = {u"m5.txt"_s},
         .trashedInside = {u"broken folder/deeper"_s, u"broken folder/inside.txt"_s}},
        {.what = "a move of a folder holding a file no one may read: that file fails alone, the rest go",
         .sources = {u"locked folder"_s, u"m6.txt"_s},
         .oddities = {u"unreadable"_s},
         .kind = TransferKind::move,
         .status = Kind::failed,
         .message = u"The file “locked folder/closed.txt” couldn’t be opened because you don’t have permission to "
                    u"view it."_s,
         .note = u"Nothing was moved to the Trash."_s},
        {.what = "a file no one may read that would replace a server file fails alone: the server's file stays "
                 "and nothing is set aside for it",
         .sources = {u"merged folder"_s, u"m7.txt"_s},
         .oddities = {u"unreadable"_s},
         .status = Kind::failed,
         .message = u"The file “merged folder/closed.txt” couldn’t be opened because you don’t have permission to "
                    u"view it."_s,
         .onServer = {u"merged folder/closed.txt"_s}},
        {.what = "a move of a chosen link to a folder, which is never sent, trashes the rest",
         .sources = {u"m4.txt"_s, u"folder link"_s},
         .kind = TransferKind::move,
         .note = arrivedTrashed + u"1 items were not uploaded and stay where they are: folder link"_s,
         .trashed = {u"m4.txt"_s}},
    };
    int index = 0;
    for (const UploadCase& test : cases) {
        SCOPED_TRACE(test.what);
        const QString remote = TestHome::makeScratchFolder(u"up-remote-%1"_s.arg(index));
        const QString local = TestHome::makeScratchFolder(u"up-local-%1"_s.arg(index));
        ++index;
        QStringList paths;
        qint64 total = 0;
        for (const QString& source : test.sources) {
            const QString path = local + u'/' + source;
            paths.append(path);
            // A source named "… link" is a link to a folder beside the sources.
            if (source.endsWith(u" link"_s)) {
                makeFile(local + u"/linked folder/inside.txt"_s, 5000);
                ASSERT_EQ(::symlink("linked folder", QFile::encodeName(path).constData()), 0);
                continue;
            }
            // Below 10,000 bytes sftp's meter shows exact byte counts.
            if (source.endsWith(u".txt"_s)) {
                makeFile(path, 1000 * (paths.size() + 4));
                total += 1000 * (paths.size() + 4);
            } else {
                makeFile(path + u"/inside.txt"_s, 5000);
                makeFile(path + u"/deeper/more.txt"_s, 6000);
                total += 11000;
                const auto inside = [&](const char* name) {
                    return QFile::encodeName(path + u'/' + QLatin1String(name));
                };
                if (test.oddities.contains(u"link"_s)) {
                    ASSERT_EQ(::symlink("inside.txt", inside("link").constData()), 0);
                }
                if (test.oddities.contains(u"pipe"_s)) {
                    ASSERT_EQ(::mkfifo(inside("pipe").constData(), 0644), 0);
                }
                if (test.oddities.contains(u"line break"_s))
                    makeFile(path + u"/bad\nname"_s, 0);
                if (test.oddities.contains(u"unreadable"_s)) {
                    makeFile(path + u"/closed.txt"_s, 0);
                    ASSERT_EQ(::chmod(inside("closed.txt").constData(), 0), 0);
                }
            }
        }
        if (!test.readOnlyFolder.isEmpty()) {
            ASSERT_EQ(::chmod(QFile::encodeName(local + u'/' + test.readOnlyFolder).constData(), 0555), 0);
        }
        for (const QString& file : test.onServer)
            makeFile(remote + u'/' + file, 300, 't');

        auto center = makeCenter();
        auto job = upload(paths, remote, test.kind);
        int serverChanges = 0;
        job->onServerChanged = [&] { ++serverChanges; };
        runToEnd(*center, job);
        VOREL_WAIT_UNTIL(job->bytesTotal().has_value());

        EXPECT_EQ(job->status().kind, test.status) << job->status().message.toStdString();
        EXPECT_EQ(job->status().message, QString(test.message).replace(u"<local>"_s, local));
        EXPECT_EQ(job->note(), test.note);
        EXPECT_EQ(serverChanges, 1);
        EXPECT_EQ(job->bytesTotal(), std::optional<int64_t>(total));
        EXPECT_EQ(job->bytesDone(), total) << "the finished files' bytes plus the last file's last";
        QStringList arrived;
        for (const QString& source : test.sources)
            if (!source.endsWith(u" link"_s))
                arrived.append(QFileInfo(source).fileName());
        arrived.sort();
        EXPECT_EQ(namesIn(remote), arrived) << "no staging names and no kept-items folder left on the server";
        for (const QString& source : test.sources)
            if (!source.endsWith(u".txt"_s) && !source.endsWith(u" link"_s)) {
                QStringList tree{u"deeper/"_s, u"deeper/more.txt"_s, u"inside.txt"_s};
                for (const QString& file : test.onServer)
                    if (file.startsWith(source + u'/'))
                        tree.append(file.mid(source.size() + 1));
                tree.sort();
                EXPECT_EQ(treeOf(remote + u'/' + source), tree) << source.toStdString();
            }
        for (const QString& file : test.onServer)
            EXPECT_EQ(QFileInfo(remote + u'/' + file).size(), 300) << "the server's own " << file.toStdString();
        const QStringList listing = trashListing();
        for (const QString& source : test.sources + test.trashedInside) {
            const bool trashed = test.trashed.contains(source) || test.trashedInside.contains(source);
            EXPECT_EQ(QFileInfo::exists(local + u'/' + source), !trashed) << source.toStdString();
            EXPECT_EQ(std::any_of(listing.cbegin(), listing.cend(),
                                  [&](const QString& line) { return line.endsWith(u' ' + local + u'/' + source); }),
                      trashed)
                << source.toStdString();
        }
        if (!test.readOnlyFolder.isEmpty())
            ::chmod(QFile::encodeName(local + u'/' + test.readOnlyFolder).constData(), 0755);
    }
    SSHConnectionSharing::stopMaster(server);
}

// A failed upload's Try Again, from its card, treats what arrived as
// existing: the server's copy of an item that arrived is set aside.
TEST(RemoteTransferAsUser, TryAgainAfterAFailedUploadKeepsTheServersCopyAside)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"RemoteTransferChild.DISABLED_TryAgain"_s, user);
}

TEST(RemoteTransferChild, DISABLED_TryAgain)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    const QString remote = TestHome::makeScratchFolder(u"remote"_s);
    const QString local = TestHome::makeScratchFolder(u"local"_s);
    makeFile(local + u"/a.txt"_s, 1000, 'a');
    makeFile(local + u"/locked.txt"_s, 2000, 'l');
    makeFile(local + u"/c.txt"_s, 3000, 'c');
    ASSERT_EQ(::chmod(QFile::encodeName(local + u"/locked.txt"_s).constData(), 0), 0);

    auto center = makeCenter();
    auto job = upload({local + u"/a.txt"_s, local + u"/locked.txt"_s, local + u"/c.txt"_s}, remote,
                      TransferKind::move);
    runToEnd(*center, job);
    ASSERT_EQ(job->status().kind, Kind::failed);
    EXPECT_EQ(job->status().message,
              u"The file “locked.txt” couldn’t be opened because you don’t have permission to view it."_s);
    EXPECT_EQ(job->note(), std::optional<QString>(u"Nothing was moved to the Trash."_s));
    EXPECT_EQ(namesIn(remote), (QStringList{u"a.txt"_s, u"c.txt"_s})) << "the file that cannot be read fails alone";
    EXPECT_EQ(namesIn(local), (QStringList{u"a.txt"_s, u"c.txt"_s, u"locked.txt"_s}));

    ASSERT_EQ(::chmod(QFile::encodeName(local + u"/locked.txt"_s).constData(), 0644), 0);
    RemoteTransferCard card(job, *center);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    EXPECT_TRUE(labelText(&card, u"status"_s).endsWith(u"Nothing was moved to the Trash."_s));
    click(&card, u"Try Again"_s);
    ASSERT_EQ(center->remoteJobs().size(), 1);
    auto fresh = std::dynamic_pointer_cast<RemoteTransferJob>(center->remoteJobs().first());
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh->id(), job->id());
    VOREL_WAIT_UNTIL(!fresh->isActive());
    EXPECT_EQ(fresh->status().kind, Kind::finished) << fresh->status().message.toStdString();
    // Only the items that arrived count as existing; the one that did not
    // is sent as a new one.
    EXPECT_EQ(fresh->existing(), (QSet<QString>{u"a.txt"_s, u"c.txt"_s}));
    EXPECT_EQ(fresh->note(), std::optional<QString>(movedToTrash));
    EXPECT_EQ(namesIn(remote), (QStringList{u".vorel-replaced"_s, u"a.txt"_s, u"c.txt"_s, u"locked.txt"_s}));
    const QStringList aside = treeOf(remote + u"/.vorel-replaced"_s);
    ASSERT_EQ(aside.size(), 3) << aside.join(u", "_s).toStdString();
    EXPECT_TRUE(aside[1].endsWith(u"/a.txt"_s)) << aside[1].toStdString();
    EXPECT_TRUE(aside[2].endsWith(u"/c.txt"_s)) << aside[2].toStdString();
    EXPECT_TRUE(namesIn(local).isEmpty());

    // Nothing to retry for a finished job.
    EXPECT_EQ(fresh->retryJob(), nullptr);
    SSHConnectionSharing::stopMaster(server);
}

// A move whose upload arrived while the Trash refused the originals (their
// folder takes no new entries) says why, and its Try Again sends nothing
// again: it puts in the Trash only the originals that stayed, each while it
// is still what went up; one changed since stays and is named.
TEST(RemoteTransferAsUser, TryAgainAfterTheTrashRefusedTrashesOnlyWhatStayed)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"RemoteTransferChild.DISABLED_TryAgainTrash"_s, user);
}

TEST(RemoteTransferChild, DISABLED_TryAgainTrash)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    const struct {
        const char* what;
        bool opened;          // the folder takes entries again before Try Again
        QString changed;      // an original written to before Try Again
        Kind status;          // the retry's end
        QString message;      // failed only; "<folder>" stands for the read-only folder
        std::optional<QString> note;
        QStringList stay;     // the originals still in the folder afterwards
    } cases[] = {
        {"the folder takes entries again", true, {}, Kind::finished, {}, movedToTrash, {}},
        {"an original was changed since", true, u"k2.txt"_s, Kind::finished, {},
         arrivedTrashed + u"1 items changed while the move ran and stay where they are: k2.txt"_s, {u"k2.txt"_s}},
        {"the folder still takes no new entries", false, {}, Kind::failed,
         u"Uploaded, but these could not be moved to the Trash: k1.txt, k2.txt. You don’t have permission to add, "
         u"rename or delete items in the folder “<folder>”."_s,
         std::nullopt, {u"k1.txt"_s, u"k2.txt"_s}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString remote = TestHome::makeScratchFolder(u"trash-remote-%1"_s.arg(index));
        const QString folder = TestHome::makeScratchFolder(u"trash-local-%1"_s.arg(index++)) + u"/ro"_s;
        makeFile(folder + u"/k1.txt"_s, 1000, '1');
        makeFile(folder + u"/k2.txt"_s, 2000, '2');
        const QByteArray encoded = QFile::encodeName(folder);
        ASSERT_EQ(::chmod(encoded.constData(), 0555), 0);
        const QString refused = u"Uploaded, but these could not be moved to the Trash: k1.txt, k2.txt. You don’t have "
                                u"permission to add, rename or delete items in the folder “"_s
                              + folder + u"”."_s;

        auto center = makeCenter();
        auto job = upload({folder + u"/k1.txt"_s, folder + u"/k2.txt"_s}, remote, TransferKind::move);
        int serverChanges = 0;
        job->onServerChanged = [&] { ++serverChanges; };
        runToEnd(*center, job);
        ASSERT_EQ(job->status().kind, Kind::failed);
        EXPECT_EQ(job->status().message, refused);
        EXPECT_EQ(namesIn(remote), (QStringList{u"k1.txt"_s, u"k2.txt"_s}));

        if (!c.changed.isEmpty()) {
            QFile file(folder + u'/' + c.changed);
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write("more");
        }
        if (c.opened) {
            ASSERT_EQ(::chmod(encoded.constData(), 0755), 0);
        }
        RemoteTransferCard card(job, *center);
        card.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
        EXPECT_EQ(wholeLabelText(&card, u"status"_s), refused);
        click(&card, u"Try Again"_s);
        ASSERT_EQ(center->remoteJobs().size(), 1);
        auto fresh = std::dynamic_pointer_cast<RemoteTransferJob>(center->remoteJobs().first());
        ASSERT_NE(fresh, nullptr);
        EXPECT_NE(fresh->id(), job->id());
        VOREL_WAIT_UNTIL(!fresh->isActive());
        EXPECT_EQ(fresh->status().kind, c.status) << fresh->status().message.toStdString();
        EXPECT_EQ(fresh->status().message, QString(c.message).replace(u"<folder>"_s, folder));
        EXPECT_EQ(fresh->note(), c.note);
        // Nothing went up again: the server holds the first run's copies and
        // nothing set aside.
        EXPECT_EQ(namesIn(remote), (QStringList{u"k1.txt"_s, u"k2.txt"_s}));
        EXPECT_EQ(serverChanges, 1);
        EXPECT_EQ(namesIn(folder), c.stay);
        const QStringList listing = trashListing();
        for (const QString& name : {u"k1.txt"_s, u"k2.txt"_s})
            EXPECT_EQ(std::any_of(listing.cbegin(), listing.cend(),
                                  [&](const QString& line) { return line.endsWith(u' ' + folder + u'/' + name); }),
                      !c.stay.contains(name))
                << name.toStdString();
        ::chmod(encoded.constData(), 0755);
    }
    SSHConnectionSharing::stopMaster(server);
}

// A folder the server holds too is merged: every replaced file is kept, and
// what the upload leaves out is named in the note.
TEST(RemoteTransferAsUser, ReplacingAFolderKeepsEveryOriginal)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"RemoteTransferChild.DISABLED_ReplacingAFolder"_s, user);
}

TEST(RemoteTransferChild, DISABLED_ReplacingAFolder)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    const QString remote = TestHome::makeScratchFolder(u"remote"_s);
    FolderReplaceCase::makeServerSide(remote);
    const QString local = TestHome::makeScratchFolder(u"local"_s);
    const QString docs = FolderReplaceCase::makeLocalSide(local);
    ASSERT_EQ(::symlink("n.txt", QFile::encodeName(docs + u"/newsub/link"_s).constData()), 0);

    auto center = makeCenter();
    auto job = upload({docs}, remote, TransferKind::copy);
    runToEnd(*center, job);
    EXPECT_EQ(job->status().kind, Kind::finished) << job->status().message.toStdString();
    EXPECT_EQ(job->note(), std::optional<QString>(u"1 items were not uploaded: docs/newsub/link"_s));
    FolderReplaceCase::expectReplaced(remote);
    SSHConnectionSharing::stopMaster(server);
}

// A new folder of many files goes up in shares, several sftp runs at once;
// it still takes its name only with every file in it, as one "put -r -p".
TEST(RemoteTransferAsUser, AFolderOfManyFilesGoesUpInSharesAndTakesItsNameOnlyWhole)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"RemoteTransferChild.DISABLED_FolderInShares"_s, user);
}

TEST(RemoteTransferChild, DISABLED_FolderInShares)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    struct Case {
        const char* what;
        QString unreadable{}; // a file below the folder no one may read
        TransferKind kind = TransferKind::copy;
    };
    const Case cases[] = {
        {"every file arrives, with the folder's mode and the times of the folder and all in it", {}, TransferKind::move},
    };
    int index = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const QString remote = TestHome::makeScratchFolder(u"shares-remote-%1"_s.arg(index));
        const QString local = TestHome::makeScratchFolder(u"shares-local-%1"_s.arg(index));
        ++index;
        // 50 files at the top and five subfolders of 100: more than two shares' worth.
        const QString folder = local + u"/many"_s;
        for (int i = 0; i < 50; ++i)
            makeFile(folder + u"/top-%1.txt"_s.arg(i), 100);
        for (int sub = 0; sub < 5; ++sub)
            for (int i = 0; i < 100; ++i)
                makeFile(folder + u"/sub %1/file-%2.txt"_s.arg(sub).arg(i), 100);
        // Times in the past, to the second, on files and folders at each
        // level (the top folder last: its entries are made).
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QList<std::pair<QString, qint64>> dated = {{u"/sub 1/file-7.txt"_s, now - 86400 * 5 - 17},
                                                        {u"/top-3.txt"_s, now - 86400 * 4 - 29},
                                                        {u"/sub 1"_s, now - 86400 * 3 - 41},
                                                        {u""_s, now - 86400 * 2 - 53}};
        for (const auto& [path, seconds] : dated) {
            const timespec times[2] = {{seconds, 0}, {seconds, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder + path).constData(), times, 0), 0);
        }
        // Not the server's default mode, and open to this user: the server's sftp runs as another.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0705), 0);
        if (!test.unreadable.isEmpty()) {
            ASSERT_EQ(::chmod(QFile::encodeName(folder + u'/' + test.unreadable).constData(), 0), 0);
        }

        auto center = makeCenter();
        auto job = upload({folder}, remote, test.kind);
        runToEnd(*center, job);
        if (test.unreadable.isEmpty()) {
            EXPECT_EQ(job->status().kind, Kind::finished) << job->status().message.toStdString();
            EXPECT_EQ(job->note(), std::optional<QString>(movedToTrash));
            EXPECT_EQ(namesIn(remote), QStringList{u"many"_s});
            const QString arrived = remote + u"/many"_s;
            EXPECT_EQ(treeOf(arrived).size(), 555);
            EXPECT_EQ(fileBytesIn(arrived), 55000);
            EXPECT_EQ(job->bytesDone(), 55000);
            struct stat info {};
            ASSERT_EQ(::stat(QFile::encodeName(arrived).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0705u);
            for (const auto& [path, seconds] : dated)
                EXPECT_EQ(QFileInfo(arrived + path).lastModified().toSecsSinceEpoch(), seconds) << "many" << path.toStdString();
            EXPECT_FALSE(QFileInfo::exists(folder));
        } else {
            EXPECT_EQ(job->status().kind, Kind::failed);
            EXPECT_TRUE(job->status().message.contains(u"file-7.txt"_s)) << job->status().message.toStdString();
            EXPECT_EQ(job->note(), std::optional<QString>(u"Nothing was moved to the Trash."_s));
            EXPECT_TRUE(namesIn(remote).isEmpty()) << "no staging folder stays: " << namesIn(remote).join(u", "_s).toStdString();
            EXPECT_EQ(treeOf(folder).size(), 555);
        }
    }
    SSHConnectionSharing::stopMaster(server);
}

// ---- the queue and the card ---------------------------------------------

TEST(RemoteTransferAsUser, TheQueueKeepsThePerServerLimitAndCancelsInEveryPhase)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"RemoteTransferChild.DISABLED_Queue"_s, user);
}

TEST(RemoteTransferChild, DISABLED_Queue)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    const QString remote = TestHome::makeScratchFolder(u"remote"_s);
    makeServerTree(remote);

    // The per-server limit: with 1 the second job waits, with 2 both run.
    for (const int limit : {1, 2}) {
        SCOPED_TRACE(limit);
        UserDefaults::standard().setInt(OperationCenter::remotePerServerKey, limit);
        auto center = makeCenter();
        const QString local = TestHome::makeScratchFolder(u"limit-%1"_s.arg(limit));
        auto first = download(remote, {u"one.bin"_s}, local, TransferKind::copy);
        auto second = download(remote, {u"abc"_s}, local, TransferKind::copy);
        std::optional<QDateTime> firstEnded;
        QObject::connect(first.get(), &AbstractRemoteTransferJob::changed, [&] {
            if (!first->isActive() && !firstEnded)
                firstEnded = QDateTime::currentDateTimeUtc();
        });
        center->appendRemoteJob(first);
        center->appendRemoteJob(second);
        center->startRemoteTransferJobs();
        EXPECT_EQ(first->status().kind, Kind::running);
        EXPECT_EQ(second->status().kind, limit == 1 ? Kind::queued : Kind::running);
        VOREL_WAIT_UNTIL(!first->isActive() && !second->isActive());
        EXPECT_EQ(first->status().kind, Kind::finished);
        EXPECT_EQ(second->status().kind, Kind::finished);
        if (limit == 1) {
            ASSERT_TRUE(firstEnded && second->startedAt());
            EXPECT_GE(*second->startedAt(), *firstEnded);
        }
        EXPECT_EQ(namesIn(local), (QStringList{u"abc"_s, u"one.bin"_s}));
        // Cleanly ended jobs leave the list by themselves.
        VOREL_WAIT_UNTIL(center->remoteJobs().isEmpty());
    }

    // A queued job is cancelled at once, without a note, and never starts.
    UserDefaults::standard().setInt(OperationCenter::remotePerServerKey, 1);
    {
        auto center = makeCenter();
        const QString local = TestHome::makeScratchFolder(u"queued"_s);
        auto first = download(remote, {u"one.bin"_s}, local, TransferKind::copy);
        auto second = download(remote, {u"abc"_s}, local, TransferKind::copy);
        center->appendRemoteJob(first);
        center->appendRemoteJob(second);
        center->startRemoteTransferJobs();
        second->cancel();
        EXPECT_EQ(second->status().kind, Kind::cancelled);
        EXPECT_EQ(second->note(), std::nullopt);
        VOREL_WAIT_UNTIL(!first->isActive());
        EXPECT_EQ(second->status().kind, Kind::cancelled);
        EXPECT_FALSE(second->startedAt().has_value());
        EXPECT_EQ(namesIn(local), QStringList{u"one.bin"_s});
        EXPECT_EQ(second->retryJob()->status().kind, Kind::queued);
    }

    // Cancelling a download move while its local move waits in the local
    // queue cancels that job too and leaves nothing behind.
    {
        auto center = makeCenter();
        const QString local = TestHome::makeScratchFolder(u"during-local"_s);
        const QString blockerSource = TestHome::makeScratchFolder(u"blocker"_s);
        makeFile(blockerSource + u"/big"_s, 4 * 1024 * 1024);
        FaultyCopyIO io;
        io.cloneMissing = true;
        io.holdAfterBytes = 1024;
        auto plan = TransferPlanner::plan(TransferKind::copy, {QUrl::fromLocalFile(blockerSource + u"/big"_s)},
                                          QUrl::fromLocalFile(TestHome::makeScratchFolder(u"blocker-to"_s)));
        ASSERT_TRUE(plan.has_value());
        auto blocker = std::make_shared<TransferJob>(*plan, false);
        blocker->engine().setCopyIO(&io);
        center->append(blocker);
        center->startQueuedTransferJobs();
        ASSERT_TRUE(io.waitUntilHeld());

        const QStringList serverBefore = treeOf(remote);
        auto job = download(remote, {u"tree [1]"_s}, local, TransferKind::move);
        center->appendRemoteJob(job);
        center->startRemoteTransferJobs();
        VOREL_WAIT_UNTIL(job->localJob() != nullptr);
        EXPECT_TRUE(holdsStaging(local));
        EXPECT_TRUE(journalHoldsStaging());
        const auto localJob = job->localJob();
        job->cancel();
        VOREL_WAIT_UNTIL(!job->isActive());
        EXPECT_EQ(localJob->status(), TransferJob::Status::cancelled);
        EXPECT_EQ(job->status().kind, Kind::cancelled);
        EXPECT_EQ(job->note(), std::optional<QString>(notEveryItem));
        EXPECT_TRUE(namesIn(local).isEmpty());
        EXPECT_FALSE(journalHoldsStaging());
        EXPECT_EQ(treeOf(remote), serverBefore);
        io.release();
        VOREL_WAIT_UNTIL(!blocker->isActive());
    }
    SSHConnectionSharing::stopMaster(server);
}

TEST(RemoteTransferAsUser, TheCardShowsARunningJobsBytesAndACancelledUploadsNote)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"RemoteTransferChild.DISABLED_Card"_s, user);
}

TEST(RemoteTransferChild, DISABLED_Card)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    const QString remote = TestHome::makeScratchFolder(u"remote"_s);
    const QString local = TestHome::makeScratchFolder(u"local"_s);
    makeFile(local + u"/slow file.bin"_s, 8 * 1024 * 1024);
    makeFile(local + u"/small.txt"_s, 100);
    auto center = makeCenter(1000ms);

    {
        // sftp held to 2 MB/s, so the job is seen running with bytes moved.
        SFTPProgramOverride slow(wrappedSftp(u"-l 16000"_s, {}));
        auto job = upload({local + u"/slow file.bin"_s}, remote, TransferKind::copy);
        center->appendRemoteJob(job);
        center->startRemoteTransferJobs();
        RemoteTransferCard card(job, *center);
        card.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
        VOREL_WAIT_UNTIL(job->bytesDone() > 0 && job->bytesTotal() && labelText(&card, u"progressLine"_s) != u"<none>"_s);
        ASSERT_EQ(job->status().kind, Kind::running);
        EXPECT_EQ(wholeLabelText(&card, u"title"_s), u"Upload 1 items to \u201C%1\u201D"_s.arg(server.displayName() + u':' + remote));
        EXPECT_EQ(labelText(&card, u"status"_s), u"Transferring with sftp…"_s);
        EXPECT_TRUE(labelText(&card, u"progressLine"_s).contains(u"slow file.bin"_s))
            << labelText(&card, u"progressLine"_s).toStdString();
        EXPECT_TRUE(labelText(&card, u"progressLine"_s).contains(u" of 8.4 MB"_s))
            << labelText(&card, u"progressLine"_s).toStdString();
        click(&card, u"Cancel"_s);
        VOREL_WAIT_UNTIL(!job->isActive());
        EXPECT_EQ(job->status().kind, Kind::cancelled);
        EXPECT_EQ(job->note(), std::optional<QString>(u"Items already sent stay on the server; nothing was deleted here."_s));
        VOREL_WAIT_UNTIL(labelText(&card, u"status"_s).startsWith(u"Cancelled"_s));
        EXPECT_TRUE(labelText(&card, u"status"_s).endsWith(*job->note()));
        EXPECT_TRUE(QFileInfo::exists(local + u"/slow file.bin"_s));
        center->dismiss(job->id());
    }

    // A cleanly finished job without a note leaves after its delay.
    auto job = upload({local + u"/small.txt"_s}, remote, TransferKind::copy);
    runToEnd(*center, job);
    ASSERT_EQ(job->status().kind, Kind::finished);
    QElapsedTimer leaving;
    leaving.start();
    EXPECT_EQ(center->remoteJobs().size(), 1);
    VOREL_WAIT_UNTIL(center->remoteJobs().isEmpty());
    EXPECT_GE(leaving.elapsed(), 900);
    SSHConnectionSharing::stopMaster(server);
}

// ---- a server that goes away -------------------------------------------

// Runs the child case as `user`; the server's sessions are not the login's
// own processes, so this side ends them when the child leaves the file
// VOREL_TEST_CUT_SIGNAL names, saying its transfer is under way.
void runAsUserWithServerCut(const QString& childCase, ThrowawayUser& user)
{
    const pid_t sshd = ServerSessions::pidIn(TestServers::stateDir(u"sshd"_s) + u"/pid"_s);
    ASSERT_GT(sshd, 0);
    // A folder the login can reach: the test home's folders are closed to it.
    QTemporaryDir signals(u"/tmp/vorel-cut-XXXXXX"_s);
    ASSERT_TRUE(signals.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(signals.path()).constData(), 0777), 0);
    const QString cutNow = signals.path() + u"/cut"_s;
    std::atomic<bool> ended = false;
    std::thread cutter([&] {
        while (!ended && !QFileInfo::exists(cutNow))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!ended)
            ServerSessions::kill(sshd);
    });
    SSHTestLogin::runAsThrowawayUser(childCase, user, {{u"VOREL_TEST_CUT_SIGNAL"_s, cutNow}});
    ended = true;
    cutter.join();
}

// A large file with nothing written: quick to read, long to send, so
// sftp's meter (which speaks once a second) runs for a while.
void makeSparseFile(const QString& path)
{
    QFile big(path);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(qint64(6) << 30));
}

// In the child: once the job has moved its first MiB, leaves the file at
// `cutNow`, which has the other side end the server's sessions; `cut` says
// it was left.
void cutServerOnceUnderWay(RemoteTransferJob& job, const QString& cutNow, bool& cut)
{
    QObject::connect(&job, &RemoteTransferJob::changed, [&job, &cut, cutNow] {
        if (!cut && job.bytesDone() > (qint64(1) << 20)) {
            cut = true;
            QFile signal(cutNow);
            EXPECT_TRUE(signal.open(QIODevice::WriteOnly));
        }
    });
}

// The server ends the session in the middle of the second of two files:
// the job says in one sentence that the connection was lost and how many
// items arrived, the first file is in place, and the half-sent staging
// file is deleted at once (the server still takes new connections), so
// the journal keeps nothing for that server.
TEST(RemoteTransferAsUser, ALostConnectionIsToldAndLeavesNoStagingItem)
{
    VOREL_MAKE_SSH_USER(user);
    runAsUserWithServerCut(u"RemoteTransferChild.DISABLED_LostConnection"_s, user);
}

TEST(RemoteTransferChild, DISABLED_LostConnection)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    const QString cutNow = qEnvironmentVariable("VOREL_TEST_CUT_SIGNAL");
    ASSERT_FALSE(cutNow.isEmpty());
    const QString remote = TestHome::makeScratchFolder(u"remote"_s);
    const QString local = TestHome::makeScratchFolder(u"local"_s);
    makeFile(local + u"/first.txt"_s, 1000, 'f');
    ASSERT_NO_FATAL_FAILURE(makeSparseFile(local + u"/big.bin"_s));

    auto center = makeCenter();
    auto job = upload({local + u"/first.txt"_s, local + u"/big.bin"_s}, remote, TransferKind::copy);
    bool cut = false;
    cutServerOnceUnderWay(*job, cutNow, cut);
    runToEnd(*center, job);
    ASSERT_TRUE(cut);
    ASSERT_EQ(job->status().kind, Kind::failed) << job->status().message.toStdString();
    EXPECT_EQ(job->status().message, u"The connection to the server was lost after 1 of 2 items arrived."_s);
    EXPECT_EQ(namesIn(remote), QStringList{u"first.txt"_s});
    EXPECT_TRUE(transferJournal().serverStagings(SFTPModel::stagingServer(server)).isEmpty());
    SSHConnectionSharing::stopMaster(server);
}

// A download that cannot be written here, and one whose connection the
// server cuts halfway: the card says so in the application's words, never
// with sftp's own clause or the text of its progress meter, and nothing of
// either lands in the folder.
TEST(RemoteTransferAsUser, ADownloadsFullDiskAndLostConnectionAreToldInOwnWords)
{
    VOREL_MAKE_SSH_USER(user);
    runAsUserWithServerCut(u"RemoteTransferChild.DISABLED_DownloadTroubles"_s, user);
}

TEST(RemoteTransferChild, DISABLED_DownloadTroubles)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    const QString cutNow = qEnvironmentVariable("VOREL_TEST_CUT_SIGNAL");
    ASSERT_FALSE(cutNow.isEmpty());
    const QString remote = TestHome::makeScratchFolder(u"remote"_s);
    makeFile(remote + u"/full.bin"_s, 100000, 'f');
    ASSERT_NO_FATAL_FAILURE(makeSparseFile(remote + u"/big.bin"_s));
    const QString notSaved = u"The file could not be saved on this computer: its disk is full or may not be written."_s;

    // A full disk: the file sftp writes is the kernel's always-full device,
    // put where the download's staging folder will fetch it.
    {
        const QString local = TestHome::makeScratchFolder(u"local-full"_s);
        SFTPProgramOverride wrapped(wrappedSftp(
            {}, {}, uR"sh(batch=; previous=
for argument in "$@"; do [ "$previous" = -b ] && batch=$argument; previous=$argument; done
folder=$(sed -n 's/^lcd "\(.*\)"$/\1/p' "$batch" | head -n 1)
[ -n "$folder" ] && ln -s /dev/full "$folder/full.bin")sh"_s));
        auto center = makeCenter();
        auto job = download(remote, {u"full.bin"_s}, local, TransferKind::move);
        runToEnd(*center, job);
        ASSERT_EQ(job->status().kind, Kind::failed);
        EXPECT_EQ(job->status().message, u"“full.bin” could not be downloaded: "_s + notSaved);
        EXPECT_EQ(job->note(), u"Nothing was deleted from the server."_s);
        EXPECT_TRUE(namesIn(local).isEmpty());
        EXPECT_TRUE(QFileInfo::exists(remote + u"/full.bin"_s));
    }

    // The server ends the session once the meter ran for a while.
    const QString local = TestHome::makeScratchFolder(u"local-cut"_s);
    auto center = makeCenter();
    auto job = download(remote, {u"big.bin"_s}, local, TransferKind::move);
    bool cut = false;
    cutServerOnceUnderWay(*job, cutNow, cut);
    runToEnd(*center, job);
    ASSERT_TRUE(cut);
    ASSERT_EQ(job->status().kind, Kind::failed);
    EXPECT_EQ(job->status().message, u"The connection to the server was lost."_s);
    EXPECT_EQ(job->note(), u"Nothing was deleted from the server."_s);
    EXPECT_TRUE(namesIn(local).isEmpty()) << "the staging folder went whole";
    EXPECT_FALSE(journalHoldsStaging());
    EXPECT_TRUE(QFileInfo::exists(remote + u"/big.bin"_s));
    SSHConnectionSharing::stopMaster(server);
}

// An upload that replaces a file on a server disk too small for it, by the
// queued job and by the pane's own Upload: the card names the user's file and
// says why, never sftp's clause or the hidden staging name, and the server's
// file stays whole.
TEST(RemoteTransferAsUser, AnUploadOntoAFullServerDiskNamesTheFileAndWhy)
{
    VOREL_MAKE_SSH_USER(user);
    QTemporaryDir scratch(u"/tmp/vorel-full-XXXXXX"_s);
    ASSERT_TRUE(scratch.isValid());
    ScratchMount full(QFile::encodeName(scratch.path()), "1m");
    if (!full.mounted())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << full.reason().toStdString();
    ASSERT_EQ(::chown(QFile::encodeName(scratch.path()).constData(), user.uid(), user.gid()), 0);
    SSHTestLogin::runAsThrowawayUser(u"RemoteTransferChild.DISABLED_UploadOntoFullDisk"_s, user,
                                     {{u"VOREL_TEST_FULL_FOLDER"_s, scratch.path()}});
}

TEST(RemoteTransferChild, DISABLED_UploadOntoFullDisk)
{
    ASSERT_TRUE(isRunningAsChild());
    SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    const QString remote = qEnvironmentVariable("VOREL_TEST_FULL_FOLDER");
    ASSERT_FALSE(remote.isEmpty());
    const QString local = TestHome::makeScratchFolder(u"local"_s);
    makeFile(remote + u"/rep.bin"_s, 1000, 'o');
    makeFile(local + u"/rep.bin"_s, 4 << 20, 'n');
    const QString expected =
        u"“rep.bin” could not be uploaded: The file could not be saved on the server: its disk is full or may not be written."_s;
    const auto serverKeptItsFile = [&] {
        EXPECT_EQ(namesIn(remote), QStringList{u"rep.bin"_s});
        QFile kept(remote + u"/rep.bin"_s);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray(1000, 'o'));
    };

    {
        SCOPED_TRACE("the queued upload");
        auto center = makeCenter();
        auto job = upload({local + u"/rep.bin"_s}, remote, TransferKind::copy);
        runToEnd(*center, job);
        ASSERT_EQ(job->status().kind, Kind::failed);
        EXPECT_EQ(job->status().message, expected);
        serverKeptItsFile();
    }
    {
        SCOPED_TRACE("the pane's own Upload");
        server.startPath = remote;
        SFTPModel model;
        model.alertPresenter = [](const Alert&) { return 0; }; // Replace
        model.setServer(server);
        model.connect();
        VOREL_WAIT_UNTIL(!model.isBusy() && (model.isConnected() || model.error()));
        ASSERT_TRUE(model.isConnected()) << model.error().value_or(QString()).toStdString();
        model.upload({QUrl::fromLocalFile(local + u"/rep.bin"_s)});
        VOREL_WAIT_UNTIL(!model.isBusy());
        EXPECT_EQ(model.error().value_or(QString()), expected);
        serverKeptItsFile();
    }
    SSHConnectionSharing::stopMaster(server);
}

// The bytes below a folder, hidden items included.
qint64 bytesBelow(const QString& folder)
{
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

// Signs the SFTP pane's model in to the server folder `remote`, downloading into `into`.
void connectPane(SFTPModel& model, SFTPServer server, const QString& remote, const QString& into)
{
    server.startPath = remote;
    model.setServer(server);
    model.connect();
    VOREL_WAIT_UNTIL(!model.isBusy() && (model.isConnected() || model.error()));
    ASSERT_TRUE(model.isConnected()) << model.error().value_or(QString()).toStdString();
    model.destinationFolder = [into] { return std::optional<QUrl>(QUrl::fromLocalFile(into)); };
}

// The SFTP pane's own download (its Download button) on a connection the
// server cuts halfway says so as the queued download does, never with
// ssh's or sftp's words, and leaves nothing in the folder.
TEST(RemoteTransferAsUser, ThePanesOwnDownloadTellsALostConnectionInOwnWords)
{
    VOREL_MAKE_SSH_USER(user);
    runAsUserWithServerCut(u"RemoteTransferChild.DISABLED_PaneDownloadCut"_s, user);
}

TEST(RemoteTransferChild, DISABLED_PaneDownloadCut)
{
    ASSERT_TRUE(isRunningAsChild());
    SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    const QString cutNow = qEnvironmentVariable("VOREL_TEST_CUT_SIGNAL");
    ASSERT_FALSE(cutNow.isEmpty());
    const QString remote = TestHome::makeScratchFolder(u"remote"_s);
    ASSERT_NO_FATAL_FAILURE(makeSparseFile(remote + u"/big.bin"_s));
    const QString local = TestHome::makeScratchFolder(u"local-pane"_s);

    SFTPModel model;
    ASSERT_NO_FATAL_FAILURE(connectPane(model, server, remote, local));
    model.setSelection({u"big.bin"_s});
    model.downloadSelection();
    VOREL_WAIT_UNTIL(bytesBelow(local) > (qint64(1) << 20) || !model.isBusy());
    ASSERT_TRUE(model.isBusy()) << model.error().value_or(QString()).toStdString();
    QFile signal(cutNow);
    ASSERT_TRUE(signal.open(QIODevice::WriteOnly));
    VOREL_WAIT_UNTIL(!model.isBusy());
    EXPECT_EQ(model.error(), std::optional<QString>(u"The connection to the server was lost."_s));
    EXPECT_TRUE(namesIn(local).isEmpty()) << "the staging folder went whole";
    SSHConnectionSharing::stopMaster(server);
}

// A download into a folder that takes no new entries names that folder,
// never the hidden staging folder it could not make there: the queued
// download and the pane's own.
TEST(RemoteTransferAsUser, ADownloadIntoAFolderThatTakesNoNewEntriesNamesThatFolder)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"RemoteTransferChild.DISABLED_ReadOnlyDestination"_s, user);
}

TEST(RemoteTransferChild, DISABLED_ReadOnlyDestination)
{
    ASSERT_TRUE(isRunningAsChild());
    SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    const QString remote = TestHome::makeScratchFolder(u"remote"_s);
    makeFile(remote + u"/a.txt"_s, 10, 'a');
    const QString ro = TestHome::makeScratchFolder(u"ro"_s);
    ASSERT_EQ(::chmod(QFile::encodeName(ro).constData(), 0555), 0);
    const QString refused = u"You don’t have permission to add, rename or delete items in the folder “"_s + ro + u"”."_s;
    {
        SCOPED_TRACE("the queued download");
        auto center = makeCenter();
        auto job = download(remote, {u"a.txt"_s}, ro, TransferKind::copy);
        runToEnd(*center, job);
        EXPECT_EQ(job->status().kind, Kind::failed);
        EXPECT_EQ(job->status().message, refused);
    }
    {
        SCOPED_TRACE("the pane's own download");
        SFTPModel model;
        ASSERT_NO_FATAL_FAILURE(connectPane(model, server, remote, ro));
        model.setSelection({u"a.txt"_s});
        model.downloadSelection();
        VOREL_WAIT_UNTIL(!model.isBusy());
        EXPECT_EQ(model.error(), std::optional<QString>(refused));
        model.disconnect();
    }
    EXPECT_TRUE(namesIn(ro).isEmpty());
    ASSERT_EQ(::chmod(QFile::encodeName(ro).constData(), 0755), 0);
    SSHConnectionSharing::stopMaster(server);
}

// An upload onto a name the pane cannot see asks nothing and replaces
// nothing: a name another program took after the listing fails in our
// words once the rename into place is refused, and a name the listing
// cannot show (a byte that is not UTF-8) is left out and named. The
// server's file stays as it was, and no staging item stays beside it.
TEST(RemoteTransferAsUser, AnUploadOntoANameThePaneCannotSeeKeepsTheServersFileAndNoStagingItem)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"RemoteTransferChild.DISABLED_UnseenNames"_s, user);
}

TEST(RemoteTransferChild, DISABLED_UnseenNames)
{
    ASSERT_TRUE(isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    struct Case {
        const char* what;
        QString name;
        QString said;
    };
    const Case cases[] = {
        {"a name another program took after the listing", u"taken.txt"_s,
         u"“taken.txt” appeared on the server after its folder was listed and was left as it is."_s},
        {"a name the listing cannot show", FileOps::decodePath("n\xff.txt"),
         u"1 items with names this server cannot send were left out: n\uFFFD.txt"_s},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString remote = TestHome::makeScratchFolder(u"remote-unseen-%1"_s.arg(index));
        const QString local = TestHome::makeScratchFolder(u"local-unseen-%1"_s.arg(index++));
        TestFiles::writeFile(FileOps::encodePath(local + u'/' + c.name), "ours");
        RemoteTransferJob::Request request;
        request.direction = Direction::upload;
        request.kind = TransferKind::copy;
        request.server = server;
        request.remoteFolder = remote;
        request.localSources = {LocalURL::fromPath(FileOps::encodePath(local + u'/' + c.name))};
        request.localFolder = LocalURL::fromPath(FileOps::encodePath(local));
        const auto job = RemoteTransferJob::make(request);
        // Listed without it: the other program's file comes after.
        TestFiles::writeFile(FileOps::encodePath(remote + u'/' + c.name), "theirs");

        auto center = makeCenter();
        runToEnd(*center, job);
        EXPECT_EQ(job->status().kind, Kind::failed);
        EXPECT_EQ(job->status().message, c.said);
        EXPECT_EQ(FileOps::readSmallFile(FileOps::encodePath(remote + u'/' + c.name), 100).value_or("<missing>"),
                  "theirs");
        EXPECT_EQ(stagingBelow(remote), QStringList{});
        EXPECT_EQ(transferJournal().serverStagings(SFTPModel::stagingServer(server)), QStringList{});
    }
    SSHConnectionSharing::stopMaster(server);
}

// What a lost run could not delete (the server was gone) goes on the next
// connection to that server: a staging file and a staging folder with
// everything inside; an entry naming anything else deletes nothing.
TEST(RemoteTransferAsUser, TheNextConnectionDeletesWhatALostUploadLeft)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"RemoteTransferChild.DISABLED_NextConnection"_s, user);
}

TEST(RemoteTransferChild, DISABLED_NextConnection)
{
    ASSERT_TRUE(isRunningAsChild());
    SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    const QString remote = TestHome::makeScratchFolder(u"remote"_s);
    const QString file = u".vorel-up-0B5E6A80-0000-4000-8000-000000000001-report.pdf"_s;
    const QString folder = u".vorel-up-0B5E6A80-0000-4000-8000-000000000002-photos"_s;
    makeFile(remote + u'/' + file, 500);
    makeFile(remote + u'/' + folder + u"/inner/a.jpg"_s, 500);
    makeFile(remote + u"/keep.txt"_s, 10);
    const QString journal = SFTPModel::stagingServer(server);
    for (const QString& name : {file, folder, u"keep.txt"_s})
        ASSERT_TRUE(transferJournal().recordServerStaging(journal, remote + u'/' + name));

    // No saved password: the key signs in.
    SFTPModel::services().readPassword = [](const QString&, QObject*, const SFTPModel::SecretAnswer& answer) {
        answer(std::nullopt);
    };
    SFTPModel model;
    server.startPath = remote;
    model.setServer(server);
    model.connect();
    VOREL_WAIT_UNTIL(!model.isBusy() && (model.isConnected() || model.error()));
    ASSERT_TRUE(model.isConnected()) << model.error().value_or(QString()).toStdString();
    VOREL_WAIT_UNTIL(transferJournal().serverStagings(journal).isEmpty());
    EXPECT_EQ(namesIn(remote), QStringList{u"keep.txt"_s});
    model.disconnect();
    SFTPModel::resetServices();
    SSHConnectionSharing::stopMaster(server);
}

} // namespace
