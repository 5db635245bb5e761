/*
 * Creates real files, folders, links and pipes in a scratch folder, and can make one file refuse
 * writes for the length of a scope. Paths are kept as raw bytes for the system calls and are
 * decoded when a URL is asked for. The makers report failure through their bool result, so a test
 * has to check it before relying on the item.
 */
#pragma once
// Small helpers that make real items in a scratch folder of the test home.

#include "core/filemodel/FileItem.h"

#include "tests/support/TestHome.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// Holds just the path; nothing is removed when the object goes away.
class ScratchFolder {
public:
    explicit ScratchFolder(const QString& name) : m_path(QFile::encodeName(TestHome::makeScratchFolder(name))) {}

    const QByteArray& path() const { return m_path; }
    QUrl url() const { return QUrl::fromLocalFile(QFile::decodeName(m_path)); }
    QByteArray pathOf(const QByteArray& name) const { return m_path + '/' + name; }
    QUrl urlOf(const QByteArray& name) const { return QUrl::fromLocalFile(QFile::decodeName(pathOf(name))); }

    // An existing file is emptied first. A short write counts as failure, and the descriptor is
    // closed either way.
    bool file(const QByteArray& name, const QByteArray& contents = "contents") const
    {
        const int fd = ::open(pathOf(name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const bool ok = ::write(fd, contents.constData(), size_t(contents.size())) == contents.size();
        ::close(fd);
        return ok;
    }
    bool folder(const QByteArray& name) const { return ::mkdir(pathOf(name).constData(), 0755) == 0; }
    // The target is stored as given, so it may be missing, and a relative one is resolved from the
    // folder that holds the link.
    bool link(const QByteArray& name, const QByteArray& target) const
    {
        return ::symlink(target.constData(), pathOf(name).constData()) == 0;
    }
    bool fifo(const QByteArray& name) const { return ::mkfifo(pathOf(name).constData(), 0644) == 0; }
    bool setModified(const QByteArray& name, const QDateTime& when) const
    {
        const qint64 ms = when.toMSecsSinceEpoch();
        // Access and modification time get the same value. 1500 ms splits into 1 s and 500 ×
        // 1000000 ns.
        const timespec times[2] = {{ms / 1000, (ms % 1000) * 1000000}, {ms / 1000, (ms % 1000) * 1000000}};
        // Without the no-follow flag, the times of a link's target would change instead of the
        // link's own.
        return ::utimensat(AT_FDCWD, pathOf(name).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
    }

private:
    QByteArray m_path;
};

// Makes a file unwritable for the current user while it lives: read-only
// permissions, or the immutable flag when running as root (which ignores
// permissions).
class UnwritableFile {
public:
    explicit UnwritableFile(const QByteArray& path) : m_path(path)
    {
        if (::geteuid() != 0) {
            ::chmod(m_path.constData(), 0444);
            return;
        }
        setImmutable(true);
    }
    // The immutable flag must be cleared again, because even root cannot delete a file that
    // carries it. For other users the mode becomes 0644, whatever it was before.
    ~UnwritableFile()
    {
        if (::geteuid() == 0)
            setImmutable(false);
        else
            ::chmod(m_path.constData(), 0644);
    }

private:
    void setImmutable(bool on) const
    {
        // Read-only access is enough for the flag calls, and an immutable file could not be opened
        // for writing when the flag is to be cleared.
        const int fd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        // The current flags are read first so that the others survive the change.
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }

    QByteArray m_path;
};

// The names of listed items, in their order.
inline QStringList names(const QList<FileItem>& items)
{
    QStringList result;
    for (const FileItem& item : items)
        result.append(item.name);
    return result;
}
