/*
 * Reads the metadata of a path, a directory-relative name or an open descriptor into a FileStat.
 * The three lookups share statAt, which asks statx first and turns to fstatat only where statx is
 * not implemented. Either result is converted to the same structure, and fields the kernel did not
 * supply keep their defaults. Failures return as errno values, and no state is kept between calls.
 */
#include "FileStat.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

FileType typeOf(mode_t mode)
{
    // The type is one value within these bits, not a set of flags, so it is compared whole:
    // 0100644 masked gives 0100000, S_IFREG.
    switch (mode & S_IFMT) {
    case S_IFREG: return FileType::Regular;
    case S_IFDIR: return FileType::Directory;
    case S_IFLNK: return FileType::Symlink;
    case S_IFIFO: return FileType::Fifo;
    case S_IFSOCK: return FileType::Socket;
    case S_IFCHR: return FileType::CharDevice;
    case S_IFBLK: return FileType::BlockDevice;
    default: return FileType::Unknown;
    }
}

FileTimestamp timestamp(const struct statx_timestamp& t)
{
    return FileTimestamp{t.tv_sec, t.tv_nsec};
}

FileTimestamp timestamp(const struct timespec& t)
{
    return FileTimestamp{t.tv_sec, static_cast<uint32_t>(t.tv_nsec)};
}

FileStat fromStatx(const struct statx& sx)
{
    FileStat st;
    st.mode = sx.stx_mode;
    st.type = typeOf(st.mode);
    st.uid = sx.stx_uid;
    st.gid = sx.stx_gid;
    st.size = sx.stx_size;
    st.blocks = sx.stx_blocks;
    st.nlink = sx.stx_nlink;
    st.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.ino = sx.stx_ino;
    // stx_mask tells which fields were filled in. Without this bit mountId stays 0, and MountKey
    // then compares devices instead.
    if (sx.stx_mask & STATX_MNT_ID)
        st.mountId = sx.stx_mnt_id;
    // A clear attribute bit means "no" only if the attribute is reported at all, which
    // stx_attributes_mask tells.
    if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        st.mountRoot = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    st.modified = timestamp(sx.stx_mtime);
    st.accessed = timestamp(sx.stx_atime);
    st.changed = timestamp(sx.stx_ctime);
    if (sx.stx_mask & STATX_BTIME)
        st.born = timestamp(sx.stx_btime);
    return st;
}

FileStat fromStat(const struct stat& s)
{
    FileStat st;
    st.mode = s.st_mode;
    st.type = typeOf(st.mode);
    st.uid = s.st_uid;
    st.gid = s.st_gid;
    st.size = static_cast<uint64_t>(s.st_size);
    st.blocks = static_cast<uint64_t>(s.st_blocks);
    st.nlink = s.st_nlink;
    st.dev = s.st_dev;
    st.ino = s.st_ino;
    st.modified = timestamp(s.st_mtim);
    st.accessed = timestamp(s.st_atim);
    st.changed = timestamp(s.st_ctim);
    return st;
}

std::expected<FileStat, int> statAt(int dirFd, const char* path, int flags)
{
    struct statx sx {};
    if (::statx(dirFd, path, flags | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME | STATX_MNT_ID, &sx) == 0)
        return fromStatx(sx);
    // Other errors, such as ENOENT, are the answer about the path itself and are returned without
    // a second call.
    if (errno != ENOSYS)
        return std::unexpected(errno);
    // Kernels (or sandboxes) without statx: the classic call, without birth time and mount id.
    struct stat s {};
    if (::fstatat(dirFd, path, &s, flags | AT_NO_AUTOMOUNT) == 0)
        return fromStat(s);
    return std::unexpected(errno);
}

} // namespace

QDateTime FileTimestamp::toDateTime() const
{
    // Division drops the rest: 2 s and 345678901 ns give 2345 ms.
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + nanoseconds / 1000000, Qt::UTC);
}

std::expected<FileStat, int> FileStat::of(const QByteArray& path, bool followLinks)
{
    if (path.isEmpty())
        return std::unexpected(ENOENT);
    if (path.contains('\0'))
        return std::unexpected(EINVAL); // the kernel would see a shorter, different path
    return statAt(AT_FDCWD, path.constData(), followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
}

std::expected<FileStat, int> FileStat::at(int dirFd, const char* name, bool followLinks)
{
    if (!name || !*name)
        return std::unexpected(ENOENT);
    return statAt(dirFd, name, followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
}

bool FileStat::exists(const QByteArray& path)
{
    struct stat st {};
    return !path.isEmpty() && ::lstat(path.constData(), &st) == 0;
}

std::expected<FileStat, int> FileStat::ofDescriptor(int fd)
{
    // AT_EMPTY_PATH makes the empty name stand for fd itself; at() would refuse that name with
    // ENOENT.
    return statAt(fd, "", AT_EMPTY_PATH);
}
