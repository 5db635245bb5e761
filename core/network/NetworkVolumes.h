#pragma once
// The network shares mounted on this machine. For now every question reads
// the mount table afresh (MountTable), so a share counts from the moment it
// is mounted until it is unmounted. Safe on any thread.
//
// Network file systems: cifs, smb3, nfs, nfs4, ceph, fuse.sshfs,
// fuse.rclone, davfs and the gvfs mounts (fuse.gvfsd-fuse).

#include "platform/MountTable.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

class NetworkVolumes {
public:
    static NetworkVolumes& shared();

    // True when the item (its canonical path) lies on a mounted network
    // share: the innermost mount whose mount point contains it is one.
    bool isOnShare(const QUrl& url) const;

    // The same question over a given table, for a canonical path.
    static bool isOnShare(const QByteArray& path, const QList<MountEntry>& mounts);
    static bool isNetworkFileSystem(const QByteArray& type);
};
