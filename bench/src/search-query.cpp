// Query latency of the search service through the application's client,
// against plocate on the same generated tree: substring, glob and ext:
// queries, the two alternating, median and 95th percentile. The service is
// started by a private session bus through its activation file, as the
// application starts it. See bench/search-query.
#include "BenchSupport.h"
#include "SearchBenchTree.h"
#include "SearchBenchBus.h"
#include "app/search/DuraduvaSearchService.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <sys/prctl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace BenchSupport;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const long entries = long(envNumber("SEARCH_BENCH_ENTRIES", 1000000));
    const long rounds = long(envNumber("SEARCH_BENCH_ROUNDS", 41));
    const std::string dir = makeScratch("/var/tmp", "vorel-search-query");
    if (dir.empty())
        return 1;
    const std::string tree = dir + "/tree", db = dir + "/plocate.db";
    std::printf("search-query: making a tree of %ld entries in %s\n", entries, dir.c_str());
    std::fflush(stdout);
    const SearchBenchTree::Made made = SearchBenchTree::make(tree, entries);
    run({"updatedb", "-U", tree, "-o", db, "-l", "no", "--prunepaths", "", "--prunefs", "", "--prunenames", ""});

    QProcess daemon;
    const QString address = SearchBenchBus::start(daemon, dir);
    if (address.isEmpty()) {
        std::fprintf(stderr, "no private bus\n");
        return 1;
    }
    DuraduvaSearchService::Options options;
    options.busAddress = address;
    auto client = DuraduvaSearchService::make(QUrl::fromLocalFile(QString::fromStdString(tree)),
                                              QUrl::fromLocalFile(QString::fromStdString(dir + "/duraduva.cache")), {}, {},
                                              options);
    client->start();
    auto search = [&](const QString& query, int limit) {
        return client->search(SearchRequest{QUuid::createUuid(), query, SearchScope::allIndexed(), limit, std::nullopt})
            .wait(std::chrono::seconds(60));
    };
    while (client->health().state.kind != IndexHealth::State::Kind::ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Sizes are read after the names: wait until every file has one.
    for (;;) {
        const auto page = search(QStringLiteral("size:>=0kb"), 0);
        if (page && page->has_value() && (*page)->totalCount == made.files)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // The broad query matches a tenth of the tree; ours answers as a pane
    // asks (its page of hits and the total count), plocate counts (-c).
    struct Query {
        const char* name;
        QString ours;
        std::vector<std::string> peer;
        int limit = 2000;
    };
    const int panePage = 2000;
    const Query queries[] = {
        {"substring", QStringLiteral("report-424"), {"report-424"}},
        {"glob", QStringLiteral("img_42?1*.jpg"), {"*/img_42?1*.jpg"}},
        {"ext", QStringLiteral("ext:xcf"), {"*.xcf"}},
        {"broad", QStringLiteral("notes"), {"-c", "notes"}, panePage},
    };
    std::vector<double> allOurs, allPeer;
    for (const Query& q : queries) {
        std::vector<double> ours, peer;
        qint64 hits = 0;
        for (long r = 0; r < rounds; ++r) {
            auto start = Clock::now();
            const auto page = search(q.ours, q.limit);
            ours.push_back(msSince(start));
            if (!page || !page->has_value()) {
                std::fprintf(stderr, "query %s failed\n", q.name);
                return 1;
            }
            hits = (*page)->totalCount;
            start = Clock::now();
            std::vector<std::string> peerArgs{"plocate", "-i", "-d", db};
            peerArgs.insert(peerArgs.end(), q.peer.begin(), q.peer.end());
            run(peerArgs, Output::stdoutHidden);
            peer.push_back(msSince(start));
        }
        std::printf("%-9s %6lld hits  ours median %.2f ms p95 %.2f ms   plocate -i median %.2f ms p95 %.2f ms\n", q.name,
                    (long long)hits, percentile(ours, 0.5), percentile(ours, 0.95), percentile(peer, 0.5),
                    percentile(peer, 0.95));
        printRatio(std::string("search-query-") + q.name, percentile(ours, 0.5), percentile(peer, 0.5), "ms", 2);
        allOurs.insert(allOurs.end(), ours.begin(), ours.end());
        allPeer.insert(allPeer.end(), peer.begin(), peer.end());
    }
    // How soon a new file can be found (the goal is within 2 s).
    std::vector<double> fresh;
    for (int i = 0; i < 5; ++i) {
        const std::string name = "fresh-arrival-" + std::to_string(i) + ".txt";
        const std::string path = tree + "/group0/folder0/" + name;
        const auto start = Clock::now();
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ::close(fd);
        for (;;) {
            const auto page = search(QString::fromStdString(name), 10);
            if (page && page->has_value() && (*page)->totalCount == 1)
                break;
        }
        fresh.push_back(msSince(start));
    }
    std::printf("a new file is found after: median %.0f ms, worst %.0f ms\n", percentile(fresh, 0.5), percentile(fresh, 1.0));

    // The service saves its cache as the bus goes away: let it finish first.
    const uint service = QDBusConnection::connectToBus(address, QStringLiteral("bench"))
                             .interface()
                             ->servicePid(QString::fromLatin1(DuraduvaSearchService::ServiceName))
                             .value();
    client.reset();
    daemon.kill();
    daemon.waitForFinished();
    while (service > 0 && SearchBenchBus::isRunning(service))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    run({"rm", "-rf", dir});
    printRatio("search-query", percentile(allOurs, 0.5), percentile(allPeer, 0.5), "ms", 2);
    return 0;
}
