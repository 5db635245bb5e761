#pragma once
// The seams of a backup for tests, both in one object: the snapshot calls
// (open, fsync, syncfs, link, symlink, rename, free space) and the data calls (read,
// write). Passes every call to the system and can instead fail a kind of
// call, flip one bit of a written chunk, report another free space, or run a
// hook before every call (a crash test stops the process there).

#include "core/backup/SnapshotIO.h"
#include "core/platform/CopyIO.h"

#include <QByteArray>

#include <atomic>
#include <cerrno>
#include <functional>
#include <optional>

class FaultySnapshotIO : public SnapshotIO, public CopyIO {
public:
    // Runs before every call with the call's name ("open", "write", ...),
    // on whichever thread makes the call: a run copies on a few.
    std::function<void(const char*)> beforeCall;

    std::atomic<int> linkCode{0};    // link fails with this errno when set
    std::atomic<int> symlinkCode{0}; // symlink fails with this errno when set
    std::atomic<int> fsyncCode{0};   // fsync fails with this errno when set
    std::atomic<int> syncfsCode{0};  // syncfs fails with this errno when set
    std::atomic<int> renameCode{0};  // rename fails with this errno when set
    std::atomic<int> writeCode{0};   // write fails with this errno when set
    // The write call with this number (counting from 1) gets one bit of its
    // first byte flipped on the way to the disk.
    std::atomic<int> flipInWrite{0};
    std::optional<int64_t> capacity; // reported free space, when set

    std::atomic<int> calls{0};
    std::atomic<int> writes{0};
    std::atomic<int> links{0};

    int open(const char* path, int flags, mode_t mode) override
    {
        before("open");
        return SnapshotIO::open(path, flags, mode);
    }
    int openAt(int folder, const char* name, int flags, mode_t mode) override
    {
        before("open");
        return SnapshotIO::openAt(folder, name, flags, mode);
    }
    int fsync(int fd) override
    {
        before("fsync");
        return fail(fsyncCode) ? -1 : SnapshotIO::fsync(fd);
    }
    int syncfs(int fd) override
    {
        before("syncfs");
        return fail(syncfsCode) ? -1 : SnapshotIO::syncfs(fd);
    }
    int link(const char* from, const char* to) override
    {
        before("link");
        ++links;
        return fail(linkCode) ? -1 : SnapshotIO::link(from, to);
    }
    int linkAt(int fromFolder, const char* fromName, int toFolder, const char* toName) override
    {
        before("link");
        ++links;
        return fail(linkCode) ? -1 : SnapshotIO::linkAt(fromFolder, fromName, toFolder, toName);
    }
    int symlink(const char* content, const char* at) override
    {
        before("symlink");
        return fail(symlinkCode) ? -1 : SnapshotIO::symlink(content, at);
    }
    int rename(const char* from, const char* to) override
    {
        before("rename");
        return fail(renameCode) ? -1 : SnapshotIO::rename(from, to);
    }
    std::optional<int64_t> availableCapacity(const QByteArray& path) override
    {
        before("statvfs");
        return capacity ? capacity : SnapshotIO::availableCapacity(path);
    }
    ssize_t read(int fd, void* buffer, size_t length) override
    {
        before("read");
        return CopyIO::read(fd, buffer, length);
    }
    ssize_t write(int fd, const void* buffer, size_t length) override
    {
        before("write");
        const int number = ++writes;
        if (fail(writeCode))
            return -1;
        if (number == flipInWrite && length > 0) {
            QByteArray copy(static_cast<const char*>(buffer), qsizetype(length));
            copy[0] = char(copy[0] ^ 0x01);
            return CopyIO::write(fd, copy.constData(), length);
        }
        return CopyIO::write(fd, buffer, length);
    }

private:
    void before(const char* call)
    {
        ++calls;
        if (beforeCall)
            beforeCall(call);
    }
    static bool fail(const std::atomic<int>& code)
    {
        if (code == 0)
            return false;
        errno = code;
        return true;
    }
};
