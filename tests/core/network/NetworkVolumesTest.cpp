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

TEST(NetworkVolumesTest, ASharesServerURLComesFromItsSource)
{
    const struct {
        QByteArray type;
        QByteArray source;
        std::optional<QString> host;
        std::optional<QString> account;
        std::optional<QUrl> server;
    } cases[] = {
        {"cifs", "//fileserver/projects", u"fileserver"_s, std::nullopt, QUrl(u"smb://fileserver/projects"_s)},
        {"smb3", "//nas/media/films", u"nas"_s, std::nullopt, QUrl(u"smb://nas/media/films"_s)},
        {"nfs", "server:/export/home", u"server"_s, std::nullopt, QUrl(u"nfs://server/export/home"_s)},
        {"nfs4", "10.0.0.2:/data", u"10.0.0.2"_s, std::nullopt, QUrl(u"nfs://10.0.0.2/data"_s)},
        {"fuse.sshfs", "ann@box:work/site", u"box"_s, u"ann"_s, QUrl(u"sftp://ann@box/work/site"_s)},
        {"fuse.sshfs", "box:/srv", u"box"_s, std::nullopt, QUrl(u"sftp://box/srv"_s)},
        {"cifs", "not-a-unc-path", std::nullopt, std::nullopt, std::nullopt},
        {"fuse.gvfsd-fuse", "gvfsd-fuse", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        MountEntry entry;
        entry.mountPoint = "/mnt/x";
        entry.fileSystemType = c.type;
        entry.source = c.source;
        const std::optional<NetworkVolumes::Share> share = NetworkVolumes::Share::from(entry);
        ASSERT_TRUE(share.has_value());
        EXPECT_EQ(share->mountPoint, QUrl::fromLocalFile(u"/mnt/x"_s));
        EXPECT_EQ(share->host, c.host);
        EXPECT_EQ(share->account, c.account);
        EXPECT_EQ(share->serverURL(), c.server);
    }
    MountEntry local;
    local.mountPoint = "/media/usb";
    local.fileSystemType = "vfat";
    EXPECT_FALSE(NetworkVolumes::Share::from(local).has_value());
}

TEST(NetworkVolumesTest, ASharesMountPointIsFoundAfterItWentAway)
{
    MountEntry gone;
    gone.mountId = 4242;
    gone.mountPoint = "/mnt/gone-share";
    gone.fileSystemType = "cifs";
    gone.source = "//server/gone";
    NetworkVolumes& volumes = NetworkVolumes::shared();
    EXPECT_FALSE(volumes.share(QUrl::fromLocalFile(u"/mnt/gone-share"_s)));
    volumes.noteUnmounted({gone});
    const std::optional<NetworkVolumes::Share> share = volumes.share(QUrl::fromLocalFile(u"/mnt/./gone-share/"_s));
    ASSERT_TRUE(share.has_value());
    EXPECT_EQ(share->serverURL(), QUrl(u"smb://server/gone"_s));
    EXPECT_FALSE(volumes.share(QUrl::fromLocalFile(u"/mnt/gone-share/sub"_s))) << "only the mount point itself";
    volumes.noteUnmounted({});
    EXPECT_FALSE(volumes.share(QUrl::fromLocalFile(u"/mnt/gone-share"_s))) << "forgotten at the next change";
}
