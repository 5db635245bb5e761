/*
 * Raises SIGTERM, SIGINT and SIGHUP in the test process itself and checks that a live
 * TerminationSignals object emits one received signal for each, in the order raised, carrying the
 * signal number.
 */
#include "app/platform/TerminationSignals.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

#include <gtest/gtest.h>

TEST(TerminationSignalsTest, EachSignalArrivesOnTheMainThreadInsteadOfEndingTheProcess)
{
    TerminationSignals signals;
    QSignalSpy received(&signals, &TerminationSignals::received);
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        ASSERT_EQ(::raise(number), 0);
    QTRY_COMPARE(received.size(), 3);
    EXPECT_EQ(received.at(0).at(0).toInt(), SIGTERM);
    EXPECT_EQ(received.at(1).at(0).toInt(), SIGINT);
    EXPECT_EQ(received.at(2).at(0).toInt(), SIGHUP);
}
