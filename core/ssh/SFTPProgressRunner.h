#pragma once
// One sftp batch with progress: sftp runs in a pseudo-terminal of its own
// (PtyProcess), where it draws its progress meter; every meter line becomes
// a progress report and every other line the run's output. The end of the
// process alone ends the run: exit status 0 gives the output, anything else
// an SFTPRunFailure with the last meaningful line as its message.
//
// `run` blocks its caller until sftp ends (not on the main thread). The
// runner's state, and the progress callback, stay on the calling thread:
// the terminal's reader thread only hands raw bytes over. Nothing is ever
// typed into the terminal, so no prompt is answered: sftp runs in batch
// mode over the server's shared connection.
//
// The batch file ("vorel-sftp-<UUID>.txt", 0600: "progress" when there is a
// progress callback, the commands, "bye") is removed in every case once sftp
// has been tried. Without a callback sftp draws no meter at all: drawing it
// costs sftp about a third more time a file when the files are small.

#include "SFTPRunFailure.h"

#include "core/platform/CancelToken.h"
#include "core/remote/SFTPProgressLine.h"
#include "core/remote/SFTPServer.h"

#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <optional>

class SFTPProgressRunner {
public:
    using Progress = std::function<void(const SFTPProgressLine&)>;

    // Terminal size sftp is given: wide, so that long names keep their meter on one line.
    static constexpr int rows = 24;
    static constexpr int columns = 240;

    // Fails before starting anything: a command holding a line break ("A
    // file name with a line break cannot be sent with sftp."), a host or user
    // ssh would read as an option, the master check's own failure, or a batch
    // file that cannot be written ("Could not write the sftp command file."
    // and why, as writeBatchFile says).
    // Then SFTPRunFailure: sftp failed, was cancelled (a cancel sends SIGTERM)
    // or could not be started (the errno's sentence).
    static std::expected<QString, SFTPRunError> run(const SFTPServer& server, const QStringList& commands,
                                                    const Progress& onProgress, const CancelToken& cancel = {});

    SFTPProgressRunner(const QString& batch, Progress onProgress);

    // One piece of terminal text. Not final: only text up to its last line
    // break is handled and the rest waits in pending() (a piece without any
    // line break is handled whole at once). Final: all of it. Meter lines go
    // to the callback, every other non-empty line, with "\n", to output().
    void receive(const QString& text, bool final);

    // The process ended (its exit status, or nothing after a signal): removes
    // the batch file, handles what is pending and gives the run's result:
    // the output for status 0, else the last trimmed line that is neither an
    // echo ("sftp>"), a meter line nor sftp's answer to "progress" ("Progress
    // meter enabled"), or "sftp exited with status %ld." with
    // the status (-1 without one). Nothing when the run had already ended.
    std::optional<std::expected<QString, SFTPRunFailure>> finish(std::optional<int> exitCode);
    // The program could not be run: the errno's sentence as the message.
    std::optional<SFTPRunFailure> finishUnstarted(int error);

    const QString& output() const { return output_; }
    const QString& pending() const { return pending_; }

private:
    QString output_;
    QString pending_;
    Progress onProgress_;
    QString batch_;
    bool ended_ = false;
};
