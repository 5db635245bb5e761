/*
 * Callers enter through differences(), which starts compareItem() at the two roots with an empty
 * relative path. compareItem() calls itself for each name that both folders hold, and all levels
 * append to one shared list, so an empty result means that no difference was found. An item that
 * is missing or of another type gets one line and is not looked into further, while other
 * mismatches add up. Links are compared as links and never followed.
 */
#pragma once
// Compares two file trees item by item on byte paths: the set of names, each
// item's type, permission bits, owner, size, modification time to the
// nanosecond, contents of regular files, link targets, device numbers and
// the "user." attributes and ACLs. Returns one line per difference.

#include <QByteArray>
#include <QMap>
#include <QStringList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace TreeCompare {

// Reads the attributes of a link itself, not of its target. When the list cannot be read, size is
// -1, the loop does not run and the map stays empty.
inline QMap<QByteArray, QByteArray> attributes(const QByteArray& path)
{
    QMap<QByteArray, QByteArray> out;
    std::vector<char> names(65536);
    const ssize_t size = ::llistxattr(path.constData(), names.data(), names.size());
    // The names lie back to back, each ended by a zero byte: for "user.a" and "user.b", size is 14
    // and `at` goes 0, 7, 14.
    for (ssize_t at = 0; size > 0 && at < size;) {
        const char* name = names.data() + at;
        at += static_cast<ssize_t>(std::strlen(name)) + 1;
        if (std::strncmp(name, "user.", 5) != 0 && std::strncmp(name, "system.posix_acl", 16) != 0)
            continue;
        std::vector<char> value(65536);
        const ssize_t length = ::lgetxattr(path.constData(), name, value.data(), value.size());
        // An attribute whose value cannot be read keeps its name in the map, so it still differs
        // from an item without it.
        out.insert(QByteArray(name), length >= 0 ? QByteArray(value.data(), length) : QByteArray("<unreadable>"));
    }
    return out;
}

inline QList<QByteArray> names(const QByteArray& folder)
{
    QList<QByteArray> out;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return out;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            out.append(QByteArray(entry->d_name));
    }
    ::closedir(dir);
    // readdir gives no fixed order; unsorted, two folders with equal names could compare as
    // different.
    std::sort(out.begin(), out.end());
    return out;
}

inline QByteArray contents(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray("<unreadable>");
    QByteArray out;
    char chunk[65536];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        out.append(chunk, n);
    ::close(fd);
    return out;
}

struct Options {
    bool compareAccessTime = false;
    bool compareOwner = true;
};

inline void compareItem(const QByteArray& a, const QByteArray& b, const QByteArray& relative, const Options& options,
                        QStringList& differences)
{
    struct stat sa {}, sb {};
    // Names are bytes that need not be valid UTF-8, so a byte 0xFF is shown as "%FF"; slashes stay
    // readable.
    const QString shown = QString::fromUtf8(relative.isEmpty() ? QByteArray(".") : relative.toPercentEncoding("/"));
    if (::lstat(a.constData(), &sa) != 0 || ::lstat(b.constData(), &sb) != 0) {
        differences << shown + ": missing";
        return;
    }
    if ((sa.st_mode & S_IFMT) != (sb.st_mode & S_IFMT)) {
        differences << shown + ": type";
        return;
    }
    if (!S_ISLNK(sa.st_mode) && (sa.st_mode & 07777) != (sb.st_mode & 07777))
        differences << shown + QStringLiteral(": mode %1 vs %2").arg(sa.st_mode & 07777, 0, 8).arg(sb.st_mode & 07777, 0, 8);
    if (options.compareOwner && (sa.st_uid != sb.st_uid || sa.st_gid != sb.st_gid))
        differences << shown + ": owner";
    if (sa.st_mtim.tv_sec != sb.st_mtim.tv_sec || sa.st_mtim.tv_nsec != sb.st_mtim.tv_nsec)
        differences << shown + ": modification time";
    if (options.compareAccessTime && (sa.st_atim.tv_sec != sb.st_atim.tv_sec || sa.st_atim.tv_nsec != sb.st_atim.tv_nsec))
        differences << shown + ": access time";
    if (attributes(a) != attributes(b))
        differences << shown + ": extended attributes";
    if (S_ISREG(sa.st_mode)) {
        if (sa.st_size != sb.st_size || contents(a) != contents(b))
            differences << shown + ": contents";
    } else if (S_ISLNK(sa.st_mode)) {
        char ta[4096] = {}, tb[4096] = {};
        const ssize_t la = ::readlink(a.constData(), ta, sizeof ta);
        const ssize_t lb = ::readlink(b.constData(), tb, sizeof tb);
        // readlink adds no terminator, so lengths are compared first. A failed call gives -1,
        // which must not reach memcmp as a huge size.
        if (la != lb || std::memcmp(ta, tb, static_cast<size_t>(la > 0 ? la : 0)) != 0)
            differences << shown + ": link target";
    } else if (S_ISCHR(sa.st_mode) || S_ISBLK(sa.st_mode)) {
        if (sa.st_rdev != sb.st_rdev)
            differences << shown + ": device number";
    } else if (S_ISDIR(sa.st_mode)) {
        const QList<QByteArray> na = names(a);
        const QList<QByteArray> nb = names(b);
        if (na != nb)
            differences << shown + ": names differ";
        // With x and y in one folder and y and z in the other, "names differ" stands for x and z,
        // and only y is descended into.
        for (const QByteArray& name : na)
            if (nb.contains(name))
                compareItem(a + '/' + name, b + '/' + name, relative.isEmpty() ? name : relative + '/' + name, options,
                            differences);
    }
}

inline QStringList differences(const QByteArray& a, const QByteArray& b, const Options& options = {})
{
    QStringList out;
    compareItem(a, b, {}, options, out);
    return out;
}

} // namespace TreeCompare
