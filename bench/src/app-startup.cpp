// Start-up of the application: from launch to its first window mapped on an
// X display, restoring a last session of two panes with ten tabs each,
// against a bare Qt program that shows one empty window, alternating.
//   app-startup bare                       the peer program itself
//   app-startup compare APP HOME ROUNDS    measures both; DISPLAY must be set
// HOME gets the session file and the twenty tab folders; every launch of ours
// restores them. Each launched program is killed once its window is mapped.
#include "BenchSupport.h"

#include "core/workspace/WorkspaceStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>

#include <poll.h>

namespace {

using namespace BenchSupport;

int runBareWindow(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(1100, 700);
    window.show();
    return app.exec();
}

void writeSession(const QString& home)
{
    WorkspaceSnapshot snapshot;
    snapshot.id = QUuid::createUuid();
    snapshot.name = QStringLiteral("Last Session");
    snapshot.splitMode = QStringLiteral("horizontal");
    snapshot.savedAt = QDateTime::currentDateTimeUtc();
    for (int pane = 0; pane < 2; ++pane) {
        WorkspaceSnapshot::Pane tabs;
        for (int tab = 0; tab < 10; ++tab) {
            const QString folder = home + QStringLiteral("/tabs/pane%1-tab%2").arg(pane).arg(tab);
            QDir().mkpath(folder);
            for (int file = 0; file < 20; ++file) {
                QFile item(folder + QStringLiteral("/file %1.txt").arg(file));
                item.open(QIODevice::WriteOnly);
            }
            tabs.tabs.append(WorkspaceSnapshot::Tab{folder, QStringLiteral("details"), QStringLiteral("name"), true,
                                                    {}, {}, {}, {}});
        }
        tabs.activeTab = 3;
        snapshot.panes.append(tabs);
    }
    const QString session = home + QStringLiteral("/.local/share/VorelRuduzova/last-session.json");
    if (!WorkspaceStore(QUrl::fromLocalFile(session)).save({snapshot}))
        std::fprintf(stderr, "app-startup: cannot write %s\n", qPrintable(session));
}

// Milliseconds from the start of the program to the mapping of its first
// top-level window; negative when it ended or nothing was mapped in time.
double launchUntilMapped(xcb_connection_t* x, const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    // A program that hangs before its window shows ends the run instead of
    // stalling it.
    const Clock::time_point deadline = start + std::chrono::seconds(30);
    double elapsed = -1;
    while (elapsed < 0 && !xcb_connection_has_error(x)) {
        xcb_generic_event_t* event = xcb_poll_for_event(x);
        if (!event) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break;
            pollfd ready{xcb_get_file_descriptor(x), POLLIN, 0};
            ::poll(&ready, 1, int(left));
            continue;
        }
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY
            && !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
        std::free(event);
        if (mapped)
            elapsed = msSince(start);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return elapsed;
}

int compare(const std::string& app, const QString& home, int rounds)
{
    writeSession(home);
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "app-startup: no X display\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    const std::string self = "/proc/self/exe";
    char selfPath[4096] = {};
    const ssize_t length = ::readlink(self.c_str(), selfPath, sizeof selfPath - 1);
    const std::string bench = length > 0 ? std::string(selfPath, size_t(length)) : self;

    // One warm-up launch of each, not counted.
    launchUntilMapped(x, {app});
    launchUntilMapped(x, {bench, "bare"});
    std::vector<double> ours;
    std::vector<double> peer;
    for (int round = 0; round < rounds; ++round) {
        const double a = launchUntilMapped(x, {app});
        const double b = launchUntilMapped(x, {bench, "bare"});
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "app-startup: a program ended, or showed no window within 30 s\n");
            return 1;
        }
        ours.push_back(a);
        peer.push_back(b);
        std::printf("round %d: ours %.1f ms, bare Qt window %.1f ms\n", round + 1, a, b);
    }
    xcb_disconnect(x);
    std::printf("median: ours %.1f ms (goal under 300 ms), bare Qt window %.1f ms\n", median(ours), median(peer));
    printRatio("app-startup", median(ours), median(peer), "ms", 1);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "bare") == 0)
        return runBareWindow(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "compare") == 0)
        return compare(argv[2], QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
    std::fprintf(stderr, "usage: app-startup bare | compare APP HOME ROUNDS\n");
    return 2;
}
