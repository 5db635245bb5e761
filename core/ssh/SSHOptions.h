#pragma once
// The ssh options every ssh and sftp run for a server puts before its
// destination: connection sharing through the private control directory
// (one master connection per destination and port), then the server's
// "Connect Once" known-hosts options, if any. Any thread.

#include "ServerRegistry.h"

#include "core/remote/SFTPServer.h"

#include <QStringList>

namespace SSHOptions {

// "-o", "ControlMaster=auto", "-o", "ControlPath=<control directory>/%C",
// "-o", "ControlPersist=300"; empty without a control directory. "%C" is
// passed as it is: ssh makes it a hash of the local host, remote host, port
// and user.
QStringList connectionSharing();

// connectionSharing() followed by the server's "Connect Once" options.
// Notes the server, so that quitting stops its master.
QStringList common(const SFTPServer& server);

// "Connect Once": writes the key line and a line feed to a new 0600 file
// "known-<UUID>" in the control directory and keeps, for the server's key,
// "-o", "UserKnownHostsFile=<that file>", "-o", "GlobalKnownHostsFile=/dev/null"
// (replacing earlier ones) until its master is stopped or the process ends.
// Does nothing without a control directory, for a line holding a line
// break, or when the file cannot be written.
void trustOnce(const SFTPServer& server, const QString& line);

// The "Connect Once" options by server key (SFTPServer::displayName).
ServerRegistry<QStringList>& knownHostsOptions();

} // namespace SSHOptions
