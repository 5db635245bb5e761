#include "FolderSizer.h"

#include "platform/FileOps.h"
#include "platform/LocalURL.h"
#include "platform/DirectoryReader.h"
#include "platform/FileStat.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class Walker {
    struct Level {
        int fd;
        std::vector<std::string> folders; // subfolders still to walk
        size_t next;
    };

public:
    Walker(int64_t every, const FolderSizer::Progress& progress, const CancelToken& cancel)
        : every_(every < 1 ? 1 : every), progress_(progress), cancel_(cancel)
    {
    }

    // Walks the open folder fd, which lies on `mount`; closes fd. Depth first
    // with a stack of open folders on the heap, so a very deep tree cannot
    // exhaust the thread's stack; each level holds one descriptor, and a
    // folder that cannot be opened (descriptors exhausted included) counts
    // as unreadable.
    void walk(int fd, const FileStat::MountKey& mount)
    {
        std::vector<Level> levels;
        levels.push_back(Level{fd, {}, 0});
        listAndCountFiles(fd, levels.back().folders);
        while (!levels.empty()) {
            Level& level = levels.back();
            if (cancelled_ || level.next == level.folders.size()) {
                ::close(level.fd);
                levels.pop_back();
                continue;
            }
            const std::string& name = level.folders[level.next++];
            const int child = openSubfolder(level.fd, name.c_str(), mount);
            if (child < 0)
                continue;
            levels.push_back(Level{child, {}, 0});
            listAndCountFiles(child, levels.back().folders);
        }
    }

    bool cancelled() const { return cancelled_; }
    const FolderSize& total() const { return total_; }
    void markUnreadable() { ++total_.unreadableCount; }

private:
    // Counts every entry, adds the regular files at once and collects the
    // subfolders for later, so one listing buffer serves the whole walk.
    void listAndCountFiles(int fd, std::vector<std::string>& folders)
    {
        const auto outcome = reader_.read(fd, [&](const char* name, unsigned char type) {
            if (!countEntry())
                return false;
            switch (type) {
            case DT_DIR:
                folders.emplace_back(name);
                break;
            case DT_REG:
            case DT_UNKNOWN:
                classify(fd, name, folders);
                break;
            default: // links, sockets, devices, pipes add nothing
                break;
            }
            return true;
        });
        if (outcome == DirectoryReader::Outcome::failed)
            markUnreadable();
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

    // Opens a listed subfolder for walking; -1 when it is to be left out (gone,
    // turned into something else, or a mount point) or cannot be opened.
    int openSubfolder(int fd, const char* name, const FileStat::MountKey& mount)
    {
        const std::expected<FileStat, int> stat = FileStat::at(fd, name);
        if (!stat)
            return -1;
        if (!stat->isDirectory()) { // replaced since it was listed
            if (stat->isRegular())
                addFile(int64_t(stat->size));
            return -1;
        }
        if (stat->mountKey() != mount)
            return -1; // a mount point: seen, not entered
        const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0)
            markUnreadable();
        return child;
    }

    bool countEntry()
    {
        ++entries_;
        if (entries_ % FolderSizer::cancelCheckInterval == 0 && cancel_.isCancelled())
            cancelled_ = true;
        return !cancelled_;
    }

    void addFile(int64_t bytes)
    {
        total_.bytes += bytes;
        ++total_.fileCount;
        if (progress_ && total_.fileCount % every_ == 0)
            progress_(total_);
    }

    const int64_t every_;
    const FolderSizer::Progress& progress_;
    const CancelToken& cancel_;
    FolderSize total_;
    uint64_t entries_ = 0;
    bool cancelled_ = false;
    DirectoryReader reader_;
};

} // namespace

namespace FolderSizer {

std::optional<FolderSize> measure(const QUrl& folder, int64_t progressEvery, const Progress& progress,
                                  const CancelToken& cancel)
{
    const QByteArray path = LocalURL::path(folder);
    const int fd = path.isEmpty() ? -1 : ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return FolderSize{0, 0, 1};
    // The folder's own mount, from the descriptor the walk starts at.
    const std::expected<FileStat, int> own = FileStat::ofDescriptor(fd);
    if (!own) {
        ::close(fd);
        return FolderSize{0, 0, 1};
    }
    Walker walker(progressEvery, progress, cancel);
    walker.walk(fd, own->mountKey());
    if (walker.cancelled())
        return std::nullopt;
    return walker.total();
}

std::optional<FolderSize> size(const QUrl& of, const CancelToken& cancel)
{
    const std::expected<FileStat, int> stat = FileStat::of(LocalURL::path(of));
    if (!stat)
        return std::nullopt;
    if (stat->isSymlink())
        return FolderSize{0, 1, 0};
    if (stat->isDirectory())
        return measure(of, defaultProgressInterval, {}, cancel);
    return FolderSize{int64_t(stat->size), 1, 0};
}

std::optional<int64_t> availableCapacity(const QUrl& at)
{
    struct statvfs info {};
    const QByteArray path = LocalURL::path(at);
    if (path.isEmpty() || ::statvfs(path.constData(), &info) != 0)
        return std::nullopt;
    return int64_t(info.f_bavail) * int64_t(info.f_frsize);
}

} // namespace FolderSizer
