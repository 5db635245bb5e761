#pragma once
// Waits (running the event loop) until a condition holds, up to ten seconds
// (times VOREL_WAIT_SCALE, which slow builds such as the sanitizer one set),
// and fails the test when it never does. QTRY_* report to QTest, which a
// Google Test run does not hear, so they cannot fail a test here.

#include <QTest>

#include <gtest/gtest.h>

// A test's own time limit, stretched by VOREL_WAIT_SCALE (a whole number, 1 when unset).
inline int vorelWaitMilliseconds(int milliseconds)
{
    static const int scale = qMax(1, qEnvironmentVariableIntValue("VOREL_WAIT_SCALE"));
    return milliseconds * scale;
}

// VOREL_WAIT_UNTIL(condition) waits ten seconds; VOREL_WAIT_UNTIL(condition,
// ms) as long as given, for work that goes through a loaded test server.
#define VOREL_WAIT_UNTIL(...) VOREL_WAIT_UNTIL_PICK(__VA_ARGS__, VOREL_WAIT_UNTIL_FOR, VOREL_WAIT_UNTIL_10S, )(__VA_ARGS__)
#define VOREL_WAIT_UNTIL_PICK(first, second, name, ...) name
#define VOREL_WAIT_UNTIL_10S(condition) VOREL_WAIT_UNTIL_FOR(condition, 10000)
#define VOREL_WAIT_UNTIL_FOR(condition, ms)                                                                          \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, vorelWaitMilliseconds(ms))) << "never true: " #condition
