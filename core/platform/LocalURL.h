#pragma once
// File URLs <-> byte paths on disk, without losing names that are not UTF-8.
//
// A path whose bytes decode as UTF-8 gives exactly QUrl::fromLocalFile of the
// decoded path, so such URLs compare equal to URLs made anywhere else. A path
// that is not UTF-8 keeps each stray byte percent-encoded in the URL (shown as
// U+FFFD by toLocalFile() and fileName()), and path() gives the original bytes
// back. Use these wherever a URL becomes a path for a system call.

#include <QByteArray>
#include <QUrl>

namespace LocalURL {

// The byte path of a local file URL; empty when the URL is not a local file.
QByteArray path(const QUrl& url);

// The file URL of a byte path.
QUrl fromPath(const QByteArray& path);

// The URL of `name` inside the folder whose byte path is `folderPath`.
QUrl child(const QByteArray& folderPath, const QByteArray& name);

} // namespace LocalURL
