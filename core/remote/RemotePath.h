#pragma once
// Slash-separated server paths: joining a name to a folder and finding a
// path's parent. Pure text; nothing is checked on a server.

#include <QString>

namespace RemotePath {

// An empty folder gives the name alone; a folder ending with "/" gives
// folder + name; otherwise folder + "/" + name. The name is not inspected.
QString join(const QString& folder, const QString& name);

// "/" for "/" and for a top-level path; otherwise the text before the last
// "/" once one trailing "/" is dropped; empty for a path without any "/".
QString parent(const QString& of);

} // namespace RemotePath
