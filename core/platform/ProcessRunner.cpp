#include "ProcessRunner.h"

#include "FileOps.h"
#include "UniqueFd.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// How often a waiting run looks at its cancel token.
constexpr std::chrono::milliseconds cancelCheckInterval = 50ms;
// How often a run whose output goes to memory drops what lies beyond the limit.
constexpr std::chrono::milliseconds memoryCheckInterval = 10ms;
// How much of one stream a single round of waiting reads (a pipe holds at
// most 1 MiB unless raised).
constexpr qsizetype readBudget = 1024 * 1024;
constexpr QByteArrayView defaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

struct Pipe {
    UniqueFd read;
    UniqueFd write;

    bool open()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read.reset(fds[0]);
        write.reset(fds[1]);
        return true;
    }
};

bool isExecutableFile(const QByteArray& path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.constData(), X_OK) == 0;
}

// Looks `name` up in a colon-separated search path; an empty entry means the
// current folder, as in the shell.
QByteArray searchPath(const QByteArray& name, QByteArrayView path)
{
    for (QByteArrayView dir : path.toByteArray().split(':')) {
        const QByteArray candidate = QByteArray(dir.isEmpty() ? QByteArray(".") : dir.toByteArray()) + '/' + name;
        if (isExecutableFile(candidate))
            return candidate;
    }
    return {};
}

// The child's environment: ours, minus the removals, plus the overrides.
std::vector<std::string> childEnvironment(const ProcessSpec& spec)
{
    std::vector<std::string> out;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const size_t eq = text.find('=');
        const QString name = QString::fromUtf8(text.substr(0, eq == std::string_view::npos ? text.size() : eq));
        if (spec.unsetEnvironment.contains(name) || spec.environment.contains(name))
            continue;
        out.emplace_back(text);
    }
    for (auto it = spec.environment.cbegin(); it != spec.environment.cend(); ++it) {
        const QByteArray name = it.key().toUtf8();
        const QByteArray value = FileOps::encodePath(it.value());
        if (name.isEmpty() || name.contains('=') || name.contains('\0') || value.contains('\0'))
            continue; // cannot be expressed in an environment block
        out.push_back(QByteArray(name + '=' + value).toStdString());
    }
    return out;
}

QByteArray childSearchPath(const ProcessSpec& spec)
{
    if (spec.environment.contains(QStringLiteral("PATH")))
        return spec.environment.value(QStringLiteral("PATH")).toUtf8();
    if (spec.unsetEnvironment.contains(QStringLiteral("PATH")))
        return defaultSearchPath.toByteArray();
    const char* path = ::getenv("PATH");
    return path ? QByteArray(path) : defaultSearchPath.toByteArray();
}

// Resolves the program to the path to execute; the error is an errno value.
std::expected<QByteArray, int> resolveProgram(const ProcessSpec& spec)
{
    const QByteArray program = FileOps::encodePath(spec.program);
    if (program.isEmpty())
        return std::unexpected(ENOENT);
    if (program.contains('\0'))
        return std::unexpected(EINVAL);
    if (program.contains('/'))
        return program;
    const QByteArray found = searchPath(program, childSearchPath(spec));
    if (found.isEmpty())
        return std::unexpected(ENOENT);
    return found;
}

// Writes to a pipe whose reader may have gone: the SIGPIPE that would kill
// the process is blocked for this thread and taken back if it was raised.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size)
{
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t written = ::write(fd, data, size);
    const int error = errno;
    if (written < 0 && error == EPIPE && !alreadyPending) {
        const timespec zero{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

struct OutputStream {
    UniqueFd fd;
    QByteArray* buffer = nullptr;
    qsizetype limit = 0;
    bool* truncated = nullptr;
    const std::function<void(QByteArrayView)>* onChunk = nullptr;

    // Reads what is there, up to `budget` bytes, so that a child that writes
    // without pause cannot keep the caller from its time-out and cancel
    // checks; false at end of stream.
    bool readAvailable(qsizetype budget)
    {
        char chunk[65536];
        for (qsizetype taken = 0; taken < budget;) {
            const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
            if (n > 0) {
                taken += n;
                if (onChunk && *onChunk)
                    (*onChunk)(QByteArrayView(chunk, n));
                const qsizetype room = std::max<qsizetype>(0, limit - buffer->size());
                buffer->append(chunk, std::min<qsizetype>(room, n));
                if (n > room)
                    *truncated = true;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return true;
            fd.reset();
            return false;
        }
        return true;
    }
};

class Child {
public:
    explicit Child(const ProcessSpec& spec, ProcessResult& result) : spec_(spec), result_(result) {}

    ~Child()
    {
        if (pid_ > 0 && !reaped_) {
            killGroup();
            reap(true);
        }
    }

    bool start()
    {
        const auto program = resolveProgram(spec_);
        if (!program)
            return fail(program.error());
        // An argument with a NUL would reach the program cut short: refused.
        std::vector<std::string> arguments;
        arguments.push_back(FileOps::encodePath(spec_.program).toStdString());
        for (const QString& argument : spec_.arguments) {
            const QByteArray bytes = FileOps::encodePath(argument);
            if (bytes.contains('\0'))
                return fail(EINVAL);
            arguments.push_back(bytes.toStdString());
        }
        Pipe out, err, in;
        if (spec_.outputToMemory)
            memoryOutput_.reset(::memfd_create("vorel-output", MFD_CLOEXEC));
        const int outputFd = memoryOutput_.isOpen() ? memoryOutput_.get() : -1;
        if ((outputFd < 0 && !out.open()) || !err.open() || (spec_.standardInput && !in.open()))
            return fail(errno);
        const int childOutput = outputFd >= 0 ? outputFd : out.write.get();

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (spec_.standardInput)
            posix_spawn_file_actions_adddup2(&actions, in.read.get(), STDIN_FILENO);
        else
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, childOutput, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, spec_.mergesErrorIntoOutput ? childOutput : err.write.get(),
                                         STDERR_FILENO);
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        const QByteArray workingDirectory = FileOps::encodePath(spec_.workingDirectory);
        if (!workingDirectory.isEmpty())
            posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.constData());

        // Its own session (no controlling terminal to prompt on) and process
        // group; default signal handling and an empty mask whatever ours are.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

        std::vector<std::string> environment = childEnvironment(spec_);
        std::vector<char*> argv = pointers(arguments);
        std::vector<char*> envp = pointers(environment);

        const int spawned = ::posix_spawn(&pid_, program->constData(), &actions, &attributes, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (spawned != 0) {
            pid_ = 0;
            return fail(spawned);
        }
        result_.started = true;
        pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0))); // may fail on old kernels; then the wait polls

        streams_[0] = OutputStream{std::move(out.read), &result_.standardOutput, spec_.outputLimit, &result_.outputTruncated, nullptr};
        streams_[1] = OutputStream{std::move(err.read), &result_.standardError, spec_.outputLimit,
                                   &result_.outputTruncated, &spec_.onStandardError};
        if (spec_.standardInput) {
            input_ = std::move(in.write);
            ::fcntl(input_.get(), F_SETFL, O_NONBLOCK);
        }
        for (OutputStream& stream : streams_)
            ::fcntl(stream.fd.get(), F_SETFL, O_NONBLOCK);
        return true;
    }

    void wait()
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            if (spec_.cancel.isCancelled()) {
                result_.cancelled = true;
                if (spec_.terminateGrace > 0ms)
                    return terminateThenStop();
                return stopNow();
            }
            const auto elapsed = std::chrono::milliseconds(clock.elapsed());
            if (spec_.timeout > 0ms && elapsed >= spec_.timeout) {
                result_.timedOut = true;
                return stopNow();
            }
            auto slice = memoryOutput_.isOpen() ? memoryCheckInterval : cancelCheckInterval;
            if (spec_.timeout > 0ms)
                slice = std::min(slice, spec_.timeout - elapsed);
            if (pollOnce(static_cast<int>(slice.count())))
                return finish();
        }
    }

private:
    static std::vector<char*> pointers(std::vector<std::string>& strings)
    {
        std::vector<char*> out;
        for (std::string& s : strings)
            out.push_back(s.data());
        out.push_back(nullptr);
        return out;
    }

    bool fail(int error)
    {
        result_.started = false;
        result_.startError = error;
        return false;
    }

    // One round of waiting; true once the child has ended.
    bool pollOnce(int timeoutMs)
    {
        std::vector<pollfd> fds;
        for (OutputStream& stream : streams_)
            if (stream.fd.isOpen())
                fds.push_back({stream.fd.get(), POLLIN, 0});
        if (input_.isOpen())
            fds.push_back({input_.get(), POLLOUT, 0});
        if (pidfd_.isOpen())
            fds.push_back({pidfd_.get(), POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), std::max(timeoutMs, 0));
        if (ready < 0 && errno != EINTR)
            return false;
        for (OutputStream& stream : streams_)
            if (stream.fd.isOpen())
                stream.readAvailable(readBudget);
        if (input_.isOpen())
            feedInput();
        dropMemoryBeyondLimit();
        return reap(false);
    }

    // What the child wrote to memory past the output limit goes (its pages
    // freed); the file keeps its size, so the child writes on unaware.
    void dropMemoryBeyondLimit()
    {
        struct stat st {};
        if (!memoryOutput_.isOpen() || ::fstat(memoryOutput_.get(), &st) != 0 || st.st_size <= spec_.outputLimit)
            return;
        result_.outputTruncated = true;
        const off_t from = std::max<off_t>(spec_.outputLimit, droppedFrom_);
        if (st.st_size > from
            && ::fallocate(memoryOutput_.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, from, st.st_size - from) == 0)
            droppedFrom_ = st.st_size;
    }

    // The output kept in memory, up to the limit.
    void readMemoryOutput()
    {
        struct stat st {};
        if (!memoryOutput_.isOpen() || ::fstat(memoryOutput_.get(), &st) != 0)
            return;
        if (st.st_size > spec_.outputLimit)
            result_.outputTruncated = true;
        QByteArray& out = result_.standardOutput;
        out.resize(std::min<qsizetype>(st.st_size, spec_.outputLimit));
        qsizetype taken = 0;
        while (taken < out.size()) {
            const ssize_t n = ::pread(memoryOutput_.get(), out.data() + taken, size_t(out.size() - taken), taken);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            taken += n;
        }
        out.truncate(taken);
        memoryOutput_.reset();
    }

    void feedInput()
    {
        const QByteArray& data = *spec_.standardInput;
        while (inputOffset_ < data.size()) {
            const ssize_t n = writeWithoutSigpipe(input_.get(), data.constData() + inputOffset_,
                                                  static_cast<size_t>(data.size() - inputOffset_));
            if (n > 0) {
                inputOffset_ += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return;
            break; // the child closed its input: the rest is dropped
        }
        input_.reset();
    }

    bool reap(bool block)
    {
        if (reaped_)
            return true;
        int status = 0;
        pid_t got;
        do {
            got = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
        } while (got < 0 && errno == EINTR);
        if (got == 0)
            return false;
        reaped_ = true;
        if (got < 0)
            return true; // someone else reaped it; nothing more to learn
        if (WIFEXITED(status))
            result_.exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            result_.signal = WTERMSIG(status);
        return true;
    }

    void killGroup()
    {
        if (!reaped_)
            ::kill(-pid_, SIGKILL);
    }

    // SIGTERM to the group; the child's end (or the grace running out) is
    // waited for without reaping it, so that its id, which names the group,
    // cannot be taken by another process before the group's SIGKILL.
    void terminateThenStop()
    {
        if (!reaped_)
            ::kill(-pid_, SIGTERM);
        QElapsedTimer clock;
        clock.start();
        while (!reaped_ && !hasEnded() && std::chrono::milliseconds(clock.elapsed()) < spec_.terminateGrace) {
            std::vector<pollfd> fds;
            for (OutputStream& stream : streams_)
                if (stream.fd.isOpen())
                    fds.push_back({stream.fd.get(), POLLIN, 0});
            if (pidfd_.isOpen())
                fds.push_back({pidfd_.get(), POLLIN, 0});
            const auto left = spec_.terminateGrace - std::chrono::milliseconds(clock.elapsed());
            ::poll(fds.data(), fds.size(), int(std::clamp<qint64>(left.count(), 0, cancelCheckInterval.count())));
            for (OutputStream& stream : streams_)
                if (stream.fd.isOpen())
                    stream.readAvailable(readBudget);
        }
        stopNow();
    }

    // Whether the child has ended, leaving it to be reaped.
    bool hasEnded()
    {
        siginfo_t info{};
        int got;
        do {
            got = ::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
        } while (got < 0 && errno == EINTR);
        return got < 0 || info.si_pid != 0;
    }

    void stopNow()
    {
        killGroup();
        reap(true);
        finish();
    }

    // Takes what the child left in its pipes. Output written later by a
    // process it left behind is not waited for.
    void finish()
    {
        input_.reset();
        for (OutputStream& stream : streams_)
            if (stream.fd.isOpen()) {
                stream.readAvailable(readBudget);
                stream.fd.reset();
            }
        readMemoryOutput();
    }

    const ProcessSpec& spec_;
    ProcessResult& result_;
    pid_t pid_ = 0;
    bool reaped_ = false;
    UniqueFd pidfd_;
    UniqueFd input_;
    qsizetype inputOffset_ = 0;
    OutputStream streams_[2];
    UniqueFd memoryOutput_;
    off_t droppedFrom_ = 0;
};

} // namespace

namespace ProcessRunner {

ProcessResult run(const ProcessSpec& spec)
{
    ProcessResult result;
    Child child(spec, result);
    if (spec.cancel.isCancelled()) {
        result.cancelled = true;
        return result;
    }
    if (!child.start())
        return result;
    child.wait();
    return result;
}

QString findExecutable(const QString& name)
{
    const QByteArray bytes = FileOps::encodePath(name);
    if (bytes.isEmpty() || bytes.contains('\0'))
        return {};
    if (bytes.contains('/'))
        return isExecutableFile(bytes) ? FileOps::decodePath(bytes) : QString();
    const char* path = ::getenv("PATH");
    const QByteArray found = searchPath(bytes, path ? QByteArrayView(path) : defaultSearchPath);
    return found.isEmpty() ? QString() : FileOps::decodePath(found);
}

} // namespace ProcessRunner
