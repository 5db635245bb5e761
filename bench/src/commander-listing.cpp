// The two-panel layout on a large folder: a window whose pane has listed
// 100,000 files switches to the two panels, which are painted once; then the
// left panel takes 500 Down keys, 500 Insert keys (each mark recounts the
// status line) and the keypad-* inversion, painted after each key. The peer
// of the switch is `ls -l` of the same folder to /dev/null. The same window
// then switches to the DOS text screen, painted once, which takes 500 Page
// Down keys and the "*" inversion (with its status line), painted after each.
//
//   commander-listing generate <folder> <count>   make the files
//   commander-listing compare <folder> <rounds>   measure; prints a RATIO line last
//   commander-listing show <folder> <look> <width> <height>
//                                                  a window in the two-panel layout on the folder and
//                                                  its first sub-folder (two tabs on the right, two
//                                                  items marked) in one of the nine looks
#include "BenchSupport.h"
#include "EventWait.h"

#include "app/commander/CommanderPanel.h"
#include "app/commander/CommanderPanelHost.h"
#include "app/commander/CommanderView.h"
#include "app/dos/DosScreen.h"
#include "app/dos/DosView.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/filelist/KeyCatcher.h"
#include "app/looks/RuduzovaStyle.h"
#include "app/window/ThemedRuduzovaView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>

#include <cstdio>

namespace {

using namespace BenchSupport;

// Sizes are spread over 0 to 99999 bytes: file 1 gets 7919 and file 13 gets 102947 % 100000 =
// 2947. Numbers are padded to six digits, as in file-000013.dat, so that sorting by name follows
// the numbering.
int generate(const QString& folder, int count)
{
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(folder))
        return 1;
    for (int i = 0; i < count; ++i)
        makeSizedFile(QFile::encodeName(folder + QStringLiteral("/file-%1.dat").arg(i, 6, 10, QLatin1Char('0')))
                          .toStdString(),
                      off_t((i * 7919) % 100000));
    return 0;
}

// The times of one pass through ours(), in milliseconds. The vectors hold one value per key press,
// 500 each; the other fields are single measurements.
struct Round {
    double switchToPanels = 0;
    std::vector<double> down, mark;
    double invert = 0;
    double switchToDos = 0;
    std::vector<double> pageDown;
    double dosInvert = 0;
};

// Runs one pass with a new model and window: list the folder, switch to the panels, send the keys,
// then do the same with the DOS screen. Any count that doesn't match expected ends the program,
// because the times would then belong to different work.
Round ours(const QString& folder, qsizetype expected)
{
    // The layout is a shared setting, so it is put back first; otherwise the timed switch might
    // change nothing.
    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
    RuduzovaModel model(QUrl::fromLocalFile(folder), QUrl::fromLocalFile(QDir::homePath()));
    PaneModel& pane = model.pane(0).active();
    // Waits for the second pane as well, so that its loading doesn't run into the timed switch.
    // The check below catches a wait that ended without the full listing.
    EventWait::until([&] { return pane.items().size() == expected && !model.pane(1).active().isLoading(); }, 120000);
    if (pane.items().size() != expected) {
        std::fprintf(stderr, "the pane did not list %lld items\n", (long long)expected);
        std::exit(1);
    }
    ThemedRuduzovaView window(RuduzovaPreferences::shared(), &model);
    window.resize(1100, 700);
    window.show();
    QImage canvas(1100, 700, QImage::Format_ARGB32_Premultiplied);
    // Painting once before the clock starts keeps the window's first-time costs out of the switch.
    window.render(&canvas);

    Round round;
    Clock::time_point start = Clock::now();
    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::commander);
    // Events are processed until the window really holds the new view, so the time covers the
    // replacement of the content as well as the painting after it.
    while (!qobject_cast<CommanderView*>(window.content()))
        QCoreApplication::processEvents();
    window.render(&canvas);
    round.switchToPanels = msSince(start);

    auto* view = qobject_cast<CommanderView*>(window.content());
    CommanderPanel* panel = view->host(0)->panel();
    QImage panelCanvas(panel->size(), QImage::Format_ARGB32_Premultiplied);
    // sendEvent returns only after the key has been handled, so the result covers handling plus
    // one full paint of the panel, with no waiting in the event queue.
    auto key = [&](int code, Qt::KeyboardModifiers modifiers) {
        const Clock::time_point pressed = Clock::now();
        QKeyEvent event(QEvent::KeyPress, code, modifiers);
        QApplication::sendEvent(panel->keyCatcher(), &event);
        panel->render(&panelCanvas);
        return msSince(pressed);
    };
    for (int i = 0; i < 500; ++i)
        round.down.push_back(key(Qt::Key_Down, Qt::NoModifier));
    for (int i = 0; i < 500; ++i)
        round.mark.push_back(key(Qt::Key_Insert, Qt::NoModifier));
    round.invert = key(Qt::Key_Asterisk, Qt::KeypadModifier);
    // The 500 Inserts should have marked 500 different files, and the inversion leaves the others:
    // 99,500 of 100,000. Any other number means that some keys didn't do their work.
    if (pane.selection().size() != expected - 500) {
        std::fprintf(stderr, "%lld marked after the inversion, not %lld\n", (long long)pane.selection().size(),
                     (long long)(expected - 500));
        std::exit(1);
    }

    // The DOS screen over the same pane, its marks cleared first.
    pane.setSelection({});
    // Started after the marks are cleared, so that clearing isn't counted as part of the switch.
    start = Clock::now();
    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::dos);
    while (!qobject_cast<DosView*>(window.content()))
        QCoreApplication::processEvents();
    window.render(&canvas);
    round.switchToDos = msSince(start);
    // Taken from the new content. The earlier view and panel belong to the replaced layout, so the
    // first key helper must not be used from here on.
    DosScreen* screen = qobject_cast<DosView*>(window.content())->screen();
    QImage screenCanvas(screen->size(), QImage::Format_ARGB32_Premultiplied);
    // Works like the helper above, but also passes the text a real key press would carry, which
    // the asterisk is sent with.
    auto dosKey = [&](int code, Qt::KeyboardModifiers modifiers, const QString& text) {
        const Clock::time_point pressed = Clock::now();
        QKeyEvent event(QEvent::KeyPress, code, modifiers, text);
        QApplication::sendEvent(screen->keyCatcher(), &event);
        screen->render(&screenCanvas);
        return msSince(pressed);
    };
    for (int i = 0; i < 500; ++i)
        round.pageDown.push_back(dosKey(Qt::Key_PageDown, Qt::NoModifier, QString()));
    round.dosInvert = dosKey(Qt::Key_Asterisk, Qt::KeypadModifier, QStringLiteral("*"));
    // No file was marked before this inversion, so all of them must be marked now, not 500 fewer
    // as in the panels.
    if (pane.selection().size() != expected) {
        std::fprintf(stderr, "%lld marked after the DOS inversion, not %lld\n", (long long)pane.selection().size(),
                     (long long)expected);
        std::exit(1);
    }
    // Leaves the shared setting as it was at the start of the pass.
    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
    return round;
}

// With -l, ls has to read the details of each file and not just its name. A failure ends the
// program, so no bad time reaches the median.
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
    // Counts plain files only, without hidden ones or sub-folders, while ours() compares the
    // number with all items in the pane. The folder should therefore hold just what generate puts
    // there.
    const qsizetype expected = QDir(folder).entryList(QDir::Files).size();
    ours(folder, expected); // warm-up for both: the folder in the page cache
    peer(folder);
    // Key times are pooled over the rounds: three rounds give 1500 values for Down. The switches
    // and the DOS inversion give one value per round, so their figures rest on far fewer samples.
    std::vector<double> oursMs, peerMs, downMs, markMs, dosMs, pageDownMs, dosInvertMs;
    for (int i = 0; i < rounds; ++i) {
        const Round round = ours(folder, expected);
        oursMs.push_back(round.switchToPanels);
        peerMs.push_back(peer(folder));
        downMs.insert(downMs.end(), round.down.begin(), round.down.end());
        markMs.insert(markMs.end(), round.mark.begin(), round.mark.end());
        dosMs.push_back(round.switchToDos);
        pageDownMs.insert(pageDownMs.end(), round.pageDown.begin(), round.pageDown.end());
        dosInvertMs.push_back(round.dosInvert);
        std::printf("round %d: switch to the panels and paint %.0f ms, Down p95 %.2f ms, Insert p95 %.2f ms, "
                    "keypad * %.1f ms; ls -l %.0f ms\n",
                    i + 1, round.switchToPanels, percentile(round.down, 0.95), percentile(round.mark, 0.95),
                    round.invert, peerMs.back());
        std::printf("round %d: switch to the DOS screen and paint %.0f ms, Page Down p95 %.2f ms, * %.1f ms\n", i + 1,
                    round.switchToDos, percentile(round.pageDown, 0.95), round.dosInvert);
        std::fflush(stdout);
    }
    std::printf("%lld files; per key at the 95th percentile: Down %.2f ms, Insert %.2f ms (goal: under 16 ms)\n",
                (long long)expected, percentile(downMs, 0.95), percentile(markMs, 0.95));
    std::printf("DOS screen: Page Down p95 %.2f ms, * p95 %.1f ms (goal: under 16 ms)\n",
                percentile(pageDownMs, 0.95), percentile(dosInvertMs, 0.95));
    // Both switches against the same ls -l; the two-panel line comes last.
    printRatio("dos-listing", median(dosMs), median(peerMs), "ms", 0);
    printRatio("commander-listing", median(oursMs), median(peerMs), "ms", 0);
    return 0;
}

int show(const QString& folder, const QString& look, int width, int height)
{
    // An unknown look ends here, before any setting is changed or a window is made.
    const std::optional<RuduzovaStyle> style = RuduzovaStyle::fromString(look);
    if (!style) {
        std::fprintf(stderr, "no look named %s\n", qPrintable(look));
        return 2;
    }
    // Style and layout are both set before the window is built, so it comes up in the requested
    // look at once.
    RuduzovaStyle::setCurrentStyle(*style);
    RuduzovaPreferences::shared().setLayout(RuduzovaLayout::commander);
    const QStringList folders = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Without a sub-folder the right side shows the folder itself.
    const QString other = folders.isEmpty() ? folder : folder + u'/' + folders.first();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vorel Ruduzova - %1").arg(style->displayName()));
    // The model and the view get the window as parent and are deleted with it, so neither needs a
    // delete here.
    auto* model = new RuduzovaModel(QUrl::fromLocalFile(folder), QUrl::fromLocalFile(other), &window);
    model->pane(1).addTab(QUrl::fromLocalFile(folder), {}, false);
    window.setCentralWidget(new ThemedRuduzovaView(RuduzovaPreferences::shared(), model, &window));
    window.resize(width, height);
    window.show();
    PaneModel* pane = model->pane(0).activeTab().get();
    // Marks can only be set once items are listed, hence the signal. It may come more than once:
    // the first two items that aren't folders are marked only while nothing is selected, so later
    // changes keep an existing selection. The pointer is captured by value because the handler
    // runs after this statement is over.
    QObject::connect(pane, &PaneModel::listingVersionChanged, &window, [pane] {
        QSet<QUrl> marks;
        for (const FileItem& item : pane->items())
            if (item.kind != ItemKind::folder && marks.size() < 2)
                marks.insert(item.url);
        if (pane->selection().isEmpty())
            pane->setSelection(marks);
    });
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    // Has to come before QApplication, which picks its platform when constructed. Measuring then
    // needs no display, while show opens a real window; a value the user has set is kept.
    if (mode != "show" && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Both views are installed before any mode runs, as ours() waits for each of them to become
    // the window's content.
    CommanderView::install();
    DosView::install();
    // A mode only runs with its exact number of arguments; anything else falls through to the
    // usage line and exit code 2. atoi turns text that isn't a number into 0, so generate would
    // then make just the folder.
    if (argc == 4 && mode == "generate")
        return generate(QFile::decodeName(argv[2]), std::atoi(argv[3]));
    if (argc == 4 && mode == "compare")
        return compare(QFile::decodeName(argv[2]), std::atoi(argv[3]));
    if (argc == 6 && mode == "show")
        return show(QFile::decodeName(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    std::fprintf(stderr, "usage: %s generate|compare|show ...\n", argv[0]);
    return 2;
}
