#pragma once
// Replaces the contents of an existing file atomically, the way an editor
// saves: the bytes go to a hidden temporary beside the file, which takes the
// file's permission bits, owner and group (where allowed) and its "user."
// extended attributes, and is then renamed over it. A symbolic link is
// followed to the file it names, so the link stays a link and the file it
// points to gets the new contents. A file that does not exist yet is made
// with the usual mode (0666 less the umask). On failure nothing has changed
// and the temporary is gone. Synchronous, on the calling thread.

#include "core/platform/PlatformError.h"

#include <QByteArray>

#include <expected>

namespace FileContentsWriter {

std::expected<void, PlatformError> replaceContents(const QByteArray& path, const QByteArray& bytes);

// The path a save through `path` writes: the file at the end of its chain of
// symbolic links (at most 40), or the path itself when it is no link.
QByteArray finalTarget(const QByteArray& path);

} // namespace FileContentsWriter
