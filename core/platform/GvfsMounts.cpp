/*
 * Lists the network mounts that GIO's volume monitor reports with a local path, and tells
 * observers when mounts change. On the main thread current() reads the monitor and stores the
 * result; other threads, and all callers while the monitor is held, get the stored list, which is
 * empty before the first read. One lock guards that list, the observers and the held flag, while
 * the monitor pointer is used on the main thread alone.
 */
#include "GvfsMounts.h"

#include "GioModules.h"

#include <QCoreApplication>
#include <QThread>
#include <QUrl>

#include <gio/gio.h>

#include <mutex>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

struct GvfsMonitorState {
    std::mutex lock;
    QList<GvfsMount> lastRead;
    QList<std::pair<int, std::function<void()>>> observers;
    int lastID = 0;
    GVolumeMonitor* monitor = nullptr;
    bool held = false;
};

GvfsMonitorState& gvfsState()
{
    static auto* state = new GvfsMonitorState;
    return *state;
}

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

template <typename T>
struct GObjectPtr {
    T* object = nullptr;
    ~GObjectPtr()
    {
        if (object)
            g_object_unref(object);
    }
};

void gvfsMountsChanged(GVolumeMonitor*, GMount*, gpointer)
{
    QList<std::pair<int, std::function<void()>>> observers;
    {
        std::lock_guard guard(gvfsState().lock);
        // Copied so that observers run with the lock released: one that calls current() or
        // removeObserver() would otherwise block on it. An observer removed during the round may
        // still be called from the copy.
        observers = gvfsState().observers;
    }
    for (const auto& [id, observer] : observers)
        observer();
}

GVolumeMonitor* gvfsMonitor()
{
    GvfsMonitorState& state = gvfsState();
    // The signals are connected here, so GIO's changes reach observers only after a first read on
    // the main thread.
    if (!state.monitor) {
        GioModules::load();
        state.monitor = g_volume_monitor_get();
        for (const char* signal : {"mount-added", "mount-removed", "mount-changed"})
            g_signal_connect(state.monitor, signal, G_CALLBACK(gvfsMountsChanged), nullptr);
    }
    return state.monitor;
}

QList<GvfsMount> readMonitor()
{
    QList<GvfsMount> mounts;
    GList* list = g_volume_monitor_get_mounts(gvfsMonitor());
    for (GList* item = list; item; item = item->next) {
        auto* mount = static_cast<GMount*>(item->data);
        GObjectPtr<GFile> root{g_mount_get_root(mount)};
        char* uri = g_file_get_uri(root.object);
        char* path = g_file_get_path(root.object);
        const QString rootURI = QString::fromUtf8(uri);
        if (path && GvfsMounts::isNetworkScheme(QUrl(rootURI).scheme().toLower()))
            mounts.append({QByteArray(path), rootURI});
        g_free(uri);
        g_free(path);
        // The list hands over a reference to each mount, so each is dropped here before the list
        // itself is freed.
        g_object_unref(mount);
    }
    g_list_free(list);
    return mounts;
}

} // namespace

QList<GvfsMount> GvfsMounts::current()
{
    GvfsMonitorState& state = gvfsState();
    // isMonitorHeld() takes the lock itself, so it must be asked before the guard below.
    if (!onMainThread() || isMonitorHeld()) {
        std::lock_guard guard(state.lock);
        return state.lastRead;
    }
    QList<GvfsMount> mounts = readMonitor();
    std::lock_guard guard(state.lock);
    state.lastRead = mounts;
    return mounts;
}

void GvfsMounts::holdMonitor()
{
    std::lock_guard guard(gvfsState().lock);
    gvfsState().held = true;
}

void GvfsMounts::releaseMonitor()
{
    {
        std::lock_guard guard(gvfsState().lock);
        // Only the release that ends a hold notifies; a repeated one returns here.
        if (!std::exchange(gvfsState().held, false))
            return;
    }
    gvfsMountsChanged(nullptr, nullptr, nullptr);
}

bool GvfsMounts::isMonitorHeld()
{
    std::lock_guard guard(gvfsState().lock);
    return gvfsState().held;
}

int GvfsMounts::addObserver(std::function<void()> observer)
{
    std::lock_guard guard(gvfsState().lock);
    const int id = ++gvfsState().lastID;
    gvfsState().observers.append({id, std::move(observer)});
    return id;
}

void GvfsMounts::removeObserver(int id)
{
    std::lock_guard guard(gvfsState().lock);
    gvfsState().observers.removeIf([id](const auto& entry) { return entry.first == id; });
}

QByteArray GvfsMounts::fuseFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime + "/gvfs";
    return qgetenv("HOME") + "/.cache/gvfs";
}

bool GvfsMounts::isNetworkScheme(const QString& scheme)
{
    static const QStringList schemes = {u"smb"_s, u"afp"_s, u"dav"_s, u"davs"_s,
                                        u"nfs"_s, u"sftp"_s, u"ftp"_s, u"ftps"_s};
    return schemes.contains(scheme);
}
