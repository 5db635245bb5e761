#pragma once
// The system calls with which a backup makes its snapshot durable and
// shares files, behind one small interface of CopyIO's shape, so that tests
// can make them fail (or stop the process at any of them) without a broken
// disk. Every call returns what the system call returns and leaves errno set
// on failure. The real implementation is SnapshotIO::system(); it is
// stateless and safe to share between threads.

#include <QByteArray>

#include <sys/types.h>

#include <cstdint>
#include <optional>

class SnapshotIO {
public:
    virtual ~SnapshotIO() = default;

    virtual int open(const char* path, int flags, mode_t mode);
    // open relative to an open folder (openat).
    virtual int openAt(int folder, const char* name, int flags, mode_t mode);
    virtual int fsync(int fd);
    // Writes out everything of the file system holding the open item `fd`
    // and waits for it (syncfs): one call makes a whole snapshot durable.
    virtual int syncfs(int fd);
    // A hard link at `to` to the file at `from`.
    virtual int link(const char* from, const char* to);
    // The same between names in open folders (linkat, the file itself when
    // `fromName` is a link).
    virtual int linkAt(int fromFolder, const char* fromName, int toFolder, const char* toName);
    // A symbolic link at `at` holding `content`.
    virtual int symlink(const char* content, const char* at);
    // Moves `from` to `to` only when nothing is at `to` (FileOps::moveNoReplace).
    virtual int rename(const char* from, const char* to);
    // Bytes free for the user on the volume holding `path` (statvfs); absent when unknown.
    virtual std::optional<int64_t> availableCapacity(const QByteArray& path);

    static SnapshotIO& system();
};
