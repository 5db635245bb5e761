/*
 * Turns a file's bytes into a SHA-256 digest, reading through the given CopyIO. The path and
 * folder-relative entry points differ only in how they open the file; both pass the descriptor to
 * digestOf, which checks its type and size, has sha256Read hash it and turns the raw result into
 * hex. A caller with its own descriptor can use sha256Read directly, which starts at the current
 * offset and leaves it moved.
 */
#include "FileDigest.h"

#include "Digest.h"
#include "FileStat.h"
#include "LocalURL.h"
#include "UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

namespace FileDigest {

std::optional<QByteArray> sha256Hex(const QUrl& of, std::optional<int64_t> limit, CopyIO& io)
{
    return sha256Hex(LocalURL::path(of), limit, io);
}

std::optional<QByteArray> sha256Read(int fd, int64_t expected, std::optional<int64_t> limit, CopyIO& io,
                                     const std::function<bool(int64_t read)>& carryOn)
{
    Digest::Sha256 digest;
    // A negative limit counts as 0, so the loop is skipped and the empty input is digested.
    int64_t remaining = limit ? std::max<int64_t>(*limit, 0) : INT64_MAX;
    int64_t done = 0;
    // A small file needs no more than its size and the read that finds its end.
    QByteArray buffer(qsizetype(std::clamp<int64_t>(std::min<int64_t>(expected, remaining) + 1, 1, readSize)),
                      Qt::Uninitialized);
    while (remaining > 0) {
        // With `expected` 10 and limit 4 the buffer holds 5 bytes, but only 4 are asked for. A
        // file that outgrew `expected` is still read to its end, in more rounds.
        const size_t wanted = size_t(std::min<int64_t>(remaining, buffer.size()));
        const ssize_t got = io.read(fd, buffer.data(), wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        // Ending before the limit is no error: a shorter file gives the digest of all it has.
        if (got == 0)
            break;
        digest.update(QByteArrayView(buffer.constData(), qsizetype(got)));
        remaining -= got;
        done += got;
        // Also asked after the last part, so a false there discards a complete read.
        if (carryOn && !carryOn(done))
            return std::nullopt;
    }
    const QByteArray raw = digest.finish();
    if (raw.isEmpty())
        return std::nullopt;
    return raw;
}

namespace {

std::optional<QByteArray> digestOf(const UniqueFd& file, std::optional<int64_t> limit, CopyIO& io,
                                   const std::function<bool(int64_t read)>& carryOn)
{
    if (!file.isOpen())
        return std::nullopt;
    // Asked of the descriptor, not the path, so a name swapped after the open cannot change what
    // is judged.
    const std::expected<FileStat, int> stat = FileStat::ofDescriptor(file.get());
    if (!stat || !stat->isRegular())
        return std::nullopt;
    const auto raw = sha256Read(file.get(), int64_t(stat->size), limit, io, carryOn);
    if (!raw)
        return std::nullopt;
    return Digest::hex(*raw);
}

} // namespace

std::optional<QByteArray> sha256Hex(const QByteArray& path, std::optional<int64_t> limit, CopyIO& io,
                                    const std::function<bool(int64_t read)>& carryOn)
{
    if (path.isEmpty())
        return std::nullopt;
    return digestOf(UniqueFd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)), limit, io, carryOn);
}

std::optional<QByteArray> sha256HexAt(int folder, const char* name, std::optional<int64_t> limit, CopyIO& io,
                                      const std::function<bool(int64_t read)>& carryOn)
{
    // O_NOFOLLOW refuses a link only as the last component; links earlier in `name` are still
    // followed.
    return digestOf(UniqueFd(::openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)), limit, io,
                    carryOn);
}

} // namespace FileDigest
