#pragma once
// Waiting for work that reports its end through a callback, but not forever:
// a disk that stopped answering must not keep the service (and its bus name)
// alive when it ends.

#include <chrono>
#include <functional>
#include <optional>

namespace BoundedWait {

using Done = std::function<void(bool ok)>;

// Calls start with a callback and waits at most `wait` for that callback.
// Absent when it did not come in time; it may still come later, from any
// thread, and then does nothing.
std::optional<bool> finishWithin(std::chrono::milliseconds wait, const std::function<void(Done)>& start);

} // namespace BoundedWait
