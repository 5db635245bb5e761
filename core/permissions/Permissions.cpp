#include "Permissions.h"

#include "core/localization/Localizer.h"
#include "core/localization/TextFormat.h"
#include "core/platform/UniqueFd.h"
#include "core/remote/PermissionMode.h"

#include <QFile>
#include <QHash>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat status {};
            if (::fstatat(dirFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                type = DT_REG; // unreadable values count as a file that is no link
            else if (S_ISLNK(status.st_mode))
                type = DT_LNK;
            else if (S_ISDIR(status.st_mode))
                type = DT_DIR;
            else
                type = DT_REG;
        }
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
    QList<QUrl> failures;
    std::optional<gid_t> gid;
    if (change.group)
        gid = permGroupIdOfName(*change.group);
    for (const QUrl& target : permissionTargets(selected, change.recursion)) {
        const QByteArray path = permLocalPath(target);
        bool ok = true;
        if (change.group)
            ok = gid && ::lchown(path.constData(), uid_t(-1), *gid) == 0;
        if (ok && change.mode)
            ok = ::chmod(path.constData(), mode_t(*change.mode & 07777)) == 0;
        if (!ok)
            failures.append(target);
    }
    return failures;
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
