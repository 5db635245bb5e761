#include "NetworkVolumes.h"

#include "filemodel/StandardizedURL.h"
#include "platform/BytePath.h"
#include "platform/FileOps.h"
#include "platform/LocalURL.h"
#include "platform/MountEvents.h"

NetworkVolumes& NetworkVolumes::shared()
{
    static NetworkVolumes* instance = [] {
        auto* made = new NetworkVolumes;
        MountEvents& events = MountEvents::shared();
        QObject::connect(&events, &MountEvents::mountsChanged, &events,
                         [made](const QList<MountEntry>&, const QList<MountEntry>& unmounted) {
                             made->noteUnmounted(unmounted);
                         });
        return made;
    }();
    return *instance;
}

std::optional<NetworkVolumes::Share> NetworkVolumes::Share::from(const MountEntry& entry)
{
    if (!isNetworkFileSystem(entry.fileSystemType))
        return std::nullopt;
    Share share;
    share.mountPoint = LocalURL::fromPath(entry.mountPoint);
    share.source = QString::fromUtf8(entry.source);
    share.fileSystem = QString::fromUtf8(entry.fileSystemType);
    const QString& source = share.source;
    if (share.fileSystem == u"cifs" || share.fileSystem == u"smb3") {
        if (source.startsWith(u"//")) {
            const QString host = source.mid(2).section(u'/', 0, 0);
            if (!host.isEmpty())
                share.host = host;
        }
    } else if (share.fileSystem.startsWith(u"nfs")) {
        const qsizetype colon = source.indexOf(u':');
        if (colon > 0)
            share.host = source.left(colon);
    } else if (share.fileSystem == u"fuse.sshfs") {
        const qsizetype colon = source.indexOf(u':');
        const QString login = colon >= 0 ? source.left(colon) : source;
        const qsizetype at = login.lastIndexOf(u'@');
        if (at > 0)
            share.account = login.left(at);
        if (!login.mid(at + 1).isEmpty())
            share.host = login.mid(at + 1);
    }
    return share;
}

std::optional<QUrl> NetworkVolumes::Share::serverURL() const
{
    if (!host)
        return std::nullopt;
    QUrl url;
    url.setHost(*host);
    if (fileSystem == u"cifs" || fileSystem == u"smb3") {
        url.setScheme(QStringLiteral("smb"));
        url.setPath(u'/' + source.mid(2 + host->size() + 1));
    } else if (fileSystem.startsWith(u"nfs")) {
        url.setScheme(QStringLiteral("nfs"));
        QString path = source.mid(source.indexOf(u':') + 1);
        url.setPath(path.startsWith(u'/') ? path : u'/' + path);
    } else if (fileSystem == u"fuse.sshfs") {
        url.setScheme(QStringLiteral("sftp"));
        if (account)
            url.setUserName(*account);
        const qsizetype colon = source.indexOf(u':');
        const QString path = colon >= 0 ? source.mid(colon + 1) : QString();
        url.setPath(path.startsWith(u'/') ? path : u'/' + path);
    } else {
        return std::nullopt;
    }
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<NetworkVolumes::Share> NetworkVolumes::share(const QUrl& mountedAt) const
{
    if (!mountedAt.isLocalFile())
        return std::nullopt;
    const QByteArray standardized = FileOps::encodePath(StandardizedURL::path(mountedAt));
    const QByteArray resolved = FileOps::canonicalPath(standardized);
    const auto matches = [&](const QByteArray& mountPoint) {
        return mountPoint == standardized || mountPoint == resolved;
    };
    for (const MountEntry& entry : MountTable::current())
        if (matches(entry.mountPoint))
            if (std::optional<Share> found = Share::from(entry))
                return found;
    std::lock_guard guard(lock_);
    for (const Share& share : gone_)
        if (matches(LocalURL::path(share.mountPoint)))
            return share;
    return std::nullopt;
}

void NetworkVolumes::noteUnmounted(const QList<MountEntry>& unmounted)
{
    QList<Share> gone;
    for (const MountEntry& entry : unmounted)
        if (std::optional<Share> share = Share::from(entry))
            gone.append(*share);
    std::lock_guard guard(lock_);
    gone_ = gone;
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

bool NetworkVolumes::isMountPoint(const QUrl& url) const
{
    if (!url.isLocalFile())
        return false;
    const QString path = StandardizedURL::path(url);
    for (const MountEntry& entry : MountTable::current())
        if (isNetworkFileSystem(entry.fileSystemType)
            && FileOps::decodePath(entry.mountPoint).compare(path, Qt::CaseInsensitive) == 0)
            return true;
    return false;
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
