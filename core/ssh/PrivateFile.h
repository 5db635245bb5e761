#pragma once
// Files the ssh layer hands to its tools (batch files, known-hosts lines,
// the askpass script): made new in one step with their final permissions,
// never through an existing name or a symbolic link.

#include <QByteArray>
#include <QString>

#include <expected>

#include <sys/types.h>

namespace PrivateFile {

// Creates `path` (it must not exist yet) with the mode and the contents.
// The errno value of the failure when it cannot be made or written whole; a
// file half written is removed again.
std::expected<void, int> create(const QString& path, const QByteArray& contents, mode_t mode);

// The same under a fresh name beside `path`, then renamed over it, so an
// earlier file there (edited, read-only or a link) is replaced as a whole.
bool replace(const QString& path, const QByteArray& contents, mode_t mode);

} // namespace PrivateFile
