#pragma once
// The network shares mounted on this machine: the one record every pane,
// icon, size cache and network view asks whether a folder lies on a share,
// which share that is and how to mount it again.
//
// Two sources make the list: kernel mounts of network file systems (cifs,
// smb3, nfs, nfs4, ceph, fuse.sshfs, fuse.rclone, davfs) and the desktop's
// gvfs mounts (GvfsMounts), which the kernel shows only as their one FUSE
// mount. The list is read at creation, after every change of the mount table
// (MountEvents) or of the gvfs mounts, and whenever refreshNetworkVolumes()
// is called. Lookups answer from that list: string comparisons over a short
// copy; the disk is touched only when a path differs from a mount point in
// letter case alone, and then once per path between two refreshes.
//
// Shares that were listed at one refresh and missing at a later one are kept
// in `gone` by mount point until a share is mounted there again, so a pane
// whose share has just gone still learns what it was and how to reach it.
//
// Safe on any thread: one mutex guards `current`, `gone` and `spellings` and
// is never held while the mount table is read or a path is resolved.

#include "core/platform/GvfsMounts.h"
#include "core/platform/MountTable.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <mutex>
#include <optional>

class NetworkVolumes {
public:
    // One mounted network share.
    struct Share {
        QUrl mountPoint;
        // As the system gives it: "//host/share" (cifs), "host:/path" (nfs),
        // "user@host:path" (sshfs), the web address (davfs), the root address
        // of a gvfs mount ("dav://user@host:8080/dav/").
        QString source;
        // The Linux name: "cifs", "nfs4", "fuse.sshfs", "fuse.gvfsd-fuse" ...
        QString fileSystem;
        std::optional<QString> host;
        std::optional<QString> account;

        bool operator==(const Share&) const = default;

        // The mount point's path.
        QString id() const;
        // The address that mounts the share again: smb: + source for cifs and
        // smb3, nfs://host/export for nfs, the http(s) address for davfs and
        // gvfs dav/davs, the root address of gvfs smb, afp and nfs; none for
        // anything else.
        std::optional<QUrl> serverURL() const;
        // "SMB", "NFS", "WebDAV", "AFP"; any other kind in upper case.
        QString kindLabel() const;
        // "account@host", or the host alone; none without a host.
        std::optional<QString> hostLabel() const;
    };

    struct MountSource {
        std::optional<QString> host;
        std::optional<QString> account;
        bool operator==(const MountSource&) const = default;
    };

    // Where the record reads mounts and resolves paths; tests give their own.
    struct Sources {
        std::function<QList<MountEntry>()> mounts;
        // Asked only while a gvfs FUSE mount is in the table.
        std::function<QList<GvfsMount>(const QList<MountEntry>& mounts)> gvfsMounts;
        std::function<QString(const QString& path)> canonicalPath;
    };
    static Sources systemSources();

    // Reads the sources once.
    explicit NetworkVolumes(Sources sources);

    // The process's record, made on first use (on the GUI thread: it follows
    // MountEvents::shared() and the gvfs mounts from then on).
    static NetworkVolumes& shared();

    // Reads the mount table and the gvfs mounts again.
    void refreshNetworkVolumes();

    // Keeps the network shares among these entries, which the mount table
    // no longer holds, among the gone ones (MountEvents tells them, so a
    // share mounted and unmounted between two refreshes is known too).
    void noteUnmounted(const QList<MountEntry>& unmounted);

    // The shares of the last refresh, in mount-table order, gvfs mounts last.
    QList<Share> shares() const;
    // Shares that went away, by mount-point path.
    QHash<QString, Share> goneShares() const;

    bool isOnShare(const QUrl& url) const;
    // The current share whose mount point is the folder or one of its ancestors.
    std::optional<Share> shareContaining(const QUrl& url) const;
    // The folder is the mount point of a current share.
    bool isMountPoint(const QUrl& url) const;
    // The share, current or gone, mounted exactly at the folder (as given,
    // then as the system resolves it).
    std::optional<Share> share(const QUrl& mountedAt) const;

    // The cached canonical form of a path.
    QString canonicalPath(const QString& of) const;

    // The mount point of a share mounted now that serves the server address:
    // same host (ignoring case) and the address's path equal to or below the
    // share's reconnect path (ignoring case; an address without a path takes
    // the first share of the host). Scheme, port and user are not compared.
    // Reads the mounts afresh.
    static std::optional<QUrl> mountedVolume(const QUrl& server);
    static std::optional<QUrl> mountedVolume(const QUrl& server, const QList<Share>& shares);

    // Host and account of a mount source.
    static MountSource parseMountSource(const QString& source, const QString& fileSystem);
    // The shares among kernel mounts and gvfs mounts, in that order.
    static QList<Share> sharesOf(const QList<MountEntry>& mounts, const QList<GvfsMount>& gvfsMounts);
    static bool isNetworkFileSystem(const QByteArray& type);

private:
    // The hint that letter case hides a match: some mount point equals the
    // path, or starts it followed by "/", ignoring case.
    static bool hasCaseHint(const QString& path, const QList<Share>& shares);
    QList<Share> currentCopy() const;

    Sources sources_;
    mutable std::mutex lock_;
    QList<Share> current_;
    QHash<QString, Share> gone_;
    mutable QHash<QString, QString> spellings_;
};
