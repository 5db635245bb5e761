#pragma once
// The running shell behind a terminal: a local login shell or an ssh
// session in a pseudo-terminal. The terminal only asks whether it still
// runs, ends it and types into it. Main thread only.

#include <QByteArray>

class TerminalShell {
public:
    virtual ~TerminalShell() = default;

    virtual bool isRunning() const = 0;
    // Sends the terminate signal; nothing when it has already ended.
    virtual void terminate() = 0;
    // Bytes as if typed at the keyboard.
    virtual void write(const QByteArray& bytes) = 0;
};
