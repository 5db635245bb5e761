#include "network/NetworkVolumes.h"

#include "platform/AppPaths.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(NetworkVolumesTest, TheInnermostMountDecides)
{
    const QList<MountEntry> mounts = MountTable::parse(
        "20 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
        "31 20 0:41 / /mnt/share rw,relatime - cifs //server/share rw\n"
        "32 20 0:42 / /home/u/nfs rw,relatime - nfs4 server:/export rw\n"
        "33 32 8:17 / /home/u/nfs/local rw,relatime - ext4 /dev/sdb1 rw\n"
        "34 20 0:43 / /run/user/1000/gvfs rw,nosuid - fuse.gvfsd-fuse gvfsd-fuse rw\n"
        "35 20 0:44 / /home/u/remote\\040box rw - fuse.sshfs u@box: rw\n"
        "36 20 0:45 / /srv/over rw - nfs server:/a rw\n"
        "37 20 8:33 / /srv/over rw - ext4 /dev/sdc1 rw\n");
    const struct {
        QByteArray path;
        bool onShare;
    } cases[] = {
        {"/mnt/share", true},
        {"/mnt/share/folder/file", true},
        {"/mnt/shared", false},
        {"/home/u/nfs/a", true},
        {"/home/u/nfs/local/a", false},
        {"/run/user/1000/gvfs/smb-share:server=x,share=y/f", true},
        {"/home/u/remote box/x", true},
        {"/home/u", false},
        {"/srv/over/x", false}, // a local disk mounted over the share hides it
        {"/", false},
    };
    for (const auto& row : cases)
        EXPECT_EQ(NetworkVolumes::isOnShare(row.path, mounts), row.onShare) << row.path.constData();

    for (const char* type : {"cifs", "smb3", "nfs", "nfs4", "ceph", "fuse.sshfs", "fuse.rclone", "davfs", "fuse.gvfsd-fuse"})
        EXPECT_TRUE(NetworkVolumes::isNetworkFileSystem(type)) << type;
    for (const char* type : {"ext4", "tmpfs", "fuse", "fuse.portal", "overlay", ""})
        EXPECT_FALSE(NetworkVolumes::isNetworkFileSystem(type)) << type;
}

TEST(NetworkVolumesTest, LocalFoldersAreNotOnAShare)
{
    EXPECT_FALSE(NetworkVolumes::shared().isOnShare(QUrl::fromLocalFile(AppPaths::home())));
    EXPECT_FALSE(NetworkVolumes::shared().isOnShare(QUrl(u"smb://server/share"_s)));
}
