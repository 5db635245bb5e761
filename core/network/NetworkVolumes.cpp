#include "NetworkVolumes.h"

#include "foldersize/FolderSizeIndex.h"
#include "platform/LocalURL.h"

namespace {

bool contains(const QByteArray& mountPoint, const QByteArray& path)
{
    if (mountPoint == "/")
        return path.startsWith('/');
    return path == mountPoint
        || (path.size() > mountPoint.size() && path.startsWith(mountPoint) && path.at(mountPoint.size()) == '/');
}

} // namespace

NetworkVolumes& NetworkVolumes::shared()
{
    static NetworkVolumes instance;
    return instance;
}

bool NetworkVolumes::isNetworkFileSystem(const QByteArray& type)
{
    static const QByteArray types[] = {"cifs", "smb3", "nfs", "nfs4", "ceph", "fuse.sshfs", "fuse.rclone", "davfs",
                                       "fuse.gvfsd-fuse"};
    for (const QByteArray& network : types)
        if (type == network)
            return true;
    return false;
}

bool NetworkVolumes::isOnShare(const QUrl& url) const
{
    if (!url.isLocalFile())
        return false;
    return isOnShare(FolderSizeIndex::canonicalPath(LocalURL::path(url)), MountTable::current());
}

bool NetworkVolumes::isOnShare(const QByteArray& path, const QList<MountEntry>& mounts)
{
    // The innermost mount holding the path; of mounts on one point the last
    // (the one on top).
    const MountEntry* holder = nullptr;
    for (const MountEntry& entry : mounts)
        if (contains(entry.mountPoint, path) && (!holder || entry.mountPoint.size() >= holder->mountPoint.size()))
            holder = &entry;
    return holder && isNetworkFileSystem(holder->fileSystemType);
}
