#pragma once
// A TerminalShell on a PtyProcess. The process's events arrive on the main
// thread, in order, one queued call each, and never after the shell is gone.
// At most `maxQueuedBytes` of output wait for the main thread: beyond that
// the reader stops reading, so a program that writes without end (`yes`)
// waits for the screen instead of filling memory.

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

    PtyTerminalShell();
    ~PtyTerminalShell() override;

    void start(const PtyProcess::Spec& spec, Events events);

    bool isRunning() const override { return running_; }
    void terminate() override;
    void write(const QByteArray& bytes) override;
    void setWindowSize(int rows, int columns, int width, int height) override;
    bool shellHoldsTerminal() const override;
    // Output read but not yet handed to the main thread.
    qint64 queuedBytes() const;

    struct Flow;

private:
    std::shared_ptr<Flow> flow_;
    // Receives the queued events; destroyed after the process, so that calls
    // still queued are dropped.
    std::unique_ptr<QObject> receiver_;
    PtyProcess process_;
    bool running_ = false;
};
