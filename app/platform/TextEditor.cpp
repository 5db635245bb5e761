#include "TextEditor.h"

#include <gio/gio.h>

namespace TextEditor {

bool open(const QList<QUrl>& files)
{
    GAppInfo* editor = files.isEmpty() ? nullptr : g_app_info_get_default_for_type("text/plain", FALSE);
    if (!editor)
        return false;
    GList* uris = nullptr;
    for (const QUrl& url : files)
        uris = g_list_append(uris, g_strdup(url.toEncoded().constData()));
    const bool launched = g_app_info_launch_uris(editor, uris, nullptr, nullptr);
    g_list_free_full(uris, g_free);
    g_object_unref(editor);
    return launched;
}

} // namespace TextEditor
