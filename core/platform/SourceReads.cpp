#include "SourceReads.h"

#include "ChangeGuard.h"
#include "FileDigest.h"

#include <unistd.h>

bool SourceReads::mustConfirm(int fd, const FileStat& before, bool askWriters)
{
    if (askWriters && io_.writers(fd) == ChangeGuard::Writers::some)
        return true;
    // Most files were last written long before: their disk need not be asked.
    const int64_t now = ChangeGuard::nowNanoseconds();
    return ChangeGuard::datedWithin(before, now, ChangeGuard::widestTimeStep)
        && ChangeGuard::datedWithin(before, now, timeStep(fd, before.dev));
}

bool SourceReads::writtenNow(int fd)
{
    return io_.writers(fd) == ChangeGuard::Writers::some;
}

bool SourceReads::confirms(int fd, const FileStat& before, const QByteArray& firstHash,
                           const std::function<bool(int64_t read)>& carryOn)
{
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    const auto again = FileDigest::sha256Read(fd, int64_t(before.size), std::nullopt, io_, carryOn);
    if (!again || *again != firstHash)
        return false;
    const auto after = FileStat::ofDescriptor(fd);
    return after && ChangeGuard::readWhole(before, *after);
}

int64_t SourceReads::timeStep(int fd, dev_t device)
{
    std::lock_guard lock(mutex_);
    for (const auto& [known, step] : steps_)
        if (known == device)
            return step;
    const int64_t step = io_.timeStep(fd);
    steps_.emplace_back(device, step);
    return step;
}
