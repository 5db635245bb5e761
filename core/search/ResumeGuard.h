#pragma once
// A one-shot claim: of several racing completions (a reply, a time-out, a
// connection error) only the first that claims the guard may act. Claim from
// any thread; share one guard per waiting operation (std::shared_ptr).

#include <atomic>

class ResumeGuard {
public:
    ResumeGuard() = default;
    ResumeGuard(const ResumeGuard&) = delete;
    ResumeGuard& operator=(const ResumeGuard&) = delete;

    // True to the first caller only, false to every later caller, whatever thread they call from.
    bool claim() { return !claimed_.exchange(true, std::memory_order_acq_rel); }

private:
    std::atomic<bool> claimed_{false};
};
