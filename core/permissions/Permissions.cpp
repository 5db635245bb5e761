#include "Permissions.h"

#include "core/localization/Localizer.h"
#include "core/localization/TextFormat.h"
#include "core/platform/UniqueFd.h"
#include "core/remote/PermissionMode.h"

#include <QFile>
#include <QHash>

#include <atomic>
#include <cerrno>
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
    const std::string self = "/proc/self/fd/" + std::to_string(item.get());
    return ::chmod(self.c_str(), mode) == 0;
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

    // A link met at the change (swapped in after the walk) is left alone.
    template <typename MakeUrl>
    void changeOrNote(int dirFd, const char* name, const MakeUrl& url)
    {
        const int error = changeItem(dirFd, name);
        if (error != 0 && error != ELOOP)
            failures.append(url());
    }

    // Everything below the open folder `dirFd` the recursion admits; each
    // folder is changed after its contents, so a mode without search
    // permission never shuts the walk out of the folder it is changing.
    void walk(int dirFd, QByteArray& path, PermissionRecursion recursion)
    {
        const int streamFd = ::dup(dirFd);
        if (streamFd < 0)
            return;
        UniqueDir dir(::fdopendir(streamFd));
        if (!dir) {
            ::close(streamFd);
            return;
        }
        const qsizetype base = path.size();
        while (const dirent* entry = ::readdir(dir.get())) {
            const char* name = entry->d_name;
            if ((name[0] == '.' && name[1] == 0) || (name[0] == '.' && name[1] == '.' && name[2] == 0))
                continue;
            const unsigned char type = permissionEntryType(dirFd, *entry);
            if (type == DT_LNK)
                continue;
            const bool isFolder = type == DT_DIR;
            if (!path.endsWith('/'))
                path += '/';
            path += name;
            if (isFolder) {
                UniqueFd child(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (child.isOpen())
                    walk(child.get(), path, recursion);
            }
            const bool admitted = recursion == PermissionRecursion::all
                || (recursion == PermissionRecursion::files && !isFolder)
                || (recursion == PermissionRecursion::folders && isFolder);
            if (admitted)
                changeOrNote(dirFd, name, [&] { return permChildUrl(path); });
            path.truncate(base);
        }
    }
};

} // namespace

namespace Permissions {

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

QList<QUrl> applyAttributes(const PermissionChange& change, const QList<QUrl>& selected)
{
    PermApply apply{change, std::nullopt, {}};
    if (change.group)
        apply.gid = permGroupIdOfName(*change.group);
    for (const QUrl& url : selected) {
        QByteArray path = permLocalPath(url);
        struct stat status {};
        const bool readable = ::lstat(path.constData(), &status) == 0;
        if (readable && S_ISLNK(status.st_mode))
            continue;
        if (change.recursion && readable && S_ISDIR(status.st_mode)) {
            UniqueFd dir(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (dir.isOpen())
                apply.walk(dir.get(), path, *change.recursion);
        }
        // The selected item itself, by the path the user chose; its last
        // component is never followed.
        apply.changeOrNote(AT_FDCWD, path.constData(), [&] { return url; });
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
