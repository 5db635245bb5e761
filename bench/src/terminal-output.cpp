// The terminal's output path: `cat` of a large text file in our terminal (a
// pseudo-terminal, the screen and the view painting at most once a frame)
// until the program ends and its last screen is painted, against xterm
// running the same cat, alternating. Needs an X display (the script starts
// Xvfb). TERMINAL_BENCH_MIB sets the file's size (default 100),
// BENCH_ROUNDS the rounds (default 3).

#include "BenchSupport.h"

#include "app/platform/TerminalView.h"
#include "app/terminal/PtyTerminalShell.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdio>
#include <fstream>

namespace {

bool writeTextFile(const std::string& path, long long mebibytes)
{
    std::ofstream out(path, std::ios::binary);
    std::string line;
    long long written = 0;
    const long long total = mebibytes * 1024 * 1024;
    for (long long n = 0; written < total; ++n) {
        line = "line " + std::to_string(n) + " the quick brown fox jumps over the lazy dog 0123456789 abcdefghij\n";
        out << line;
        written += static_cast<long long>(line.size());
    }
    return bool(out);
}

double oursMs(const std::string& file)
{
    TerminalView view;
    view.resize(800, 600);
    view.show();
    QElapsedTimer timer;
    timer.start();
    PtyTerminalShell shell;
    QEventLoop loop;
    bool ended = false;
    PtyTerminalShell::Events events;
    events.output = [&view](const QByteArray& bytes) { view.feed(bytes); };
    events.ended = [&](std::optional<int>) {
        ended = true;
        loop.quit();
    };
    events.startFailed = [&](int) {
        ended = true;
        loop.quit();
    };
    PtyProcess::Spec spec;
    spec.program = QStringLiteral("/bin/cat");
    spec.arguments = {QString::fromStdString(file)};
    spec.environment = {QStringLiteral("TERM=xterm-256color")};
    spec.rows = view.rows();
    spec.columns = view.columns();
    shell.start(spec, std::move(events));
    if (!ended)
        loop.exec();
    view.repaint(); // the last screen, painted
    return double(timer.nsecsElapsed()) / 1e6;
}

double peerMs(const std::string& file)
{
    const auto start = BenchSupport::Clock::now();
    BenchSupport::run({"xterm", "-geometry", "100x37", "-e", "cat", file}, BenchSupport::Output::allHidden);
    return BenchSupport::msSince(start);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const long long mebibytes = BenchSupport::envNumber("TERMINAL_BENCH_MIB", 100);
    const int rounds = int(BenchSupport::envNumber("BENCH_ROUNDS", 3));
    if (!BenchSupport::onPath("xterm")) {
        std::fprintf(stderr, "xterm is not installed\n");
        return 1;
    }
    const std::string scratch = BenchSupport::makeScratch(BenchSupport::tempBase(), "vorel-bench-terminal");
    const std::string file = scratch + "/text.txt";
    if (!writeTextFile(file, mebibytes)) {
        std::fprintf(stderr, "could not write %s\n", file.c_str());
        return 1;
    }
    std::vector<double> ours;
    std::vector<double> peer;
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(oursMs(file));
        peer.push_back(peerMs(file));
        std::printf("round %d: ours %.0f ms, xterm %.0f ms\n", round + 1, ours.back(), peer.back());
        std::fflush(stdout);
    }
    BenchSupport::run({"rm", "-rf", scratch}, BenchSupport::Output::allHidden);
    BenchSupport::printRatio("terminal-output", BenchSupport::median(ours), BenchSupport::median(peer), "ms", 0);
    return 0;
}
