#pragma once
// The desktop's list of recently used files: "recently-used.xbel" in
// $XDG_DATA_HOME, the freedesktop bookmark format (XBEL) that desktop
// programs read and write. Each bookmark holds a URL, its added, modified and
// visited dates, and in its freedesktop metadata the MIME type and the
// applications that opened it, each with a date and a count.
//
// Reading is bounded against hostile or huge files: a size cap, an element
// count and nesting cap, and no document type declarations (so no entity can
// expand). A file that breaks a cap or is not well-formed reads as an error,
// never as part of a list.
//
// Writing (noteOpened) rewrites the file the way desktop programs do: every
// bookmark, application and metadata entry of other programs is kept; the
// opened file's bookmark gets new dates and this application's entry, or is
// appended. Writers of this application take an exclusive lock first, and the
// new file replaces the old one in one step. The list is kept to maxEntries
// bookmarks by dropping those used longest ago. A file that cannot be read is
// never set aside nor rewritten: the note is skipped. Control characters that
// GLib writes as character references ("&#x1;") read, and are written back
// as they were.
//
// Stateless; any thread (a write waits, for a bounded time, while another
// writer of this application holds the lock).

#include "core/platform/PlatformError.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <expected>
#include <optional>

namespace RecentFiles {

inline constexpr char fileName[] = "recently-used.xbel";

struct Limits {
    qint64 maxBytes = 32 * 1024 * 1024;
    qint64 maxElements = 1000000;
    int maxDepth = 32; // element nesting
};

// One bookmark as read.
struct Entry {
    QString href;                      // as written (percent-encoded URL text)
    QString mimeType;                  // empty when the bookmark names none
    std::optional<QDateTime> lastUsed; // the newest of its dates (UTC); absent when none reads

    bool operator==(const Entry&) const = default;
};

// $XDG_DATA_HOME/recently-used.xbel, at the time of the call.
QString defaultPath();

// The bookmarks of an XBEL document, in document order. Errors (Format): not
// well-formed, not an "xbel" document, a document type declaration, or a cap
// broken. A bookmark without "href" is skipped.
std::expected<QList<Entry>, PlatformError> parse(QByteArrayView xml, const Limits& limits = {});

// The bookmarks of the file at `path`; a missing file has none. Errors: the
// file cannot be read (Posix), is larger than the cap, or does not parse.
std::expected<QList<Entry>, PlatformError> read(const QString& path, const Limits& limits = {});

// The local files of `entries` last used at or after `cutoff`, most recently
// used first (equal dates by path), at most `limit` of them. Left out: URLs
// that are not local files, folders (by MIME type "inode/directory" or on
// disk), applications (MIME type "application/x-desktop" or a name ending in
// ".desktop"), and files that no longer exist. A URL listed twice counts
// once, with its newest date. Costs one stat per file until `limit` are found.
QList<QUrl> usedSince(const QList<Entry>& entries, const QDateTime& cutoff, int limit);

struct Application {
    QString name; // the application's name in the bookmark
    QString exec; // its command line, with %u for the URL
};

// "Vorel Ruduzova" with the command line "'vorel-ruduzova %u'".
Application thisApplication();

struct WriteOptions {
    QString path;            // empty: defaultPath()
    Application application; // empty name: thisApplication()
    int maxEntries = 1000;
    std::optional<QDateTime> now; // absent: the current time
    // How long a write waits for another writer of this application.
    std::chrono::milliseconds lockWait{2000};
};

// The list `document` with the opened file noted: what noteOpened writes. An
// empty document (or white space only) gives a new list. Errors: `url` is not
// a local file (EINVAL), or `document` does not parse (Format). Pure.
std::expected<QByteArray, PlatformError> withOpened(QByteArrayView document, const QUrl& url, const QString& mimeType,
                                                   const WriteOptions& options = {});

// Records that the application opened the local file at `url` with the MIME
// type `mimeType` (may be empty), in the file at options.path. A list that
// cannot be read is left as it is (other programs share it) and the note is
// skipped with the reason. Errors: `url` is not a local file (EINVAL); the
// lock was held longer than options.lockWait (EBUSY); the list cannot be read
// (Posix) or parsed (Format); the write failed (Posix, with the path).
std::expected<void, PlatformError> noteOpened(const QUrl& url, const QString& mimeType,
                                              const WriteOptions& options = {});

// Notes each local file of `urls` as opened by this application, one after
// the other on a thread of the global pool, with its MIME type by name (no
// content sniffing). Other URLs are left out; a note that fails is skipped.
// Returns at once; callable from any thread.
void noteOpenedInBackground(const QList<QUrl>& urls, const WriteOptions& options = {});

} // namespace RecentFiles
