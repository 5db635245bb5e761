/*
 * Writes a file whole under a name that must be free, or puts it in place of an earlier one.
 * replace lets create fill a temporary file and then renames it, so a failure leaves the earlier
 * file as it was.
 */
#include "PrivateFile.h"

#include "core/platform/UniqueFd.h"

#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFile {

std::expected<void, int> create(const QString& path, const QByteArray& contents, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    UniqueFd fd(::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd.isOpen())
        return std::unexpected(errno);
    // The umask may have taken bits the caller asked for (0700 of a script).
    int error = ::fchmod(fd.get(), mode) == 0 ? 0 : errno;
    qsizetype done = 0;
    while (error == 0 && done < contents.size()) {
        // A short write goes on from done: if 60 of 100 bytes are taken, the next call offers 40.
        const ssize_t n = ::write(fd.get(), contents.constData() + done, size_t(contents.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        else if (n == 0)
            error = EIO;
        else
            done += n;
    }
    // The first error is kept; a failed close counts only when the writing went well.
    if (fd.close() != 0 && error == 0)
        error = errno;
    if (error == 0)
        return {};
    ::unlink(name.constData());
    return std::unexpected(error);
}

bool replace(const QString& path, const QByteArray& contents, mode_t mode)
{
    // Placed in the same folder, because rename cannot cross file systems.
    const QString temporary = path + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!create(temporary, contents, mode))
        return false;
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(QFile::encodeName(temporary).constData());
        return false;
    }
    return true;
}

} // namespace PrivateFile
