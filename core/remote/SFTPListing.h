#pragma once
// Reads the long listings sftp prints ("ls -l", "ls -la") into RemoteEntry
// records, alone or inside the output of a whole batch run. Pure functions
// over text; any thread. Never fails: a line that is not a listing line is
// skipped, so an error message of sftp simply yields no entry.
//
// A listing line is cut at spaces (tabs belong to fields) into mode, link
// count, owner, group, size, month, day and time-or-year; the name is
// everything after the one space that follows the eighth field, so names
// with leading, inner or trailing blanks come back exactly, a link's too:
// sftp prints the server's own long form of each line, and an OpenSSH
// server's never shows a link's target, so " -> " in a link's name is part
// of that name. A server that does print the target lists the link under a
// longer name, which reaches nothing; should that name be a neighbour's,
// the link is left out (see allEntries).
//
// What the runner must do for names to come back exactly: list a folder with
// `cd "<folder>"` then a bare "ls -la" (given a path, sftp prints every name
// with that path in front), and run sftp with a UTF-8 locale such as
// LC_ALL=C.UTF-8 (otherwise it prints non-ASCII names as octal escapes).
// Even then it escapes bytes that are not UTF-8 and characters that do not
// print; the readers below leave out the names it escaped.

#include "RemoteEntry.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace SFTPListing {

// One line of sftp output; nothing for an echo ("sftp>..."), a "total" line,
// a size that is not a whole number, or a line with fewer than eight fields
// or no name.
std::optional<RemoteEntry> entry(QStringView fromLine);

// Every readable line of one listing (cut at line feeds), "." and ".." included.
// sftp prints a byte that is not UTF-8 or a character that does not print as
// "\" and three octal digits, but a backslash as itself, so such a text
// could be either name: an entry showing one is left out (and logged), never
// listed under a name that may be another file's. No two entries share a
// name: of entries that would, the links are left out, and should a name
// still be shared, all of its entries (logged too).
QList<RemoteEntry> allEntries(QStringView in);
// The same without "." and "..", and without names that are not one item's
// name (ListedNames).
QList<RemoteEntry> entries(QStringView in);
// Lines of a listing printed as the server sent it (FTP through curl): as
// `entries`, with every name taken as it stands, except that a link's name
// ends before its first " -> " (FTP servers print the target there).
QList<RemoteEntry> rawEntries(QStringView in);
// The entry named "." (the listed folder itself), or nothing.
std::optional<RemoteEntry> firstEntry(QStringView in);

// One folder's listing read once: the entry named "." (firstEntry) and the
// entries without "." and ".." (entries). sftp prints a folder's names each
// once and sorted (strcmp order); a name with a line break goes on in lines
// of its own, which may read as entries. So a listing with a sign of one (a
// line after an entry that is no entry, a name out of order, a name twice)
// proves nothing from the entry before the first sign on: those names are
// `unconfirmed`, left out of `entries` until the server confirms each
// (confirmLines, confirmed), and a name shared by an entry before the sign
// goes with them, so a phantom never hides a real item of its name.
// `leftOut` names, as sftp printed them, the items left out because sftp
// escaped their names.
struct Folder {
    std::optional<RemoteEntry> self;
    QList<RemoteEntry> entries;
    QStringList unconfirmed{};
    QStringList leftOut{};
};
// Without `confirmable` (a caller that cannot ask the server) nothing is
// left unconfirmed: the entries are read as allEntries reads them.
Folder folder(QStringView in, bool confirmable = true);

// Batch lines that ask for each name of the folder on its own: "-ls -la"
// and the quoted path (the "-" lets a name that is not there fail alone).
// A name that does not fit a batch line gets none.
QStringList confirmLines(const QString& folder, const QStringList& names);
// The entries of `names` that the output of a batch run of confirmLines
// shows, in that order: a file by the one line its command printed, a folder
// by its "<path>/." line; a name sftp could not list is left out.
QList<RemoteEntry> confirmed(QStringView output, const QString& folder, const QStringList& names);
// The names of `unconfirmed` the server did not confirm, each whole as the
// listing printed it: the name on its entry's line, then, each after a line
// break, the lines that followed, up to the next entry the server confirmed
// that sorts after it (sftp sorts whole names, so a line whose name sorts
// before it is text of this name) or the listing's end.
QStringList unconfirmedWhole(QStringView listing, const QStringList& unconfirmed,
                             const QList<RemoteEntry>& confirmed);

// Whether a listing can show the item called `name` (as FileOps::decodePath
// gives it) under that name: sftp escapes a byte that is not UTF-8 and a
// control character (tab aside), and the readers above leave out a name
// that shows what reads as such an escape.
bool shows(QStringView name);

// A name (or a path) as the listing printed it, as the program shows names
// (ShownName): each escape sftp prints for a byte read back as that byte,
// so a byte that is not UTF-8 shows as "�" and a control character as
// itself, for the one-line places to mark. (A name holding the text of such
// an escape reads the same: sftp cannot tell them apart either.)
QString shownName(QStringView printed);

// The whole output of an sftp batch run: one list per "ls" command echoed in
// it ("sftp> ls..."), each up to the next echoed command, in batch order,
// "." and ".." left out; an "ls" whose output was empty (or an error) keeps
// an empty list in its place.
QList<QList<RemoteEntry>> parseBatchOutput(QStringView output);

} // namespace SFTPListing
