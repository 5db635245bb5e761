#pragma once
// The freedesktop.org Trash, shared with the desktop's other file managers
// and command-line tools.
//
// An item on the volume of the home trash ($XDG_DATA_HOME/Trash) goes there;
// an item on another volume goes to that volume's "$topdir/.Trash/$uid" when
// "$topdir/.Trash" is a real (not linked) folder with the sticky bit, else to
// "$topdir/.Trash-$uid". An item is never copied to another volume: where no
// trash can be made on its own volume, trashing fails and the item stays
// (an error of ErrorDomain::TrashFolder, naming that trash folder).
//
// Each trashed item is "files/NAME" with its record "info/NAME.trashinfo"
// (the original path, percent-encoded, and the local deletion time; ours
// also the inode and owner of the folder the item left). The record is
// created first, exclusively, so two trashing programs never share a name;
// the item then moves without replacing anything. Paths are bytes.
// Synchronous; safe on any thread.

#include "PlatformError.h"

#include <QByteArray>
#include <QDateTime>

#include <expected>
#include <optional>

namespace Trash {

struct Entry {
    QByteArray trashedPath;  // .../files/NAME
    QByteArray infoPath;     // .../info/NAME.trashinfo
    QByteArray originalPath; // absolute
    QDateTime deletionDate;  // local time, as recorded

    bool operator==(const Entry&) const = default;
};

// $XDG_DATA_HOME/Trash.
QByteArray homeTrash();

// Moves the item at the absolute `path` (a final link is not followed) into
// its volume's trash; returns the path it has there.
std::expected<QByteArray, PlatformError> moveToTrash(const QByteArray& path);
// The same for the item `name` in the open folder `folderFd`, whose path
// without links is `folderPath`: the item moves out of that open folder
// itself, so nothing swapped in on the way to it meanwhile can divert the
// move, and its record names `folderPath`/`name`, where it came from.
// (The form above opens the item's folder along its resolved path and
// moves it so.)
std::expected<QByteArray, PlatformError> moveToTrash(int folderFd, const QByteArray& folderPath, const QByteArray& name);

// The record of a trashed item (`trashedPath` as returned by moveToTrash);
// absent when it has no readable .trashinfo, or lies in a trash the user may
// not trust (see putBack).
std::optional<Entry> entry(const QByteArray& trashedPath);

// Moves a trashed item back to its original path, making missing parent
// folders, and removes its .trashinfo. Fails with EEXIST when the original
// name is taken again. Returns the original path.
std::expected<QByteArray, PlatformError> restore(const QByteArray& trashedPath);

// The one way an item leaves the Trash for the place it came from (restore
// and every undo of a move to the Trash): moves the trashed item to
// `destination` without replacing anything, making missing parent folders,
// then removes its .trashinfo when it has one, so no record of an item that
// is no longer there stays behind. Returns `destination`.
//
// An item goes back only into the folder it left, and is moved into that
// open folder, so nothing swapped in on the way meanwhile can divert it.
// With the folder our record names: that folder however it is reached now,
// or where it is gone, one made anew along the recorded (resolved) path
// without following a link. With a record of another program: a folder of
// the user's or root's reached without following a link. Missing folders
// are made only in folders of the user's or root's. Else the item stays in
// the Trash with its record, and the error names the folder
// (PlatformError::folder): ESTALE where something else stands in its place
// (another folder, or a link on the way), EPERM where it, or the folder a
// missing one would be made in, belongs to another user. A folder made on
// the way counts only once it is open and the user's own.
//
// The record and the item are read only from a trash the user may trust,
// reached from the volume's top folder without following a link:
// "$topdir/.Trash-$uid" as the user's own folder, "$topdir/.Trash/$uid" as
// the user's own folder below a "$topdir/.Trash" with the sticky bit. Else
// the item stays, refused as above, the error naming that trash folder.
// ENOENT, with PlatformError::folder set, where the item is no longer in
// the Trash (emptied since). EEXIST when `destination` is taken.
std::expected<QByteArray, PlatformError> putBack(const QByteArray& trashedPath, const QByteArray& destination);

// True when `path` is a trash folder or lies inside one.
bool isInTrash(const QByteArray& path);

} // namespace Trash
