#pragma once
// Waits for a condition that another thread brings about: checks it again
// and again (letting queued Qt work run in between) until it holds or the
// time-out passes. The time-out only bounds a failing test.

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <functional>

inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents();
        QThread::usleep(500);
    }
    return true;
}
