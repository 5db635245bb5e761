#pragma once
// The renames that put a finished copy in its place, behind one small
// interface beside CopyIO, so that tests can refuse the exchange (as some
// FUSE and NFS file systems do), count the steps of a placement or hold one
// of them while a test kills the process. The real implementation is
// PlaceIO::system(); it is stateless and safe to share between threads.

#include "PlatformError.h"

#include <QByteArray>

#include <expected>

class PlaceIO {
public:
    virtual ~PlaceIO() = default;

    // renameat2(RENAME_EXCHANGE): the two items swap names in one step.
    // Both must exist; EINVAL or ENOSYS where the file system cannot do it.
    virtual std::expected<void, PlatformError> exchange(const QByteArray& a, const QByteArray& b);
    // FileOps::moveNoReplace.
    virtual std::expected<void, PlatformError> moveNoReplace(const QByteArray& from, const QByteArray& to);

    static PlaceIO& system();
};
