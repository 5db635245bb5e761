#pragma once
// One shared, signed-in ssh connection per server. The first ssh or sftp
// process for a destination and port becomes the master; later ones attach
// through its socket in the private control directory "/tmp/vorel-ssh-<uid>".
// Servers that take a password are signed in once, ahead of the batch runs,
// by one ssh that answers the password prompt through an askpass script;
// every other run is in batch mode and never prompts.
//
// The blocking calls (checkMaster, run) wait for ssh; call them away from
// the main thread. Everything here is safe on any thread.

#include "SFTPError.h"
#include "ServerRegistry.h"

#include "core/remote/SFTPServer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

// The password sign-in's answer to ssh: the password (reaching the script
// only through the environment of the ssh that calls it) and the script.
struct SSHAskpass {
    QString password;
    QString scriptPath;
};

// How an ssh run of the check or the sign-in ended: its exit status (-1 when
// it could not be started) and its standard error.
struct SSHRunResult {
    int status = -1;
    QString errors;
};

namespace SSHConnectionSharing {

// "/tmp/vorel-ssh-" and the real user id: decided once per process. Made
// 0700 when missing (its parent is never made); used only when it is a
// folder (not a link), owned by the real user and closed to group and
// others. Nothing otherwise: sharing, "Connect Once" and the password
// sign-in are then off for the rest of the process.
std::optional<QString> controlDirectory();

// The passwords held in memory for the sign-in, by server key
// (SFTPServer::displayName). Never written to disk.
ServerRegistry<QString>& passwords();

// The askpass script's 94 bytes: a prompt holding "assword" is answered with
// $VOREL_SSH_PASSWORD and a line feed, any other prompt refused (status 1).
QByteArray askpassScript();

// Writes (or replaces) "askpass.sh" in the folder, 0700; its path, or nothing.
std::optional<QString> writeAskpassScript(const QString& in);

// "-o", "ControlPath=<directory>/%C", "-O", operation ("check", "stop", "exit"),
// "-p", port, "--", destination. Nothing for a server whose host or user is
// not a safe login name.
std::optional<QStringList> controlArguments(const QString& directory, const QString& operation,
                                            const SFTPServer& server);

// The sign-in: the common options, "-o", "BatchMode=no", "-o",
// "NumberOfPasswordPrompts=1", "-o", "ConnectTimeout=10", "-o",
// "ServerAliveInterval=15", "-p", port, "--", destination, "true". Nothing
// for a server whose host or user is not a safe login name.
std::optional<QStringList> signInArguments(const QStringList& common, const SFTPServer& server);

// Runs ssh with the arguments, standard input on the null device; with an
// askpass pair, SSH_ASKPASS, SSH_ASKPASS_REQUIRE=force and VOREL_SSH_PASSWORD
// are set in its environment (nothing else changes). Never fails: a launch
// failure is status -1 with its description.
SSHRunResult run(const QStringList& arguments, const std::optional<SSHAskpass>& askpass);

// Makes sure a server with a held password has a live master: nothing to do
// without a held password or control directory, or when "-O check" finds
// one; otherwise one sign-in with the password, which succeeded when it
// ended with status 0 or "-O check" finds the master up after it (a server
// that allows only sftp signs the account in and refuses the sign-in's
// command). Fails with "Could not prepare the password sign-in." when the
// script cannot be written, with ssh's trimmed error output (or "Signing in
// failed.") when the sign-in fails, and for a server address that ssh would
// read as an option.
std::expected<void, SFTPError> checkMaster(const SFTPServer& server);

// Forgets the server's "Connect Once" options and asks its master to stop
// ("-O stop": it takes no new sessions, ends those it carries, then exits),
// without waiting for ssh. Nothing without a control directory.
void stopMaster(const SFTPServer& server);

// The users of a server's master (connected panes, server terminals,
// transfer jobs) hold it while they need it, counted by server key; when
// the last hold goes, the master is stopped at once instead of lingering
// for ControlPersist. Any thread.
class MasterHold {
public:
    explicit MasterHold(const SFTPServer& server);
    ~MasterHold();
    MasterHold(const MasterHold&) = delete;
    MasterHold& operator=(const MasterHold&) = delete;

    const SFTPServer& server() const { return server_; }

private:
    SFTPServer server_;
};

// How many holds the server's master has now.
int holdCount(const SFTPServer& server);

// Notes a server that an ssh or sftp process was started for (the common
// options do it), so that quitting reaches its master.
void noteServer(const SFTPServer& server);

// At quit: asks the master of every noted server to exit ("-O exit") and
// waits for each request, at most a few seconds. Blocking.
void stopAllMasters();

} // namespace SSHConnectionSharing
