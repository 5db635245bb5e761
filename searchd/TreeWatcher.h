#pragma once
// One inotify instance for the indexed folders. watch() adds a folder (not
// following links); events are read on the watcher's own thread, gathered
// for a short moment so that a burst arrives as one batch, and handed to the
// callback on that thread. A full kernel queue is reported as an overflow
// event (wd -1, IN_Q_OVERFLOW). When the system allows no more watches,
// exhausted() turns true and stays so until reset.

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

class TreeWatcher {
public:
    struct Event {
        int wd = -1;
        uint32_t mask = 0;
        uint32_t cookie = 0;
        QByteArray name;
    };
    using Handler = std::function<void(std::vector<Event>)>;

    // watchLimit > 0 caps the number of watches below the system's own limit
    // (tests use it to run out of watches).
    explicit TreeWatcher(Handler handler, std::chrono::milliseconds gather = std::chrono::milliseconds(50),
                         int watchLimit = 0);
    ~TreeWatcher();

    TreeWatcher(const TreeWatcher&) = delete;
    TreeWatcher& operator=(const TreeWatcher&) = delete;

    bool isValid() const { return fd_ >= 0; }
    // The watch descriptor, or -1 (on ENOSPC exhausted() turns true).
    int watch(const QByteArray& folder);
    void unwatch(int wd);
    bool exhausted() const { return exhausted_.load(); }
    void resetExhausted() { exhausted_ = false; }

private:
    void run(std::stop_token stop);

    Handler handler_;
    std::chrono::milliseconds gather_;
    int fd_ = -1;
    int wake_ = -1;
    int watchLimit_ = 0;
    std::atomic<int> watches_{0};
    std::atomic<bool> exhausted_{false};
    std::jthread thread_;
};
