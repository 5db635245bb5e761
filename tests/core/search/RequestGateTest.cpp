#include "search/RequestGate.h"

#include "platform/Threading.h"

#include <QCoreApplication>
#include <QObject>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>

TEST(RequestGate, TheNewestRequestWins)
{
    RequestGate gate;
    const QUuid stranger = QUuid::createUuid();
    EXPECT_FALSE(gate.isCurrent(stranger));

    const QUuid first = gate.begin();
    EXPECT_TRUE(gate.isCurrent(first));
    const QUuid second = gate.begin();
    EXPECT_NE(first, second);
    EXPECT_FALSE(gate.isCurrent(first));
    EXPECT_TRUE(gate.isCurrent(second));

    gate.reset();
    EXPECT_FALSE(gate.isCurrent(second));
    EXPECT_EQ(gate.current, std::nullopt);
}

TEST(RequestGate, AnswersFromManyThreadsApplyOnlyWhileCurrent)
{
    // The quick bar's shape: requests begin on the main thread, answers come
    // back from pool threads and are posted to the main thread, where only the
    // answer of the current request may be applied.
    QObject receiver;
    RequestGate gate;
    constexpr int requests = 400;
    int delivered = 0;
    QList<QUuid> applied;
    QList<QUuid> begun;
    for (int i = 0; i < requests; ++i) {
        const QUuid requestID = gate.begin();
        begun << requestID;
        QThreadPool::globalInstance()->start([&receiver, &gate, &delivered, &applied, requestID] {
            postTo(&receiver, [&gate, &delivered, &applied, requestID] {
                ++delivered;
                if (gate.isCurrent(requestID))
                    applied << requestID;
            });
        });
        if (i % 7 == 0)
            QCoreApplication::processEvents();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (delivered < requests && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ASSERT_EQ(delivered, requests);

    // Every applied answer belongs to a request that had not been replaced,
    // and the last request's answer is always applied, once.
    ASSERT_FALSE(applied.isEmpty());
    EXPECT_EQ(applied.last(), begun.last());
    EXPECT_EQ(applied.count(begun.last()), 1);
    qsizetype previous = -1;
    for (const QUuid& requestID : applied) {
        const qsizetype position = begun.indexOf(requestID);
        EXPECT_GT(position, previous);
        previous = position;
    }
}
