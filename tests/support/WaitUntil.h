#pragma once
// Waits (running the event loop) until a condition holds, up to ten seconds,
// and fails the test when it never does. QTRY_* report to QTest, which a
// Google Test run does not hear, so they cannot fail a test here.

#include <QTest>

#include <gtest/gtest.h>

#define VOREL_WAIT_UNTIL(condition)                                                                                 \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, 10000)) << "never true: " #condition
