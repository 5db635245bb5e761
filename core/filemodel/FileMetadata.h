#pragma once
// Simple questions about local items. None throws: an answer that cannot be
// obtained is false. Synchronous, stateless, safe on any thread.
// Same volume = same st_dev; same item = same dev+ino.

#include <QStringView>
#include <QUrl>

#include <functional>

namespace FileMetadata {

bool exists(const QUrl& url);        // lstat succeeds (a dangling link exists)
bool isDirectory(const QUrl& url);   // stat (follows a final link) says folder
bool isPlainFolder(const QUrl& url); // a folder that is neither a package nor a link
bool isOnSameVolume(const QUrl& a, const QUrl& b);
bool isSameItem(const QUrl& a, const QUrl& b);
bool isInside(const QUrl& url, const QUrl& folder); // the folder itself or anything below it, by identity

// A package is a folder whose extension is one of ".app", ".bundle",
// ".framework", ".plugin" (case-insensitive).
bool hasPackageExtension(const QString& name);

// The text after the last "." of a name; empty when there is none, when the
// name starts with its only "." or ends with one ("archive.tar.gz": "gz").
QStringView pathExtension(QStringView name);

} // namespace FileMetadata

namespace PathExpander {
QString expand(const QString& path, const QString& home);
} // namespace PathExpander

namespace UniqueName {
// The first "name N(.ext)" from 2 on that `exists` does not know in `in`.
// With maxBytes, a name that would not fit that many bytes (as encodePath
// gives them) is shortened before its number and extension, never inside a
// character; an extension too long to leave room is cut with the rest.
QString make(const QString& name, const QUrl& in, bool splitExtension, const std::function<bool(const QUrl&)>& exists,
             qsizetype maxBytes = 0);
} // namespace UniqueName
