#pragma once
// Whether the shared ssh connection's master for a server answers
// "-O check": for tests of how long that connection lasts. Header-only.

#include "core/remote/SFTPServer.h"
#include "core/ssh/SSHConnectionSharing.h"

#include <QString>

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

} // namespace SSHMasterCheck
