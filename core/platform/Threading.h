#pragma once
// Posting work across threads, and serial queues: one named worker thread per
// queue label, running its jobs one at a time in submission order.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Runs fn on the thread of `context` in a later event-loop turn (queued). When
// context is destroyed first, fn is dropped.
void postTo(QObject* context, std::function<void()> fn);

// Runs fn on the main (GUI) thread in a later turn; needs a Q(Core)Application.
void postToMain(std::function<void()> fn);

class SerialQueue {
public:
    explicit SerialQueue(const QString& label);
    ~SerialQueue(); // runs what is queued, then joins the thread

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // The process-wide queue with this label (made on first use). Named
    // queues run what they hold and stop when the application object is
    // destroyed. The thread's OS name is the label's last 15 bytes.
    static SerialQueue& named(const QString& label);

    const QString& label() const;
    void async(std::function<void()> job);
    // Runs job on the queue and waits for it; runs inline when called from the queue itself.
    void sync(const std::function<void()>& job);
    bool isCurrent() const; // true on the queue's own thread

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
