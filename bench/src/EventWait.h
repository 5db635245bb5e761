#pragma once
// Waiting on the event loop in a benchmark without keeping a processor busy.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace EventWait {

// Runs the event loop until `done` holds, or until `limitMs` passed (-1:
// no limit); true when it holds. processEvents with a time limit never
// sleeps (it drops WaitForMoreEvents and returns once nothing is pending), so
// looping on it would keep a processor busy beside the work being measured.
// Here the loop sleeps until an event comes, and a timer wakes it every
// millisecond for conditions that another thread sets without an event.
template <typename Condition>
bool until(Condition done, int limitMs = -1)
{
    const QDeadlineTimer deadline(limitMs);
    QTimer tick;
    tick.start(1);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace EventWait
