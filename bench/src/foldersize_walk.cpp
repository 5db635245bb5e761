// Times FolderSizer::measure against `du -sb` on a generated tree; see
// bench/foldersize-walk. Also times an experimental parallel walk (several
// threads sharing a queue of open folders) to see whether one would pay.
#include "BenchSupport.h"

#include "foldersize/FolderSizer.h"

#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <dirent.h>
#include <vector>

namespace {

using namespace BenchSupport;

void makeTree(const std::string& root, long files)
{
    std::mt19937 random(42);
    const long perFolder = 100, perGroup = 20;
    long made = 0;
    for (long folder = 0; made < files; ++folder) {
        const std::string group = root + "/group" + std::to_string(folder / perGroup);
        ::mkdir(group.c_str(), 0755);
        const std::string dir = group + "/folder" + std::to_string(folder);
        ::mkdir(dir.c_str(), 0755);
        for (long i = 0; i < perFolder && made < files; ++i, ++made)
            makeSizedFile(dir + "/file-" + std::to_string(i) + ".dat", off_t(random() % 65536));
    }
}

// The experiment: the same counting rules, folders handed out to a pool.
class ParallelWalk {
public:
    explicit ParallelWalk(int threads) : threads_(threads) {}

    FolderSize measure(const std::string& root)
    {
        push(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::vector<std::thread> pool;
        std::vector<FolderSize> totals(threads_);
        for (int t = 0; t < threads_; ++t)
            pool.emplace_back([this, &totals, t] { work(totals[t]); });
        for (std::thread& thread : pool)
            thread.join();
        FolderSize total;
        for (const FolderSize& part : totals)
            total += part;
        return total;
    }

private:
    void push(int fd)
    {
        std::lock_guard lock(mutex_);
        ++pending_;
        queue_.push_back(fd);
        ready_.notify_one();
    }

    void work(FolderSize& total)
    {
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            int fd;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return !queue_.empty() || pending_ == 0; });
                if (queue_.empty())
                    return;
                fd = queue_.front();
                queue_.pop_front();
            }
            folder(fd, buffer, total);
            std::lock_guard lock(mutex_);
            if (--pending_ == 0)
                ready_.notify_all();
        }
    }

    void folder(int fd, std::vector<char>& buffer, FolderSize& total)
    {
        for (;;) {
            const ssize_t length = ::getdents64(fd, buffer.data(), buffer.size());
            if (length <= 0)
                break;
            for (ssize_t offset = 0; offset < length;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + offset);
                offset += entry->d_reclen;
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                    continue;
                struct statx info {};
                if (::statx(fd, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE | STATX_MNT_ID, &info) != 0)
                    continue;
                if (S_ISREG(info.stx_mode)) {
                    total.bytes += int64_t(info.stx_size);
                    ++total.fileCount;
                } else if (S_ISDIR(info.stx_mode)) {
                    const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    if (child >= 0)
                        push(child);
                    else
                        ++total.unreadableCount;
                }
            }
        }
        ::close(fd);
    }

    const int threads_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<int> queue_;
    long pending_ = 0;
};

} // namespace

int main()
{
    const long files = long(envNumber("FOLDERSIZE_WALK_FILES", 200000));
    const long rounds = std::max(1L, long(envNumber("FOLDERSIZE_WALK_ROUNDS", 7)));
    const std::string root = makeScratch(tempBase(), "foldersize-walk");
    if (root.empty())
        return 1;
    std::printf("making %ld files in %s\n", files, root.c_str());
    makeTree(root, files);

    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(root));
    FolderSize ours;
    const auto measureOurs = [&] { ours = *FolderSizer::measure(url, FolderSizer::defaultProgressInterval); };
    const auto measureDu = [&] { run({"du", "-sb", "--", root}, Output::stdoutHidden); };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::vector<int> threadCounts = {1, 2, int(std::min(4u, cores)), int(std::min(8u, cores))};

    // Warm the cache.
    measureOurs();
    measureDu();
    std::vector<double> oursMs, duMs;
    std::vector<std::vector<double>> parallelMs(threadCounts.size());
    FolderSize parallel;
    for (long round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            oursMs.push_back(timedMs(measureOurs));
            duMs.push_back(timedMs(measureDu));
        } else {
            duMs.push_back(timedMs(measureDu));
            oursMs.push_back(timedMs(measureOurs));
        }
        for (size_t i = 0; i < threadCounts.size(); ++i)
            parallelMs[i].push_back(timedMs([&] { parallel = ParallelWalk(threadCounts[i]).measure(root); }));
    }
    run({"rm", "-rf", "--", root}, Output::stdoutHidden);

    const double oursMedian = median(oursMs), duMedian = median(duMs);
    std::printf("ours: %lld bytes in %lld files (%lld unreadable); parallel walk agrees: %s\n",
                (long long)ours.bytes, (long long)ours.fileCount, (long long)ours.unreadableCount,
                parallel == ours ? "yes" : "NO");
    for (size_t i = 0; i < threadCounts.size(); ++i)
        std::printf("experiment: parallel walk, %d threads: %.1f ms (%.2fx of the serial walk)\n", threadCounts[i],
                    median(parallelMs[i]), median(parallelMs[i]) / oursMedian);
    printRatio("foldersize-walk", oursMedian, duMedian, "ms", 1);
    return 0;
}
