#pragma once
// Archives a pane opens by extracting them next to themselves.
//
// canExtract decides by name alone. extractInTask starts the extraction on a
// worker thread and returns at once; a failure is shown in an alert ("“name”
// could not be extracted."), a success announces the archive's folder with the
// new item to select. The archive is never changed. The result is one new item:
// the archive's only top-level item, or a folder named after the archive that
// holds all of them. Work happens in a hidden ".vorel-extract-<UUID>" folder
// beside the archive, which every ending removes; the transfer journal
// records it until it is gone, so the next start removes what an extraction
// stopped midway (the program killed) left.
//
// Extraction goes through libarchive (zip and the tar family; the compression
// is recognised from the data). An entry whose name is absolute, holds "..",
// or would be written through a symbolic link extracted before it is refused,
// and the whole extraction ends with nothing left behind. So does any write
// the disk refuses (full, quota, I/O error): no file lands with a tail it
// never received. A folder that takes no new entries is named as the one
// that refused, never the hidden work folder.

#include <QUrl>

#include <expected>
#include <functional>

namespace ArchiveExtractor {

struct Failure {
    QString message; // the text shown to the user
    bool operator==(const Failure&) const = default;
};

// The lower-cased file name ends in ".zip", ".tar", ".tar.gz", ".tgz",
// ".tar.bz2", ".tbz", ".tbz2", ".tar.xz" or ".txz".
bool canExtract(const QUrl& url);

// Main thread: extracts into the archive's folder on a worker and reports there.
void extractInTask(const QUrl& archive);

// Main thread: extracts `archive` into `folder` on a worker; `done` runs on the
// main thread after the outcome has been reported.
void run(const QUrl& archive, const QUrl& folder, std::function<void()> done = {});

// Any thread, blocking: the extraction itself. Returns the new item.
std::expected<QUrl, Failure> extract(const QUrl& archive, const QUrl& folder);

// The URL itself when nothing (not even a dangling link) is there, else the
// first free "stem N.ext" for N = 2, 3, ...
QUrl uniqueDestination(const QUrl& url);

// Tests replace what extractInTask does; an empty function puts the real
// extraction back.
using Extractor = std::function<void(const QUrl& archive)>;
void setExtractor(Extractor extractor);

} // namespace ArchiveExtractor
