#pragma once
// What every benchmark driver needs: settings from the environment, running
// the tools we compare with, a scratch folder, timing, medians and the RATIO
// line that bench/all collects.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace BenchSupport {

using Clock = std::chrono::steady_clock;

// The number in the environment variable `name`, or `fallback` when it is unset or empty.
inline long long envNumber(const char* name, long long fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::atoll(value) : fallback;
}

enum class Output {
    shown,        // the tool writes to our stdout and stderr
    stdoutHidden, // its stdout goes to /dev/null
    allHidden,    // its stdout and stderr go to /dev/null
};

// Runs a program found on PATH and waits for it. Returns its wait status, or
// -1 when it could not be started (errno then says why).
inline int spawnAndWait(std::vector<std::string> argv, Output output)
{
    std::vector<char*> args;
    for (std::string& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output != Output::shown)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (output == Output::allHidden)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        errno = spawned;
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Like spawnAndWait, but a tool that cannot be started ends the benchmark.
inline int run(std::vector<std::string> argv, Output output = Output::shown)
{
    const std::string program = argv.empty() ? std::string() : argv.front();
    const int status = spawnAndWait(std::move(argv), output);
    if (status == -1) {
        std::perror(program.c_str());
        std::exit(1);
    }
    return status;
}

inline bool succeeded(int status)
{
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool onPath(const std::string& tool)
{
    return succeeded(spawnAndWait({"sh", "-c", "command -v \"$0\" >/dev/null", tool}, Output::allHidden));
}

// $TMPDIR, or /var/tmp when it is not set.
inline std::string tempBase()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/var/tmp";
}

// A new folder `<parent>/<name>-XXXXXX`; empty (and the reason on stderr) when it cannot be made.
inline std::string makeScratch(const std::string& parent, const std::string& name)
{
    std::string pattern = parent + "/" + name + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return {};
    }
    return pattern;
}

// Points HOME and the XDG folders into `folder` (made as needed), so that the
// logs, settings, journal and Trash a run writes stay out of the user's home.
// Call before anything reads them.
inline void keepHomeIn(const std::string& folder)
{
    ::mkdir(folder.c_str(), 0700);
    ::setenv("HOME", folder.c_str(), 1);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        ::setenv(name, (folder + "/" + name).c_str(), 1);
}

// A file of `size` bytes (a hole, nothing written); a failure ends the benchmark.
inline void makeSizedFile(const std::string& path, off_t size)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, size) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

// A file of `mebibytes` MiB of pseudo-random bytes (nothing compresses or
// deduplicates it); false when it cannot be written.
inline bool makeRandomFile(const std::string& path, long long mebibytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::vector<uint64_t> block(1024 * 1024 / sizeof(uint64_t));
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (long long m = 0; m < mebibytes; ++m) {
        for (uint64_t& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        const auto bytes = static_cast<ssize_t>(block.size() * sizeof(uint64_t));
        if (::write(fd, block.data(), size_t(bytes)) != bytes) {
            ::close(fd);
            return false;
        }
    }
    return ::close(fd) == 0;
}

// `count` small files (0 to 8 KiB, the same sizes every run) in folders of
// a hundred below the new folder `root`; false when anything fails.
inline bool makeSmallFileTree(const std::string& root, long long count)
{
    if (::mkdir(root.c_str(), 0755) != 0)
        return false;
    std::vector<char> data(8192, 'x');
    uint64_t state = 88172645463325252ull;
    std::string folder;
    for (long long i = 0; i < count; ++i) {
        if (i % 100 == 0) {
            folder = root + "/folder-" + std::to_string(i / 100);
            if (::mkdir(folder.c_str(), 0755) != 0)
                return false;
        }
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const size_t size = state % 8193;
        const std::string path = folder + "/file-" + std::to_string(i) + ".txt";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, data.data(), size) != static_cast<ssize_t>(size)) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        ::close(fd);
    }
    return true;
}

// Runs both contenders once in this round, ours first in even rounds and
// the peer first in odd ones, so neither always meets the warmer cache.
template <typename Ours, typename Peer>
void inTurn(long long round, Ours&& ours, Peer&& peer)
{
    if (round % 2 == 0) {
        ours();
        peer();
    } else {
        peer();
        ours();
    }
}

inline double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Wall-clock milliseconds `work` takes.
template <typename Work>
double timedMs(Work&& work)
{
    const Clock::time_point start = Clock::now();
    work();
    return msSince(start);
}

// The value at fraction `p` of the sorted values (0.5 the median, 0.95 the 95th percentile).
inline double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// The middle value; for an even count, the mean of the two in the middle.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// `RATIO <name> ours/peer=<x.xx> ours=<v><unit> peer=<v><unit>`, the values with `decimals` places.
inline std::string ratioLine(const std::string& name, double ours, double peer, const char* unit, int decimals)
{
    char line[512];
    std::snprintf(line, sizeof line, "RATIO %s ours/peer=%.2f ours=%.*f%s peer=%.*f%s", name.c_str(), ours / peer,
                  decimals, ours, unit, decimals, peer, unit);
    return line;
}

inline void printRatio(const std::string& name, double ours, double peer, const char* unit, int decimals)
{
    std::printf("%s\n", ratioLine(name, ours, peer, unit, decimals).c_str());
}

} // namespace BenchSupport
