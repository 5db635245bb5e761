#include "ChangeGuard.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/vfs.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

namespace ChangeGuard {

bool sameItem(const FileStat& read, const FileStat& now)
{
    // A number freed by a removal is soon given again: a folder removed and
    // made anew often has the old one's inode, but never its birth time.
    return read.type == now.type && read.dev == now.dev && read.ino == now.ino && read.born == now.born;
}

bool sameLocal(const FileStat& read, const FileStat& now)
{
    if (!sameItem(read, now))
        return false;
    if (now.isDirectory())
        return true;
    return read.size == now.size && read.modified == now.modified && read.changed == now.changed;
}

Verdict localAt(const QByteArray& path, const FileStat& read)
{
    const auto now = FileStat::of(path);
    if (!now)
        return now.error() == ENOENT || now.error() == ENOTDIR ? Verdict::gone : Verdict::changed;
    return sameLocal(read, *now) ? Verdict::same : Verdict::changed;
}

bool changedAfter(const FileStat& now, int64_t sinceMilliseconds)
{
    return now.changed.seconds * 1000 + now.changed.nanoseconds / 1'000'000 > sinceMilliseconds;
}

bool readWhole(const FileStat& before, const FileStat& after)
{
    return before.dev == after.dev && before.ino == after.ino && before.size == after.size
        && before.modified == after.modified && before.changed == after.changed;
}

namespace {

// File systems whose leases follow a server's grants: they refuse a lease
// the server has not handed out (EAGAIN), whoever writes.
bool leasesFollowAServer(long type)
{
    switch (static_cast<unsigned long>(type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case CEPH_SUPER_MAGIC:
    case V9FS_MAGIC:
    case AFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

int64_t stepOfType(long type)
{
    switch (static_cast<unsigned long>(type)) {
    case MSDOS_SUPER_MAGIC: // FAT: one time, in two-second steps
    case FUSE_SUPER_MAGIC:  // FAT, exFAT and others served by a program: as coarse as FAT may be
    case NFS_SUPER_MAGIC:   // a server's disk, whatever it is
    case SMB_SUPER_MAGIC:
    case 0xFF534D42UL:      // CIFS
    case 0xFE534D42UL:      // SMB2
    case V9FS_MAGIC:
        return widestTimeStep;
    case 0x2011BAB0UL: // exFAT
        return 10'000'000;
    case 0x482BUL: // HFS+
    case 0x4244UL: // HFS
    case ISOFS_SUPER_MAGIC:
        return 1'000'000'000;
    default:
        return 1;
    }
}

// The tick of the clock the kernel dates files with (a few milliseconds):
// two writes within one tick give one date.
int64_t clockTick()
{
    static const int64_t tick = [] {
        timespec resolution{};
        if (::clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0)
            return int64_t(10'000'000);
        return std::max<int64_t>(int64_t(resolution.tv_sec) * 1'000'000'000 + resolution.tv_nsec, 1);
    }();
    return tick;
}

int64_t nanoseconds(const FileTimestamp& stamp)
{
    return stamp.seconds * 1'000'000'000 + int64_t(stamp.nanoseconds);
}

void quietSigio(int)
{
}

// A lease broken while it is held (a writer opening in that instant)
// signals its holder with SIGIO, which by default ends the process. Where
// SIGIO has its default, the process takes it, once, with a handler that
// does nothing (a handler, unlike an ignored signal, is not handed on to
// the programs this one starts). False where that could not be made sure.
bool leaseBreaksAreQuiet()
{
    static const bool quiet = [] {
        struct sigaction current {};
        if (::sigaction(SIGIO, nullptr, &current) != 0)
            return false;
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL)
            return true; // handled already, or ignored
        struct sigaction handled {};
        handled.sa_handler = quietSigio;
        ::sigemptyset(&handled.sa_mask);
        handled.sa_flags = SA_RESTART;
        return ::sigaction(SIGIO, &handled, nullptr) == 0;
    }();
    return quiet;
}

} // namespace

Writers writersOf(int fd)
{
    if (!leaseBreaksAreQuiet())
        return Writers::unknown;
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
        return Writers::none;
    }
    if (errno != EAGAIN)
        return Writers::unknown; // another owner's file, no leases here
    struct statfs disk {};
    if (::fstatfs(fd, &disk) == 0 && leasesFollowAServer(disk.f_type))
        return Writers::unknown;
    return Writers::some;
}

int64_t timeStepOf(int fd)
{
    struct statfs disk {};
    if (::fstatfs(fd, &disk) != 0)
        return widestTimeStep; // not known: as coarse as any
    return stepOfType(disk.f_type);
}

bool datedWithin(const FileStat& stat, int64_t at, int64_t step)
{
    const FileTimestamp& latest = nanoseconds(stat.changed) > nanoseconds(stat.modified) ? stat.changed : stat.modified;
    if (latest.nanoseconds == 0)
        step = std::max(step, widestTimeStep);
    return nanoseconds(latest) + step + clockTick() > at;
}

int64_t nowNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

Verdict listed(const Listed& read, const std::optional<Listed>& now)
{
    if (!now)
        return Verdict::gone;
    if (now->kind != read.kind)
        return Verdict::changed;
    if (read.kind == Listed::Kind::folder)
        return Verdict::same;
    return now->size == read.size && now->modified == read.modified ? Verdict::same : Verdict::changed;
}

} // namespace ChangeGuard
