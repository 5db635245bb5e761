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

#define VOREL_WAIT_UNTIL(condition)                                                                                 \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, vorelWaitMilliseconds(10000))) << "never true: " #condition
