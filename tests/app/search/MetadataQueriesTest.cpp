/*
 * Checks the queries for recent and tagged files against real files under the test home. The
 * fixture makes files with tags and modification times and sets a fixed present, so expected
 * orders and ages do not depend on the day. ScriptedIndex takes the place of a search index: it
 * gives one prepared answer or none, and records requests and cancellations, which shows when the
 * index is used, when home is walked instead and when a query gives up. Answers come as a OneShot,
 * and await keeps the event loop running until one is there.
 */
#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"

#include "core/filemodel/FinderTags.h"
#include "core/platform/AppPaths.h"
#include "core/recentfiles/RecentFiles.h"
#include "app/search/MetadataQueries.h"
#include "core/search/SearchService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Runs the main thread's event loop until the answer has come.
template <typename T>
std::optional<T> await(const OneShot<T>& answer, std::chrono::milliseconds patience = 10s)
{
    const QDeadlineTimer deadline(patience);
    while (!answer.isResumed() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    // Reads without blocking. An answer that never came gives nullopt, so the test fails on a
    // comparison and does not hang.
    return answer.wait(0ms);
}

QDateTime at(const QString& iso)
{
    return QDateTime::fromString(iso, Qt::ISODateWithMs).toUTC();
}

// An index that answers every search as told, or never, and records what it was asked.
class ScriptedIndex final : public SearchService {
public:
    // Without an answer, searches stay pending for good, which is how a test plays a silent index.
    explicit ScriptedIndex(std::optional<SearchResult> answer) : answer_(std::move(answer)) {}

    void cancel(const QUuid& requestID) override
    {
        std::lock_guard lock(mutex_);
        cancelled_.append(requestID);
        changed_.notify_all();
    }
    IndexHealth health() const override { return {u"Scripted"_s, IndexHealth::State::ready(), 0}; }

    QList<SearchRequest> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    bool waitForCancel(const QUuid& requestID)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return cancelled_.contains(requestID); });
    }

protected:
    OneShot<SearchResult> startSearch(const SearchRequest& request) override
    {
        {
            // Recorded before the answer is given, so a test that has the answer also finds the
            // request in requests().
            std::lock_guard lock(mutex_);
            requests_.append(request);
        }
        OneShot<SearchResult> result;
        if (answer_)
            result.resume(*answer_);
        return result;
    }

private:
    const std::optional<SearchResult> answer_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    QList<SearchRequest> requests_;
    QList<QUuid> cancelled_;
};

class MetadataQueriesTest : public ::testing::Test {
protected:
    // Nothing here removes the files again, so each test that looks for tags uses a tag of its
    // own.
    QString home_ = AppPaths::home();

    // A path ending in a slash makes a folder, anything else an empty file. Missing parents are
    // made. A modified of 0 leaves the time alone, and the path comes back without a trailing
    // slash.
    QString make(const QString& relative, std::optional<QStringList> tags = std::nullopt, qint64 modified = 0) const
    {
        const QString path = home_ + u'/' + relative;
        if (relative.endsWith(u'/')) {
            EXPECT_TRUE(QDir().mkpath(path));
        } else {
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
        }
        if (tags) {
            QList<FinderTag> list;
            for (const QString& name : *tags)
                list.append(FinderTag{name, FinderTag::Color::none});
            EXPECT_TRUE(FinderTags::write(list, QUrl::fromLocalFile(path)).has_value()) << relative.toStdString();
        }
        if (modified) {
            // Whole seconds since 1970, the same for access and modification. A folder's time
            // would move again if something were made in it later.
            const timespec times[2] = {{modified, 0}, {modified, 0}};
            EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        }
        return QDir::cleanPath(path);
    }
    QUrl url(const QString& path) const { return QUrl::fromLocalFile(path); }

    static MetadataQueries::Options options(std::chrono::milliseconds timeLimit = MetadataQueries::defaultTimeLimit)
    {
        MetadataQueries::Options options;
        options.timeLimit = timeLimit;
        options.now = [] { return at(u"2026-12-12T15:00:00Z"_s); };
        return options;
    }
};


TEST_F(MetadataQueriesTest, RecentFilesComeFromTheDesktopListNewestFirst)
{
    const QString folder = TestHome::makeScratchFolder(u"recent"_s);
    QFile fixture(QStringLiteral(VOREL_SOURCE_DIR "/tests/core/recentfiles/fixtures/gtk-recently-used.xbel"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    QFile list(RecentFiles::defaultPath());
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // The list names files under a fixed folder; the bytes are replaced so that it points at the
    // scratch folder, where the files are then made.
    list.write(fixture.readAll().replace("/tmp/vorel-gtk-fixture", QFile::encodeName(folder)));
    list.close();
    for (const char* file : {"Documents/old notes.txt", "Pictures/holiday.png", "Documents/report.odt",
                             "Documents/Résumé 2024.pdf", "Desktop/editor.desktop"}) {
        QDir().mkpath(QFileInfo(folder + u'/' + QString::fromUtf8(file)).path());
        QFile(folder + u'/' + QString::fromUtf8(file)).open(QIODevice::WriteOnly);
    }
    auto in = [&](const QString& relative) { return QUrl::fromLocalFile(folder + u'/' + relative); };

    const MetadataQueries queries(options());
    // old notes.txt is missing because it is too old for the fixed present, and editor.desktop is
    // expected in none of the lists.
    const QList<QUrl> recent{in(u"Pictures/holiday.png"_s), in(u"Documents/report.odt"_s), in(u"Documents/Résumé 2024.pdf"_s)};
    EXPECT_EQ(await(queries.recentFiles(300)), recent);
    EXPECT_EQ(await(queries.recentFiles(2)), recent.first(2));
    EXPECT_EQ(await(queries.recentFiles(0)), QList<QUrl>());

    // Thirty days back from a day on which the oldest entry is 29 days and 23 hours old.
    MetadataQueries::Options earlier = options();
    // By that age the entry dates from 2026-10-28 at 15:00, so it is an hour inside the thirty
    // days here and 45 days old for the fixed present used above.
    earlier.now = [] { return at(u"2026-11-27T14:00:00Z"_s); };
    EXPECT_EQ(await(MetadataQueries(earlier).recentFiles(300)), recent + QList<QUrl>{in(u"Documents/old notes.txt"_s)});

    ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The same object is asked again, so this also shows that the list is read anew for a later
    // query.
    list.write("<xbel><bookmark href=\"file://");
    list.close();
    EXPECT_EQ(await(queries.recentFiles(300)), QList<QUrl>()) << "a malformed list gives no files";
}

TEST_F(MetadataQueriesTest, TaggedFilesByWalkingHomeIgnoreCaseNewestFirst)
{
    // The times give the order: folder 4000, b 3000, c 2000, a 1000. The three entries that must
    // stay out have 5000, so one let in by mistake would come first: a longer tag that starts
    // alike, a hidden folder and the trash.
    const QString a = make(u"Walk/Documents/a.txt"_s, QStringList{u"Walked"_s}, 1000);
    const QString b = make(u"Walk/b.txt"_s, QStringList{u"walked"_s}, 3000);
    const QString c = make(u"Walk/Projects/sub/c.txt"_s, QStringList{u"Work"_s, u"WALKED"_s}, 2000);
    make(u"Walk/d.txt"_s, QStringList{u"Walked too"_s}, 5000);
    make(u"Walk/.hidden/e.txt"_s, QStringList{u"Walked"_s}, 5000);
    make(u".local/share/Trash/files/f.txt"_s, QStringList{u"Walked"_s}, 5000);
    const QString folder = make(u"Walk/Tagged folder/"_s, QStringList{u"walked"_s}, 4000);

    const MetadataQueries queries(options());
    EXPECT_EQ(await(queries.filesTagged(u"wALKED"_s, 10)), (QList<QUrl>{url(folder), url(b), url(c), url(a)}));
    EXPECT_EQ(await(queries.filesTagged(u"walked"_s, 2)), (QList<QUrl>{url(folder), url(b)}));

    // The walk hands back the lists it read, so that a rename need not read them again.
    const auto withTags = await(queries.filesTaggedWithTags(u"walked"_s, 3));
    ASSERT_TRUE(withTags && withTags->size() == 3);
    QList<QStringList> names;
    for (const MetadataQueries::TaggedFile& file : *withTags) {
        ASSERT_TRUE(file.tags) << file.url.toString().toStdString();
        QStringList fileNames;
        for (const FinderTag& tag : *file.tags)
            fileNames.append(tag.name);
        names.append(fileNames);
    }
    EXPECT_EQ(withTags->at(2).url, url(c));
    // Each list keeps the file's own spelling and order, whatever the case of the tag asked for.
    EXPECT_EQ(names, (QList<QStringList>{{u"walked"_s}, {u"walked"_s}, {u"Work"_s, u"WALKED"_s}}));
    EXPECT_EQ(await(queries.filesTagged(u"walked"_s, 0)), QList<QUrl>());
    EXPECT_EQ(await(queries.filesTagged(u""_s, 10)), QList<QUrl>());
}

// Folders larger than a batch of the tag readers, beside small ones: every
// tagged entry is found once, with the list it carries.
TEST_F(MetadataQueriesTest, TaggedFilesOfLargeFoldersAreEachFoundOnce)
{
    const QList<FinderTag> carried{{u"Bulk"_s, FinderTag::Color::none}, {u"Other"_s, FinderTag::Color::none}};
    QList<QUrl> expected;
    for (int i = 0; i < 700; ++i) {
        // 600 files go into one folder and 25 into each of four small ones. Every seventh is
        // tagged, from 0 to 693, which makes 100.
        const QString folder = i < 600 ? u"Bulk/Large/"_s : u"Bulk/Small "_s + QString::number(i % 4) + u'/';
        const bool tagged = i % 7 == 0;
        const QString path = make(folder + QString::number(i) + u".txt"_s,
                                  tagged ? std::optional(QStringList{u"Bulk"_s, u"Other"_s}) : std::nullopt, 10000 + i);
        // Times rise with i, so putting each at the front gives newest first.
        if (tagged)
            expected.prepend(url(path));
    }
    const auto found = await(MetadataQueries(options()).filesTaggedWithTags(u"bulk"_s, 1000));
    ASSERT_TRUE(found);
    QList<QUrl> urls;
    for (const MetadataQueries::TaggedFile& file : *found) {
        urls.append(file.url);
        EXPECT_EQ(file.tags, std::optional(carried)) << file.url.toString().toStdString();
    }
    // Comparing whole lists catches an entry that is missing, doubled or out of order.
    EXPECT_EQ(urls, expected);
}

TEST_F(MetadataQueriesTest, TaggedFilesComeFromTheIndexWhenItCoversHome)
{
    // Neither file carries a tag, so a walk would find nothing and the result can only come from
    // the index.
    const QString first = make(u"Index/first.txt"_s);
    const QString second = make(u"Index/second.txt"_s);
    SearchPage page;
    page.hits = {SearchHit::fromFileURL(url(first)), SearchHit::fromFileURL(url(home_ + u"/Index/gone.txt"_s)),
                 SearchHit::fromFileURL(url(second))};
    page.totalCount = 3;
    const auto index = std::make_shared<ScriptedIndex>(SearchResult(page));
    MetadataQueries queries(options());
    queries.setTagIndex(index, url(home_));

    // The index's order is kept; a file gone since it was indexed is left out.
    EXPECT_EQ(await(queries.filesTagged(u"My Tag"_s, 2000)), (QList<QUrl>{url(first), url(second)}));
    ASSERT_EQ(index->requests().size(), 1);
    const SearchRequest asked = index->requests().first();
    EXPECT_EQ(asked.query, u"tag:\"My Tag\" sort:modified"_s);
    EXPECT_EQ(asked.scope, SearchScope::allIndexed());
    EXPECT_EQ(asked.limit, 2000);

    const auto fromIndex = await(queries.filesTaggedWithTags(u"My Tag"_s, 2000));
    ASSERT_TRUE(fromIndex && fromIndex->size() == 2);
    EXPECT_FALSE(fromIndex->first().tags) << "the index reads no tags";
}

TEST_F(MetadataQueriesTest, TaggedFilesAreWalkedForWhenTheIndexCannotAnswer)
{
    const QString tagged = make(u"Fallback/tagged.txt"_s, QStringList{u"Fallback"_s});
    // The first two indexes cover home and are asked, but fail, so the walk takes over. The third
    // would answer with an empty page; its root lies elsewhere, so it must not be asked, or its
    // empty page could pass for the result.
    const struct {
        const char* name;
        std::optional<SearchResult> answer;
        QString indexRoot;
        QString tag;
        int asked;
    } cases[] = {
        {"index not ready", SearchResult(std::unexpected(SearchError::indexNotReady())), home_, u"fallback"_s, 1},
        {"engine failure", SearchResult(std::unexpected(SearchError::engineFailure(u"gone"_s))), home_, u"FALLBACK"_s, 1},
        {"index elsewhere", SearchResult(SearchPage{}), u"/srv/index"_s, u"fallback"_s, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto index = std::make_shared<ScriptedIndex>(c.answer);
        MetadataQueries queries(options());
        queries.setTagIndex(index, url(c.indexRoot));
        EXPECT_EQ(await(queries.filesTagged(c.tag, 10)), QList<QUrl>{url(tagged)});
        EXPECT_EQ(index->requests().size(), c.asked);
    }
}

TEST_F(MetadataQueriesTest, GivesUpAfterTheTimeLimit)
{
    const auto silent = std::make_shared<ScriptedIndex>(std::nullopt);
    // A short limit, as the index never answers and the test waits it out in full.
    MetadataQueries queries(options(50ms));
    queries.setTagIndex(silent, url(home_));
    // Giving up is still an answer: an empty list, not a query left pending.
    EXPECT_EQ(await(queries.filesTagged(u"Anything"_s, 10)), QList<QUrl>());
    ASSERT_EQ(silent->requests().size(), 1);
    // Waits, as the test does not rely on the cancellation coming before the empty answer.
    EXPECT_TRUE(silent->waitForCancel(silent->requests().first().requestID)) << "the index is told to stop";
}

TEST_F(MetadataQueriesTest, TheIndexIsAskedOnlyForWhatCoversHome)
{
    // A root equal to home, with or without a slash, or inside it needs no restriction. A root
    // above home is narrowed to home. /home/me2 starts with the same characters but is another
    // folder, so it gives nothing, as does an empty root.
    const struct {
        QString root;
        std::optional<SearchScope> scope;
    } scopes[] = {
        {u"/home/me"_s, SearchScope::allIndexed()},
        {u"/home/me/"_s, SearchScope::allIndexed()},
        {u"/home/me/Documents"_s, SearchScope::allIndexed()},
        {u"/home"_s, SearchScope::folder(QUrl::fromLocalFile(u"/home/me"_s), true)},
        {u"/"_s, SearchScope::folder(QUrl::fromLocalFile(u"/home/me"_s), true)},
        {u"/home/me2"_s, std::nullopt},
        {u"/srv"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const auto& s : scopes)
        EXPECT_EQ(MetadataQueries::tagScope(s.root, u"/home/me"_s), s.scope) << s.root.toStdString();

    EXPECT_EQ(MetadataQueries::tagQuery(u"Red"_s), u"tag:\"Red\" sort:modified"_s);
    EXPECT_EQ(MetadataQueries::tagQuery(u"two words"_s), u"tag:\"two words\" sort:modified"_s);
    // A tag holding a quote has no query, nor has an empty one, so such tags cannot be asked of
    // the index.
    EXPECT_EQ(MetadataQueries::tagQuery(u"say \"hi\""_s), std::nullopt);
    EXPECT_EQ(MetadataQueries::tagQuery(u""_s), std::nullopt);
}

// A file another program tagged in the shared attribute alone belongs to its
// tag's place, with its names and no colours.
TEST_F(MetadataQueriesTest, FilesTaggedByOtherProgramsAreFound)
{
    const QString path = make(u"Shared/elsewhere.txt"_s);
    // 16 is the length of the value without its ending zero: 10 for Shared tag, 1 for the comma, 5
    // for Other.
    if (::lsetxattr(QFile::encodeName(path).constData(), "user.xdg.tags", "Shared tag,Other", 16, 0) != 0) {
        std::fprintf(stderr, "SKIPPED: %s keeps no user.* attributes\n", qPrintable(path));
        GTEST_SKIP() << qPrintable(path) << " keeps no user.* extended attributes";
    }
    const MetadataQueries queries(options());
    const auto found = await(queries.filesTaggedWithTags(u"shared TAG"_s, 10));
    ASSERT_TRUE(found && found->size() == 1);
    EXPECT_EQ(found->first().url, url(path));
    EXPECT_EQ(found->first().tags, std::optional(QList<FinderTag>{{u"Shared tag"_s, FinderTag::Color::none},
                                                                   {u"Other"_s, FinderTag::Color::none}}));
}

} // namespace
