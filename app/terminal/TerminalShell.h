#pragma once
// The running shell behind a terminal: a local login shell or an ssh
// session in a pseudo-terminal. The terminal asks whether it still runs,
// ends it, types into it, gives it the window's size and asks whether the
// shell itself (not a program it runs) holds the terminal. Main thread only.

#include <QByteArray>

class TerminalShell {
public:
    virtual ~TerminalShell() = default;

    virtual bool isRunning() const = 0;
    // Sends the terminate signal; nothing when it has already ended.
    virtual void terminate() = 0;
    // Bytes as if typed at the keyboard.
    virtual void write(const QByteArray& bytes) = 0;
    // The terminal's size in cells and pixels.
    virtual void setWindowSize(int rows, int columns, int width, int height)
    {
        (void)rows;
        (void)columns;
        (void)width;
        (void)height;
    }
    // Whether the shell's own process group is the terminal's foreground
    // group (no program it started is reading the keyboard).
    virtual bool shellHoldsTerminal() const { return true; }
};
