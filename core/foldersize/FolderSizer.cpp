/*
 * Answers size questions about one item or volume. The item functions turn the URL into a local
 * path, stat or open it, and hand a folder to a FolderWalk that lives only for that call; size
 * reaches the walk through measure, while spaceTaken starts its own with a block size so that the
 * totals come back rounded. The volume functions ask statvfs. No state is kept between calls.
 */
#include "FolderSizer.h"

#include "FolderWalk.h"

#include "core/platform/LocalURL.h"
#include "core/platform/FileStat.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/statvfs.h>

namespace FolderSizer {

std::optional<FolderSize> measure(const QUrl& folder, int64_t progressEvery, const Progress& progress,
                                  const CancelToken& cancel, const WalkLimits& limits)
{
    const QByteArray path = LocalURL::path(folder);
    // An empty path skips the open and leaves the descriptor at -1, so it ends as one unreadable
    // folder, like a failed open.
    UniqueFd fd(path.isEmpty() ? -1 : ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The folder's own mount, from the descriptor the walk starts at.
    const std::expected<FileStat, int> own = fd.isOpen() ? FileStat::ofDescriptor(fd.get()) : std::unexpected(EBADF);
    if (!own)
        return FolderSize{0, 0, 1};
    FolderWalking::FolderWalk walk(progressEvery, progress, cancel, limits);
    return walk.run(std::move(fd), FolderWalking::FolderIdentity::of(*own));
}

std::optional<FolderSize> size(const QUrl& of, const CancelToken& cancel)
{
    const std::expected<FileStat, int> stat = FileStat::of(LocalURL::path(of));
    if (!stat)
        return std::nullopt;
    // Tested before the directory case, so a link to a folder is not walked.
    if (stat->isSymlink())
        return FolderSize{0, 1, 0};
    if (stat->isDirectory())
        return measure(of, defaultProgressInterval, {}, cancel);
    return FolderSize{int64_t(stat->size), 1, 0};
}

std::optional<int64_t> spaceTaken(const QUrl& item, int64_t blockSize, const CancelToken& cancel,
                                  const WalkLimits& limits)
{
    // roundedToBlocks divides by this, and the walk takes 0 to mean no rounding and no block per
    // folder.
    blockSize = std::max<int64_t>(blockSize, 1);
    const QByteArray path = LocalURL::path(item);
    const std::expected<FileStat, int> stat = FileStat::of(path);
    if (!stat)
        return std::nullopt;
    if (stat->isSymlink())
        return 0;
    // With 4096-byte blocks, 5000 bytes take (5000 + 4095) / 4096 = 2 blocks, 8192 bytes; an empty
    // file takes 0.
    if (!stat->isDirectory())
        return roundedToBlocks(int64_t(stat->size), blockSize);
    // O_NOFOLLOW makes the open fail if a link has replaced the folder since the stat above.
    UniqueFd fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const std::expected<FileStat, int> own = fd.isOpen() ? FileStat::ofDescriptor(fd.get()) : std::unexpected(errno);
    if (!own)
        return blockSize; // the folder itself, as measure counts it unreadable
    const Progress noProgress; // the walk keeps a reference
    FolderWalking::FolderWalk walk(defaultProgressInterval, noProgress, cancel, limits, blockSize);
    const std::optional<FolderSize> room = walk.run(std::move(fd), FolderWalking::FolderIdentity::of(*own));
    if (!room)
        return std::nullopt;
    return room->bytes;
}

std::optional<int64_t> blockSize(const QUrl& at)
{
    struct statvfs info {};
    const QByteArray path = LocalURL::path(at);
    if (path.isEmpty() || ::statvfs(path.constData(), &info) != 0)
        return std::nullopt;
    const int64_t size = int64_t(info.f_frsize > 0 ? info.f_frsize : info.f_bsize);
    if (size <= 0)
        return std::nullopt;
    return size;
}

std::optional<int64_t> availableCapacity(const QUrl& at)
{
    struct statvfs info {};
    const QByteArray path = LocalURL::path(at);
    if (path.isEmpty() || ::statvfs(path.constData(), &info) != 0)
        return std::nullopt;
    // f_bavail counts units of f_frsize: 1000 units of 4096 give 4096000 bytes.
    return int64_t(info.f_bavail) * int64_t(info.f_frsize);
}

} // namespace FolderSizer
