// Times the folder-size index as the panes use it (with its watcher following
// every folder it reads) against `du -sb` and gdu (or ncdu) on a generated
// tree; see bench/foldersize-index.
//   cold: the first measurement of the tree by a fresh index
//   warm: the next measurement after one deep file was touched and the
//         watcher passed the event on
#include "foldersize/FolderSizeIndexWatcher.h"
#include "foldersize/FolderSizer.h"

#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

long envNumber(const char* name, long fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::strtol(value, nullptr, 10) : fallback;
}

void makeFile(const std::string& path, off_t size)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, size) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

// 100 files a folder, folders three levels deep (group/set/folder), and one
// chain of twelve folders holding the file that is touched. Returns that
// file's folder.
std::string makeTree(const std::string& root, long files)
{
    std::mt19937 random(42);
    const long perFolder = 100;
    long made = 0;
    for (long leaf = 0; made < files; ++leaf) {
        std::string dir = root + "/group" + std::to_string(leaf / 100);
        ::mkdir(dir.c_str(), 0755);
        dir += "/set" + std::to_string(leaf / 10 % 10);
        ::mkdir(dir.c_str(), 0755);
        dir += "/folder" + std::to_string(leaf % 10);
        ::mkdir(dir.c_str(), 0755);
        for (long i = 0; i < perFolder && made < files; ++i, ++made)
            makeFile(dir + "/file-" + std::to_string(i) + ".dat", off_t(random() % 65536));
    }
    std::string deep = root + "/deep";
    ::mkdir(deep.c_str(), 0755);
    for (int level = 1; level <= 12; ++level) {
        deep += "/level" + std::to_string(level);
        ::mkdir(deep.c_str(), 0755);
    }
    makeFile(deep + "/touched.dat", 1234);
    return deep;
}

// Runs a tool with its output thrown away; false when it is not there or fails.
bool run(std::vector<std::string> argv)
{
    std::vector<char*> args;
    for (std::string& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool onPath(const std::string& tool)
{
    return run({"sh", "-c", "command -v \"$0\"", tool});
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct OursRound {
    double coldMs = 0;
    double eventMs = 0; // from the touch until the index had the mark
    double warmMs = 0;
    uint64_t coldListings = 0;
    uint64_t warmListings = 0;
    FolderSize size;
};

OursRound measureOurs(const std::string& root, const std::string& deep, const std::string& work)
{
    OursRound round;
    FolderSizeIndex index(FolderSizeIndex::sharedMaxNodes);
    FileSystemEvents events;
    FolderSizeIndexWatcher watcher(index, FolderSizeIndexWatcher::Timing(), events);
    watcher.start(QUrl::fromLocalFile(QString::fromStdString(work + "/foldersizes.json")), 0ms);
    while (!index.tracking())
        std::this_thread::sleep_for(1ms);
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(root));

    auto start = Clock::now();
    round.size = *index.measure(url, FolderSizer::defaultProgressInterval);
    round.coldMs = msSince(start);
    round.coldListings = index.folderReads();

    const QByteArray deepFolder = QByteArray::fromStdString(deep);
    start = Clock::now();
    const std::string touched = deep + "/touched.dat";
    ::utimensat(AT_FDCWD, touched.c_str(), nullptr, 0);
    for (;;) {
        const std::optional<FolderSizeIndex::Node> node = index.node(deepFolder);
        if (node && node->dirtyAt != 0)
            break;
        if (msSince(start) > 10000) {
            std::fprintf(stderr, "the touch never reached the index\n");
            std::exit(1);
        }
        std::this_thread::sleep_for(100us);
    }
    round.eventMs = msSince(start);

    start = Clock::now();
    const FolderSize warm = *index.measure(url, FolderSizer::defaultProgressInterval);
    round.warmMs = msSince(start);
    round.warmListings = index.folderReads() - round.coldListings;
    if (!(warm == round.size)) {
        std::fprintf(stderr, "the warm measurement disagrees with the cold one\n");
        std::exit(1);
    }
    watcher.stopAndSave();
    return round;
}

} // namespace

int main()
{
    const long files = envNumber("FOLDERSIZE_INDEX_FILES", 300000);
    const long rounds = std::max(1L, envNumber("FOLDERSIZE_INDEX_ROUNDS", 5));
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/var/tmp") + "/foldersize-index-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string work = pattern;
    const std::string root = work + "/tree";
    ::mkdir(root.c_str(), 0755);
    std::printf("making %ld files in %s\n", files, root.c_str());
    const std::string deep = makeTree(root, files);

    // The second peer: gdu where installed, else ncdu writing its export to /dev/null.
    std::optional<std::pair<std::string, std::function<bool()>>> second;
    if (onPath("gdu"))
        second.emplace("gdu", [&] { return run({"gdu", "--non-interactive", "--summarize", root}); });
    else if (onPath("ncdu"))
        second.emplace("ncdu", [&] { return run({"ncdu", "-o", "/dev/null", root}); });

    const FolderSize truth = *FolderSizer::measure(QUrl::fromLocalFile(QString::fromStdString(root)), 2000);
    run({"du", "-sb", "--", root}); // warm the caches
    std::vector<double> coldMs, warmMs, eventMs, duMs, secondMs;
    OursRound last;
    for (long round = 0; round < rounds; ++round) {
        const auto timeDu = [&] {
            const auto start = Clock::now();
            run({"du", "-sb", "--", root});
            duMs.push_back(msSince(start));
        };
        const auto timeSecond = [&] {
            if (!second)
                return;
            const auto start = Clock::now();
            if (!second->second()) {
                std::fprintf(stderr, "%s failed\n", second->first.c_str());
                std::exit(1);
            }
            secondMs.push_back(msSince(start));
        };
        const auto timeOurs = [&] {
            last = measureOurs(root, deep, work);
            coldMs.push_back(last.coldMs);
            warmMs.push_back(last.warmMs);
            eventMs.push_back(last.eventMs);
        };
        if (round % 2 == 0) {
            timeOurs();
            timeDu();
            timeSecond();
        } else {
            timeSecond();
            timeDu();
            timeOurs();
        }
    }
    run({"rm", "-rf", "--", work});

    if (!(last.size == truth)) {
        std::fprintf(stderr, "the index disagrees with the plain walk\n");
        return 1;
    }
    const double cold = median(coldMs), warm = median(warmMs), du = median(duMs);
    std::printf("tree: %lld bytes in %lld files, %llu folders\n", (long long)truth.bytes, (long long)truth.fileCount,
                (unsigned long long)last.coldListings);
    std::printf("cold (first measurement, every folder followed): ours %.1f ms, du -sb %.1f ms", cold, du);
    if (second)
        std::printf(", %s %.1f ms (ours/%s=%.2f)", second->first.c_str(), median(secondMs), second->first.c_str(),
                    cold / median(secondMs));
    std::printf("\n");
    std::printf("warm (after touching one file 13 folders down): the event reached the index in %.1f ms; "
                "the measurement listed %llu folder(s) and took %.3f ms (ours/du=%.4f)\n",
                median(eventMs), (unsigned long long)last.warmListings, warm, warm / du);
    std::printf("RATIO foldersize-index ours/peer=%.2f ours=%.1fms peer=%.1fms\n", cold / du, cold, du);
    return 0;
}
