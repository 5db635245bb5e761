#pragma once
// The argument lists of a deploy's two commands and the test whether a plan
// made again after the first command differs too much from the confirmed
// one. The commands are the user's own and run as written: the text is one
// argument of the shell that runs it, never split, quoted or joined. Nothing
// the recipe names besides the commands (its name, folders, host, user,
// port) ever becomes part of a shell line. Pure, any thread (loginShell
// reads passwd).

#include "core/remote/SFTPServer.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace DeployCommands {

// The shell passwd names for the user, when it is an executable file; else
// "/bin/sh".
QString loginShell();

// "-l", "-c" and the command, for loginShell().
QStringList localArguments(const QString& command);

// For ssh: `extra`, "-p", port, "-o", "BatchMode=yes", "-o",
// "ConnectTimeout=10", "--", the destination and the command. Nothing when
// the host is empty, or the host or (non-empty) user would not reach ssh as
// one plain name (SFTPServer::isSafeLoginName).
std::optional<QStringList> sshArguments(const SFTPServer& server, const QString& command, const QStringList& extra);

// Whether `after` items instead of the confirmed `before` need the user's
// word again: a difference over 50, or over a fifth of `before`, or, with
// nothing confirmed, more than 20 items.
bool changedTooMuch(qint64 before, qint64 after);

} // namespace DeployCommands
