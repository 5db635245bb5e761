#pragma once
// A small tmpfs mounted on a test's folder: a second volume for trash and
// cross-volume tests, and a disk that fills up. Or a FAT disk: an image made
// with mkfs.vfat beside the folder, mounted through a loop device where the
// kernel has FAT, else through fusefat -- a disk like most USB sticks, which
// holds no links (fusefatImage: through fusefat only, whatever the kernel
// has; mounted by root, open to every user). Mounting needs privileges and
// tools; where it is refused, mounted() is false and reason() says why, so
// the test can skip. Unmounted (lazily) when destroyed.

#include "core/platform/MountTable.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QThread>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

class ScratchMount {
public:
    ScratchMount(const QByteArray& folder, const QByteArray& size)
        : folder_(folder)
    {
        mountTmpfs(size);
    }
    enum class Kind { tmpfs, fatImage, fusefatImage };

    // size: for a FAT image a byte count ("16M" style is not understood there: pass bytes).
    ScratchMount(const QByteArray& folder, const QByteArray& size, Kind kind)
        : folder_(folder)
    {
        if (kind == Kind::tmpfs) {
            mountTmpfs(size);
            return;
        }
        const QString image = QFile::decodeName(folder) + QStringLiteral(".fat.img");
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size.toLongLong())) {
            reason_ = QStringLiteral("cannot make the image file");
            return;
        }
        file.close();
        if (quiet(QStringLiteral("mkfs.vfat"), {image}) != 0) {
            reason_ = QStringLiteral("mkfs.vfat is missing or failed (package dosfstools)");
            return;
        }
        image_ = image;
        fuseOnly_ = kind == Kind::fusefatImage;
        mountImage();
        if (!mounted_)
            reason_ = fuseOnly_ ? QStringLiteral("cannot mount a FAT image through fusefat here (no FUSE, no fusefat)")
                                : QStringLiteral("cannot mount a FAT image here (no loop device with vfat, no fusefat)");
    }

    // A FAT image unmounted (at once, not lazily) and mounted again: what
    // is on the disk, without what its driver held in memory.
    bool remount()
    {
        if (image_.isEmpty() || !mounted_ || ::umount2(folder_.constData(), 0) != 0)
            return false;
        mounted_ = false;
        mountImage();
        return mounted_;
    }
    ~ScratchMount() { unmount(); }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool mounted() const { return mounted_; }
    QString reason() const { return reason_; }
    const QByteArray& folder() const { return folder_; }

    void unmount()
    {
        if (mounted_)
            ::umount2(folder_.constData(), MNT_DETACH);
        mounted_ = false;
    }

private:
    void mountImage()
    {
        const QString target = QFile::decodeName(folder_);
        if ((!fuseOnly_ && quiet(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image_, target}) == 0)
            || quiet(QStringLiteral("fusefat"), {QStringLiteral("-o"), fusefatOptions(), image_, target}) == 0) {
            // fusefat serves from a process of its own: wait until the mount shows.
            QDeadlineTimer deadline(10000);
            while (!MountTable::isMountPoint(folder_) && !deadline.hasExpired())
                QThread::msleep(10);
            mounted_ = MountTable::isMountPoint(folder_);
        }
    }

    // Mounted by root, the disk is open to every user, as one mounted for
    // all: a test's user who is not root meets it as root's (fusefat shows
    // every item so), a disk that keeps no owners.
    static QString fusefatOptions()
    {
        return ::geteuid() == 0 ? QStringLiteral("rw+,allow_other") : QStringLiteral("rw+");
    }

    void mountTmpfs(const QByteArray& size)
    {
        const QByteArray options = "size=" + size + ",mode=0755";
        if (::mount("tmpfs", folder_.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0)
            mounted_ = true;
        else
            reason_ = QStringLiteral("cannot mount a tmpfs here: ") + QString::fromLocal8Bit(std::strerror(errno));
    }

    static int quiet(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForStarted() || !process.waitForFinished(60000))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QByteArray folder_;
    QString image_; // a FAT image's file
    bool fuseOnly_ = false;
    bool mounted_ = false;
    QString reason_;
};
