#pragma once
// The application's one file digest: SHA-256 of a file's bytes as 64
// lower-case hexadecimal digits, read in parts of at most 1 MiB through
// CopyIO (so tests can fail a read halfway). Folder sync, backups and
// duplicate finding all compare files with it.
//
// Only a regular file is read: the file is opened without blocking, and
// anything that is not a regular file (a folder, a FIFO, a device) gives
// none at once, so a FIFO in a synced
// tree can never hang the caller. A file that cannot be opened gives none;
// so does a read error anywhere, never the digest of the bytes read before
// it (two damaged files would compare equal). Synchronous; any thread.

#include "CopyIO.h"

#include <QByteArray>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>

namespace FileDigest {

inline constexpr int64_t readSize = 1 << 20; // bytes per read

// The digest of the first `limit` bytes (the whole file when absent; limit 0
// digests the empty input).
std::optional<QByteArray> sha256Hex(const QUrl& of, std::optional<int64_t> limit = std::nullopt,
                                    CopyIO& io = CopyIO::system());
// The same for a path as bytes on disk; `carryOn` as sha256Read's (a
// cancel ends the read with none).
std::optional<QByteArray> sha256Hex(const QByteArray& path, std::optional<int64_t> limit = std::nullopt,
                                    CopyIO& io = CopyIO::system(),
                                    const std::function<bool(int64_t read)>& carryOn = {});
// The same for a name in an open folder (openat, AT_FDCWD for a path; a link
// is not followed).
std::optional<QByteArray> sha256HexAt(int folder, const char* name, std::optional<int64_t> limit = std::nullopt,
                                      CopyIO& io = CopyIO::system(),
                                      const std::function<bool(int64_t read)>& carryOn = {});

// The raw SHA-256 (32 bytes) of what the open file `fd` holds from its
// offset on (up to `limit` bytes), read as above through `io`; `expected`
// (its size, as far as known) sizes the buffer. None on a read error.
// `carryOn`, when given, is told the bytes read so far after each part, and
// the read stops (none) where it answers false.
std::optional<QByteArray> sha256Read(int fd, int64_t expected, std::optional<int64_t> limit = std::nullopt,
                                     CopyIO& io = CopyIO::system(),
                                     const std::function<bool(int64_t read)>& carryOn = {});

} // namespace FileDigest
