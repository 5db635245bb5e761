// What the program sets about signals at its start, as the program itself
// and the programs it starts see it: a write past the file size limit fails
// with EFBIG and ends nothing, and every program started afterwards, on each
// road the application starts programs by, has SIGXFSZ's default action.
#include "core/platform/ProcessSignals.h"

#include "core/platform/ProcessRunner.h"
#include "core/platform/FileOps.h"

#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Puts SIGXFSZ's action back as it was when the case began.
class KeptFileSizeSignal {
public:
    KeptFileSizeSignal() { ::sigaction(SIGXFSZ, nullptr, &saved_); }
    ~KeptFileSizeSignal() { ::sigaction(SIGXFSZ, &saved_, nullptr); }
    KeptFileSizeSignal(const KeptFileSizeSignal&) = delete;
    KeptFileSizeSignal& operator=(const KeptFileSizeSignal&) = delete;

private:
    struct sigaction saved_ {};
};

// Whether SIGXFSZ is set in the mask of the status line `field` ("SigIgn",
// "SigCgt"); none when the status holds no such line.
std::optional<bool> fileSizeSignalIn(const QByteArray& status, const QByteArray& field)
{
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith(QByteArray(field + ':')))
            continue;
        bool read = false;
        const qulonglong mask = line.mid(field.size() + 1).trimmed().toULongLong(&read, 16);
        if (!read)
            return std::nullopt;
        return (mask >> (SIGXFSZ - 1)) & 1;
    }
    return std::nullopt;
}

// A shell that copies its own /proc status to `into` once it has it whole.
QStringList statusCopier(const QString& into)
{
    return {u"/bin/sh"_s, u"-c"_s, u"cat \"/proc/$$/status\" > \"$1.part\" && mv \"$1.part\" \"$1\""_s, u"sh"_s,
            into};
}

void startThroughGio(const QStringList& command)
{
    QStringList quoted;
    for (const QString& part : command) {
        gchar* one = g_shell_quote(part.toUtf8().constData());
        quoted.append(QString::fromUtf8(one));
        g_free(one);
    }
    GError* error = nullptr;
    GAppInfo* app = g_app_info_create_from_commandline(quoted.join(u' ').toUtf8().constData(), "status",
                                                       G_APP_INFO_CREATE_NONE, &error);
    ASSERT_NE(app, nullptr) << (error ? error->message : "");
    const bool launched = g_app_info_launch(app, nullptr, nullptr, &error);
    g_object_unref(app);
    ASSERT_TRUE(launched) << (error ? error->message : "");
}

} // namespace

// A write past the limit fails with EFBIG once the start-up's setting is
// made, and the process lives on (a child of the test sets its own limit).
TEST(ProcessSignals, AWritePastTheFileSizeLimitFailsAndEndsNothing)
{
    const QByteArray file = FileOps::encodePath(TestHome::makeScratchFolder(u"limit"_s) + u"/big"_s);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ProcessSignals::ignoreFileSizeLimit();
        const rlimit limit{4096, 4096};
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        static char bytes[8192];
        if (fd < 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0 || ::write(fd, bytes, sizeof bytes) != 4096)
            ::_exit(2);
        ::_exit(::write(fd, bytes, sizeof bytes) < 0 && errno == EFBIG ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the first write did not stop at the limit; 3: the second did not fail "
                                         "with EFBIG";
}

// Each road a program is started by: the program's own runner, QProcess
// (waited for and detached), and the desktop's launcher (editors and
// default programs). The started program reads its own status.
TEST(ProcessSignals, ProgramsStartedAfterwardsHaveTheSignalsDefault)
{
    const KeptFileSizeSignal kept;
    ProcessSignals::ignoreFileSizeLimit();
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &now), 0);
    EXPECT_NE(now.sa_handler, SIG_DFL) << "the program itself is not ended by the signal";

    const QString folder = TestHome::makeScratchFolder(u"status"_s);
    struct Road {
        const char* name;
        std::function<void(const QStringList& command)> start;
    };
    const Road roads[] = {
        {"ProcessRunner",
         [](const QStringList& command) {
             ProcessSpec spec;
             spec.program = command.first();
             spec.arguments = command.mid(1);
             EXPECT_TRUE(ProcessRunner::run(spec).succeeded());
         }},
        {"QProcess",
         [](const QStringList& command) {
             QProcess process;
             process.start(command.first(), command.mid(1));
             EXPECT_TRUE(process.waitForFinished(vorelWaitMilliseconds(30000)));
         }},
        {"QProcess, detached",
         [](const QStringList& command) { EXPECT_TRUE(QProcess::startDetached(command.first(), command.mid(1))); }},
        {"the desktop's launcher", startThroughGio},
    };
    int index = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const QString into = folder + u"/status-%1"_s.arg(index++);
        road.start(statusCopier(into));
        VOREL_WAIT_UNTIL(QFile::exists(into), 30000);
        QFile file(into);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray status = file.readAll();
        EXPECT_EQ(fileSizeSignalIn(status, "SigIgn"), false) << status.toStdString();
        EXPECT_EQ(fileSizeSignalIn(status, "SigCgt"), false) << status.toStdString();
    }
}
