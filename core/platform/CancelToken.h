#pragma once
// A shared cancellation flag. Copies share one flag; any thread may cancel,
// the work checks isCancelled() at its own pace. Callbacks registered with
// onCancel run once, on the cancelling thread (or at once when already cancelled).

#include <functional>
#include <memory>

class CancelToken {
public:
    CancelToken();

    void cancel() const;
    bool isCancelled() const;
    void onCancel(std::function<void()> callback) const;

    bool operator==(const CancelToken& other) const { return state_ == other.state_; }

private:
    struct State;
    std::shared_ptr<State> state_;
};
