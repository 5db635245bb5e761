#pragma once
// Whether the shared ssh connection's master for a server answers
// "-O check", and its process: for tests of how long that connection
// lasts and of what its loss leaves. Header-only.

#include "core/remote/SFTPServer.h"
#include "core/ssh/SSHConnectionSharing.h"

#include <QRegularExpression>
#include <QString>

#include <sys/types.h>

#include <optional>

namespace SSHMasterCheck {

inline bool masterAlive(const SFTPServer& server)
{
    const std::optional<QString> directory = SSHConnectionSharing::controlDirectory();
    return directory
        && SSHConnectionSharing::run(*SSHConnectionSharing::controlArguments(*directory, QStringLiteral("check"), server),
                                     std::nullopt)
                   .status
        == 0;
}

// The process id of the server's master ("-O check" says "Master running
// (pid=N)"); 0 when none answers.
inline pid_t masterPid(const SFTPServer& server)
{
    const std::optional<QString> directory = SSHConnectionSharing::controlDirectory();
    if (!directory)
        return 0;
    const SSHRunResult checked = SSHConnectionSharing::run(
        *SSHConnectionSharing::controlArguments(*directory, QStringLiteral("check"), server), std::nullopt);
    static const QRegularExpression running(QStringLiteral("pid=(\\d+)"));
    const QRegularExpressionMatch found = running.match(checked.errors);
    return checked.status == 0 && found.hasMatch() ? pid_t(found.captured(1).toLongLong()) : 0;
}

} // namespace SSHMasterCheck
