#include "transfer/FailureKind.h"
#include "transfer/TransferError.h"
#include "transfer/VolumeWatch.h"

#include "platform/MountTable.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <sched.h>
#include <sys/mount.h>

using namespace Qt::StringLiterals;

TEST(FailureKind, ClassifiesPosixErrorNumbers)
{
    struct Case {
        int code;
        FailureKind kind;
    };
    const Case cases[] = {
        {EPERM, FailureKind::permission},   {EACCES, FailureKind::permission},
        {EROFS, FailureKind::permission},   {ENOSPC, FailureKind::noSpace},
        {EDQUOT, FailureKind::noSpace},     {ENAMETOOLONG, FailureKind::nameTooLong},
        {ENOENT, FailureKind::other},       {EIO, FailureKind::other},
        {EXDEV, FailureKind::other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failureKind(TransferError::copyFailed(u"a.txt"_s, c.code), false), c.kind) << c.code;
        EXPECT_EQ(failureKind(PlatformError::posix(c.code, u"/x"_s), false), c.kind) << c.code;
    }
}

TEST(FailureKind, ErrorsWithoutAnErrorNumberAreOther)
{
    EXPECT_EQ(posixCode(TransferError::verificationFailed(u"a"_s)), std::nullopt);
    EXPECT_EQ(failureKind(TransferError::sourceNotRemoved(u"a"_s), false), FailureKind::other);
    // A process's exit status or a format error never reads as an errno.
    EXPECT_EQ(failureKind(PlatformError::process(ENOSPC, u"tar"_s), false), FailureKind::other);
    EXPECT_EQ(failureKind(PlatformError::format(u"bad"_s), false), FailureKind::other);
    EXPECT_EQ(posixCode(PlatformError::posix(ENOSPC, u"/x"_s)), ENOSPC);
}

TEST(FailureKind, AGoneVolumeWinsOverTheError)
{
    EXPECT_EQ(failureKind(TransferError::copyFailed(u"a"_s, EACCES), true), FailureKind::volumeGone);
    EXPECT_EQ(failureKind(TransferError::verificationFailed(u"a"_s), true), FailureKind::volumeGone);
    EXPECT_EQ(failureKind(std::nullopt, true), FailureKind::volumeGone);
}

TEST(FailureKind, RawValuesAndStalls)
{
    QStringList raw;
    for (FailureKind kind : allFailureKinds) {
        raw.append(toString(kind));
        EXPECT_EQ(failureKindFromString(toString(kind)), kind);
        EXPECT_EQ(isStall(kind), kind == FailureKind::volumeGone || kind == FailureKind::noSpace);
    }
    EXPECT_EQ(raw, (QStringList{u"volumeGone"_s, u"noSpace"_s, u"permission"_s, u"nameTooLong"_s, u"other"_s}));
    EXPECT_EQ(failureKindFromString(u"nospace"_s), std::nullopt);
    EXPECT_EQ(failureKindFromString(u"disk"_s), std::nullopt);
}

TEST(MountTable, ParsesMountinfoWithEscapedPaths)
{
    const QByteArray text = "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                            "61 27 0:45 / /media/me/My\\040Disk rw shared:5 - vfat /dev/sdb1 rw\n"
                            "garbage line\n"
                            "62 27 0:46 /sub /mnt/back\\134slash rw - tmpfs none rw\n";
    const QList<MountEntry> entries = MountTable::parse(text);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[1].mountId, 61u);
    EXPECT_EQ(entries[1].parentId, 27u);
    EXPECT_EQ(entries[1].mountPoint, QByteArray("/media/me/My Disk"));
    EXPECT_EQ(entries[1].fileSystemType, QByteArray("vfat"));
    EXPECT_EQ(entries[1].source, QByteArray("/dev/sdb1"));
    EXPECT_EQ(entries[2].root, QByteArray("/sub"));
    EXPECT_EQ(entries[2].mountPoint, QByteArray("/mnt/back\\slash"));
}

TEST(VolumeWatch, MountPointTestFollowsTheMountTable)
{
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
    if (homeVolume->toLocalFile() != u"/"_s)
        GTEST_SKIP() << "the test home is not on the startup volume";
    const VolumeWatch watch({QUrl::fromLocalFile(home), QUrl::fromLocalFile(home + u"/missing"_s)});
    EXPECT_TRUE(watch.mountPoints.isEmpty());
    EXPECT_EQ(watch.goneVolume(), std::nullopt);
}

TEST(VolumeWatch, GoneVolumeIsTheFirstUnmountedInOrder)
{
    QStringList asked;
    VolumeWatch watch({}, [&](const QUrl& root) {
        asked.append(root.toLocalFile());
        return root.toLocalFile() != u"/b"_s && root.toLocalFile() != u"/c"_s;
    });
    watch.mountPoints = {QUrl::fromLocalFile(u"/a"_s), QUrl::fromLocalFile(u"/b"_s), QUrl::fromLocalFile(u"/c"_s)};
    EXPECT_EQ(watch.goneVolume(), QUrl::fromLocalFile(u"/b"_s));
    EXPECT_EQ(asked, (QStringList{u"/a"_s, u"/b"_s}));
}

// Mounts a real file system in a private mount namespace of this test process
// (each test runs in its own process), watches two items on it, unmounts it.
TEST(VolumeWatch, SeesARealVolumeGoAway)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace here: " << strerror(errno);
    const QString volume = TestHome::makeScratchFolder(u"Backup Disk"_s);
    ASSERT_EQ(::mount("none", QFile::encodeName(volume).constData(), "tmpfs", 0, "size=1m"), 0) << strerror(errno);
    QDir(volume).mkpath(u"Photos"_s);
    QFile(volume + u"/Photos/a.jpg"_s).open(QIODevice::WriteOnly);

    const VolumeWatch watch({QUrl::fromLocalFile(volume + u"/Photos/a.jpg"_s), QUrl::fromLocalFile(volume + u"/Photos"_s),
                             QUrl::fromLocalFile(TestHome::path())});
    ASSERT_EQ(watch.mountPoints, QList<QUrl>{QUrl::fromLocalFile(volume)});
    EXPECT_EQ(watch.goneVolume(), std::nullopt);

    ASSERT_EQ(::umount2(QFile::encodeName(volume).constData(), MNT_DETACH), 0) << strerror(errno);
    EXPECT_EQ(watch.goneVolume(), QUrl::fromLocalFile(volume));
}
