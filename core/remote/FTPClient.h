#pragma once
// One run of curl against an FTP or FTPS server: the argument list exactly as
// FTPCommands built it, the login on standard input (FTPCommands::configText,
// never in the arguments), standard output collected whole, standard error
// read chunk by chunk for the progress bar and kept for the failure text.
// Blocks the calling thread; any thread but one that must stay responsive.

#include "FTPBatch.h"
#include "FTPServer.h"

#include "core/platform/CancelToken.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <optional>

namespace FTPClient {

// The program every run starts; tests point it elsewhere.
inline QString curlProgram = QStringLiteral("/usr/bin/curl");

struct Failure {
    QString message{};
    bool cancelled = false; // the run was stopped by its cancel token
    bool connectionLost = false; // the server could not be reached or stopped answering (CurlFailure::isConnectionLoss)
    // The data stopped before the file's end (CurlFailure::isCutShort): the
    // connection broke, or the server ended the transfer itself while it
    // runs on (a file it serves shrank, one it takes could not be written);
    // what it answers next tells which.
    bool cutShort = false;
    // The reply the server ended the transfer with, where curl read one
    // (CurlFailure::ftpEndReply).
    std::optional<int> reply{};

    bool operator==(const Failure&) const = default;
};

// Called on the calling thread with each fraction (0...1) curl's progress
// bar shows; chunks without a percentage call nothing.
using Progress = std::function<void(double fraction)>;

// Starts curl, writes the configuration text and waits for the end. A
// cancel sends curl SIGTERM (SIGKILL shortly after) and always gives a
// cancelled failure, never output. A program that cannot be started fails
// with the system's reason before anything is written; a non-zero exit
// status fails with CurlFailure::message.
std::expected<QByteArray, Failure> runCurl(const QStringList& arguments, const FTPServer& server,
                                           const QString& password, const Progress& progress = {},
                                           const CancelToken& cancel = {});

// A folder's listing as the server printed it, and its bare names (NLST),
// one a line, when the server gave them.
struct FolderListing {
    QByteArray listing{};
    std::optional<QByteArray> names{};
};

// Both in one curl run under one login (FTPCommands::listWithNamesConfigText,
// with a mark drawn afresh for each run, so that no listing can end its
// part early). Fails as runCurl does when the listing fails; names the
// server would not give are nothing, not a failure.
std::expected<FolderListing, Failure> listFolder(const FTPServer& server, const QString& password,
                                                 const QString& path, const CancelToken& cancel = {});

// Called on the calling thread with the number of the transfer under way
// and its fraction (0...1), and once with 1 as each transfer ends.
using BatchProgress = std::function<void(qsizetype index, double fraction)>;

// Runs the transfers (at most FTPBatch::limit) in one curl run and answers
// each one's outcome in order: nothing, or its failure (CurlFailure::message
// of its own status). A transfer that lost the server stops the run: it and
// every transfer after it fail as the connection lost; one cut short does
// not (the server may have ended it itself), and the transfers after it go
// on, so that they tell whether the server is still there. A cancel stops it
// too: every transfer that had not ended fails as cancelled. A transfer the
// run never reported fails with the run's own failure (a program that could
// not start, a text that could not be built: a NUL in the login, a line
// break in a command line, a local path that is not absolute). curl gives
// up a whole run at some failures (an upload file it cannot open): after a
// run that reported some transfers, the next run starts at the first it did
// not report. When the last it reported failed with the run's own status,
// curl gave up at that one, which fails with its own reason; otherwise the
// first it did not report fails alone with the run's failure and the next
// run starts after it. A run that reported none fails them all. With
// `stopAtFirstFailure` no transfer runs
// after one that failed: those after it fail with its failure.
QList<std::optional<Failure>> runBatch(const QList<FTPBatch::Transfer>& transfers, const FTPServer& server,
                                       const QString& password, const BatchProgress& progress = {},
                                       const CancelToken& cancel = {}, bool stopAtFirstFailure = false);

} // namespace FTPClient
