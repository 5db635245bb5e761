/*
 * Runs real programs through ProcessRunner::run and compares the ProcessResult with what each
 * program is known to do: how it ended, what it wrote, or why it did not start. Many cases build
 * their ProcessSpec with shell(), which hands a script to sh -c, and then vary a few fields. run
 * returns only with the result, so the cases that cancel use a second thread, which waits for a
 * pid file before it acts. The pid files also let a case check, after run is back, whether the
 * processes of the script are gone. Cases that loop over toMemory hold both ways of collecting
 * output to the same results.
 */
#include "core/platform/ProcessRunner.h"


#include "tests/support/ProcessGone.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The script is a single argument that sh parses. Callers that insert a path put it between single
// quotes, so the path itself must not contain one.
ProcessSpec shell(const QString& script)
{
    ProcessSpec spec;
    spec.program = u"sh"_s;
    spec.arguments = {u"-c"_s, script};
    return spec;
}

// Polls until the file has text. An existing but empty file counts as not ready, because the
// shell's redirection creates the file before echo writes to it. When the time is over the result
// is empty, which toInt() turns into 0.
QString readFileWhenThere(const QString& path)
{
    QString text;
    (void)QTest::qWaitFor([&] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        text = QString::fromUtf8(file.readAll()).trimmed();
        return !text.isEmpty();
    }, vorelWaitMilliseconds(10000));
    return text;
}

TEST(ProcessRunner, ReportsExitStatusSignalAndBothStreams)
{
    struct Row {
        const char* script;
        int exitCode, signal;
        const char* out;
        const char* err;
        bool merges = false;
    };
    // An exit gives its code and signal 0; a death by signal gives exitCode -1 and the signal's
    // number. The 255 row shows that the highest exit code is still an ordinary exit. In the last
    // row both streams share one destination, so the lines keep the order of writing and
    // standardError stays empty.
    const Row rows[] = {
        {"echo out; echo err >&2", 0, 0, "out\n", "err\n"},
        {"exit 3", 3, 0, "", ""},
        {"printf partial; exit 255", 255, 0, "partial", ""},
        {"kill -TERM $$", -1, SIGTERM, "", ""},
        {"echo one; echo two >&2; echo three", 0, 0, "one\ntwo\nthree\n", "", true},
    };
    for (const bool toMemory : {false, true})
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.script) + (toMemory ? " (output to memory)" : " (output through a pipe)"));
            ProcessSpec spec = shell(QString::fromUtf8(row.script));
            spec.mergesErrorIntoOutput = row.merges;
            spec.outputToMemory = toMemory;
            const ProcessResult result = ProcessRunner::run(spec);
            EXPECT_TRUE(result.started);
            EXPECT_EQ(result.exitCode, row.exitCode);
            EXPECT_EQ(result.signal, row.signal);
            EXPECT_EQ(result.standardOutput, QByteArray(row.out));
            EXPECT_EQ(result.standardError, QByteArray(row.err));
            EXPECT_EQ(result.succeeded(), row.exitCode == 0);
        }
}

TEST(ProcessRunner, ArgumentsReachTheProgramVerbatim)
{
    ProcessSpec spec;
    spec.program = u"printf"_s;
    // printf reuses its format for each further argument, so four arguments give four bracketed
    // lines, and it turns the backslash and n into a newline itself. A shell in between would
    // expand $HOME and split at the semicolon.
    spec.arguments = {u"[%s]\\n"_s, u"two words"_s, u"$HOME"_s, u"; rm -rf /"_s, u"“quoted”"_s};
    const ProcessResult result = ProcessRunner::run(spec);
    EXPECT_EQ(result.standardOutput, u"[two words]\n[$HOME]\n[; rm -rf /]\n[“quoted”]\n"_s.toUtf8());

    // The literal keeps its embedded NUL. A C argument string would end there and the program
    // would see only "cut", so the run is refused before anything starts.
    spec.arguments = {QString(u"cut\0short"_s)};
    const ProcessResult refused = ProcessRunner::run(spec);
    EXPECT_FALSE(refused.started);
    EXPECT_EQ(refused.startError, EINVAL);
}

TEST(ProcessRunner, StandardInputIsEmptyUnlessGiven)
{
    ProcessSpec spec;
    spec.program = u"cat"_s;
    // cat ends only at the end of its input, so success without output shows that the child met
    // that end at once.
    const ProcessResult empty = ProcessRunner::run(spec);
    EXPECT_TRUE(empty.succeeded());
    EXPECT_TRUE(empty.standardOutput.isEmpty());

    // cat writes while it is still reading, so input and output have to be served together:
    // sending all the input first would leave both sides blocked on full pipes.
    QByteArray large(3 * 1024 * 1024, 'x'); // far more than a pipe holds
    large[12345] = '\n';
    spec.standardInput = large;
    const ProcessResult echoed = ProcessRunner::run(spec);
    EXPECT_TRUE(echoed.succeeded());
    EXPECT_EQ(echoed.standardOutput, large);

    ProcessSpec ignoring = shell(u"exec 0<&-; echo closed"_s);
    ignoring.standardInput = large; // the child stops reading: no SIGPIPE for us
    const ProcessResult closed = ProcessRunner::run(ignoring);
    EXPECT_TRUE(closed.succeeded());
    EXPECT_EQ(closed.standardOutput, "closed\n");
}

TEST(ProcessRunner, TimeOutKillsTheWholeProcessGroup)
{
    const QString pidFile = TestHome::makeScratchFolder(u"group"_s) + u"/grandchild"_s;
    // $! is the pid of the background sleep, and wait keeps the shell alive, so both processes are
    // running when the time is up.
    ProcessSpec spec = shell(u"sleep 60 & echo $! > '%1'; wait"_s.arg(pidFile));
    spec.timeout = 300ms;
    const ProcessResult result = ProcessRunner::run(spec);
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_FALSE(result.succeeded());

    const pid_t grandchild = readFileWhenThere(pidFile).toInt();
    // 0 means that the file never held a number, and there would be no process to look for.
    ASSERT_GT(grandchild, 0);
    // The sleep is not a child of this process, so it cannot be waited for with waitpid; its
    // disappearance has to be polled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return processGone(grandchild); }, vorelWaitMilliseconds(10000)));
}

TEST(ProcessRunner, TimeOutHoldsAgainstAChildThatNeverStopsWriting)
{
    for (const bool toMemory : {false, true}) {
        SCOPED_TRACE(toMemory ? "output to memory" : "output through a pipe");
        ProcessSpec spec;
        spec.program = u"yes"_s;
        spec.timeout = 300ms;
        // yes passes this limit almost at once. From then on output is dropped, and the endless
        // stream must not keep run from noticing the time-out.
        spec.outputLimit = 4096;
        spec.outputToMemory = toMemory;
        const ProcessResult result = ProcessRunner::run(spec);
        EXPECT_TRUE(result.timedOut);
        EXPECT_EQ(result.standardOutput.size(), 4096);
        EXPECT_TRUE(result.standardOutput.startsWith("y\ny\n"));
        EXPECT_TRUE(result.outputTruncated);
    }
}

TEST(ProcessRunner, CancelStopsARunningChildFromAnotherThread)
{
    const QString pidFile = TestHome::makeScratchFolder(u"cancel"_s) + u"/child"_s;
    // exec lets sleep take over the shell's pid, so the process that was announced in the file is
    // the one the cancel has to end.
    ProcessSpec spec = shell(u"echo $$ > '%1'; exec sleep 60"_s.arg(pidFile));
    std::thread canceller([&] {
        // Cancelling before the child runs would test the other path, the one at the end of this
        // case where nothing is started.
        readFileWhenThere(pidFile);
        spec.cancel.cancel();
    });
    const ProcessResult result = ProcessRunner::run(spec);
    canceller.join();
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, SIGKILL);

    // The cancel stays with the spec after a run, so the same spec is enough here.
    const ProcessResult early = ProcessRunner::run(spec); // already cancelled: never started
    EXPECT_TRUE(early.cancelled);
    EXPECT_FALSE(early.started);
}

// With a grace, a cancel asks first (SIGTERM to the group) and reports how
// the child ended; a group that ignores the request is killed once the grace
// is over, so nothing of it is left running either way.
TEST(ProcessRunner, CancelWithAGraceTerminatesFirstAndKillsWhatIgnoresIt)
{
    struct Row {
        const char* script; // %1: the file that receives the pids of the group
        int exitCode, signal;
        const char* out;
    };
    // The first shell dies of SIGTERM by default. The second catches it and exits with 7, which is
    // reported as an ordinary exit although the run was cancelled. The third ignores it, and since
    // an ignored signal stays ignored across exec, its sleep does too; only SIGKILL after the
    // grace ends them.
    const Row rows[] = {
        {"sleep 60 & echo $$ $! > '%1'; wait", -1, SIGTERM, ""},
        {"trap 'echo stopping; exit 7' TERM; sleep 60 & echo $$ $! > '%1'; wait", 7, 0, "stopping\n"},
        {"trap '' TERM; sleep 60 & echo $$ $! > '%1'; while :; do wait; done", -1, SIGKILL, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script);
        const QString pidFile = TestHome::makeScratchFolder(u"grace"_s) + u"/pids"_s;
        ProcessSpec spec = shell(QString::fromUtf8(row.script).arg(pidFile));
        spec.terminateGrace = 1s;
        QStringList pids;
        std::thread canceller([&] {
            // One echo writes both pids, for example "41 42", which splits into two entries. The
            // list is filled on this thread and read only after join(), so it needs no lock.
            pids = readFileWhenThere(pidFile).split(u' ');
            spec.cancel.cancel();
        });
        const ProcessResult result = ProcessRunner::run(spec);
        canceller.join();
        EXPECT_TRUE(result.cancelled);
        EXPECT_EQ(result.exitCode, row.exitCode);
        EXPECT_EQ(result.signal, row.signal);
        EXPECT_EQ(result.standardOutput, QByteArray(row.out));
        ASSERT_EQ(pids.size(), 2);
        for (const QString& pid : pids)
            EXPECT_TRUE(QTest::qWaitFor([&] { return processGone(pid.toInt()); }, vorelWaitMilliseconds(10000))) << pid.toStdString();
    }
}

TEST(ProcessRunner, DoesNotWaitForWhatTheChildLeftBehind)
{
    const QString pidFile = TestHome::makeScratchFolder(u"behind"_s) + u"/left"_s;
    // The sleep inherits the shell's standard output, so the pipe still has a writer after the
    // shell exits. Waiting for end of file would take the full 60 seconds.
    const ProcessResult result = ProcessRunner::run(shell(u"sleep 60 & echo $! > '%1'; echo done"_s.arg(pidFile)));
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.standardOutput, "done\n");
    const pid_t left = readFileWhenThere(pidFile).toInt();
    EXPECT_FALSE(processGone(left)) << "returned while the left-behind process still held the pipe";
    ::kill(left, SIGKILL);
}

TEST(ProcessRunner, EnvironmentOverridesAndRemovals)
{
    ::setenv("VOREL_TEST_REMOVED", "present", 1);
    ::setenv("VOREL_TEST_KEPT", "kept", 1);
    // ${NAME-unset} prints "unset" only for a variable that does not exist; one that was merely
    // emptied would print nothing.
    ProcessSpec spec = shell(u"echo ${VOREL_TEST_REMOVED-unset} $VOREL_TEST_KEPT $VOREL_TEST_SET"_s);
    spec.unsetEnvironment = {u"VOREL_TEST_REMOVED"_s};
    spec.environment = {{u"VOREL_TEST_SET"_s, u"new value"_s}};
    EXPECT_EQ(ProcessRunner::run(spec).standardOutput, "unset kept new value\n");

    ProcessSpec path = shell(u"echo $PATH"_s);
    path.environment = {{u"PATH"_s, u"/usr/bin:/bin"_s}};
    EXPECT_EQ(path.environment.value(u"PATH"_s) + u'\n', QString::fromUtf8(ProcessRunner::run(path).standardOutput));
}

TEST(ProcessRunner, ProgramsThatCannotStart)
{
    const QString folder = TestHome::makeScratchFolder(u"programs"_s);
    // A newly created QFile has no execute permission, so starting it gives EACCES despite its #!
    // line.
    QFile plain(folder + u"/not-executable"_s);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("#!/bin/sh\n");
    plain.close();

    struct Row {
        QString program;
        int error;
    };
    const Row rows[] = {
        {u"vorel-no-such-program"_s, ENOENT},
        {folder + u"/missing"_s, ENOENT},
        {folder + u"/not-executable"_s, EACCES},
        {QString(), ENOENT},
    };
    for (const Row& row : rows) {
        ProcessSpec spec;
        spec.program = row.program;
        const ProcessResult result = ProcessRunner::run(spec);
        EXPECT_FALSE(result.started) << row.program.toStdString();
        EXPECT_EQ(result.startError, row.error) << row.program.toStdString();
        EXPECT_FALSE(result.succeeded());
    }

    // The program itself can start, so only the missing folder can be the cause of the failure.
    ProcessSpec badFolder = shell(u"true"_s);
    badFolder.workingDirectory = folder + u"/missing"_s;
    EXPECT_FALSE(ProcessRunner::run(badFolder).started);
}

TEST(ProcessRunner, WorkingFolderOutputLimitAndPathLookup)
{
    const QString folder = TestHome::makeScratchFolder(u"cwd"_s);
    ProcessSpec pwd;
    pwd.program = u"pwd"_s;
    pwd.workingDirectory = folder;
    EXPECT_EQ(ProcessRunner::run(pwd).standardOutput, QFile::encodeName(folder) + '\n');

    for (const bool toMemory : {false, true}) {
        SCOPED_TRACE(toMemory ? "output to memory" : "output through a pipe");
        // The limit keeps 1000 of 200000 bytes. The echo runs only after the pipeline has ended,
        // so "tail" shows that the full output did not block the child and that the other stream
        // is still collected.
        ProcessSpec loud = shell(u"head -c 200000 /dev/zero | tr '\\0' x; echo tail >&2"_s);
        loud.outputLimit = 1000;
        loud.outputToMemory = toMemory;
        const ProcessResult limited = ProcessRunner::run(loud);
        EXPECT_TRUE(limited.succeeded()) << "the rest was read and dropped, not left to block the child";
        EXPECT_EQ(limited.standardOutput, QByteArray(1000, 'x'));
        EXPECT_TRUE(limited.outputTruncated);
        EXPECT_EQ(limited.standardError, "tail\n");
    }

    // A bare name is resolved to an absolute path, an unknown one gives an empty string, and a
    // full path comes back unchanged.
    const QString sh = ProcessRunner::findExecutable(u"sh"_s);
    EXPECT_TRUE(sh.startsWith(u'/') && sh.endsWith(u"/sh"_s)) << sh.toStdString();
    EXPECT_TRUE(ProcessRunner::findExecutable(u"vorel-no-such-program"_s).isEmpty());
    EXPECT_EQ(ProcessRunner::findExecutable(u"/bin/sh"_s), u"/bin/sh"_s);
}

TEST(ProcessRunner, RunsFromManyThreadsAtOnce)
{
    std::vector<std::thread> threads;
    // Each thread counts only if it got its own number back, so output mixed up between runs would
    // leave the total below 8.
    std::atomic<int> good = 0;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            const ProcessResult result = ProcessRunner::run(shell(u"echo %1"_s.arg(i)));
            if (result.succeeded() && result.standardOutput == QByteArray::number(i) + '\n')
                ++good;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 8);
}

} // namespace
