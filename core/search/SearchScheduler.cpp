/*
 * Carries each submitted request from the request queue to the engine queue, blocks the former
 * until the work returns, then calls the completion. An identity moves from waiting_ to running_
 * under lock_ when its turn comes, and cancel() chooses its action by which of the two holds it.
 * Cancelling running work starts a chain of pulses that ends when that request stops running or
 * the count is used up.
 */
#include "SearchScheduler.h"

#include <thread>

using namespace Qt::StringLiterals;

QString SearchScheduler::cancelledReply()
{
    return u"{\"status\":\"cancelled\"}"_s;
}

std::shared_ptr<SearchScheduler> SearchScheduler::create(SerialQueue& engineQueue, SerialQueue& requestQueue,
                                                         std::function<void()> cancelActive,
                                                         std::chrono::milliseconds pulseInterval, int maxPulses)
{
    return std::shared_ptr<SearchScheduler>(
        new SearchScheduler(engineQueue, requestQueue, std::move(cancelActive), pulseInterval, maxPulses));
}

SearchScheduler::SearchScheduler(SerialQueue& engineQueue, SerialQueue& requestQueue,
                                 std::function<void()> cancelActive, std::chrono::milliseconds pulseInterval,
                                 int maxPulses)
    : engineQueue_(engineQueue)
    , requestQueue_(requestQueue)
    , cancelActive_(std::move(cancelActive))
    , pulseInterval_(pulseInterval)
    , maxPulses_(maxPulses)
    , pulseQueue_(std::make_unique<SerialQueue>(pulseQueueLabel.toString()))
{
}

void SearchScheduler::submit(const QString& requestID, Work work, Completion completion)
{
    {
        std::lock_guard guard(lock_);
        // Entered before the closure is queued; otherwise run() could remove the identity first
        // and leave a stale entry behind.
        waiting_.insert(requestID);
    }
    requestQueue_.async([self = shared_from_this(), requestID, work = std::move(work),
                         completion = std::move(completion)] {
        QString reply;
        self->engineQueue_.sync([&] { reply = self->run(requestID, work); });
        completion(reply);
    });
}

QString SearchScheduler::run(const QString& requestID, const Work& work)
{
    {
        std::lock_guard guard(lock_);
        waiting_.remove(requestID);
        // remove() tests and clears the mark in one step, so it cancels one run and not a later
        // one under the same identity.
        if (cancelledWhileWaiting_.remove(requestID))
            return cancelledReply();
        running_ = requestID;
        runningCancelled_ = false;
    }

    // A cancel can arrive between the two locked sections. Its cancelActive call then came before
    // the work began, so only the flag keeps the work from starting.
    bool cancelledBeforeWork = false;
    {
        std::lock_guard guard(lock_);
        cancelledBeforeWork = runningCancelled_;
    }
    // Once the work has run, its reply stands, even when a cancel arrived meanwhile.
    const QString reply = cancelledBeforeWork ? cancelledReply() : work();

    std::lock_guard guard(lock_);
    running_.reset();
    return reply;
}

void SearchScheduler::cancel(const QString& requestID)
{
    bool pulsesDue = false;
    {
        std::lock_guard guard(lock_);
        if (running_ == requestID) {
            runningCancelled_ = true;
            // Called under the lock so that run() cannot finish this request and let the next one
            // start before the engine is told to stop.
            cancelActive_();
            pulsesDue = true;
        } else if (waiting_.contains(requestID)) {
            cancelledWhileWaiting_.insert(requestID);
        }
    }
    if (pulsesDue)
        schedulePulse(requestID, maxPulses_);
}

// With maxPulses 3 the pulses carry 3, 2 and 1, and the call with 0 ends the chain: three pulses
// after the immediate cancelActive.
void SearchScheduler::schedulePulse(const QString& requestID, int remaining)
{
    if (remaining <= 0)
        return;
    // Every pulse waits the same interval on one serial queue, so the queue's
    // order is the order of the due times and each pulse runs when it is due.
    const auto due = std::chrono::steady_clock::now() + pulseInterval_;
    pulseQueue_->async([self = shared_from_this(), requestID, remaining, due] {
        std::this_thread::sleep_until(due);
        self->pulse(requestID, remaining);
    });
}

void SearchScheduler::pulse(const QString& requestID, int remaining)
{
    {
        std::lock_guard guard(lock_);
        // run() clears the flag when it starts a request, so a leftover pulse does not hit a new
        // run under the same identity.
        if (running_ != requestID || !runningCancelled_)
            return;
        cancelActive_();
    }
    schedulePulse(requestID, remaining - 1);
}
