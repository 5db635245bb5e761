/*
 * Collects inotify events on a thread of its own and hands them to the handler in batches. run()
 * sleeps in poll() on two descriptors, the inotify one and an eventfd that the destructor writes
 * to end the sleep. watch() and unwatch() act on the same inotify descriptor from the caller's
 * side and share only atomic state with other threads.
 */
#include "TreeWatcher.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {
constexpr uint32_t WatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
}

TreeWatcher::TreeWatcher(Handler handler, std::chrono::milliseconds gather, int watchLimit)
    : handler_(std::move(handler)), gather_(gather), watchLimit_(watchLimit)
{
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd_ >= 0 && wake_ >= 0)
        thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

TreeWatcher::~TreeWatcher()
{
    // The stop is requested before the write, so the woken thread finds it set. The descriptors
    // are closed only after the join, since run() still polls them until then.
    if (thread_.joinable()) {
        thread_.request_stop();
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
        thread_.join();
    }
    if (fd_ >= 0)
        ::close(fd_);
    if (wake_ >= 0)
        ::close(wake_);
}

int TreeWatcher::watch(const QByteArray& folder)
{
    if (fd_ < 0)
        return -1;
    if (watchLimit_ > 0 && watches_.load() >= watchLimit_) {
        exhausted_ = true;
        return -1;
    }
    const int wd = ::inotify_add_watch(fd_, folder.constData(), WatchMask);
    if (wd < 0 && errno == ENOSPC)
        exhausted_ = true;
    if (wd >= 0)
        ++watches_;
    return wd;
}

void TreeWatcher::unwatch(int wd)
{
    // Counted down only when the kernel really dropped the watch.
    if (fd_ >= 0 && wd >= 0 && ::inotify_rm_watch(fd_, wd) == 0)
        --watches_;
}

void TreeWatcher::run(std::stop_token stop)
{
    alignas(inotify_event) char buffer[64 * 1024];
    std::vector<Event> batch;
    auto drain = [&] {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            // The descriptor is non-blocking, so an empty queue ends the loop here instead of
            // stalling it.
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                Event event{e->wd, e->mask, e->cookie, {}};
                // The name is padded with zero bytes up to len. Reading it as a C string drops
                // them, while the step to the next event must count them.
                if (e->len)
                    event.name = QByteArray(e->name);
                batch.push_back(std::move(event));
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    };
    while (!stop.stop_requested()) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (stop.stop_requested())
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        drain();
        // Let a burst settle so it arrives as one batch.
        const auto until = std::chrono::steady_clock::now() + gather_;
        // The deadline is fixed, so steady activity cannot put off the batch: with 50 ms, an event
        // 40 ms in still goes out at about 50, not 90.
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || stop.stop_requested())
                break;
            pollfd more[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
            if (::poll(more, 2, int(left.count())) > 0 && (more[0].revents & POLLIN))
                drain();
        }
        // A batch still being gathered at a stop is dropped.
        if (!batch.empty() && !stop.stop_requested())
            handler_(std::move(batch));
        batch.clear();
    }
}
