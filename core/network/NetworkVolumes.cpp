#include "NetworkVolumes.h"

#include "platform/BytePath.h"
#include "platform/FileOps.h"
#include "platform/LocalURL.h"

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
    return isOnShare(FileOps::canonicalPath(LocalURL::path(url)), MountTable::current());
}

bool NetworkVolumes::isOnShare(const QByteArray& path, const QList<MountEntry>& mounts)
{
    // The innermost mount holding the path; of mounts on one point the last
    // (the one on top).
    const MountEntry* holder = nullptr;
    for (const MountEntry& entry : mounts)
        if (BytePath::isAtOrBelow(path, entry.mountPoint) && (!holder || entry.mountPoint.size() >= holder->mountPoint.size()))
            holder = &entry;
    return holder && isNetworkFileSystem(holder->fileSystemType);
}
