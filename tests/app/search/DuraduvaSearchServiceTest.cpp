/*
 * Drives the Duraduva search client against a fake service on a private bus, and checks the health
 * it reports, the calls it sends and how replies, silence, restarts and a lost bus turn into
 * results. The fixture makes the bus first, then the fake, and clients are made from the shared
 * options, so a test that changes an option does so before making its client. The fake copies its
 * behaviour as each call arrives, so a behaviour is set before the call it is meant for. Tests may
 * block on a result, since the fake answers on its own thread.
 */
#include "app/search/DuraduvaSearchService.h"

#include "FakeSearchService.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"
#include "core/platform/FileOps.h"
#include "core/platform/JsonStore.h"
#include "core/platform/LocalURL.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Kind = IndexHealth::State::Kind;

namespace {

constexpr int WaitMs = 10000;
// Searches the fake answers get the whole wait: on a loaded machine a round
// trip over the bus can take longer than any short time-out. Tests that wait
// out a silent service set this one instead.
constexpr std::chrono::milliseconds SilenceTimeout = 1000ms;

class DuraduvaSearchServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bus.address().isEmpty());
        fake = std::make_unique<FakeSearchService>(bus.address());
        options.busAddress = bus.address();
        options.searchTimeout = std::chrono::milliseconds(WaitMs);
        options.saveTimeout = 300ms;
        // Reads the clock member at each call, so a test moves the client's time by adding to
        // clock.
        options.now = [this] { return clock; };
    }

    std::shared_ptr<DuraduvaSearchService> makeClient()
    {
        // The extra folder has a trailing slash here, and the open is expected to carry it without
        // one.
        return DuraduvaSearchService::make(QUrl::fromLocalFile("/home/ann"), QUrl::fromLocalFile("/home/ann/.local/share/VorelRuduzova/index/duraduva.cache"),
                                           {QUrl::fromLocalFile("/home/ann/.cache"), QUrl::fromLocalFile("/home/ann/.local/share/Trash")},
                                           {QUrl::fromLocalFile("/mnt/extra/")}, options);
    }

    static bool waitForState(DuraduvaSearchService& client, Kind kind)
    {
        return QTest::qWaitFor([&] { return client.health().state.kind == kind; }, vorelWaitMilliseconds(WaitMs));
    }

    std::shared_ptr<DuraduvaSearchService> readyClient()
    {
        auto client = makeClient();
        client->start();
        EXPECT_TRUE(waitForState(*client, Kind::ready));
        return client;
    }

    static SearchRequest request(const QString& query, SearchScope scope = SearchScope::allIndexed(), int limit = 200)
    {
        return SearchRequest{QUuid::createUuid(), query, scope, limit, std::nullopt};
    }

    static SearchResult run(DuraduvaSearchService& client, const SearchRequest& r)
    {
        // An empty wait becomes an engine failure with its own text, so a test that gave up cannot
        // be mistaken for the client's own timedOut.
        return client.search(r).wait(10s).value_or(std::unexpected(SearchError::engineFailure("test gave up")));
    }

    // Declared before the fake, so it is destroyed after it: the fake's destructor still has a bus
    // to leave.
    PrivateBus bus;
    std::unique_ptr<FakeSearchService> fake;
    DuraduvaSearchService::Options options;
    // Stands still unless a test adds to it. Restarts in one test therefore happen at the same
    // instant for the client, however long they really take.
    std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::now();
};

// Gives a success and an error of another type the same placeholder failure, so a comparison fails
// with a readable difference where std::get would throw.
SearchError searchError(const SearchResult& r)
{
    if (r.has_value() || !std::holds_alternative<SearchError>(r.error()))
        return SearchError::engineFailure("no search error");
    return std::get<SearchError>(r.error());
}


TEST_F(DuraduvaSearchServiceTest, NotReadyUntilTheIndexIsOpen)
{
    auto client = makeClient();
    EXPECT_EQ(client->health(), (IndexHealth{"Duraduva", IndexHealth::State::notStarted(), 0}));
    EXPECT_EQ(searchError(run(*client, request("report"))), SearchError::indexNotReady());

    // The held open keeps the client at indexing for as long as the checks below need.
    fake->setBehaviour({.answerOpen = false});
    client->start();
    ASSERT_TRUE(fake->waitFor("OpenWithRoot", 1));
    EXPECT_EQ(client->health().state, IndexHealth::State::indexing());
    EXPECT_EQ(searchError(run(*client, request("report"))), SearchError::indexNotReady());
    // Both refusals came from the client itself; nothing was sent.
    EXPECT_EQ(fake->count("Search"), 0);
}

TEST_F(DuraduvaSearchServiceTest, StartOpensOnceWithTheSettings)
{
    auto client = readyClient();
    EXPECT_EQ(client->health(), (IndexHealth{"Duraduva", IndexHealth::State::ready(), 7}));
    const auto open = fake->calls().first();
    EXPECT_EQ(open.method, "OpenWithRoot");
    EXPECT_EQ(open.arguments[0].toString(), "/home/ann");
    EXPECT_EQ(open.arguments[1].toString(), "/home/ann/.local/share/VorelRuduzova/index/duraduva.cache");
    EXPECT_EQ(open.arguments[2].toStringList(), (QStringList{"/home/ann/.cache", "/home/ann/.local/share/Trash"}));
    EXPECT_EQ(open.arguments[3].toStringList(), QStringList{"/mnt/extra"});
    // Neither call may open again. The opens are counted only after the later Rescan has arrived,
    // which gives a second open sent by start time to show up.
    client->start();
    client->rescan();
    ASSERT_TRUE(fake->waitFor("Rescan", 1));
    EXPECT_EQ(fake->count("OpenWithRoot"), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return client->health().itemCount == 9; }, vorelWaitMilliseconds(WaitMs)));
    EXPECT_EQ(client->health().state, IndexHealth::State::ready());
}

// "Rebuild Index" before the index was ever started starts it, with the
// settings the client was made with.
TEST_F(DuraduvaSearchServiceTest, RescanStartsAnIndexThatWasNeverStarted)
{
    auto client = makeClient();
    client->rescan();
    ASSERT_TRUE(waitForState(*client, Kind::ready));
    EXPECT_EQ(fake->count("OpenWithRoot"), 1);
    EXPECT_EQ(fake->count("Rescan"), 0);
    EXPECT_EQ(fake->calls().first().arguments[0].toString(), "/home/ann");
}

TEST_F(DuraduvaSearchServiceTest, RefusedOpenFailsAndOpenRecovers)
{
    fake->setBehaviour({.openOk = false});
    auto client = makeClient();
    client->start();
    ASSERT_TRUE(waitForState(*client, Kind::failed));
    EXPECT_EQ(client->health().state.message, "Duraduva could not open the index");
    client->start(); // no longer notStarted: nothing
    client->rescan(); // not open: nothing
    fake->setBehaviour({});
    client->open(QUrl::fromLocalFile("/data"), {}, {});
    ASSERT_TRUE(waitForState(*client, Kind::ready));
    // The refused open and the explicit one. The start and rescan between them sent nothing.
    EXPECT_EQ(fake->count("OpenWithRoot"), 2);
    EXPECT_EQ(fake->count("Rescan"), 0);
    EXPECT_EQ(fake->calls().last().arguments[0].toString(), "/data");
}

TEST_F(DuraduvaSearchServiceTest, RepliesBecomePagesOrFailures)
{
    auto client = readyClient();
    const QString home = TestHome::makeScratchFolder("hits");
    // The temporary creates an empty file and closes it at once. Only a.txt exists, so gone.txt
    // must come back as stale instead of being dropped.
    QFile(home + "/a.txt").open(QIODevice::WriteOnly);
    struct Case {
        QString reply;
        std::function<void(const SearchResult&)> check;
    };
    // A missing total falls back to the number of paths, so two paths without a total give 2, and
    // the unknown key is ignored. The status broken becomes the failure's own text, while error
    // passes its message on. Replies of the wrong shape give a PlatformError instead of a
    // SearchError.
    const Case cases[] = {
        {QString(R"({"status":"ok","total":500,"paths":["%1/a.txt","%1/gone.txt"]})").arg(home),
         [&](const SearchResult& r) {
             ASSERT_TRUE(r.has_value());
             ASSERT_EQ(r->hits.size(), 2);
             EXPECT_EQ(r->hits[0].stableID, home + "/a.txt");
             EXPECT_EQ(r->hits[0].indexStatus, IndexStatus::current);
             EXPECT_EQ(r->hits[1].indexStatus, IndexStatus::stale);
             EXPECT_EQ(r->totalCount, 500);
             EXPECT_FALSE(r->nextCursor);
         }},
        {R"({"status":"ok"})", [](const SearchResult& r) {
             ASSERT_TRUE(r.has_value());
             EXPECT_TRUE(r->hits.isEmpty());
             EXPECT_EQ(r->totalCount, 0);
         }},
        {QString(R"({"status":"ok","paths":["%1/a.txt","/x"],"extra":1})").arg(home),
         [](const SearchResult& r) { ASSERT_TRUE(r.has_value()); EXPECT_EQ(r->totalCount, 2); }},
        {R"({"status":"cancelled"})", [](const SearchResult& r) { EXPECT_FALSE(r.has_value()); EXPECT_TRUE(isCancellation(r.error())); }},
        {R"({"status":"broken"})", [](const SearchResult& r) { EXPECT_EQ(searchError(r), SearchError::engineFailure("broken")); }},
        {R"({"status":"error","message":"disk gone"})", [](const SearchResult& r) { EXPECT_EQ(searchError(r), SearchError::engineFailure("disk gone")); }},
        {R"({"total":3})", [](const SearchResult& r) {
             ASSERT_FALSE(r.has_value());
             ASSERT_TRUE(std::holds_alternative<PlatformError>(r.error()));
             EXPECT_EQ(std::get<PlatformError>(r.error()).domain, ErrorDomain::Format);
         }},
        {"not json", [](const SearchResult& r) { ASSERT_FALSE(r.has_value()); EXPECT_TRUE(std::holds_alternative<PlatformError>(r.error())); }},
        {R"({"status":"ok","paths":[1]})", [](const SearchResult& r) { ASSERT_FALSE(r.has_value()); EXPECT_TRUE(std::holds_alternative<PlatformError>(r.error())); }},
        {R"({"status":"ok","total":"many"})", [](const SearchResult& r) { ASSERT_FALSE(r.has_value()); EXPECT_TRUE(std::holds_alternative<PlatformError>(r.error())); }},
    };
    for (const Case& c : cases) {
        FakeSearchService::Behaviour b;
        b.searchReply = c.reply;
        fake->setBehaviour(b);
        SCOPED_TRACE(c.reply.toStdString());
        c.check(run(*client, request("a")));
    }
    const auto sent = fake->calls().last().arguments;
    EXPECT_EQ(sent[0].toString(), "a");
    EXPECT_EQ(sent[1].toLongLong(), 200);
    EXPECT_TRUE(sent[2].toBool());
    // The id travels in upper case without braces: 32 hex digits and 4 hyphens make 36 characters.
    EXPECT_EQ(sent[3].toString(), sent[3].toString().toUpper());
    EXPECT_EQ(sent[3].toString().size(), 36);
}

// Names need not be UTF-8: folders, the query and the paths found travel as
// bytes, and a hit leads back to the very bytes on disk.
TEST_F(DuraduvaSearchServiceTest, PathsTravelAsBytes)
{
    const QByteArray home = FileOps::encodePath(TestHome::makeScratchFolder("bytes"));
    // In UTF-8 the byte 0xE9 opens a three-byte sequence, and the space after it breaks that
    // sequence, so the name is not valid text.
    const QByteArray odd = home + "/caf\xe9 notes.txt"; // Latin-1, not UTF-8
    const int fd = ::open(odd.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);

    auto client = DuraduvaSearchService::make(LocalURL::fromPath(home + "/r\xff"), QUrl::fromLocalFile("/cache"),
                                              {LocalURL::fromPath(home + "/r\xff/x\xfe")}, {}, options);
    client->start();
    ASSERT_TRUE(waitForState(*client, Kind::ready));
    const auto open = fake->calls().first().arguments;
    EXPECT_EQ(FileOps::encodePath(open[0].toString()), home + "/r\xff");
    EXPECT_EQ(FileOps::encodePath(open[2].toStringList().value(0)), home + "/r\xff/x\xfe");

    FakeSearchService::Behaviour b;
    // The text names another path than the byte list does, so the hits show which of the two was
    // used. The total is found only in the text.
    b.searchReply = QString(R"({"status":"ok","total":7,"paths":["/not/these"]})");
    b.searchPaths = QByteArrayList{odd, home + "/gone\xff"};
    fake->setBehaviour(b);
    // A folder the index covers: the service is asked.
    const SearchResult r =
        run(*client, request("notes", SearchScope::folder(LocalURL::fromPath(home + "/r\xff/d\xe9"), true)));
    EXPECT_EQ(FileOps::encodePath(fake->calls().last().arguments[0].toString()), "in:" + home + "/r\xff/d\xe9 notes");
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->hits.size(), 2); // the byte paths, not the text's
    EXPECT_EQ(r->totalCount, 7);
    EXPECT_EQ(LocalURL::path(r->hits[0].fileURL), odd);
    EXPECT_EQ(r->hits[0].indexStatus, IndexStatus::current);
    EXPECT_EQ(r->hits[0].displayName, QFile::decodeName("caf\xe9 notes.txt"));
    // The display name is lossy, so it cannot lead back to the file; the URL is what keeps the
    // bytes.
    EXPECT_TRUE(r->hits[0].displayName.contains(QChar::ReplacementCharacter));
    EXPECT_EQ(r->hits[1].indexStatus, IndexStatus::stale);
}

TEST_F(DuraduvaSearchServiceTest, QueryTextCarriesTheScope)
{
    struct Case {
        SearchScope scope;
        QString query;
        QString expected;
    };
    // With true the folder scope becomes in:, with false parent:. A path is put in quotes when it
    // holds a space, a tab or a double quote, and a quote inside gets a backslash. A backslash
    // alone changes nothing, so the path with one stays bare. A trailing slash is dropped, and an
    // empty query leaves the space after the folder.
    const Case cases[] = {
        {SearchScope::allIndexed(), "report ext:pdf", "report ext:pdf"},
        {SearchScope::folder(QUrl::fromLocalFile("/Users/ann/Documents"), false), "report", "parent:/Users/ann/Documents report"},
        {SearchScope::folder(QUrl::fromLocalFile("/Users/ann/Documents/"), true), "report", "in:/Users/ann/Documents report"},
        {SearchScope::folder(QUrl::fromLocalFile("/Users/ann/My Files"), true), "report", "in:\"/Users/ann/My Files\" report"},
        {SearchScope::folder(QUrl::fromLocalFile("/a\tb"), true), "x", "in:\"/a\tb\" x"},
        {SearchScope::folder(QUrl::fromLocalFile("/a\"b"), true), "x", "in:\"/a\\\"b\" x"},
        {SearchScope::folder(QUrl::fromLocalFile("/a\\b"), true), "x", "in:/a\\b x"},
        {SearchScope::folder(QUrl::fromLocalFile("/a"), false), "", "parent:/a "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DuraduvaSearchService::queryText(request(c.query, c.scope)), c.expected);
}

TEST_F(DuraduvaSearchServiceTest, SilenceTimesOutAndCancelsTheSearch)
{
    // Set before the client is made. The fixture's 10 seconds would make the silence below as long
    // as the limit in run().
    options.searchTimeout = SilenceTimeout;
    auto client = readyClient();
    fake->setBehaviour({.answerSearch = false});
    const SearchRequest r = request("slow");
    EXPECT_EQ(searchError(run(*client, r)), SearchError::timedOut());
    ASSERT_TRUE(fake->waitFor("CancelSearch", 1));
    // The service learns which search to drop by the id the request was sent with.
    EXPECT_EQ(fake->calls().last().arguments[0].toString(), JsonStore::uuidText(r.requestID));

    // A reply that beats the time-out is the answer; the time-out then does nothing.
    fake->setBehaviour({});
    EXPECT_TRUE(run(*client, request("fast")).has_value());
    const int cancels = fake->count("CancelSearch");
    // Expected to be false, so the whole 3000 ms, three time-outs, is spent looking for a late
    // cancellation.
    EXPECT_FALSE(QTest::qWaitFor([&] { return fake->count("CancelSearch") > cancels; }, 3 * int(options.searchTimeout.count())));
}

TEST_F(DuraduvaSearchServiceTest, HitsStuckOnAShareLeaveOtherSearchesTheirTimeOut)
{
    // Each hit is a status query, which hangs on a share that stopped
    // answering: here until the test lets it go.
    struct Gate {
        // Shared by the test and makeHit through a shared_ptr, so a makeHit call still waiting
        // when the test returns early does not lose it.
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
        bool reached = false;
    };
    const auto gate = std::make_shared<Gate>();
    options.makeHit = [gate](const QByteArray& path) {
        std::unique_lock guard(gate->lock);
        gate->reached = true;
        gate->opened.wait(guard, [&] { return gate->open; });
        return SearchHit::fromFileURL(LocalURL::fromPath(path));
    };
    options.searchTimeout = SilenceTimeout;
    const auto release = [gate] {
        {
            // The flag changes under the lock, so a waiter cannot test it, miss the notification
            // and then sleep on.
            std::lock_guard guard(gate->lock);
            gate->open = true;
        }
        gate->opened.notify_all();
    };
    auto client = readyClient();
    FakeSearchService::Behaviour b;
    b.searchReply = QString(R"({"status":"ok","total":1,"paths":[]})");
    b.searchPaths = QByteArrayList{"/share/stuck"};
    fake->setBehaviour(b);
    auto stuck = client->search(request("stuck"));
    const bool reached = QTest::qWaitFor([&] {
        std::lock_guard guard(gate->lock);
        return gate->reached;
    }, vorelWaitMilliseconds(WaitMs));
    // A failed ASSERT leaves the test at once, so the gate is opened first or a makeHit call could
    // stay blocked.
    if (!reached)
        release();
    ASSERT_TRUE(reached);

    fake->setBehaviour({.answerSearch = false});
    QElapsedTimer timer;
    timer.start();
    // The wait of 5 s lies well above the 1000 ms time-out, so running out of it means the stuck
    // hits held up this search's time-out too.
    const SearchResult silent = client->search(request("silent")).wait(5s).value_or(
        std::unexpected(SearchError::engineFailure("no answer while the other search's hits were stuck")));
    const qint64 waited = timer.elapsed();
    // Opened before the checks, after the time has been taken: the elapsed time covers only the
    // span in which the hits were stuck.
    release();
    EXPECT_EQ(searchError(silent), SearchError::timedOut());
    EXPECT_LT(waited, 5000);

    // The stuck search was held past its own 1000 ms, yet it still gives its page, because its
    // reply had come in time.
    const std::optional<SearchResult> late = stuck.wait(10s);
    ASSERT_TRUE(late && late->has_value());
    EXPECT_EQ((*late)->hits.size(), 1);
}

TEST_F(DuraduvaSearchServiceTest, CancelReachesTheServiceEvenWithoutAConnection)
{
    auto client = makeClient();
    const QUuid id = QUuid::createUuid();
    client->cancel(id);
    ASSERT_TRUE(fake->waitFor("CancelSearch", 1));
    EXPECT_EQ(fake->calls().last().arguments[0].toString(), JsonStore::uuidText(id));
    EXPECT_EQ(fake->count("OpenWithRoot"), 0);
}

TEST_F(DuraduvaSearchServiceTest, ThreeRestartsThenItGivesUp)
{
    auto client = readyClient();
    // The clock stands still, so all these restarts fall at one instant. The first open counts
    // too, so restart 1 waits for the second open and restart 3 for the fourth.
    for (int restart = 1; restart <= 3; ++restart) {
        fake->restart();
        // Waited for before the state: the client may still show the old ready until it has
        // noticed the restart.
        ASSERT_TRUE(fake->waitFor("OpenWithRoot", 1 + restart)) << restart;
        ASSERT_TRUE(waitForState(*client, Kind::ready)) << restart;
    }
    fake->restart();
    ASSERT_TRUE(waitForState(*client, Kind::failed));
    EXPECT_EQ(client->health().state.message, "The search service keeps stopping; restart Vorel Ruduzova to try again.");
    EXPECT_EQ(fake->count("OpenWithRoot"), 4);
    // Given up: a search says so rather than wait for an index.
    EXPECT_EQ(searchError(run(*client, request("x"))),
              SearchError::engineFailure(
                  "Search is unavailable: The search service keeps stopping; restart Vorel Ruduzova to try again."));

    client->start(); // does not reconnect after giving up
    EXPECT_EQ(client->health().state.kind, Kind::failed);
    // An explicit open gets the client out of the given-up state, which start does not.
    client->open(QUrl::fromLocalFile("/home/ann"), {}, {});
    ASSERT_TRUE(waitForState(*client, Kind::ready));
}

TEST_F(DuraduvaSearchServiceTest, RestartsFarApartAlwaysRestart)
{
    auto client = readyClient();
    for (int restart = 1; restart <= 6; ++restart) {
        // Moved before the restart, so the client sees 60 seconds between two endings. Six such
        // restarts are twice as many as it takes in a row without moving time.
        clock += 60s;
        fake->restart();
        ASSERT_TRUE(fake->waitFor("OpenWithRoot", 1 + restart)) << restart;
        ASSERT_TRUE(waitForState(*client, Kind::ready)) << restart;
    }
}

TEST_F(DuraduvaSearchServiceTest, ALateAnswerToAnEarlierOpenIsIgnored)
{
    // The service ended while opening; the restart's open succeeded; then the
    // first open's answer turns up. It must not undo the newer state.
    fake->setBehaviour({.answerOpen = false});
    auto client = makeClient();
    client->start();
    ASSERT_TRUE(fake->waitFor("OpenWithRoot", 1));
    fake->setBehaviour({});
    fake->restart();
    ASSERT_TRUE(fake->waitFor("OpenWithRoot", 2));
    ASSERT_TRUE(waitForState(*client, Kind::ready));
    // Sends a refusal for the first open on the connection it came in on, which the restart left
    // connected.
    fake->answerHeldOpens(false, 0);
    EXPECT_FALSE(QTest::qWaitFor([&] { return client->health().state.kind != Kind::ready; }, 500));
    EXPECT_TRUE(run(*client, request("x")).has_value());
}

TEST_F(DuraduvaSearchServiceTest, AnEndingBeforeTheIndexWasWantedChangesNothing)
{
    auto client = makeClient();
    client->cancel(QUuid::createUuid()); // makes the connection that watches the service
    ASSERT_TRUE(fake->waitFor("CancelSearch", 1));
    // Four endings at one instant are one more than an open index survives. Had they counted, the
    // start below could not reach ready.
    fake->restart();
    fake->restart();
    fake->restart();
    fake->restart();
    client->cancel(QUuid::createUuid());
    ASSERT_TRUE(fake->waitFor("CancelSearch", 2));
    EXPECT_EQ(client->health().state, IndexHealth::State::notStarted());
    EXPECT_EQ(fake->count("OpenWithRoot"), 0);
    client->start();
    ASSERT_TRUE(waitForState(*client, Kind::ready));
}

TEST_F(DuraduvaSearchServiceTest, LostBusKeepsTheStateButStopsSearches)
{
    auto client = readyClient();
    bus.stop();
    // Asked again until the loss is noticed; a search before that may end in another way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return searchError(run(*client, request("x"))) == SearchError::indexNotReady(); }, vorelWaitMilliseconds(WaitMs)));
    EXPECT_EQ(client->health(), (IndexHealth{"Duraduva", IndexHealth::State::ready(), 7}));
}

TEST_F(DuraduvaSearchServiceTest, SaveWaitsForTheServiceButNotForever)
{
    auto client = makeClient();
    client->save(); // no connection, not open: nothing
    fake->setBehaviour({.answerOpen = false});
    client->start();
    ASSERT_TRUE(fake->waitFor("OpenWithRoot", 1));
    client->save(); // indexing: nothing
    EXPECT_EQ(fake->count("Save"), 0);

    fake->setBehaviour({});
    client->open(QUrl::fromLocalFile("/home/ann"), {}, {});
    ASSERT_TRUE(waitForState(*client, Kind::ready));
    client->save();
    // Read without waiting: save returns only after the service has answered, and the fake records
    // the call before it answers.
    EXPECT_EQ(fake->count("Save"), 1);

    // The service never answers this one: save comes back at its time-out.
    fake->setBehaviour({.answerSave = false});
    client->save();
    EXPECT_EQ(fake->count("Save"), 2);
}

} // namespace
