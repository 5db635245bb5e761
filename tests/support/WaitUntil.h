#pragma once
// Waits (running the event loop) until a condition holds, up to ten seconds
// times the wait scale, and fails the test when it never does. QTRY_* report
// to QTest, which a Google Test run does not hear, so they cannot fail a test
// here.
//
// The wait scale stretches every time limit of the tests, so that a case
// fails for its own fault and never for the machine's speed: a passing case
// waits no longer, a failing one fails later. VOREL_WAIT_SCALE (a whole
// number) sets it; unset, it is the build's own factor (4 in the sanitizer
// build, VOREL_WAIT_BUILD_SCALE) times the machine's: one while the load
// leaves a core free for each running program, more on a small or busy
// machine. Children a case starts as another user get the parent's scale.

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <unistd.h>

#ifndef VOREL_WAIT_BUILD_SCALE
#define VOREL_WAIT_BUILD_SCALE 1
#endif

// How much slower than an idle machine with cores to spare this one runs the
// tests: the one-minute load average plus this program, against the cores,
// twice over (the servers and helpers a case drives want cores too); at least
// 1, at most 8.
inline int vorelMachineWaitScale()
{
    const long cores = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    double load[1] = {0};
    if (::getloadavg(load, 1) != 1)
        load[0] = 0;
    const double busy = 2 * (load[0] + 1) / double(cores);
    return std::clamp(int(std::ceil(busy)), 1, 8);
}

// The factor every time limit of the tests is stretched by.
inline int vorelWaitScale()
{
    static const int scale = [] {
        bool set = false;
        const int given = qEnvironmentVariableIntValue("VOREL_WAIT_SCALE", &set);
        if (set && given > 0)
            return given;
        return VOREL_WAIT_BUILD_SCALE * vorelMachineWaitScale();
    }();
    return scale;
}

// A test's own time limit, stretched by the wait scale.
inline int vorelWaitMilliseconds(int milliseconds)
{
    return milliseconds * vorelWaitScale();
}

// VOREL_WAIT_UNTIL(condition) waits ten seconds; VOREL_WAIT_UNTIL(condition,
// ms) as long as given, for work that goes through a loaded test server.
#define VOREL_WAIT_UNTIL(...) VOREL_WAIT_UNTIL_PICK(__VA_ARGS__, VOREL_WAIT_UNTIL_FOR, VOREL_WAIT_UNTIL_10S, )(__VA_ARGS__)
#define VOREL_WAIT_UNTIL_PICK(first, second, name, ...) name
#define VOREL_WAIT_UNTIL_10S(condition) VOREL_WAIT_UNTIL_FOR(condition, 10000)
#define VOREL_WAIT_UNTIL_FOR(condition, ms)                                                                          \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, vorelWaitMilliseconds(ms))) << "never true: " #condition
