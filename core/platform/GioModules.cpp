#include "GioModules.h"

#include <gio/gio.h>

#include <atomic>
#include <mutex>

namespace {

std::atomic<bool> loaded{false};

} // namespace

void GioModules::load()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_type_ensure(G_TYPE_DBUS_CONNECTION);
        g_type_ensure(G_TYPE_DBUS_PROXY);
        // The virtual file system (every GFile goes through it) and, through
        // it, the list of modules.
        g_vfs_get_default();
        // The volume monitors' modules load only when their extension point
        // is first read; one of them talks to the session bus as it loads.
        for (const char* name : {G_VOLUME_MONITOR_EXTENSION_POINT_NAME, G_NATIVE_VOLUME_MONITOR_EXTENSION_POINT_NAME}) {
            if (GIOExtensionPoint* point = g_io_extension_point_lookup(name))
                g_io_extension_point_get_extensions(point);
        }
        loaded.store(true, std::memory_order_release);
    });
}

bool GioModules::isLoaded()
{
    return loaded.load(std::memory_order_acquire);
}
