#include "PtyTerminalShell.h"

#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include <termios.h>
#include <unistd.h>

struct PtyTerminalShell::Flow {
    std::mutex mutex;
    std::condition_variable drained;
    std::deque<QByteArray> chunks; // read, not yet handed over
    qsizetype frontTaken = 0;       // of chunks.front(), already handed over
    qint64 queued = 0;
    bool sliceQueued = false;       // a call to takeSlice() waits in the event queue
    std::function<void()> end;      // the process's end, for after the last output
    bool closing = false;
};

PtyTerminalShell::PtyTerminalShell()
    : flow_(std::make_shared<Flow>()), events_(std::make_shared<Events>()), receiver_(std::make_unique<QObject>())
{
}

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
    events_ = std::make_shared<Events>(std::move(events));
    PtyProcess::Events relay;
    const std::shared_ptr<Flow> flow = flow_;
    // The reader calls these; the process is gone (its reader joined) before
    // the receiver of the queued calls.
    relay.output = [this, flow](const QByteArray& bytes) {
        std::unique_lock lock(flow->mutex);
        flow->drained.wait(lock, [&flow] { return flow->closing || flow->queued < maxQueuedBytes; });
        if (flow->closing)
            return;
        flow->chunks.push_back(bytes);
        flow->queued += bytes.size();
        if (!flow->sliceQueued) {
            flow->sliceQueued = true;
            queueSlice();
        }
    };
    const auto endWith = [this, flow](std::function<void()> end) {
        std::lock_guard lock(flow->mutex);
        flow->end = std::move(end);
        if (!flow->sliceQueued) {
            flow->sliceQueued = true;
            queueSlice();
        }
    };
    relay.ended = [this, endWith](std::optional<int> exitCode) {
        endWith([this, exitCode] {
            running_ = false;
            if (events_->ended)
                events_->ended(exitCode);
        });
    };
    relay.startFailed = [this, endWith](int error) {
        endWith([this, error] {
            running_ = false;
            if (events_->startFailed)
                events_->startFailed(error);
        });
    };
    process_.start(spec, std::move(relay));
}

void PtyTerminalShell::queueSlice()
{
    QMetaObject::invokeMethod(receiver_.get(), [this] { takeSlice(); }, Qt::QueuedConnection);
}

void PtyTerminalShell::takeSlice()
{
    // The output may end this shell: what the loop needs is held here.
    const QPointer<QObject> alive(receiver_.get());
    const std::shared_ptr<Flow> flow = flow_;
    const std::shared_ptr<Events> events = events_;
    QElapsedTimer turn;
    turn.start();
    qint64 taken = 0;
    while (taken < maxBytesPerTurn && !turn.hasExpired(turnMilliseconds)) {
        QByteArray piece;
        {
            std::lock_guard lock(flow->mutex);
            if (flow->chunks.empty())
                break;
            const QByteArray& front = flow->chunks.front();
            const qint64 size = std::min({pieceBytes, maxBytesPerTurn - taken, qint64(front.size() - flow->frontTaken)});
            piece = front.mid(flow->frontTaken, qsizetype(size));
            flow->frontTaken += qsizetype(size);
            if (flow->frontTaken == front.size()) {
                flow->chunks.pop_front();
                flow->frontTaken = 0;
            }
            flow->queued -= size;
        }
        flow->drained.notify_all();
        taken += piece.size();
        if (events->output)
            events->output(piece);
        if (!alive)
            return;
    }
    std::function<void()> end;
    {
        std::lock_guard lock(flow->mutex);
        if (!flow->chunks.empty()) {
            queueSlice(); // the rest on the next turn, after the window's events
            return;
        }
        flow->sliceQueued = false;
        end = std::exchange(flow->end, nullptr);
    }
    if (end)
        end();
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
