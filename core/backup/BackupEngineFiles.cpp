// The file operations of backups: copying with a checksum, the link probe,
// read-only snapshots, removal of snapshots and leftovers, the manifest and
// the file list.
#include "BackupEngine.h"
#include "BackupLayout.h"

#include "core/platform/BytePath.h"
#include "core/platform/ChangeGuard.h"
#include "core/platform/Digest.h"
#include "core/platform/DirectoryReader.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/JsonStore.h"
#include "core/platform/LocalURL.h"
#include "core/platform/UniqueFd.h"

#include <QSet>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

using namespace Qt::StringLiterals;

namespace BackupFiles {

// A descriptor opened through the seam, closed on every way out; an error
// while closing is ignored.
struct SeamFd {
    int fd = -1;
    SeamFd() = default;
    explicit SeamFd(int descriptor) : fd(descriptor) {}
    SeamFd(const SeamFd&) = delete;
    SeamFd& operator=(const SeamFd&) = delete;
    ~SeamFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The names in a folder opened relative to another; empty when it cannot be listed.
std::optional<QList<QByteArray>> listNames(int fd)
{
    QList<QByteArray> names;
    DirectoryReader reader(16 * 1024);
    if (reader.read(fd, [&](const char* name, unsigned char) {
            names.append(QByteArray(name));
            return true;
        }) == DirectoryReader::Outcome::failed)
        return std::nullopt;
    return names;
}

// Visits every item below an open folder, depth first, parents before their
// contents: visit(parentFd, name, stat). Links are never followed.
template <typename Visit>
void walkBelow(int folderFd, Visit&& visit)
{
    const auto names = listNames(folderFd);
    if (!names)
        return;
    for (const QByteArray& name : *names) {
        const auto stat = FileStat::at(folderFd, name.constData());
        if (!stat)
            continue;
        visit(folderFd, name, *stat);
        if (stat->isDirectory()) {
            const UniqueFd child(::openat(folderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.isOpen())
                walkBelow(child.get(), visit);
        }
    }
}

void addOwnerWriteAt(int folderFd, const QByteArray& name, const FileStat& stat)
{
    if (stat.isSymlink() || (stat.mode & S_IWUSR) != 0)
        return;
    (void)::fchmodat(folderFd, name.constData(), (stat.mode & 07777) | S_IWUSR, 0);
}

// Gives every folder at and below `path` its owner's write and search
// permission, so that what is in it can be unlinked; files keep theirs.
void liftFolders(const QByteArray& path)
{
    const auto stat = FileStat::of(path);
    if (!stat || !stat->isDirectory())
        return;
    if ((stat->mode & S_IRWXU) != S_IRWXU)
        (void)::chmod(path.constData(), (stat->mode & 07777) | S_IRWXU);
    const UniqueFd fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isOpen())
        return;
    walkBelow(fd.get(), [](int parentFd, const QByteArray& name, const FileStat& child) {
        if (child.isDirectory() && (child.mode & S_IRWXU) != S_IRWXU)
            (void)::fchmodat(parentFd, name.constData(), (child.mode & 07777) | S_IRWXU, 0);
    });
}

// Removes an item with everything below it without touching the files'
// permissions; folders are lifted only when the first attempt is refused.
std::expected<void, PlatformError> removeTree(const QByteArray& path)
{
    auto removed = FileOps::removeRecursive(path);
    if (removed || removed.error().code == ENOENT)
        return {};
    liftFolders(path);
    removed = FileOps::removeRecursive(path);
    if (!removed && removed.error().code == ENOENT)
        return {};
    return removed;
}

// A file of the backup layout in a snapshot or task folder.
QByteArray inFolder(const QUrl& folder, const char16_t* name)
{
    return BytePath::join(LocalURL::path(folder), FileOps::encodePath(QString::fromUtf16(name)));
}

// The entries of a file-list file; nothing when it is missing or unreadable.
QList<BackupEntry> readEntries(const QByteArray& path)
{
    const auto bytes = FileOps::readSmallFile(path, std::numeric_limits<qint64>::max() / 2);
    if (!bytes)
        return {};
    return BackupEntry::decodeList(*bytes);
}

// Checks (on pool threads) add to the list of files to copy again while a
// run may take out what it copied.
std::mutex recopyLock;

// Writes a file of the snapshot's own (manifest, file list) atomically and
// leaves it read-only, as every file of a finished snapshot. A read-only file
// already there hands its permissions on to the new one as it is written.
std::expected<void, PlatformError> writeReadOnly(const QByteArray& path, const QByteArray& bytes)
{
    auto written = JsonStore::writeAtomically(FileOps::decodePath(path), bytes);
    if (!written)
        return written;
    if (const auto stat = FileStat::of(path); stat && stat->isRegular() && (stat->mode & 0222) != 0)
        (void)::chmod(path.constData(), stat->mode & 07777 & ~mode_t(0222));
    return {};
}

QByteArray probeName()
{
    return ".vorel-link-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8();
}

} // namespace BackupFiles

std::expected<QString, PlatformError> BackupEngine::copyWithHash(const QByteArray& source, const QByteArray& target,
                                                                 const std::function<bool()>& isCancelled,
                                                                 const std::function<void(int64_t)>& progress,
                                                                 SnapshotIO& io, CopyIO& copyIO)
{
    return copyWithHashAt(AT_FDCWD, source.constData(), source, AT_FDCWD, target.constData(), target, isCancelled,
                          progress, io, copyIO, {});
}

std::expected<UniqueFd, PlatformError> BackupEngine::openSource(int folder, const char* name, const QByteArray& path,
                                                                 SnapshotIO& io, FileStat* read)
{
    UniqueFd from(io.openAt(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (!from.isOpen())
        return std::unexpected(PlatformError::posix(errno, path));
    const auto stat = FileStat::ofDescriptor(from.get());
    if (!stat || !stat->isRegular())
        return std::unexpected(PlatformError::posix(stat ? EINVAL : stat.error(), path));
    if (read)
        *read = *stat;
    return from;
}

std::expected<UniqueFd, PlatformError> BackupEngine::createTarget(int folder, const char* name, const QByteArray& path,
                                                                   SnapshotIO& io)
{
    // A new file in place of whatever is there: never truncate an inode
    // another snapshot may share.
    constexpr int create = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd to(io.openAt(folder, name, create, 0600));
    if (!to.isOpen() && errno == EEXIST) {
        if (::unlinkat(folder, name, 0) != 0 && errno != ENOENT)
            return std::unexpected(PlatformError::posix(errno, path));
        to = UniqueFd(io.openAt(folder, name, create, 0600));
    }
    if (!to.isOpen())
        return std::unexpected(PlatformError::posix(errno, path));
    return to;
}

std::expected<int64_t, PlatformError> BackupEngine::readFull(int fd, char* buffer, int64_t size, const QByteArray& path,
                                                             CopyIO& copyIO)
{
    int64_t filled = 0;
    while (filled < size) {
        const ssize_t got = copyIO.read(fd, buffer + filled, size_t(size - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::unexpected(PlatformError::posix(errno, path));
        if (got == 0)
            break;
        filled += got;
    }
    return filled;
}

std::expected<void, PlatformError> BackupEngine::writeAll(int fd, const char* data, int64_t size, const QByteArray& path,
                                                          CopyIO& copyIO)
{
    for (int64_t written = 0; written < size;) {
        const ssize_t put = copyIO.write(fd, data + written, size_t(size - written));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return std::unexpected(PlatformError::posix(put < 0 ? errno : EIO, path));
        written += put;
    }
    return {};
}

std::expected<QString, PlatformError> BackupEngine::copyWithHashAt(
    int sourceFolder, const char* sourceName, const QByteArray& source, int targetFolder, const char* targetName,
    const QByteArray& target, const std::function<bool()>& isCancelled, const std::function<void(int64_t)>& progress,
    SnapshotIO& io, CopyIO& copyIO, const std::function<void(int from, int to, const FileStat& read)>& finish,
    bool* changed, SourceReads* reads)
{
    std::optional<SourceReads> ownReads;
    if (!reads)
        reads = &ownReads.emplace(copyIO);
    for (int attempt = 1;; ++attempt) {
        FileStat read;
        const auto from = openSource(sourceFolder, sourceName, source, io, &read);
        if (!from)
            return std::unexpected(from.error());
        const bool mustConfirm = reads->mustConfirm(from->get(), read);
        const auto to = createTarget(targetFolder, targetName, target, io);
        if (!to)
            return std::unexpected(to.error());

        Digest::Sha256 digest;
        // A part of a small file holds it whole, with room for the read that finds its end.
        const int64_t part = std::clamp<int64_t>(int64_t(read.size) + 1, 1, copyChunk);
        QByteArray buffer(qsizetype(part), Qt::Uninitialized);
        int64_t copied = 0;
        for (;;) {
            if (isCancelled && isCancelled())
                return std::unexpected(PlatformError::posix(ECANCELED, source));
            // One chunk: a short read is continued until the chunk is full or the file ends.
            const auto filled = readFull(from->get(), buffer.data(), part, source, copyIO);
            if (!filled)
                return std::unexpected(filled.error());
            if (*filled == 0)
                break;
            digest.update(QByteArrayView(buffer.constData(), qsizetype(*filled)));
            if (auto written = writeAll(to->get(), buffer.constData(), *filled, target, copyIO); !written)
                return std::unexpected(written.error());
            copied += *filled;
            if (progress)
                progress(copied);
            if (*filled < part) {
                // The file ended inside this chunk; the cancel check still comes
                // before the read that confirms the end.
                if (isCancelled && isCancelled())
                    return std::unexpected(PlatformError::posix(ECANCELED, source));
                break;
            }
        }
        // Written to while it was read, the copy may hold parts of two
        // versions: it is read again, and never kept.
        const auto after = FileStat::ofDescriptor(from->get());
        if (!after)
            return std::unexpected(PlatformError::posix(after.error(), source));
        const QByteArray hashed = digest.finish();
        // Written to where its times may not show it: only a second read
        // that hashes the same confirms this one. It hears a cancel as the first does.
        const auto goesOn = [&](int64_t) { return !(isCancelled && isCancelled()); };
        if (ChangeGuard::readWhole(read, *after)
            && (!(mustConfirm || reads->writtenNow(from->get()))
                || reads->confirms(from->get(), read, hashed, goesOn))) {
            if (finish)
                finish(from->get(), to->get(), read);
            return QString::fromLatin1(Digest::hex(hashed));
        }
        if (isCancelled && isCancelled())
            return std::unexpected(PlatformError::posix(ECANCELED, source));
        if (attempt == readTries) {
            (void)::unlinkat(targetFolder, targetName, 0);
            if (changed)
                *changed = true;
            return std::unexpected(PlatformError::posix(EAGAIN, source));
        }
    }
}

BackupEngine::LinkProbe BackupEngine::probeLinks(const QUrl& folder, SnapshotIO& io)
{
    const QByteArray base = LocalURL::path(folder);
    const QByteArray probe = BytePath::join(base, BackupFiles::probeName());
    const QByteArray hard = BytePath::join(base, BackupFiles::probeName());
    const QByteArray symbolic = BytePath::join(base, BackupFiles::probeName());
    LinkProbe answer;
    {
        const BackupFiles::SeamFd fd(io.open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        answer.probeFile = fd.fd >= 0;
        if (answer.probeFile)
            (void)!::write(fd.fd, "\x01", 1);
    }
    if (answer.probeFile) {
        answer.hardLink = io.link(probe.constData(), hard.constData()) == 0;
        answer.symbolicLink = io.symlink(BytePath::name(probe).constData(), symbolic.constData()) == 0;
    }
    (void)::unlink(probe.constData());
    (void)::unlink(hard.constData());
    (void)::unlink(symbolic.constData());
    return answer;
}

bool BackupEngine::supportsHardLinks(const QUrl& folder, SnapshotIO& io)
{
    return probeLinks(folder, io).hardLink;
}

void BackupEngine::makeReadOnly(const QUrl& snapshot)
{
    const UniqueFd fd(::open(LocalURL::path(snapshot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isOpen())
        return;
    BackupFiles::walkBelow(fd.get(), [](int parentFd, const QByteArray& name, const FileStat& stat) {
        if (stat.isRegular() && (stat.mode & 0222) != 0)
            (void)::fchmodat(parentFd, name.constData(), stat.mode & 07777 & ~mode_t(0222), 0);
    });
}

QStringList BackupEngine::removeUnfinished(const QUrl& taskFolder, SnapshotIO&)
{
    const QByteArray folder = LocalURL::path(taskFolder);
    const UniqueFd fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isOpen())
        return {};
    const auto names = BackupFiles::listNames(fd.get());
    if (!names)
        return {};
    const QByteArray suffix = FileOps::encodePath(QString::fromUtf16(BackupLayout::inProgressSuffix));
    QStringList removed;
    for (const QByteArray& name : *names) {
        if (!name.endsWith(suffix))
            continue;
        if (BackupFiles::removeTree(BytePath::join(folder, name)))
            removed.append(FileOps::decodePath(name));
    }
    return removed;
}

std::optional<int64_t> BackupEngine::availableCapacity(const QUrl& of, SnapshotIO& io)
{
    return io.availableCapacity(LocalURL::path(of));
}

QList<Snapshot> BackupEngine::snapshots(const QUrl& taskFolder)
{
    return BackupLayout::snapshots(taskFolder);
}

std::expected<void, PlatformError> BackupEngine::writeManifest(const SnapshotInfo& info, const QUrl& snapshot)
{
    return BackupFiles::writeReadOnly(BackupFiles::inFolder(snapshot, BackupLayout::manifestName), info.encode());
}

std::expected<void, PlatformError> BackupEngine::writeFileList(const QList<BackupEntry>& entries, const QUrl& snapshot)
{
    return BackupFiles::writeReadOnly(BackupFiles::inFolder(snapshot, BackupLayout::fileListName),
                                      BackupEntry::encodeList(entries));
}

QList<BackupEntry> BackupEngine::readFileList(const QUrl& snapshot)
{
    return BackupFiles::readEntries(BackupFiles::inFolder(snapshot, BackupLayout::fileListName));
}

std::expected<void, PlatformError> BackupEngine::markForRecopy(const QUrl& taskFolder, const QStringList& paths)
{
    const std::lock_guard guard(BackupFiles::recopyLock);
    const QByteArray record = BackupFiles::inFolder(taskFolder, BackupLayout::recopyListName);
    QList<BackupEntry> entries = BackupFiles::readEntries(record);
    QSet<QString> listed;
    for (const BackupEntry& entry : entries)
        listed.insert(entry.path);
    const qsizetype before = entries.size();
    for (const QString& path : paths)
        if (!listed.contains(path)) {
            listed.insert(path);
            // Size and time unknown: nothing can be shared on their strength.
            entries.append(BackupEntry{path, 0, 0, QString(), std::nullopt});
        }
    if (entries.size() == before)
        return {};
    return JsonStore::writeAtomically(FileOps::decodePath(record), BackupEntry::encodeList(entries));
}

QStringList BackupEngine::pathsToRecopy(const QUrl& taskFolder)
{
    const std::lock_guard guard(BackupFiles::recopyLock);
    QStringList paths;
    for (const BackupEntry& entry : BackupFiles::readEntries(BackupFiles::inFolder(taskFolder, BackupLayout::recopyListName)))
        paths.append(entry.path);
    return paths;
}

std::expected<void, PlatformError> BackupEngine::recopied(const QUrl& taskFolder, const QStringList& paths)
{
    const std::lock_guard guard(BackupFiles::recopyLock);
    const QByteArray record = BackupFiles::inFolder(taskFolder, BackupLayout::recopyListName);
    const QList<BackupEntry> entries = BackupFiles::readEntries(record);
    const QSet<QString> done(paths.cbegin(), paths.cend());
    QList<BackupEntry> left;
    for (const BackupEntry& entry : entries)
        if (!done.contains(entry.path))
            left.append(entry);
    if (left.size() == entries.size())
        return {};
    if (left.isEmpty()) {
        if (::unlink(record.constData()) != 0 && errno != ENOENT)
            return std::unexpected(PlatformError::posix(errno, record));
        return {};
    }
    return JsonStore::writeAtomically(FileOps::decodePath(record), BackupEntry::encodeList(left));
}

void BackupEngine::addOwnerWrite(const QByteArray& path)
{
    if (const auto stat = FileStat::of(path))
        BackupFiles::addOwnerWriteAt(AT_FDCWD, path, *stat);
}

void BackupEngine::makeWritable(const QUrl& item)
{
    const QByteArray path = LocalURL::path(item);
    const auto stat = FileStat::of(path);
    if (!stat)
        return;
    if (!stat->isDirectory()) {
        BackupFiles::addOwnerWriteAt(AT_FDCWD, path, *stat);
        return;
    }
    const UniqueFd fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.isOpen())
        BackupFiles::walkBelow(fd.get(), BackupFiles::addOwnerWriteAt);
}

std::expected<void, PlatformError> BackupEngine::forceRemove(const QUrl& item, SnapshotIO& io)
{
    QByteArray path = LocalURL::path(item);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const QByteArray suffix = FileOps::encodePath(QString::fromUtf16(BackupLayout::inProgressSuffix));
    const auto stat = FileStat::of(path);
    if (!stat)
        return stat.error() == ENOENT ? std::expected<void, PlatformError>{}
                                      : std::unexpected(PlatformError::posix(stat.error(), path));
    if (stat->isDirectory() && !path.endsWith(suffix)) {
        // Out of the catalogue first: a removal cut short leaves a leftover
        // the next run clears, never a snapshot with files missing.
        const QByteArray aside = path + suffix;
        if (io.rename(path.constData(), aside.constData()) != 0)
            return std::unexpected(PlatformError::posix(errno, path, aside));
        path = aside;
    }
    return BackupFiles::removeTree(path);
}
