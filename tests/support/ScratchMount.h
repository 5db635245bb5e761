#pragma once
// A small tmpfs mounted on a test's folder: a second volume for trash and
// cross-volume tests, and a disk that fills up. Mounting needs privileges;
// where it is refused, mounted() is false and reason() says why, so the test
// can skip. Unmounted (lazily) when destroyed.

#include <QByteArray>
#include <QString>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

class ScratchMount {
public:
    ScratchMount(const QByteArray& folder, const QByteArray& size)
        : folder_(folder)
    {
        const QByteArray options = "size=" + size + ",mode=0755";
        if (::mount("tmpfs", folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0)
            mounted_ = true;
        else
            reason_ = QStringLiteral("cannot mount a tmpfs here: ") + QString::fromLocal8Bit(std::strerror(errno));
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
    QByteArray folder_;
    bool mounted_ = false;
    QString reason_;
};
