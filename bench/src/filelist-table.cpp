// The details table on a large folder: a pane that has listed 100,000 files
// is handed to a new table and painted once, re-sorted by size and painted,
// and given a selection of 50,000 items and painted. The peer is `ls -l` of
// the same folder to /dev/null (it reads, sorts and formats every entry).
//
//   filelist-table generate <folder> <count>   make the files
//   filelist-table compare <folder> <rounds>   measure; prints a RATIO line last
//   filelist-table fixture <home>              a home folder to look at the table with
//   filelist-table show <folder> <look>        a window on the folder in one of the nine looks
//   filelist-table window <folder> <look>      the same window split in two panes, two tabs on the left
#include "BenchSupport.h"
#include "EventWait.h"

#include "app/explorer/PaneModel.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/filelist/FileTableView.h"
#include "app/looks/RuduzovaStyle.h"
#include "app/window/ThemedRuduzovaView.h"

#include "core/filemodel/FinderTags.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QProcess>

#include <cstdio>

namespace {

using namespace BenchSupport;

// The size runs through (i * 7919) % 100000, so neighbouring names get unrelated sizes and a later
// sort by size has real reordering to do. File 13 is file-000013.dat with size 102947 % 100000 =
// 2947. As 7919 shares no factor with 100000, the first 100,000 files all get different sizes,
// from 0 to 99999.
int generate(const QString& folder, int count)
{
    if (!QDir().mkpath(folder))
        return 1;
    for (int i = 0; i < count; ++i)
        makeSizedFile(QFile::encodeName(folder + QStringLiteral("/file-%1.dat").arg(i, 6, 10, QLatin1Char('0')))
                          .toStdString(),
                      off_t((i * 7919) % 100000));
    return 0;
}

// Milliseconds of the three timed steps. Waiting for the listing and building the selection set
// fall between the clocks, so total() leaves them out.
struct Round {
    double handOver = 0, resort = 0, select = 0;
    double total() const { return handOver + resort + select; }
};

// Each call builds its own pane and table, so no round profits from rows or layout kept by an
// earlier one. A wrong item or selection count ends the whole process, because times for a
// different amount of work could not be compared.
Round ours(const QString& folder, qsizetype expected)
{
    PaneModel pane(QUrl::fromLocalFile(folder));
    // The wait can also end by its time limit, so the count is tested again below before anything
    // is timed.
    EventWait::until([&] { return pane.items().size() == expected; }, 120000);
    if (pane.items().size() != expected) {
        std::fprintf(stderr, "the pane did not list %lld items\n", (long long)expected);
        std::exit(1);
    }
    // Sorting by name before the clock starts keeps this sort out of the hand-over time and makes
    // the later sort by size a real change.
    pane.setSort({FileSort::Key::name, true});
    Round round;
    // Painting into an image paints at once, whether or not the window is exposed yet.
    QImage canvas(1000, 800, QImage::Format_ARGB32_Premultiplied);
    Clock::time_point start = Clock::now();
    FileTableView table(&pane, {});
    table.resize(1000, 800);
    table.show();
    table.render(&canvas);
    round.handOver = msSince(start);

    // The clock restarts here, so the sort is charged together with the repaint that shows it.
    start = Clock::now();
    pane.setSort({FileSort::Key::size, false});
    table.render(&canvas);
    round.resort = msSince(start);

    // Takes every other item, starting with the first, so the selection is scattered instead of
    // one block: 100,000 items give 50,000, and 5 give 3. The set is filled before the clock
    // restarts, since building it is the benchmark's own work.
    QSet<QUrl> half;
    half.reserve(expected / 2);
    for (qsizetype i = 0; i < pane.items().size(); i += 2)
        half.insert(pane.items().at(i).url);
    start = Clock::now();
    pane.setSelection(half);
    table.render(&canvas);
    round.select = msSince(start);
    // Asks the table, not the pane, to prove that the selection set on the model reached the view.
    // It runs after the time is taken.
    if (table.selectedRowList().size() != half.size()) {
        std::fprintf(stderr, "the table shows %lld selected, not %lld\n", (long long)table.selectedRowList().size(),
                     (long long)half.size());
        std::exit(1);
    }
    return round;
}

// The time includes starting the ls process. A failed run exits, so that a quick error is never
// counted as a fast peer.
double peer(const QString& folder)
{
    return timedMs([&] {
        if (!succeeded(run({"ls", "-l", QFile::encodeName(folder).toStdString()}, Output::stdoutHidden))) {
            std::fprintf(stderr, "ls failed\n");
            std::exit(1);
        }
    });
}

int compare(const QString& folder, int rounds)
{
    // Counts files but no subfolders, and ours() insists on exactly this number of items, so the
    // folder should hold nothing but the generated files.
    const qsizetype expected = QDir(folder).entryList(QDir::Files).size();
    ours(folder, expected); // warm-up for both: the folder in the page cache
    peer(folder);
    std::vector<double> oursMs, peerMs;
    // Both sides run within each round, so a slow spell of the machine tends to touch both
    // medians.
    for (int i = 0; i < rounds; ++i) {
        const Round round = ours(folder, expected);
        oursMs.push_back(round.total());
        peerMs.push_back(peer(folder));
        // The selected count is rounded up to match the set built in ours(), which includes the
        // first item.
        std::printf("round %d: ours %.0f ms (hand-over and first paint %.0f, re-sort by size %.0f, "
                    "%lld selected %.0f), ls -l %.0f ms\n",
                    i + 1, round.total(), round.handOver, round.resort, (long long)(expected + 1) / 2, round.select,
                    peerMs.back());
        std::fflush(stdout);
    }
    std::printf("%lld files\n", (long long)expected);
    printRatio("filelist-table", median(oursMs), median(peerMs), "ms", 0);
    return 0;
}

// Special folders, tagged, git-changed and read-only files in a home folder.
int fixture(const QString& home)
{
    QDir root(home);
    for (const char* folder : {"Desktop", "Documents", "Downloads", "Music", "Pictures", "Public", "Videos", "projects"})
        if (!root.mkpath(QString::fromLatin1(folder)))
            return 1;
    // WriteOnly truncates, so writing a name again replaces its content. A short write counts as
    // failure too.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(home + u'/' + name);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    for (const char* name : {"notes.txt", "photo.tar.gz", "budget.ods", "readme.md", "tagged.txt", "locked.txt"})
        if (!write(QString::fromLatin1(name), QByteArray("first version\n")))
            return 1;
    FinderTags::write({FinderTag{QStringLiteral("Red"), FinderTag::Color::red},
                       FinderTag{QStringLiteral("Blue"), FinderTag::Color::blue}},
                      QUrl::fromLocalFile(home + QStringLiteral("/tagged.txt")));
    FinderTags::write({FinderTag{QStringLiteral("Green"), FinderTag::Color::green}},
                      QUrl::fromLocalFile(home + QStringLiteral("/Documents")));
    // The identity is passed on the command line, so the commit works without any git
    // configuration of the user.
    const auto git = [&](const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(home);
        process.start(QStringLiteral("git"),
                      QStringList{QStringLiteral("-c"), QStringLiteral("user.name=Fixture"), QStringLiteral("-c"),
                                  QStringLiteral("user.email=fixture@example.org")}
                          + arguments);
        return process.waitForFinished() && process.exitCode() == 0;
    };
    git({QStringLiteral("init"), QStringLiteral("-q")});
    git({QStringLiteral("add"), QStringLiteral("notes.txt"), QStringLiteral("readme.md"), QStringLiteral("budget.ods")});
    git({QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("fixture")});
    // This must follow the commit: notes.txt then differs from its committed version, while
    // readme.md and budget.ods match theirs and the remaining files stay untracked.
    write(QStringLiteral("notes.txt"), "changed\n");
    // Comes after all writing, because an ordinary user can no longer open the file for writing
    // once it is read-only.
    QFile::setPermissions(home + QStringLiteral("/locked.txt"), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    return 0;
}

// An unknown look returns 2 before any window is made. The split form expects Documents and
// projects inside the folder, as fixture() creates them.
int show(const QString& folder, const QString& look, bool split)
{
    const std::optional<RuduzovaStyle> style = RuduzovaStyle::fromString(look);
    if (!style) {
        std::fprintf(stderr, "no look named %s\n", qPrintable(look));
        return 2;
    }
    RuduzovaStyle::setCurrentStyle(*style);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vorel Ruduzova - %1").arg(style->displayName()));
    // Model and view are children of the window, which destroys them when it leaves scope after
    // the event loop ends.
    auto* model = new RuduzovaModel(QUrl::fromLocalFile(folder), QUrl::fromLocalFile(folder), &window);
    window.setCentralWidget(new ThemedRuduzovaView(RuduzovaPreferences::shared(), model, &window));
    window.resize(1100, 700);
    window.show();
    if (split) {
        model->pane(0).addTab(QUrl::fromLocalFile(folder + QStringLiteral("/Documents")), {}, false);
        model->pane(1).active().navigate(QUrl::fromLocalFile(folder + QStringLiteral("/projects")));
        model->changeSplitMode(SplitMode::horizontal);
    }
    PaneModel* pane = model->pane(0).activeTab().get();
    // Runs at each new listing and selects notes.txt only while nothing is selected, so a
    // selection the user has made stays. The window as context ends the connection with it.
    QObject::connect(pane, &PaneModel::listingVersionChanged, &window, [pane] {
        for (const FileItem& item : pane->items())
            if (item.name == u"notes.txt" && pane->selection().isEmpty())
                pane->setSelection({item.url});
    });
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    // Qt reads the platform when QApplication is constructed, so this has to come first. The
    // measuring modes then run without a display, and a platform already set in the environment is
    // kept.
    if (mode != "show" && mode != "window" && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 4 && mode == "generate")
        return generate(QFile::decodeName(argv[2]), std::atoi(argv[3]));
    if (argc == 4 && mode == "compare")
        return compare(QFile::decodeName(argv[2]), std::atoi(argv[3]));
    if (argc == 3 && mode == "fixture")
        return fixture(QFile::decodeName(argv[2]));
    if (argc == 4 && (mode == "show" || mode == "window"))
        return show(QFile::decodeName(argv[2]), QString::fromLocal8Bit(argv[3]), mode == "window");
    // Reached by an unknown mode and also by a known one with the wrong number of arguments.
    std::fprintf(stderr, "usage: %s generate|compare|fixture|show ...\n", argv[0]);
    return 2;
}
