#pragma once
// The error of the ssh and sftp layer: one kind, a failure with a message
// for the user. The tool's whole error output travels with it, never shown:
// the failure texts (SSHFailure) look for ssh's markers there, since the
// message keeps only the last line, which after a refused connection is
// sftp's own "Connection closed". A failed batch run also keeps what sftp
// printed on its standard output (the lines it echoed show how far it got).

#include <QString>

struct SFTPError {
    QString message;     // shown to the user as it is
    QString errorOutput; // the tool's whole standard error, or empty
    QString output{};    // its standard output up to the failure, or empty
    // sftp ended otherwise than by a batch line failing (status 1): killed
    // by a signal that was not our cancel, or fatal (255).
    bool endedAbruptly = false;

    static SFTPError failed(const QString& message, const QString& errorOutput = {})
    {
        return SFTPError{message, errorOutput, {}};
    }

    QString localizedDescription() const { return message; }

    bool operator==(const SFTPError&) const = default;
};
