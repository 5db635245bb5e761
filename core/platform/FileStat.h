#pragma once
// statx over byte paths: one call gives type, size, times (nanoseconds),
// identity (dev+ino), mount id and the birth time where the file system keeps it.

#include <QByteArray>
#include <QDateTime>

#include <cstdint>
#include <expected>
#include <optional>
#include <sys/types.h>

enum class FileType { Regular, Directory, Symlink, Fifo, Socket, CharDevice, BlockDevice, Unknown };

struct FileTimestamp {
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
    bool operator==(const FileTimestamp&) const = default;
    QDateTime toDateTime() const; // UTC, millisecond precision
};

struct FileStat {
    FileType type = FileType::Unknown;
    mode_t mode = 0;          // full st_mode (type and permission bits)
    uid_t uid = 0;
    gid_t gid = 0;
    uint64_t size = 0;
    uint64_t blocks = 0;      // 512-byte blocks allocated
    uint64_t nlink = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    uint64_t mountId = 0;     // 0 when the kernel does not report it
    bool mountRoot = false;   // the root of a mount (STATX_ATTR_MOUNT_ROOT), where the kernel reports it
    FileTimestamp modified;
    FileTimestamp accessed;
    FileTimestamp changed;
    std::optional<FileTimestamp> born; // absent where the file system keeps none

    bool operator==(const FileStat&) const = default;
    bool isDirectory() const { return type == FileType::Directory; }
    bool isSymlink() const { return type == FileType::Symlink; }
    bool isRegular() const { return type == FileType::Regular; }
    bool sameItem(const FileStat& other) const { return dev == other.dev && ino == other.ino; }
    // On the same mount: by mount id where the kernel reports both (bind
    // mounts of one device differ, and a rename across them fails), else by device.
    bool sameMount(const FileStat& other) const { return mountKey() == other.mountKey(); }
    struct MountKey {
        uint64_t mountId = 0;
        dev_t dev = 0;
        bool operator==(const MountKey& other) const
        {
            return mountId != 0 && other.mountId != 0 ? mountId == other.mountId : dev == other.dev;
        }
    };
    MountKey mountKey() const { return {mountId, dev}; }

    // Whether anything (a dangling link included) is at the path.
    static bool exists(const QByteArray& path);
    // Stats a path; a final symlink is not followed unless followLinks.
    // The error is the errno value.
    static std::expected<FileStat, int> of(const QByteArray& path, bool followLinks = false);
    // Stats a name relative to an open directory (AT_SYMLINK_NOFOLLOW unless followLinks).
    static std::expected<FileStat, int> at(int dirFd, const char* name, bool followLinks = false);
    // Stats an open file descriptor (what it refers to, never a link).
    static std::expected<FileStat, int> ofDescriptor(int fd);
};
