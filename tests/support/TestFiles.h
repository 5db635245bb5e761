#pragma once
// Small file helpers shared by tests: one copy each, so that test files of a
// folder also compile together in one unity batch.

#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"

#include "TestHome.h"
#include "WaitUntil.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace TestFiles {

// Hands `path` and everything below it to `account`, as a test server that
// runs under its own account needs for what a test put in its folder;
// nothing when the test does not run as root.
inline void giveTo(const char* account, const QString& path)
{
    if (::geteuid() != 0)
        return;
    const passwd* owner = ::getpwnam(account);
    ASSERT_NE(owner, nullptr) << account;
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), owner->pw_uid, owner->pw_gid), 0);
    QDirIterator below(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (below.hasNext())
        ASSERT_EQ(::lchown(QFile::encodeName(below.next()).constData(), owner->pw_uid, owner->pw_gid), 0);
}

inline QUrl url(const QByteArray& path)
{
    return LocalURL::fromPath(path);
}

// Sets or clears the immutable flag: true when done (root, on a file system
// that has the flag).
inline bool setImmutable(const QByteArray& path, bool on)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// Makes the folder take no new entries, or take them again: the immutable
// flag under root, whom permissions do not stop, else the mode 0555 (0755
// back). True when done.
inline bool refuseNewEntries(const QByteArray& folder, bool refuse)
{
    if (::geteuid() == 0)
        return setImmutable(folder, refuse);
    return ::chmod(folder.constData(), refuse ? 0555 : 0755) == 0;
}

// Writes the whole file, made or truncated.
inline void writeFile(const QByteArray& path, const QByteArray& data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), data.size());
    ::close(fd);
}

// Writes an sh script that only its owner may run; false when it could not
// be written.
inline bool writeScript(const QString& path, const QByteArray& body)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n" + body) < 0)
        return false;
    file.close();
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Waits until the clock the kernel stamps items with has passed the change
// time of the item at `path` (links not followed), so that any change made
// to it from now on gives it another one: that clock moves a few
// milliseconds at a time.
inline void waitPastChangeTime(const QByteArray& path)
{
    const std::expected<FileStat, int> found = FileStat::of(path);
    ASSERT_TRUE(found.has_value()) << path.constData();
    const FileTimestamp changed = found->changed;
    const auto passed = [changed] {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        return now.tv_sec > changed.seconds ||
               (now.tv_sec == changed.seconds && uint32_t(now.tv_nsec) > changed.nanoseconds);
    };
    VOREL_WAIT_UNTIL(passed());
}

// Waits until the file system dates a change after `since` (its clock may
// be coarse, and lag behind the one `since` was read from), writing the
// file `probe` (made or rewritten) to see.
inline void waitForChangesAfter(const QByteArray& probe, const QDateTime& since)
{
    const auto changeTime = [&] {
        writeFile(probe, "probe");
        const std::expected<FileStat, int> stat = FileStat::of(probe);
        return stat ? QDateTime::fromMSecsSinceEpoch(stat->changed.seconds * 1000 + stat->changed.nanoseconds / 1000000, Qt::UTC)
                    : QDateTime();
    };
    VOREL_WAIT_UNTIL(changeTime() > since);
}

inline bool exists(const QByteArray& path)
{
    return FileStat::exists(path);
}

// The file's bytes; "<missing>" when it cannot be read, so that a missing
// file never equals expected contents.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Writes a new file (its folders made, any file there first removed, which
// may belong to another account) and dates its last change.
inline void putDatedFile(const QString& path, const QByteArray& contents, const QDateTime& modified)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path())) << path.toStdString();
    QFile::remove(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(contents), contents.size());
    ASSERT_TRUE(file.flush());
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

// Relative path -> contents ("/" for a folder) of everything below root,
// leaving out the item named leaveOut at the top and what it holds.
inline QMap<QString, QByteArray> contentsBelow(const QString& root, const QString& leaveOut = {})
{
    QMap<QString, QByteArray> contents;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size() + 1);
        if (!leaveOut.isEmpty() && (relative == leaveOut || relative.startsWith(leaveOut + u'/')))
            continue;
        contents.insert(relative, it.fileInfo().isDir() ? QByteArray("/") : readFile(path));
    }
    return contents;
}

// A new scratch folder of the test, as bytes.
inline QByteArray scratch(const char* name)
{
    return QFile::encodeName(TestHome::makeScratchFolder(QString::fromLatin1(name)));
}

} // namespace TestFiles
