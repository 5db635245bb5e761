#pragma once
// The network shares mounted on this machine. Questions about where an item
// lies read the mount table afresh (MountTable), so a share counts from the
// moment it is mounted until it is unmounted. The shares that went away at
// the last change of the mount table are kept too (MountEvents tells), so a
// pane whose share has just gone can still learn what it was and how to
// mount it again. Safe on any thread.
//
// Network file systems: cifs, smb3, nfs, nfs4, ceph, fuse.sshfs,
// fuse.rclone, davfs and the gvfs mounts (fuse.gvfsd-fuse).

#include "platform/MountTable.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <mutex>
#include <optional>

class NetworkVolumes {
public:
    // One mounted network share.
    struct Share {
        QUrl mountPoint;
        QString source;     // as the mount table gives it ("//host/share", "host:/path", "user@host:path")
        QString fileSystem; // "cifs", "nfs4", "fuse.sshfs", ...
        std::optional<QString> host;
        std::optional<QString> account;

        bool operator==(const Share&) const = default;

        // Where the share can be mounted again: smb://host/share for cifs and
        // smb3 ("//host/share"), nfs://host/path for nfs ("host:/path"),
        // sftp://user@host/path for sshfs ("user@host:path"); none otherwise.
        std::optional<QUrl> serverURL() const;

        // The share of a mount-table entry; none when it is not a network file system.
        static std::optional<Share> from(const MountEntry& entry);
    };

    // The process's record, made on first use; it follows MountEvents::shared().
    static NetworkVolumes& shared();

    // True when the item (its canonical path) lies on a mounted network
    // share: the innermost mount whose mount point contains it is one.
    bool isOnShare(const QUrl& url) const;

    // True when the folder (its standardized path) is the mount point of a
    // currently mounted network share, compared without regard to case.
    bool isMountPoint(const QUrl& url) const;

    // The share mounted exactly at the folder (its standardized path, or the
    // path the system resolves it to), looked up among the mounted shares,
    // then among those that went away at the last change.
    std::optional<Share> share(const QUrl& mountedAt) const;

    // Replaces the record of shares gone with those among these entries.
    void noteUnmounted(const QList<MountEntry>& unmounted);

    // The same question over a given table, for a canonical path.
    static bool isOnShare(const QByteArray& path, const QList<MountEntry>& mounts);
    static bool isNetworkFileSystem(const QByteArray& type);

private:
    NetworkVolumes() = default;

    mutable std::mutex lock_;
    QList<Share> gone_;
};
