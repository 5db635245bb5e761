#pragma once
// One local copy or move in the operation center's queue: the plan it
// carries out, whether it may be undone, what to call when it ends, and its
// state and progress as the center publishes them. Made queued; only the
// operation center changes it, on the GUI thread.
//
// A job that is not undoable registers no undo step and writes no activity
// record when it ends; it still announces the folders that changed.

#include "transfer/TransferPlan.h"
#include "transfer/TransferProgress.h"
#include "transfer/TransferResult.h"

#include <QUuid>

#include <functional>
#include <optional>

class TransferJob {
public:
    enum class State { queued, running, finished };
    using FinishHandler = std::function<void(const TransferResult&)>;

    TransferJob(const TransferPlan& plan, bool undoable, FinishHandler onFinish = {});

    const QUuid& id() const { return id_; }
    const TransferPlan& plan() const { return plan_; }
    bool undoable() const { return undoable_; }
    State state() const { return state_; }
    const TransferProgress& progress() const { return progress_; }
    const std::optional<TransferResult>& result() const { return result_; }

private:
    friend class OperationCenter;

    QUuid id_;
    TransferPlan plan_;
    bool undoable_ = true;
    FinishHandler onFinish_;
    State state_ = State::queued;
    TransferProgress progress_;
    std::optional<TransferResult> result_;
};
