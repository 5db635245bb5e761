/*
 * Times how long a search index takes to build with no cache, and then to save. Each round deletes
 * the cache file, opens a new engine on the tree and waits twice: for open's callback to deliver
 * its count, then for the engine to settle. The second time counts from the same start, so it
 * includes the first; the save is timed alone.
 */
#include "BenchSupport.h"
#include "IndexCache.h"
#include "SearchEngine.h"
#include "SearchBenchTree.h"
#include <QCoreApplication>
#include <QFile>
#include <future>
#include <thread>
using namespace BenchSupport;
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string tree = argv[1];
    const long entries = std::atol(argv[2]);
    const int rounds = std::atoi(argv[3]);
    // The entry count matters only here: a tree that already exists is measured as it is.
    if (::access(tree.c_str(), F_OK) != 0) SearchBenchTree::make(tree, entries);
    const QString cache = QString::fromStdString(tree) + ".cache";
    for (int r = 0; r < rounds; ++r) {
        QFile::remove(cache);
        SearchEngine engine;
        std::promise<quint64> opened;
        const auto start = Clock::now();
        engine.open(IndexSettings{QByteArray::fromStdString(tree), {}, {}}, cache, [&](bool, quint64 count) { opened.set_value(count); });
        quint64 n = opened.get_future().get();
        double names = secondsSince(start);
        while (!engine.isSettled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        double full = secondsSince(start);
        std::promise<bool> saved;
        const auto s2 = Clock::now();
        engine.save([&](bool ok) { saved.set_value(ok); });
        saved.get_future().get();
        std::printf("items %llu names %.3f full %.3f save %.3f\n", (unsigned long long)n, names, full, secondsSince(s2));
    }
}
