// The text compare window on very long lines: two files of one line each
// (minified JSON, 3 MB, one character apart in the middle) against two files
// of the same bytes in lines of 80 characters, one character apart in the
// middle line. For each pair, alternating: opening it (both files read, the
// diff, the window made and shown) until both text views have painted, and
// one key typed at the start of the first difference's row until the typing
// has reached the model, the diff is made again and both views have painted
// anew (the pause before the hand-over set to nothing). Offscreen.
//
//   compare-longlines <rounds>   VOREL_BENCH_BYTES sets the files' size (3000000)
//
// Prints a RATIO line for the opening and one for the key (ours: the long
// lines; peer: the 80-column lines), and last the one of the two that is
// further from its goal under the name compare-longlines.
#include "BenchSupport.h"
#include "EventWait.h"

#include "app/compare/CompareEditorCoordinator.h"
#include "app/compare/CompareTextView.h"
#include "app/compare/TextCompareView.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTextBlock>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace BenchSupport;

namespace {

struct Pair {
    QString left;
    QString right;
    const char* name;
};

// JSON records, one after another, `bytes` long with the line breaks that
// `lineLength` asks for (0: none but the last).
QByteArray minifiedJson(long long bytes, int lineLength)
{
    QByteArray text;
    text.reserve(bytes + bytes / 64 + 64);
    for (long long i = 0; text.size() < bytes; ++i)
        text += "{\"id\":" + QByteArray::number(i) + ",\"name\":\"item-" + QByteArray::number(i * 7919 % 100000)
            + "\",\"tags\":[\"a\",\"b\"],\"ok\":true},";
    text.truncate(bytes);
    if (lineLength > 0)
        for (qsizetype at = lineLength; at < text.size(); at += lineLength + 1)
            text.insert(at, '\n');
    return text + '\n';
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The pair in `folder`: the right file one character apart, in the middle.
Pair makePair(const QString& folder, const char* name, long long bytes, int lineLength)
{
    const QByteArray left = minifiedJson(bytes, lineLength);
    QByteArray right = left;
    qsizetype middle = right.size() / 2;
    while (right[middle] == '\n')
        ++middle;
    right[middle] = right[middle] == 'Z' ? 'Y' : 'Z';
    Pair pair{folder + u'/' + QString::fromLatin1(name) + QStringLiteral("-a.json"),
              folder + u'/' + QString::fromLatin1(name) + QStringLiteral("-b.json"), name};
    if (!writeBytes(pair.left, left) || !writeBytes(pair.right, right)) {
        std::fprintf(stderr, "the files could not be written in %s\n", qPrintable(folder));
        std::exit(1);
    }
    return pair;
}

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
public:
    int count(QObject* widget) const { return widget == left ? leftPaints : rightPaints; }

    QObject* left = nullptr;
    int leftPaints = 0;
    int rightPaints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++(watched == left ? leftPaints : rightPaints);
        return false;
    }
};

struct Round {
    double open = 0;
    double key = 0;
};

Round measure(const Pair& pair)
{
    Round round;
    PaintCounter paints;
    const Clock::time_point start = Clock::now();
    const QUrl leftUrl = QUrl::fromLocalFile(pair.left), rightUrl = QUrl::fromLocalFile(pair.right);
    auto leftDocument = TextDocument::load(leftUrl);
    auto rightDocument = TextDocument::load(rightUrl);
    if (!leftDocument || !rightDocument) {
        std::fprintf(stderr, "the %s pair could not be read\n", pair.name);
        std::exit(1);
    }
    auto* model = new TextCompareModel(leftUrl, *leftDocument, rightUrl, *rightDocument);
    auto window = std::make_unique<TextCompareView>(model);
    CompareEditorCoordinator* editor = window->editor();
    paints.left = editor->left()->viewport();
    editor->left()->viewport()->installEventFilter(&paints);
    editor->right()->viewport()->installEventFilter(&paints);
    window->resize(1180, 720);
    window->show();
    if (!EventWait::until([&] { return paints.leftPaints > 0 && paints.rightPaints > 0; }, 600000)) {
        std::fprintf(stderr, "the %s pair was never painted\n", pair.name);
        std::exit(1);
    }
    round.open = msSince(start);

    // The caret at the start of the first difference's row, on the left.
    EventWait::until([] { return false; }, 50);
    CompareTextView* view = editor->left();
    view->setFocus();
    const int row = model->hunks().isEmpty() ? 0 : model->hunks().first().rows.lowerBound;
    const int line = model->rows()[row].left.value_or(0);
    QTextCursor caret = view->textCursor();
    caret.setPosition(view->paragraphStart(row));
    view->setTextCursor(caret);
    EventWait::until([] { return false; }, 50);
    const int revision = model->revision();
    const Clock::time_point typed = Clock::now();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QCoreApplication::sendEvent(view, &press);
    QCoreApplication::sendEvent(view, &release);
    int leftBefore = -1, rightBefore = -1;
    const bool done = EventWait::until(
        [&] {
            if (model->revision() == revision)
                return false;
            if (leftBefore < 0) {
                leftBefore = paints.leftPaints;
                rightBefore = paints.rightPaints;
            }
            return paints.leftPaints > leftBefore && paints.rightPaints > rightBefore;
        },
        600000);
    round.key = msSince(typed);
    if (!done || !model->file(TextCompareModel::Side::left).document.lines.value(line).startsWith(u'x')) {
        std::fprintf(stderr, "the key typed into the %s pair did not reach the model\n", pair.name);
        std::exit(1);
    }
    editor->left()->viewport()->removeEventFilter(&paints);
    editor->right()->viewport()->removeEventFilter(&paints);
    window.reset();
    return round;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string scratch = makeScratch(tempBase(), "vorel-bench-longlines");
    if (scratch.empty())
        return 1;
    keepHomeIn(scratch + "/home");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 5;
    const long long bytes = envNumber("VOREL_BENCH_BYTES", 3000000);
    const QString folder = QString::fromStdString(scratch);
    const Pair longPair = makePair(folder, "long", bytes, 0);
    const Pair shortPair = makePair(folder, "short", bytes, 80);
    CompareEditorCoordinator::commitDelay = std::chrono::milliseconds(0);

    measure(longPair); // warm-up: the fonts, the files in the page cache
    measure(shortPair);
    std::vector<double> longOpen, shortOpen, longKey, shortKey;
    for (int i = 0; i < rounds; ++i) {
        inTurn(
            i,
            [&] {
                const Round r = measure(longPair);
                longOpen.push_back(r.open);
                longKey.push_back(r.key);
            },
            [&] {
                const Round r = measure(shortPair);
                shortOpen.push_back(r.open);
                shortKey.push_back(r.key);
            });
        std::printf("round %d: one long line: open %.0f ms, a key %.0f ms; 80-column lines: open %.0f ms, a key %.0f ms\n",
                    i + 1, longOpen.back(), longKey.back(), shortOpen.back(), shortKey.back());
        std::fflush(stdout);
    }
    BenchSupport::run({"rm", "-rf", scratch});
    std::printf("%lld bytes a file\n", bytes);
    const double openRatio = median(longOpen) / median(shortOpen);
    const double keyRatio = median(longKey) / median(shortKey);
    printRatio("compare-longlines-open", median(longOpen), median(shortOpen), "ms", 0);
    printRatio("compare-longlines-key", median(longKey), median(shortKey), "ms", 0);
    if (openRatio >= keyRatio)
        printRatio("compare-longlines", median(longOpen), median(shortOpen), "ms", 0);
    else
        printRatio("compare-longlines", median(longKey), median(shortKey), "ms", 0);
    return 0;
}
