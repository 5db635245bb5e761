/*
 * Maps identifiers to display names and launches the disk analyser through GIO. The installed
 * check and the launch share one handler lookup, and both must unref what it returns.
 */
#include "SiblingApps.h"

#include "core/handoff/VorelHandoff.h"
#include "app/platform/SystemBeep.h"

#undef signals
#include <gio/gio.h>

using namespace Qt::StringLiterals;

namespace {

// The desktop's handler of the analyser's scheme, or null; the caller unrefs it.
GAppInfo* diskAnalyserHandler()
{
    return g_app_info_get_default_for_uri_scheme("dunmore");
}

} // namespace

const QList<std::pair<QString, QString>>& siblingApps()
{
    static const QList<std::pair<QString, QString>> apps{
        {u"dunmore"_s, u"Dunmore"_s},
        {u"quorvane"_s, u"Quorvane"_s},
        {u"brelwick"_s, u"Brelwick"_s},
    };
    return apps;
}

QString siblingAppName(const QString& identifier)
{
    const QString key = identifier.toLower();
    for (const auto& [id, name] : siblingApps())
        if (id == key)
            return name;
    // The caller's own spelling comes back, not the lower-case key.
    return identifier;
}

bool isDiskAnalyserInstalled()
{
    GAppInfo* handler = diskAnalyserHandler();
    if (!handler)
        return false;
    g_object_unref(handler);
    return true;
}

void openInDiskAnalyser(const QUrl& folder)
{
    const std::optional<QUrl> url = VorelHandoff::diskAnalyserURL(folder);
    // An empty url skips the lookup, so there is nothing to unref on the early return.
    GAppInfo* handler = url ? diskAnalyserHandler() : nullptr;
    if (!handler) {
        SystemBeep::beep();
        return;
    }
    const QByteArray uri = url->toEncoded();
    GList* uris = g_list_append(nullptr, g_strdup(uri.constData()));
    const bool launched = g_app_info_launch_uris(handler, uris, nullptr, nullptr);
    // The list holds the g_strdup copy, so g_free has to run on its element as well as the nodes
    // being freed.
    g_list_free_full(uris, g_free);
    g_object_unref(handler);
    if (!launched)
        SystemBeep::beep();
}
