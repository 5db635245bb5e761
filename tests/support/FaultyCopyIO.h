#pragma once
// A CopyIO for tests: passes every call to the system, counts what was
// touched, and can turn the data calls into failures (a full disk, an I/O
// error halfway through a file) or hold them until released.

#include "core/platform/CopyIO.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <unistd.h>

class FaultyCopyIO : public CopyIO {
public:
    // Clone and copy_file_range can be declared missing, as on file systems without them.
    std::atomic<bool> cloneMissing{false};
    std::atomic<bool> rangeMissing{false};
    // sendfile is missing unless a test offers it, so that a missing
    // copy_file_range leads to read/write in small buffers.
    std::atomic<bool> sendMissing{true};

    // Once `failAfterBytes` bytes have passed, data calls fail with `failCode`
    // until the code is set back to 0 (space freed, device back).
    std::atomic<int64_t> failAfterBytes{0};
    std::atomic<int> failCode{0};
    std::atomic<int> failLimit{0}; // when above 0: fail this many times, then work again

    // Once `readFailAfterBytes` bytes have been read, reads fail with
    // `readFailCode` (an I/O error halfway through a source file).
    std::atomic<int64_t> readFailAfterBytes{0};
    std::atomic<int> readFailCode{0};
    std::atomic<int64_t> bytesRead{0};
    // When 0 or more, reads fail with `readFailCode` where the file's offset
    // has reached this many bytes instead (every file's tail at the same
    // place, whatever order or thread the files are read in).
    std::atomic<int64_t> readFailFromOffset{-1};

    // When set, the data call that would pass `holdAfterBytes` blocks until release().
    std::atomic<int64_t> holdAfterBytes{-1};

    std::atomic<int64_t> bytes{0};
    std::atomic<int> clones{0};
    std::atomic<int> ranges{0};
    std::atomic<int> sends{0};
    std::atomic<int> reads{0};
    std::atomic<int> writes{0};
    std::atomic<int> failures{0};

    int clone(int sourceFd, int destinationFd) override
    {
        ++clones;
        if (cloneMissing) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return CopyIO::clone(sourceFd, destinationFd);
    }

    ssize_t copyRange(int sourceFd, int destinationFd, size_t length) override
    {
        ++ranges;
        if (rangeMissing) {
            errno = EXDEV;
            return -1;
        }
        if (!beforeData())
            return -1;
        const ssize_t n = CopyIO::copyRange(sourceFd, destinationFd, upToNextMark(length));
        if (n > 0)
            bytes += n;
        return n;
    }

    ssize_t sendFile(int sourceFd, int destinationFd, size_t length) override
    {
        ++sends;
        if (sendMissing) {
            errno = EINVAL;
            return -1;
        }
        if (!beforeData())
            return -1;
        const ssize_t n = CopyIO::sendFile(sourceFd, destinationFd, upToNextMark(length));
        if (n > 0)
            bytes += n;
        return n;
    }

    ssize_t read(int fd, void* buffer, size_t length) override
    {
        ++reads;
        if (const int code = readFailCode; code != 0 && readFails(fd)) {
            ++failures;
            errno = code;
            return -1;
        }
        const ssize_t n = CopyIO::read(fd, buffer, length);
        if (n > 0)
            bytesRead += n;
        return n;
    }

    ssize_t write(int fd, const void* buffer, size_t length) override
    {
        ++writes;
        if (!beforeData())
            return -1;
        const ssize_t n = CopyIO::write(fd, buffer, upToNextMark(length));
        if (n > 0)
            bytes += n;
        return n;
    }

    // True once a data call is blocked in a hold.
    bool waitUntilHeld()
    {
        std::unique_lock lock(mutex_);
        condition_.wait(lock, [&] { return held_; });
        return true;
    }

    void release()
    {
        {
            std::lock_guard lock(mutex_);
            holdAfterBytes = -1;
            released_ = true;
        }
        condition_.notify_all();
    }

private:
    bool readFails(int fd) const
    {
        if (const int64_t from = readFailFromOffset; from >= 0)
            return ::lseek(fd, 0, SEEK_CUR) >= from;
        return bytesRead >= readFailAfterBytes;
    }

    // A data call stops at the next hold or failure mark, so the call after
    // it meets the mark however large the chunks are.
    size_t upToNextMark(size_t length) const
    {
        const int64_t done = bytes;
        for (const int64_t mark : {int64_t(holdAfterBytes), failCode != 0 ? int64_t(failAfterBytes) : int64_t(-1)})
            if (mark > done)
                length = std::min(length, size_t(mark - done));
        return length;
    }

    bool beforeData()
    {
        const int64_t hold = holdAfterBytes;
        if (hold >= 0 && bytes >= hold) {
            std::unique_lock lock(mutex_);
            held_ = true;
            condition_.notify_all();
            condition_.wait(lock, [&] { return released_; });
        }
        const int code = failCode;
        if (code != 0 && bytes >= failAfterBytes && (failLimit <= 0 || failures < failLimit)) {
            ++failures;
            errno = code;
            return false;
        }
        return true;
    }

    std::mutex mutex_;
    std::condition_variable condition_;
    bool held_ = false;
    bool released_ = false;
};
