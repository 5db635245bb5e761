#include "Permissions.h"

#include "core/localization/Localizer.h"
#include "core/localization/TextFormat.h"
#include "core/platform/DirectoryReader.h"
#include "core/platform/UniqueFd.h"
#include "core/platform/WorkerGroup.h"
#include "core/remote/PermissionMode.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <expected>
#include <functional>
#include <mutex>
#include <thread>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_fchmodat2
#define SYS_fchmodat2 452 // Linux 6.6; one number on every architecture
#endif

#include <vector>

using namespace Qt::StringLiterals;

QString permissionRecursionLabel(PermissionRecursion recursion)
{
    switch (recursion) {
    case PermissionRecursion::all: return u"All files and folders"_s;
    case PermissionRecursion::files: return u"Files only"_s;
    case PermissionRecursion::folders: return u"Folders only"_s;
    }
    return {};
}

size_t qHash(const GroupChoice& choice, size_t seed) noexcept
{
    return qHashMulti(seed, choice.title, choice.value);
}

namespace {

// The entry's type as the walk needs it: DT_LNK, DT_DIR or DT_REG for
// everything else; a type the folder does not tell is read without
// following a link, and an entry that cannot be read counts as a file.
unsigned char permissionEntryType(int dirFd, const dirent& entry)
{
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type == DT_LNK || entry.d_type == DT_DIR ? entry.d_type : (unsigned char)DT_REG;
    struct stat status {};
    if (::fstatat(dirFd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return DT_REG;
    if (S_ISLNK(status.st_mode))
        return DT_LNK;
    return S_ISDIR(status.st_mode) ? DT_DIR : DT_REG;
}

QString permUserName(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return QString::fromLocal8Bit(found->pw_name);
}

std::optional<QString> permGroupName(gid_t gid)
{
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return QString::fromLocal8Bit(found->gr_name);
}

std::optional<gid_t> permGroupIdOfName(const QString& name)
{
    const QByteArray raw = name.toLocal8Bit();
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (raw.isEmpty() || ::getgrnam_r(raw.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return found->gr_gid;
}

QByteArray permLocalPath(const QUrl& url)
{
    return QFile::encodeName(url.toLocalFile());
}

QUrl permChildUrl(const QByteArray& path)
{
    return QUrl::fromLocalFile(QFile::decodeName(path));
}

// Walks the tree below the open folder `dirFd` (whose path is `path`),
// depth first, each folder before its contents. Links are neither listed nor
// entered; unreadable folders are passed over.
void permWalk(int dirFd, const QByteArray& path, PermissionRecursion recursion, QList<QUrl>& out)
{
    const int streamFd = ::dup(dirFd);
    if (streamFd < 0)
        return;
    UniqueDir dir(::fdopendir(streamFd));
    if (!dir) {
        ::close(streamFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const char* name = entry->d_name;
        if ((name[0] == '.' && name[1] == 0) || (name[0] == '.' && name[1] == '.' && name[2] == 0))
            continue;
        const unsigned char type = permissionEntryType(dirFd, *entry);
        if (type == DT_LNK)
            continue;
        const bool isFolder = type == DT_DIR;
        QByteArray childPath = path;
        if (!childPath.endsWith('/'))
            childPath += '/';
        childPath += name;
        const bool admitted = recursion == PermissionRecursion::all
            || (recursion == PermissionRecursion::files && !isFolder)
            || (recursion == PermissionRecursion::folders && isFolder);
        if (admitted)
            out.append(permChildUrl(childPath));
        if (isFolder) {
            UniqueFd child(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.isOpen())
                permWalk(child.get(), childPath, recursion, out);
        }
    }
}

// Sets the mode of the item an O_PATH descriptor holds (never a link):
// through its entry in /proc, which names the opened item and nothing else.
bool permChangeModeOfOpened(int itemFd, mode_t mode)
{
    const std::string self = "/proc/self/fd/" + std::to_string(itemFd);
    return ::chmod(self.c_str(), mode) == 0;
}

// Sets the mode of the item `name` in the folder `dirFd` (or of the path
// itself with AT_FDCWD) without ever following a link there: a link is left
// alone and reported as ELOOP. The kernel's fchmodat2 does that in one step;
// older kernels get the same through an O_PATH descriptor and its entry in
// /proc, which names the opened item and nothing else.
bool permChangeModeNoFollow(int dirFd, const char* name, mode_t mode)
{
    static std::atomic<bool> noFchmodat2 = false;
    if (!noFchmodat2.load(std::memory_order_relaxed)) {
        if (::syscall(SYS_fchmodat2, dirFd, name, mode, AT_SYMLINK_NOFOLLOW) == 0)
            return true;
        if (errno == EOPNOTSUPP) {
            errno = ELOOP;
            return false;
        }
        if (errno != ENOSYS)
            return false;
        noFchmodat2.store(true, std::memory_order_relaxed);
    }
    const UniqueFd item(::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!item.isOpen())
        return false;
    struct stat status {};
    if (::fstat(item.get(), &status) != 0)
        return false;
    if (S_ISLNK(status.st_mode)) {
        errno = ELOOP;
        return false;
    }
    return permChangeModeOfOpened(item.get(), mode);
}

// One change applied to items reached through open folder descriptors, so
// that no link swapped in after the walk saw an item (for the item or any
// folder above it) can lead the change anywhere else.
struct PermApply {
    const PermissionChange& change;
    std::optional<gid_t> gid;
    QList<QUrl> failures;

    // Changes the item `name` in `dirFd`: 0, or the error (ELOOP for a link).
    int changeItem(int dirFd, const char* name) const
    {
        if (change.group) {
            if (!gid)
                return EINVAL;
            if (::fchownat(dirFd, name, uid_t(-1), *gid, AT_SYMLINK_NOFOLLOW) != 0)
                return errno;
        }
        if (change.mode && !permChangeModeNoFollow(dirFd, name, mode_t(*change.mode & 07777)))
            return errno;
        return 0;
    }

    // Changes the item an open descriptor holds (never a link), an O_PATH
    // one included: the one that was opened, whatever its name leads to by
    // now.
    int changeOpened(int fd) const
    {
        if (change.group) {
            if (!gid)
                return EINVAL;
            if (::fchownat(fd, "", uid_t(-1), *gid, AT_EMPTY_PATH) != 0)
                return errno;
        }
        if (change.mode) {
            const auto mode = mode_t(*change.mode & 07777);
            // An O_PATH descriptor takes no fchmod (EBADF).
            if (::fchmod(fd, mode) != 0 && (errno != EBADF || !permChangeModeOfOpened(fd, mode)))
                return errno;
        }
        return 0;
    }
};

bool permAdmits(PermissionRecursion recursion, bool isFolder)
{
    return recursion == PermissionRecursion::all || (recursion == PermissionRecursion::files && !isFolder)
        || (recursion == PermissionRecursion::folders && isFolder);
}

int permWalkThreads()
{
    return WorkerGroup::processorThreads();
}

// The change of everything below one selected folder, on a few threads:
// independent folders are read and changed at once. A folder stays open
// until everything below it is changed and is then changed through its own
// descriptor, so a mode without search permission never shuts the walk out
// of a folder it still has to enter. Only the folders on the way to those in
// work are open at a time.
class PermTreeApply {
public:
    PermTreeApply(const PermApply& apply, PermissionRecursion recursion) : apply_(apply), recursion_(recursion) {}

    // Changes everything below the open folder `fd` (not the folder itself);
    // returns the paths that could not be changed, each below its folder.
    std::vector<QByteArray> run(UniqueFd fd, const QByteArray& path)
    {
        auto* top = new Folder{std::move(fd), path, nullptr, {1}, false};
        PermWorker first(*this);
        first.read(top);
        std::vector<PermWorker> helpers;
        {
            std::vector<std::jthread> threads;
            const int count = [&] {
                std::lock_guard lock(mutex_);
                return tasks_.empty() ? 0 : permWalkThreads() - 1;
            }();
            helpers.reserve(size_t(count));
            {
                std::lock_guard lock(mutex_);
                workers_ = count + 1;
            }
            for (int i = 0; i < count; ++i)
                helpers.emplace_back(*this);
            for (PermWorker& helper : helpers)
                threads.emplace_back([&helper] { helper.work(); });
            first.work();
        }
        std::vector<QByteArray> failed = std::move(first.failed);
        for (PermWorker& helper : helpers)
            failed.insert(failed.end(), std::make_move_iterator(helper.failed.begin()),
                          std::make_move_iterator(helper.failed.end()));
        // Contents before their folder, in a fixed order.
        std::sort(failed.begin(), failed.end(), std::greater<>());
        return failed;
    }

private:
    // A folder that is open while the items below it are changed.
    struct Folder {
        UniqueFd fd;
        QByteArray path;
        Folder* parent = nullptr;
        std::atomic<int> pending{1}; // its own reading, and each subfolder not finished yet
        bool admitted = false;       // changed once everything below it is
    };
    struct Task {
        Folder* parent = nullptr;
        std::string name;
    };

    class PermWorker {
    public:
        explicit PermWorker(PermTreeApply& tree) : tree_(tree) {}
        std::vector<QByteArray> failed;

        void work()
        {
            for (;;) {
                Task task;
                {
                    std::unique_lock lock(tree_.mutex_);
                    ++tree_.idle_;
                    if (tree_.tasks_.empty() && tree_.idle_ == tree_.workers()) {
                        tree_.done_ = true;
                        lock.unlock();
                        tree_.ready_.notify_all();
                        return;
                    }
                    tree_.ready_.wait(lock, [this] { return tree_.done_ || !tree_.tasks_.empty(); });
                    if (tree_.done_)
                        return;
                    task = std::move(tree_.tasks_.back());
                    tree_.tasks_.pop_back();
                    --tree_.idle_;
                }
                enter(task);
            }
        }

        // Reads the folder, changes its items and hands its subfolders out.
        void read(Folder* folder)
        {
            subfolders_.clear();
            const DirectoryReader::Outcome outcome = reader_.read(folder->fd.get(), [&](const char* name, unsigned char type) {
                if (type == DT_UNKNOWN)
                    type = permTypeAt(folder->fd.get(), name);
                if (type == DT_LNK)
                    return true;
                if (type == DT_DIR) {
                    subfolders_.emplace_back(name);
                    return true;
                }
                if (tree_.admits(false))
                    note(tree_.apply_.changeItem(folder->fd.get(), name), folder->path, name);
                return true;
            });
            (void)outcome; // an unreadable folder is passed over, as far as it was read
            if (!subfolders_.empty()) {
                folder->pending.fetch_add(int(subfolders_.size()));
                {
                    std::lock_guard lock(tree_.mutex_);
                    for (std::string& name : subfolders_)
                        tree_.tasks_.push_back({folder, std::move(name)});
                }
                if (subfolders_.size() == 1)
                    tree_.ready_.notify_one();
                else
                    tree_.ready_.notify_all();
            }
            release(folder);
        }

    private:
        static unsigned char permTypeAt(int dirFd, const char* name)
        {
            struct stat status {};
            if (::fstatat(dirFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                return DT_REG;
            if (S_ISLNK(status.st_mode))
                return DT_LNK;
            return S_ISDIR(status.st_mode) ? DT_DIR : DT_REG;
        }

        void note(int error, const QByteArray& folder, const char* name)
        {
            if (error == 0 || error == ELOOP)
                return;
            QByteArray path = folder;
            if (!path.endsWith('/'))
                path += '/';
            failed.push_back(path + name);
        }

        void enter(const Task& task)
        {
            Folder* parent = task.parent;
            UniqueFd fd(::openat(parent->fd.get(), task.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!fd.isOpen()) {
                // Not walked: the folder alone is changed, by its name.
                if (tree_.admits(true))
                    note(tree_.apply_.changeItem(parent->fd.get(), task.name.c_str()), parent->path, task.name.c_str());
                release(parent);
                return;
            }
            QByteArray path = parent->path;
            if (!path.endsWith('/'))
                path += '/';
            path += task.name;
            read(new Folder{std::move(fd), std::move(path), parent, {1}, tree_.admits(true)});
        }

        // One piece of the folder's work is done; the last one changes it,
        // which may finish the folder above it in turn.
        void release(Folder* folder)
        {
            while (folder && folder->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                if (folder->admitted) {
                    const int error = tree_.apply_.changeOpened(folder->fd.get());
                    if (error != 0)
                        failed.push_back(folder->path);
                }
                Folder* parent = folder->parent;
                delete folder;
                folder = parent;
            }
        }

        PermTreeApply& tree_;
        DirectoryReader reader_;
        std::vector<std::string> subfolders_;
    };

    bool admits(bool isFolder) const { return permAdmits(recursion_, isFolder); }
    int workers() const { return workers_; }

    const PermApply& apply_;
    const PermissionRecursion recursion_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<Task> tasks_; // last in, first out: deep folders first keeps few open
    int idle_ = 0;
    int workers_ = 1;
    bool done_ = false;
};

} // namespace

namespace Permissions {

QString replacedByLinkText(const QString& name)
{
    return localizedFormat(u"“%@” was replaced by a link after it was read, so its permissions were not changed."_s,
                           {name});
}

QString replacedText(const QString& name)
{
    return localizedFormat(
        u"“%@” was replaced or removed after it was read, so its permissions were not changed."_s, {name});
}

QString currentUserName()
{
    return permUserName(::geteuid());
}

QStringList currentUserGroups()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    // The effective group comes first, as it does for the login group list.
    const gid_t primary = ::getegid();
    int count = 64;
    std::vector<gid_t> ids(static_cast<size_t>(count), gid_t(0));
    while (::getgrouplist(found->pw_name, primary, ids.data(), &count) < 0) {
        if (count <= int(ids.size()))
            count = int(ids.size()) * 2;
        ids.resize(size_t(count));
    }
    ids.resize(size_t(count));
    QStringList names;
    names.reserve(count);
    for (const gid_t id : ids)
        names.append(permGroupName(id).value_or(QString::number(id)));
    return names;
}

bool isOwned(const QUrl& url, const QString& user)
{
    struct stat status {};
    if (::lstat(permLocalPath(url).constData(), &status) != 0)
        return false;
    const QString owner = permUserName(status.st_uid);
    return !owner.isEmpty() && owner == user;
}

PermissionRequest requestFor(const QList<PermissionSubjectItem>& items, const QString& user,
                             const QStringList& groups)
{
    PermissionRequest request;
    request.mode = 0644;
    request.owner = u"?"_s;
    request.group = u"?"_s;
    if (items.isEmpty())
        return request;
    struct stat status {};
    if (::lstat(permLocalPath(items.first().url).constData(), &status) == 0) {
        request.mode = int(status.st_mode & 07777);
        if (const QString owner = permUserName(status.st_uid); !owner.isEmpty())
            request.owner = owner;
        if (const auto group = permGroupName(status.st_gid))
            request.group = *group;
    }
    bool allOwned = true;
    for (const PermissionSubjectItem& item : items) {
        if (!isOwned(item.url, user)) {
            allOwned = false;
            break;
        }
    }
    request.subject = items.size() == 1 ? u"“"_s + items.first().name + u"”"_s
                                        : localizedFormat(u"%ld items"_s, {qlonglong(items.size())});
    for (const PermissionSubjectItem& item : items)
        request.hasFolders = request.hasFolders || item.isFolder;
    for (const QString& name : groups)
        request.groups.append(GroupChoice{name, name});
    if (!allOwned)
        request.warning = localizedFormat(
            u"You are not the owner (%@). Applying asks for an administrator password."_s, {request.owner});
    request.groupMustBeNumber = false;
    request.canTryAnyway = true;
    return request;
}

QList<QUrl> permissionTargets(const QList<QUrl>& selected, std::optional<PermissionRecursion> recursion)
{
    QList<QUrl> targets;
    for (const QUrl& url : selected) {
        const QByteArray path = permLocalPath(url);
        struct stat status {};
        const bool readable = ::lstat(path.constData(), &status) == 0;
        if (readable && S_ISLNK(status.st_mode))
            continue;
        targets.append(url);
        if (!recursion || !readable || !S_ISDIR(status.st_mode))
            continue;
        UniqueFd dir(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (dir.isOpen())
            permWalk(dir.get(), path, *recursion, targets);
    }
    return targets;
}

QList<QUrl> applyAttributes(const PermissionChange& change, const QList<PermissionSelected>& selected,
                            PermissionLeftAlone* left)
{
    PermApply apply{change, std::nullopt, {}};
    if (change.group)
        apply.gid = permGroupIdOfName(*change.group);
    const auto leave = [left](QList<QUrl> PermissionLeftAlone::*list, const QUrl& url) {
        if (left)
            (left->*list).append(url);
    };
    for (const PermissionSelected& item : selected) {
        const QByteArray path = permLocalPath(item.url);
        // The item at the name the user chose, its last component never
        // followed: from here on the change acts on what was opened.
        const UniqueFd opened(::open(path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!opened.isOpen()) {
            if (errno == ENOENT && item.read)
                leave(&PermissionLeftAlone::replaced, item.url);
            else
                apply.failures.append(item.url);
            continue;
        }
        const std::expected<FileStat, int> now = FileStat::ofDescriptor(opened.get());
        if (!now) {
            apply.failures.append(item.url);
            continue;
        }
        if (now->isSymlink()) {
            leave(&PermissionLeftAlone::links, item.url);
            continue;
        }
        if (item.read && (now->type != item.read->type || !now->sameItem(*item.read))) {
            leave(&PermissionLeftAlone::replaced, item.url);
            continue;
        }
        if (change.recursion && now->isDirectory()) {
            // Entered through the opened folder, never by its name again.
            UniqueFd dir(::openat(opened.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (dir.isOpen()) {
                PermTreeApply tree(apply, *change.recursion);
                for (const QByteArray& failed : tree.run(std::move(dir), path))
                    apply.failures.append(permChildUrl(failed));
            }
        }
        if (apply.changeOpened(opened.get()) != 0)
            apply.failures.append(item.url);
    }
    return apply.failures;
}

QList<QStringList> permissionCommands(const QList<QUrl>& failed, const PermissionChange& change)
{
    QList<QStringList> commands;
    for (const QUrl& url : failed) {
        const QString path = url.toLocalFile();
        if (change.group)
            commands.append({u"chgrp"_s, *change.group, path});
        if (change.mode)
            commands.append({u"chmod"_s, PermissionMode::octal(*change.mode), path});
    }
    return commands;
}

std::optional<QStringList> helperArguments(const QList<QStringList>& commands)
{
    if (commands.size() > maxAdministratorCommands)
        return std::nullopt;
    QStringList arguments;
    for (const QStringList& command : commands)
        arguments += command;
    return arguments;
}

} // namespace Permissions
