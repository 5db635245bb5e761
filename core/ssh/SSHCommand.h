#pragma once
// One-shot ssh commands whose output is read (the signed-in identity, the
// configured user, a server file's digest). Blocks its caller until ssh
// ends; not on the main thread.

#include "core/remote/SFTPServer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace SSHCommand {

// Runs ssh with the arguments (standard input and error on the null device)
// and returns its output (UTF-8, bad bytes replaced) when it exits with 0;
// nothing when it cannot start or exits otherwise.
std::optional<QString> output(const QStringList& arguments);

// The identity probe: the common options (SSHOptions::common), "-o", "BatchMode=yes", "-o",
// "ConnectTimeout=10", "-p", port, "--", destination and the remote
// command "id -un; id -u; id -Gn; id -G". Nothing for a host or user ssh
// would read as an option.
std::optional<QStringList> identityArguments(const QStringList& common, const SFTPServer& server);

// The digest of a server file without fetching it: the common options,
// "-o", "BatchMode=yes", "-o", "ConnectTimeout=10", "-p", port, "--",
// destination and the remote command "sha256sum -- " with the path
// single-quoted. Nothing for a host or user ssh would read as an option.
std::optional<QStringList> digestArguments(const QStringList& common, const SFTPServer& server, const QString& path);

// The SHA-256 (lower-case hexadecimal) that sha256sum printed first, also
// for a name it escaped (a leading backslash); nothing for any other text.
std::optional<QByteArray> parseDigest(const QString& output);

// The configuration query: "-G", "-p", port, "--", destination. Nothing for
// a host or user ssh would read as an option.
std::optional<QStringList> configurationArguments(const SFTPServer& server);

} // namespace SSHCommand
