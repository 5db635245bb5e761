/*
 * Builds the option lists that go before an ssh destination. common() joins the sharing options
 * with whatever trustOnce() stored under the same displayName() key, so a stored entry reaches the
 * commands built after it. The stored options sit in one process-wide registry whose methods lock
 * sshRegistryMutex().
 */
#include "SSHOptions.h"

#include "PrivateFile.h"
#include "SSHConnectionSharing.h"

#include "core/remote/LineBreak.h"

#include <QUuid>

using namespace Qt::StringLiterals;

std::mutex& sshRegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}

namespace SSHOptions {

QStringList connectionSharing()
{
    const std::optional<QString> directory = SSHConnectionSharing::controlDirectory();
    if (!directory)
        return {};
    return {u"-o"_s, u"ControlMaster=auto"_s, u"-o"_s, u"ControlPath="_s + *directory + u"/%C"_s,
            u"-o"_s, u"ControlPersist=300"_s};
}

QStringList common(const SFTPServer& server)
{
    SSHConnectionSharing::noteServer(server);
    QStringList out = connectionSharing();
    if (const std::optional<QStringList> trusted = knownHostsOptions().value(server.displayName()))
        out += *trusted;
    return out;
}

void trustOnce(const SFTPServer& server, const QString& line)
{
    const std::optional<QString> directory = SSHConnectionSharing::controlDirectory();
    // A line break would put more than one entry into the file.
    if (!directory || containsLineBreak(line))
        return;
    const QString path = *directory + u"/known-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!PrivateFile::create(path, line.toUtf8() + '\n', 0600))
        return;
    // Stored only after the file was created, so a failed write leaves the earlier options in
    // place.
    knownHostsOptions().insert(server.displayName(), {u"-o"_s, u"UserKnownHostsFile="_s + path, u"-o"_s,
                                                      u"GlobalKnownHostsFile=/dev/null"_s});
}

ServerRegistry<QStringList>& knownHostsOptions()
{
    static ServerRegistry<QStringList> registry;
    return registry;
}

} // namespace SSHOptions
