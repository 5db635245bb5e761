#include "core/search/RequestGate.h"

#include <QList>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// A queue of identities one thread hands to another.
class Mailbox {
public:
    void post(const QUuid& requestID)
    {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(requestID);
        }
        changed_.notify_one();
    }
    // The next item; waits up to `patience` for one (zero: does not wait).
    std::optional<QUuid> take(std::chrono::milliseconds patience)
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, patience, [&] { return !items_.empty() || closed_; }) || items_.empty())
            return std::nullopt;
        const QUuid next = items_.front();
        items_.pop_front();
        return next;
    }
    void close()
    {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QUuid> items_;
    bool closed_ = false;
};

} // namespace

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
    // The quick bar's shape: requests begin on one thread, answers are made on
    // many others and handed back to the first, where only the answer of the
    // current request may be applied.
    constexpr int workers = 8;
    constexpr int requests = 2000;
    Mailbox work;
    Mailbox answers;
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i)
        threads.emplace_back([&] {
            while (const std::optional<QUuid> requestID = work.take(std::chrono::seconds(20)))
                answers.post(*requestID);
        });

    RequestGate gate;
    QList<QUuid> begun;
    QList<QUuid> applied;
    int delivered = 0;
    auto deliver = [&](const QUuid& requestID) {
        ++delivered;
        if (gate.isCurrent(requestID))
            applied << requestID;
    };
    for (int i = 0; i < requests; ++i) {
        begun << gate.begin();
        work.post(begun.last());
        while (const std::optional<QUuid> answer = answers.take(std::chrono::milliseconds(0)))
            deliver(*answer);
    }
    while (delivered < requests) {
        const std::optional<QUuid> answer = answers.take(std::chrono::seconds(20));
        ASSERT_TRUE(answer) << delivered << " of " << requests << " answers arrived";
        deliver(*answer);
    }
    work.close();
    for (std::thread& thread : threads)
        thread.join();

    // Applied answers belong to requests in the order they began, each once,
    // and the last request's answer is always applied.
    ASSERT_FALSE(applied.isEmpty());
    EXPECT_EQ(applied.last(), begun.last());
    qsizetype previous = -1;
    for (const QUuid& requestID : applied) {
        const qsizetype position = begun.indexOf(requestID);
        EXPECT_GT(position, previous);
        previous = position;
    }
}
