#pragma once
// The argument list of "/usr/bin/ssh" that opens a shell on an SFTP server
// in a pseudo-terminal, in a given server folder. Pure; any thread.

#include "SFTPServer.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace SSHTerminalCommand {

// "-t", "-p", port, the extra options in their order, "-o",
// "ServerAliveInterval=15", "--", the destination with spaces and tabs
// trimmed from its ends, and the remote command for a non-empty folder.
// Nothing when the trimmed host is empty, the trimmed destination or host
// begins with "-" (ssh would read an option), or the trimmed destination
// holds whitespace or a control character; the terminal then says that the
// address cannot be used.
// With a `locale` (the terminal's UTF-8 locale, as LC_CTYPE takes it), the
// options also ask ssh to send LANG and LC_CTYPE ("-o", "SendEnv=LANG",
// "-o", "SendEnv=LC_CTYPE"), and there is always a remote command, which
// gives the shell that locale where the server set none and took none.
// With a `token`, there is always a remote command too, which hands the
// token to the shell (see remoteCommand).
std::optional<QStringList> arguments(const SFTPServer& server, const QStringList& options,
                                     const QString& path = QString(), const QString& locale = QString(),
                                     const QString& token = QString());

// cd -- '<folder>' || echo 'Vorel Ruduzova: could not open the folder'; exec "${SHELL:-/bin/sh}" -l
// A folder that cannot be entered leaves the shell in the login folder;
// either way a login shell follows. With a locale it starts with
// [ -n "${LC_ALL}${LC_CTYPE}${LANG}" ] || export LC_CTYPE='<locale>';
// (the locale single-quoted, never read as shell text); without a folder
// the cd part is left out. With a token it starts with
// export VOREL_TERMINAL_TOKEN='<token>'; printf '\033]7;%s#%s\007' 'vorel-shell' "$VOREL_TERMINAL_TOKEN";
// the token being what the prompt's folder report carries (see
// TerminalSession), so that a report that some program printed tells apart
// from the prompt's own; the report "vorel-shell" (shellRanReport) with the
// token says that the server ran the command in a shell, which a server
// that offers the account no shell (sftp only, a login shell that refuses)
// never does.
QString remoteCommand(const QString& forPath, const QString& locale = QString(), const QString& token = QString());

// The folder report, before "#" and the token, with which the remote command
// says that it runs.
QString shellRanReport();

} // namespace SSHTerminalCommand
