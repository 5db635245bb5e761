#include "PtyTerminalShell.h"

#include <condition_variable>
#include <mutex>

#include <termios.h>
#include <unistd.h>

struct PtyTerminalShell::Flow {
    std::mutex mutex;
    std::condition_variable drained;
    qint64 queued = 0;
    bool closing = false;
};

PtyTerminalShell::PtyTerminalShell() : flow_(std::make_shared<Flow>()), receiver_(std::make_unique<QObject>()) {}

PtyTerminalShell::~PtyTerminalShell()
{
    // A reader waiting for the main thread must not hold up the process's end.
    {
        std::lock_guard lock(flow_->mutex);
        flow_->closing = true;
    }
    flow_->drained.notify_all();
}

void PtyTerminalShell::start(const PtyProcess::Spec& spec, Events events)
{
    running_ = true;
    auto shared = std::make_shared<Events>(std::move(events));
    QObject* receiver = receiver_.get();
    PtyProcess::Events relay;
    const std::shared_ptr<Flow> flow = flow_;
    relay.output = [receiver, shared, flow](const QByteArray& bytes) {
        {
            std::unique_lock lock(flow->mutex);
            flow->drained.wait(lock, [&flow] { return flow->closing || flow->queued < maxQueuedBytes; });
            if (flow->closing)
                return;
            flow->queued += bytes.size();
        }
        QMetaObject::invokeMethod(receiver, [shared, flow, bytes] {
            {
                std::lock_guard lock(flow->mutex);
                flow->queued -= bytes.size();
            }
            flow->drained.notify_all();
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

qint64 PtyTerminalShell::queuedBytes() const
{
    std::lock_guard lock(flow_->mutex);
    return flow_->queued;
}
