#pragma once
// Runs a child process from an argument vector (never through a shell unless
// the program itself is a shell the caller chose). Standard input is
// /dev/null unless data is given. The child leads its own process group, so a
// time-out or a cancel kills everything it started.

#include "CancelToken.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

struct ProcessSpec {
    QString program;                      // absolute path, or a name looked up in PATH
    QStringList arguments;
    QString workingDirectory{};             // empty: inherit
    std::optional<QByteArray> standardInput{};
    QHash<QString, QString> environment{};  // set these in the child
    QStringList unsetEnvironment{};         // and remove these
    std::chrono::milliseconds timeout{0}; // 0: none
    CancelToken cancel{};
    qsizetype outputLimit = 64 * 1024 * 1024; // bytes kept of each stream; the rest is read and dropped
    bool mergesErrorIntoOutput = false;       // standard error written to the output pipe, interleaved as written
    // Standard output (and standard error merged into it) goes to a file in
    // memory, read once the child has ended, instead of a pipe: a child that
    // writes many small pieces (sftp prints a listing line by line) then
    // neither wakes the reader nor waits for it at each one. Nothing of the
    // output is seen before the end. The output limit holds: what the child
    // writes beyond it is dropped from memory as the wait goes round (every
    // 10 ms). Where no memory file can be made, a pipe as usual.
    bool outputToMemory = false;
    // 0: a cancel kills the child's group at once. Else a cancel first sends
    // SIGTERM to the group and SIGKILL once the child has ended or this long
    // has passed, whichever comes first; the child's own end is reported.
    std::chrono::milliseconds terminateGrace{0};
    // When set, each chunk of standard error is handed to it as it is read,
    // on the thread that runs the child, before it is kept in the result.
    std::function<void(QByteArrayView chunk)> onStandardError{};
};

struct ProcessResult {
    bool started = false;     // false: the program could not be run (startError holds errno)
    int startError = 0;
    int exitCode = -1;        // valid when exited normally
    int signal = 0;           // the terminating signal, else 0
    bool timedOut = false;
    bool cancelled = false;
    QByteArray standardOutput;
    QByteArray standardError;
    bool outputTruncated = false;

    bool succeeded() const { return started && signal == 0 && exitCode == 0 && !timedOut && !cancelled; }
};

namespace ProcessRunner {

// Blocks the calling thread until the child ends, times out or is cancelled.
// Safe on any thread; needs no event loop. A time-out or cancel sends SIGKILL
// to the child's whole process group (noticed within 50 ms of a cancel; with
// a terminateGrace, SIGTERM first).
// Once the child has ended, what it left in its pipes is collected and the
// call returns; processes it left running are not waited for.
ProcessResult run(const ProcessSpec& spec);

// The absolute path of a program found in PATH, or empty.
QString findExecutable(const QString& name);

} // namespace ProcessRunner
