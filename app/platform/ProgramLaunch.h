#pragma once
// Hands local files to a desktop program through GIO, never through a shell.
// Each file travels as its own bytes: a URI percent-encoded from the bytes of
// its path (LocalURL::uri), which GIO turns back into the same path for an
// Exec line that asks for paths. Main thread only.

#include <QList>
#include <QUrl>

typedef struct _GAppInfo GAppInfo;

namespace ProgramLaunch {

// Starts the program with the files (none: the program alone) without
// waiting; false when the launch failed.
bool withFiles(GAppInfo* program, const QList<QUrl>& files);

} // namespace ProgramLaunch
