#include "FileCopier.h"

#include "BytePath.h"
#include "ChangeGuard.h"
#include "Digest.h"
#include "FileOps.h"
#include "FileStat.h"
#include "SourceReads.h"
#include "UniqueFd.h"
#include "WorkerGroup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace {

// ACLs travel as their system attributes: the kernel hands them out and takes
// them back in one file-system-neutral form (the same bytes libacl writes).
constexpr const char* accessAclName = "system.posix_acl_access";
constexpr const char* defaultAclName = "system.posix_acl_default";

timespec toTimespec(const FileTimestamp& stamp)
{
    timespec spec{};
    spec.tv_sec = static_cast<time_t>(stamp.seconds);
    spec.tv_nsec = static_cast<long>(stamp.nanoseconds);
    return spec;
}

// Codes with which clone and copy_file_range say "not here", so the copy
// goes on with the next slower way instead of failing.
bool meansUnsupported(int code)
{
    switch (code) {
    case EXDEV:
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP:
    case ENOTTY:
    case EBADF:
    case ETXTBSY:
    case EPERM:
        return true;
    default:
        return false;
    }
}

// The error of a write into a file this copy made, which has `remaining`
// bytes still to take. A full disk says ENOSPC, but some (a FAT disk served
// through FUSE) refuse the write with EPERM or EACCES instead: with less room
// left on the disk than the rest of the file, that is a full disk too.
int writeError(int code, int destination, uint64_t remaining)
{
    if (code != EPERM && code != EACCES)
        return code;
    struct statvfs disk {};
    if (::fstatvfs(destination, &disk) != 0)
        return code;
    return uint64_t(disk.f_bavail) * disk.f_frsize < std::max<uint64_t>(remaining, 1) ? ENOSPC : code;
}

// Codes with which a destination says it cannot hold an attribute at all.
bool attributeUnsupported(int code)
{
    return code == EOPNOTSUPP || code == EPERM || code == EINVAL;
}

// Codes with which a destination says it keeps no permission bits or times
// at all (a WebDAV or SMB share mounted through gvfs): the data is what the
// copy is for, so it goes on without them.
bool modeOrTimesUnsupported(int code)
{
    return code == EOPNOTSUPP || code == ENOSYS;
}

// An item's attributes, reached through an open descriptor or, for special
// files that are never opened, through a path that is not followed.
struct AttributeTarget {
    int fd = -1;
    QByteArray path;

    ssize_t list(char* buffer, size_t size) const
    {
        return fd >= 0 ? ::flistxattr(fd, buffer, size) : ::llistxattr(path.constData(), buffer, size);
    }
    ssize_t get(const char* name, void* buffer, size_t size) const
    {
        return fd >= 0 ? ::fgetxattr(fd, name, buffer, size) : ::lgetxattr(path.constData(), name, buffer, size);
    }
    int set(const char* name, const void* value, size_t size) const
    {
        return fd >= 0 ? ::fsetxattr(fd, name, value, size, 0) : ::lsetxattr(path.constData(), name, value, size, 0);
    }
    int remove(const char* name) const
    {
        return fd >= 0 ? ::fremovexattr(fd, name) : ::lremovexattr(path.constData(), name);
    }
};

std::vector<char> readAttribute(const AttributeTarget& from, const char* name, int& error)
{
    std::vector<char> value(256);
    for (;;) {
        const ssize_t size = from.get(name, value.data(), value.size());
        if (size >= 0) {
            value.resize(static_cast<size_t>(size));
            error = 0;
            return value;
        }
        if (errno != ERANGE) {
            error = errno;
            return {};
        }
        const ssize_t needed = from.get(name, nullptr, 0);
        if (needed < 0) {
            error = errno;
            return {};
        }
        value.resize(static_cast<size_t>(needed) + 1);
    }
}

std::vector<char> listAttributes(const AttributeTarget& from, int& error)
{
    std::vector<char> names(1024);
    for (;;) {
        const ssize_t size = from.list(names.data(), names.size());
        if (size >= 0) {
            names.resize(static_cast<size_t>(size));
            error = 0;
            return names;
        }
        if (errno != ERANGE) {
            error = errno;
            return {};
        }
        const ssize_t needed = from.list(nullptr, 0);
        if (needed < 0) {
            error = errno;
            return {};
        }
        names.resize(static_cast<size_t>(needed) + 1);
    }
}

} // namespace

struct FileCopier::Walk {
    explicit Walk(FileCopier& owner) : copier(owner), sourceReads(*owner.io_) {}

    // What one thread learns while copying data: the ways a pair of file
    // systems refused, and its read/write buffer.
    struct Lane {
        std::vector<std::pair<dev_t, dev_t>> noClone;
        std::vector<std::pair<dev_t, dev_t>> noRange;
        std::vector<std::pair<dev_t, dev_t>> noSend;
        std::vector<char> buffer;
    };

    // A step of a tree copy whose outcome is told in walk order: a file that
    // a worker copies, or a folder whose metadata waits until everything
    // before it in the walk (its contents) is done.
    struct Pending {
        bool isFolder = false;
        QByteArray srcPath;
        FileStat stat;
        std::shared_ptr<UniqueDir> listing;      // a folder's source, open for its metadata
        std::shared_ptr<UniqueFd> destination;   // a folder's copy
        bool done = false;                       // guarded by doneMutex
        CopyFailure failure;                     // code 0 and not changed: copied
        FileStat read;                           // a file's: what the read its copy holds showed
    };

    // Files up to this size go to the workers and tell no data steps; larger
    // ones are copied on the walk's thread with their progress, in order.
    static constexpr uint64_t pooledFileLimit = 1024 * 1024;

    FileCopier& copier;
    SourceReads sourceReads; // shared by the walk's thread and the workers
    bool haveRoot = false;
    dev_t rootDev = 0;
    ino_t rootIno = 0;
    bool inheritsAcl = false; // the destination folder hands a default ACL to new items
    bool destinationKnown = false; // a tree's copy: every file it makes is on rootDev
    dev_t destinationDev = 0;
    // What a new file gets by itself, so that a file already owned as its
    // source and whose bits survive the creation mask is made with its
    // permission bits at once, with no change of owner or mode afterwards.
    uid_t ownUser = 0;
    std::optional<mode_t> creationMask; // unknown: every file is made private and changed

    Lane lane;                // the walk's own thread
    int threads = 1;          // workers for the files of a tree; 1 copies everything in the walk
    std::vector<Lane> lanes;  // one per worker
    std::shared_ptr<UniqueDir> currentListing; // the folder whose entries are being walked
    std::shared_ptr<UniqueFd> currentDestination;
    std::optional<gid_t> currentCreatedGroup; // the group a file made in currentDestination gets
    std::deque<std::shared_ptr<Pending>> pending;
    std::mutex doneMutex;
    std::condition_variable doneCondition;
    std::atomic<bool> abandoned{false}; // the walk ends with a failure or a stop: workers skip what is queued
    std::unique_ptr<WorkerGroup> group; // last: its end waits for the jobs that use the members above

    CopyDecision report(CopyStatus::Step step, const QByteArray& source, int64_t bytes = 0, int code = 0,
                        int64_t size = 0)
    {
        if (!copier.status_)
            return CopyDecision::Continue;
        return copier.status_(CopyStatus{step, source, bytes, code, size});
    }

    static std::unexpected<CopyFailure> fail(const QByteArray& path, int code, bool folder = false)
    {
        return std::unexpected(CopyFailure{path, code, false, folder});
    }

    // What a file's copy holds is what its source showed for the read that was kept.
    void keepRead(const QByteArray& srcPath, const FileStat& read)
    {
        if (copier.keepsStamps_)
            copier.stamps_.insert(srcPath, read);
    }

    std::expected<void, CopyFailure> entry(int srcDir, const char* srcName, int dstDir, const char* dstName,
                                           const FileStat& stat, const QByteArray& srcPath, const QByteArray& dstPath)
    {
        if (stat.type == FileType::Regular && currentListing && threads > 1) {
            if (stat.size <= pooledFileLimit)
                return pooledFile(srcName, stat, srcPath);
            // A large file tells its progress as it goes: what came before it is told first.
            if (auto told = drain(true); !told)
                return told;
        }
        if (report(CopyStatus::Step::Entry, srcPath) == CopyDecision::Quit)
            return fail(srcPath, ECANCELED);
        switch (stat.type) {
        case FileType::Regular:
            return file(srcDir, srcName, dstDir, dstName, stat, srcPath);
        case FileType::Directory:
            return folder(srcDir, srcName, dstDir, dstName, stat, srcPath, dstPath);
        case FileType::Symlink:
            return link(srcDir, srcName, dstDir, dstName, stat, srcPath);
        case FileType::Fifo:
        case FileType::CharDevice:
        case FileType::BlockDevice:
            return special(srcDir, srcName, dstDir, dstName, stat, srcPath, dstPath);
        case FileType::Socket:
            copier.skipped_.append(CopyFailure{srcPath, EOPNOTSUPP});
            if (report(CopyStatus::Step::Skipped, srcPath, 0, EOPNOTSUPP) == CopyDecision::Quit)
                return fail(srcPath, ECANCELED);
            return {};
        case FileType::Unknown:
            break;
        }
        return fail(srcPath, EINVAL);
    }

    // A regular file with its metadata; `reports` is false on a worker, which never calls back.
    // Whether a file made in a folder whose new files get `createdGroup`
    // (nullopt: not known) is its source's owner's and keeps its bits.
    // A file its owner cannot write is never made so: its attributes must go on first.
    bool madeAsSource(const FileStat& stat, std::optional<gid_t> createdGroup) const
    {
        return createdGroup && creationMask && !inheritsAcl && stat.uid == ownUser && stat.gid == *createdGroup
            && (stat.mode & 07000) == 0 && (stat.mode & S_IWUSR) != 0 && (stat.mode & 0777 & *creationMask) == 0;
    }

    // `read` comes back as what the source showed before the read its copy
    // holds (`stat`, the walk's look, unless it changed meanwhile), and the
    // copy is stamped with it.
    std::expected<void, CopyFailure> fileData(Lane& with, int srcDir, const char* srcName, int dstDir,
                                              const char* dstName, const FileStat& stat, FileStat& read,
                                              const QByteArray& srcPath, bool reports, std::optional<gid_t> createdGroup)
    {
        UniqueFd source(::openat(srcDir, srcName, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        if (!source.isOpen())
            return fail(srcPath, errno);
        // Private until its owner and bits are set, unless it is made right at once.
        const bool asSource = madeAsSource(stat, createdGroup);
        UniqueFd destination(::openat(dstDir, dstName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                      asSource ? stat.mode & 0777 : 0600));
        if (!destination.isOpen())
            return fail(srcPath, errno);
        read = stat;
        // A small file is read in a call or two: whether a process holds it
        // open for writing is asked once, after its read, and a read again
        // then is hashed; a larger one is asked on both sides of each read.
        const bool small = stat.size <= pooledFileLimit;
        bool writerSeen = false;
        for (int tries = 1;; ++tries) {
            // Written to where its times may not show it: the read is hashed,
            // and stands only where a second read finds the same.
            std::optional<Digest::Sha256> hashed;
            if (writerSeen || sourceReads.mustConfirm(source.get(), read, !small))
                hashed.emplace();
            if (auto copied = data(with, source.get(), destination.get(), read, srcPath, reports, hashed ? &*hashed : nullptr);
                !copied)
                return copied;
            const auto after = FileStat::ofDescriptor(source.get());
            if (!after)
                return fail(srcPath, after.error());
            // The second read of a hashed one tells how far it is, and stops on Quit.
            const int64_t size = static_cast<int64_t>(read.size);
            const auto checked = [&](int64_t again) {
                return report(CopyStatus::Step::Checking, srcPath, again, 0, size) != CopyDecision::Quit;
            };
            const SourceReads::Judgement judged =
                sourceReads.judge(source.get(), read, *after, hashed ? std::optional(hashed->finish()) : std::nullopt,
                                  writerSeen, reports ? std::function<bool(int64_t)>(checked) : nullptr);
            if (judged == SourceReads::Judgement::stopped)
                return fail(srcPath, ECANCELED);
            if (judged == SourceReads::Judgement::whole)
                break;
            if (tries == readTries)
                return std::unexpected(CopyFailure{srcPath, 0, true});
            // Written to meanwhile: what the copy holds may mix two versions. Again, from the start.
            const auto now = FileStat::ofDescriptor(source.get());
            if (!now)
                return fail(srcPath, now.error());
            read = *now;
            if (::lseek(source.get(), 0, SEEK_SET) != 0 || ::ftruncate(destination.get(), 0) != 0
                || ::lseek(destination.get(), 0, SEEK_SET) != 0)
                return fail(srcPath, errno);
        }
        // Made with the bits and owner it shows now, or set afterwards.
        const bool madeRight = asSource && read.mode == stat.mode && read.uid == stat.uid && read.gid == stat.gid;
        if (auto kept = metadata(AttributeTarget{source.get(), {}}, AttributeTarget{destination.get(), {}}, read, srcPath,
                                 madeRight);
            !kept)
            return kept;
        if (destination.close() != 0)
            return fail(srcPath, errno);
        return {};
    }

    std::expected<void, CopyFailure> file(int srcDir, const char* srcName, int dstDir, const char* dstName,
                                          const FileStat& stat, const QByteArray& srcPath)
    {
        FileStat read;
        if (auto copied = fileData(lane, srcDir, srcName, dstDir, dstName, stat, read, srcPath, true, currentCreatedGroup);
            !copied)
            return copied;
        keepRead(srcPath, read);
        if (report(CopyStatus::Step::FileFinished, srcPath, static_cast<int64_t>(read.size)) == CopyDecision::Quit)
            return fail(srcPath, ECANCELED);
        return {};
    }

    // Hands a small file of the folder being walked to a worker; its entry
    // and its end are told when the walk reaches it in the queue.
    std::expected<void, CopyFailure> pooledFile(const char* srcName, const FileStat& stat, const QByteArray& srcPath)
    {
        if (!group) {
            group = std::make_unique<WorkerGroup>(threads);
            lanes.resize(static_cast<size_t>(group->threads()));
        }
        auto step = std::make_shared<Pending>();
        step->srcPath = srcPath;
        step->stat = stat;
        pending.push_back(step);
        group->run([this, step, name = QByteArray(srcName), listing = currentListing,
                    destination = currentDestination, createdGroup = currentCreatedGroup](int worker) {
            CopyFailure failure{step->srcPath, ECANCELED};
            FileStat read;
            if (!abandoned.load(std::memory_order_relaxed)) {
                const auto copied = fileData(lanes[static_cast<size_t>(worker)], ::dirfd(listing->get()), name.constData(),
                                             destination->get(), name.constData(), step->stat, read, step->srcPath,
                                             false, createdGroup);
                failure = copied ? CopyFailure{step->srcPath, 0} : copied.error();
            }
            {
                std::lock_guard lock(doneMutex);
                step->failure = failure;
                step->read = read;
                step->done = true;
            }
            doneCondition.notify_all();
        });
        return drain(false);
    }

    // Tells the steps at the front of the queue that are done, in walk
    // order: a file's entry and end, a folder's metadata. Waits for the
    // front when `all` is set or the queue is long.
    std::expected<void, CopyFailure> drain(bool all)
    {
        const size_t limit = static_cast<size_t>(threads) * 8; // what a pause lets the workers finish
        while (!pending.empty()) {
            const std::shared_ptr<Pending> step = pending.front();
            if (step->isFolder) {
                pending.pop_front();
                if (auto kept = metadata(AttributeTarget{::dirfd(step->listing->get()), {}},
                                         AttributeTarget{step->destination->get(), {}}, step->stat, step->srcPath);
                    !kept)
                    return kept;
                continue;
            }
            {
                std::unique_lock lock(doneMutex);
                if (!step->done) {
                    if (!all && pending.size() < limit)
                        return {};
                    doneCondition.wait(lock, [&] { return step->done; });
                }
            }
            pending.pop_front();
            if (report(CopyStatus::Step::Entry, step->srcPath) == CopyDecision::Quit)
                return fail(step->srcPath, ECANCELED);
            if (step->failure.code != 0 || step->failure.changed)
                return std::unexpected(step->failure);
            keepRead(step->srcPath, step->read);
            if (report(CopyStatus::Step::FileFinished, step->srcPath, static_cast<int64_t>(step->read.size))
                == CopyDecision::Quit)
                return fail(step->srcPath, ECANCELED);
        }
        return {};
    }

    // The end of a walk: everything still queued is told, or, after a
    // failure or a stop, left to the workers to drop.
    std::expected<void, CopyFailure> finish(std::expected<void, CopyFailure> walked)
    {
        if (walked)
            walked = drain(true);
        if (!walked)
            abandoned = true;
        if (group)
            group->wait();
        pending.clear();
        return walked;
    }

    static bool listed(const std::vector<std::pair<dev_t, dev_t>>& pairs, dev_t a, dev_t b)
    {
        for (const auto& pair : pairs)
            if (pair.first == a && pair.second == b)
                return true;
        return false;
    }

    // With `hashed`, the data goes through the buffer and into the hash too.
    std::expected<void, CopyFailure> data(Lane& with, int source, int destination, const FileStat& stat,
                                          const QByteArray& srcPath, bool reports, Digest::Sha256* hashed = nullptr)
    {
        auto told = [&](int64_t bytes) {
            return reports && report(CopyStatus::Step::Data, srcPath, bytes) == CopyDecision::Quit;
        };
        auto& noClone = with.noClone;
        auto& noRange = with.noRange;
        auto& noSend = with.noSend;
        auto& buffer = with.buffer;
        dev_t to = destinationDev;
        if (!destinationKnown) {
            struct stat target {};
            if (::fstat(destination, &target) != 0)
                return fail(srcPath, errno);
            to = target.st_dev;
        }
        const dev_t from = stat.dev;
        CopyIO& io = *copier.io_;

        if (stat.size > 0 && !hashed && !listed(noClone, from, to)) {
            if (io.clone(source, destination) == 0) {
                if (told(static_cast<int64_t>(stat.size)))
                    return fail(srcPath, ECANCELED);
                return {};
            }
            if (meansUnsupported(errno))
                noClone.emplace_back(from, to);
        }

        int64_t done = 0;
        if (stat.size > 0 && !hashed && !listed(noRange, from, to)) {
            for (;;) {
                const ssize_t n = io.copyRange(source, destination, rangeChunk);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    if (!meansUnsupported(errno))
                        return fail(srcPath, errno);
                    noRange.emplace_back(from, to);
                    break; // the offsets stand where the kernel stopped: read/write goes on from there
                }
                if (n == 0) {
                    if (done == 0)
                        break; // some files (proc, sysfs) say they are empty here but read fine
                    return {};
                }
                done += n;
                if (told(done))
                    return fail(srcPath, ECANCELED);
                if (static_cast<uint64_t>(done) >= stat.size)
                    return {}; // all it held when it was looked at: no call to find the end
            }
        }

        if (stat.size > bufferChunk)
            (void)::posix_fadvise(source, 0, 0, POSIX_FADV_SEQUENTIAL); // a larger read-ahead window

        // Between file systems the kernel still moves the data itself: one
        // copy instead of two through a buffer here, and a call per chunk
        // instead of one per buffer, which counts when the processors are busy.
        if (stat.size > 0 && !hashed && !listed(noSend, from, to)) {
            const int64_t sentFrom = done;
            for (;;) {
                const ssize_t n = io.sendFile(source, destination, rangeChunk);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    if (!meansUnsupported(errno))
                        return fail(srcPath, errno);
                    noSend.emplace_back(from, to);
                    break; // read/write goes on from where the offsets stand
                }
                if (n == 0) {
                    if (done == sentFrom)
                        break; // nothing came this way: read/write tries too
                    return {};
                }
                done += n;
                if (told(done))
                    return fail(srcPath, ECANCELED);
                if (static_cast<uint64_t>(done) >= stat.size)
                    return {};
            }
        }
        if (buffer.empty())
            buffer.resize(bufferChunk);
        for (;;) {
            const ssize_t n = io.read(source, buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return fail(srcPath, errno);
            }
            if (n == 0)
                return {};
            if (hashed)
                hashed->update(buffer.data(), size_t(n));
            ssize_t written = 0;
            while (written < n) {
                const ssize_t w = io.write(destination, buffer.data() + written, static_cast<size_t>(n - written));
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    const uint64_t at = uint64_t(done + written);
                    return fail(srcPath, writeError(errno, destination, stat.size > at ? stat.size - at : 0));
                }
                if (w == 0)
                    return fail(srcPath, EIO);
                written += w;
            }
            done += n;
            if (told(done))
                return fail(srcPath, ECANCELED);
        }
    }

    // Owner, attributes and ACLs, then the permission bits, then the times,
    // after everything that could touch them. The attributes go on while the
    // copy is still its owner's to write: the kernel refuses "user." ones on
    // a file or folder its owner cannot write (a read-only copy).
    std::expected<void, CopyFailure> metadata(const AttributeTarget& from, const AttributeTarget& to,
                                              const FileStat& stat, const QByteArray& srcPath, bool madeRight = false)
    {
        bool ownerKept = true;
        if (madeRight) {
            // Owner, group and bits are already the source's.
        } else if (to.fd >= 0) {
            if (::fchown(to.fd, stat.uid, stat.gid) != 0) {
                ownerKept = false;
                (void)::fchown(to.fd, static_cast<uid_t>(-1), stat.gid); // the group alone where the user is in it
            }
        } else if (::lchown(to.path.constData(), stat.uid, stat.gid) != 0) {
            ownerKept = false;
            (void)::lchown(to.path.constData(), static_cast<uid_t>(-1), stat.gid);
        }

        int error = 0;
        const std::vector<char> names = listAttributes(from, error);
        if (error != 0 && !attributeUnsupported(error) && error != ENOTSUP)
            return fail(srcPath, error, stat.isDirectory());
        bool sourceHasAcl = false;
        bool sourceHasDefaultAcl = false;
        for (size_t at = 0; at < names.size();) {
            const char* name = names.data() + at;
            at += std::strlen(name) + 1;
            sourceHasAcl = sourceHasAcl || std::strcmp(name, accessAclName) == 0;
            sourceHasDefaultAcl = sourceHasDefaultAcl || std::strcmp(name, defaultAclName) == 0;
        }
        if (inheritsAcl) {
            if (!sourceHasAcl)
                (void)to.remove(accessAclName);
            if (!sourceHasDefaultAcl && stat.isDirectory())
                (void)to.remove(defaultAclName);
        }

        for (size_t at = 0; at < names.size();) {
            const char* name = names.data() + at;
            at += std::strlen(name) + 1;
            const bool wanted = std::strncmp(name, "user.", 5) == 0 || std::strcmp(name, accessAclName) == 0
                || std::strcmp(name, defaultAclName) == 0;
            if (!wanted)
                continue;
            std::vector<char> value = readAttribute(from, name, error);
            if (error == ENODATA)
                continue; // removed meanwhile
            if (error != 0)
                return fail(srcPath, error, stat.isDirectory());
            if (to.set(name, value.data(), value.size()) != 0 && !attributeUnsupported(errno))
                return fail(srcPath, errno, stat.isDirectory());
        }

        // The bits after the ACL: they set its mask from the group bits, as the source's is.
        mode_t mode = stat.mode & 07777;
        if (!ownerKept)
            mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
        if (!madeRight) {
            const int chmodResult = to.fd >= 0 ? ::fchmod(to.fd, mode) : ::fchmodat(AT_FDCWD, to.path.constData(), mode, 0);
            if (chmodResult != 0 && !modeOrTimesUnsupported(errno))
                return fail(srcPath, errno, stat.isDirectory());
        }

        const timespec times[2] = {toTimespec(stat.accessed), toTimespec(stat.modified)};
        const int timeResult = to.fd >= 0 ? ::futimens(to.fd, times)
                                          : ::utimensat(AT_FDCWD, to.path.constData(), times, AT_SYMLINK_NOFOLLOW);
        if (timeResult != 0 && !modeOrTimesUnsupported(errno))
            return fail(srcPath, errno, stat.isDirectory());
        return {};
    }

    std::expected<void, CopyFailure> folder(int srcDir, const char* srcName, int dstDir, const char* dstName,
                                            const FileStat& stat, const QByteArray& srcPath, const QByteArray& dstPath)
    {
        UniqueFd source(::openat(srcDir, srcName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!source.isOpen())
            return fail(srcPath, errno, true);
        if (::mkdirat(dstDir, dstName, 0700) != 0)
            return fail(srcPath, errno, true);
        // Shared with the workers that copy its files, and with its queued metadata step.
        auto destination = std::make_shared<UniqueFd>(::openat(dstDir, dstName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!destination->isOpen())
            return fail(srcPath, errno, true);
        struct stat made {};
        if (::fstat(destination->get(), &made) != 0)
            return fail(srcPath, errno, true);
        if (!haveRoot) {
            haveRoot = true;
            rootDev = made.st_dev;
            rootIno = made.st_ino;
        }
        // A folder that hands its group down gives it to its new files; else they get the process's.
        const gid_t createdGroup = (made.st_mode & S_ISGID) ? made.st_gid : ::getegid();
        // The files made in a folder of the copy lie on its device: no look at each.
        destinationKnown = true;
        destinationDev = rootDev;

        auto listing = std::make_shared<UniqueDir>(::fdopendir(source.get()));
        if (!*listing)
            return fail(srcPath, errno, true);
        source.release();
        const int listingFd = ::dirfd(listing->get());
        for (;;) {
            errno = 0;
            const dirent* item = ::readdir(listing->get());
            if (!item) {
                if (errno != 0)
                    return fail(srcPath, errno, true);
                break;
            }
            const char* name = item->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            const QByteArray childSource = BytePath::join(srcPath, name);
            const auto childStat = FileStat::at(listingFd, name);
            if (!childStat)
                return fail(childSource, childStat.error());
            if (childStat->isDirectory() && childStat->dev == rootDev && childStat->ino == rootIno)
                continue; // the copy being made: never copied into itself
            if (copier.keepsStamps_)
                copier.stamps_.insert(childSource, *childStat);
            currentListing = listing;
            currentDestination = destination;
            currentCreatedGroup = createdGroup;
            if (auto copied = entry(listingFd, name, destination->get(), name, *childStat, childSource,
                                    BytePath::join(dstPath, name));
                !copied)
                return copied;
        }
        if (pending.empty())
            return metadata(AttributeTarget{listingFd, {}}, AttributeTarget{destination->get(), {}}, stat, srcPath);
        // Its times come after its contents: once the queue has told everything before.
        auto step = std::make_shared<Pending>();
        step->isFolder = true;
        step->srcPath = srcPath;
        step->stat = stat;
        step->listing = std::move(listing);
        step->destination = std::move(destination);
        pending.push_back(std::move(step));
        return {};
    }

    std::expected<void, CopyFailure> link(int srcDir, const char* srcName, int dstDir, const char* dstName,
                                          const FileStat& stat, const QByteArray& srcPath)
    {
        std::vector<char> target(static_cast<size_t>(stat.size) + 2);
        for (;;) {
            const ssize_t length = ::readlinkat(srcDir, srcName, target.data(), target.size());
            if (length < 0)
                return fail(srcPath, errno);
            if (static_cast<size_t>(length) < target.size()) {
                target[static_cast<size_t>(length)] = '\0';
                break;
            }
            target.resize(target.size() * 2); // the link changed since it was looked at
        }
        if (::symlinkat(target.data(), dstDir, dstName) != 0)
            return fail(srcPath, errno);
        (void)::fchownat(dstDir, dstName, stat.uid, stat.gid, AT_SYMLINK_NOFOLLOW);
        const timespec times[2] = {toTimespec(stat.accessed), toTimespec(stat.modified)};
        if (::utimensat(dstDir, dstName, times, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(srcPath, errno);
        return {};
    }

    std::expected<void, CopyFailure> special(int srcDir, const char* srcName, int dstDir, const char* dstName,
                                             const FileStat& stat, const QByteArray& srcPath, const QByteArray& dstPath)
    {
        struct stat raw {};
        if (::fstatat(srcDir, srcName, &raw, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(srcPath, errno);
        if (::mknodat(dstDir, dstName, (raw.st_mode & S_IFMT) | 0600, raw.st_rdev) != 0)
            return fail(srcPath, errno);
        return metadata(AttributeTarget{-1, srcPath}, AttributeTarget{-1, dstPath}, stat, srcPath);
    }
};

FileCopier::FileCopier(StatusCallback status, CopyIO* io)
    : status_(std::move(status))
    , io_(io ? io : &CopyIO::system())
{
}

FileCopier::~FileCopier() = default;

std::expected<void, CopyFailure> FileCopier::copy(const QByteArray& from, const QByteArray& to)
{
    skipped_.clear();
    stamps_.clear();
    const auto stat = FileStat::of(from);
    if (!stat)
        return std::unexpected(CopyFailure{from, stat.error()});
    if (keepsStamps_)
        stamps_.insert(from, *stat);
    if (stat->type == FileType::Socket)
        return std::unexpected(CopyFailure{from, EOPNOTSUPP});

    Walk walk(*this);
    walk.ownUser = ::geteuid();
    walk.creationMask = FileOps::creationMask();
    const qsizetype slash = to.lastIndexOf('/');
    const QByteArray parent = slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : to.left(slash));
    walk.inheritsAcl = ::getxattr(parent.constData(), defaultAclName, nullptr, 0) > 0;
    if (stat->isDirectory()) {
        struct stat target {};
        if (::stat(parent.constData(), &target) == 0)
            walk.threads = WorkerGroup::threadsForDevices({stat->dev, target.st_dev});
    }
    return walk.finish(walk.entry(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), *stat, from, to));
}

std::expected<void, int> FileCopier::copyMetadata(int from, int to, const FileStat& stat, bool inheritsAcl)
{
    FileCopier copier;
    Walk walk(copier);
    walk.inheritsAcl = inheritsAcl;
    if (auto kept = walk.metadata(AttributeTarget{from, {}}, AttributeTarget{to, {}}, stat, {}); !kept)
        return std::unexpected(kept.error().code);
    return {};
}

bool FileCopier::handsDownAcl(int folder)
{
    return ::fgetxattr(folder, defaultAclName, nullptr, 0) > 0;
}

const QList<CopyFailure>& FileCopier::skipped() const
{
    return skipped_;
}
