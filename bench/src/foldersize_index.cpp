// Times the folder-size index as the panes use it (with its watcher following
// every folder it reads) against `du -sb` and gdu (or ncdu) on a generated
// tree; see bench/foldersize-index.
//   cold: the first measurement of the tree by a fresh index
//   warm: the next measurement after one deep file was touched and the
//         watcher passed the event on
#include "BenchSupport.h"

#include "core/foldersize/FolderSizeIndexWatcher.h"
#include "core/foldersize/FolderSizer.h"

#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using namespace BenchSupport;
using namespace std::chrono_literals;

// 100 files a folder, folders three levels deep (group/set/folder), and one
// chain of twelve folders holding the file that is touched. Returns that
// file's folder.
std::string makeTree(const std::string& root, long files)
{
    // The fixed seed gives the same file sizes on every run, so totals and timings can be compared
    // between runs with the same file count.
    std::mt19937 random(42);
    const long perFolder = 100;
    long made = 0;
    // The running leaf number is split into three path parts: leaf 237 becomes
    // group2/set3/folder7. A group or set that already exists makes mkdir fail harmlessly. The
    // default 300,000 files fill 3,000 leaf folders in 300 sets and 30 groups; with 250 files the
    // third folder holds only 50.
    for (long leaf = 0; made < files; ++leaf) {
        std::string dir = root + "/group" + std::to_string(leaf / 100);
        ::mkdir(dir.c_str(), 0755);
        dir += "/set" + std::to_string(leaf / 10 % 10);
        ::mkdir(dir.c_str(), 0755);
        dir += "/folder" + std::to_string(leaf % 10);
        ::mkdir(dir.c_str(), 0755);
        for (long i = 0; i < perFolder && made < files; ++i, ++made)
            makeSizedFile(dir + "/file-" + std::to_string(i) + ".dat", off_t(random() % 65536));
    }
    std::string deep = root + "/deep";
    ::mkdir(deep.c_str(), 0755);
    // With "deep" itself this makes 13 nested folders below the root, the depth quoted in the warm
    // line of the report.
    for (int level = 1; level <= 12; ++level) {
        deep += "/level" + std::to_string(level);
        ::mkdir(deep.c_str(), 0755);
    }
    // This file comes on top of the requested count, so a tree of 300,000 files reports 300,001.
    makeSizedFile(deep + "/touched.dat", 1234);
    return deep;
}

// Runs a tool with its output thrown away; false when it is not there or fails.
bool quietly(std::vector<std::string> argv)
{
    return succeeded(spawnAndWait(std::move(argv), Output::allHidden));
}

// One pass through a new index: a cold measurement, a touch, then a warm measurement. The size is
// the cold one.
struct OursRound {
    double coldMs = 0;
    double eventMs = 0; // from the touch until the index had the mark
    double warmMs = 0;
    uint64_t coldListings = 0;
    uint64_t warmListings = 0;
    FolderSize size;
};

// The limits apply to the cold measurement only; the warm one uses the defaults. The watcher is
// declared after the index and the events it was built with, so it is destroyed before them.
OursRound measureOurs(const std::string& root, const std::string& deep, const std::string& work,
                      const FolderSizer::WalkLimits& limits = {})
{
    OursRound round;
    FolderSizeIndex index(FolderSizeIndex::sharedMaxNodes);
    FileSystemEvents events;
    FolderSizeIndexWatcher watcher(index, FolderSizeIndexWatcher::Timing(), events);
    watcher.start(QUrl::fromLocalFile(QString::fromStdString(work + "/foldersizes.json")), 0ms);
    // The cold time must include the cost of following each folder, so the clock waits until the
    // index reports tracking. This wait has no time limit.
    while (!index.tracking())
        std::this_thread::sleep_for(1ms);
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(root));

    auto start = Clock::now();
    round.size = *index.measure(url, FolderSizer::defaultProgressInterval, {}, CancelToken(), limits);
    round.coldMs = msSince(start);
    round.coldListings = index.folderReads();

    const QByteArray deepFolder = QByteArray::fromStdString(deep);
    // The clock starts before the touch, so eventMs covers the whole way from the file system to
    // the mark in the index. Null times set both timestamps to now and leave the contents and size
    // alone.
    start = Clock::now();
    const std::string touched = deep + "/touched.dat";
    ::utimensat(AT_FDCWD, touched.c_str(), nullptr, 0);
    // Polls the touched file's own folder, looked up by its path as bytes and not by URL. The 100
    // µs sleep limits how finely eventMs can resolve. Measuring before the mark is set could
    // return the old total without testing the warm path.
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

    // A new start keeps the wait for the event out of the warm time.
    start = Clock::now();
    const FolderSize warm = *index.measure(url, FolderSizer::defaultProgressInterval);
    round.warmMs = msSince(start);
    // The counter runs on across both measurements, so the cold count is subtracted: 3,344 after
    // the first and 3,357 after the second would mean 13 warm listings.
    round.warmListings = index.folderReads() - round.coldListings;
    // The touch changed no size, so both totals have to match.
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
    const long files = long(envNumber("FOLDERSIZE_INDEX_FILES", 300000));
    // At least one round, so that the medians have a value to work on.
    const long rounds = std::max(1L, long(envNumber("FOLDERSIZE_INDEX_ROUNDS", 5)));
    const std::string work = makeScratch(tempBase(), "foldersize-index");
    if (work.empty())
        return 1;
    // The tree gets its own subfolder, so the index's saved file, which sits beside it in the
    // scratch folder, is never counted.
    const std::string root = work + "/tree";
    ::mkdir(root.c_str(), 0755);
    std::printf("making %ld files in %s\n", files, root.c_str());
    const std::string deep = makeTree(root, files);

    // The second peer: gdu where installed, else ncdu writing its export to /dev/null.
    std::optional<std::pair<std::string, std::function<bool()>>> second;
    if (onPath("gdu"))
        second.emplace("gdu", [&] { return quietly({"gdu", "--non-interactive", "--summarize", root}); });
    else if (onPath("ncdu"))
        second.emplace("ncdu", [&] { return quietly({"ncdu", "-o", "/dev/null", root}); });

    // The reference total comes from a walk without the index, taken before the first round.
    // Touches change no sizes, so it still holds at the end.
    const FolderSize truth = *FolderSizer::measure(QUrl::fromLocalFile(QString::fromStdString(root)), 2000);
    quietly({"du", "-sb", "--", root}); // warm the caches
    std::vector<double> coldMs, warmMs, eventMs, duMs, secondMs, aloneMs;
    // Outlives the rounds: timeAlone compares with it, and the final check and the folder count in
    // the report read it.
    OursRound last;
    for (long round = 0; round < rounds; ++round) {
        const auto timeDu = [&] {
            const auto start = Clock::now();
            quietly({"du", "-sb", "--", root});
            duMs.push_back(msSince(start));
        };
        const auto timeSecond = [&] {
            // Without a second tool secondMs stays empty, and the report skips it on the same
            // condition.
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
        const auto timeAlone = [&] {
            const OursRound alone = measureOurs(root, deep, work, FolderSizer::WalkLimits{.walkers = 1});
            // In odd rounds this runs before timeOurs and so compares with the round before. The
            // listing count is zero only in an OursRound not yet filled, which has no total to
            // compare.
            if (!(alone.size == last.size) && last.coldListings != 0) {
                std::fprintf(stderr, "reading ahead changed the total\n");
                std::exit(1);
            }
            aloneMs.push_back(alone.coldMs);
        };
        // Odd rounds run the exact reverse of even ones, so no contender keeps the benefit of
        // always following the same neighbour.
        if (round % 2 == 0) {
            timeOurs();
            timeDu();
            timeAlone();
            timeSecond();
        } else {
            timeSecond();
            timeAlone();
            timeDu();
            timeOurs();
        }
    }
    // The checks and the report below need only values already in memory, so the tree can go
    // first.
    quietly({"rm", "-rf", "--", work});

    if (!(last.size == truth)) {
        std::fprintf(stderr, "the index disagrees with the plain walk\n");
        return 1;
    }
    const double cold = median(coldMs), warm = median(warmMs), du = median(duMs);
    std::printf("tree: %lld bytes in %lld files, %llu folders\n", (long long)truth.bytes, (long long)truth.fileCount,
                (unsigned long long)last.coldListings);
    std::printf("cold (first measurement, every folder followed): ours %.1f ms, du -sb %.1f ms", cold, du);
    // Below 1 means the index was faster than the other tool.
    if (second)
        std::printf(", %s %.1f ms (ours/%s=%.2f)", second->first.c_str(), median(secondMs), second->first.c_str(),
                    cold / median(secondMs));
    std::printf("\n");
    std::printf("cold on one thread (no reading ahead): %.1f ms (ours/du=%.2f)\n", median(aloneMs),
                median(aloneMs) / du);
    std::printf("warm (after touching one file 13 folders down): the event reached the index in %.1f ms; "
                "the measurement listed %llu folder(s) and took %.3f ms (ours/du=%.4f)\n",
                median(eventMs), (unsigned long long)last.warmListings, warm, warm / du);
    // The closing ratio is the cold one against du; the warm and one-thread ratios appear only in
    // the text above.
    printRatio("foldersize-index", cold, du, "ms", 1);
    return 0;
}
