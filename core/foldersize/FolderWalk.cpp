#include "FolderWalk.h"

#include "core/platform/DirectoryReader.h"
#include "core/platform/FileStat.h"
#include "core/platform/OwnStaging.h"
#include "core/platform/WorkerGroup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <system_error>

namespace FolderWalking {

namespace {

int defaultWalkers()
{
    return WorkerGroup::processorThreads();
}

// An eighth of the soft descriptor limit, 16 to 512: several measurings and
// the rest of the program fit beside it.
int defaultDescriptors()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 512;
    return int(std::clamp<rlim_t>(limit.rlim_cur / 8, 16, 512));
}

} // namespace

// One thread's part of the walk: a stack of folders, the totals it has not
// handed in yet and its own listing buffer.
class FolderWalk::Walker {
public:
    Walker(FolderWalk& walk, bool measuring) : walk_(walk), measuring_(measuring), sharing_(!measuring) {}
    Walker(const Walker&) = delete;
    Walker& operator=(const Walker&) = delete;

    // Walks the folder and everything below it that this walker keeps.
    void walkFrom(UniqueFd folder, const FolderIdentity& identity)
    {
        push(std::move(folder), identity);
        walkStack();
    }

    // Takes folders from the queue until the walk is done or stopped.
    void takeWork()
    {
        for (;;) {
            Queued item;
            {
                std::unique_lock lock(walk_.mutex_);
                ++walk_.idle_;
                walk_.hungry_.store(walk_.idle_, std::memory_order_relaxed);
                if (walk_.idle_ == walk_.walkers_ && walk_.queue_.empty()) {
                    walk_.done_ = true;
                    walk_.wake_.notify_all();
                }
                for (;;) {
                    if (walk_.done_ || walk_.stopped())
                        return;
                    if (!walk_.queue_.empty())
                        break;
                    if (measuring_ && walk_.progressDue_.load(std::memory_order_relaxed)) {
                        lock.unlock();
                        reportProgress();
                        lock.lock();
                        continue;
                    }
                    walk_.wake_.wait(lock);
                }
                item = std::move(walk_.queue_.front());
                walk_.queue_.pop_front();
                walk_.queued_.store(int(walk_.queue_.size()), std::memory_order_relaxed);
                --walk_.idle_;
                walk_.hungry_.store(walk_.idle_, std::memory_order_relaxed);
            }
            walkFrom(std::move(item.fd), item.identity);
        }
    }

    // Hands this walker's totals in.
    void flush()
    {
        bool due = false;
        {
            std::lock_guard lock(walk_.mutex_);
            walk_.flushed_ += local_;
            if (walk_.flushed_.fileCount >= walk_.nextReport_) {
                walk_.nextReport_ = (walk_.flushed_.fileCount / walk_.every_ + 1) * walk_.every_;
                due = walk_.progress_ != nullptr;
            }
        }
        local_ = FolderSize();
        unflushedFiles_ = 0;
        if (due && !walk_.progressDue_.exchange(true))
            walk_.wake_.notify_all();
    }

    // From now on totals go through the shared ones (the calling thread, when helpers start).
    void startSharing() { sharing_ = true; }
    FolderSize takeTotals() { return std::exchange(local_, FolderSize()); }
    bool hasFoldersToGo() const { return !stack_.empty() && stack_.back().next < stack_.back().folders.size(); }
    uint64_t entriesSeen() const { return entries_; }

private:
    struct Level {
        UniqueFd fd;              // closed while the stack is deeper than this walker's share
        FolderIdentity identity;
        std::vector<std::string> folders; // subfolders still to walk
        size_t next = 0;
    };

    // Depth first. Only the top `held_` levels have open descriptors; the
    // ones below were closed when the stack outgrew this walker's share.
    void walkStack()
    {
        while (!stack_.empty()) {
            if (walk_.stopped()) {
                stack_.clear();
                held_ = 0;
                return;
            }
            if (measuring_)
                betweenFolders();
            if (sharing_ && walk_.hungry_.load(std::memory_order_relaxed) > 0
                && walk_.queued_.load(std::memory_order_relaxed) < walk_.queueCap_)
                giveAway();
            Level& level = stack_.back();
            if (level.next == level.folders.size()) {
                pop();
                continue;
            }
            const std::string& name = level.folders[level.next++];
            FolderIdentity identity;
            if (UniqueFd child = openSubfolder(level.fd.get(), name.c_str(), identity); child.isOpen())
                push(std::move(child), identity);
        }
    }

    void betweenFolders()
    {
        if (!walk_.spread_ && entries_ >= walk_.parallelAfter_ && walk_.maxWalkers_ > 1 && hasFoldersToGo())
            walk_.spread(*this);
        if (sharing_ && walk_.progressDue_.load(std::memory_order_relaxed))
            reportProgress();
    }

    void push(UniqueFd fd, const FolderIdentity& identity)
    {
        if (held_ >= walk_.share_)
            closeShallowest();
        stack_.push_back(Level{std::move(fd), identity, {}, 0});
        ++held_;
        list(stack_.back());
    }

    // The held levels are always the top of the stack.
    void closeShallowest()
    {
        stack_[stack_.size() - size_t(held_)].fd.reset();
        --held_;
    }

    void pop()
    {
        Level done = std::move(stack_.back());
        stack_.pop_back();
        if (!stack_.empty() && !stack_.back().fd.isOpen())
            reopen(stack_.back(), done.fd.get());
        if (done.fd.isOpen())
            --held_;
    }

    // Opens a closed level again through ".." of its child; a level that is
    // no longer the child's parent is left (and counted unreadable).
    void reopen(Level& level, int childFd)
    {
        UniqueFd fd(childFd < 0 ? -1 : ::openat(childFd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.isOpen()) {
            const std::expected<FileStat, int> stat = FileStat::ofDescriptor(fd.get());
            if (stat && stat->dev == level.identity.device && stat->ino == level.identity.inode) {
                level.fd = std::move(fd);
                ++held_;
                return;
            }
        }
        level.next = level.folders.size();
        ++local_.unreadableCount;
    }

    // Gives waiting walkers folders of the shallowest open level that has
    // some to go, opened here so they are reached from this walk's folders.
    void giveAway()
    {
        std::vector<Queued> given;
        int wanted = std::min(walk_.hungry_.load(std::memory_order_relaxed),
                              walk_.queueCap_ - walk_.queued_.load(std::memory_order_relaxed));
        for (size_t i = stack_.size() - size_t(held_); i < stack_.size() && wanted > 0; ++i) {
            Level& level = stack_[i];
            while (wanted > 0 && level.next < level.folders.size()) {
                FolderIdentity identity;
                UniqueFd child = openSubfolder(level.fd.get(), level.folders[level.next++].c_str(), identity);
                if (!child.isOpen())
                    continue;
                given.push_back(Queued{std::move(child), identity});
                --wanted;
            }
        }
        if (given.empty())
            return;
        {
            std::lock_guard lock(walk_.mutex_);
            for (Queued& item : given)
                walk_.queue_.push_back(std::move(item));
            walk_.queued_.store(int(walk_.queue_.size()), std::memory_order_relaxed);
        }
        walk_.wake_.notify_all();
    }

    // Counts every entry, adds the regular files at once and collects the
    // subfolders for later.
    void list(Level& level)
    {
        local_.bytes += walk_.blockSize_; // the folder's own block
        const int fd = level.fd.get();
        const auto outcome = reader_.read(fd, [&](const char* name, unsigned char type) {
            if (!countEntry())
                return false;
            if (OwnStaging::isStagingName(name))
                return true; // a job of ours at work: not the user's
            switch (type) {
            case DT_DIR:
                level.folders.emplace_back(name);
                break;
            case DT_REG:
            case DT_UNKNOWN:
                classify(fd, name, level.folders);
                break;
            default: // links, sockets, devices, pipes add nothing
                break;
            }
            return true;
        });
        if (outcome == DirectoryReader::Outcome::failed)
            ++local_.unreadableCount;
    }

    void classify(int fd, const char* name, std::vector<std::string>& folders)
    {
        const std::expected<FileStat, int> stat = FileStat::at(fd, name);
        if (!stat)
            return; // vanished or unreadable values: the entry adds nothing
        if (stat->isRegular())
            addFile(int64_t(stat->size));
        else if (stat->isDirectory())
            folders.emplace_back(name);
    }

    // Opens a listed subfolder for walking; none when it is to be left out
    // (gone, turned into something else, or a mount point) or cannot be opened.
    UniqueFd openSubfolder(int fd, const char* name, FolderIdentity& identity)
    {
        const std::expected<FileStat, int> stat = FileStat::at(fd, name);
        if (!stat)
            return {};
        if (!stat->isDirectory()) { // replaced since it was listed
            if (stat->isRegular())
                addFile(int64_t(stat->size));
            return {};
        }
        identity = FolderIdentity::of(*stat);
        if (!walk_.sameMount(identity))
            return {}; // a mount point: seen, not entered
        UniqueFd child(::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child.isOpen())
            ++local_.unreadableCount;
        return child;
    }

    bool countEntry()
    {
        ++entries_;
        if (entries_ % FolderSizer::cancelCheckInterval == 0 && walk_.cancel_.isCancelled())
            walk_.stop();
        return !walk_.stopped();
    }

    void addFile(int64_t bytes)
    {
        local_.bytes += walk_.blockSize_ > 0 ? FolderSizer::roundedToBlocks(bytes, walk_.blockSize_) : bytes;
        ++local_.fileCount;
        if (!sharing_) {
            if (walk_.progress_ && local_.fileCount % walk_.every_ == 0)
                walk_.progress_(local_);
            return;
        }
        if (++unflushedFiles_ >= std::min<int64_t>(walk_.every_, 256))
            flush();
        if (measuring_ && walk_.progressDue_.load(std::memory_order_relaxed))
            reportProgress();
    }

    void reportProgress()
    {
        flush();
        FolderSize running;
        {
            std::lock_guard lock(walk_.mutex_);
            running = walk_.flushed_;
            walk_.progressDue_.store(false, std::memory_order_relaxed);
        }
        walk_.progress_(running);
    }

    FolderWalk& walk_;
    const bool measuring_; // the calling thread: the only one that reports progress
    bool sharing_;
    std::vector<Level> stack_;
    int held_ = 0;
    FolderSize local_;
    int64_t unflushedFiles_ = 0;
    uint64_t entries_ = 0;
    DirectoryReader reader_;
};

FolderWalk::FolderWalk(int64_t progressEvery, const FolderSizer::Progress& progress, const CancelToken& cancel,
                       const FolderSizer::WalkLimits& limits, int64_t blockSize)
    : every_(std::max<int64_t>(progressEvery, 1))
    , progress_(progress)
    , cancel_(cancel)
    , maxWalkers_(limits.walkers > 0 ? std::min(limits.walkers, 64) : defaultWalkers())
    , parallelAfter_(limits.parallelAfter)
    , queueCap_(maxWalkers_ > 1 ? 2 * maxWalkers_ : 0)
    , share_(std::max(2, ((limits.descriptors > 0 ? limits.descriptors : defaultDescriptors()) - queueCap_) / maxWalkers_))
    , blockSize_(std::max<int64_t>(blockSize, 0))
{
}

FolderWalk::~FolderWalk()
{
    stop();
    for (std::thread& thread : helpers_)
        thread.join();
}

std::optional<FolderSize> FolderWalk::run(UniqueFd folder, const FolderIdentity& self)
{
    root_ = self;
    FolderSize total;
    {
        Walker measuring(*this, true);
        measuring.walkFrom(std::move(folder), self);
        if (spread_) {
            measuring.takeWork();
            for (std::thread& thread : helpers_)
                thread.join();
            helpers_.clear();
            measuring.flush();
            total = flushed_;
        } else {
            total = measuring.takeTotals();
        }
    }
    if (stopped())
        return std::nullopt;
    return total;
}

void FolderWalk::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopped_.store(true, std::memory_order_relaxed);
    }
    wake_.notify_all();
}

// Called by the calling thread's walker, before any helper exists.
void FolderWalk::spread(Walker& measuring)
{
    spread_ = true;
    flushed_ = measuring.takeTotals();
    nextReport_ = (flushed_.fileCount / every_ + 1) * every_;
    measuring.startSharing();
    for (int i = 1; i < maxWalkers_; ++i) {
        {
            std::lock_guard lock(mutex_);
            ++walkers_;
        }
        try {
            helpers_.emplace_back([this] { helper(); });
        } catch (const std::system_error&) { // no more threads: walk with those there are
            std::lock_guard lock(mutex_);
            --walkers_;
            break;
        }
    }
}

void FolderWalk::helper()
{
    Walker walker(*this, false);
    walker.takeWork();
    walker.flush();
}

} // namespace FolderWalking
