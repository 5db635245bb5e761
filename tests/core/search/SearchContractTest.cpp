/*
 * Checks how search requests, scopes, hits and pages compare, and how SearchService settles a
 * search when pages, engine errors and cancels compete. FakeEngine keeps one open waiter per
 * request id; `finish` resolves it and `cancel` records the id, so each test decides which side
 * comes first. Callers wait on the result that `search` returned, not on the engine's own waiter.
 * Two tests run an empty job on the named cancel queue before reading the recorded cancels, so
 * that pending ones are counted.
 */
#include "core/search/SearchService.h"

#include <QSet>
#include "core/platform/Threading.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// Each call draws a new id, so two requests with the same query still differ. Copy one request to
// get an equal one.
SearchRequest request(const QString& query = u"report"_s)
{
    return SearchRequest{QUuid::createUuid(), query, SearchScope::allIndexed(), 200, std::nullopt};
}

// Address and name are derived from the path, so two hits for one path differ only in the size
// passed in.
SearchHit hit(const QString& path, std::optional<qint64> byteSize = 10)
{
    const QUrl url = QUrl::fromLocalFile(path);
    return SearchHit{path, url, url.fileName(), ItemKind::file, byteSize, std::nullopt, IndexStatus::current};
}

// An engine whose searches stay open until the test resolves them, and which
// records the cancels it is sent.
class FakeEngine final : public SearchService {
public:
    void cancel(const QUuid& requestID) override
    {
        std::lock_guard lock(mutex_);
        cancelled_ << requestID;
        changed_.notify_all();
    }
    IndexHealth health() const override { return {u"Fake"_s, IndexHealth::State::ready(), 0}; }

    // Resolves the search started for `requestID`.
    void finish(const QUuid& requestID, SearchResult result)
    {
        // The waiter is copied under the lock and resumed after unlocking, so code run by the
        // resume can call back into this engine without locking `mutex_` twice. An id that was
        // never started yields a default waiter nobody holds, so `finish` has to come after
        // `search`.
        std::unique_lock lock(mutex_);
        const OneShot<SearchResult> pending = started_.value(requestID);
        lock.unlock();
        pending.resume(std::move(result));
    }
    bool wasStarted(const QUuid& requestID) const
    {
        std::lock_guard lock(mutex_);
        return started_.contains(requestID);
    }
    bool waitForCancel(const QUuid& requestID)
    {
        // The condition is tested before sleeping, so a cancel that arrived earlier is seen too.
        // After ten seconds without one the result is false.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return cancelled_.contains(requestID); });
    }
    QList<QUuid> cancels() const
    {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

protected:
    OneShot<SearchResult> startSearch(const SearchRequest& request) override
    {
        std::lock_guard lock(mutex_);
        // The subscript inserts a new waiter for an unknown id and returns a copy tied to the same
        // outcome. The inserted entry is also what `wasStarted` looks for.
        return started_[request.requestID];
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    QHash<QUuid, OneShot<SearchResult>> started_;
    QList<QUuid> cancelled_;
};

// Three things must hold: the wait delivered something, it is an error, and that error is a
// cancellation. A wait that timed out therefore counts as not cancelled.
bool isCancelled(const std::optional<SearchResult>& result)
{
    return result && !result->has_value() && isCancellation(result->error());
}

// An upper limit for a broken run; a wait returns as soon as the result is there.
constexpr std::chrono::seconds patience{10};

} // namespace

TEST(SearchContract, RequestsDifferByEveryField)
{
    const SearchRequest base = request();
    SearchRequest otherID = base;
    otherID.requestID = QUuid::createUuid();
    SearchRequest otherCursor = base;
    otherCursor.cursor = u"next"_s;
    SearchRequest otherScope = base;
    otherScope.scope = SearchScope::folder(QUrl::fromLocalFile(u"/data"_s), true);

    EXPECT_EQ(base, SearchRequest(base));
    EXPECT_EQ(qHash(base), qHash(SearchRequest(base)));
    EXPECT_NE(base, otherID);
    EXPECT_NE(base, otherCursor);
    EXPECT_NE(base, otherScope);
    // The repeated `base` collapses, leaving three of four. This needs hash and equality to agree.
    EXPECT_EQ((QSet<SearchRequest>{base, base, otherID, otherCursor}).size(), 3);
}

TEST(SearchContract, ScopesCompareCaseURLAndFlag)
{
    const QUrl data = QUrl::fromLocalFile(u"/data"_s);
    EXPECT_EQ(SearchScope::allIndexed(), SearchScope());
    EXPECT_EQ(SearchScope::folder(data, true), SearchScope::folder(data, true));
    EXPECT_EQ(qHash(SearchScope::folder(data, true)), qHash(SearchScope::folder(data, true)));
    EXPECT_NE(SearchScope::folder(data, true), SearchScope::folder(data, false));
    EXPECT_NE(SearchScope::folder(data, true), SearchScope::folder(QUrl::fromLocalFile(u"/other"_s), true));
    EXPECT_NE(SearchScope::folder(data, false), SearchScope::allIndexed());
    EXPECT_EQ((QSet<SearchScope>{SearchScope::allIndexed(), SearchScope::folder(data, false),
                                 SearchScope::folder(data, false)})
                  .size(),
              2);
}

TEST(SearchContract, HitsPagesHealthAndErrors)
{
    const SearchHit small = hit(u"/data/a.txt"_s, 10);
    const SearchHit large = hit(u"/data/a.txt"_s, 20);
    EXPECT_NE(small, large);
    // The size takes part in equality but not in the id, so a hit keeps its identity when its file
    // grows.
    EXPECT_EQ(small.id(), large.id());

    const SearchHit other = hit(u"/data/b.txt"_s);
    EXPECT_EQ((SearchPage{{small, other}, 5, std::nullopt, std::nullopt}),
              (SearchPage{{small, other}, 5, std::nullopt, std::nullopt}));
    // The same hits in another order make a different page.
    EXPECT_NE((SearchPage{{small, other}, 5, std::nullopt, std::nullopt}),
              (SearchPage{{other, small}, 5, std::nullopt, std::nullopt}));
    EXPECT_NE((SearchPage{{small}, 5, std::nullopt, std::nullopt}),
              (SearchPage{{small}, 5, std::nullopt, u"Some tokens were left out"_s}));

    using State = IndexHealth::State;
    EXPECT_TRUE(State::ready().isReady());
    // A failure with an empty reason is still a failure, not a ready state.
    for (const State& state : {State::notStarted(), State::indexing(), State::failed(u""_s), State::failed(u"x"_s)})
        EXPECT_FALSE(state.isReady());
    EXPECT_NE(State::failed(u"disk full"_s), State::failed(u"gone"_s));
    EXPECT_EQ(State::failed(u"gone"_s), State::failed(u"gone"_s));
    EXPECT_NE((IndexHealth{u"A"_s, State::ready(), 1}), (IndexHealth{u"A"_s, State::ready(), 2}));

    EXPECT_EQ(SearchError::engineFailure(u"x"_s), SearchError::engineFailure(u"x"_s));
    EXPECT_NE(SearchError::engineFailure(u"x"_s), SearchError::engineFailure(u"y"_s));
    EXPECT_NE(SearchError::timedOut(), SearchError::indexNotReady());
}

TEST(SearchContract, PagesAndEngineErrorsPassThrough)
{
    const auto engine = std::make_shared<FakeEngine>();
    const SearchRequest first = request();
    const SearchRequest second = request();
    const OneShot<SearchResult> page = engine->search(first);
    const OneShot<SearchResult> failure = engine->search(second);

    const SearchPage found{{hit(u"/data/report.pdf"_s)}, 12, std::nullopt, std::nullopt};
    engine->finish(first.requestID, found);
    engine->finish(second.requestID, std::unexpected(SearchError::timedOut()));

    EXPECT_EQ(page.wait(patience), SearchResult(found));
    const std::optional<SearchResult> failed = failure.wait(patience);
    ASSERT_TRUE(failed && !failed->has_value());
    // The error is a variant, and `std::get` throws if it holds a cancellation instead of a
    // SearchError.
    EXPECT_EQ(std::get<SearchError>(failed->error()), SearchError::timedOut());
    EXPECT_TRUE(engine->cancels().isEmpty());
}

TEST(SearchContract, CancellingEndsTheSearchAtOnceAndTellsTheEngine)
{
    const auto engine = std::make_shared<FakeEngine>();
    const SearchRequest wanted = request();
    const CancelToken token;
    const OneShot<SearchResult> result = engine->search(wanted, token);
    // No waiting here: `search` must have started the engine by the time it returns.
    ASSERT_TRUE(engine->wasStarted(wanted.requestID));

    token.cancel();
    // The engine's waiter is still open at this point, so the result can only come from the
    // cancel.
    EXPECT_TRUE(isCancelled(result.wait(patience)));
    EXPECT_TRUE(engine->waitForCancel(wanted.requestID));

    // The page the engine still delivers is dropped.
    engine->finish(wanted.requestID, SearchPage{{hit(u"/late"_s)}, 1, std::nullopt, std::nullopt});
    // Waiting again returns the settled outcome: the first wait did not use it up, and the late
    // page did not replace it.
    EXPECT_TRUE(isCancelled(result.wait(patience)));
}

TEST(SearchContract, ACancelledTokenNeverReachesTheEngine)
{
    const auto engine = std::make_shared<FakeEngine>();
    const SearchRequest wanted = request();
    const CancelToken token;
    token.cancel();
    EXPECT_TRUE(isCancelled(engine->search(wanted, token).wait(patience)));
    EXPECT_FALSE(engine->wasStarted(wanted.requestID));
}

TEST(SearchContract, CancellingAFinishedSearchSendsNothing)
{
    const auto engine = std::make_shared<FakeEngine>();
    const SearchRequest wanted = request();
    const CancelToken token;
    const OneShot<SearchResult> result = engine->search(wanted, token);
    const SearchPage found{{}, 0, std::nullopt, std::nullopt};
    engine->finish(wanted.requestID, found);
    token.cancel();
    // An empty job run with `sync` on a serial queue returns only after the jobs queued before it.
    // Without it, the check for no cancels could pass merely because a wrong one had not run yet.
    SerialQueue::named(SearchService::cancelQueueLabel.toString()).sync([] {});
    EXPECT_EQ(result.wait(patience), SearchResult(found));
    EXPECT_TRUE(engine->cancels().isEmpty());
}

TEST(SearchContract, RacingCancelsAndPagesResolveEachSearchOnce)
{
    const auto engine = std::make_shared<FakeEngine>();
    constexpr int searches = 200;
    std::vector<SearchRequest> requests;
    std::vector<CancelToken> tokens(searches);
    std::vector<OneShot<SearchResult>> results;
    for (int i = 0; i < searches; ++i) {
        requests.push_back(request());
        // All searches are open before either racer starts, so `finish` finds a waiter for each
        // id.
        results.push_back(engine->search(requests.back(), tokens[i]));
    }
    std::vector<std::thread> racers;
    racers.emplace_back([&] {
        for (int i = 0; i < searches; ++i)
            engine->finish(requests[i].requestID, SearchPage{{}, i, std::nullopt, std::nullopt});
    });
    racers.emplace_back([&] {
        // The cancels run from the last search to the first while the pages run forwards, so the
        // two threads cross somewhere between and both sides get to win. Each page carries its
        // index as the total, which lets the check below spot a page delivered to the wrong
        // search.
        for (int i = searches - 1; i >= 0; --i)
            tokens[i].cancel();
    });
    for (std::thread& racer : racers)
        racer.join();
    SerialQueue::named(SearchService::cancelQueueLabel.toString()).sync([] {});
    const QList<QUuid> cancels = engine->cancels();
    for (int i = 0; i < searches; ++i) {
        const std::optional<SearchResult> outcome = results[i].wait(patience);
        ASSERT_TRUE(outcome);
        // The engine hears of a cancel at most once, and only when the cancel won.
        const qsizetype told = cancels.count(requests[i].requestID);
        EXPECT_LE(told, 1) << i;
        // Only this direction is asserted: a told engine implies a cancelled result. A cancelled
        // result the engine was not told about passes as well.
        if (told == 1) {
            EXPECT_TRUE(isCancelled(outcome)) << i;
        }
        if (!isCancelled(outcome)) {
            EXPECT_EQ(outcome, SearchResult(SearchPage{{}, i, std::nullopt, std::nullopt})) << i;
        }
    }
}
