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

bool create(const QString& path, const QByteArray& contents, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    UniqueFd fd(::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd.isOpen())
        return false;
    // The umask may have taken bits the caller asked for (0700 of a script).
    bool written = ::fchmod(fd.get(), mode) == 0;
    qsizetype done = 0;
    while (written && done < contents.size()) {
        const ssize_t n = ::write(fd.get(), contents.constData() + done, size_t(contents.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            written = false;
        else
            done += n;
    }
    if (fd.close() != 0)
        written = false;
    if (!written)
        ::unlink(name.constData());
    return written;
}

bool replace(const QString& path, const QByteArray& contents, mode_t mode)
{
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
