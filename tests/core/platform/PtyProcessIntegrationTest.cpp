// Real children on a pseudo-terminal: what they see (argv0, environment,
// folder, window size, their own session and foreground group), what comes
// back (every byte before the end, the exit code or none after a signal),
// and start failures as events with their errno.
#include "core/platform/OneShot.h"
#include "core/platform/PtyProcess.h"

#include "tests/support/TestHome.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

enum class PtyEnd { ended, startFailed };

// exitCode is empty after a signal or a failed start; error is set only with startFailed.
struct PtyOutcome {
    PtyEnd end = PtyEnd::ended;
    std::optional<int> exitCode;
    int error = 0;
};

// Collects the events of one process; waits for its end.
class PtyRecorder {
public:
    // The callbacks hold a pointer to this recorder, so it has to outlive the process. The cases
    // declare the recorder first, which makes it the last to be destroyed. Both kinds of end go
    // into the same OneShot, and output that comes after it fails the case.
    PtyProcess::Events events()
    {
        return {[this](const QByteArray& bytes) {
                    std::lock_guard lock(mutex_);
                    EXPECT_FALSE(end_.isResumed()) << "output after the end";
                    output_ += bytes;
                },
                [this](std::optional<int> exitCode) { EXPECT_TRUE(end_.resume({PtyEnd::ended, exitCode, 0})); },
                [this](int error) { EXPECT_TRUE(end_.resume({PtyEnd::startFailed, std::nullopt, error})); }};
    }

    std::optional<PtyOutcome> wait(std::chrono::milliseconds timeout = 60s) const { return end_.wait(timeout); }

    QByteArray output() const
    {
        std::lock_guard lock(mutex_);
        return output_;
    }

    // Sleeps between looks without running an event loop, so the bytes have to arrive on another
    // thread. output() takes the lock on each look, so the mutex must not be held by the caller.
    // Gives false after 60 seconds.
    bool waitForOutput(const QByteArray& text) const
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (output().contains(text))
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

private:
    mutable std::mutex mutex_;
    QByteArray output_;
    OneShot<PtyOutcome> end_;
};

// The environment holds PATH alone, so a case can tell what was given from what would have leaked
// in from the test.
PtyProcess::Spec shellSpec(const QString& script)
{
    PtyProcess::Spec spec;
    spec.program = u"/bin/sh"_s;
    spec.arguments = {u"-c"_s, script};
    spec.environment = {u"PATH=/usr/bin:/bin"_s};
    return spec;
}

} // namespace

TEST(PtyProcess, TheChildSeesItsArgumentsEnvironmentFolderAndTerminal)
{
    // The quote and the space in the name would break a folder that was passed on through shell
    // text.
    const QString folder = TestHome::makeScratchFolder(u"it's here"_s);
    // cmdline separates its entries with NUL, so tr and head pick out the first, argv0. With sh
    // -c, $0 is the argument after the script, which is a different value here.
    PtyProcess::Spec spec = shellSpec(
        uR"sh(printf 'argv0=%s\n' "$(tr '\0' '\n' < /proc/$$/cmdline | head -n 1)"; printf 'arg=%s\n' "$0"; )sh"
        uR"(env | sort; pwd; stty size; )"
        uR"(read -r line < /proc/$$/stat; echo "stat=$$ $line"; exit 3)"_s);
    spec.argv0 = u"the-shell"_s;
    spec.arguments << u"first argument"_s;
    spec.environment << u"VOREL_ONE=a b"_s;
    spec.workingDirectory = folder;
    spec.rows = 33;
    spec.columns = 121;
    PtyRecorder recorder;
    PtyProcess process;
    process.start(spec, recorder.events());
    const std::optional<PtyOutcome> outcome = recorder.wait();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->end, PtyEnd::ended);
    EXPECT_EQ(outcome->exitCode, 3);
    EXPECT_EQ(process.masterDescriptor(), -1);

    const QString output = QString::fromUtf8(recorder.output());
    // The script prints a plain newline; the terminal's output processing turns it into \r\n.
    EXPECT_TRUE(output.contains(u"argv0=the-shell\r\n"_s)) << output.toStdString();
    EXPECT_TRUE(output.contains(u"arg=first argument\r\n"_s)) << output.toStdString();
    // The environment is exactly the one given (sh adds PWD and SHLVL of its own).
    EXPECT_TRUE(output.contains(u"PATH=/usr/bin:/bin\r\n"_s)) << output.toStdString();
    EXPECT_TRUE(output.contains(u"VOREL_ONE=a b\r\n"_s)) << output.toStdString();
    EXPECT_FALSE(output.contains(u"HOME="_s)) << output.toStdString();
    EXPECT_TRUE(output.contains(folder + u"\r\n"_s)) << output.toStdString();
    // stty size prints the rows first, then the columns.
    EXPECT_TRUE(output.contains(u"33 121\r\n"_s)) << output.toStdString();

    // /proc/<pid>/stat: pid (comm) state ppid pgrp session tty_nr tpgid ...
    const qsizetype at = output.indexOf(u"stat="_s);
    ASSERT_GE(at, 0);
    // Skips the five characters of "stat=" and stops before the \r. The script put its own $$ in
    // front, so the line begins with the shell's pid.
    const QString line = output.mid(at + 5, output.indexOf(u'\r', at) - at - 5);
    const QString pid = line.section(u' ', 0, 0);
    // The program name in parentheses may itself hold spaces or parentheses, so fields are counted
    // from the last ')'. After "42 42 (sh) S 7 42 42 99 42", fields[0] is S, [1] the parent, [2]
    // the process group, [3] the session and [5] the foreground group.
    const QStringList fields = line.mid(line.lastIndexOf(u')') + 2).split(u' ');
    ASSERT_GE(fields.size(), 6) << line.toStdString();
    EXPECT_EQ(fields[2], pid) << "leads its process group";
    EXPECT_EQ(fields[3], pid) << "leads its session";
    EXPECT_EQ(fields[5], pid) << "is the terminal's foreground group";
}

TEST(PtyProcess, EveryByteArrivesBeforeTheEnd)
{
    PtyRecorder recorder;
    PtyProcess process;
    // This is more than a terminal buffers and the child exits straight after writing, so an end
    // that was reported before the rest had been read would leave the count short.
    process.start(shellSpec(u"head -c 300000 /dev/zero | tr '\\0' a; exit 0"_s), recorder.events());
    const std::optional<PtyOutcome> outcome = recorder.wait();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->exitCode, 0);
    EXPECT_EQ(recorder.output().count('a'), 300000);
}

TEST(PtyProcess, WrittenBytesReachTheChildAndTerminateEndsItWithoutExitCode)
{
    PtyRecorder recorder;
    PtyProcess process;
    PtyProcess::Spec spec;
    spec.program = u"/bin/cat"_s;
    process.start(spec, recorder.events());
    EXPECT_TRUE(process.write("typed line\n"));
    ASSERT_TRUE(recorder.waitForOutput("typed line\r\n")) << recorder.output().toStdString();
    process.setWindowSize(10, 20);
    process.terminate();
    const std::optional<PtyOutcome> outcome = recorder.wait();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->end, PtyEnd::ended);
    // No exit code means that a signal ended cat, not an exit of its own.
    EXPECT_EQ(outcome->exitCode, std::nullopt);
    // After the end, nothing reaches anything.
    EXPECT_FALSE(process.write("late\n"));
    // There is no result to check: the call just has to return. The pid of a child that was
    // already collected may belong to another process by now, so nothing may be signalled.
    process.terminate();
}

TEST(PtyProcess, AStartThatFailsIsAnEventWithItsErrno)
{
    const QString folder = TestHome::makeScratchFolder(u"start"_s);
    const QString plainFile = folder + u"/not-a-program"_s;
    QFile file(plainFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("data");
    file.close();
    struct Case {
        const char* what;
        QString program;
        QString folder;
        int error;
    };
    // /bin/true exists, so the ENOENT of the last row can come only from the folder. The plain
    // file is created without execute permission, hence EACCES.
    const Case cases[] = {
        {"missing program", folder + u"/missing"_s, QString(), ENOENT},
        {"not executable", plainFile, QString(), EACCES},
        {"missing working folder", u"/bin/true"_s, folder + u"/gone"_s, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtyRecorder recorder;
        PtyProcess process;
        PtyProcess::Spec spec;
        spec.program = c.program;
        spec.workingDirectory = c.folder;
        // The failure is not reported by the call itself but through the recorder, as the one end
        // event and with no output before it.
        process.start(spec, recorder.events());
        const std::optional<PtyOutcome> outcome = recorder.wait();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->end, PtyEnd::startFailed);
        EXPECT_EQ(outcome->error, c.error);
        EXPECT_TRUE(recorder.output().isEmpty());
    }
}

TEST(PtyProcess, DestroyingARunningProcessEndsTheChild)
{
    // Declared outside the inner block so that it is still there to take the events that the
    // destructor of the process causes.
    PtyRecorder recorder;
    {
        PtyProcess process;
        process.start(shellSpec(u"echo started; exec sleep 60"_s), recorder.events());
        // Makes sure that the child is really running before the block ends; otherwise the
        // destructor might meet a start that is still under way.
        ASSERT_TRUE(recorder.waitForOutput("started"));
    }
    // The end was told before the destructor returned: killed, so no exit code.
    const std::optional<PtyOutcome> outcome = recorder.wait(0ms);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->end, PtyEnd::ended);
    EXPECT_EQ(outcome->exitCode, std::nullopt);
}
