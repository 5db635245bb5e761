#pragma once
// A TerminalShell on a PtyProcess. The process's events arrive on the main
// thread, in order, one queued call each, and never after the shell is gone.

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

    PtyTerminalShell();
    ~PtyTerminalShell() override;

    void start(const PtyProcess::Spec& spec, Events events);

    bool isRunning() const override { return running_; }
    void terminate() override;
    void write(const QByteArray& bytes) override;
    void setWindowSize(int rows, int columns, int width, int height) override;
    bool shellHoldsTerminal() const override;

private:
    // Receives the queued events; destroyed after the process, so that calls
    // still queued are dropped.
    std::unique_ptr<QObject> receiver_;
    PtyProcess process_;
    bool running_ = false;
};
