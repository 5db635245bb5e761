#pragma once
// A PlaceIO for tests: passes every rename to the system, counts them, and
// can refuse the exchange as some FUSE and NFS file systems do (EINVAL),
// fail one numbered rename, or hold a numbered rename until released (so a
// test can kill the process between two renames of a placement).

#include "core/platform/PlaceIO.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>

class FaultyPlaceIO : public PlaceIO {
public:
    std::atomic<bool> exchangeRefused{false}; // exchange() fails with EINVAL
    std::atomic<int> failCall{0};             // when above 0: that call (1-based) fails with failCode
    std::atomic<int> failCode{EACCES};
    std::atomic<int> holdAtCall{0};           // when above 0: that call blocks, before it renames, until release()

    std::atomic<int> calls{0};
    std::atomic<int> exchanges{0};

    std::expected<void, PlatformError> exchange(const QByteArray& a, const QByteArray& b) override
    {
        ++exchanges;
        if (auto refused = before(a, b); !refused)
            return refused;
        if (exchangeRefused)
            return std::unexpected(PlatformError::posix(EINVAL, a, b));
        return PlaceIO::exchange(a, b);
    }

    std::expected<void, PlatformError> moveNoReplace(const QByteArray& from, const QByteArray& to) override
    {
        if (auto refused = before(from, to); !refused)
            return refused;
        return PlaceIO::moveNoReplace(from, to);
    }

    void waitUntilHeld()
    {
        std::unique_lock lock(mutex_);
        condition_.wait(lock, [&] { return held_; });
    }

    void release()
    {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        condition_.notify_all();
    }

private:
    std::expected<void, PlatformError> before(const QByteArray& a, const QByteArray& b)
    {
        const int call = ++calls;
        if (call == holdAtCall) {
            std::unique_lock lock(mutex_);
            held_ = true;
            condition_.notify_all();
            condition_.wait(lock, [&] { return released_; });
        }
        if (call == failCall)
            return std::unexpected(PlatformError::posix(failCode, a, b));
        return {};
    }

    std::mutex mutex_;
    std::condition_variable condition_;
    bool held_ = false;
    bool released_ = false;
};
