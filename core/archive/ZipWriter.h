#pragma once
// Writes a zip archive of items of one folder, the way `zip -r -y` stores
// them: each entry named by its path relative to the folder (bytes as they
// are on disk; a name that is UTF-8 and not ASCII flagged UTF-8, one that is
// not UTF-8 left unflagged), folders as "name/" entries and recursed,
// symbolic links stored as links (never followed), regular files deflated,
// with their mode and modification time. FIFOs, sockets and device files are
// left out, as zip leaves them without -FI.
//
// Each file's entry is checked as the copier checks a copy (SourceReads):
// the file read to its end must show the size and times it showed before
// its read, and a file another process holds open for writing, or dated
// within its disk's time step, is read through a hash that a second read
// must match. An entry written cannot be taken back, so an archive with a
// file that changed while it was read is written again from its start (the
// descriptor truncated), a few times in all (FileCopier::readTries); a file
// still changing then fails the archive, named.
//
// Runs on the calling thread and blocks; checks the cancel token between
// entries and between chunks of a file. The archive goes to an open file
// descriptor that the caller owns and closes; it must be a regular file
// open for writing at its start.

#include "core/platform/CancelToken.h"
#include "core/platform/CopyIO.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <expected>

namespace ZipWriter {

struct Failure {
    bool cancelled = false;
    // libarchive's or the system's text (a write the disk refused, a full
    // disk, in the sentence of LibarchiveError); empty when cancelled or
    // `changed` is set
    QString message;
    // The path of the file that changed while it was read, on every try: an
    // archive of it would mix two versions. Empty for any other failure.
    QByteArray changed{};
};

// `folder`: the byte path of the folder; `names`: the items in it to store,
// in this order. Files are read and their writers asked through `io`.
std::expected<void, Failure> write(int fd, const QByteArray& folder, const QList<QByteArray>& names,
                                   const CancelToken& cancel, CopyIO& io = CopyIO::system());

} // namespace ZipWriter
