/*
 * Looks up the default program for plain text, hands it the files and drops its reference whether
 * or not the launch worked.
 */
#include "TextEditor.h"
#include "ProgramLaunch.h"

#include <gio/gio.h>

namespace TextEditor {

bool open(const QList<QUrl>& files)
{
    GAppInfo* editor = files.isEmpty() ? nullptr : g_app_info_get_default_for_type("text/plain", FALSE);
    if (!editor)
        return false;
    const bool launched = ProgramLaunch::withFiles(editor, files);
    g_object_unref(editor);
    return launched;
}

} // namespace TextEditor
