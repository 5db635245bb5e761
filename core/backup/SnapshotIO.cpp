/*
 * Passes each call straight to the operating system, or to the platform helpers for renaming and
 * free space. The leading :: is needed: without it each method would call itself, as the names are
 * the same.
 */
#include "SnapshotIO.h"

#include "core/foldersize/FolderSizer.h"
#include "core/platform/FileOps.h"

#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int SnapshotIO::open(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

int SnapshotIO::openAt(int folder, const char* name, int flags, mode_t mode)
{
    return ::openat(folder, name, flags, mode);
}

int SnapshotIO::fsync(int fd)
{
    return ::fsync(fd);
}

int SnapshotIO::syncfs(int fd)
{
    return ::syncfs(fd);
}

int SnapshotIO::link(const char* from, const char* to)
{
    return ::link(from, to);
}

int SnapshotIO::linkAt(int fromFolder, const char* fromName, int toFolder, const char* toName)
{
    return ::linkat(fromFolder, fromName, toFolder, toName, 0);
}

int SnapshotIO::symlink(const char* content, const char* at)
{
    return ::symlink(content, at);
}

// Turns the helper's result into the convention of the other calls: 0, or -1 with the error code
// in errno.
int SnapshotIO::rename(const char* from, const char* to)
{
    const auto moved = FileOps::moveNoReplace(QByteArray(from), QByteArray(to));
    if (moved)
        return 0;
    errno = moved.error().code;
    return -1;
}

std::optional<int64_t> SnapshotIO::availableCapacity(const QByteArray& path)
{
    return FolderSizer::availableCapacity(QUrl::fromLocalFile(FileOps::decodePath(path)));
}

// One shared instance, created on first use; callers must not delete it.
SnapshotIO& SnapshotIO::system()
{
    static SnapshotIO instance;
    return instance;
}
