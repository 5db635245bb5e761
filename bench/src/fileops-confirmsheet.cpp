// The confirmation sheet of a paste of 100,000 files onto a disk too small
// for them: from the sheet's making until it shows their size and the
// free-space warning, as a user waits for it. The panes have recorded the
// source folder's size, as they do for a folder they show, so every item is
// looked up among the recorded sizes before it is measured. The peer is
// `du -sb` of the folder holding the same files. Also prints the time the
// planner takes for the items (before the sheet), the longest stall of the
// main thread while the sheet measures and how often it was redrawn.
//
//   fileops-confirmsheet generate <folder> <count>   make the files
//   fileops-confirmsheet compare <folder> <rounds>   measure; prints a RATIO line last
#include "BenchSupport.h"

#include "app/fileops/TransferConfirmDialog.h"
#include "app/fileops/TransferConfirmView.h"

#include "core/foldersize/FolderSizeCache.h"
#include "core/foldersize/FolderSizeStore.h"
#include "core/foldersize/FolderSizer.h"
#include "core/transfer/TransferPlanner.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

using namespace BenchSupport;

int generate(const QString& folder, int count)
{
    if (!QDir().mkpath(folder + QStringLiteral("/items")) || !QDir().mkpath(folder + QStringLiteral("/into")))
        return 1;
    for (int i = 0; i < count; ++i)
        makeSizedFile(QFile::encodeName(folder + QStringLiteral("/items/file-%1.dat").arg(i, 6, 10, QLatin1Char('0')))
                          .toStdString(),
                      off_t((i * 7919) % 3000));
    return 0;
}

struct Round {
    double shownMs = 0;
    double stallMs = 0;
    int redraws = 0;
    QString size;
    bool warns = false;
};

// Makes the sheet on the plan and waits until it shows the size, ticking the
// main thread every millisecond to see how long it is held up.
Round showSheet(const TransferPlan& plan, int64_t free)
{
    Round round;
    QEventLoop loop;
    QTimer ticker;
    ticker.setInterval(1);
    QElapsedTimer sinceTick;
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
        round.stallMs = std::max(round.stallMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    const Clock::time_point start = Clock::now();
    sinceTick.start();
    ticker.start();
    auto view = std::make_shared<TransferConfirmView>(plan, free, [](const TransferPlan&) {}, [] {});
    TransferConfirmDialog sheet(view);
    sheet.show();
    QObject::connect(view.get(), &TransferConfirmView::sizesChanged, &loop, [&] {
        ++round.redraws;
        if (!view->measuring())
            loop.quit();
    });
    view->startMeasuring();
    loop.exec();
    round.shownMs = msSince(start);
    round.stallMs = std::max(round.stallMs, sinceTick.nsecsElapsed() / 1e6);
    ticker.stop();
    round.size = view->sizeText();
    for (const QLabel* label : sheet.findChildren<QLabel*>())
        round.warns = round.warns || (label->isVisibleTo(&sheet) && label->text().startsWith(QStringLiteral("The destination may not")));
    return round;
}

double runPeer(const QString& folder)
{
    int status = 0;
    const double elapsed = timedMs([&] {
        status = spawnAndWait({"du", "-sb", QFile::encodeName(folder).toStdString()}, Output::stdoutHidden);
    });
    return succeeded(status) ? elapsed : -1;
}

int compare(const QString& folder, int rounds)
{
    const QString items = folder + QStringLiteral("/items");
    const QUrl into = QUrl::fromLocalFile(folder + QStringLiteral("/into"));
    QList<QUrl> sources;
    for (const QString& name : QDir(items).entryList(QDir::Files, QDir::Name))
        sources.append(QUrl::fromLocalFile(items + u'/' + name));
    // What a pane showing the folder has recorded.
    const std::optional<FolderSize> whole = FolderSizer::measure(QUrl::fromLocalFile(items), 2000);
    FolderSizeCache::shared().store().setSize(whole, items);
    const int64_t block = FolderSizer::blockSize(into).value_or(4096);
    const int64_t free = int64_t(sources.size()) * block / 2; // half of what the files take

    std::optional<TransferPlan> plan;
    const double planMs = timedMs([&] {
        auto planned = TransferPlanner::plan(TransferKind::copy, sources, into);
        if (planned)
            plan = std::move(*planned);
    });
    if (!plan) {
        std::fprintf(stderr, "no plan for the items\n");
        return 1;
    }

    // Warm the page cache on both sides.
    showSheet(*plan, free);
    runPeer(items);

    std::vector<double> ours, stalls, peer;
    Round last;
    for (int i = 0; i < rounds; ++i) {
        inTurn(i, [&] {
            last = showSheet(*plan, free);
            ours.push_back(last.shownMs);
            stalls.push_back(last.stallMs);
        }, [&] { peer.push_back(runPeer(items)); });
    }
    if (!last.warns || last.size != TransferConfirmView::byteCount(whole ? whole->bytes : -1)) {
        std::fprintf(stderr, "the sheet shows %s, %s warning\n", qPrintable(last.size), last.warns ? "a" : "no");
        return 1;
    }
    const double oursMs = median(ours);
    const double peerMs = median(peer);
    std::printf("items: %lld, rounds: %d (medians)\n", static_cast<long long>(sources.size()), rounds);
    std::printf("planning the paste (before the sheet): %.1f ms\n", planMs);
    std::printf("sheet until its size and warning show: %.1f ms (%d redraws in the last round)\n", oursMs,
                last.redraws);
    std::printf("longest main-thread stall while it measures: %.1f ms (worst round %.1f ms)\n", median(stalls),
                *std::max_element(stalls.begin(), stalls.end()));
    std::printf("du -sb: %.1f ms\n", peerMs);
    printRatio("fileops-confirmsheet", oursMs, peerMs, "ms", 1);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc == 4 && QByteArrayView(argv[1]) == "generate")
        return generate(QFile::decodeName(argv[2]), std::atoi(argv[3]));
    if (argc == 4 && QByteArrayView(argv[1]) == "compare")
        return compare(QFile::decodeName(argv[2]), std::max(1, std::atoi(argv[3])));
    std::fprintf(stderr, "usage: %s generate <folder> <count> | compare <folder> <rounds>\n", argv[0]);
    return 2;
}
