/*
 * Remembers the mount points a set of URLs lies on and tells which is no longer mounted. The
 * constructor looks the volumes up once; goneVolume() then tests those stored roots, because a
 * lookup after a volume has vanished could find the mount above it instead.
 */
#include "VolumeWatch.h"

#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/platform/MountTable.h"

#include <QDir>

VolumeWatch::VolumeWatch(const QList<QUrl>& urls, MountedTest isMounted) : isMounted(std::move(isMounted))
{
    for (const QUrl& url : urls) {
        const std::optional<QUrl> volume = volumeURL(url);
        // The root volume is not watched, nor is a URL whose volume cannot be determined.
        if (!volume || volume->toLocalFile() == QLatin1String("/"))
            continue;
        if (!mountPoints.contains(*volume))
            mountPoints.append(*volume);
    }
}

std::optional<QUrl> VolumeWatch::goneVolume() const
{
    for (const QUrl& root : mountPoints)
        if (!isMounted(root))
            return root;
    return std::nullopt;
}

bool VolumeWatch::isMountPoint(const QUrl& volumeRoot)
{
    if (!volumeRoot.isLocalFile())
        return false;
    return MountTable::isMountPoint(LocalURL::path(volumeRoot));
}

std::optional<QUrl> VolumeWatch::volumeURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = QDir::cleanPath(url.toLocalFile());
    if (!QDir::isAbsolutePath(path))
        return std::nullopt;
    const QByteArray bytes = FileOps::encodePath(path);
    if (const std::optional<MountEntry> mount = MountTable::mountOf(bytes))
        return QUrl::fromLocalFile(QDir::cleanPath(FileOps::decodePath(mount->mountPoint)));
    // The mount table does not list the item's mount (a chroot whose root is
    // a plain folder, some containers): its volume begins at the highest
    // folder above it on the same mount.
    const auto item = FileStat::of(bytes);
    if (!item)
        return std::nullopt;
    QByteArray top = bytes;
    // top moves up only after the parent proved to be on the item's mount. For "/srv/data/x" with
    // "/srv" on another mount, the climb stops at "/srv/data"; otherwise it ends at "/".
    while (top != "/") {
        const QByteArray up = BytePath::parent(top);
        const auto above = FileStat::of(up, true);
        if (!above || !above->sameMount(*item))
            break;
        top = up;
    }
    return QUrl::fromLocalFile(QDir::cleanPath(FileOps::decodePath(top)));
}
