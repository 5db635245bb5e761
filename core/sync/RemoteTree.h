#pragma once
// Trees of a server folder in the folder comparer's model (relative path ->
// FolderComparer::TreeNode), read from either of two listings: the output
// of one find over ssh (exact times, precision 0) or sftp's long listings
// taken folder by folder (times to the minute or the day: precision 60 or
// 86400). Pure functions over text; any thread; nothing here fails, a line
// or date that cannot be read is left out or read as unknown.
//
// Neither listing follows a link below the folder: find prints a link as a
// link, which parse leaves out; tree leaves out link entries. The folder
// itself is entered as a write to a path below it reaches it: through a
// link at its path (find from inside it, sftp's "cd"). Folders always have
// size 0.

#include "FolderComparer.h"
#include "FolderIdentity.h"

#include "core/remote/RemoteEntry.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace RemoteTree {

// "cd -P -- '<path>' && find . -path . -printf '.\t%D\t%i\0' -o -printf
// '%y\t%s\t%T@\t%P\0'", the path in single quotes (a quote inside written
// '\''); the "\t" and "\0" are backslash and character, for find to expand
// into a tab and a NUL. The shell enters the folder the path leads to (a
// link at the path followed, as the writes to paths below it follow it),
// and find lists that folder from inside, following no link below it.
// First the folder's own record: ".", its device and its inode
// (folderOf), so that the tree and the folder's identity come from the
// same folder. Then one record per item below the folder, ended by NUL (the
// one byte no name can hold, so a name with a line feed cannot forge a
// record): type letter, size, modification time in seconds with a
// fraction, path below the folder.
QString listCommand(const QString& path);

// "cd -P -- '<path>' && find . -maxdepth 0 -printf '.\t%D\t%i\0'": the
// folder's own record alone, for folderOf, to tell whether the path still
// leads to the folder a listing saw.
QString identityCommand(const QString& path);

// The folder's identity from the output of either command: its first
// record, when that is ".", a decimal device and a decimal inode; nothing
// otherwise (no other record can pass for it: an item's record starts with
// its type letter).
std::optional<FolderIdentity> folderOf(const QString& output);

// Reads that output, cut at NUL (the folder's own record is no item). A
// record counts when it has four fields at its first three tabs (a name
// keeps further tabs and line feeds), a decimal
// 64-bit size, a finite time and a path that stays below the folder
// (isTreePath); type "d" is a folder, "f" a file, every other type (links,
// devices, sockets) is left out. A later record for a path replaces an
// earlier one.
FolderComparer::Tree parse(const QString& output);

// A relative path that names an item below the listed folder: not empty, and
// no component empty, "." or "..". Trees keep only such paths, so no server
// name leads a later command outside the folder.
bool isTreePath(QStringView path);

struct ListingDate {
    QDateTime date;   // UTC
    double precision; // seconds: 60 with a time of day, 86400 with a year

    bool operator==(const ListingDate&) const = default;
};

// A listing date "Mon DD HH:MM" or "Mon DD YYYY" (English month
// abbreviations, upper-case first letter, blanks between), read in `zone`.
// A time of day lies in the year of `now`, or the year before when it would
// otherwise be more than a day after `now`. Nothing for any other text or a
// day, hour or minute the calendar does not have.
std::optional<ListingDate> parseListingDate(const QString& text, const QDateTime& now, const QTimeZone& zone);

// The tree of folder listings: the i-th listing holds the entries of the
// i-th relative folder ("" for the listed folder itself), as many pairs as
// the shorter list has. Links are left out, as are entries whose name is not
// one plain name (BytePath::isPlainName) and paths that fail isTreePath; an unreadable date gives the
// distant past with precision 86400. Dates are read in the system time
// zone, as sftp prints them.
FolderComparer::Tree tree(const QList<QList<RemoteEntry>>& listings, const QStringList& folders, const QDateTime& now);

} // namespace RemoteTree
