/*
 * Checks how VolumeWatch finds the volume an item lies on, which volumes it watches and how it
 * reports one that has gone. The first tests ask the running system, one puts a lambda in place of
 * the mount check, and the last two change mounts inside a private mount namespace, skipping where
 * the system refuses that. The final test also changes the root folder of the process, which lasts
 * until the process ends, so tests that need the normal file tree must run before it or in another
 * process.
 */
#include "core/transfer/VolumeWatch.h"

#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

TEST(VolumeWatch, MountPointTestFollowsTheMountTable)
{
    // /proc is itself a mount, while /proc/self is a folder inside it. A missing path counts as no
    // mount point, and volumeURL climbs from a nested file up to /proc.
    EXPECT_TRUE(VolumeWatch::isMountPoint(QUrl::fromLocalFile(u"/proc"_s)));
    EXPECT_FALSE(VolumeWatch::isMountPoint(QUrl::fromLocalFile(u"/proc/self"_s)));
    EXPECT_FALSE(VolumeWatch::isMountPoint(QUrl::fromLocalFile(TestHome::path() + u"/missing"_s)));
    EXPECT_EQ(VolumeWatch::volumeURL(QUrl::fromLocalFile(u"/proc/self/status"_s)), QUrl::fromLocalFile(u"/proc"_s));
}

TEST(VolumeWatch, ItemsOnTheStartupVolumeAreNotWatched)
{
    const QString home = TestHome::path();
    const std::optional<QUrl> homeVolume = VolumeWatch::volumeURL(QUrl::fromLocalFile(home));
    ASSERT_TRUE(homeVolume);
    // With the test home on a mount of its own there would be a volume to watch, and the empty
    // list expected below would not hold.
    if (homeVolume->toLocalFile() != u"/"_s)
        GTEST_SKIP() << "the test home is not on the startup volume";
    const VolumeWatch watch({QUrl::fromLocalFile(home), QUrl::fromLocalFile(home + u"/missing"_s)});
    EXPECT_TRUE(watch.mountPoints.isEmpty());
    EXPECT_EQ(watch.goneVolume(), std::nullopt);
}

TEST(VolumeWatch, GoneVolumeIsTheFirstUnmountedInOrder)
{
    QStringList asked;
    // No items are given, as the mount points are filled in by hand below. The lambda answers
    // whether a volume is still mounted: /a is, /b and /c are not.
    VolumeWatch watch({}, [&](const QUrl& root) {
        asked.append(root.toLocalFile());
        return root.toLocalFile() != u"/b"_s && root.toLocalFile() != u"/c"_s;
    });
    watch.mountPoints = {QUrl::fromLocalFile(u"/a"_s), QUrl::fromLocalFile(u"/b"_s), QUrl::fromLocalFile(u"/c"_s)};
    // The search stops at the first volume that is gone: /b is returned and /c is never asked
    // about.
    EXPECT_EQ(watch.goneVolume(), QUrl::fromLocalFile(u"/b"_s));
    EXPECT_EQ(asked, (QStringList{u"/a"_s, u"/b"_s}));
}

// Mounts a real file system in a private mount namespace of this test process
// (the namespace stays with the process; nothing else mounts there), watches
// two items on it, unmounts it.
TEST(VolumeWatch, SeesARealVolumeGoAway)
{
    // Making the mounts private, for the whole tree, keeps the mounts below from spreading to the
    // rest of the system. Both calls need privileges, hence a skip rather than a failure.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace here: " << strerror(errno);
    // The Linux mount table writes a space in a path as \040, so this name also covers an escaped
    // mount path.
    const QString volume = TestHome::makeScratchFolder(u"Backup Disk"_s);
    ASSERT_EQ(::mount("none", QFile::encodeName(volume).constData(), "tmpfs", 0, "size=1m"), 0) << strerror(errno);
    QDir(volume).mkpath(u"Photos"_s);
    QFile(volume + u"/Photos/a.jpg"_s).open(QIODevice::WriteOnly);

    // Two items on the same volume give one entry, and the test home adds none, which needs it to
    // lie on the startup volume.
    const VolumeWatch watch({QUrl::fromLocalFile(volume + u"/Photos/a.jpg"_s), QUrl::fromLocalFile(volume + u"/Photos"_s),
                             QUrl::fromLocalFile(TestHome::path())});
    ASSERT_EQ(watch.mountPoints, QList<QUrl>{QUrl::fromLocalFile(volume)});
    EXPECT_EQ(watch.goneVolume(), std::nullopt);

    // MNT_DETACH takes the mount out of the tree at once, even if something still uses it. The
    // plain folder remains at that path, so its mere existence says nothing about the volume.
    ASSERT_EQ(::umount2(QFile::encodeName(volume).constData(), MNT_DETACH), 0) << strerror(errno);
    EXPECT_EQ(watch.goneVolume(), QUrl::fromLocalFile(volume));
}

// Inside a chroot whose root is a plain folder the mount table lists no "/":
// an item's volume is then the highest folder above it on the same mount.
TEST(VolumeWatch, AChrootWithoutItsRootInTheMountTable)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace here: " << strerror(errno);
    const QByteArray root = QFile::encodeName(TestHome::makeScratchFolder(u"chroot"_s));
    // mkdir makes one level at a time, so /data has to come before /data/inner.
    for (const char* folder : {"/proc", "/data", "/data/inner"})
        ASSERT_EQ(::mkdir(QByteArray(root + folder).constData(), 0755), 0);
    QFile(QFile::decodeName(root) + u"/data/inner/file"_s).open(QIODevice::WriteOnly);
    // The new root needs its own /proc, because the mount table is read through it after the
    // chroot.
    ASSERT_EQ(::mount("proc", QByteArray(root + "/proc").constData(), "proc", 0, nullptr), 0) << strerror(errno);
    ASSERT_EQ(::chroot(root.constData()), 0) << strerror(errno);
    // chroot leaves the working directory where it was, outside the new root, until this call
    // moves it.
    ASSERT_EQ(::chdir("/"), 0);

    EXPECT_EQ(VolumeWatch::volumeURL(QUrl::fromLocalFile(u"/data/inner/file"_s)), QUrl::fromLocalFile(u"/"_s));
    EXPECT_EQ(VolumeWatch::volumeURL(QUrl::fromLocalFile(u"/proc/self/status"_s)), QUrl::fromLocalFile(u"/proc"_s));
    // An item that does not exist has no volume, rather than that of its nearest existing parent.
    EXPECT_EQ(VolumeWatch::volumeURL(QUrl::fromLocalFile(u"/data/missing"_s)), std::nullopt);
    const VolumeWatch watch({QUrl::fromLocalFile(u"/data/inner/file"_s), QUrl::fromLocalFile(u"/data"_s)});
    // Both items belong to "/", which is not watched even when the mount table has no entry for
    // it.
    EXPECT_TRUE(watch.mountPoints.isEmpty());
}
