/*
 * Turns the files into a GLib list of URI strings, in order, and passes it to GIO's launcher.
 */
#include "ProgramLaunch.h"

#include "core/platform/LocalURL.h"

#undef signals
#include <gio/gio.h>

namespace ProgramLaunch {

bool withFiles(GAppInfo* program, const QList<QUrl>& files)
{
    GList* uris = nullptr;
    // The list owns copies, since each encoded array is a temporary.
    for (const QUrl& url : files)
        uris = g_list_append(uris, g_strdup(LocalURL::uri(url).constData()));
    const bool launched = g_app_info_launch_uris(program, uris, nullptr, nullptr);
    g_list_free_full(uris, g_free);
    return launched;
}

} // namespace ProgramLaunch
