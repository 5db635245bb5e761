// A program that floods the terminal: `yes | head -c <size>` typed into a
// local terminal session shown in its panel at the drawer's size, until the
// shell has ended and its last screen is painted. While it runs, another
// thread posts an event every 2 ms (as a click or a key arrives from the
// display) and the main thread notes how long each waited: the longest wait
// is the longest stretch the event loop was held. Against xterm running the
// same command, alternating. Needs an X display (the script starts Xvfb).
// TERMINAL_FLOOD_MIB sets the size (default 200), TERMINAL_FLOOD_PEER_MIB
// xterm's (default 2: it takes about 20 s a mebibyte there), BENCH_ROUNDS
// the rounds (default 1). Prints the time a mebibyte takes against xterm's,
// the longest hold less the main thread's own waits for a processor (what a
// busy machine adds) and, last, the longest hold as it was, both against the
// 50 ms a window may take to answer.

#include "BenchSupport.h"
#include "EventWait.h"

#include "app/terminal/GuardedTerminalView.h"
#include "app/terminal/TerminalPanelView.h"
#include "app/terminal/TerminalSession.h"

#include <QApplication>
#include <QEvent>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int probeMilliseconds = 2;
constexpr double heldGoalMs = 50;
constexpr int drawerWidth = 1200;
constexpr int drawerHeight = 250;

// How long a thread has waited for a processor, in milliseconds (the
// scheduler's run delay); 0 where the kernel does not say.
double runDelayMs(const std::string& schedstat)
{
    std::FILE* file = std::fopen(schedstat.c_str(), "r");
    if (!file)
        return 0;
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    const int read = std::fscanf(file, "%llu %llu", &running, &waiting);
    std::fclose(file);
    return read == 2 ? double(waiting) / 1e6 : 0;
}

// An event stamped when it was posted, with how long the main thread had
// waited for a processor by then.
class ProbeEvent : public QEvent {
public:
    static QEvent::Type kind()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

    explicit ProbeEvent(double mainRunDelayMs)
        : QEvent(kind()), posted(BenchSupport::Clock::now()), mainRunDelayMs(mainRunDelayMs)
    {
    }

    BenchSupport::Clock::time_point posted;
    double mainRunDelayMs;
};

// Notes how long each probe event waited for the main thread, in all and
// less the time the main thread itself waited for a processor meanwhile
// (other programs on a busy machine).
class ProbeReceiver : public QObject {
public:
    explicit ProbeReceiver(std::string mainSchedstat) : mainSchedstat(std::move(mainSchedstat)) {}

    const std::string mainSchedstat;
    std::vector<double> waits;
    std::vector<double> ownWaits;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != ProbeEvent::kind())
            return QObject::event(event);
        const auto* probe = static_cast<ProbeEvent*>(event);
        const double waited = BenchSupport::msSince(probe->posted);
        waits.push_back(waited);
        ownWaits.push_back(std::max(0.0, waited - (runDelayMs(mainSchedstat) - probe->mainRunDelayMs)));
        return true;
    }
};

struct Run {
    double ms = 0;
    double heldMs = 0;
    double p99Ms = 0;
    double ownHeldMs = 0; // less the main thread's own waits for a processor
    long long probes = 0;
    bool ended = false;
};

QByteArray floodCommand(long long bytes)
{
    return "yes | head -c " + QByteArray::number(bytes);
}

Run ours(long long bytes, const QString& folder)
{
    auto session = std::make_shared<TerminalSession>(QUrl::fromLocalFile(folder));
    TerminalPanelView panel(session);
    panel.resize(drawerWidth, drawerHeight);
    panel.show();
    // The window's first paint is no part of the flood.
    EventWait::until([&panel] { return panel.windowHandle() && panel.windowHandle()->isExposed(); }, 10000);
    QCoreApplication::processEvents();
    const std::string mainSchedstat = "/proc/self/task/" + std::to_string(::gettid()) + "/schedstat";
    ProbeReceiver receiver(mainSchedstat);
    std::atomic<bool> probing{true};

    const auto start = BenchSupport::Clock::now();
    session->start();
    session->process()->write(floodCommand(bytes) + "; exit\r");
    std::jthread prober([&probing, &receiver, &mainSchedstat] {
        while (probing.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(probeMilliseconds));
            QCoreApplication::postEvent(&receiver, new ProbeEvent(runDelayMs(mainSchedstat)));
        }
    });
    Run run;
    run.ended = EventWait::until([&session] { return !session->state().isRunning(); });
    probing = false;
    prober.join();
    QCoreApplication::sendPostedEvents(&receiver);
    session->view()->repaint(); // the last screen, painted
    run.ms = BenchSupport::msSince(start);
    if (!receiver.waits.empty()) {
        run.heldMs = *std::max_element(receiver.waits.begin(), receiver.waits.end());
        run.p99Ms = BenchSupport::percentile(receiver.waits, 0.99);
        run.ownHeldMs = *std::max_element(receiver.ownWaits.begin(), receiver.ownWaits.end());
    }
    run.probes = static_cast<long long>(receiver.waits.size());
    return run;
}

double peerRunMs(long long bytes)
{
    const auto start = BenchSupport::Clock::now();
    BenchSupport::run({"xterm", "-geometry", "150x13", "-e", "sh", "-c", floodCommand(bytes).toStdString()},
                      BenchSupport::Output::allHidden);
    return BenchSupport::msSince(start);
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("SHELL", "/bin/sh", 1);
    QApplication app(argc, argv);
    const long long mebibytes = BenchSupport::envNumber("TERMINAL_FLOOD_MIB", 200);
    const long long peerMebibytes = BenchSupport::envNumber("TERMINAL_FLOOD_PEER_MIB", 2);
    const int rounds = int(BenchSupport::envNumber("BENCH_ROUNDS", 1));
    if (!BenchSupport::onPath("xterm")) {
        std::fprintf(stderr, "xterm is not installed\n");
        return 1;
    }
    const std::string scratch = BenchSupport::makeScratch(BenchSupport::tempBase(), "vorel-bench-terminal-flood");
    if (scratch.empty())
        return 1;
    std::vector<double> oursPerMiB;
    std::vector<double> heldMs;
    std::vector<double> ownHeldMs;
    std::vector<double> peerPerMiB;
    for (int round = 0; round < rounds; ++round) {
        const Run run = ours(mebibytes * 1024 * 1024, QString::fromStdString(scratch));
        if (!run.ended) {
            std::fprintf(stderr, "the flood never ended\n");
            return 1;
        }
        const double peerMs = peerRunMs(peerMebibytes * 1024 * 1024);
        oursPerMiB.push_back(run.ms / double(mebibytes));
        heldMs.push_back(run.heldMs);
        ownHeldMs.push_back(run.ownHeldMs);
        peerPerMiB.push_back(peerMs / double(peerMebibytes));
        std::printf("round %d: ours %lld MiB in %.0f ms, the loop held at most %.1f ms (99th percentile %.1f ms of "
                    "%lld probes; at most %.1f ms less the main thread's waits for a processor); xterm %lld MiB in "
                    "%.0f ms\n",
                    round + 1, mebibytes, run.ms, run.heldMs, run.p99Ms, run.probes, run.ownHeldMs, peerMebibytes, peerMs);
        std::fflush(stdout);
    }
    BenchSupport::run({"rm", "-rf", scratch}, BenchSupport::Output::allHidden);
    // The time a mebibyte of the flood takes (xterm is far slower at this
    // on a virtual display, so it gets a smaller flood).
    BenchSupport::printRatio("terminal-flood", BenchSupport::median(oursPerMiB), BenchSupport::median(peerPerMiB),
                             "ms/MiB", 0);
    // The longest hold of any round, against the most a window may take to
    // answer: less the main thread's waits for a processor (what a busy
    // machine adds), and last as it was.
    BenchSupport::printRatio("terminal-flood-held-running", *std::max_element(ownHeldMs.begin(), ownHeldMs.end()),
                             heldGoalMs, "ms", 1);
    BenchSupport::printRatio("terminal-flood-held", *std::max_element(heldMs.begin(), heldMs.end()), heldGoalMs, "ms", 1);
    return 0;
}
