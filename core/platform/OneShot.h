#pragma once
// A one-shot continuation: resumed exactly once, whichever of several racing
// producers (a reply, a time-out, a cancel) comes first. Later resumes are
// ignored and report false. A consumer blocks in wait() or registers a
// callback with then(): it runs once, on the resuming thread (or at once on
// the registering thread when the value is already there). T is copied.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

template <typename T>
class OneShot {
public:
    OneShot() : state_(std::make_shared<State>()) {}

    // True for the one call that delivered the value.
    bool resume(T value) const
    {
        std::function<void(T)> callback;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->done)
                return false;
            state_->done = true;
            state_->value = value; // kept for wait() and for a callback registered later
            callback = std::move(state_->callback);
        }
        state_->cv.notify_all();
        if (callback)
            callback(std::move(value));
        return true;
    }

    bool isResumed() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->done;
    }

    // Blocks until resumed or until the time-out passes (then nullopt).
    std::optional<T> wait(std::chrono::milliseconds timeout = std::chrono::milliseconds::max()) const
    {
        std::unique_lock lock(state_->mutex);
        if (timeout == std::chrono::milliseconds::max())
            state_->cv.wait(lock, [&] { return state_->done; });
        else if (!state_->cv.wait_for(lock, timeout, [&] { return state_->done; }))
            return std::nullopt;
        return state_->value;
    }

    // Runs callback with the value once it arrives (at once when it already has).
    void then(std::function<void(T)> callback) const
    {
        std::unique_lock lock(state_->mutex);
        if (state_->done && state_->value) {
            T value = *state_->value;
            lock.unlock();
            callback(std::move(value));
            return;
        }
        state_->callback = std::move(callback);
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::optional<T> value;
        std::function<void(T)> callback;
    };
    std::shared_ptr<State> state_;
};
