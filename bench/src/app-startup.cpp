// Start-up of the application: from launch to its first window mapped on an
// X display and to the first paint of that window, restoring a last session
// of two panes with ten tabs each, against a bare Qt program that shows one
// empty window, alternating.
//   app-startup bare                       the peer program itself
//   app-startup compare APP HOME ROUNDS    measures both; DISPLAY must be set
// HOME gets the settings of a user past the first run, the session file and
// the twenty tab folders; every launch of ours restores them. The first paint
// is the first damage the X server reports on the mapped window (the Damage
// extension); each launched program is killed once it is painted.
#include "BenchSupport.h"

#include "app/platform/AppSettings.h"
#include "app/release/AppVersion.h"
#include "app/release/ReleaseNotesResource.h"
#include "core/platform/UserDefaults.h"
#include "core/workspace/WorkspaceStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <map>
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

// The welcome window of a first run and the release notes of a new version
// stay away: the launch shows the restored session, as it does for a user.
void writeSettings(const QString& home)
{
    UserDefaults defaults(home + QStringLiteral("/.config/VorelRuduzova/defaults.json"));
    AppSettings::setOnboardingCompleted(true, defaults);
    defaults.setString(QStringView(ReleaseNotesResource::lastSeenVersionKey).toString(), currentShortVersion());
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

struct Launch {
    double mapped = -1; // ms from the start to the first top-level window mapped
    double painted = -1; // ms from the start to the first damage on that window
};

// A launch until its first top-level window is mapped and painted; a time
// stays negative when the program ended or did not get there in time.
Launch launchUntilPainted(xcb_connection_t* x, uint8_t damageEvent, const std::vector<std::string>& argv)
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
    Launch launch;
    if (spawned != 0)
        return launch;
    // A program that hangs before its window shows ends the run instead of
    // stalling it.
    const Clock::time_point deadline = start + std::chrono::seconds(30);
    // Every top-level window the launch makes gets a damage record as it is
    // made, before it can be mapped or drawn; only windows of this launch
    // count, not the last events of the one before.
    std::map<xcb_window_t, xcb_damage_damage_t> damages;
    xcb_damage_damage_t shown = XCB_NONE;
    while (launch.painted < 0 && !xcb_connection_has_error(x)) {
        xcb_generic_event_t* event = xcb_poll_for_event(x);
        if (!event) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break;
            pollfd ready{xcb_get_file_descriptor(x), POLLIN, 0};
            ::poll(&ready, 1, int(left));
            continue;
        }
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const xcb_window_t window = reinterpret_cast<xcb_create_notify_event_t*>(event)->window;
            const xcb_damage_damage_t damage = xcb_generate_id(x);
            xcb_damage_create(x, damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            xcb_flush(x);
            damages[window] = damage;
        } else if (type == XCB_MAP_NOTIFY && launch.mapped < 0) {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            const auto created = damages.find(map->window);
            if (!map->override_redirect && created != damages.end()) {
                launch.mapped = msSince(start);
                shown = created->second;
            }
        } else if (type == damageEvent && shown != XCB_NONE
                   && reinterpret_cast<xcb_damage_notify_event_t*>(event)->damage == shown) {
            launch.painted = msSince(start);
        }
        std::free(event);
    }
    // The damage records go with the windows when the program ends.
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return launch;
}

int compare(const std::string& app, const QString& home, int rounds)
{
    writeSettings(home);
    writeSession(home);
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "app-startup: no X display\n");
        return 1;
    }
    const xcb_query_extension_reply_t* damageExtension = xcb_get_extension_data(x, &xcb_damage_id);
    if (!damageExtension || !damageExtension->present) {
        std::fprintf(stderr, "app-startup: the X server has no Damage extension\n");
        return 1;
    }
    std::free(xcb_damage_query_version_reply(
        x, xcb_damage_query_version(x, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr));
    const uint8_t damageEvent = damageExtension->first_event + XCB_DAMAGE_NOTIFY;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    const std::string self = "/proc/self/exe";
    char selfPath[4096] = {};
    const ssize_t length = ::readlink(self.c_str(), selfPath, sizeof selfPath - 1);
    const std::string bench = length > 0 ? std::string(selfPath, size_t(length)) : self;

    // One warm-up launch of each, not counted.
    launchUntilPainted(x, damageEvent, {app});
    launchUntilPainted(x, damageEvent, {bench, "bare"});
    std::vector<double> oursMapped;
    std::vector<double> peerMapped;
    std::vector<double> ours;
    std::vector<double> peer;
    for (int round = 0; round < rounds; ++round) {
        const Launch a = launchUntilPainted(x, damageEvent, {app});
        const Launch b = launchUntilPainted(x, damageEvent, {bench, "bare"});
        if (a.painted < 0 || b.painted < 0) {
            std::fprintf(stderr, "app-startup: a program ended, or painted no window within 30 s\n");
            return 1;
        }
        oursMapped.push_back(a.mapped);
        peerMapped.push_back(b.mapped);
        ours.push_back(a.painted);
        peer.push_back(b.painted);
        std::printf("round %d: ours mapped %.1f ms, painted %.1f ms; bare Qt window mapped %.1f ms, painted %.1f ms\n",
                    round + 1, a.mapped, a.painted, b.mapped, b.painted);
    }
    xcb_disconnect(x);
    std::printf("median to the window mapped: ours %.1f ms, bare Qt window %.1f ms\n", median(oursMapped),
                median(peerMapped));
    std::printf("median to the first paint: ours %.1f ms (goal under 120 ms on a quiet machine), bare Qt window "
                "%.1f ms\n",
                median(ours), median(peer));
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
