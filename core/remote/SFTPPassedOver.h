#pragma once
// What sftp's recursive put passed over while still ending well: an item
// below a folder it sends that is neither a file nor a folder when sftp
// comes to it (a link, a FIFO, a socket, a device), each told in a line
// "<name>: not a regular file". sftp's batch goes on and ends with status 0,
// so such a line is the only sign that the item never went up, even when a
// file is back at that path by the time the run has ended.
//
// The line gives the name alone, its bytes as sftp's log shows them (a
// backslash doubled, other bytes that are not printable ASCII, blanks and
// tabs aside, as "\ooo"). The folder it was in is the one of the last
// "Entering <folder>" line before it (its bytes as sftp's own messages show
// them: valid UTF-8 that prints as it is, other bytes and control
// characters as "\ooo") or a folder above that one, since sftp goes back
// up without a word. An echoed command ("sftp> …") ends what that folder
// says. Where the folder cannot be told, every planned item of the name
// counts as passed over: an item sent and kept locally loses nothing, one
// trashed without having gone up would be lost. Pure; any thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace SFTPPassedOver {

struct Found {
    // The planned local paths sftp passed over, in the order of its lines.
    QStringList paths;
    // Names sftp passed over that no planned path has, as it printed them.
    QStringList unmatched;

    bool operator==(const Found&) const = default;
};

// Reads the output of an upload's sftp runs (SFTPProgressRunner's, one run
// after another) against the local paths the upload planned (as
// FileOps::decodePath gives them).
Found read(const QString& output, const QStringList& planned);

// A name's bytes as sftp's log line shows them.
QString loggedName(const QByteArray& name);
// A path's bytes as sftp's "Entering" line shows them.
QString shownPath(const QByteArray& path);

} // namespace SFTPPassedOver
