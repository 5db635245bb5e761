#pragma once
// The walk behind FolderSizer::measure. A measuring starts on the calling
// thread; once that thread has seen `parallelAfter` entries and still has
// folders to go, helper walkers join it (at most `walkers` threads in all).
// Every walker keeps a depth-first stack of open folders and, when its stack
// is empty, takes an open folder descriptor from a shared queue, which busy
// walkers fill from the shallowest folders they hold while others wait. The
// counting rules are the same on every thread and every folder is walked
// exactly once, so the totals equal those of a walk on one thread.
//
// Descriptors: the walk keeps at most `descriptors` folders open in all (a
// share per walker plus the queue). A walker deeper than its share closes its
// shallowest folders and opens each again through ".." of its child when it
// comes back to it, checked against the folder's identity (device and inode):
// a folder moved away meanwhile cannot lead the walk elsewhere; one that no
// longer matches is left, and counted unreadable.
//
// Progress and cancel: only the calling thread calls `progress`. With helpers
// the running totals reach it in batches, so one report may cover more than
// one interval; reported totals only grow. Each walker asks the token on
// every 512th entry it sees, and the first to find it cancelled stops all.
//
// Room: given a block size, `bytes` is the room the items take on a volume
// that allocates in such blocks instead: each file rounded up to whole
// blocks, each walked folder one block.

#include "FolderSize.h"
#include "FolderSizer.h"

#include "core/platform/CancelToken.h"
#include "core/platform/FileStat.h"
#include "core/platform/UniqueFd.h"

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace FolderWalking {

// A folder's identity and the mount it lies on.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    FileStat::MountKey mount;

    static FolderIdentity of(const FileStat& stat) { return {stat.dev, stat.ino, stat.mountKey()}; }
};

class FolderWalk {
public:
    // blockSize 0: bytes as they are.
    FolderWalk(int64_t progressEvery, const FolderSizer::Progress& progress, const CancelToken& cancel,
               const FolderSizer::WalkLimits& limits, int64_t blockSize = 0);
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // Walks the open folder. Absent when cancelled.
    std::optional<FolderSize> run(UniqueFd folder, const FolderIdentity& self);

private:
    class Walker;
    struct Queued {
        UniqueFd fd;
        FolderIdentity identity;
    };

    bool sameMount(const FolderIdentity& item) const { return item.mount == root_.mount; }
    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }
    void stop();
    void spread(Walker& measuring);
    void helper();

    const int64_t every_;
    const FolderSizer::Progress& progress_;
    const CancelToken& cancel_;
    const int maxWalkers_;
    const uint64_t parallelAfter_;
    const int queueCap_;
    const int share_; // descriptors one walker's stack may hold
    const int64_t blockSize_;
    FolderIdentity root_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Queued> queue_;      // guarded
    int walkers_ = 1;               // guarded: threads taking part
    int idle_ = 0;                  // guarded: walkers waiting for work
    bool done_ = false;             // guarded
    FolderSize flushed_;            // guarded: what the walkers have handed in
    int64_t nextReport_ = 0;        // guarded: the file count of the next progress report
    std::atomic<int> hungry_ = 0;   // idle_, for reads without the lock
    std::atomic<int> queued_ = 0;   // queue_.size(), likewise
    std::atomic<bool> stopped_ = false;
    std::atomic<bool> progressDue_ = false;
    bool spread_ = false;           // helpers were started (calling thread only)
    std::vector<std::thread> helpers_;
};

} // namespace FolderWalking
