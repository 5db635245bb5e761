/*
 * Builds the argument lists for a local login shell and for ssh, and judges by the difference in
 * item counts whether a plan needs confirming again. The functions keep no state between calls.
 */
#include "DeployCommands.h"

#include "core/platform/FileOps.h"

#include <QtNumeric>

#include <limits>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace DeployCommands {

QString loginShell()
{
    // Holds the strings that `entry` points into, so it must outlive each use of `pw_shell`. An
    // entry that does not fit makes the lookup fail and gives the fallback.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_shell
        && found->pw_shell[0] == '/') {
        struct stat st {};
        if (::stat(found->pw_shell, &st) == 0 && S_ISREG(st.st_mode) && ::access(found->pw_shell, X_OK) == 0)
            return FileOps::decodePath(QByteArray(found->pw_shell));
    }
    return u"/bin/sh"_s;
}

QStringList localArguments(const QString& command)
{
    return {u"-l"_s, u"-c"_s, command};
}

std::optional<QStringList> sshArguments(const SFTPServer& server, const QString& command, const QStringList& extra)
{
    if (server.host.isEmpty() || !SFTPServer::isSafeLoginName(server.host)
        || (!server.user.isEmpty() && !SFTPServer::isSafeLoginName(server.user)))
        return std::nullopt;
    QStringList arguments = extra;
    // BatchMode makes ssh fail instead of asking for a password, and "--" ends its options before
    // the destination.
    arguments << u"-p"_s << QString::number(server.port) << u"-o"_s << u"BatchMode=yes"_s << u"-o"_s
              << u"ConnectTimeout=10"_s << u"--"_s << server.destination() << command;
    return arguments;
}

bool changedTooMuch(qint64 before, qint64 after)
{
    qint64 difference = 0;
    // The minimum has no positive counterpart, so negating it below would overflow.
    if (qSubOverflow(before, after, &difference) || difference == std::numeric_limits<qint64>::min())
        return true;
    difference = difference < 0 ? -difference : difference;
    if (difference > 50)
        return true;
    // From 100 items, 120 passes and 121 asks again.
    if (before > 0)
        return double(difference) > double(before) * 0.2;
    return after > 20;
}

} // namespace DeployCommands
