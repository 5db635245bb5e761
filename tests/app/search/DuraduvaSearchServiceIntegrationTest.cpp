// The client and the real service (vorel-searchd, started by the bus on the
// first call through its activation file) on a private session bus.

#include "app/search/DuraduvaSearchService.h"

#include "tests/support/PrivateBus.h"
#include "core/filemodel/DirectoryListing.h"
#include "core/filemodel/FinderTags.h"
#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Kind = IndexHealth::State::Kind;

namespace {

// An upper limit only: the waits end as soon as their condition holds, so a generous value costs
// time just when a test fails.
constexpr int WaitMs = 20000;

// Creates the missing parent folders and replaces a file that is already there. The ASSERT ends
// this helper alone; the calling test goes on with the failure recorded.
void writeFile(const QString& path, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Each test gets its own bus, folder tree and client, and a second connection for watching the
// service from outside. The client is made but not started, so a test can act before the index
// opens or add files that the first scan should find.
class ServiceIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bus.address().isEmpty());
        root = TestHome::makeScratchFolder("home");
        // The tree holds three visible folders and five files in them. The sizes serve the size
        // query: 5000 bytes lie above 4 KB and 3000 below.
        writeFile(root + "/Documents/report.txt", "the quarterly numbers");
        writeFile(root + "/Documents/Report Final.pdf", QByteArray(3000, 'p'));
        writeFile(root + "/Photos/IMG_001.JPG", QByteArray(5000, 'j'));
        writeFile(root + "/Photos/img_002.jpg");
        writeFile(root + "/My Files/report.md", "notes");
        writeFile(root + "/.cache/cached-report.txt");
        // Not every file system can store tags, so the outcome is kept and the tag query is
        // checked only where the write succeeded.
        tagged = FinderTags::write({FinderTag{"Project X", FinderTag::Color::red}}, QUrl::fromLocalFile(root + "/Photos/img_002.jpg"))
                     .has_value();
        cache = TestHome::path() + "/.local/share/VorelRuduzova/index/duraduva.cache";
        DuraduvaSearchService::Options options;
        options.busAddress = bus.address();
        // The hidden folder is handed over as one to leave out, so the report inside it must
        // neither be found nor counted.
        client = DuraduvaSearchService::make(QUrl::fromLocalFile(root), QUrl::fromLocalFile(cache),
                                             {QUrl::fromLocalFile(root + "/.cache")}, {}, options);
        // Separate from the client's own connection, so the tests can ask the bus who owns the
        // service's name without going through the code under test.
        observer = QDBusConnection::connectToBus(bus.address(), "observer");
    }

    void TearDown() override
    {
        // The client goes while the bus still runs, since the bus is a member and is destroyed
        // only after TearDown. The observer is kept by Qt under its name until it is disconnected,
        // and the next test uses the same name.
        client.reset();
        QDBusConnection::disconnectFromBus("observer");
    }

    // qWaitFor keeps processing events between its checks, so replies and signals that need this
    // thread's event loop still arrive.
    bool waitReady() { return QTest::qWaitFor([&] { return client->health().state.kind == Kind::ready; }, vorelWaitMilliseconds(WaitMs)); }

    SearchResult search(const QString& query, SearchScope scope = SearchScope::allIndexed(), int limit = 100)
    {
        const SearchRequest r{QUuid::createUuid(), query, scope, limit, std::nullopt};
        // An empty optional means no answer came within 30 seconds. It is turned into an engine
        // failure, so callers handle one kind of result.
        return client->search(r).wait(30s).value_or(std::unexpected(SearchError::engineFailure("test gave up")));
    }

    // The paths are sorted, so comparisons do not depend on the order of the hits. A failed search
    // gives an empty list as well; tests that must tell the two apart call search() directly.
    QStringList paths(const QString& query, SearchScope scope = SearchScope::allIndexed())
    {
        const SearchResult r = search(query, scope);
        QStringList out;
        if (r)
            for (const SearchHit& hit : r->hits)
                out.append(hit.fileURL.toLocalFile());
        out.sort();
        return out;
    }

    // Sorted in the same way as paths(), so the two lists can be compared directly and the names
    // may be given in any order.
    QStringList under(std::initializer_list<const char*> relative)
    {
        QStringList out;
        for (const char* r : relative)
            out.append(root + "/" + r);
        out.sort();
        return out;
    }

    // The index learns of file changes some time after they happen, so the query is repeated until
    // its answer matches.
    bool waitForPaths(const QString& query, const QStringList& expected)
    {
        return QTest::qWaitFor([&] { return paths(query) == expected; }, vorelWaitMilliseconds(WaitMs));
    }

    uint servicePid() { return observer.interface()->servicePid(DuraduvaSearchService::ServiceName).value(); }

    // This folder of the build tree holds the activation files, which let the bus start the
    // service on demand. The member stands above the client and the observer, so it is destroyed
    // after both.
    PrivateBus bus{QStringLiteral(VOREL_BINARY_DIR "/dbus-1/services")};
    QString root;
    QString cache;
    bool tagged = false;
    std::shared_ptr<DuraduvaSearchService> client;
    // QDBusConnection has no default constructor, so the member starts as a nameless connection
    // until SetUp assigns the real one.
    QDBusConnection observer{QString()};
};


TEST_F(ServiceIntegrationTest, OpensSearchesEveryFormAndFollowsChanges)
{
    client->start();
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(client->health().itemCount, 8); // 3 folders, 5 files; .cache left out
    QDBusInterface service(DuraduvaSearchService::ServiceName, "/net/hollimark/vorelexplorer/search",
                           "net.hollimark.vorelexplorer.search", observer);
    EXPECT_EQ(service.property("Health"), QVariant(QString())); // all is well

    // The second argument says whether subfolders count: Documents is searched only directly, My
    // Files with all that lies below it.
    const SearchScope documents = SearchScope::folder(QUrl::fromLocalFile(root + "/Documents"), false);
    const SearchScope myFiles = SearchScope::folder(QUrl::fromLocalFile(root + "/My Files"), true);
    // Matching ignores case, so the lower-case word finds Report Final.pdf too. The report in
    // .cache contains the word but must stay out.
    EXPECT_EQ(paths("report"), under({"Documents/report.txt", "Documents/Report Final.pdf", "My Files/report.md"}));
    EXPECT_EQ(paths("*.jpg"), under({"Photos/IMG_001.JPG", "Photos/img_002.jpg"}));
    EXPECT_EQ(paths("ext:pdf;md"), under({"Documents/Report Final.pdf", "My Files/report.md"}));
    EXPECT_EQ(paths("size:>=4kb"), under({"Photos/IMG_001.JPG"}));
    EXPECT_EQ(paths("dm:>=2000/01/01 ext:jpg"), under({"Photos/IMG_001.JPG", "Photos/img_002.jpg"}));
    // The word stands in the text of the file and not in its name, so this hit can only come from
    // reading contents.
    EXPECT_EQ(paths("content:\"quarterly\""), under({"Documents/report.txt"}));
    EXPECT_EQ(paths("report", documents), under({"Documents/report.txt", "Documents/Report Final.pdf"}));
    EXPECT_EQ(paths("report", myFiles), under({"My Files/report.md"}));
    EXPECT_EQ(paths("cached"), QStringList());
    // The bar joins alternatives and the question mark stands for one character. In the next query
    // the exclamation mark takes away matches, leaving two of the three reports.
    EXPECT_EQ(paths("img_00?.jpg|*.md"), under({"Photos/IMG_001.JPG", "Photos/img_002.jpg", "My Files/report.md"}));
    EXPECT_EQ(paths("report !.md"), under({"Documents/report.txt", "Documents/Report Final.pdf"}));
    if (tagged) {
        // The tag was written as Project X, so tag names are compared without regard to case. The
        // sort term sets an order and must not be taken for a word to match.
        EXPECT_EQ(paths("tag:\"project x\" sort:modified"), under({"Photos/img_002.jpg"}));
    }

    const SearchResult limited = search("report", SearchScope::allIndexed(), 1);
    ASSERT_TRUE(limited.has_value());
    EXPECT_EQ(limited->hits.size(), 1);
    // The limit shortens the page, not the count: one hit is returned while all three matches are
    // reported.
    EXPECT_EQ(limited->totalCount, 3);

    writeFile(root + "/Documents/new-note.txt");
    EXPECT_TRUE(waitForPaths("new-note", under({"Documents/new-note.txt"})));
    ASSERT_TRUE(QFile::rename(root + "/Documents/new-note.txt", root + "/Photos/moved-note.txt"));
    // Both the old and the new name contain this word, so a single hit shows that the rename
    // removed the old entry as well as adding the new one.
    EXPECT_TRUE(waitForPaths("note", under({"Photos/moved-note.txt"})));
    ASSERT_TRUE(QFile::remove(root + "/Photos/moved-note.txt"));
    EXPECT_TRUE(waitForPaths("note", {}));
}

// Names that are not UTF-8, end to end: found by the service, shown decoded,
// and the hit's URL leads to the file itself (the same URL a listing of its
// folder gives), also inside a folder of such a name searched as a scope.
TEST_F(ServiceIntegrationTest, NamesThatAreNotUtf8AreFoundShownAndOpen)
{
    // The byte e9 is é in Latin-1 and not valid UTF-8 where it stands here. The literal is split
    // because a hex escape takes in every hex digit after it, and the e of the ending would be
    // read as part of the number.
    const QByteArray folder = FileOps::encodePath(root) + "/Ann\xe9" "es";
    const QByteArray file = folder + "/bilan \xe9t\xe9.txt";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    // Raw system calls create the folder and the file, so their names reach the disk byte for byte
    // with no conversion through QString.
    const int fd = ::open(file.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "les chiffres", 12), 12);
    ::close(fd);
    client->start();
    ASSERT_TRUE(waitReady());

    const SearchScope odd = SearchScope::folder(LocalURL::fromPath(folder), false);
    // The same checks run over the whole index and over the oddly named folder, so the name has to
    // survive both as part of a result and as part of a request.
    for (const SearchScope& scope : {SearchScope::allIndexed(), odd}) {
        const SearchResult found = search("bilan", scope);
        ASSERT_TRUE(found.has_value());
        ASSERT_EQ(found->hits.size(), 1);
        const SearchHit& hit = found->hits.first();
        EXPECT_EQ(hit.displayName, QFile::decodeName("bilan \xe9t\xe9.txt"));
        EXPECT_EQ(hit.indexStatus, IndexStatus::current);
        EXPECT_EQ(hit.byteSize, 12);
        // The display name may be a decoded form, but the URL must give back the exact bytes, or
        // the file could not be opened from a hit.
        EXPECT_EQ(LocalURL::path(hit.fileURL), file);

        const int opened = ::open(LocalURL::path(hit.fileURL).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(opened, 0);
        // Zero-filled and longer than the 12 bytes read, so the text is terminated for the string
        // comparison below.
        char text[32] = {};
        EXPECT_EQ(::read(opened, text, sizeof text), 12);
        ::close(opened);
        EXPECT_STREQ(text, "les chiffres");

        const auto listed = DirectoryListing::contents(LocalURL::fromPath(folder), false, false);
        ASSERT_TRUE(listed.has_value());
        ASSERT_EQ(listed->size(), 1);
        // Listing and search must agree on the URL, so that a hit can be matched with its row in
        // the folder.
        EXPECT_EQ(listed->first().url, hit.fileURL);
        EXPECT_EQ(listed->first().name, hit.displayName);
    }
}

// A folder the index does not cover (outside its root, or left out) is
// walked with the service's matching, and the hits are told as they come; a
// folder it covers is still asked of the index, which is not open before
// start(). The walk follows no link and goes into hidden folders.
TEST_F(ServiceIntegrationTest, AFolderOutsideTheIndexIsWalkedAndOneInsideIsAskedOfTheIndex)
{
    const QString outside = TestHome::makeScratchFolder("outside");
    writeFile(outside + "/plain.txt", "words");
    writeFile(outside + "/Sub/PLAIN two.md", "more words");
    writeFile(outside + "/.hidden/plain3.txt");
    // Here the word is only in the contents, so a search for names must not return this file.
    writeFile(outside + "/other.txt", "plain words");
    const QString elsewhere = TestHome::makeScratchFolder("elsewhere");
    writeFile(elsewhere + "/plain-elsewhere.txt");
    // The first link leads to a folder with a matching file, the second back to the top of this
    // tree. Following the first would add plain-elsewhere.txt to the results; following the second
    // would walk the same folders again.
    ASSERT_EQ(::symlink(elsewhere.toUtf8().constData(), (outside + "/Sub/link").toUtf8().constData()), 0);
    ASSERT_EQ(::symlink(outside.toUtf8().constData(), (outside + "/Sub/loop").toUtf8().constData()), 0);
    writeFile(root + "/.cache/plain-cached.txt");

    const auto folder = [](const QString& path, bool below) { return SearchScope::folder(QUrl::fromLocalFile(path), below); };
    // Returns the bare file names, sorted and joined, and reports a failed search under its query.
    // Sorting goes by character code, which explains the order expected below: capitals come
    // before small letters, and plain.txt before plain3.txt, as the dot precedes the digit.
    const auto walked = [&](const QString& query, const SearchScope& scope) {
        const SearchResult r = search(query, scope);
        EXPECT_TRUE(r.has_value()) << query.toStdString();
        QStringList out;
        if (r)
            for (const SearchHit& hit : r->hits)
                out.append(hit.fileURL.toLocalFile().mid(hit.fileURL.toLocalFile().lastIndexOf(u'/') + 1));
        out.sort();
        return out.join(u", "_s);
    };
    // The path word matches everything below Sub, whatever its own name. It also lists link and
    // loop, which shows that links are reported as entries although the walk does not enter them.
    const struct {
        const char* name;
        QString query;
        SearchScope scope;
        QString found;
    } cases[] = {
        {"a word, below", u"plain"_s, folder(outside, true), u"PLAIN two.md, plain.txt, plain3.txt"_s},
        {"a word, directly in", u"plain"_s, folder(outside, false), u"plain.txt"_s},
        {"a glob and an extension", u"pl*n* ext:txt"_s, folder(outside, true), u"plain.txt, plain3.txt"_s},
        {"a word left out", u"plain !two"_s, folder(outside, true), u"plain.txt, plain3.txt"_s},
        {"a path word", u"sub/"_s, folder(outside, true), u"PLAIN two.md, link, loop"_s},
        {"contents", u"content:\"more words\""_s, folder(outside, true), u"PLAIN two.md"_s},
        {"a folder the index leaves out", u"plain"_s, folder(root + "/.cache", true), u"plain-cached.txt"_s},
    };
    // Before start(): the index is not open, and a walk needs none.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walked(c.query, c.scope).toStdString(), c.found.toStdString());
    }
    // The index covers this folder but is not open yet, so an error is expected; walking the
    // folder instead would hide that the index is not ready.
    const SearchResult inside = search("report", folder(root + "/Documents", true));
    ASSERT_FALSE(inside.has_value());
    EXPECT_TRUE(std::holds_alternative<SearchError>(inside.error()));

    // The hits come before the page.
    QList<SearchHit> told;
    // Guards the collected hits, so the callback may run on another thread than the test's. It is
    // taken for reading below as well.
    std::mutex toldLock;
    const SearchRequest r{QUuid::createUuid(), u"plain"_s, folder(outside, true), 100, std::nullopt};
    const std::optional<SearchResult> page = client->search(r, CancelToken(), [&](const QList<SearchHit>& hits) {
        std::lock_guard guard(toldLock);
        told.append(hits);
    }).wait(30s);
    // Two layers are checked: the optional is empty if the wait ran out, and the result inside
    // holds an error if the search failed.
    ASSERT_TRUE(page && page->has_value());
    EXPECT_EQ((*page)->totalCount, 3);
    {
        std::lock_guard guard(toldLock);
        EXPECT_EQ(told.size(), 3);
    }

    // Once the index is open, the folders it covers are its to answer.
    client->start();
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(paths("report", folder(root + "/Documents", true)), under({"Documents/Report Final.pdf", "Documents/report.txt"}));
    // Opening the index must not change the answer for a folder outside it.
    EXPECT_EQ(walked(u"plain"_s, folder(outside, true)).toStdString(), "PLAIN two.md, plain.txt, plain3.txt");
}

TEST_F(ServiceIntegrationTest, CancelStopsASlowContentSearch)
{
    QDir().mkpath(root + "/Big");
    for (int i = 0; i < 400; ++i) {
        QFile f(root + QStringLiteral("/Big/big%1.bin").arg(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 400 files of 60 MiB come to 24,000 MiB to read, though as sparse files they take up
        // hardly any disk space.
        ASSERT_TRUE(f.resize(60 * 1024 * 1024)); // sparse: reading them all takes long
    }
    client->start();
    ASSERT_TRUE(waitReady());
    const SearchRequest r{QUuid::createUuid(), "content:\"needle\"", SearchScope::allIndexed(), 100, std::nullopt};
    const OneShot<SearchResult> pending = client->search(r);
    // Sent right after the request, while the search can hardly have finished. The pending result
    // must still be delivered, as a cancellation, and not be left unanswered.
    client->cancel(r.requestID);
    const std::optional<SearchResult> result = pending.wait(30s);
    // The outer value says that an answer came within 30 seconds; the check after it says that
    // this answer is an error and not a page.
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    EXPECT_TRUE(isCancellation(result->error()));
}

TEST_F(ServiceIntegrationTest, AKilledServiceIsStartedAgain)
{
    client->start();
    ASSERT_TRUE(waitReady());
    // Noted before the kill, because a different process id is what proves a restart.
    const uint first = servicePid();
    ASSERT_GT(first, 0u);
    ASSERT_EQ(::kill(pid_t(first), SIGKILL), 0);
    // Three things have to hold together. Between the kill and the restart the name has no owner,
    // so the reply may be an error; the client may still show ready from before the kill, so the
    // id must differ; and a new process alone is not enough until its index is open. The test does
    // not call start() again.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto reply = observer.interface()->servicePid(DuraduvaSearchService::ServiceName);
        return reply.isValid() && reply.value() != first && client->health().state.kind == Kind::ready;
    }, vorelWaitMilliseconds(WaitMs)));
    EXPECT_EQ(paths("img_002"), under({"Photos/img_002.jpg"}));
}

TEST_F(ServiceIntegrationTest, ADamagedCacheIsRebuilt)
{
    client->start();
    ASSERT_TRUE(waitReady());
    // Ready does not mean that the cache is on disk yet, so its first appearance is awaited before
    // it is read and damaged.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(cache); }, vorelWaitMilliseconds(WaitMs)));
    client->save();
    QFile file(cache);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray good = file.readAll();
    // The damage begins at byte 40, so a shorter file could pass through the loop nearly or wholly
    // unchanged.
    ASSERT_GT(good.size(), 64);
    QByteArray bad = good;
    // Inverts bytes 40, 47, 54 and so on. Inverting always changes a byte, whatever it held, and
    // leaving the first 40 alone means that the damage has to be noticed further in. The length
    // stays the same.
    for (qsizetype i = 40; i < bad.size(); i += 7)
        bad[i] = char(~bad[i]);
    file.seek(0);
    file.write(bad);
    file.close();

    const uint first = servicePid();
    // SIGKILL gives the service no chance to save its intact index over the damaged file on the
    // way out.
    ASSERT_EQ(::kill(pid_t(first), SIGKILL), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto reply = observer.interface()->servicePid(DuraduvaSearchService::ServiceName);
        return reply.isValid() && reply.value() != first && client->health().state.kind == Kind::ready;
    }, vorelWaitMilliseconds(WaitMs)));
    // The same count and the same hits as from an undamaged index, so nothing was lost or taken
    // from the broken bytes.
    EXPECT_EQ(client->health().itemCount, 8);
    EXPECT_EQ(paths("report"), under({"Documents/report.txt", "Documents/Report Final.pdf", "My Files/report.md"}));
    // Correct answers could come from memory alone, so the test also waits until the file no
    // longer holds the damaged bytes.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QFile again(cache);
        return again.open(QIODevice::ReadOnly) && again.readAll() != bad;
    }, vorelWaitMilliseconds(WaitMs)));
}

namespace {

// A client of a bus that has no activation folder, as the bus scripts/run
// starts for the application, or a desktop's bus that does not know the build.
std::shared_ptr<DuraduvaSearchService> clientWithoutActivation(const QString& busAddress, const QString& root,
                                                               const QStringList& programs)
{
    DuraduvaSearchService::Options options;
    options.busAddress = busAddress;
    // The candidates the client may start itself, in place of the bus; an empty list leaves it
    // with none.
    options.servicePrograms = programs;
    return DuraduvaSearchService::make(
        QUrl::fromLocalFile(root), QUrl::fromLocalFile(TestHome::path() + "/.local/share/VorelRuduzova/index/duraduva.cache"),
        {}, {}, options);
}

// The hits keep the order in which they were returned, unlike in the fixture's paths(), which is
// enough for callers that expect a single file. Errors and timeouts give an empty list.
QStringList foundPaths(DuraduvaSearchService& client, const QString& query, const SearchScope& scope)
{
    const SearchRequest r{QUuid::createUuid(), query, scope, 100, std::nullopt};
    const SearchResult result = client.search(r).wait(30s).value_or(std::unexpected(SearchError::engineFailure("gave up")));
    QStringList out;
    if (result)
        for (const SearchHit& hit : result->hits)
            out.append(hit.fileURL.toLocalFile());
    return out;
}

} // namespace

// The client starts the service program itself when the bus cannot, and
// again after the program was killed.
TEST(ServiceStartedByTheClient, SearchesAndComesBackAfterAKill)
{
    // Made without a services folder, so this bus cannot start the program and the client has to.
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    const QString root = TestHome::makeScratchFolder("home");
    writeFile(root + "/Projects/deep/needle-notes.txt");
    // The first path does not exist, so the client must pass over it and try the next.
    auto client = clientWithoutActivation(bus.address(), root,
                                          {"/nonexistent/vorel-searchd", VOREL_BINARY_DIR "/app/vorel-searchd"});
    client->start();
    const auto ready = [&] { return client->health().state.kind == Kind::ready; };
    ASSERT_TRUE(QTest::qWaitFor(ready, vorelWaitMilliseconds(WaitMs))) << client->health().state.message.toStdString();
    const SearchScope subfolders = SearchScope::folder(QUrl::fromLocalFile(root + "/Projects"), true);
    EXPECT_EQ(foundPaths(*client, "needle", subfolders), QStringList{root + "/Projects/deep/needle-notes.txt"});

    // Qt keeps connections by name for the whole process, so this one has a name of its own, apart
    // from the fixture's observer.
    QDBusConnection observer = QDBusConnection::connectToBus(bus.address(), "observer-started");
    const uint first = observer.interface()->servicePid(DuraduvaSearchService::ServiceName).value();
    ASSERT_GT(first, 0u);
    ASSERT_EQ(::kill(pid_t(first), SIGKILL), 0);
    // As before, a new process id and a ready index are both required, but here it is the client
    // that has to start the program again.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto reply = observer.interface()->servicePid(DuraduvaSearchService::ServiceName);
        return reply.isValid() && reply.value() != first && ready();
    }, vorelWaitMilliseconds(WaitMs)));
    EXPECT_EQ(foundPaths(*client, "needle", subfolders), QStringList{root + "/Projects/deep/needle-notes.txt"});
    QDBusConnection::disconnectFromBus("observer-started");
}

// When the service cannot be had at all, the index fails with the reason, and
// a search says that search is unavailable and why; it does not claim an
// index that is being built.
TEST(ServiceStartedByTheClient, UnreachableSearchSaysWhy)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    const QString root = TestHome::makeScratchFolder("home");
    const QString broken = TestHome::makeScratchFolder("bin") + "/vorel-searchd";
    writeFile(broken, "#!/bin/sh\necho 'vorel-searchd: no session bus: refused' >&2\nexit 1\n");
    // A newly written file is not executable; without this the start itself would fail and the
    // script's message would never be produced.
    ASSERT_EQ(::chmod(QFile::encodeName(broken).constData(), 0755), 0);

    struct Case {
        const char* what;
        QString busAddress;
        QStringList programs;
        QString reason; // the start of the failure's message
    };
    // Four different obstacles, each with its own message: no program at any path, with all the
    // paths tried being named; a program that ends early, with its own output quoted; no program
    // to try, where the bus's complaint is passed on; and an address where no bus listens.
    const Case cases[] = {
        {"not installed", bus.address(), {"/nonexistent/a/vorel-searchd", "/nonexistent/b/vorel-searchd"},
         "The search service program was not found (looked for /nonexistent/a/vorel-searchd, "
         "/nonexistent/b/vorel-searchd)."},
        {"ends at once", bus.address(), {broken},
         "The search service " + broken + " ended before it answered: vorel-searchd: no session bus: refused"},
        {"none to start", bus.address(), {}, "The name net.hollimark.vorelexplorer.search was not provided"},
        {"no bus", "unix:path=/nonexistent/bus", {broken}, "There is no session bus to reach the search service: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = clientWithoutActivation(c.busAddress, root, c.programs);
        client->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return client->health().state.kind == Kind::failed; }, vorelWaitMilliseconds(WaitMs)));
        const QString reason = client->health().state.message;
        // Only the beginning is compared, since some messages go on with details from the system
        // or the bus.
        EXPECT_TRUE(reason.startsWith(c.reason)) << reason.toStdString();
        const SearchRequest r{QUuid::createUuid(), "x", SearchScope::allIndexed(), 10, std::nullopt};
        // A timeout becomes a different error, so a search that hangs cannot pass for one that was
        // refused with a reason.
        const SearchResult result = client->search(r).wait(10s).value_or(std::unexpected(SearchError::timedOut()));
        ASSERT_FALSE(result.has_value());
        ASSERT_TRUE(std::holds_alternative<SearchError>(result.error()));
        // Compared in full against the message read from the client, so the search must repeat the
        // whole reason and not just its beginning.
        EXPECT_EQ(std::get<SearchError>(result.error()), SearchError::engineFailure("Search is unavailable: " + reason));
    }
}

} // namespace
