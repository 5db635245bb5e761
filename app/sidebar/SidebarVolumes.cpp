// The sidebar's volumes on the desktop: the root file system, the mounts
// GIO's volume monitor shows (disks, the desktop's network mounts) and the
// network shares mounted otherwise (sshfs, cifs, nfs ... anywhere).
#include "SidebarModel.h"

#include "app/localization/Localization.h"
#include "core/network/NetworkVolumes.h"
#include "core/platform/GvfsMounts.h"
#include "core/platform/MountTable.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSysInfo>

#include <gio/gio.h>

using namespace Qt::StringLiterals;

namespace {

// The label of the root file system's device, from /dev/disk/by-label.
QString rootFileSystemLabel()
{
    QByteArray device;
    // No break at the first match: when "/" appears more than once, the last entry wins, as a
    // later mount covers the earlier one.
    for (const MountEntry& entry : MountTable::current())
        if (entry.mountPoint == "/")
            device = entry.source;
    // Sources such as "overlay" or "tmpfs" name no device and so have no label; the caller then
    // uses its localized name.
    if (!device.startsWith("/dev/"))
        return {};
    // Both sides are resolved to the real device node, since the mount table may name a link such
    // as one under /dev/mapper.
    const QString resolved = QFileInfo(QFile::decodeName(device)).canonicalFilePath();
    const QDir labels(u"/dev/disk/by-label"_s);
    // The labels are links to block devices, which QDir lists only with the System filter.
    for (const QFileInfo& link : labels.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (link.canonicalFilePath() == resolved) {
            // udev escapes blanks and slashes as \x20 and \x2f.
            QString name = link.fileName();
            QString label;
            for (qsizetype index = 0; index < name.size(); ++index) {
                // Needs four characters from here on. In "My\x20Disk" the escape starts at index
                // 2: 20 is read as hexadecimal 32, a blank, and adding 3 plus the loop's own step
                // continues at "D". Anything that does not parse is kept as written.
                if (name[index] == u'\\' && index + 3 < name.size() && name[index + 1] == u'x') {
                    bool ok = false;
                    const int code = name.mid(index + 2, 2).toInt(&ok, 16);
                    if (ok) {
                        label.append(QChar(code));
                        index += 3;
                        continue;
                    }
                }
                label.append(name[index]);
            }
            return label;
        }
    return {};
}

QList<SidebarModel::Volume> systemSidebarVolumes()
{
    QList<SidebarModel::Volume> volumes;
    // Folders already taken, so that a mount reported by both GIO and NetworkVolumes appears once.
    // The root is entered beforehand because it is added by hand below.
    QSet<QString> listed{u"/"_s};
    SidebarModel::Volume root;
    root.url = QUrl::fromLocalFile(u"/"_s);
    const QString label = rootFileSystemLabel();
    root.name = label.isEmpty() ? localized(u"File System"_s) : label;
    root.isLocal = true;
    root.isRootFileSystem = true;
    volumes.append(root);

    NetworkVolumes& shares = NetworkVolumes::shared();
    // Until the start-up releases GIO's monitor, the kernel's shares alone;
    // the release reloads the volumes.
    GVolumeMonitor* monitor = GvfsMounts::isMonitorHeld() ? nullptr : g_volume_monitor_get();
    GList* mounts = monitor ? g_volume_monitor_get_mounts(monitor) : nullptr;
    // The caller owns the list and a reference to each mount, so the release at the end of the
    // loop body must also run for mounts that are skipped.
    for (GList* item = mounts; item; item = item->next) {
        auto* mount = static_cast<GMount*>(item->data);
        GFile* rootFile = g_mount_get_root(mount);
        char* path = g_file_get_path(rootFile);
        char* uri = g_file_get_uri(rootFile);
        // GIO gives a null path for a mount without a local folder; the empty string then drops it
        // below.
        const QString folder = path ? QFile::decodeName(path) : QString();
        const QString scheme = QUrl(QString::fromUtf8(uri)).scheme().toLower();
        g_free(path);
        g_free(uri);
        g_object_unref(rootFile);
        // A skipped shadowed mount is not entered in listed, so a share at the same folder can
        // still be added afterwards.
        if (!folder.isEmpty() && !g_mount_is_shadowed(mount) && !listed.contains(folder)) {
            listed.insert(folder);
            SidebarModel::Volume volume;
            volume.url = QUrl::fromLocalFile(folder);
            char* name = g_mount_get_name(mount);
            volume.name = QString::fromUtf8(name);
            g_free(name);
            // The scheme covers the desktop's own network mounts; the mount point covers shares
            // that GIO reports as plain file: folders.
            const bool network = GvfsMounts::isNetworkScheme(scheme) || shares.isMountPoint(volume.url);
            volume.isLocal = !network;
            volume.isRootFileSystem = false;
            volume.isEjectable = g_mount_can_eject(mount);
            // Without a drive, isRemovable and isInternal stay absent, and reloadVolumes() files a
            // local mount as external only if it can be ejected.
            if (GDrive* drive = g_mount_get_drive(mount)) {
                volume.isRemovable = g_drive_is_removable(drive) || g_drive_is_media_removable(drive);
                volume.isInternal = !volume.isRemovable.value();
                g_object_unref(drive);
            }
            volumes.append(volume);
        }
        g_object_unref(mount);
    }
    // Frees the list cells only; the mounts were released in the loop.
    g_list_free(mounts);

    for (const NetworkVolumes::Share& share : shares.shares()) {
        const QString folder = share.mountPoint.toLocalFile();
        if (listed.contains(folder))
            continue;
        listed.insert(folder);
        SidebarModel::Volume volume;
        volume.url = share.mountPoint;
        volume.name = QFileInfo(folder).fileName();
        // Enough for reloadVolumes() to place it among the network volumes, which it marks
        // ejectable without looking at isEjectable.
        volume.isLocal = false;
        volumes.append(volume);
    }
    return volumes;
}

} // namespace

SidebarModel::VolumeSource SidebarModel::systemVolumeSource()
{
    VolumeSource source;
    // Nothing is cached here: each reload calls this again and reads the mounts afresh.
    source.volumes = systemSidebarVolumes;
    source.hostName = [] { return QSysInfo::machineHostName(); };
    source.mountedVolume = [](const QUrl& server) { return NetworkVolumes::mountedVolume(server); };
    return source;
}
