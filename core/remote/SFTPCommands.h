#pragma once
// The sftp side that is pure text: the argument list of "/usr/bin/sftp" and
// the batch lines that download, upload without staging, delete and change
// permissions. Any thread; nothing touches the network or the disk.
//
// Every path in a batch line is double-quoted with backslash and double
// quote escaped; inside double quotes sftp keeps "*", "?" and "[" literal,
// so a quoted name never matches another file. A path or name that holds a
// carriage return, a line feed or NUL would end its batch line and start a
// command of its own (a line starting "!" runs a local shell): every builder
// returns nothing when one of its paths holds one.
//
// The caller writes the lines joined by line feeds, with one after the last.
// sftp stops at the first failing line, except lines starting with "-".

#include "SFTPServer.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace SFTPCommands {

// "-b", batchFile, "-P", port, "-o", "BatchMode=yes", "-o",
// "ConnectTimeout=10", "-o", "ServerAliveInterval=15", the extra options in
// their order, "--" and the server's destination. Nothing when the host is
// empty or either the host or the user is not a safe login name
// (SFTPServer::isSafeLoginName), since ssh would read it as an option or a
// second argument.
std::optional<QStringList> arguments(const QString& batchFile, const SFTPServer& server,
                                     const QStringList& options = {});

// The batch-line form of a path: backslashes doubled, then double quotes
// escaped with a backslash, all wrapped in double quotes.
QString quoted(const QString& path);

// `quoted` of the path, with "./" put in front of a relative path first (so
// a name starting with "-" is never read as an option of the verb).
QString quotedDotted(const QString& path);

// False when the text holds a carriage return, a line feed or NUL.
bool fitsBatchLine(QStringView text);

// "lcd <local folder>", then "get -r -p <remote folder/name>" for each name.
std::optional<QStringList> downloadBatch(const QStringList& names, const QString& from, const QString& to);

// "cd <remote folder>", then "put -r -p <local path>" for each path. Writes
// straight over existing names (the transfers use the staged upload).
std::optional<QStringList> putBatch(const QStringList& localPaths, const QString& into);

// "rm" for each file in order, then "rmdir" for each folder, deepest first
// (a stable sort by the number of path pieces), so children go before parents.
std::optional<QStringList> deleteBatch(const QStringList& files, const QStringList& folders);

// For each path: "chgrp <group> <path>" when a group is given, then
// "chmod <octal> <path>" (the twelve permission bits, at least three digits)
// when a mode is given. sftp's chgrp takes a numeric group id only, and it is
// written unquoted: a group that is not all ASCII digits gives nothing. With
// `noFollow` the commands are "chgrp -h" and "chmod -h": a link at a path is
// never followed (the server then refuses the mode of the link itself).
std::optional<QStringList> permissionLines(const QStringList& paths, std::optional<int> mode,
                                           const std::optional<QString>& group, bool noFollow = false);

} // namespace SFTPCommands
