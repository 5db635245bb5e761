/*
 * Keeps the flag and the waiting callbacks in one shared State. The mutex orders cancel() against
 * onCancel(), so a callback is either queued before the swap or run by its registrar, never lost.
 */
#include "CancelToken.h"

#include <atomic>
#include <mutex>
#include <vector>

struct CancelToken::State {
    std::atomic<bool> cancelled = false;
    std::mutex mutex;
    std::vector<std::function<void()>> callbacks;
};

CancelToken::CancelToken()
    : state_(std::make_shared<State>())
{
}

void CancelToken::cancel() const
{
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled.exchange(true))
            return;
        callbacks.swap(state_->callbacks);
    }
    // Run without the lock, so a callback may use this token again without deadlocking.
    for (const auto& callback : callbacks)
        callback();
}

bool CancelToken::isCancelled() const
{
    return state_->cancelled.load(std::memory_order_acquire);
}

void CancelToken::onCancel(std::function<void()> callback) const
{
    if (!callback)
        return;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->cancelled.load()) {
            state_->callbacks.push_back(std::move(callback));
            return;
        }
    }
    callback();
}
