#pragma once
// Runs a hosted search engine's requests one at a time. Requests are named by
// strings and answered with reply texts. A request still waiting for its turn
// can be cancelled (its work never runs and it is answered with
// cancelledReply); a running request is cancelled by calling the engine's
// cancelActive action at once and then again every pulseInterval, at most
// maxPulses more times, for as long as that request keeps running.
//
// Queues: the work runs on engineQueue (serial, so one request at a time);
// submitted requests wait on requestQueue, which is also where completions
// are called. The two must be different queues unless they are the very same
// one. Both belong to the creator and must outlive the scheduler. Cancel
// pulses run on the scheduler's own queue, labelled pulseQueueLabel.
//
// Lifetime: queued requests and pending pulses hold the scheduler, so it lives
// until they have run (the last pulse may end it on the pulse queue's own
// thread, which a SerialQueue allows). Make it with create().
//
// Locking: one mutex guards the request state and is held only for short
// steps, never while work or a completion runs. cancelActive is called with
// that mutex held (from cancel()'s caller or from the pulse queue) while the
// work runs on the engine queue: it must return quickly and must not call back
// into the scheduler.

#include "core/platform/Threading.h"

#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class SearchScheduler : public std::enable_shared_from_this<SearchScheduler> {
public:
    using Work = std::function<QString()>;
    using Completion = std::function<void(const QString& reply)>;

    static constexpr QStringView pulseQueueLabel = u"net.hollimark.vorelexplorer.search.cancel-pulse";

    // The reply of a request cancelled before its work ran: {"status":"cancelled"}.
    static QString cancelledReply();

    static std::shared_ptr<SearchScheduler> create(SerialQueue& engineQueue, SerialQueue& requestQueue,
                                                   std::function<void()> cancelActive,
                                                   std::chrono::milliseconds pulseInterval, int maxPulses);

    SearchScheduler(const SearchScheduler&) = delete;
    SearchScheduler& operator=(const SearchScheduler&) = delete;

    // Returns at once; `completion` is called later on the request queue with
    // the work's reply, or with cancelledReply() when the work never ran.
    // Submitting an identity that is already waiting keeps one waiting entry.
    void submit(const QString& requestID, Work work, Completion completion);

    // Returns at once. A running request is flagged and cancelActive is
    // called; a waiting one is marked so that its work never runs; any other
    // identity (also one not yet submitted) is ignored and not remembered.
    void cancel(const QString& requestID);

    // The scheduler's own queue, where cancel pulses run.
    SerialQueue& pulseQueue() { return *pulseQueue_; }

private:
    SearchScheduler(SerialQueue& engineQueue, SerialQueue& requestQueue, std::function<void()> cancelActive,
                    std::chrono::milliseconds pulseInterval, int maxPulses);

    QString run(const QString& requestID, const Work& work);
    void schedulePulse(const QString& requestID, int remaining);
    void pulse(const QString& requestID, int remaining);

    SerialQueue& engineQueue_;
    SerialQueue& requestQueue_;
    const std::function<void()> cancelActive_;
    const std::chrono::milliseconds pulseInterval_;
    const int maxPulses_;
    std::unique_ptr<SerialQueue> pulseQueue_;

    std::mutex lock_;
    std::optional<QString> running_;
    bool runningCancelled_ = false;
    QSet<QString> waiting_;
    QSet<QString> cancelledWhileWaiting_;
};
