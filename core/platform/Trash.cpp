#include "Trash.h"

#include "AppPaths.h"
#include "BytePath.h"
#include "FileOps.h"
#include "FileStat.h"
#include "NameLimit.h"
#include "UniqueFd.h"

#include "core/localization/TextFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

constexpr QByteArrayView infoSuffix = ".trashinfo";

std::unexpected<PlatformError> trashFailure(int code, const QByteArray& path)
{
    return std::unexpected(PlatformError::posix(code, path));
}

std::optional<QByteArray> realPath(const QByteArray& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path.constData(), resolved))
        return std::nullopt;
    return QByteArray(resolved);
}

std::optional<FileStat::MountKey> mountOf(const QByteArray& path)
{
    const auto stat = FileStat::of(path, true);
    if (!stat)
        return std::nullopt;
    return stat->mountKey();
}

// The folder at which the mount holding `folder` (a resolved path) begins.
QByteArray topDirectory(const QByteArray& folder, const FileStat::MountKey& mount)
{
    QByteArray top = folder;
    while (top != "/") {
        const QByteArray up = BytePath::parent(top);
        const auto upMount = mountOf(up);
        if (!upMount || *upMount != mount)
            break;
        top = up;
    }
    return top;
}

// A folder of ours that is really a folder: made when missing, never a link
// and never someone else's (another user could otherwise read what we trash).
std::expected<void, PlatformError> ensurePrivateFolder(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return trashFailure(errno, path);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return trashFailure(errno, path);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return trashFailure(EPERM, path);
    return {};
}

// A failure names the trash folder: the user tried to trash an item, not to
// open or make that folder.
std::expected<void, PlatformError> ensureTrashFolders(const QByteArray& trash)
{
    for (const QByteArray& folder : {trash, BytePath::join(trash, "files"), BytePath::join(trash, "info")})
        if (auto made = ensurePrivateFolder(folder); !made)
            return std::unexpected(PlatformError::trashFolder(made.error().code, trash));
    return {};
}

bool isStickyRealFolder(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
}

QByteArray userId()
{
    return QByteArray::number(static_cast<qulonglong>(::geteuid()));
}

bool allDigits(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// For a trash folder on a volume, the volume's top folder; empty for the home trash.
QByteArray topOfTrash(const QByteArray& trash)
{
    const QByteArray name = BytePath::name(trash);
    if (name.startsWith(".Trash-") && allDigits(name.mid(7)))
        return BytePath::parent(trash);
    if (allDigits(name) && BytePath::name(BytePath::parent(trash)) == ".Trash")
        return BytePath::parent(BytePath::parent(trash));
    return {};
}

// "name", then "name 2.ext", "name 3.ext" ... cut so that the record's name
// ("NAME.trashinfo") still fits the file system.
QByteArray candidateName(const QByteArray& name, bool splitExtension, int number, long maxBytes)
{
    const qsizetype dot = splitExtension ? name.lastIndexOf('.') : -1;
    QByteArray base = dot > 0 ? name.left(dot) : name;
    QByteArray extension = dot > 0 ? name.mid(dot) : QByteArray();
    const QByteArray counter = number > 1 ? " " + QByteArray::number(number) : QByteArray();
    qsizetype room = maxBytes - infoSuffix.size() - counter.size() - extension.size();
    if (room < 1) { // an extension too long to keep apart
        base = name;
        extension.clear();
        room = maxBytes - infoSuffix.size() - counter.size();
    }
    return NameLimit::cut(base, room) + counter + extension;
}

// Makes the missing folders above `path`, top down.
void makeParents(const QByteArray& path)
{
    QList<QByteArray> missing;
    for (QByteArray folder = BytePath::parent(path); folder != "/" && !FileStat::of(folder); folder = BytePath::parent(folder))
        missing.prepend(folder);
    for (const QByteArray& folder : missing)
        ::mkdir(folder.constData(), 0700);
}

// Besides the two keys every trash reader knows, the record keeps which
// folder the item left (its inode and owner, and its birth time where the
// disk keeps one: a folder made anew often gets the inode of one removed),
// so that it goes back only into that folder. Other readers pass over keys
// they do not know.
constexpr QByteArrayView folderInodeKey = "X-Vorel-FolderInode";
constexpr QByteArrayView folderOwnerKey = "X-Vorel-FolderOwner";
constexpr QByteArrayView folderBornKey = "X-Vorel-FolderBorn";

// A birth time as the record keeps it: seconds, a dot, nine digits of nanoseconds.
QByteArray bornText(const FileTimestamp& born)
{
    return QByteArray::number(qlonglong(born.seconds)) + '.'
        + QByteArray::number(born.nanoseconds).rightJustified(9, '0');
}

std::optional<FileTimestamp> bornOf(const QByteArray& text)
{
    const QList<QByteArray> parts = text.split('.');
    if (parts.size() != 2 || parts[1].size() != 9)
        return std::nullopt;
    bool secondsRead = false;
    bool nanosecondsRead = false;
    const qlonglong seconds = parts[0].toLongLong(&secondsRead);
    const uint nanoseconds = parts[1].toUInt(&nanosecondsRead);
    if (!secondsRead || !nanosecondsRead)
        return std::nullopt;
    return FileTimestamp{seconds, nanoseconds};
}

QByteArray infoText(const QByteArray& recordedPath, const FileStat& folder)
{
    return "[Trash Info]\nPath=" + recordedPath.toPercentEncoding("/") + "\nDeletionDate="
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toLatin1() + "\n"
        + folderInodeKey.toByteArray() + '=' + QByteArray::number(qulonglong(folder.ino)) + "\n"
        + folderOwnerKey.toByteArray() + '=' + QByteArray::number(qulonglong(folder.uid)) + "\n"
        + (folder.born ? folderBornKey.toByteArray() + '=' + bornText(*folder.born) + "\n" : QByteArray());
}

std::expected<void, PlatformError> writeNew(const QByteArray& path, const QByteArray& text)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return trashFailure(errno, path);
    qsizetype written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + written, static_cast<size_t>(text.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int code = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(path.constData());
            return trashFailure(code, path);
        }
        written += n;
    }
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(path.constData());
        return trashFailure(code, path);
    }
    return {};
}

// The Trash's record of `item` could not be written (a full disk, a quota):
// said of the item, which the user trashed and which stays, never of the
// record's ".trashinfo" file, which the user never sees.
PlatformError recordFailure(int code, const QByteArray& item)
{
    PlatformError error = PlatformError::posix(code);
    error.detail = localizedFormat(u"“%@” stays where it is."_s, {FileOps::decodePath(item)});
    return error;
}

// The trash folder for an item on `mount` in the resolved folder `parent`,
// and the path to record for it (relative to the volume's top folder there).
struct Destination {
    QByteArray trash;
    QByteArray top;
};

std::expected<Destination, PlatformError> trashFor(const QByteArray& parent, const FileStat::MountKey& mount)
{
    const QByteArray home = Trash::homeTrash();
    QByteArray homeAnchor = FileOps::encodePath(AppPaths::dataHome());
    while (homeAnchor != "/" && !mountOf(homeAnchor))
        homeAnchor = BytePath::parent(homeAnchor);
    if (const auto homeMount = mountOf(homeAnchor); homeMount && *homeMount == mount) {
        makeParents(home);
        if (auto made = ensureTrashFolders(home); !made)
            return std::unexpected(made.error());
        return Destination{home, {}};
    }

    const QByteArray top = topDirectory(parent, mount);
    const QByteArray shared = BytePath::join(top, ".Trash");
    if (isStickyRealFolder(shared)) {
        const QByteArray mine = BytePath::join(shared, userId());
        if (ensureTrashFolders(mine))
            return Destination{mine, top};
    }
    const QByteArray own = BytePath::join(top, ".Trash-" + userId());
    if (auto made = ensureTrashFolders(own); !made)
        return std::unexpected(made.error());
    return Destination{own, top};
}

// A .trashinfo is a few hundred bytes; anything beyond 64 KiB is not one.
constexpr qint64 trashInfoLimit = 65536;

// The value of `key` in the "[Trash Info]" group.
std::optional<QByteArray> infoValue(const QByteArray& text, QByteArrayView key)
{
    bool inGroup = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inGroup = line == "[Trash Info]";
            continue;
        }
        if (inGroup && line.startsWith(key) && line.mid(key.size()).startsWith('='))
            return line.mid(key.size() + 1);
    }
    return std::nullopt;
}

// The folders of a trash, open: the trash folder that holds a trashed item
// ("TRASH/files/NAME"), its "files" and its "info".
struct OpenTrash {
    QByteArray path; // TRASH
    UniqueFd files;
    UniqueFd info; // not open where the trash has no "info"
};

UniqueFd openFolderAt(int dirFd, const char* name)
{
    return UniqueFd(::openat(dirFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The trash that holds `trashedPath`, open, where it is one the user may
// trust, reached without following a link from the volume's top folder on:
// "$topdir/.Trash-$uid" only as the user's own folder, "$topdir/.Trash/$uid"
// only below a "$topdir/.Trash" with the sticky bit and as the user's own
// folder. (Anyone who may write to the top folder could otherwise put a
// trash of theirs, with records of their choosing, in the place of the
// user's.) The home trash as it is reached. Refusals name the folder:
// ESTALE where something else stands in its place, EPERM where it belongs to
// another user; ENOENT, naming the trash, where it or its "files" is gone.
// EINVAL where `trashedPath` lies in no "files" folder.
std::expected<OpenTrash, PlatformError> openTrash(const QByteArray& trashedPath)
{
    const QByteArray files = BytePath::parent(trashedPath);
    if (BytePath::name(files) != "files")
        return trashFailure(EINVAL, trashedPath);
    const QByteArray trash = BytePath::parent(files);
    const auto refusal = [&](int code, const QByteArray& at) {
        PlatformError error = PlatformError::posix(code, trashedPath);
        error.folder = FileOps::decodePath(at);
        return std::unexpected(error);
    };
    // A name that is not there is gone; one that is not a folder (a link, a
    // file) is something else in its place.
    const auto failedToOpen = [&](const QByteArray& at) {
        const int code = errno;
        return refusal(code == ENOENT ? ENOENT : code == ENOTDIR || code == ELOOP ? ESTALE : code, at);
    };
    const auto isUsersOwn = [](int fd) {
        const auto st = FileStat::ofDescriptor(fd);
        return st && st->uid == ::geteuid();
    };
    UniqueFd folder;
    if (const QByteArray top = topOfTrash(trash); top.isEmpty()) {
        folder = UniqueFd(::open(trash.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder.isOpen())
            return failedToOpen(trash);
    } else {
        auto topFolder = FileOps::openFolderWithoutLinks(top);
        if (!topFolder) {
            errno = topFolder.error();
            return failedToOpen(top);
        }
        UniqueFd above = std::move(*topFolder);
        if (BytePath::name(BytePath::parent(trash)) == ".Trash") {
            const QByteArray shared = BytePath::parent(trash);
            UniqueFd sharedFolder = openFolderAt(above.get(), ".Trash");
            if (!sharedFolder.isOpen())
                return failedToOpen(shared);
            struct stat st {};
            if (::fstat(sharedFolder.get(), &st) != 0)
                return trashFailure(errno, shared);
            if (!(st.st_mode & S_ISVTX))
                return refusal(ESTALE, shared);
            above = std::move(sharedFolder);
        }
        folder = openFolderAt(above.get(), BytePath::name(trash).constData());
        if (!folder.isOpen())
            return failedToOpen(trash);
        if (!isUsersOwn(folder.get()))
            return refusal(EPERM, trash);
    }
    UniqueFd filesFolder = openFolderAt(folder.get(), "files");
    if (!filesFolder.isOpen())
        return failedToOpen(errno == ENOENT ? trash : files);
    return OpenTrash{trash, std::move(filesFolder), openFolderAt(folder.get(), "info")};
}

// The name of the record of the trashed item named `name`.
QByteArray recordName(const QByteArray& name)
{
    return name + infoSuffix.toByteArray();
}

// What the .trashinfo of a trashed item says, and the folder it left when
// this program trashed it.
struct Record {
    Trash::Entry entry;
    struct Folder {
        ino_t inode = 0;
        uid_t owner = 0;
        std::optional<FileTimestamp> born{};
    };
    std::optional<Folder> left;
};

std::optional<Record> recordOf(const QByteArray& trashedPath, const OpenTrash& trash)
{
    if (!trash.info.isOpen())
        return std::nullopt;
    const QByteArray name = BytePath::name(trashedPath);
    const QByteArray info = BytePath::join(BytePath::join(trash.path, "info"), recordName(name));
    const auto text = FileOps::readSmallFile(recordName(name), trashInfoLimit, trash.info.get(), O_NOFOLLOW);
    if (!text)
        return std::nullopt;
    const auto recorded = infoValue(*text, "Path");
    if (!recorded || recorded->isEmpty())
        return std::nullopt;
    QByteArray original = QByteArray::fromPercentEncoding(*recorded);
    // Restoring writes where the record says: a planted record must not lead
    // anywhere else than an item of its own volume.
    if (original.contains('\0') || BytePath::hasDotComponent(original))
        return std::nullopt;
    const QByteArray top = topOfTrash(trash.path);
    if (!original.startsWith('/')) {
        if (top.isEmpty())
            return std::nullopt; // the home trash records absolute paths only
        original = BytePath::join(top, original);
    } else if (!top.isEmpty() && (original == top || !BytePath::isAtOrBelow(QByteArrayView(original), QByteArrayView(top)))) {
        return std::nullopt; // a volume's trash holds that volume's items only
    }
    const QByteArray date = infoValue(*text, "DeletionDate").value_or(QByteArray());
    Record record{Trash::Entry{trashedPath, info, original,
                               QDateTime::fromString(QString::fromLatin1(date), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))},
                  std::nullopt};
    bool inodeRead = false;
    bool ownerRead = false;
    const qulonglong inode = infoValue(*text, folderInodeKey).value_or(QByteArray()).toULongLong(&inodeRead);
    const qulonglong owner = infoValue(*text, folderOwnerKey).value_or(QByteArray()).toULongLong(&ownerRead);
    if (inodeRead && ownerRead)
        record.left = Record::Folder{ino_t(inode), uid_t(owner),
                                     bornOf(infoValue(*text, folderBornKey).value_or(QByteArray()))};
    return record;
}

bool ownedByUserOrRoot(const FileStat& folder)
{
    return folder.uid == ::geteuid() || folder.uid == 0;
}

// The folder an item goes back into, open, for `destination`. An item goes
// back only into the folder it left. Where its record names that folder,
// that very folder, however it is reached now, or where it is gone, one made
// anew along the way the record names (resolved when the item was trashed),
// without following a link. Where it does not (another program trashed the
// item), a folder of the user's or root's, reached without following a link.
// Missing folders are made only inside folders of the user's or root's.
// Refusals name the folder: ESTALE where something else stands in its place,
// EPERM where it, or the folder a missing one would be made in, belongs to
// another user.
std::expected<UniqueFd, PlatformError> folderToReturnTo(const QByteArray& trashedPath, const QByteArray& destination,
                                                        const std::optional<Record>& record)
{
    const QByteArray folder = BytePath::parent(destination);
    const auto refusal = [&](int code, const QByteArray& at) {
        PlatformError error = PlatformError::posix(code, trashedPath, destination);
        error.folder = FileOps::decodePath(at);
        return std::unexpected(error);
    };
    const std::optional<Record::Folder> left = record ? record->left : std::nullopt;
    const auto isLeftFolder = [&](int fd) {
        const auto st = FileStat::ofDescriptor(fd);
        return st
            && (left ? st->ino == left->inode && st->uid == left->owner && (!left->born || st->born == left->born)
                     : ownedByUserOrRoot(*st));
    };
    if (left) {
        UniqueFd there(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (there.isOpen()) {
            if (!isLeftFolder(there.get()))
                return refusal(ESTALE, folder);
            return there;
        }
        if (errno != ENOENT)
            return trashFailure(errno, folder);
    }
    QByteArray denied;
    bool made = false;
    auto opened = FileOps::openFolderWithoutLinks(
        left ? BytePath::parent(record->entry.originalPath) : folder,
        [&](int fd, const QByteArray& path) {
            const auto st = FileStat::ofDescriptor(fd);
            if (st && ownedByUserOrRoot(*st))
                return true;
            denied = path;
            return false;
        },
        &made);
    if (!opened && opened.error() == EPERM && !denied.isEmpty())
        return refusal(EPERM, denied);
    if (!opened && (opened.error() == ELOOP || opened.error() == ESTALE))
        return refusal(ESTALE, folder);
    if (!opened)
        return trashFailure(opened.error(), folder);
    if (!made && !isLeftFolder(opened->get()))
        return refusal(left ? ESTALE : EPERM, folder);
    return std::move(*opened);
}

// Moves the item `name` out of the open folder `folderFd`, whose path
// without links is `folderPath`, into its volume's trash; its record names
// `folderPath`/`name`. Failures name the item as `shown`.
std::expected<QByteArray, PlatformError> trashFrom(int folderFd, const QByteArray& folderPath, const QByteArray& name,
                                                   const QByteArray& shown)
{
    const QByteArray original = BytePath::join(folderPath, name);
    if (!folderPath.startsWith('/') || !BytePath::isPlainName(name))
        return trashFailure(EINVAL, shown);
    const QByteArray through = FileOps::throughDescriptor(folderFd, folderPath);
    const QByteArray item = BytePath::join(through, name);
    const auto stat = FileStat::of(item);
    if (!stat)
        return trashFailure(stat.error(), shown);
    const auto folder = FileStat::ofDescriptor(folderFd);
    if (!folder)
        return trashFailure(folder.error(), shown);
    if (Trash::isInTrash(original))
        return trashFailure(EINVAL, shown);

    const auto destination = trashFor(folderPath, stat->mountKey());
    if (!destination)
        return std::unexpected(destination.error());
    const QByteArray& trash = destination->trash;
    const QByteArray recorded = destination->top.isEmpty() ? original
        : destination->top == "/"                          ? original.mid(1)
                                                           : original.mid(destination->top.size() + 1);
    const QByteArray text = infoText(recorded, *folder);
    const long maxBytes = NameLimit::maxNameBytes(BytePath::join(trash, "info"));

    for (int number = 1; number < 100000; ++number) {
        const QByteArray candidate = candidateName(name, !stat->isDirectory(), number, maxBytes);
        const QByteArray info = BytePath::join(BytePath::join(trash, "info"), candidate + infoSuffix.toByteArray());
        if (auto written = writeNew(info, text); !written) {
            if (written.error().code == EEXIST)
                continue;
            return std::unexpected(recordFailure(written.error().code, shown));
        }
        const QByteArray target = BytePath::join(BytePath::join(trash, "files"), candidate);
        auto moved = FileOps::moveNoReplace(item, target);
        if (moved)
            return target;
        ::unlink(info.constData());
        if (moved.error().code != EEXIST) {
            PlatformError error = FileOps::shownByFolder(moved.error(), through, folderPath);
            error.path = FileOps::decodePath(shown);
            return std::unexpected(error);
        }
    }
    return trashFailure(EEXIST, shown);
}

} // namespace

namespace Trash {

QByteArray homeTrash()
{
    return BytePath::join(FileOps::encodePath(AppPaths::dataHome()), "Trash");
}

std::expected<QByteArray, PlatformError> moveToTrash(const QByteArray& path)
{
    QByteArray absolute = path;
    while (absolute.size() > 1 && absolute.endsWith('/'))
        absolute.chop(1);
    const QByteArray name = BytePath::name(absolute);
    if (!absolute.startsWith('/') || !BytePath::isPlainName(name))
        return trashFailure(EINVAL, path);
    if (const auto stat = FileStat::of(absolute); !stat)
        return trashFailure(stat.error(), path);
    const auto parent = realPath(BytePath::parent(absolute));
    if (!parent)
        return trashFailure(errno, path);
    // The folder the path leads to now, opened along its resolved path, so
    // that the item moves out of the very folder its record names.
    auto folder = FileOps::openFolderWithoutLinks(*parent);
    if (!folder)
        return trashFailure(folder.error(), path);
    return trashFrom(folder->get(), *parent, name, path);
}

std::expected<QByteArray, PlatformError> moveToTrash(int folderFd, const QByteArray& folderPath, const QByteArray& name)
{
    return trashFrom(folderFd, folderPath, name, BytePath::join(folderPath, name));
}

std::optional<Entry> entry(const QByteArray& trashedPath)
{
    const auto trash = openTrash(trashedPath);
    if (!trash)
        return std::nullopt;
    return recordOf(trashedPath, *trash).transform([](const Record& record) { return record.entry; });
}

std::expected<QByteArray, PlatformError> restore(const QByteArray& trashedPath)
{
    const auto record = entry(trashedPath);
    if (!record)
        return trashFailure(ENOENT, trashedPath + infoSuffix.toByteArray());
    return putBack(trashedPath, record->originalPath);
}

std::expected<QByteArray, PlatformError> putBack(const QByteArray& trashedPath, const QByteArray& destination)
{
    const auto withDestination = [&](PlatformError error) {
        error.path = FileOps::decodePath(trashedPath);
        error.destination = FileOps::decodePath(destination);
        return std::unexpected(error);
    };
    auto trash = openTrash(trashedPath);
    if (!trash)
        return withDestination(trash.error());
    const QByteArray name = BytePath::name(trashedPath);
    // Emptied from the Trash, or put back another way: said with the folder
    // it was looked for in.
    if (struct stat st {}; ::fstatat(trash->files.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        PlatformError error = PlatformError::posix(errno, trashedPath);
        if (error.code == ENOENT)
            error.folder = FileOps::decodePath(BytePath::parent(trashedPath));
        return withDestination(error);
    }
    const auto folder = folderToReturnTo(trashedPath, destination, recordOf(trashedPath, *trash));
    if (!folder)
        return std::unexpected(folder.error());
    // From the open trash into the open folder itself: nothing on the way to
    // either is looked up again.
    const QByteArray from =
        BytePath::join(FileOps::throughDescriptor(trash->files.get(), BytePath::parent(trashedPath)), name);
    const QByteArray into = FileOps::throughDescriptor(folder->get(), BytePath::parent(destination));
    if (auto moved = FileOps::moveNoReplace(from, BytePath::join(into, BytePath::name(destination))); !moved) {
        PlatformError error = moved.error();
        if (error.folder == FileOps::decodePath(into))
            error.folder = FileOps::decodePath(BytePath::parent(destination));
        else if (error.folder == FileOps::decodePath(BytePath::parent(from)))
            error.folder = FileOps::decodePath(BytePath::parent(trashedPath));
        return withDestination(error);
    }
    if (trash->info.isOpen())
        ::unlinkat(trash->info.get(), recordName(name).constData(), 0);
    return destination;
}

bool isInTrash(const QByteArray& path)
{
    const QByteArray home = homeTrash();
    const QByteArray resolvedHome = realPath(home).value_or(home);
    QByteArray folder = path;
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    for (; !folder.isEmpty() && folder != "/"; folder = BytePath::parent(folder)) {
        if (folder == home || folder == resolvedHome || !topOfTrash(folder).isEmpty())
            return true;
    }
    return false;
}

} // namespace Trash
