// The duplicate search: DuplicateFinder::findDuplicates against `jdupes -r -q`
// on a generated tree in the page cache (both walk it once before the
// rounds). Each round runs both as child processes, in alternating order,
// for their wall time and their peak resident memory; the medians are
// compared, and both must find the same groups of the same number of files.
// The tree: small files of a few hundred sizes (many of one size that differ,
// so first-64-KiB digests are needed), one file in twenty a copy of its
// neighbour, and a few large files sharing their first 64 KiB, two of them
// identical, so the whole-file digests are needed too.
//   DUPLICATES_BENCH_FILES   small files (default 100000)
//   DUPLICATES_BENCH_BIG     large files (default 3)
//   DUPLICATES_BENCH_BIG_MB  size of each large file in MiB (default 256)
//   BENCH_ROUNDS             rounds (default 5)
// Prints RATIO duplicates-find-memory (peak resident memory) and, last,
// RATIO duplicates-find (time).
#include "BenchSupport.h"

#include "core/compare/DuplicateFinder.h"

#include <QUrl>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace BenchSupport;

struct Found {
    long long groups = 0;
    long long files = 0;
    bool operator==(const Found&) const = default;
};

struct Run {
    double ms = 0;
    double peakMiB = 0;
    Found found;
};

void fillPattern(std::vector<char>& data, uint64_t seed)
{
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (char& byte : data) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = char(state);
    }
}

bool writeAll(const std::string& path, const char* data, size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, data, size) == ssize_t(size);
    return ::close(fd) == 0 && written;
}

bool makeTree(const std::string& root, long long files, long long big, long long bigMiB)
{
    if (::mkdir(root.c_str(), 0755) != 0)
        return false;
    std::vector<char> data;
    std::string folder;
    for (long long i = 0; i < files; ++i) {
        if (i % 100 == 0) {
            folder = root + "/folder-" + std::to_string(i / 100);
            if (::mkdir(folder.c_str(), 0755) != 0)
                return false;
        }
        const long long key = i % 20 == 19 ? i - 1 : i; // one in twenty copies its neighbour
        data.resize(size_t(100 + (key % 500) * 7));
        fillPattern(data, uint64_t(key));
        if (!writeAll(folder + "/file-" + std::to_string(i) + ".dat", data.data(), data.size()))
            return false;
    }
    // Large files: the same first 64 KiB; the first two identical, the others with a tail of their own.
    std::vector<char> block(1 << 20);
    const std::string bigFolder = root + "/large";
    if (::mkdir(bigFolder.c_str(), 0755) != 0)
        return false;
    for (long long b = 0; b < big; ++b) {
        const std::string path = bigFolder + "/large-" + std::to_string(b) + ".bin";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        for (long long m = 0; m < bigMiB; ++m) {
            fillPattern(block, uint64_t(1000000 + m));
            if (m == bigMiB - 1)
                block.back() = char(b < 2 ? 0 : b);
            if (::write(fd, block.data(), block.size()) != ssize_t(block.size())) {
                ::close(fd);
                return false;
            }
        }
        if (::close(fd) != 0)
            return false;
    }
    return true;
}

double peakMiB(const rusage& usage)
{
    return double(usage.ru_maxrss) / 1024.0;
}

Run ours(const std::string& root)
{
    int fds[2];
    if (::pipe(fds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const Clock::time_point start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const auto groups = DuplicateFinder::findDuplicates(QUrl::fromLocalFile(QString::fromStdString(root)), 1, {});
        Found found;
        if (groups) {
            found.groups = groups->size();
            for (const DuplicateGroup& group : *groups)
                found.files += group.files.size();
        }
        const bool sent = ::write(fds[1], &found, sizeof found) == ssize_t(sizeof found);
        ::_exit(groups && sent ? 0 : 1);
    }
    ::close(fds[1]);
    Run run;
    if (child < 0 || ::read(fds[0], &run.found, sizeof run.found) != ssize_t(sizeof run.found)) {
        std::fprintf(stderr, "the search gave no result\n");
        std::exit(1);
    }
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    run.ms = msSince(start);
    run.peakMiB = peakMiB(usage);
    if (!succeeded(status)) {
        std::fprintf(stderr, "the search failed\n");
        std::exit(1);
    }
    return run;
}

Found readJdupes(const std::string& listing)
{
    Found found;
    std::ifstream in(listing);
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        if (line.empty()) {
            inGroup = false;
            continue;
        }
        if (!inGroup)
            ++found.groups;
        inGroup = true;
        ++found.files;
    }
    return found;
}

Run peer(const std::string& root, const std::string& listing)
{
    std::vector<std::string> argv{"jdupes", "-r", "-q", root};
    std::vector<char*> args;
    for (std::string& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, listing.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "jdupes", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "jdupes: %s\n", std::strerror(spawned));
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Run run;
    run.ms = msSince(start);
    run.peakMiB = peakMiB(usage);
    if (!succeeded(status)) {
        std::fprintf(stderr, "jdupes failed\n");
        std::exit(1);
    }
    run.found = readJdupes(listing);
    return run;
}

} // namespace

int main()
{
    const long long files = envNumber("DUPLICATES_BENCH_FILES", 100000);
    const long long big = envNumber("DUPLICATES_BENCH_BIG", 3);
    const long long bigMiB = envNumber("DUPLICATES_BENCH_BIG_MB", 256);
    const long long rounds = envNumber("BENCH_ROUNDS", 5);
    if (!onPath("jdupes")) {
        std::fprintf(stderr, "jdupes is not installed (scripts/setup installs it)\n");
        return 1;
    }
    const std::string scratch = makeScratch(tempBase(), "vorel-bench-duplicates");
    if (scratch.empty())
        return 1;
    const std::string root = scratch + "/tree";
    const std::string listing = scratch + "/jdupes.txt";
    std::printf("making %lld small files and %lld of %lld MiB...\n", files, big, bigMiB);
    std::fflush(stdout);
    if (!makeTree(root, files, big, bigMiB)) {
        std::fprintf(stderr, "could not make the tree in %s\n", root.c_str());
        return 1;
    }
    // Both once, so that the tree is in the page cache for every round.
    ours(root);
    peer(root, listing);
    std::vector<double> oursMs, peerMs, oursPeak, peerPeak;
    for (long long round = 0; round < rounds; ++round) {
        Run a, b;
        inTurn(round, [&] { a = ours(root); }, [&] { b = peer(root, listing); });
        std::printf("round %lld: ours %.0f ms %.1f MiB (%lld groups, %lld files), jdupes %.0f ms %.1f MiB (%lld groups, "
                    "%lld files)\n",
                    round + 1, a.ms, a.peakMiB, a.found.groups, a.found.files, b.ms, b.peakMiB, b.found.groups,
                    b.found.files);
        std::fflush(stdout);
        if (!(a.found == b.found)) {
            std::fprintf(stderr, "the two found different groups\n");
            return 1;
        }
        oursMs.push_back(a.ms);
        peerMs.push_back(b.ms);
        oursPeak.push_back(a.peakMiB);
        peerPeak.push_back(b.peakMiB);
    }
    run({"rm", "-rf", scratch});
    printRatio("duplicates-find-memory", median(oursPeak), median(peerPeak), "MiB", 1);
    printRatio("duplicates-find", median(oursMs), median(peerMs), "ms", 0);
    return 0;
}
