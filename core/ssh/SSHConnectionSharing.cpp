/*
 * Keeps one ssh master per server reachable through a socket in a private folder, signs it in with
 * a held password and ends it when it is no longer needed. checkMaster asks for a live master
 * first and signs in when there is none, using the askpass script and run(). MasterHold counts
 * users and calls stopMaster when the count reaches zero, while stopAllMasters goes through the
 * noted servers. The hold counts and the noted servers share one mutex; the control directory is
 * settled on first use and gates most of the rest.
 */
#include "SSHConnectionSharing.h"

#include "PrivateFile.h"
#include "SSHOptions.h"
#include "SSHPrograms.h"

#include "core/localization/Localizer.h"
#include "core/platform/PlatformError.h"
#include "core/platform/ProcessRunner.h"
#include "core/platform/Threading.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <mutex>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Uses lstat rather than stat, so a link planted under this name is seen as a link and turned down
// instead of followed. The second lstat judges whatever is there now, whether this process made
// it, another one did in the meantime, or mkdir failed.
std::optional<QString> decideControlDirectory()
{
    const uid_t uid = ::getuid();
    const QString path = u"/tmp/vorel-ssh-"_s + QString::number(uid);
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        ::mkdir(name.constData(), 0700); // a failure is judged below
    if (::lstat(name.constData(), &st) != 0)
        return std::nullopt;
    // The mask 077 covers all rights of group and others: 0700 leaves 0 and passes, 0750 leaves
    // 050 and is refused.
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0)
        return std::nullopt;
    return path;
}

// True for a server whose host and user ssh reads as they are.
bool hasSafeLoginNames(const SFTPServer& server)
{
    return !server.host.isEmpty() && SFTPServer::isSafeLoginName(server.host)
        && SFTPServer::isSafeLoginName(server.user);
}

} // namespace

namespace SSHConnectionSharing {

std::optional<QString> controlDirectory()
{
    // Initialization of a local static runs once even when several threads arrive together; a
    // refusal is kept just like a path.
    static const std::optional<QString> directory = decideControlDirectory();
    return directory;
}

ServerRegistry<QString>& passwords()
{
    static ServerRegistry<QString> registry;
    return registry;
}

QByteArray askpassScript()
{
    // The pattern leaves out the first letter so that "Password:" and "password:" both match.
    // Other questions, such as one about a host key, must not be answered with the password.
    return "#!/bin/sh\n"
           "case \"$1\" in\n"
           "  *assword*) printf '%s\\n' \"$VOREL_SSH_PASSWORD\" ;;\n"
           "  *) exit 1 ;;\n"
           "esac";
}

std::optional<QString> writeAskpassScript(const QString& in)
{
    const QString path = in + u"/askpass.sh"_s;
    if (!PrivateFile::replace(path, askpassScript(), 0700))
        return std::nullopt;
    return path;
}

std::optional<QStringList> controlArguments(const QString& directory, const QString& operation,
                                            const SFTPServer& server)
{
    if (!hasSafeLoginNames(server))
        return std::nullopt;
    // ssh expands %C to a hash of the connection's details, port and user among them, so the port
    // and destination here must be those the master was started with, or the request looks for
    // another socket.
    return QStringList{u"-o"_s, u"ControlPath="_s + directory + u"/%C"_s, u"-O"_s, operation, u"-p"_s,
                       QString::number(server.port), u"--"_s, server.destination()};
}

// The ssh run that asks a server's master for `operation`, bounded by `timeout`.
static std::optional<ProcessSpec> controlRequest(const QString& directory, const QString& operation, const SFTPServer& server,
                                                 std::chrono::seconds timeout)
{
    const std::optional<QStringList> arguments = controlArguments(directory, operation, server);
    if (!arguments)
        return std::nullopt;
    ProcessSpec spec;
    spec.program = SSHPrograms::ssh;
    spec.arguments = *arguments;
    spec.timeout = timeout;
    return spec;
}

std::optional<QStringList> signInArguments(const QStringList& common, const SFTPServer& server)
{
    if (!hasSafeLoginNames(server))
        return std::nullopt;
    QStringList out = common;
    // One prompt is enough because the script would give the same password again. BatchMode=no is
    // needed for ssh to ask at all, and "true" is a remote command that ends at once.
    out << u"-o"_s << u"BatchMode=no"_s << u"-o"_s << u"NumberOfPasswordPrompts=1"_s << u"-o"_s
        << u"ConnectTimeout=10"_s << u"-o"_s << u"ServerAliveInterval=15"_s << u"-p"_s
        << QString::number(server.port) << u"--"_s << server.destination() << u"true"_s;
    return out;
}

SSHRunResult run(const QStringList& arguments, const std::optional<SSHAskpass>& askpass)
{
    ProcessSpec spec;
    spec.program = SSHPrograms::ssh;
    spec.arguments = arguments;
    // The password goes into the environment, not the arguments, which other users could see in a
    // process list. "force" makes ssh use the script even without a display or with a terminal
    // present.
    if (askpass) {
        spec.environment.insert(u"SSH_ASKPASS"_s, askpass->scriptPath);
        spec.environment.insert(u"SSH_ASKPASS_REQUIRE"_s, u"force"_s);
        spec.environment.insert(u"VOREL_SSH_PASSWORD"_s, askpass->password);
    }
    const ProcessResult result = ProcessRunner::run(spec);
    if (!result.started)
        return SSHRunResult{-1, PlatformError::posix(result.startError, SSHPrograms::ssh).localizedDescription()};
    // A run ended by a signal reports the signal's number, for example 15 for SIGTERM, so it can't
    // pass for status 0.
    return SSHRunResult{result.signal != 0 ? result.signal : result.exitCode,
                        QString::fromUtf8(result.standardError)};
}

std::expected<void, SFTPError> checkMaster(const SFTPServer& server)
{
    const std::optional<QString> password = passwords().value(server.displayName());
    // Success here means there is nothing to sign in, not that a master is up; the same holds for
    // a missing control directory below.
    if (!password)
        return {};
    const std::optional<QString> directory = controlDirectory();
    if (!directory)
        return {};
    const std::optional<QStringList> check = controlArguments(*directory, u"check"_s, server);
    const std::optional<QStringList> signIn = signInArguments(SSHOptions::common(server), server);
    // Both lists are built before anything runs, so a refused name starts no ssh and writes no
    // script.
    if (!check || !signIn)
        return std::unexpected(SFTPError::failed(
            Localizer::lookup(u"This server address or user name cannot be used with ssh."_s)));
    if (run(*check, std::nullopt).status == 0)
        return {};
    const std::optional<QString> script = writeAskpassScript(*directory);
    if (!script)
        return std::unexpected(SFTPError::failed(Localizer::lookup(u"Could not prepare the password sign-in."_s)));
    const SSHRunResult result = run(*signIn, SSHAskpass{*password, *script});
    // The sign-in is the shared connection: a server may sign the account in
    // and still refuse the command that rode on it (one that allows only sftp
    // answers "This service allows sftp connections only." and status 1).
    // Whatever the command printed, a master that is up now is signed in.
    if (result.status == 0 || run(*check, std::nullopt).status == 0)
        return {};
    const QString trimmed = result.errors.trimmed();
    return std::unexpected(SFTPError::failed(
        trimmed.isEmpty() ? Localizer::lookup(u"Signing in failed."_s) : trimmed, result.errors));
}

void stopMaster(const SFTPServer& server)
{
    const std::optional<QString> directory = controlDirectory();
    if (!directory)
        return;
    // Removed before the request is built, so the options are forgotten even if no request can be
    // made for this server.
    SSHOptions::knownHostsOptions().remove(server.displayName());
    // "stop", not "exit": the master leaves its socket at once (a new
    // process makes a new master) and serves the sessions it carries until
    // they end, then goes; "exit" would cut a terminal or batch still on it.
    if (const std::optional<ProcessSpec> spec = controlRequest(*directory, u"stop"_s, server, 60s))
        SerialQueue::named(u"vorel.ssh.stop"_s).async([spec = *spec] { ProcessRunner::run(spec); });
}

namespace {

// Guards both holds() and notedServers(); take it before touching either. It isn't recursive, so a
// function that locks it must not be called with it held.
std::mutex& holdMutex()
{
    static std::mutex mutex;
    return mutex;
}

QHash<QString, int>& holds()
{
    static QHash<QString, int> counts;
    return counts;
}

// Keyed by display name, "|" and port, so the same name on ports 22 and 2222 gives two entries,
// unlike holds(), which uses the display name alone.
QHash<QString, SFTPServer>& notedServers()
{
    static QHash<QString, SFTPServer> servers;
    return servers;
}

} // namespace

MasterHold::MasterHold(const SFTPServer& server) : server_(server)
{
    // Has to come before the lock, since noteServer takes the same mutex and would deadlock under
    // it.
    noteServer(server);
    std::lock_guard lock(holdMutex());
    holds()[server.displayName()] += 1;
}

MasterHold::~MasterHold()
{
    bool last = false;
    {
        std::lock_guard lock(holdMutex());
        int& count = holds()[server_.displayName()];
        // Going from 2 to 1 leaves the master alone; going from 1 to 0 makes this the last hold.
        // The entry stays in the table with 0.
        count = std::max(0, count - 1);
        last = count == 0;
    }
    if (last)
        stopMaster(server_);
}

int holdCount(const SFTPServer& server)
{
    std::lock_guard lock(holdMutex());
    // value() gives 0 for an unknown server without adding an entry.
    return holds().value(server.displayName());
}

void noteServer(const SFTPServer& server)
{
    if (!controlDirectory())
        return;
    const QString key = server.displayName() + u'|' + QString::number(server.port);
    std::lock_guard lock(holdMutex());
    if (!notedServers().contains(key))
        notedServers().insert(key, server);
}

void stopAllMasters()
{
    const std::optional<QString> directory = controlDirectory();
    if (!directory)
        return;
    QList<SFTPServer> servers;
    {
        // Copies the list so that the mutex is free during the blocking requests below. They run
        // one after another, each with its own 3 second limit, so five unresponsive masters can
        // take about 15 seconds.
        std::lock_guard lock(holdMutex());
        servers = notedServers().values();
    }
    for (const SFTPServer& server : servers) {
        if (const std::optional<ProcessSpec> spec = controlRequest(*directory, u"exit"_s, server, 3s))
            ProcessRunner::run(*spec);
    }
}

} // namespace SSHConnectionSharing
