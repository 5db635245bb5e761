/*
 * Wraps two Linux renames, a swap and a move that never overwrites, as virtual methods that report
 * failure as a PlatformError.
 */
#include "PlaceIO.h"

#include "FileOps.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

std::expected<void, PlatformError> PlaceIO::exchange(const QByteArray& a, const QByteArray& b)
{
    // A C string ends at its first NUL, so such a path would reach the kernel cut short.
    if (a.isEmpty() || b.isEmpty() || a.contains('\0') || b.contains('\0'))
        return std::unexpected(PlatformError::posix(EINVAL, a, b));
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) != 0)
        return std::unexpected(PlatformError::posix(errno, a, b));
    return {};
}

std::expected<void, PlatformError> PlaceIO::moveNoReplace(const QByteArray& from, const QByteArray& to)
{
    return FileOps::moveNoReplace(from, to);
}

PlaceIO& PlaceIO::system()
{
    static PlaceIO io;
    return io;
}
