/*
 * Checks how NetworkVolumes turns a mount table into a list of shares and answers questions about
 * paths. Most tests build it over FakeSystem, whose three callbacks supply the mounts, the gvfs
 * mounts and the canonical paths. Changing the fake's lists has no effect on the record until
 * refreshNetworkVolumes reads them again, so tests change first and refresh second. Parsing,
 * labels and volume matching are checked on plain values, and one test asks the real system.
 */
#include "core/network/NetworkVolumes.h"

#include "core/platform/AppPaths.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Lines in the layout of /proc/self/mountinfo: the mount point is the fifth field, and the file
// system type and source follow the lone dash. \040 is the kernel's octal escape for a space.
// /srv/over is there twice, first as nfs and then as ext4, so the later local mount covers the
// share.
const QByteArray kernelTable = "20 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                               "31 20 0:41 / /mnt/Share rw,relatime - cifs //server/share rw\n"
                               "32 20 0:42 / /home/u/nfs rw,relatime - nfs4 server:/export rw\n"
                               "34 20 0:43 / /run/user/1000/gvfs rw,nosuid - fuse.gvfsd-fuse gvfsd-fuse rw\n"
                               "35 20 0:44 / /home/u/remote\\040box rw - fuse.sshfs u@box: rw\n"
                               "36 20 0:45 / /srv/over rw - nfs server:/a rw\n"
                               "37 20 8:33 / /srv/over rw - ext4 /dev/sdc1 rw\n"
                               "38 20 0:46 / /media/usb rw - vfat /dev/sdd1 rw\n";

// Lies below the gvfs mount point of the table above, as gvfs keeps each of its mounts in a folder
// there.
const QByteArray davFolder = "/run/user/1000/gvfs/dav:host=127.0.0.1,port=8080,ssl=false,user=ann,prefix=%2Fdav";

// A record over a fixed table whose canonical paths come from a map and are counted.
struct FakeSystem {
    QList<MountEntry> mounts = MountTable::parse(kernelTable);
    QList<GvfsMount> gvfs = {{davFolder, u"dav://ann@127.0.0.1:8080/dav/"_s}};
    QHash<QString, QString> canonical;
    // Counts calls for a canonical path, so a test can tell a cached answer from a computed one.
    int resolved = 0;

    // The callbacks hold this object's address and read its fields when called. It must therefore
    // outlive the NetworkVolumes built from it, which the tests get by declaring it first.
    NetworkVolumes::Sources sources()
    {
        return {[this] { return mounts; }, [this](const QList<MountEntry>&) { return gvfs; },
                [this](const QString& path) {
                    ++resolved;
                    return canonical.value(path, path);
                }};
    }
};

QUrl file(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

} // namespace

TEST(NetworkVolumesTest, MountSourcesGiveHostAndAccount)
{
    // The account is what remains of the part before the @ once a domain up to the semicolon and a
    // password after the colon are cut off: DOM;ann:secret gives ann. An empty account counts as
    // none, as with :pw@host. Percent escapes are decoded in host and account, and extra slashes
    // are skipped.
    const struct {
        QString source;
        QString fileSystem;
        std::optional<QString> host;
        std::optional<QString> account;
    } cases[] = {
        {u"//server/share"_s, u"cifs"_s, u"server"_s, std::nullopt},
        {u"//DOM;ann:secret@nas/media"_s, u"cifs"_s, u"nas"_s, u"ann"_s},
        {u"//j%20doe@file%2Dserver/x"_s, u"cifs"_s, u"file-server"_s, u"j doe"_s},
        {u"//:pw@host/x"_s, u"cifs"_s, u"host"_s, std::nullopt},
        {u"////host//share"_s, u"cifs"_s, u"host"_s, std::nullopt},
        {u"server:/export/home"_s, u"nfs4"_s, u"server"_s, std::nullopt},
        {u"ann@box:work/site"_s, u"fuse.sshfs"_s, u"box"_s, u"ann"_s},
        {u"https://bob@dav.example.com/remote.php/dav"_s, u"davfs"_s, u"dav.example.com"_s, u"bob"_s},
        {u"dav://ann@127.0.0.1:8080/dav/"_s, u"fuse.gvfsd-fuse"_s, u"127.0.0.1"_s, u"ann"_s},
        {u"smb://nas/photos/"_s, u"fuse.gvfsd-fuse"_s, u"nas"_s, std::nullopt},
        {u"gvfsd-fuse"_s, u"fuse.gvfsd-fuse"_s, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        const NetworkVolumes::MountSource parsed = NetworkVolumes::parseMountSource(c.source, c.fileSystem);
        EXPECT_EQ(parsed.host, c.host);
        EXPECT_EQ(parsed.account, c.account);
    }
}

TEST(NetworkVolumesTest, LabelsAndReconnectAddressesFollowTheKind)
{
    // For gvfs mounts the label follows the scheme of the source, since the file system type is
    // the same for all of them. dav becomes http and davs becomes https in the reconnect address.
    // An NFS source without a colon has no host to split off, so it has no address. Types without
    // a label of their own show their name in capitals.
    const struct {
        QString fileSystem;
        QString source;
        QString kind;
        std::optional<QUrl> server;
    } cases[] = {
        {u"cifs"_s, u"//fileserver/projects"_s, u"SMB"_s, QUrl(u"smb://fileserver/projects"_s)},
        {u"smb3"_s, u"//nas/media/films"_s, u"SMB"_s, QUrl(u"smb://nas/media/films"_s)},
        {u"nfs"_s, u"server:/export/home"_s, u"NFS"_s, QUrl(u"nfs://server/export/home"_s)},
        {u"nfs4"_s, u"10.0.0.2:/data"_s, u"NFS"_s, QUrl(u"nfs://10.0.0.2/data"_s)},
        {u"nfs"_s, u"no-colon"_s, u"NFS"_s, std::nullopt},
        {u"davfs"_s, u"https://dav.example.com/files"_s, u"WebDAV"_s, QUrl(u"https://dav.example.com/files"_s)},
        {u"fuse.gvfsd-fuse"_s, u"dav://ann@127.0.0.1:8080/dav/"_s, u"WebDAV"_s,
         QUrl(u"http://ann@127.0.0.1:8080/dav/"_s)},
        {u"fuse.gvfsd-fuse"_s, u"davs://h/x"_s, u"WebDAV"_s, QUrl(u"https://h/x"_s)},
        {u"fuse.gvfsd-fuse"_s, u"smb://nas/photos/"_s, u"SMB"_s, QUrl(u"smb://nas/photos/"_s)},
        {u"fuse.gvfsd-fuse"_s, u"afp://mac.local/Public/"_s, u"AFP"_s, QUrl(u"afp://mac.local/Public/"_s)},
        {u"fuse.gvfsd-fuse"_s, u"sftp://ann@box/"_s, u"SFTP"_s, std::nullopt},
        {u"fuse.sshfs"_s, u"ann@box:work"_s, u"FUSE.SSHFS"_s, std::nullopt},
        {u"ceph"_s, u"10.0.0.1:/"_s, u"CEPH"_s, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        NetworkVolumes::Share share;
        share.fileSystem = c.fileSystem;
        share.source = c.source;
        EXPECT_EQ(share.kindLabel(), c.kind);
        EXPECT_EQ(share.serverURL(), c.server);
    }

    // A fresh share has no host and so no label; the account is put in front of the host once both
    // are known.
    NetworkVolumes::Share share;
    EXPECT_EQ(share.hostLabel(), std::nullopt);
    share.host = u"nas"_s;
    EXPECT_EQ(share.hostLabel(), u"nas"_s);
    share.account = u"ann"_s;
    EXPECT_EQ(share.hostLabel(), u"ann@nas"_s);
}

TEST(NetworkVolumesTest, SharesComeFromNetworkMountsAndGvfs)
{
    // No refresh is called before the first question, so the new object must read its sources by
    // itself.
    FakeSystem system;
    NetworkVolumes volumes(system.sources());
    QStringList ids;
    for (const NetworkVolumes::Share& share : volumes.shares())
        ids.append(share.id());
    // Local disks, the gvfs FUSE mount itself and a share hidden by a later mount are left out.
    EXPECT_EQ(ids, (QStringList{u"/mnt/Share"_s, u"/home/u/nfs"_s, u"/home/u/remote box"_s, QString::fromUtf8(davFolder)}));
    // The gvfs share comes after the kernel's mounts, which is why the last entry is the dav one.
    EXPECT_EQ(volumes.shares().last().hostLabel(), u"ann@127.0.0.1"_s);

    // The fake still offers its gvfs entry after this. The count falls from four to three only if
    // the missing FUSE mount keeps that callback from being used.
    system.mounts.removeIf([](const MountEntry& entry) { return entry.fileSystemType == "fuse.gvfsd-fuse"; });
    volumes.refreshNetworkVolumes();
    EXPECT_EQ(volumes.shares().size(), 3) << "without the gvfs FUSE mount gvfs is not asked";
}

TEST(NetworkVolumesTest, ContainmentAndTheCaseHint)
{
    FakeSystem system;
    // These two entries play a file system that ignores case. Paths not in the map resolve to
    // themselves, as /mnt/share/other does below.
    system.canonical.insert(u"/mnt/share/docs"_s, u"/mnt/Share/docs"_s);
    system.canonical.insert(u"/MNT/SHARE"_s, u"/mnt/Share"_s);
    NetworkVolumes volumes(system.sources());
    // The count tells how a row was decided. Dots and trailing slashes are cleaned from the text
    // alone, so /mnt/Share/./a/../ costs nothing. /mnt/Shared is no match even with case ignored,
    // because the next character is not a slash, and it costs nothing either. A canonical path is
    // computed for the rows that lie on or below a share once case is ignored, unless the text
    // already equals the mount point.
    const struct {
        QString path;
        bool onShare;
        bool mountPoint;
        int resolves; // canonical paths computed for this row: at most once
    } cases[] = {
        {u"/mnt/Share"_s, true, true, 0},
        {u"/mnt/Share/folder/file"_s, true, false, 1}, // a mount point in other case?
        {u"/mnt/Share/./a/../"_s, true, true, 0},
        {u"/mnt/Shared"_s, false, false, 0},
        {u"/mnt/share/docs"_s, true, false, 1},      // found through its canonical form
        {u"/MNT/SHARE"_s, true, true, 1},            // the same for the mount point
        {u"/mnt/share/other"_s, false, false, 1},    // canonical form equals the path
        {u"/home/u/remote box/x"_s, true, false, 1},
        {QString::fromUtf8(davFolder) + u"/f"_s, true, false, 1},
        {u"/run/user/1000/gvfs/mtp:host=phone/f"_s, false, false, 0},
        {u"/srv/over/x"_s, false, false, 0},
        {u"/media/usb"_s, false, false, 0},
        {u"/"_s, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Two questions are asked per row and at most one path is resolved. The rows that expect a
        // resolve all use different paths, so an answer cached by an earlier row cannot lower
        // their count.
        const int before = system.resolved;
        EXPECT_EQ(volumes.isOnShare(file(c.path)), c.onShare);
        EXPECT_EQ(volumes.isMountPoint(file(c.path)), c.mountPoint);
        EXPECT_EQ(system.resolved - before, c.resolves) << "the second lookup answers from the cache";
    }
    // Only local file addresses can lie on a share, even when the address names the server of a
    // mounted one.
    EXPECT_FALSE(volumes.isOnShare(QUrl(u"smb://server/share"_s)));

    // The table above has already resolved this path, so a count of 1 can only come from an
    // emptied cache.
    const int before = system.resolved;
    volumes.refreshNetworkVolumes();
    volumes.isOnShare(file(u"/mnt/share/docs"_s));
    EXPECT_EQ(system.resolved - before, 1) << "a refresh forgets the spellings";
}

TEST(NetworkVolumesTest, ASharesMountPointIsFoundAfterItWentAway)
{
    FakeSystem system;
    NetworkVolumes volumes(system.sources());
    // The full table is kept so that the share can come back later in the test.
    const QList<MountEntry> all = system.mounts;
    // Taking out the cifs line is what an unmount looks like: the next refresh finds a share in
    // its old record that the new table lacks.
    system.mounts.removeIf([](const MountEntry& entry) { return entry.fileSystemType == "cifs"; });
    volumes.refreshNetworkVolumes();

    EXPECT_FALSE(volumes.isOnShare(file(u"/mnt/Share/a"_s)));
    // The path is cleaned before it is compared, so the dot and the trailing slash do not hide the
    // remembered mount point.
    std::optional<NetworkVolumes::Share> share = volumes.share(file(u"/mnt/./Share/"_s));
    ASSERT_TRUE(share.has_value());
    EXPECT_EQ(share->serverURL(), QUrl(u"smb://server/share"_s));
    EXPECT_FALSE(volumes.share(file(u"/mnt/Share/sub"_s))) << "only the mount point itself";
    EXPECT_TRUE(volumes.goneShares().contains(u"/mnt/Share"_s));

    // By now the previous record has no cifs share either, so this refresh sees no loss. The gone
    // entry must survive without being found again.
    volumes.refreshNetworkVolumes();
    EXPECT_TRUE(volumes.share(file(u"/mnt/Share"_s))) << "gone entries stay until mounted again";

    // Once the path is mounted again it moves back to the live shares and must leave the gone
    // ones, or it would be reported as both.
    system.mounts = all;
    volumes.refreshNetworkVolumes();
    EXPECT_FALSE(volumes.goneShares().contains(u"/mnt/Share"_s));
    EXPECT_TRUE(volumes.isMountPoint(file(u"/mnt/Share"_s)));

    // The four are the three network mounts and the dav folder, which goes with the gvfs FUSE
    // mount.
    system.mounts.clear();
    volumes.refreshNetworkVolumes();
    EXPECT_TRUE(volumes.shares().isEmpty());
    EXPECT_EQ(volumes.goneShares().size(), 4) << "no table: every share is gone";
}

TEST(NetworkVolumesTest, MountedVolumeMatchesHostAndSharePath)
{
    FakeSystem system;
    // Two shares of one server, spelled NAS and nas, make the order of the list matter: an address
    // without a share name gets the first one, /mnt/media.
    system.mounts = MountTable::parse("20 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                      "30 20 0:40 / /mnt/media rw - cifs //NAS/Media rw\n"
                                      "31 20 0:41 / /mnt/photos rw - cifs //nas/photos rw\n"
                                      "32 20 0:42 / /mnt/box rw - fuse.sshfs u@box:/ rw\n"
                                      "33 20 0:43 / /run/g rw - fuse.gvfsd-fuse gvfsd-fuse rw\n");
    system.gvfs = {{"/run/g/dav", u"dav://ann@127.0.0.1:8080/dav/"_s}};
    // The list is a copy, so it stays usable after the temporary object it came from is gone.
    const QList<NetworkVolumes::Share> shares = NetworkVolumes(system.sources()).shares();
    const struct {
        QString server;
        std::optional<QString> mountPoint;
    } cases[] = {
        {u"smb://nas"_s, u"/mnt/media"_s},
        {u"smb://nas/"_s, u"/mnt/media"_s},
        {u"smb://nas/photos"_s, u"/mnt/photos"_s},
        {u"afp://NAS/Photos/2024/"_s, u"/mnt/photos"_s}, // scheme and case are not compared
        {u"smb://nas/photosbook"_s, std::nullopt},
        {u"smb://other/media"_s, std::nullopt},
        {u"sftp://box/"_s, std::nullopt}, // no reconnect address
        {u"http://127.0.0.1:8080/dav/"_s, u"/run/g/dav"_s},
        {u"https://other@127.0.0.1/dav/sub"_s, u"/run/g/dav"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server.toStdString());
        const std::optional<QUrl> found = NetworkVolumes::mountedVolume(QUrl(c.server), shares);
        // The address found is turned into a local path, and no result stays no result, so one
        // comparison covers both outcomes.
        EXPECT_EQ(found ? std::optional(found->toLocalFile()) : std::nullopt, c.mountPoint);
    }
}

TEST(NetworkVolumesTest, LocalFoldersAreNotOnAShare)
{
    // Here the real mount table answers, so the test expects the home folder and the root to be on
    // local file systems.
    EXPECT_FALSE(NetworkVolumes::shared().isOnShare(QUrl::fromLocalFile(AppPaths::home())));
    EXPECT_FALSE(NetworkVolumes::shared().isMountPoint(QUrl::fromLocalFile(u"/"_s)));
}

TEST(NetworkVolumesTest, UnmountedEntriesJoinTheGoneShares)
{
    FakeSystem system;
    NetworkVolumes volumes(system.sources());
    // The two entries are the two cases: /mnt/brief is in no table the record has read, and
    // /mnt/Share still is in the latest one.
    const QList<MountEntry> told = MountTable::parse("40 20 0:50 / /mnt/brief rw - cifs //srv/brief rw\n"
                                                     "31 20 0:41 / /mnt/Share rw - cifs //server/share rw\n");
    // No refresh follows, so the gone share must be built from the entries passed in, and what is
    // still listed is judged by the record as it stands.
    volumes.noteUnmounted(told);
    EXPECT_EQ(volumes.share(file(u"/mnt/brief"_s))->serverURL(), QUrl(u"smb://srv/brief"_s))
        << "a share never seen by a refresh";
    EXPECT_FALSE(volumes.goneShares().contains(u"/mnt/Share"_s)) << "a share still listed is not gone";
}
