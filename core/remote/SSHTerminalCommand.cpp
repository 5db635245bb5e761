#include "SSHTerminalCommand.h"

#include "RemoteText.h"
#include "ShellQuote.h"

using namespace Qt::StringLiterals;

namespace SSHTerminalCommand {

std::optional<QStringList> arguments(const SFTPServer& server, const QStringList& options, const QString& path)
{
    const QString host = RemoteText::trimmedBlanks(server.host).toString();
    const QString destination = RemoteText::trimmedBlanks(server.destination()).toString();
    if (host.isEmpty() || host.startsWith(u'-') || !SFTPServer::isSafeLoginName(destination))
        return std::nullopt;

    QStringList out{u"-t"_s, u"-p"_s, QString::number(server.port)};
    out += options;
    out << u"-o"_s << u"ServerAliveInterval=15"_s << u"--"_s << destination;
    if (!path.isEmpty())
        out.append(remoteCommand(path));
    return out;
}

QString remoteCommand(const QString& forPath)
{
    return u"cd -- "_s + ShellQuote::quoted(forPath)
        + uR"( || echo 'Vorel Ruduzova: could not open the folder'; exec "${SHELL:-/bin/sh}" -l)"_s;
}

} // namespace SSHTerminalCommand
