/*
 * Starts a program on a new pseudo-terminal and reports its output and its end from one reader
 * thread. The starting call opens the terminal, forks, and hands the reader a pipe on which the
 * child reports a failed setup or exec. The reader first waits on that pipe, then copies terminal
 * output to the caller, and finally reaps the child and closes the terminal. The child's pid and
 * the master descriptor are shared under one mutex, and both go back to -1 at the reap, which
 * turns later calls into no-ops.
 */
#include "PtyProcess.h"

#include "FileOps.h"

#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How often the reader looks whether the child has ended while its terminal
// stays open (a process it left behind may hold the terminal).
constexpr int ptyExitCheckMilliseconds = 50;

struct PtyCommandLine {
    std::vector<QByteArray> storage;
    std::vector<char*> pointers;

    explicit PtyCommandLine(const QStringList& texts)
    {
        // The pointers are taken only once every text is stored, so no growth of the vector can
        // move a text they refer to.
        storage.reserve(texts.size());
        for (const QString& text : texts)
            storage.push_back(FileOps::encodePath(text));
        for (QByteArray& text : storage)
            pointers.push_back(text.data());
        // execve finds the end of both the argument and the environment array by this null entry.
        pointers.push_back(nullptr);
    }
};

void closeQuietly(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

// The master side, close-on-exec so that no other child inherits it, and the
// slave's path; -1 when no terminal could be had (errno set).
int openPtyMaster(QByteArray& slavePath)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return -1;
    char name[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        // Saved because close may overwrite errno, which the caller reads as the reason.
        const int error = errno;
        ::close(master);
        errno = error;
        return -1;
    }
    slavePath = name;
    return master;
}

[[noreturn]] void failChild(int reportFd)
{
    // Four bytes of errno on the pipe tell the reader that the program never ran; _exit then
    // leaves without running the parent's exit handlers in the forked copy.
    const int error = errno;
    (void)!::write(reportFd, &error, sizeof error);
    ::_exit(127);
}

} // namespace

struct PtyProcess::State {
    std::mutex mutex;
    pid_t pid = -1; // while the child is not reaped
    int master = -1;
    bool started = false;
    std::thread reader;
};

PtyProcess::PtyProcess() : state_(std::make_shared<State>()) {}

PtyProcess::~PtyProcess()
{
    {
        std::lock_guard lock(state_->mutex);
        if (state_->pid > 0 && ::kill(-state_->pid, SIGKILL) != 0)
            ::kill(state_->pid, SIGKILL);
    }
    // Joined outside the lock, since the reader needs the mutex to reap the child and would
    // otherwise never finish.
    if (state_->reader.joinable())
        state_->reader.join();
}

namespace {

void runPtyReader(const std::shared_ptr<PtyProcess::Events>& events, std::mutex& mutex, pid_t& sharedPid, int& sharedMaster, int reportFd)
{
    pid_t pid = 0;
    int master = -1;
    {
        // start holds this mutex until it returns, so the reader sees the pid and master only
        // after both are set.
        std::lock_guard lock(mutex);
        pid = sharedPid;
        master = sharedMaster;
    }
    const auto reap = [&]() -> int {
        // Waits without reaping and without the lock, so other threads can still signal the child
        // meanwhile. The real reap and the reset to -1 then happen under the lock, so no signal
        // can go to a pid the system has already given to another process.
        siginfo_t info {};
        while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        int status = 0;
        std::lock_guard lock(mutex);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        sharedPid = -1;
        ::close(sharedMaster);
        sharedMaster = -1;
        return status;
    };

    // Blocks until the child's setup is decided: a successful exec closes the write end and the
    // read gives 0, while a failure delivers a whole int.
    int error = 0;
    ssize_t reported = 0;
    do
        reported = ::read(reportFd, &error, sizeof error);
    while (reported < 0 && errno == EINTR);
    ::close(reportFd);
    if (reported == ssize_t(sizeof error)) {
        reap();
        if (events->startFailed)
            events->startFailed(error);
        return;
    }

    char buffer[65536];
    // The master is non-blocking, so with nothing waiting this returns -1 with EAGAIN instead of
    // stalling the reader.
    const auto readSome = [&]() -> ssize_t {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0 && events->output)
            events->output(QByteArray(buffer, n));
        return n;
    };
    for (;;) {
        pollfd watched{master, POLLIN, 0};
        const int ready = ::poll(&watched, 1, ptyExitCheckMilliseconds);
        if (ready > 0) {
            const ssize_t n = readSome();
            if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN)))
                continue;
            break; // EIO: the child and all it started closed the terminal
        }
        if (ready < 0 && errno == EINTR)
            continue;
        siginfo_t info {};
        // With WNOHANG, waitid also returns 0 when the child is still running; only a filled-in
        // pid tells the two apart.
        info.si_pid = 0;
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
            // Ended, while something it left behind keeps the terminal: take
            // what the child wrote before it ended, then stop.
            while (readSome() > 0) {
            }
            break;
        }
    }
    const int status = reap();
    // An exit with status 3 arrives as 3, a death by SIGKILL as nothing. The terminal is already
    // closed here, so a write made from this event returns false.
    if (events->ended)
        events->ended(WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt);
}

} // namespace

void PtyProcess::start(const Spec& spec, Events events)
{
    std::lock_guard lock(state_->mutex);
    if (state_->started)
        return;
    state_->started = true;
    auto shared = std::make_shared<Events>(std::move(events));

    // Failures before the fork also arrive on the reader thread: calling the event here, with the
    // mutex held, would deadlock if it called back into this object.
    const auto failLater = [&](int error) {
        state_->reader = std::thread([shared, error] {
            if (shared->startFailed)
                shared->startFailed(error);
        });
    };

    const QByteArray program = FileOps::encodePath(spec.program);
    const QByteArray folder = FileOps::encodePath(spec.workingDirectory);
    // Built before the fork, because the child may not allocate memory. Program /bin/sh with an
    // empty argv0 and the argument -l gives /bin/sh, -l, null.
    PtyCommandLine argv(QStringList{spec.argv0.isEmpty() ? spec.program : spec.argv0} + spec.arguments);
    PtyCommandLine environment(spec.environment);

    QByteArray slavePath;
    const int master = openPtyMaster(slavePath);
    if (master < 0)
        return failLater(errno);
    // Held open until the child has its own, so the master never reads as
    // closed before the child's first write.
    const int slave = ::open(slavePath.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    int report[2] = {-1, -1};
    if (slave < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        const int error = errno;
        closeQuietly(slave);
        ::close(master);
        return failLater(error);
    }
    // Set before the fork, so the program finds the right size at its first look.
    winsize size {};
    size.ws_row = static_cast<unsigned short>(spec.rows);
    size.ws_col = static_cast<unsigned short>(spec.columns);
    size.ws_xpixel = static_cast<unsigned short>(spec.width);
    size.ws_ypixel = static_cast<unsigned short>(spec.height);
    ::ioctl(master, TIOCSWINSZ, &size);

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        ::close(report[0]);
        // A blocked signal mask and ignored signals survive exec, so both are reset here.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU, SIGXFSZ})
            ::signal(signal, SIG_DFL);
        // setsid makes the child leader of a new session and group, whose id equals its pid;
        // signals sent to the negative pid rely on that. Only a session leader can take a
        // controlling terminal, hence the order.
        if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0)
            failChild(report[1]);
        for (int fd = 0; fd < 3; ++fd)
            if (::dup2(slave, fd) < 0)
                failChild(report[1]);
        if (slave > 2)
            ::close(slave);
        if (!folder.isEmpty() && ::chdir(folder.constData()) != 0)
            failChild(report[1]);
        ::execve(program.constData(), argv.pointers.data(), environment.pointers.data());
        // Reached only when execve failed, as it does not return otherwise.
        failChild(report[1]);
    }
    const int forkError = errno;
    ::close(report[1]);
    ::close(slave);
    if (pid < 0) {
        ::close(report[0]);
        ::close(master);
        return failLater(forkError);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    state_->pid = pid;
    state_->master = master;
    // The plain pointer stays valid because the destructor joins the reader before the state is
    // released.
    State* state = state_.get();
    const int reportFd = report[0];
    state_->reader = std::thread([shared, state, reportFd] {
        runPtyReader(shared, state->mutex, state->pid, state->master, reportFd);
    });
}

bool PtyProcess::write(const QByteArray& bytes)
{
    std::lock_guard lock(state_->mutex);
    if (state_->master < 0)
        return false;
    // The terminal may take part of the bytes: if 4 of 10 are accepted, the next round offers the
    // 6 from offset 4.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(state_->master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A full terminal gets up to a second to take more. On false, some of the bytes may
        // already have been delivered.
        if (n < 0 && errno == EAGAIN) {
            pollfd writable{state_->master, POLLOUT, 0};
            if (::poll(&writable, 1, 1000) > 0)
                continue;
        }
        return false;
    }
    return true;
}

void PtyProcess::terminate()
{
    std::lock_guard lock(state_->mutex);
    // Right after the fork the child may not lead its group yet.
    if (state_->pid > 0 && ::kill(-state_->pid, SIGTERM) != 0)
        ::kill(state_->pid, SIGTERM);
}

void PtyProcess::setWindowSize(int rows, int columns, int width, int height)
{
    std::lock_guard lock(state_->mutex);
    if (state_->master < 0)
        return;
    winsize size {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_xpixel = static_cast<unsigned short>(width);
    size.ws_ypixel = static_cast<unsigned short>(height);
    ::ioctl(state_->master, TIOCSWINSZ, &size);
}

// The reader closes this descriptor when it reaps the child, so the number is good only while the
// child runs.
int PtyProcess::masterDescriptor() const
{
    std::lock_guard lock(state_->mutex);
    return state_->master;
}
