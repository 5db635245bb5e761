/*
 * Checks the fallback search in two steps: how a query splits into name terms and tokens it
 * ignores, and how the service matches those terms against real files in a scratch folder. Service
 * tests send a SearchRequest through search() and wait for its single result with a time limit.
 * The walkStarted hook counts the walks or holds one at its start. That lets a test tell an answer
 * given without a walk from one that needed it, and cancel at a known moment.
 */
#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"

#include "core/search/SpotlightQueryTranslator.h"
#include "core/search/SpotlightSearchService.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace Qt::StringLiterals;
using Translation = SpotlightQueryTranslator::Translation;

namespace {

constexpr std::chrono::seconds spotlightPatience{10};

// The default identity is made anew on each call, so two requests share one only when a test
// passes it or reuses the request.
SearchRequest request(const QString& query, const SearchScope& scope, int limit = 100, QUuid id = QUuid::createUuid())
{
    return SearchRequest{id, query, scope, limit, std::nullopt};
}

// Drops the order of the hits, which the tests do not rely on. Equal names would merge, so the
// number of matches is checked separately through totalCount.
QSet<QString> namesOf(const SearchPage& page)
{
    QSet<QString> names;
    for (const SearchHit& hit : page.hits)
        names << hit.displayName;
    return names;
}

class SpotlightSearchServiceTest : public ::testing::Test {
protected:
    QString root_ = TestHome::makeScratchFolder(u"fallback"_s);

    void make(const QString& base, const QStringList& paths) const
    {
        for (const QString& path : paths) {
            // Opening a file for writing does not create its folders, so they are made first.
            QDir().mkpath(QFileInfo(base + u'/' + path).path());
            QFile file(base + u'/' + path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        }
    }

    std::shared_ptr<SpotlightSearchService> engine(QList<QUrl> scopes = {})
    {
        SpotlightSearchService::Options options;
        // Refers to the fixture, so it must not be called after the test has ended.
        options.walkStarted = [this](const QUuid&) { ++walks_; };
        return std::make_shared<SpotlightSearchService>(std::move(scopes), options);
    }

    // Two layers come back: the optional is empty when no answer arrived in time, and the result
    // inside holds a page or an error. A missing answer is recorded as a failure and returned as a
    // timeout error, so callers handle one type.
    static SearchResult run(SearchService& engine, const SearchRequest& request)
    {
        const std::optional<SearchResult> result = engine.search(request).wait(spotlightPatience);
        EXPECT_TRUE(result.has_value()) << "no answer";
        return result.value_or(std::unexpected(SearchError::timedOut()));
    }

    // Atomic because the walk runs on a thread of its own while the test reads the count.
    std::atomic<int> walks_{0};
};


TEST(SpotlightQueryTranslatorTest, KeepsPlainTermsAndSetsAsideWhatItCannotHonour)
{
    // The expected value lists the kept terms first and the ignored tokens second, both in query
    // order. A leading ! or slash, a bar or a filter key sets a token aside, while x/y and q! are
    // kept because position matters. Any Unicode blank separates terms.
    const struct {
        QString query;
        Translation expected;
    } cases[] = {
        {u"ext:pdf size:>=10"_s, {{}, {u"ext:pdf"_s, u"size:>=10"_s}}},
        {u""_s, {}},
        {u" \t\n "_s, {}},
        {u"report ext:pdf"_s, {{u"report"_s}, {u"ext:pdf"_s}}},
        {u"!draft a|b /x/y word x/y"_s, {{u"word"_s, u"x/y"_s}, {u"!draft"_s, u"a|b"_s, u"/x/y"_s}}},
        {u"a\tb\nc\u00A0d\u2028e\u3000f"_s, {{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s}, {}}},
        {u"*.txt rep?rt q!"_s, {{u"*.txt"_s, u"rep?rt"_s, u"q!"_s}, {}}},
        // Double quotes are plain characters.
        {u"content:\"two words\""_s, {{u"words\""_s}, {u"content:\"two"_s}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpotlightQueryTranslator::translate(c.query), c.expected) << c.query.toStdString();

    // A plain term gets a star on both sides and so matches anywhere in a name. A term with its
    // own wildcard is left alone and has to cover the whole name.
    const struct {
        QString term;
        QString pattern;
    } patterns[] = {
        {u"report"_s, u"*report*"_s},
        {u"re*t"_s, u"re*t"_s},
        {u"a?c"_s, u"a?c"_s},
        {u"*"_s, u"*"_s},
    };
    for (const auto& p : patterns)
        EXPECT_EQ(SpotlightQueryTranslator::pattern(p.term), p.pattern) << p.term.toStdString();
}

TEST_F(SpotlightSearchServiceTest, MatchesEveryTermAgainstFileNames)
{
    // The accented name must match "report" whatever its case and accents, the file two folders
    // down must be found, and the one in the folder starting with a dot must not.
    make(root_, {u"Quarterly Report.pdf"_s, u"report-final.txt"_s, u"Réport brouillon.TXT"_s, u"sub/deep/report 2.txt"_s,
                 u"notes.txt"_s, u"draft report.md"_s, u"sub/.hidden/report.txt"_s});
    const auto fallback = engine();
    // A folder scope without subfolders still searches them.
    const SearchScope scope = SearchScope::folder(QUrl::fromLocalFile(root_), false);
    const QSet<QString> allReports{u"Quarterly Report.pdf"_s, u"report-final.txt"_s, u"Réport brouillon.TXT"_s,
                                   u"report 2.txt"_s, u"draft report.md"_s};
    // All kept terms must match, in any order: "REPORT draft" finds only "draft report.md". The
    // pattern rep?rt* has to match from the first letter, which rules out "Quarterly Report.pdf".
    // A limit of 0 returns no hits but still counts all 5, and ignored tokens are named in the
    // notice while the other terms still search.
    const struct {
        QString query;
        int limit;
        QSet<QString> names;
        qint64 total;
        std::optional<QString> notice;
    } cases[] = {
        {u"report ext:pdf"_s, 100, allReports, 5, u"Fallback search ignores: ext:pdf"_s},
        {u"REPORT draft"_s, 100, {u"draft report.md"_s}, 1, std::nullopt},
        {u"*.txt"_s, 100, {u"report-final.txt"_s, u"Réport brouillon.TXT"_s, u"report 2.txt"_s, u"notes.txt"_s}, 4, std::nullopt},
        {u"rep?rt*"_s, 100, {u"report-final.txt"_s, u"Réport brouillon.TXT"_s, u"report 2.txt"_s}, 3, std::nullopt},
        {u"report"_s, 0, {}, 5, std::nullopt},
        {u"content:\"two words\""_s, 100, {}, 0, u"Fallback search ignores: content:\"two"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        const SearchResult result = run(*fallback, request(c.query, scope, c.limit));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(namesOf(*result), c.names);
        EXPECT_EQ(result->totalCount, c.total);
        EXPECT_EQ(result->notice, c.notice);
        // No cursor is given even when the limit holds back hits, as in the row with limit 0.
        EXPECT_FALSE(result->nextCursor.has_value());
    }

    SearchResult limited = run(*fallback, request(u"report"_s, scope, 2));
    ASSERT_TRUE(limited.has_value());
    ASSERT_EQ(limited->hits.size(), 2);
    EXPECT_EQ(limited->totalCount, 5);
    // Which two of the five come back is not fixed, so each is compared with a hit built afresh
    // from its own URL.
    for (const SearchHit& hit : limited->hits)
        EXPECT_EQ(hit, SearchHit::fromFileURL(hit.fileURL));
}

TEST_F(SpotlightSearchServiceTest, QueriesWithoutTermsAnswerAtOnceWithoutWalking)
{
    make(root_, {u"report.pdf"_s});
    const auto fallback = engine({QUrl::fromLocalFile(root_)});
    // With every token ignored there is nothing to match, so the page is empty and the notice
    // names both tokens. An empty query gives the same page without a notice.
    EXPECT_EQ(run(*fallback, request(u"ext:pdf size:>=10"_s, SearchScope::allIndexed())),
              SearchResult(SearchPage{{}, 0, std::nullopt, u"Fallback search ignores: ext:pdf size:>=10"_s}));
    EXPECT_EQ(run(*fallback, request(u""_s, SearchScope::allIndexed())), SearchResult(SearchPage{}));
    EXPECT_EQ(walks_, 0);
}

TEST_F(SpotlightSearchServiceTest, AllIndexedSearchesTheFoldersItWasGiven)
{
    const QString first = root_ + u"/first"_s, second = root_ + u"/second"_s, other = root_ + u"/other"_s;
    make(first, {u"plan a.txt"_s});
    make(second, {u"deep/plan b.txt"_s});
    // Lies under the same root but outside both given folders, so finding it would mean the search
    // left its scopes.
    make(other, {u"plan c.txt"_s});
    const auto fallback = engine({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    const SearchResult result = run(*fallback, request(u"plan"_s, SearchScope::allIndexed()));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(namesOf(*result), (QSet<QString>{u"plan a.txt"_s, u"plan b.txt"_s}));
}

TEST_F(SpotlightSearchServiceTest, ACancelBeforeTheStartEndsTheSearchWithoutWalking)
{
    make(root_, {u"report.txt"_s});
    const auto fallback = engine();
    const SearchRequest early = request(u"report"_s, SearchScope::folder(QUrl::fromLocalFile(root_), true));
    // The service does not know this identity yet, so it has to remember the cancel until the
    // request arrives.
    fallback->cancel(early.requestID);

    const SearchResult cancelled = run(*fallback, early);
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_TRUE(isCancellation(cancelled.error()));
    EXPECT_EQ(walks_, 0);

    // The remembered cancel is used up: the same identity searches again.
    const SearchResult again = run(*fallback, early);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(namesOf(*again), QSet<QString>{u"report.txt"_s});
    // One walk in total: the cancelled run made none, the repeated one made it.
    EXPECT_EQ(walks_, 1);
}

TEST_F(SpotlightSearchServiceTest, ACancelWhileTheWalkRunsEndsTheSearch)
{
    make(root_, {u"report.txt"_s});
    // Shared with the walk's thread, which may still run after the test.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool started = false, released = false;
    };
    const auto gate = std::make_shared<Gate>();
    SpotlightSearchService::Options options;
    // Holds the walk at its start. Waiting gives up the mutex, so the test can lock it to see
    // started and later to set released.
    options.walkStarted = [gate](const QUuid&) {
        std::unique_lock lock(gate->mutex);
        gate->started = true;
        gate->changed.notify_all();
        gate->changed.wait(lock, [&] { return gate->released; });
    };
    const auto fallback = std::make_shared<SpotlightSearchService>(QList<QUrl>{}, options);
    const SearchRequest running = request(u"report"_s, SearchScope::folder(QUrl::fromLocalFile(root_), true));
    const OneShot<SearchResult> result = fallback->search(running);
    {
        std::unique_lock lock(gate->mutex);
        // Cancelling before this point would take the path for early cancels, which the test above
        // covers.
        ASSERT_TRUE(gate->changed.wait_for(lock, spotlightPatience, [&] { return gate->started; }));
    }
    fallback->cancel(running.requestID);
    // The gate is still closed here, so the answer must come from the cancel itself and not from
    // the end of the walk.
    const std::optional<SearchResult> outcome = result.wait(spotlightPatience);
    {
        std::lock_guard lock(gate->mutex);
        // Opened before the outcome is checked, so a failed check does not leave the walk's thread
        // blocked.
        gate->released = true;
        gate->changed.notify_all();
    }
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->has_value());
    EXPECT_TRUE(isCancellation(outcome->error()));
}

TEST_F(SpotlightSearchServiceTest, IsAlwaysReady)
{
    // Holds with no folders given and before any search has run.
    EXPECT_EQ(engine()->health(), (IndexHealth{u"Fallback search"_s, IndexHealth::State::ready(), 0}));
}

} // namespace
