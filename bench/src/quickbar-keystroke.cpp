// Typing into the quick bar: the quick bar's model over the search service
// (started by a private session bus through its activation file) indexing a
// generated tree, and the installed applications. Thirty words typed key by
// key: how long a key takes until the application rows (and, after ">", the
// command rows) are published, and, with no pause before the search, until
// the hit rows are applied; against `plocate -i -l 200` of each prefix over
// the same tree, alternating. The same keys go to a second model shown in the
// quick bar's view (offscreen), timed until the view has painted: the
// application and command rows, and the hit rows. See bench/quickbar-keystroke.
#include "BenchSupport.h"
#include "EventWait.h"
#include "SearchBenchBus.h"
#include "SearchBenchTree.h"
#include "app/quickbar/AppCatalog.h"
#include "app/quickbar/model/QuickBarViewModel.h"
#include "app/quickbar/views/QuickBarView.h"
#include "app/search/DuraduvaSearchService.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QImage>
#include <QListView>
#include <QProcess>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace BenchSupport;

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long entries = long(envNumber("QUICKBAR_BENCH_ENTRIES", 100000));
    const std::string dir = makeScratch("/var/tmp", "vorel-quickbar-keystroke");
    if (dir.empty())
        return 1;
    const std::string tree = dir + "/tree", db = dir + "/plocate.db";
    std::printf("quickbar-keystroke: making a tree of %ld entries in %s\n", entries, dir.c_str());
    std::fflush(stdout);
    SearchBenchTree::make(tree, entries);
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
    while (client->health().state.kind != IndexHealth::State::Kind::ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    // The installed applications, scanned once before typing.
    AppCatalog& catalog = AppCatalog::shared();
    catalog.refreshIfNeeded();
    EventWait::until([&] { return catalog.scannedAt.has_value(); });

    QuickBarViewModel::Sources sources;
    sources.favorites = [] { return QList<SidebarModel::Place>{}; };
    sources.recentFiles = [](int) {
        OneShot<QList<QUrl>> none;
        none.resume({});
        return none;
    };
    QuickBarViewModel model(client, sources);
    QuickBarViewModel::searchDelay = std::chrono::milliseconds(0);

    // The view over a model of its own, painted into an image as the panel
    // would paint on screen after each change.
    QuickBarViewModel shownModel(client, sources);
    QuickBarView view(shownModel);
    view.show();
    QImage canvas(view.size(), QImage::Format_ARGB32_Premultiplied);
    const auto paintView = [&] {
        view.list()->doItemsLayout();
        view.render(&canvas);
    };
    const auto waitForHits = [](QuickBarViewModel& typedInto) {
        while (typedInto.status() == QuickBarViewModel::Status::searching())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    paintView();

    // Words of the tree's names, of the applications and of the commands.
    const char* words[] = {"report", "img_4", "notes", "photo", "drawing", "file-12", "report-99", "settings",
                           "terminal", "files", "text", "calc", "image", "viewer", "monitor", "editor",
                           "downloads", "split", "trash", "compress", "folder", "sync", "backup", "server",
                           "organize", "duplicates", "copy", "move", "notes 1", "photo-7"};
    std::vector<double> rowsMs, hitsMs, peerMs, rowsPaintedMs, hitsPaintedMs;
    long round = 0;
    for (const char* word : words) {
        const QString text = QString::fromUtf8(word);
        for (qsizetype length = 1; length <= text.size(); ++length, ++round) {
            const QString prefix = text.left(length);
            inTurn(
                round,
                [&] {
                    model.setQuery(QString());
                    rowsMs.push_back(timedMs([&] { model.setQuery(QStringLiteral(">") + prefix); }));
                    model.setQuery(QString());
                    // The application rows are published as the key is handled;
                    // the hit rows when the answer has been applied.
                    const Clock::time_point start = Clock::now();
                    model.setQuery(prefix);
                    rowsMs.push_back(msSince(start));
                    waitForHits(model);
                    hitsMs.push_back(msSince(start));

                    shownModel.setQuery(QString());
                    paintView();
                    rowsPaintedMs.push_back(timedMs([&] {
                        shownModel.setQuery(QStringLiteral(">") + prefix);
                        paintView();
                    }));
                    shownModel.setQuery(QString());
                    paintView();
                    const Clock::time_point shownStart = Clock::now();
                    shownModel.setQuery(prefix);
                    paintView();
                    rowsPaintedMs.push_back(msSince(shownStart));
                    waitForHits(shownModel);
                    paintView();
                    hitsPaintedMs.push_back(msSince(shownStart));
                },
                [&] {
                    peerMs.push_back(timedMs([&] {
                        run({"plocate", "-i", "-l", "200", "-d", db, prefix.toStdString()}, Output::stdoutHidden);
                    }));
                });
        }
    }
    std::printf("%ld keys: rows published median %.3f ms p95 %.3f ms; hits applied median %.2f ms p95 %.2f ms; "
                "plocate -i -l 200 median %.2f ms p95 %.2f ms\n",
                round, percentile(rowsMs, 0.5), percentile(rowsMs, 0.95), percentile(hitsMs, 0.5),
                percentile(hitsMs, 0.95), percentile(peerMs, 0.5), percentile(peerMs, 0.95));
    std::printf("painted in the view: application and command rows median %.3f ms p95 %.3f ms (goal: under 8 ms); "
                "hit rows median %.2f ms p95 %.2f ms\n",
                percentile(rowsPaintedMs, 0.5), percentile(rowsPaintedMs, 0.95), percentile(hitsPaintedMs, 0.5),
                percentile(hitsPaintedMs, 0.95));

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
    printRatio("quickbar-keystroke", percentile(hitsPaintedMs, 0.5), percentile(peerMs, 0.5), "ms", 2);
    return 0;
}
