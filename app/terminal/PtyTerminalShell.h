#pragma once
// A TerminalShell on a PtyProcess. The process's events arrive on the main
// thread, in order, and never after the shell is gone. At most
// `maxQueuedBytes` of output wait for the main thread: beyond that the reader
// stops reading, so a program that writes without end (`yes`) waits for the
// screen instead of filling memory.
//
// Output is handed over in slices, one slice a turn of the event loop, so
// the window's own events come between while a program floods the terminal:
// a queued call takes pieces of at most `pieceBytes` until
// `turnMilliseconds` have passed or `maxBytesPerTurn` bytes were taken, and
// queues itself again while output waits. The end comes after the last
// output.

#include "app/terminal/TerminalShell.h"

#include "core/platform/PtyProcess.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class PtyTerminalShell final : public TerminalShell {
public:
    struct Events {
        std::function<void(const QByteArray& bytes)> output{};
        std::function<void(std::optional<int> exitCode)> ended{};
        std::function<void(int error)> startFailed{};
    };

    static constexpr qint64 maxQueuedBytes = 4 * 1024 * 1024;
    static constexpr qint64 maxBytesPerTurn = 64 * 1024;
    static constexpr qint64 pieceBytes = 256;
    static constexpr int turnMilliseconds = 5;

    PtyTerminalShell();
    ~PtyTerminalShell() override;

    void start(const PtyProcess::Spec& spec, Events events);

    bool isRunning() const override { return running_; }
    void terminate() override;
    void write(const QByteArray& bytes) override;
    void setWindowSize(int rows, int columns, int width, int height) override;
    bool shellHoldsTerminal() const override;
    // Output read but not yet handed to `Events::output`.
    qint64 queuedBytes() const;

    struct Flow;

private:
    // One turn's slice of the waiting output, then the end once all is out.
    void takeSlice();
    void queueSlice();

    std::shared_ptr<Flow> flow_;
    std::shared_ptr<Events> events_;
    // Receives the queued events; destroyed after the process, so that calls
    // still queued are dropped.
    std::unique_ptr<QObject> receiver_;
    PtyProcess process_;
    bool running_ = false;
};
