#pragma once
// A child process on a pseudo-terminal of its own (forkpty): the child leads
// a new session whose controlling terminal is the pty, so it is the
// terminal's foreground group and tools that draw for a terminal (sftp's
// progress meter, a shell's prompt) behave as they do for a user.
//
// What it promises:
// - Events come on one reader thread of its own, in order: any number of
//   output pieces (raw bytes), then exactly one end. The end is either
//   `ended` (the exit code, or nothing when a signal ended the child), sent
//   only once the terminal has been read to its last byte, or `startFailed`
//   with the errno of forkpty, fork or exec (a close-on-exec pipe carries an
//   exec failure back), with no output before it.
// - write, terminate and setWindowSize may be called from any thread, also
//   after the end (they then do nothing).
// - Destroying a running process kills the child's group (SIGKILL) and waits
//   for the reader thread; no event arrives after the destructor returns.
//   Never destroy it from inside one of its own events.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class PtyProcess {
public:
    // Texts reach the child as FileOps::encodePath gives them, so a folder or
    // argument that names a path which is not UTF-8 keeps its bytes.
    struct Spec {
        QString program;          // absolute path of the executable
        QString argv0;            // the name the program sees as its own; empty: the program path
        QStringList arguments;    // after argv0
        QStringList environment;  // "NAME=value" texts: the child's whole environment
        QString workingDirectory; // empty: this process's own
        int rows = 24;
        int columns = 80;
        int width = 0;  // pixels, 0 when unknown
        int height = 0;
    };

    struct Events {
        std::function<void(const QByteArray& bytes)> output;
        std::function<void(std::optional<int> exitCode)> ended;
        std::function<void(int error)> startFailed;
    };

    PtyProcess();
    ~PtyProcess();
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    // Starts the child once; a second call does nothing. Returns at once;
    // whether the program could be run is told by the events.
    void start(const Spec& spec, Events events);

    // Sends bytes to the child's terminal (its keyboard). False when the
    // terminal is gone or the write failed.
    bool write(const QByteArray& bytes);
    // SIGTERM to the child's process group.
    void terminate();
    // TIOCSWINSZ: the child gets SIGWINCH. Width and height in pixels where known.
    void setWindowSize(int rows, int columns, int width = 0, int height = 0);
    // The terminal's master side, or -1 before the start and after the end.
    int masterDescriptor() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};
