#pragma once
// One run of curl against an FTP or FTPS server: the argument list exactly as
// FTPCommands built it, the login on standard input (FTPCommands::configText,
// never in the arguments), standard output collected whole, standard error
// read chunk by chunk for the progress bar and kept for the failure text.
// Blocks the calling thread; any thread but one that must stay responsive.

#include "FTPServer.h"

#include "core/platform/CancelToken.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>

namespace FTPClient {

// The program every run starts; tests point it elsewhere.
inline QString curlProgram = QStringLiteral("/usr/bin/curl");

struct Failure {
    QString message{};
    bool cancelled = false; // the run was stopped by its cancel token
    bool connectionLost = false; // the server could not be reached or stopped answering (CurlFailure::isConnectionLoss)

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

} // namespace FTPClient
