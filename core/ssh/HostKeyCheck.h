#pragma once
// Whether a server's host key is one the user accepted, settled before the
// first connection (later runs are in batch mode and never ask). Asks ssh
// what the user's configuration says about the server ("-G"), looks it up
// in the known-hosts files with ssh-keygen, and, when it is in none, scans
// its key with ssh-keyscan and reads the fingerprint. Blocking (the scan
// takes up to 6 seconds); any thread but the main one; no shared state.

#include "core/remote/SFTPServer.h"

#include <QString>
#include <QStringList>

#include <optional>

// A scanned host key: the known_hosts line as ssh-keyscan printed it, the
// key type as ssh-keygen names it ("ED25519") and its "SHA256:" fingerprint.
struct ScannedHostKey {
    QString line;
    QString type;
    QString fingerprint;

    bool operator==(const ScannedHostKey&) const = default;
};

// The outcome of the check: unknown (with the scanned key), known, or
// unavailable (the configuration decides by itself, or no usable key).
struct HostKeyStatus {
    enum class Kind { unknown, known, unavailable };
    Kind kind = Kind::unavailable;
    ScannedHostKey key; // for unknown only

    bool operator==(const HostKeyStatus&) const = default;
};

namespace HostKeyCheck {

// What ssh -G says about the host: the host name, the strict-checking value
// (lower-cased) and the known-hosts files (the user's before the defaults,
// the global ones after them).
struct Configuration {
    QString hostName;
    QString strictChecking = QStringLiteral("ask");
    QStringList files{QStringLiteral("~/.ssh/known_hosts"), QStringLiteral("~/.ssh/known_hosts2")};

    bool operator==(const Configuration&) const = default;
};

// A tool's exit status and its standard output (UTF-8, bad bytes replaced).
struct ToolResult {
    int status = 0;
    QString output;
};

HostKeyStatus run(const SFTPServer& server);

// Runs the program with its standard error on the null device and standard
// input the given text (then closed) or the null device; nothing when it
// cannot be started.
std::optional<ToolResult> runTool(const QString& program, const QStringList& arguments,
                                  const std::optional<QString>& input = std::nullopt);

// The configuration read from ssh -G's output, starting from `start`.
Configuration readConfiguration(const QString& output, Configuration start);

// The host alone on port 22, else "[host]:port".
QString lookupName(const QString& host, int port);

// "-T", "6", "-p", port, "-t", "ed25519,ecdsa,rsa", "--", host.
QStringList scanArguments(const QString& host, int port);

// The scanned lines in preference order: for each of "ssh-ed25519",
// "ecdsa-sha2", "ssh-rsa", the first line (not a "#" comment) whose second
// field begins with it.
QStringList preferredKeyLines(const QString& scanOutput);

// The key from ssh-keygen -l's output for the line; nothing without a
// "SHA256:" field.
std::optional<ScannedHostKey> scannedKey(const QString& line, const QString& fingerprintOutput);

} // namespace HostKeyCheck
