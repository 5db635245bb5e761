// Times a full index build of the search service against plocate's updatedb
// on the same generated tree (warm cache, the two alternating); also the
// memory per entry and the time to load the index cache. See bench/search-build.
#include "BenchSupport.h"
#include "searchd/IndexCache.h"
#include "searchd/SearchEngine.h"
#include "SearchBenchTree.h"

#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace BenchSupport;

// Resident memory of this process: the second field of statm counts pages, so 2,500 pages of 4,096
// bytes give 10,240,000. Gives 0 if the file can't be opened or parsed.
long rssBytes()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

// Both times are in seconds from the same start, so full includes names. The growth is signed,
// since resident memory can also shrink.
struct Build {
    double names = 0;
    double full = 0;
    quint64 items = 0;
    size_t indexBytes = 0;
    long rssGrowth = 0;
};

// Builds one index from nothing and blocks until it is complete. The engine lives only for this
// call, and its teardown falls outside both times.
Build buildOnce(const std::string& tree, const QString& cache)
{
    // With an old cache in place the engine could load it instead of reading the tree.
    QFile::remove(cache);
    const long before = rssBytes();
    SearchEngine engine;
    // Filled by the callback with the entry count. The main thread waits on the future without
    // running an event loop, so the callback must not depend on one here.
    std::promise<quint64> opened;
    const auto start = Clock::now();
    engine.open(IndexSettings{QByteArray::fromStdString(tree), {}, {}}, cache,
                [&](bool, quint64 count) { opened.set_value(count); });
    Build b;
    b.items = opened.get_future().get();
    b.names = secondsSince(start);
    // Polled every millisecond, so the full time can be about that much too long.
    while (!engine.isSettled())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    b.full = secondsSince(start);
    // Both memory figures are read while the engine still holds its finished index.
    b.indexBytes = engine.indexMemoryBytes();
    b.rssGrowth = rssBytes() - before;
    return b;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const long entries = long(envNumber("SEARCH_BENCH_ENTRIES", 1000000));
    const long rounds = long(envNumber("SEARCH_BENCH_ROUNDS", 3));
    const std::string dir = makeScratch("/var/tmp", "vorel-search-build");
    if (dir.empty())
        return 1;
    const std::string tree = dir + "/tree", db = dir + "/plocate.db";
    const QString cache = QString::fromStdString(dir + "/duraduva.cache");
    std::printf("search-build: making a tree of %ld entries in %s\n", entries, dir.c_str());
    std::fflush(stdout);
    const SearchBenchTree::Made made = SearchBenchTree::make(tree, entries);

    // The empty prune lists replace those of the system's updatedb.conf, which could otherwise
    // leave parts of the tree out and make the peer's work smaller.
    const std::vector<std::string> updatedb{"updatedb", "-U", tree, "-o", db, "-l", "no", "--prunepaths", "", "--prunefs", "", "--prunenames", ""};
    run(updatedb); // warm the cache for both
    const Build first = buildOnce(tree, cache); // the process's growth is seen best the first time

    std::vector<double> ours, oursNames, peer;
    Build last;
    for (long r = 0; r < rounds; ++r) {
        // Overwritten each round: the times go into the vectors, while the entry count and index
        // size printed below come from the final round.
        last = buildOnce(tree, cache);
        ours.push_back(last.full);
        oursNames.push_back(last.names);
        const auto start = Clock::now();
        if (run(updatedb) != 0) {
            std::fprintf(stderr, "updatedb failed\n");
            return 1;
        }
        peer.push_back(secondsSince(start));
    }

    std::vector<double> loads;
    // The last build's cache is still there, because buildOnce deletes the file only at its start.
    qint64 cacheSize = QFile(cache).size();
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        const auto loaded = IndexCache::read(cache);
        // Taken before the loaded index is destroyed at the end of the pass, so freeing it isn't
        // timed. Seconds become milliseconds here.
        loads.push_back(secondsSince(start) * 1000);
        if (!loaded) {
            std::fprintf(stderr, "cache unreadable: %s\n", qPrintable(loaded.error()));
            return 1;
        }
    }

    std::printf("entries: %ld made (%ld files), %llu indexed\n", made.entries, made.files, (unsigned long long)last.items);
    std::printf("ours, names searchable: median %.3f s\n", median(oursNames));
    std::printf("ours, full build (names, sizes, dates, tags, cache written): median %.3f s\n", median(ours));
    std::printf("updatedb: median %.3f s\n", median(peer));
    // The index size comes from the last build, but the growth from the first, as later builds can
    // reuse memory the process already holds. For example, 120,000,000 bytes over 1,000,000
    // indexed entries print as 120.0.
    std::printf("memory: index %.1f bytes/entry, process growth while building %.1f bytes/entry\n",
                double(last.indexBytes) / double(last.items), double(first.rssGrowth) / double(first.items));
    std::printf("cache: %.1f MB, load median %.1f ms\n", double(cacheSize) / 1e6, median(loads));
    run({"rm", "-rf", dir});
    // The ratio takes the full build, not the shorter time until names are searchable.
    printRatio("search-build", median(ours), median(peer), "s", 3);
    return 0;
}
