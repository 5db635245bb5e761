// What stops an archive job from outside its own process: the program
// killed in the middle of an extraction (its hidden work folder is in the
// transfer journal, so the next start removes it), and a write past the
// file size limit (`ulimit -f`), which the program's start-up keeps from
// ending the process: the job fails with its own sentence. Each runs a case
// of this program in a child process, the job's process.

#include "app/fileops/ArchiveExtractor.h"
#include "app/fileops/ArchiveJob.h"
#include "core/platform/AppPaths.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/platform/ProcessSignals.h"
#include "core/transfer/TransferJournal.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/TreeCompare.h"
#include "tests/support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Starts the disabled case `name` of this program as a child process with
// `environment` added to its own.
void startChild(QProcess& child, const QString& name, const QHash<QString, QString>& environment = {})
{
    QProcessEnvironment given = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        given.insert(it.key(), it.value());
    child.setProcessEnvironment(given);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {u"--gtest_filter=ArchiveStoppedChild."_s + name, u"--gtest_also_run_disabled_tests"_s});
}

// Keeps a write into a pipe whose reader was killed from ending this process.
class PipeSignalIgnored {
public:
    PipeSignalIgnored() : before_(std::signal(SIGPIPE, SIG_IGN)) {}
    ~PipeSignalIgnored() { std::signal(SIGPIPE, before_); }
    PipeSignalIgnored(const PipeSignalIgnored&) = delete;
    PipeSignalIgnored& operator=(const PipeSignalIgnored&) = delete;

private:
    void (*before_)(int);
};

} // namespace

// The child extracts a tar that arrives through a FIFO; the parent sends the
// header and a part of the only entry's data, waits until the child has
// written some of it into its work folder, and kills it there. The next
// start's recovery (a journal read from the file the child wrote) removes
// the work folder with its cut file, and the journal is empty after it.
TEST(ArchiveStopped, AnExtractionKilledMidEntryLeavesNothingAfterTheNextStart)
{
    const QByteArray root = TestHome::makeScratchFolder(u"killed-extraction"_s).toUtf8();
    const QByteArray folder = root + "/into";
    const QByteArray fifo = root + "/big.tar";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    ASSERT_EQ(::mkfifo(fifo.constData(), 0644), 0);

    QProcess child;
    startChild(child, u"DISABLED_ExtractUntilKilled"_s,
               {{u"VOREL_TEST_HOME_DIR"_s, QDir::homePath()},
                {u"VOREL_CHILD_ARCHIVE"_s, QString::fromUtf8(fifo)},
                {u"VOREL_CHILD_FOLDER"_s, QString::fromUtf8(folder)}});
    ASSERT_TRUE(child.waitForStarted());
    int fd = -1;
    const bool reading = QTest::qWaitFor(
        [&] {
            fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return fd >= 0 || child.state() == QProcess::NotRunning;
        },
        vorelWaitMilliseconds(60000));
    ASSERT_TRUE(reading && fd >= 0) << "the child never opened the archive: " << child.readAll().toStdString();
    ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK), 0);

    const PipeSignalIgnored pipeSignal;
    archive* sent = archive_write_new();
    archive_write_set_format_pax_restricted(sent);
    ASSERT_EQ(archive_write_open_fd(sent, fd), ARCHIVE_OK);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "big.bin");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    constexpr la_int64_t size = 8 * 1024 * 1024;
    archive_entry_set_size(entry, size);
    ASSERT_EQ(archive_write_header(sent, entry), ARCHIVE_OK);
    archive_entry_free(entry);
    const QByteArray part(256 * 1024, 'd');
    for (int i = 0; i < 12; ++i) // 3 MiB of the 8
        ASSERT_EQ(archive_write_data(sent, part.constData(), size_t(part.size())), part.size());

    QByteArray work;
    const bool midEntry = QTest::qWaitFor(
        [&] {
            for (const QByteArray& name : TreeCompare::names(folder))
                if (name.startsWith(".vorel-extract-")) {
                    work = folder + '/' + name;
                    const auto written = FileStat::of(work + "/big.bin");
                    return written && written->size > 0;
                }
            return false;
        },
        vorelWaitMilliseconds(60000));
    ASSERT_TRUE(midEntry) << "the child never wrote the entry: " << child.readAll().toStdString();
    ASSERT_EQ(child.state(), QProcess::Running);
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    archive_write_fail(sent);
    archive_write_free(sent);
    ::close(fd);
    ASSERT_EQ(TreeCompare::names(folder), QList<QByteArray>{BytePath::name(work)}) << "the kill left its work folder";

    TransferJournal journal(QUrl::fromLocalFile(AppPaths::appFile(u"operations-journal.json"_s)));
    ASSERT_EQ(journal.entries().size(), 1) << "the work folder is not in the journal";
    EXPECT_EQ(FileOps::encodePath(journal.entries()[0].temporaryPath), work);
    const TransferJournal::RecoveryReport report = journal.recover();
    EXPECT_EQ(report.removedPartialCopies, 1);
    EXPECT_TRUE(report.unresolved.isEmpty()) << report.unresolved.join(u'\n').toStdString();
    EXPECT_EQ(TreeCompare::names(folder), QList<QByteArray>());
    EXPECT_TRUE(journal.entries().isEmpty());
}

// The child sets its own file size limit of 1 MiB after the start-up's
// signal setting and compresses a 3 MiB file: the job fails with the
// sentence of a file too large, and the child lives on to say so (without
// the setting SIGXFSZ ends it).
TEST(ArchiveStopped, AWritePastTheFileSizeLimitFailsTheJobNotTheProgram)
{
    QProcess child;
    startChild(child, u"DISABLED_CompressPastTheFileSizeLimit"_s);
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(vorelWaitMilliseconds(120000)));
    const std::string said = child.readAll().toStdString();
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << "a signal ended the program: " << said;
    EXPECT_EQ(child.exitCode(), 0) << said;
    EXPECT_NE(said.find("[  PASSED  ] 1 test"), std::string::npos) << said;
}

TEST(ArchiveStoppedChild, DISABLED_ExtractUntilKilled)
{
    const QByteArray archive = qgetenv("VOREL_CHILD_ARCHIVE");
    const QByteArray folder = qgetenv("VOREL_CHILD_FOLDER");
    ASSERT_FALSE(archive.isEmpty() || folder.isEmpty()) << "runs as the child of a case";
    const auto extracted = ArchiveExtractor::extract(LocalURL::fromPath(archive), LocalURL::fromPath(folder));
    ADD_FAILURE() << "the extraction ended before the kill: "
                  << (extracted ? std::string("whole") : extracted.error().message.toStdString());
}

TEST(ArchiveStoppedChild, DISABLED_CompressPastTheFileSizeLimit)
{
    const QByteArray folder = TestHome::makeScratchFolder(u"limited"_s).toUtf8();
    QByteArray data(3 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(153).fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    TestFiles::writeFile(folder + "/big.bin", data);

    ProcessSignals::ignoreFileSizeLimit();
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    limit.rlim_cur = 1024 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const auto job = std::make_shared<ArchiveJob>(QList<QUrl>{LocalURL::fromPath(folder + "/big.bin")});
    bool ended = false;
    job->run([&] { ended = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, vorelWaitMilliseconds(60000)));
    EXPECT_EQ(job->status(), ArchiveJob::Status::failed(u"The file is too large for the volume."_s));
    EXPECT_EQ(TreeCompare::names(folder), QList<QByteArray>{"big.bin"}) << "neither temporary nor archive stays";
}
