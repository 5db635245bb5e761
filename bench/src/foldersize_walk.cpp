// Times FolderSizer::measure against `du -sb` and `gdu -n -p` on a generated
// tree; see bench/foldersize-walk. Also times the walk held to one thread.
#include "BenchSupport.h"

#include "core/foldersize/FolderSizer.h"

#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

using namespace BenchSupport;

// Folder numbers run on across groups, 20 folders to each: folder 45 is group2/folder45. The
// default million files make 10,000 folders in 500 groups. The fixed seed repeats the same sizes
// on every run.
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

} // namespace

int main()
{
    const long files = long(envNumber("FOLDERSIZE_WALK_FILES", 1000000));
    // At least one round: the medians and the spread below need a sample.
    const long rounds = std::max(1L, long(envNumber("FOLDERSIZE_WALK_ROUNDS", 7)));
    const std::string root = makeScratch(tempBase(), "foldersize-walk");
    if (root.empty())
        return 1;
    std::printf("making %ld files in %s\n", files, root.c_str());
    makeTree(root, files);
    const bool haveGdu = onPath("gdu");

    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(root));
    // Each measurement overwrites its variable, so after the rounds these hold the last totals,
    // which are compared at the end.
    FolderSize ours, alone;
    // The values are given by position, so this line depends on the field order of WalkLimits.
    const FolderSizer::WalkLimits oneThread{1, 0, 0};
    const auto measureOurs = [&] { ours = *FolderSizer::measure(url, FolderSizer::defaultProgressInterval); };
    const auto measureAlone = [&] {
        alone = *FolderSizer::measure(url, FolderSizer::defaultProgressInterval, {}, CancelToken(), oneThread);
    };
    const auto measureDu = [&] { run({"du", "-sb", "--", root}, Output::stdoutHidden); };
    const auto measureGdu = [&] { run({"gdu", "-n", "-p", "--", root}, Output::stdoutHidden); };

    // Warm the cache.
    measureOurs();
    // These first runs are not timed.
    measureDu();
    std::vector<double> oursMs, aloneMs, duMs, gduMs;
    for (long round = 0; round < rounds; ++round) {
        // Alternate who goes first, so neither always finds the other's leftovers.
        std::vector<std::pair<std::vector<double>*, std::function<void()>>> order = {
            {&oursMs, measureOurs}, {&duMs, measureDu}, {&aloneMs, measureAlone}};
        // Added before the reversal, so gdu goes last in even rounds and first in odd ones.
        if (haveGdu)
            order.push_back({&gduMs, measureGdu});
        if (round % 2)
            std::reverse(order.begin(), order.end());
        // Each measurement travels with a pointer to its own list, so reversing the order cannot
        // file a time under the wrong tool. The lists are declared outside the loop, which keeps
        // the pointers valid.
        for (auto& [times, measure] : order)
            times->push_back(timedMs(measure));
    }
    run({"rm", "-rf", "--", root}, Output::stdoutHidden);

    const double oursMedian = median(oursMs), duMedian = median(duMs);
    // Dereferences the smallest and largest element, so the list must not be empty.
    const auto spread = [](const std::vector<double>& times) {
        return std::pair(*std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()));
    };
    std::printf("ours: %lld bytes in %lld files (%lld unreadable); one thread agrees: %s\n", (long long)ours.bytes,
                (long long)ours.fileCount, (long long)ours.unreadableCount, alone == ours ? "yes" : "NO");
    for (const auto& [name, times] : {std::pair("ours", &oursMs), std::pair("ours on one thread", &aloneMs),
                                      std::pair("du -sb", &duMs), std::pair("gdu -n -p", &gduMs)}) {
        // Without gdu its list is empty; skipping it here protects both the median and spread.
        if (times->empty())
            continue;
        const auto [low, high] = spread(*times);
        std::printf("%-20s median %.1f ms (%.1f to %.1f)\n", name, median(*times), low, high);
    }
    // Compares the one-thread walk with du, which shows how much of the main ratio comes from
    // using more threads.
    std::printf("%s\n", ratioLine("foldersize-walk-one-thread", median(aloneMs), duMedian, "ms", 1).c_str());
    if (haveGdu)
        printRatio("foldersize-walk-vs-gdu", oursMedian, median(gduMs), "ms", 1);
    else
        std::printf("gdu is not installed: no foldersize-walk-vs-gdu line\n");
    printRatio("foldersize-walk", oursMedian, duMedian, "ms", 1);
    // The timings are printed even when the two walks disagree on the total; the exit code then
    // reports the failure.
    return alone == ours ? 0 : 1;
}
