/*
 * Hands start a callback that shares ownership of a promise, so a call after the timeout still
 * finds live state to write.
 */
#include "BoundedWait.h"

#include <future>
#include <memory>

std::optional<bool> BoundedWait::finishWithin(std::chrono::milliseconds wait, const std::function<void(Done)>& start)
{
    auto reported = std::make_shared<std::promise<bool>>();
    std::future<bool> done = reported->get_future();
    start([reported](bool ok) { reported->set_value(ok); });
    if (done.wait_for(wait) != std::future_status::ready)
        return std::nullopt;
    return done.get();
}
