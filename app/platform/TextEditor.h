#pragma once
// The desktop's text editor: the default program GIO names for text/plain.
// Main thread only.

#include <QList>
#include <QUrl>

namespace TextEditor {

// Opens the local files in it without waiting; false when there is no such
// program, no file, or the launch failed.
bool open(const QList<QUrl>& files);

} // namespace TextEditor
