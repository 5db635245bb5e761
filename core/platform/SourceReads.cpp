/*
 * Decides whether the bytes read from an open source are one version of it. mustConfirm runs
 * before the read and settles whether it is hashed; judge runs after it, compares the two stats
 * first, then either looks for a writer or has confirms hash the file again. Time steps found for
 * devices are kept between calls, under the mutex.
 */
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
    // The offset must go back to 0, or the second hash would not cover the same bytes.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    const auto again = FileDigest::sha256Read(fd, int64_t(before.size), std::nullopt, io_, carryOn);
    if (!again || *again != firstHash)
        return false;
    const auto after = FileStat::ofDescriptor(fd);
    return after && ChangeGuard::readWhole(before, *after);
}

SourceReads::Judgement SourceReads::judge(int fd, const FileStat& before, const FileStat& after,
                                          const std::optional<QByteArray>& firstHash, bool& writerSeen,
                                          const std::function<bool(int64_t read)>& carryOn)
{
    if (!ChangeGuard::readWhole(before, after))
        return Judgement::changed;
    // Only this path sets writerSeen; every other return leaves the caller's value as it was.
    if (!firstHash) {
        writerSeen = writtenNow(fd);
        return writerSeen ? Judgement::changed : Judgement::whole;
    }
    // The second read takes as long as the first: it tells how far it is, and stops when told.
    bool stopped = false;
    // confirms answers false for a cancel and for a mismatch alike; `stopped` tells them apart.
    const auto goesOn = [&](int64_t again) {
        stopped = !carryOn(again);
        return !stopped;
    };
    if (carryOn && !goesOn(0))
        return Judgement::stopped;
    const bool same = confirms(fd, before, *firstHash, carryOn ? std::function<bool(int64_t)>(goesOn) : nullptr);
    if (stopped)
        return Judgement::stopped;
    return same ? Judgement::whole : Judgement::changed;
}

int64_t SourceReads::timeStep(int fd, dev_t device)
{
    // Held while the disk is asked too, so two threads cannot add the same device twice.
    std::lock_guard lock(mutex_);
    for (const auto& [known, step] : steps_)
        if (known == device)
            return step;
    const int64_t step = io_.timeStep(fd);
    steps_.emplace_back(device, step);
    return step;
}
