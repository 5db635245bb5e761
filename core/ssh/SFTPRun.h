#pragma once
// The plain sftp batch run: command lines into a private batch file, one
// sftp over the server's shared connection (signed in first when it takes a
// password), its output or a failure the user can read. Blocks its caller
// until sftp ends; any thread but the main one.
//
// sftp runs with LC_ALL=C.UTF-8, so listings print names as they are
// (SFTPListing relies on it).

#include "SFTPError.h"

#include "core/platform/CancelToken.h"
#include "core/platform/ProcessRunner.h"
#include "core/remote/SFTPServer.h"

#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

// Runs the command lines (without line ends) in one sftp batch and returns
// sftp's standard output. Fails, in this order: a line holding a line feed
// or carriage return ("A file name with a line break cannot be sent with
// sftp.", nothing else done); a host or user ssh would read as an option
// (nothing started); the master check's failure; the batch file not written
// ("Could not write the sftp command file." and why, naming the temporary
// folder or the file in it); sftp not started (the launch
// error); sftp failing (collectOutput); an "ls" line of the batch (not a
// "-ls") that could not read its folder, which sftp tells only on its error
// output (its line, SSHFailure::isUnreadFolderLine). A cancel ends sftp. The
// batch file is gone when the call returns.
std::expected<QString, SFTPError> run(const SFTPServer& server, const QStringList& commands,
                                      const CancelToken& cancel = {});

// The batch file for the lines: "vorel-sftp-<UUID>.txt" in the temporary
// folder, 0600, the lines and "bye", each ended by a line feed. Its path, or
// when it could not be written, "Could not write the sftp command file."
// followed by the reason, which names the temporary folder (one the user
// may not change) or the file in it.
std::expected<QString, QString> writeBatchFile(const QStringList& commands);

// What an ended sftp run gives: its output (UTF-8, bad bytes replaced) for
// exit status 0, else a failure with the last non-blank line of its error
// output (lines end at LF or CRLF; blank means only spaces and tabs), taken
// as it is, or "sftp exited with status %ld." with the status (the signal's
// number when a signal ended it). Output cut at the reader's limit fails
// too ("sftp's answer was too long to read whole."). The failure carries the
// whole error output and the standard output, and whether sftp ended
// abruptly (a signal that was no cancel or time-out, or a status other than
// 1).
std::expected<QString, SFTPError> collectOutput(const ProcessResult& of);

// Removes the file; a failure is ignored.
void removeTemporaryFile(const QString& path);

// The folder after "Remote working directory: " on the first output line
// that starts with it, untrimmed; nothing when no line does.
std::optional<QString> remoteWorkingDirectory(const QString& in);
