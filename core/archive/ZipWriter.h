#pragma once
// Writes a zip archive of items of one folder, the way `zip -r -y` stores
// them: each entry named by its path relative to the folder (bytes as they
// are on disk; a name that is UTF-8 and not ASCII flagged UTF-8, one that is
// not UTF-8 left unflagged), folders as "name/" entries and recursed,
// symbolic links stored as links (never followed), regular files deflated,
// with their mode and modification time. FIFOs, sockets and device files are
// left out, as zip leaves them without -FI.
//
// Runs on the calling thread and blocks; checks the cancel token between
// entries and between chunks of a file. The archive goes to an open file
// descriptor that the caller owns and closes.

#include "core/platform/CancelToken.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <expected>

namespace ZipWriter {

struct Failure {
    bool cancelled = false;
    // libarchive's or the system's text (a write the disk refused, a full
    // disk, in the sentence of LibarchiveError); empty when cancelled
    QString message;
};

// `folder`: the byte path of the folder; `names`: the items in it to store,
// in this order.
std::expected<void, Failure> write(int fd, const QByteArray& folder, const QList<QByteArray>& names,
                                   const CancelToken& cancel);

} // namespace ZipWriter
