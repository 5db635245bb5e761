// Opens a folder of 100,000 entries in a pane, as a user does, and measures
// the time until the pane's items are applied; alternating in the same run,
// `ls -la -v` lists the same folder. Also prints the longest stall of the
// main thread while the pane loads, and the time one filter keystroke takes.
//
//   pane-load generate <folder> <count>   make the test folder
//   pane-load compare <folder> <rounds>   measure; prints a RATIO line last
#include "BenchSupport.h"

#include "app/explorer/PaneModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace BenchSupport;

int generate(const QByteArray& folder, int count)
{
    if (::mkdir(folder.constData(), 0755) != 0 && errno != EEXIST) {
        std::perror("mkdir");
        return 1;
    }
    const char* patterns[] = {"IMG_%05d.jpg", "Document %d.pdf", "notes-%d.txt", "archive%d.tar.gz",
                              "Makefile%d",  "Café %d.md",      "report %d (final).docx", "clip%d.MP4"};
    char name[256];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, patterns[i % 8], i);
        if (i % 20 == 0)
            std::snprintf(name, sizeof name, "Folder %d", i);
        const QByteArray path = folder + '/' + name;
        if (i % 20 == 0) {
            if (::mkdir(path.constData(), 0755) != 0 && errno != EEXIST)
                return 1;
            continue;
        }
        makeSizedFile(path.toStdString(), i % 4096);
    }
    return 0;
}

struct PaneRound {
    double loadMs = 0;
    double stallMs = 0;
    qsizetype items = 0;
};

// Navigates the pane into `folder` and waits until its items are applied,
// ticking the main thread every millisecond to see how long it is held up.
PaneRound openInPane(PaneModel& pane, const QUrl& folder)
{
    PaneRound round;
    QEventLoop loop;
    QTimer ticker;
    ticker.setInterval(1);
    QElapsedTimer sinceTick;
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
        round.stallMs = std::max(round.stallMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    const QMetaObject::Connection applied = QObject::connect(&pane, &PaneModel::listingVersionChanged, &loop, [&] {
        if (!pane.isLoading() && pane.url() == folder)
            loop.quit();
    });
    const Clock::time_point start = Clock::now();
    sinceTick.start();
    ticker.start();
    pane.navigate(folder);
    loop.exec();
    round.loadMs = msSince(start);
    round.stallMs = std::max(round.stallMs, sinceTick.nsecsElapsed() / 1e6);
    ticker.stop();
    QObject::disconnect(applied);
    round.items = pane.items().size();
    return round;
}

double runPeer(const QByteArray& folder)
{
    int status = 0;
    const double elapsed =
        timedMs([&] { status = spawnAndWait({"ls", "-la", "-v", folder.toStdString()}, Output::stdoutHidden); });
    return status == -1 ? -1 : elapsed;
}

int compare(const QByteArray& folder, int rounds)
{
    const QUrl big = QUrl::fromLocalFile(QFile::decodeName(folder));
    const QString startPath = QFile::decodeName(folder) + QStringLiteral("-start");
    QDir().mkpath(startPath);
    const QUrl start = QUrl::fromLocalFile(startPath);
    PaneModel pane(start);

    // Warm the page cache, the type cache and the collator on both sides.
    openInPane(pane, big);
    runPeer(folder);

    std::vector<double> ours, stalls, leaving, peer, keystrokes;
    qsizetype items = 0;
    for (int i = 0; i < rounds; ++i) {
        leaving.push_back(openInPane(pane, start).stallMs);
        const PaneRound round = openInPane(pane, big);
        ours.push_back(round.loadMs);
        stalls.push_back(round.stallMs);
        items = round.items;
        peer.push_back(runPeer(folder));
        keystrokes.push_back(timedMs([&] { pane.setFilterText(QStringLiteral("notes")); }));
        pane.setFilterText(QString());
    }
    const double oursMs = median(ours);
    const double peerMs = median(peer);
    std::printf("entries shown: %lld, rounds: %d (medians)\n", static_cast<long long>(items), rounds);
    std::printf("pane load until items applied: %.1f ms\n", oursMs);
    std::printf("longest main-thread stall while loading: %.1f ms (worst round %.1f ms)\n", median(stalls),
                *std::max_element(stalls.begin(), stalls.end()));
    std::printf("longest main-thread stall while leaving it: %.1f ms\n", median(leaving));
    std::printf("one filter keystroke (\"notes\"): %.1f ms\n", median(keystrokes));
    std::printf("ls -la -v: %.1f ms\n", peerMs);
    printRatio("pane-load", oursMs, peerMs, "ms", 1);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && QByteArrayView(argv[1]) == "generate")
        return generate(argv[2], std::atoi(argv[3]));
    if (argc == 4 && QByteArrayView(argv[1]) == "compare")
        return compare(argv[2], std::max(1, std::atoi(argv[3])));
    std::fprintf(stderr, "usage: %s generate <folder> <count> | compare <folder> <rounds>\n", argv[0]);
    return 2;
}
