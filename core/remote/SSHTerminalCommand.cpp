/*
 * Checks the address, then builds the ssh argument list and the one-line shell command that runs
 * at the far end. The options stand before "--" and the destination, and the remote command
 * follows as a single last argument. The folder, locale and token enter that command through
 * ShellQuote.
 */
#include "SSHTerminalCommand.h"

#include "RemoteText.h"
#include "ShellQuote.h"

using namespace Qt::StringLiterals;

namespace SSHTerminalCommand {

std::optional<QStringList> arguments(const SFTPServer& server, const QStringList& options, const QString& path,
                                     const QString& locale, const QString& token)
{
    const QString host = RemoteText::trimmedBlanks(server.host).toString();
    const QString destination = RemoteText::trimmedBlanks(server.destination()).toString();
    // The host is tested on its own because a login name in front of it would hide a leading "-"
    // or an empty host.
    if (host.isEmpty() || host.startsWith(u'-') || !SFTPServer::isSafeLoginName(destination))
        return std::nullopt;

    QStringList out{u"-t"_s, u"-p"_s, QString::number(server.port)};
    out += options;
    if (!locale.isEmpty())
        out << u"-o"_s << u"SendEnv=LANG"_s << u"-o"_s << u"SendEnv=LC_CTYPE"_s;
    out << u"-o"_s << u"ServerAliveInterval=15"_s << u"--"_s << destination;
    if (!path.isEmpty() || !locale.isEmpty() || !token.isEmpty())
        out.append(remoteCommand(path, locale, token));
    return out;
}

QString shellRanReport()
{
    return u"vorel-shell"_s;
}

QString remoteCommand(const QString& forPath, const QString& locale, const QString& token)
{
    QString command;
    // The report comes before the cd, so it is printed even when the folder cannot be entered.
    if (!token.isEmpty())
        command += u"export VOREL_TERMINAL_TOKEN="_s + ShellQuote::quoted(token)
            + u"; printf '\\033]7;%s#%s\\007' "_s + ShellQuote::quoted(shellRanReport()) + u" \"$VOREL_TERMINAL_TOKEN\"; "_s;
    if (!locale.isEmpty())
        command += uR"([ -n "${LC_ALL}${LC_CTYPE}${LANG}" ] || export LC_CTYPE=)"_s + ShellQuote::quoted(locale)
            + u"; "_s;
    if (!forPath.isEmpty())
        command += u"cd -- "_s + ShellQuote::quoted(forPath)
            + uR"( || echo 'Vorel Ruduzova: could not open the folder'; )"_s;
    // exec puts the login shell in this shell's place, and the exported variables pass on to it.
    return command + uR"(exec "${SHELL:-/bin/sh}" -l)"_s;
}

} // namespace SSHTerminalCommand
