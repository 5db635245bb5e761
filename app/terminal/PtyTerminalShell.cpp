#include "PtyTerminalShell.h"

#include <termios.h>
#include <unistd.h>

PtyTerminalShell::PtyTerminalShell() : receiver_(std::make_unique<QObject>()) {}

PtyTerminalShell::~PtyTerminalShell() = default;

void PtyTerminalShell::start(const PtyProcess::Spec& spec, Events events)
{
    running_ = true;
    auto shared = std::make_shared<Events>(std::move(events));
    QObject* receiver = receiver_.get();
    PtyProcess::Events relay;
    relay.output = [receiver, shared](const QByteArray& bytes) {
        QMetaObject::invokeMethod(receiver, [shared, bytes] {
            if (shared->output)
                shared->output(bytes);
        }, Qt::QueuedConnection);
    };
    relay.ended = [this, receiver, shared](std::optional<int> exitCode) {
        QMetaObject::invokeMethod(receiver, [this, shared, exitCode] {
            running_ = false;
            if (shared->ended)
                shared->ended(exitCode);
        }, Qt::QueuedConnection);
    };
    relay.startFailed = [this, receiver, shared](int error) {
        QMetaObject::invokeMethod(receiver, [this, shared, error] {
            running_ = false;
            if (shared->startFailed)
                shared->startFailed(error);
        }, Qt::QueuedConnection);
    };
    process_.start(spec, std::move(relay));
}

void PtyTerminalShell::terminate()
{
    process_.terminate();
}

void PtyTerminalShell::write(const QByteArray& bytes)
{
    process_.write(bytes);
}

void PtyTerminalShell::setWindowSize(int rows, int columns, int width, int height)
{
    process_.setWindowSize(rows, columns, width, height);
}

bool PtyTerminalShell::shellHoldsTerminal() const
{
    const int master = process_.masterDescriptor();
    if (master < 0)
        return false;
    // The shell leads the terminal's session: its group is the session's id.
    const pid_t foreground = ::tcgetpgrp(master);
    const pid_t session = ::tcgetsid(master);
    return foreground > 0 && foreground == session;
}
