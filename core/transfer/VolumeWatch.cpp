#include "VolumeWatch.h"

#include "platform/FileOps.h"
#include "platform/LocalURL.h"
#include "platform/MountTable.h"

#include <QDir>

VolumeWatch::VolumeWatch(const QList<QUrl>& urls, MountedTest isMounted) : isMounted(std::move(isMounted))
{
    for (const QUrl& url : urls) {
        const std::optional<QUrl> volume = volumeURL(url);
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
    const std::optional<MountEntry> mount = MountTable::mountOf(FileOps::encodePath(path));
    if (!mount)
        return std::nullopt;
    return QUrl::fromLocalFile(QDir::cleanPath(FileOps::decodePath(mount->mountPoint)));
}
