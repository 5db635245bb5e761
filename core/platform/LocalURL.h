#pragma once
// File URLs <-> byte paths on disk, without losing names that are not UTF-8.
//
// One convention holds across the code base: a local URL holds its path as
// FileOps::decodePath gives it, so each byte that is not part of valid UTF-8
// is a lone surrogate U+DC80..U+DCFF. QUrl keeps such a path unchanged through
// toLocalFile(), comparisons and JSON, so code working on url.toLocalFile()
// strings stays lossless as long as it turns them into bytes with
// FileOps::encodePath. A URL that came from outside with raw bytes
// percent-encoded ("file:///a%FF") also gives its bytes back through path().
// Use these wherever a URL becomes a path for a system call.

#include <QByteArray>
#include <QUrl>

namespace LocalURL {

// The byte path of a local file URL; empty when the URL is not a local file.
QByteArray path(const QUrl& url);

// The file URL of a byte path.
QUrl fromPath(const QByteArray& path);

// The URL of `name` inside the folder whose byte path is `folderPath`.
QUrl child(const QByteArray& folderPath, const QByteArray& name);

// The URI another program is handed for a byte path: "file://" and the
// path's bytes percent-encoded, so a name that is not UTF-8 keeps its bytes
// ("file:///a%FF") and a line break travels as "%0A".
QByteArray uriOfPath(const QByteArray& path);
// The same for a URL: a local file's URI from its bytes, any other URL as
// QUrl encodes it. Use this wherever a file is handed to another program.
QByteArray uri(const QUrl& url);

} // namespace LocalURL
