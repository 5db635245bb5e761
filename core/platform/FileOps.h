#pragma once
// File-system primitives every writer uses. Nothing here silently replaces an
// existing item: a plain rename(2) is never used.

#include "PlatformError.h"
#include "UniqueFd.h"

struct FileStat;

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <expected>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace FileOps {

// Moves `from` to `to` only when nothing (not even a dangling symlink or an empty folder) is at `to`:
// renameat2(RENAME_NOREPLACE); where the file system lacks that flag, link()+unlink() for non-folders, and
// where it has no links either (FAT through FUSE), a look at `to` then rename(): only there can an item
// appearing between the two be replaced. Errors: EEXIST when the target is taken, EXDEV across file
// systems (the caller copies), else the errno of the failed call. Both paths carry into the error:
// `from` as its path, `to` as its destination.
std::expected<void, PlatformError> moveNoReplace(const QByteArray& from, const QByteArray& to);

// Whether the user may add, rename and remove entries in the folder at
// `folder`: it is writable and searchable to them and not on a read-only
// volume. A folder that cannot be looked at counts as refusing.
bool takesNewEntries(const QByteArray& folder);

// Whether the user may read the item at `path`: a file's contents, a
// folder's entries (readable and searchable to them). A link counts as read
// (a copy takes the link, not what it points to); a missing item does not.
bool mayBeRead(const QByteArray& path);

// Removes a file, link or whole folder tree. Never follows a symlink (a link
// to a folder removes the link only) and never crosses into another mount (a
// mount point inside the tree fails with EXDEV and its path; a folder that is
// itself a mount root fails with EBUSY before anything is removed). A path
// whose last component is "." or ".." fails with EINVAL, as it does for
// moveNoReplace. Stops at the first failure and reports it with the failing path.
std::expected<void, PlatformError> removeRecursive(const QByteArray& path);

// Removes as removeRecursive does, but only while the item at `path` is the
// one `asked` was taken of (ChangeGuard::sameItem: its kind and identity),
// as a question showed it to the user: a folder is judged once it is open,
// and then goes with everything it holds, whatever came into it. Another
// item at the path now (a folder or link put at a file's name, a folder
// made anew) stays, and the answer is false. It looks no more than
// removeRecursive does.
std::expected<bool, PlatformError> removeIfSameItem(const QByteArray& path, const FileStat& asked);

// What each item of a tree was when a copy read it, by path (FileCopier's
// sourceStamps).
using Stamps = QHash<QByteArray, FileStat>;

// What removeUnchanged left where it was, by path, in no particular order.
struct KeptItems {
    QList<QByteArray> changed; // no longer what was stamped (a folder: something came into it meanwhile)
    QList<QByteArray> added;   // never stamped: it came after the copy read its folder
    QList<QByteArray> beingWritten; // as stamped, but a process holds it open for writing or mapped writable

    bool isEmpty() const { return changed.isEmpty() && added.isEmpty() && beingWritten.isEmpty(); }
};

// Removes as removeRecursive does, but only what is still as `stamps` has
// it (ChangeGuard::sameLocal): a file, link or other item of the same kind,
// size, modification and change time, device and inode; a folder of the
// same device and inode, once it holds nothing else. A file with several
// names in the tree: once this removal took one name, another goes only
// while the file shows the change time and link count that unlink left it
// (read through a descriptor held across it), so a write in between keeps
// it. A file that a process holds open for writing or mapped writable (a
// read lease is refused) stays too, as being written (beingWritten), whatever
// its times show. Everything else stays where it is, and so does every folder
// above it. One statx per entry on top of what removeRecursive does, an open
// and a lease asked and let go per file (and an open and a statx per name of
// a file with several).
std::expected<KeptItems, PlatformError> removeUnchanged(const QByteArray& path, const Stamps& stamps);

// Makes the folder and every missing folder above it (mode 0777 less the
// umask); a folder that already exists is no failure. The error names the
// folder that could not be made, and for a refusal the folder that would not
// take it (PlatformError::makingEntry).
std::expected<void, PlatformError> makeFolders(const QByteArray& path);

// The bytes of a regular file of at most `limit` bytes, read to its end
// (files under /proc, whose size reads as 0, included). Opening never blocks,
// so a FIFO put in the file's place cannot hang the reader. `path` is taken
// relative to dirFd, and openFlags are added to the open (O_NOFOLLOW, for
// example). Errors are errno values: EISDIR for a folder, EINVAL for anything
// else that is not a regular file, EFBIG for more than `limit` bytes, else
// what open or read gave.
std::expected<QByteArray, int> readSmallFile(const QByteArray& path, qint64 limit, int dirFd = AT_FDCWD,
                                             int openFlags = 0);

// The process's file creation mask, read from /proc/self/status; nothing
// when that cannot be read. Asking umask() would set it for every thread
// meanwhile, so nothing in this program calls it.
std::optional<mode_t> creationMask();

// The path with every link and "."/".." resolved (realpath). A path that does
// not exist yet resolves its parent folder and keeps its last name; one whose
// parent cannot be resolved either comes back as given. Touches the file
// system: keep it off the GUI thread for paths on network shares.
QByteArray canonicalPath(const QByteArray& path);

// Whether the item at `path`, whose values are `stat`, is the root of a mount:
// the kernel says so, or it lies on another mount than its parent folder.
// Such an item belongs to what is mounted there: it is never removed or renamed
// on a caller's word alone.
bool isMountRoot(const QByteArray& path, const FileStat& stat);

// Opens the folder at the absolute path `folder` as a directory descriptor
// (O_PATH) by walking from "/" one name at a time, never following a
// symbolic link. Errors are errno values: ELOOP when a name on the way is a
// link, else what the open gave. With `mayMakeIn`, a folder missing on the
// way is made (mode 0777 less the umask) where mayMakeIn agrees, given the
// open folder it would be made in and that folder's path; where it does not,
// EPERM. A folder made here is taken only once it is open and found to be
// the user's own (another user may put a folder of theirs in its place
// between the making and the opening), or, on a disk that keeps no owners,
// to show the one owner every item there shows (ownerOfNewItems): else
// ESTALE. `made`, when given, tells whether the last folder was made here.
std::expected<UniqueFd, int> openFolderWithoutLinks(
    const QByteArray& folder, const std::function<bool(int folderFd, const QByteArray& folderPath)>& mayMakeIn = {},
    bool* made = nullptr);

// The owner that an item the user makes in the open folder shows: the user
// where the disk keeps owners; on a disk that keeps none (FAT, exFAT or
// NTFS mounted with a fixed owner, a FAT disk through fusefat: root's) the
// one owner it shows for every item, whoever made it. Found with a hidden
// probe file made there and removed at once; none when none can be made
// (the user may not write there).
std::optional<uid_t> ownerOfNewItems(int folderFd);

// Test seam: called with the path of each folder openFolderWithoutLinks has
// just made, before it opens it; none when empty.
void setFolderMadeHook(std::function<void(const QByteArray& folderPath)> hook);
// Test seam: called with the path of each file, link or other non-folder
// that removeUnchanged has just removed (on the thread that removed it);
// none when empty.
void setUnchangedRemovedHook(std::function<void(const QByteArray& path)> hook);

// The path by which path-based calls reach entries of the open folder
// `folderFd` through the descriptor itself ("/proc/self/fd/N"), so nothing on
// the way to it is looked up again; `folder` itself where /proc is missing.
QByteArray throughDescriptor(int folderFd, const QByteArray& folder);

// Local path <-> bytes on disk, without a lossy round trip for names that are
// not UTF-8: valid UTF-8 decodes as usual, and each byte that is not part of
// valid UTF-8 becomes a lone surrogate U+DC80..U+DCFF, which encodePath turns
// back into that byte. (QFile::decodeName would turn such bytes into U+FFFD
// and lose them; use it only for names that are shown.)
QByteArray encodePath(const QString& path);
QString decodePath(const QByteArray& path);

// The names in the folder at `path` (a path as decodePath gives it), each as
// decodePath gives it, so that a name that is not UTF-8 still names its item
// once joined to `path`; "." and ".." left out, sorted by QString::compare.
// Nothing when the folder cannot be read.
std::optional<QStringList> childNames(const QString& path);

} // namespace FileOps
