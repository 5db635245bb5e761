#pragma once
// Leave-out patterns of sync scans (and backups).
//
// matchesExclude: true when a pattern matches the item's name (fnmatch, no
// flags), or its relative path from the scan's root (fnmatch with
// FNM_PATHNAME, so "build/*" matches "build/out.o" but not
// "build/x/out.o"). Case-sensitive; "*" and "?" also match a leading dot.
// Matching runs under the C.UTF-8 locale of the calling thread only, so "?"
// is one character of a UTF-8 name whatever the process locale is. The test
// neither trims nor skips patterns: excludePatterns() prepares them.
// Safe on any thread.

#include <QString>
#include <QStringList>

bool matchesExclude(const QString& relativePath, const QStringList& patterns);

namespace SyncEngine {

// The eight names every sync scan leaves out, whatever the task says and
// whether hidden items are included or not: the other platform's folder
// litter, the custom-icon file "Icon\r" and the application's own ".vorel-*"
// files (the sync archive among them).
const QStringList& builtinExcludes();

// builtinExcludes() followed by the task's own patterns, each trimmed of
// spaces and tabs at both ends, empty ones dropped.
QStringList excludePatterns(const QStringList& own);

} // namespace SyncEngine
