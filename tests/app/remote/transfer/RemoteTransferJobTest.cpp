// The server transfer job's paths that end before sftp starts, and its
// Try Again, with a real operation center: no server is reached.
#include "app/remote/transfer/RemoteTransferJob.h"

#include "app/fileops/OperationCenter.h"

#include "core/transfer/TransferJournal.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Kind = AbstractRemoteTransferJob::Status::Kind;
using Direction = AbstractRemoteTransferJob::Direction;

// Compared whole with the job's message, so a change of the wording shown to the user fails the
// download case below.
const QString lineBreak = u"A file name with a line break cannot be sent with sftp."_s;

// Makes an empty file. The assertion returns from this helper only: a failed open marks the test
// as failed, but the caller carries on.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// The jobs here end before sftp runs, so the server only has to fill the request. The loopback
// address means that even a run that did start would stay on this machine.
SFTPServer anyServer()
{
    return SFTPServer{u"127.0.0.1"_s, u"nobody"_s, 1, u""_s};
}

// One row of the table below. The defaults describe a download that copies, so a case names only
// what differs. Designated initializers have to keep the order of these fields.
struct RefusedCase {
    const char* what = "";
    Direction direction = Direction::download;
    TransferKind kind = TransferKind::copy;
    QString name{};            // the one item
    // Points the request at a folder that does not exist. The message is then only searched for
    // that path, so such a case leaves its message field empty.
    bool localFolderMissing = false;
    QString message{};         // when the local folder is there
    // Empty means that the job must have no note at all, since the optional itself is compared.
    std::optional<QString> note{};
};

// Jobs that end before any sftp run: failed with their reason, nothing left
// in the local folder or the transfer journal, and the center told.
TEST(RemoteTransferJob, RunsRefusedBeforeSftpEndFailedAndLeaveNothingBehind)
{
    const QString missing = u"/nonexistent-vorel-folder"_s;
    const QList<RefusedCase> cases{
        {.what = "a download name with a line break",
         .kind = TransferKind::move,
         .name = u"a\nb"_s,
         .message = lineBreak,
         .note = u"Nothing was deleted from the server."_s},
        {.what = "a download into a folder that is gone",
         .name = u"file.txt"_s,
         .localFolderMissing = true},
        {.what = "an upload of one name with a line break: it is left out, named, and nothing runs",
         .direction = Direction::upload,
         .kind = TransferKind::move,
         .name = u"up\rload.txt"_s,
         .message = u"1 items were not uploaded: up\rload.txt"_s,
         .note = u"Nothing was moved to the Trash."_s},
    };
    // Gives each case a folder name of its own (local-0, local-1, local-2), so a file left by one
    // case cannot disturb the next one's listing.
    int index = 0;
    for (const RefusedCase& test : cases) {
        SCOPED_TRACE(test.what);
        const QString local = TestHome::makeScratchFolder(u"local-%1"_s.arg(index++));
        RemoteTransferJob::Request request;
        request.direction = test.direction;
        request.kind = test.kind;
        request.server = anyServer();
        request.remoteFolder = u"/srv"_s;
        request.localFolder = QUrl::fromLocalFile(test.localFolderMissing ? missing : local);
        if (test.direction == Direction::upload) {
            // A carriage return is allowed in a Unix file name, so the source really exists and
            // the job has to refuse it for its name, not for being absent.
            touch(local + u'/' + test.name);
            request.localSources = {QUrl::fromLocalFile(local + u'/' + test.name)};
        } else {
            RemoteEntry entry;
            entry.name = test.name;
            entry.size = 3;
            request.remoteEntries = {entry};
        }
        OperationCenter center;
        auto job = RemoteTransferJob::make(request);
        center.appendRemoteJob(job);
        center.startRemoteTransferJobs();
        // The refusal does not come from within the start call: the job still has to read as
        // running here, and the wait below lets it end.
        EXPECT_EQ(job->status().kind, Kind::running);
        VOREL_WAIT_UNTIL(!job->isActive());
        EXPECT_EQ(job->status().kind, Kind::failed);
        if (test.localFolderMissing) {
            EXPECT_TRUE(job->status().message.contains(missing)) << job->status().message.toStdString();
        } else {
            EXPECT_EQ(job->status().message, test.message);
        }
        EXPECT_EQ(job->note(), test.note);
        EXPECT_TRUE(transferJournal().entries().isEmpty());
        // Hidden entries count too, so a leftover temporary file with a leading dot would also be
        // seen.
        const QStringList left = QDir(local).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // The test itself put the upload's source there. It has to survive even though the job is
        // a move, while a refused download leaves the folder empty.
        EXPECT_EQ(left, test.direction == Direction::upload ? QStringList{test.name} : QStringList{});
        // A failed job that is not cleanly finished stays listed.
        EXPECT_EQ(center.remoteJobs().size(), 1);
    }
}

TEST(RemoteTransferJob, TryAgainMakesAFreshJobOnlyForFailedAndCancelledOnes)
{
    const QString local = TestHome::makeScratchFolder(u"local"_s);
    const QString kept = local + u"/kept.txt"_s;
    touch(kept);
    touch(local + u"/line\nbreak.txt"_s);
    RemoteTransferJob::Request request;
    request.direction = Direction::upload;
    request.kind = TransferKind::move;
    request.server = anyServer();
    request.remoteFolder = u"/srv"_s;
    request.localFolder = QUrl::fromLocalFile(local);
    // One source of each sort: gone.txt was never made, kept.txt is there, and the last one is
    // there under a name sftp cannot take.
    request.localSources = {QUrl::fromLocalFile(local + u"/gone.txt"_s), QUrl::fromLocalFile(kept),
                            QUrl::fromLocalFile(local + u"/line\nbreak.txt"_s)};
    // No source is called "other", so the check further down shows that the set is carried over
    // whole and not cut down to the sources.
    request.existing = {u"kept.txt"_s, u"other"_s};
    auto job = RemoteTransferJob::make(request);
    int serverChanges = 0;
    job->onServerChanged = [&] { ++serverChanges; };

    // Queued and running jobs have nothing to try again.
    EXPECT_EQ(job->retryJob(), nullptr);
    OperationCenter center;
    center.appendRemoteJob(job);
    center.startRemoteTransferJobs();
    EXPECT_EQ(job->retryJob(), nullptr);
    VOREL_WAIT_UNTIL(!job->isActive());
    ASSERT_EQ(job->status().kind, Kind::failed);

    // The cast gives null for no job as well as for a job of another type, so the next assertion
    // catches both.
    auto fresh = std::dynamic_pointer_cast<RemoteTransferJob>(job->retryJob());
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh->id(), job->id());
    EXPECT_EQ(fresh->status().kind, Kind::queued);
    EXPECT_EQ(fresh->note(), std::nullopt);
    EXPECT_EQ(fresh->bytesDone(), 0);
    EXPECT_EQ(fresh->startedAt(), std::nullopt);
    EXPECT_EQ(fresh->kind(), TransferKind::move);
    // Only being on disk decides here: gone.txt is dropped, while the name with the line break
    // stays although the first run could not send it. The order is kept.
    EXPECT_EQ(fresh->localSources(),
              (QList<QUrl>{QUrl::fromLocalFile(kept), QUrl::fromLocalFile(local + u"/line\nbreak.txt"_s)}));
    EXPECT_EQ(fresh->localFolder(), QUrl::fromLocalFile(local));
    EXPECT_EQ(fresh->existing(), (QSet<QString>{u"kept.txt"_s, u"other"_s}));
    // Not the same set as the sources: gone.txt is named although it is no longer a source, and
    // kept.txt is not named although it will be sent again.
    EXPECT_EQ(fresh->request().unsettled, (QSet<QString>{u"gone.txt"_s, u"line\nbreak.txt"_s}));
    ASSERT_TRUE(fresh->onServerChanged);
    fresh->onServerChanged();
    // The new job took over the callback. A count of exactly 1 also shows that the failed run
    // never called it.
    EXPECT_EQ(serverChanges, 1);

    // Every source gone: no sources, and the root folder as the local one.
    ASSERT_TRUE(QDir(local).removeRecursively());
    // The same ended job can be asked again. It looks at the disk anew each time, and with nothing
    // left it still gives a job, not null.
    auto empty = job->retryJob();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->localSources().isEmpty());
    EXPECT_EQ(empty->localFolder(), QUrl::fromLocalFile(u"/"_s));

    // A queued job cancelled at once, without a note; it can be tried again.
    auto queued = RemoteTransferJob::make(request);
    queued->cancel();
    EXPECT_EQ(queued->status().kind, Kind::cancelled);
    EXPECT_EQ(queued->note(), std::nullopt);
    queued->cancel(); // nothing more happens to an ended job
    EXPECT_EQ(queued->status().kind, Kind::cancelled);
    EXPECT_NE(queued->retryJob(), nullptr);
}

} // namespace
