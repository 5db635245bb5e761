#include "FileOps.h"

#include "BytePath.h"
#include "ChangeGuard.h"
#include "FileStat.h"
#include "UniqueFd.h"
#include "WorkerGroup.h"

#include <QList>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

std::unexpected<PlatformError> failure(int code, const QByteArray& path)
{
    return std::unexpected(PlatformError::posix(code, path));
}

// Removing the entry `path` from its folder failed.
std::unexpected<PlatformError> removalFailure(int code, const QByteArray& path)
{
    return std::unexpected(PlatformError::changingEntry(code, path));
}

bool unusablePath(const QByteArray& path)
{
    return path.isEmpty() || path.contains('\0');
}

int unusablePathError(const QByteArray& path)
{
    return path.isEmpty() ? ENOENT : EINVAL;
}

// Where renameat2 cannot keep its promise (the file system lacks the flag):
// a hard link fails on any existing target, so link then unlink is the same
// no-replace move for everything but folders.
std::expected<void, PlatformError> linkThenUnlink(const QByteArray& from, const QByteArray& to)
{
    if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), 0) != 0)
        return std::unexpected(PlatformError::posix(errno, from, to));
    if (::unlink(from.constData()) != 0) {
        const int error = errno;
        ::unlink(to.constData()); // leave things as they were: only the original name
        return std::unexpected(PlatformError::posix(error, from, to));
    }
    return {};
}

// Where a file system has neither the no-replace flag nor links (FAT and
// similar disks served through FUSE): look, then rename. A name taken in the
// instant between the two calls would be replaced; no better promise is
// possible there. A folder moved into itself still fails with EINVAL.
std::expected<void, PlatformError> checkThenRename(const QByteArray& from, const QByteArray& to)
{
    struct stat there {};
    if (::lstat(to.constData(), &there) == 0)
        return std::unexpected(PlatformError::posix(EEXIST, from, to));
    if (errno != ENOENT)
        return std::unexpected(PlatformError::posix(errno, from, to));
    if (::rename(from.constData(), to.constData()) != 0)
        return std::unexpected(PlatformError::posix(errno, from, to));
    return {};
}

struct Entry {
    QByteArray name;
    unsigned char type = DT_UNKNOWN;
};

// One folder being emptied: its open stream, every entry read up front
// (removing while reading can make some file systems skip entries), and how
// far the removal has got.
struct Frame {
    DIR* dir = nullptr;
    QByteArray path;
    QByteArray name; // in its parent folder
    QList<Entry> entries;
    qsizetype next = 0;
};

// What a removal of only unchanged items asks before each entry goes, and
// what it kept; one for all threads of a removal.
class UnchangedGuard {
public:
    explicit UnchangedGuard(const FileOps::Stamps& stamps)
        : stamps_(stamps)
    {
    }

    // Whether the entry at `path`, whose values are `now`, is still what was
    // stamped; what is not is noted as kept. Taking one name of a file with
    // other names changes their change time and link count: a later name
    // goes only while its file shows what this removal's own last unlink of
    // it left (unlinked), so a write since keeps it.
    bool mayGo(const QByteArray& path, const FileStat& now)
    {
        const auto stamped = stamps_.constFind(path);
        if (stamped == stamps_.cend()) {
            keep(kept_.added, path);
            return false;
        }
        const FileStat& then = *stamped;
        bool same = ChangeGuard::sameLocal(then, now) && (now.isDirectory() || then.nlink == now.nlink);
        if (!same && then.nlink > 1 && !now.isDirectory() && then.type == now.type && then.sameItem(now)
            && then.size == now.size && then.modified == now.modified)
            same = leftByUnlink(now);
        if (!same)
            keep(kept_.changed, path);
        return same;
    }

    // What the file whose name this removal just took shows now (through a
    // descriptor held across the unlink): its other names may go while it
    // still shows this.
    void unlinked(const FileStat& after)
    {
        std::lock_guard lock(mutex_);
        unlinkedLinks_[std::pair(after.dev, after.ino)] = Left{after.changed, after.nlink};
    }

    // Whether a process holds the file `name` in the open folder `parentFd`
    // open for writing, a writable mapping included (ChangeGuard::writersOf):
    // it is being written, whatever its times show, and removing it would
    // leave that program writing into a file no one can reach. Such a file
    // is noted as kept, being written. A file no lease can be asked of goes
    // by its stamp.
    bool keptAsWritten(int parentFd, const char* name, const QByteArray& path)
    {
        const UniqueFd probe(::openat(parentFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!probe.isOpen() || ChangeGuard::writersOf(probe.get()) != ChangeGuard::Writers::some)
            return false;
        keep(kept_.beingWritten, path);
        return true;
    }

    // A folder whose removal found something in it: what is named below it
    // says why, else it is named itself.
    void notEmptied(const QByteArray& path)
    {
        std::lock_guard lock(mutex_);
        notEmptied_.append(path);
    }

    FileOps::KeptItems kept()
    {
        std::lock_guard lock(mutex_);
        FileOps::KeptItems kept = kept_;
        for (const QByteArray& folder : std::as_const(notEmptied_)) {
            const QByteArray inside = folder + '/';
            const auto below = [&inside](const QByteArray& path) { return path.startsWith(inside); };
            if (std::none_of(kept.changed.cbegin(), kept.changed.cend(), below)
                && std::none_of(kept.added.cbegin(), kept.added.cend(), below)
                && std::none_of(kept.beingWritten.cbegin(), kept.beingWritten.cend(), below))
                kept.changed.append(folder);
        }
        return kept;
    }

private:
    void keep(QList<QByteArray>& list, const QByteArray& path)
    {
        std::lock_guard lock(mutex_);
        list.append(path);
    }

    bool leftByUnlink(const FileStat& now)
    {
        std::lock_guard lock(mutex_);
        const auto left = unlinkedLinks_.find(std::pair(now.dev, now.ino));
        return left != unlinkedLinks_.end() && left->second.changed == now.changed && left->second.nlink == now.nlink;
    }

    struct Left {
        FileTimestamp changed;
        uint64_t nlink = 0;
    };

    const FileOps::Stamps& stamps_;
    std::mutex mutex_;
    // Files with other names, one of which this removal took: what its last unlink left.
    std::map<std::pair<dev_t, ino_t>, Left> unlinkedLinks_;
    FileOps::KeptItems kept_;
    QList<QByteArray> notEmptied_;
};

std::function<void(const QByteArray&)>& unchangedRemovedHook()
{
    static std::function<void(const QByteArray&)> hook;
    return hook;
}

// Removes the name `name` (at `path`) of a non-folder in the folder
// `parentFd`, which `guard` (if any) let go as `now`. A file with other names
// is held open (O_PATH) across the unlink, so that what the unlink left of
// it is noted for them; a file a process holds open for writing stays
// (0, kept). Returns what unlinkat returns, errno set.
int unlinkName(UnchangedGuard* guard, int parentFd, const char* name, const QByteArray& path, const FileStat* now)
{
    if (guard && now && now->isRegular() && guard->keptAsWritten(parentFd, name, path))
        return 0; // kept, and named so
    UniqueFd held;
    if (guard && now && now->nlink > 1)
        held = UniqueFd(::openat(parentFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (::unlinkat(parentFd, name, 0) != 0)
        return -1;
    if (held.isOpen())
        if (const auto after = FileStat::ofDescriptor(held.get()))
            guard->unlinked(*after);
    if (guard && unchangedRemovedHook())
        unchangedRemovedHook()(path);
    return 0;
}

class TreeRemover {
public:
    explicit TreeRemover(UnchangedGuard* guard = nullptr)
        : guard_(guard)
    {
    }
    // For one subtree of a removal that several threads share: the volume
    // it must not leave, and the flag that ends it when another part failed.
    TreeRemover(const FileStat::MountKey& volume, const std::atomic<bool>* stop, UnchangedGuard* guard)
        : volume_(volume)
        , stop_(stop)
        , guard_(guard)
    {
    }
    ~TreeRemover()
    {
        for (Frame& frame : stack_)
            ::closedir(frame.dir);
    }

    // Empties the folder open as `fd` (taken over) at `path`.
    std::expected<void, PlatformError> emptyOpened(int fd, const QByteArray& path)
    {
        if (auto pushed = push(fd, path, {}); !pushed)
            return pushed;
        return run();
    }

    // `asked`: the folder must still be that item once it is open (else
    // nothing goes and `other` is set).
    std::expected<void, PlatformError> removeFolder(const QByteArray& path, const FileStat* asked = nullptr,
                                                    bool* other = nullptr)
    {
        UniqueFd fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.isOpen()) {
            if (asked && (errno == ENOTDIR || errno == ELOOP)) { // swapped for a file or a link since it was looked at
                *other = true;
                return {};
            }
            return failure(errno, path);
        }
        const auto st = FileStat::ofDescriptor(fd.get());
        if (!st)
            return failure(st.error(), path);
        if (asked && !ChangeGuard::sameItem(*asked, *st)) {
            *other = true;
            return {};
        }
        if (st->mountRoot) // swapped for a mount point since it was looked at
            return failure(EBUSY, path);
        if (guard_ && !guard_->mayGo(path, *st))
            return {};
        volume_ = st->mountKey();
        // Removing reads folders and writes their entries but never a file's
        // data, so independent subtrees go on several threads on any disk.
        if (const int threads = WorkerGroup::processorThreads(); threads > 1)
            return removeInParallel(std::move(fd), path, threads);
        if (auto pushed = push(fd.release(), path, {}); !pushed)
            return pushed;
        if (auto emptied = run(); !emptied)
            return emptied;
        if (::rmdir(path.constData()) != 0)
            return folderNotRemoved(errno, path);
        return {};
    }

private:
    std::expected<void, PlatformError> push(int fd, const QByteArray& path, const QByteArray& name)
    {
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            const int error = errno;
            ::close(fd);
            return failure(error, path);
        }
        Frame frame{dir, path, name, {}, 0};
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (!entry)
                break;
            const char* n = entry->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
                continue;
            frame.entries.append(Entry{QByteArray(n), entry->d_type});
        }
        const int error = errno;
        stack_.push_back(std::move(frame));
        if (error)
            return failure(error, path);
        return {};
    }

    // A folder met on the way down whose subtree goes to a worker, or that
    // is removed once its subtrees are gone.
    struct Branch {
        std::shared_ptr<UniqueFd> fd;
        QByteArray path;
        QByteArray name;
        qsizetype parent = -1; // index of the branch it lies in; -1 for the starting folder
    };

    // The top levels of the tree are walked here (their files removed on
    // the way) until there are enough independent subtrees for the threads;
    // each subtree is emptied and removed by one worker, and the folders of
    // the top levels last, deepest first.
    std::expected<void, PlatformError> removeInParallel(UniqueFd root, const QByteArray& path, int threads)
    {
        std::vector<Branch> branches{Branch{std::make_shared<UniqueFd>(std::move(root)), path, {}, -1}};
        size_t levelStart = 0;
        for (int depth = 0; depth < 3; ++depth) {
            const size_t levelEnd = branches.size();
            for (size_t index = levelStart; index < levelEnd; ++index) {
                if (auto split = splitBranch(branches, index); !split)
                    return split;
            }
            levelStart = levelEnd;
            if (branches.size() - levelStart >= static_cast<size_t>(threads) * 2)
                break;
        }

        std::atomic<bool> stop{false};
        std::mutex failureMutex;
        std::optional<PlatformError> firstFailure;
        {
            WorkerGroup group(threads);
            for (size_t index = levelStart; index < branches.size(); ++index) {
                group.run([&, index](int) {
                    const Branch& branch = branches[index];
                    auto removed = TreeRemover(volume_, &stop, guard_).emptyOpened(branch.fd->release(), branch.path);
                    if (removed
                        && ::unlinkat(branches[static_cast<size_t>(branch.parent)].fd->get(), branch.name.constData(),
                                      AT_REMOVEDIR)
                            != 0)
                        removed = folderNotRemoved(errno, branch.path);
                    if (!removed && !stop.exchange(true)) {
                        std::lock_guard lock(failureMutex);
                        firstFailure = removed.error();
                    }
                });
            }
        }
        if (firstFailure)
            return std::unexpected(*firstFailure);
        for (size_t index = levelStart; index-- > 1;) {
            const Branch& branch = branches[index];
            if (::unlinkat(branches[static_cast<size_t>(branch.parent)].fd->get(), branch.name.constData(), AT_REMOVEDIR) != 0)
                if (auto failed = folderNotRemoved(errno, branch.path); !failed)
                    return failed;
        }
        branches.front().fd->reset();
        if (::rmdir(path.constData()) != 0)
            return folderNotRemoved(errno, path);
        return {};
    }

    // Removes the files of one top-level folder and adds its subfolders as branches.
    std::expected<void, PlatformError> splitBranch(std::vector<Branch>& branches, size_t index)
    {
        const int fd = branches[index].fd->get();
        const QByteArray path = branches[index].path;
        const int listingFd = ::dup(fd);
        if (listingFd < 0)
            return failure(errno, path);
        DIR* opened = ::fdopendir(listingFd);
        if (!opened) {
            const int error = errno;
            ::close(listingFd);
            return failure(error, path);
        }
        const UniqueDir dir(opened);
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(dir.get());
            if (!entry) {
                if (errno != 0)
                    return failure(errno, path);
                return {};
            }
            const char* n = entry->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
                continue;
            const QByteArray name(n);
            const QByteArray childPath = BytePath::join(path, name);
            bool isFolder = entry->d_type == DT_DIR;
            std::optional<FileStat> judged;
            if (entry->d_type == DT_UNKNOWN || guard_) {
                const auto st = FileStat::at(fd, n);
                if (!st) {
                    if (st.error() == ENOENT)
                        continue;
                    return failure(st.error(), childPath);
                }
                if (guard_ && !guard_->mayGo(childPath, *st))
                    continue;
                isFolder = st->isDirectory();
                judged = *st;
            }
            if (!isFolder) {
                if (unlinkName(guard_, fd, n, childPath, judged ? &*judged : nullptr) != 0 && errno != ENOENT)
                    return removalFailure(errno, childPath);
                continue;
            }
            auto child = openSubfolder(fd, childPath, name);
            if (!child)
                return std::unexpected(child.error());
            branches.push_back(Branch{std::make_shared<UniqueFd>(std::move(*child)), childPath, name,
                                      static_cast<qsizetype>(index)});
        }
    }

    std::expected<void, PlatformError> run()
    {
        while (!stack_.empty()) {
            if (stop_ && stop_->load(std::memory_order_relaxed))
                return failure(ECANCELED, stack_.back().path); // another part failed; its failure is the one told
            Frame& top = stack_.back();
            if (top.next == top.entries.size()) {
                if (auto finished = finishTop(); !finished)
                    return finished;
                continue;
            }
            const Entry entry = top.entries.at(top.next++);
            if (auto removed = removeEntry(top, entry); !removed)
                return removed;
        }
        return {};
    }

    // The top folder is empty now: close it and remove it from its parent.
    std::expected<void, PlatformError> finishTop()
    {
        Frame done = std::move(stack_.back());
        stack_.pop_back();
        ::closedir(done.dir);
        if (stack_.empty())
            return {}; // the starting folder; the caller removes it by path
        if (::unlinkat(::dirfd(stack_.back().dir), done.name.constData(), AT_REMOVEDIR) != 0)
            return folderNotRemoved(errno, done.path);
        return {};
    }

    // A folder that could not be removed: a failure, unless what it still
    // holds was kept on purpose (or came meanwhile) in a removal of only
    // unchanged items.
    std::expected<void, PlatformError> folderNotRemoved(int code, const QByteArray& path)
    {
        if (guard_ && (code == ENOTEMPTY || code == EEXIST)) {
            guard_->notEmptied(path);
            return {};
        }
        return removalFailure(code, path);
    }

    std::expected<void, PlatformError> removeEntry(const Frame& parent, const Entry& entry)
    {
        const int parentFd = ::dirfd(parent.dir);
        const QByteArray childPath = BytePath::join(parent.path, entry.name);
        bool isFolder = entry.type == DT_DIR;
        std::optional<FileStat> judged;
        if (entry.type == DT_UNKNOWN || guard_) {
            const auto st = FileStat::at(parentFd, entry.name.constData());
            if (!st)
                return st.error() == ENOENT ? std::expected<void, PlatformError>{} : failure(st.error(), childPath);
            if (guard_ && !guard_->mayGo(childPath, *st))
                return {};
            isFolder = st->isDirectory();
            judged = *st;
        }
        if (!isFolder) {
            if (unlinkName(guard_, parentFd, entry.name.constData(), childPath, judged ? &*judged : nullptr) != 0
                && errno != ENOENT)
                return removalFailure(errno, childPath);
            return {};
        }
        return descend(parentFd, childPath, entry.name);
    }

    // A subfolder opened without following a link and without leaving the volume.
    std::expected<UniqueFd, PlatformError> openSubfolder(int parentFd, const QByteArray& path, const QByteArray& name)
    {
        // Checked before opening (an automount point must not be triggered)
        // and again on the opened folder (it may have been swapped meanwhile).
        const auto before = FileStat::at(parentFd, name.constData());
        if (!before)
            return failure(before.error(), path);
        if (before->mountKey() != volume_)
            return failure(EXDEV, path);
        UniqueFd fd(::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.isOpen())
            return failure(errno, path);
        const auto opened = FileStat::ofDescriptor(fd.get());
        if (!opened)
            return failure(opened.error(), path);
        if (opened->mountKey() != volume_)
            return failure(EXDEV, path);
        return fd;
    }

    std::expected<void, PlatformError> descend(int parentFd, const QByteArray& path, const QByteArray& name)
    {
        auto fd = openSubfolder(parentFd, path, name);
        if (!fd)
            return std::unexpected(fd.error());
        return push(fd->release(), path, name);
    }

    std::vector<Frame> stack_;
    FileStat::MountKey volume_;
    const std::atomic<bool>* stop_ = nullptr;
    UnchangedGuard* guard_ = nullptr; // a removal of only unchanged items
};

// Decodes one UTF-8 sequence at `i`; returns its length, or 0 when the bytes
// there are not valid UTF-8 (overlong forms and surrogates included).
int utf8Sequence(const unsigned char* s, qsizetype size, qsizetype i, char32_t& codePoint)
{
    const unsigned char lead = s[i];
    int length;
    char32_t min;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, min = 0x80, codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, min = 0x800, codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > size)
        return 0;
    for (int k = 1; k < length; ++k) {
        if ((s[i + k] & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (s[i + k] & 0x3F);
    }
    if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

// A byte that is not part of valid UTF-8 travels as a lone low surrogate
// U+DC80..U+DCFF, which valid UTF-8 can never produce.
constexpr char16_t escapeBase = 0xDC00;

bool isEscapedByte(char16_t c)
{
    return c >= 0xDC80 && c <= 0xDCFF;
}

} // namespace

namespace FileOps {

bool isMountRoot(const QByteArray& path, const FileStat& stat)
{
    if (stat.mountRoot)
        return true;
    const auto parent = FileStat::of(BytePath::parent(path), true);
    return parent && !parent->sameMount(stat);
}

namespace {

std::expected<void, PlatformError> moveWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
    if (unusablePath(from) || unusablePath(to))
        return std::unexpected(
            PlatformError::posix(unusablePath(from) ? unusablePathError(from) : unusablePathError(to), from, to));
    if (BytePath::endsInDotComponent(from) || BytePath::endsInDotComponent(to))
        return std::unexpected(PlatformError::posix(EINVAL, from, to));
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return {};
    const int error = errno;
    if (error != EINVAL && error != ENOSYS)
        return std::unexpected(PlatformError::posix(error, from, to));
    // EINVAL is also the answer for a folder moved into itself; folders never
    // take the link fallback.
    const auto st = FileStat::of(from);
    if (!st)
        return std::unexpected(PlatformError::posix(st.error(), from, to));
    if (!st->isDirectory()) {
        auto linked = linkThenUnlink(from, to);
        const int linkError = linked ? 0 : linked.error().code;
        if (linked || (linkError != EPERM && linkError != EOPNOTSUPP && linkError != ENOSYS))
            return linked;
    }
    return checkThenRename(from, to);
}

} // namespace

std::expected<void, PlatformError> moveNoReplace(const QByteArray& from, const QByteArray& to)
{
    auto moved = moveWithoutReplacing(from, to);
    // A move takes the name out of one folder and into another: the one the
    // user may not change is the reason to give.
    if (!moved && moved.error().code == EACCES) {
        for (const QByteArray& path : {from, to}) {
            const QByteArray folder = BytePath::parent(path);
            if (!takesNewEntries(folder)) {
                moved.error().folder = decodePath(folder);
                break;
            }
        }
    }
    return moved;
}

bool takesNewEntries(const QByteArray& folder)
{
    return ::access(folder.constData(), W_OK | X_OK) == 0;
}

namespace {

std::function<void(const QByteArray&)>& folderMadeHook()
{
    static std::function<void(const QByteArray&)> hook;
    return hook;
}

} // namespace

void setFolderMadeHook(std::function<void(const QByteArray& folderPath)> hook)
{
    folderMadeHook() = std::move(hook);
}

void setUnchangedRemovedHook(std::function<void(const QByteArray& path)> hook)
{
    unchangedRemovedHook() = std::move(hook);
}

std::expected<UniqueFd, int> openFolderWithoutLinks(
    const QByteArray& folder, const std::function<bool(int folderFd, const QByteArray& folderPath)>& mayMakeIn,
    bool* made)
{
    UniqueFd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!current.isOpen())
        return std::unexpected(errno);
    QByteArray reached = "/";
    bool madeLast = false;
    const auto openNext = [&](const QByteArray& name) {
        return UniqueFd(::openat(current.get(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    };
    for (const QByteArray& name : folder.split('/')) {
        if (name.isEmpty())
            continue;
        UniqueFd next = openNext(name);
        madeLast = false;
        if (!next.isOpen() && errno == ENOENT && mayMakeIn) {
            if (!mayMakeIn(current.get(), reached))
                return std::unexpected(EPERM);
            if (::mkdirat(current.get(), name.constData(), 0777) == 0)
                madeLast = true;
            else if (errno != EEXIST)
                return std::unexpected(errno);
            if (madeLast && folderMadeHook())
                folderMadeHook()(BytePath::join(reached, name));
            next = openNext(name);
            if (madeLast && next.isOpen()) {
                struct stat info {};
                if (::fstat(next.get(), &info) != 0)
                    return std::unexpected(errno);
                if (info.st_uid != ::geteuid() && ownerOfNewItems(current.get()) != std::optional<uid_t>(info.st_uid))
                    return std::unexpected(ESTALE);
            }
        }
        if (!next.isOpen()) {
            const int error = errno;
            struct stat info {};
            if (error == ENOTDIR && ::fstatat(current.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISLNK(info.st_mode))
                return std::unexpected(ELOOP);
            return std::unexpected(error);
        }
        current = std::move(next);
        reached = BytePath::join(reached, name);
    }
    if (made)
        *made = madeLast;
    return current;
}

std::optional<uid_t> ownerOfNewItems(int folderFd)
{
    const QByteArray probe = ".vorel-owner-probe-" + QUuid::createUuid().toByteArray(QUuid::Id128);
    UniqueFd made(::openat(folderFd, probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!made.isOpen())
        return std::nullopt;
    struct stat info {};
    const bool read = ::fstat(made.get(), &info) == 0;
    made.reset();
    ::unlinkat(folderFd, probe.constData(), 0);
    return read ? std::optional<uid_t>(info.st_uid) : std::nullopt;
}

QByteArray throughDescriptor(int folderFd, const QByteArray& folder)
{
    static const bool haveProc = ::access("/proc/self/fd", X_OK) == 0;
    if (!haveProc)
        return folder;
    return "/proc/self/fd/" + QByteArray::number(folderFd);
}

bool mayBeRead(const QByteArray& path)
{
    const auto stat = FileStat::of(path);
    if (!stat)
        return false;
    if (stat->type == FileType::Symlink)
        return true;
    return ::access(path.constData(), stat->isDirectory() ? R_OK | X_OK : R_OK) == 0;
}

std::expected<void, PlatformError> makeFolders(const QByteArray& path)
{
    QList<QByteArray> missing;
    for (QByteArray folder = path; folder != "/" && folder != "." && !FileStat::exists(folder);
         folder = BytePath::parent(folder))
        missing.prepend(folder);
    for (const QByteArray& folder : missing)
        if (::mkdir(folder.constData(), 0777) != 0 && errno != EEXIST)
            return std::unexpected(PlatformError::makingEntry(errno, folder));
    return {};
}

namespace {

// `asked` (with `other`): only while the item at the path is that one.
std::expected<void, PlatformError> removeTree(const QByteArray& given, UnchangedGuard* guard,
                                              const FileStat* asked = nullptr, bool* other = nullptr)
{
    if (unusablePath(given))
        return failure(unusablePathError(given), given);
    if (BytePath::endsInDotComponent(given))
        return failure(EINVAL, given); // the parent or the folder itself, not the item named
    // A trailing slash would make the kernel follow a final link and empty
    // the folder it points to; the item named is the link itself.
    QByteArray path = given;
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    if (path == "/")
        return failure(EBUSY, path); // never the whole file system
    const auto st = FileStat::of(path);
    if (!st)
        return failure(st.error(), path);
    if (asked && !ChangeGuard::sameItem(*asked, *st)) {
        *other = true;
        return {};
    }
    if (!st->isDirectory()) {
        if (guard && !guard->mayGo(path, *st))
            return {};
        if (unlinkName(guard, AT_FDCWD, path.constData(), path, &*st) != 0)
            return removalFailure(errno, path);
        return {};
    }
    if (isMountRoot(path, *st))
        return failure(EBUSY, path);
    return TreeRemover(guard).removeFolder(path, asked, other);
}

} // namespace

std::expected<void, PlatformError> removeRecursive(const QByteArray& path)
{
    return removeTree(path, nullptr);
}

std::expected<bool, PlatformError> removeIfSameItem(const QByteArray& path, const FileStat& asked)
{
    bool other = false;
    if (auto removed = removeTree(path, nullptr, &asked, &other); !removed)
        return std::unexpected(removed.error());
    return !other;
}

std::expected<KeptItems, PlatformError> removeUnchanged(const QByteArray& path, const Stamps& stamps)
{
    UnchangedGuard guard(stamps);
    if (auto removed = removeTree(path, &guard); !removed)
        return std::unexpected(removed.error());
    return guard.kept();
}

std::expected<QByteArray, int> readSmallFile(const QByteArray& path, qint64 limit, int dirFd, int openFlags)
{
    if (unusablePath(path))
        return std::unexpected(unusablePathError(path));
    UniqueFd fd(::openat(dirFd, path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | openFlags));
    if (!fd.isOpen())
        return std::unexpected(errno);
    const auto st = FileStat::ofDescriptor(fd.get());
    if (!st)
        return std::unexpected(st.error());
    if (!st->isRegular())
        return std::unexpected(st->isDirectory() ? EISDIR : EINVAL);
    if (qint64(st->size) > limit)
        return std::unexpected(EFBIG);
    QByteArray bytes;
    bytes.reserve(qsizetype(st->size) + 1);
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(errno);
        if (n == 0)
            return bytes;
        if (bytes.size() + n > limit) // a file that grew, or a device that never ends
            return std::unexpected(EFBIG);
        bytes.append(chunk, n);
    }
}

std::optional<mode_t> creationMask()
{
    const auto status = readSmallFile("/proc/self/status", 64 * 1024);
    if (!status)
        return std::nullopt;
    const qsizetype at = status->indexOf("\nUmask:");
    if (at < 0)
        return std::nullopt;
    const qsizetype end = status->indexOf('\n', at + 1);
    bool ok = false;
    const uint mask = status->mid(at + 7, end < 0 ? -1 : end - at - 7).trimmed().toUInt(&ok, 8);
    if (!ok || mask > 0777)
        return std::nullopt;
    return static_cast<mode_t>(mask);
}

QByteArray canonicalPath(const QByteArray& path)
{
    char resolved[PATH_MAX];
    if (!path.isEmpty() && ::realpath(path.constData(), resolved))
        return QByteArray(resolved);
    QByteArray trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith('/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf('/');
    if (slash < 0)
        return path;
    const QByteArray parent = slash == 0 ? QByteArray("/") : trimmed.left(slash);
    const QByteArray last = trimmed.mid(slash + 1);
    if (parent == path || last.isEmpty())
        return path;
    if (!::realpath(parent.constData(), resolved))
        return path;
    return BytePath::join(QByteArray(resolved), last);
}

QByteArray encodePath(const QString& path)
{
    const char16_t* chars = reinterpret_cast<const char16_t*>(path.utf16());
    const qsizetype size = path.size();
    bool escaped = false;
    for (qsizetype i = 0; i < size && !escaped; ++i)
        escaped = isEscapedByte(chars[i]);
    if (!escaped)
        return path.toUtf8();

    QByteArray out;
    out.reserve(size * 3);
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const bool pairedLow = i > 0 && QChar::isHighSurrogate(chars[i - 1]);
        if (!isEscapedByte(chars[i]) || pairedLow)
            continue;
        out += QStringView(chars + runStart, i - runStart).toUtf8();
        out += static_cast<char>(chars[i] - escapeBase);
        runStart = i + 1;
    }
    out += QStringView(chars + runStart, size - runStart).toUtf8();
    return out;
}

QString decodePath(const QByteArray& path)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(path.constData());
    const qsizetype size = path.size();
    if (std::all_of(bytes, bytes + size, [](unsigned char byte) { return byte < 0x80; }))
        return QString::fromLatin1(path); // the common case: nothing to decode
    // No byte turns into more than one UTF-16 unit (four bytes make at most two).
    QString out(size, Qt::Uninitialized);
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    qsizetype i = 0;
    while (i < size) {
        char32_t codePoint = 0;
        const int length = utf8Sequence(bytes, size, i, codePoint);
        if (length == 0) {
            *to++ = static_cast<char16_t>(escapeBase + bytes[i]);
            ++i;
            continue;
        }
        if (codePoint < 0x10000) {
            *to++ = static_cast<char16_t>(codePoint);
        } else {
            *to++ = QChar::highSurrogate(codePoint);
            *to++ = QChar::lowSurrogate(codePoint);
        }
        i += length;
    }
    out.truncate(to - reinterpret_cast<const char16_t*>(out.constData()));
    return out;
}

std::optional<QStringList> childNames(const QString& path)
{
    DIR* folder = ::opendir(encodePath(path).constData());
    if (!folder)
        return std::nullopt;
    QStringList names;
    bool complete = true;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (!entry) {
            complete = errno == 0;
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        names.append(decodePath(QByteArray(name)));
    }
    ::closedir(folder);
    if (!complete)
        return std::nullopt;
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    return names;
}

} // namespace FileOps
