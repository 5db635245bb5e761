/*
 * Drives a pane of the file explorer against real folders in a scratch directory and checks its
 * history, listing, selection, filters, searches, sizes, git status and free space. A test builds
 * files, makes a pane, waits for its load through the event loop, then changes the pane or the
 * disk and compares what the pane shows. Listings and measurements finish later, so a check made
 * without a wait states that the change must happen at once. The search service is replaced by a
 * scripted engine whose answers the test times itself, and launching and extracting are replaced
 * by recorders in the fixture. Delays, preferences and the search service are shared by the whole
 * process, so the fixture sets the delays again before a test, and tests that install an engine
 * take it out at their end.
 */
#include "app/explorer/PaneModel.h"

#include "app/explorer/RuduzovaPreferences.h"
#include "app/fileops/ArchiveExtractor.h"
#include "app/quickbar/DefaultPrograms.h"

#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include "core/filemodel/FolderContentsNotification.h"
#include "core/filemodel/FinderTags.h"
#include "core/filemodel/FolderSortStore.h"
#include "core/foldersize/FolderSizeCache.h"
#include "core/foldersize/FolderSizeIndex.h"
#include "core/foldersize/FolderSizeIndexWatcher.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/AppPaths.h"
#include "core/platform/MountEvents.h"
#include "core/platform/UserDefaults.h"
#include "core/search/SearchService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Stretched by VOREL_WAIT_SCALE like every other wait of the tests.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 10000)
{
    // qWaitFor runs the event loop between its checks, so timers and queued results of a pane
    // arrive while the test waits. A plain sleep would block them and the condition could not come
    // true.
    return QTest::qWaitFor(condition, vorelWaitMilliseconds(milliseconds));
}

// A search engine that records what it is asked and answers when the test says.
class ScriptedEngine final : public SearchService {
public:
    // Recording is the whole effect: the request stays in pending_, so a cancelled search still
    // has to be answered before answer() can reach a later one.
    void cancel(const QUuid& requestID) override
    {
        std::lock_guard lock(mutex_);
        cancelled_.append(requestID);
    }
    IndexHealth health() const override { return {u"Scripted"_s, IndexHealth::State::ready(), 0}; }

    // Returns a copy taken under the lock, so a test can keep reading it while another request
    // comes in.
    QList<SearchRequest> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Answers the oldest unanswered request.
    void answer(const SearchResult& result)
    {
        // The request is taken out under the lock but resumed after it is released. Whatever the
        // resume sets going may call the engine again, and std::mutex cannot be locked twice by
        // one thread. There must be an unanswered request, because takeFirst() on an empty list is
        // not allowed; tests wait on unanswered() or requests() first.
        OneShot<SearchResult> pending;
        {
            std::lock_guard lock(mutex_);
            pending = pending_.takeFirst();
        }
        pending.resume(result);
    }
    qsizetype unanswered() const
    {
        std::lock_guard lock(mutex_);
        return pending_.size();
    }

    // Tells hits before the page, as a walk does, through the `found` of
    // the request at `index`.
    void tell(qsizetype index, const QList<SearchHit>& hits)
    {
        // value() gives an empty callback for an index out of range, which the check below skips.
        // The callback is copied out so that it runs without the lock, as in answer(). It stays
        // usable after the request was cancelled or answered, which lets a test send late hits.
        Found found;
        {
            std::lock_guard lock(mutex_);
            found = found_.value(index);
        }
        if (found)
            found(hits);
    }
    QList<QUuid> cancelled() const
    {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

protected:
    // Goes through the same recording with an empty callback, so found_ gets an entry here too and
    // its indexes stay in step with requests_.
    OneShot<SearchResult> startSearch(const SearchRequest& request) override { return startFindingSearch(request, {}); }
    OneShot<SearchResult> startFindingSearch(const SearchRequest& request, const Found& found) override
    {
        std::lock_guard lock(mutex_);
        requests_.append(request);
        found_.append(found);
        // The copy kept in pending_ and the one returned stand for the same answer: resuming the
        // kept one delivers to whoever holds the other.
        OneShot<SearchResult> result;
        pending_.append(result);
        return result;
    }

private:
    // Mutable because the const readers lock it too.
    mutable std::mutex mutex_;
    QList<SearchRequest> requests_;
    // Shrinks from the front with each answer, while requests_ and found_ just grow. After one
    // answer the first entry here belongs to requests_ at index 1, so an index for tell() does not
    // fit this list.
    QList<OneShot<SearchResult>> pending_;
    QList<QUuid> cancelled_;
    QList<Found> found_;
};

// Gives each test its own scratch folder, short known delays and recorders in place of the
// programs and the extractor. gtest makes a new fixture object per test, so the recorded lists
// start empty.
class PaneModelTest : public ::testing::Test {
protected:
    // The canonical path has its symbolic links resolved. Tests compare URLs built from it with
    // those the pane reports, and a link in the path could make two names of one folder differ.
    QString root = QDir(TestHome::makeScratchFolder(u"pane"_s)).canonicalPath();

    void SetUp() override
    {
        // A reference to the shared delays, so the values hold for panes of later tests as well.
        // Setting them here undoes what a test changed for itself, such as the shorter diskChange
        // of the folder size test. Waits in the tests are chosen against these numbers: 300 ms
        // outlasts the 200 ms of a search and the 50 ms of git.
        PaneModel::Delays& delays = PaneModel::delays();
        delays.search = 200ms;
        delays.selectionSize = 20ms;
        delays.folderSize = 20ms;
        delays.diskChange = 300ms;
        delays.git = 50ms;
        // The preference outlives a test, and one test turns it on.
        RuduzovaPreferences::shared().setShowsHiddenFiles(false);
        // The callbacks capture this fixture, so they are installed anew for each test and record
        // into the lists of the one running.
        DefaultPrograms::setLauncher([this](const QString& id, const QList<QUrl>& urls) {
            launched.append({id, urls});
        });
        ArchiveExtractor::setExtractor([this](const QUrl& archive) { extracted.append(archive); });
    }

    // Joins without tidying the path, so a test can pass a spelling such as "F/./b" or a trailing
    // slash and see that the pane copes with it.
    QString path(const QString& relative) const { return root + u'/' + relative; }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }

    // ASSERT_TRUE leaves just this helper when it fails. The test is marked as failed but goes on
    // with its next line.
    void makeFolder(const QString& relative) const { ASSERT_TRUE(QDir().mkpath(path(relative))); }
    // Creates the parent folders as needed and empties a file that already exists. resize() sets
    // the length without writing data, so the size counts in listings and sums while the file may
    // take up hardly any disk blocks.
    void makeFile(const QString& relative, qint64 size = 0) const
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    }

    static void waitLoaded(PaneModel& pane)
    {
        // Both flags are needed: folders report their load through isLoading(), while virtual
        // locations and searches report through isSearching(). Called right after a navigation it
        // does not pass too early, because the flag is already on when the call returns.
        ASSERT_TRUE(waitFor([&] { return !pane.isLoading() && !pane.isSearching(); }));
    }

    static QStringList names(const PaneModel& pane)
    {
        QStringList list;
        for (const FileItem& item : pane.items())
            list.append(item.name);
        return list;
    }

    // Gives names in the order the pane returns its selected items. The selection itself is a set
    // of URLs without an order and may name files that are not listed, so it is less handy to
    // compare.
    static QStringList selectedNames(const PaneModel& pane)
    {
        QStringList list;
        for (const FileItem& item : pane.selectedItems())
            list.append(item.name);
        return list;
    }

    QList<std::pair<QString, QList<QUrl>>> launched;
    QList<QUrl> extracted;
};


// Each step back puts the folder left at the end of the forward stack. Going from C to B to A
// gives {C, B}, and goForward() takes the last entry, B.
TEST_F(PaneModelTest, BackAndForwardThroughThreeFolders)
{
    makeFolder(u"A/B/C"_s);
    PaneModel pane(url(u"A/"_s));
    EXPECT_EQ(pane.url(), url(u"A"_s)) << "standardized";
    waitLoaded(pane);
    EXPECT_EQ(names(pane), QStringList{u"B"_s});

    // The second navigation starts before the first has loaded, so B must enter the history even
    // though its listing was not waited for.
    pane.navigate(url(u"A/B"_s));
    pane.navigate(url(u"A/B/C"_s));
    waitLoaded(pane);
    EXPECT_TRUE(pane.canGoBack());
    pane.goBack();
    pane.goBack();
    waitLoaded(pane);
    EXPECT_EQ(pane.url(), url(u"A"_s));
    EXPECT_EQ(pane.forwardStack(), (QList<QUrl>{url(u"A/B/C"_s), url(u"A/B"_s)}));
    EXPECT_EQ(selectedNames(pane), QStringList{u"B"_s}) << "the folder just left is selected";
    EXPECT_FALSE(pane.canGoBack());
    EXPECT_TRUE(pane.canGoForward());

    pane.goForward();
    waitLoaded(pane);
    EXPECT_EQ(pane.url(), url(u"A/B"_s));
    EXPECT_TRUE(pane.selection().isEmpty());

    pane.navigate(url(u"A"_s));
    EXPECT_TRUE(pane.forwardStack().isEmpty()) << "going somewhere new forgets the way forward";
    EXPECT_FALSE(pane.canGoForward());

    pane.setFilterText(u"x"_s);
    // The history is kept aside because A is shown already: navigating there again must clear the
    // filter and list the folder without adding a step.
    const QList<QUrl> back = pane.backStack();
    pane.navigate(url(u"A"_s));
    EXPECT_EQ(pane.backStack(), back) << "the folder already shown is listed again, history unchanged";
    EXPECT_EQ(pane.filterText(), QString());
}

// The root has no parent, so going up there must leave both the URL and the history as they were.
// Otherwise Back would lead from "/" to "/".
TEST_F(PaneModelTest, UpSelectsTheFolderLeftAndStopsAtTheRoot)
{
    makeFolder(u"A/B"_s);
    PaneModel pane(url(u"A/B"_s));
    pane.goUp();
    waitLoaded(pane);
    EXPECT_EQ(pane.url(), url(u"A"_s));
    EXPECT_EQ(selectedNames(pane), QStringList{u"B"_s});

    PaneModel top(QUrl::fromLocalFile(u"/"_s));
    top.goUp();
    EXPECT_EQ(top.url(), QUrl::fromLocalFile(u"/"_s));
    EXPECT_TRUE(top.backStack().isEmpty());
}

TEST_F(PaneModelTest, OfTwoQuickReloadsOnlyTheSecondApplies)
{
    makeFile(u"F/one"_s);
    PaneModel pane(url(u"F"_s));
    waitLoaded(pane);
    // Read after the first load, so that the count below covers the two reloads alone.
    const qint64 version = pane.listingVersion();

    // No events run between the two reloads, so the first result cannot be applied before the
    // second reload starts. The first may have read the folder before "two" existed, and applying
    // it would show an outdated list for a moment.
    pane.reload({});
    makeFile(u"F/two"_s);
    pane.reload({});
    waitLoaded(pane);
    EXPECT_EQ(names(pane), (QStringList{u"one"_s, u"two"_s}));
    // Let a stale result arrive if it were going to.
    QTest::qWait(50);
    EXPECT_EQ(pane.listingVersion(), version + 1) << "the first result was dropped";
    EXPECT_EQ(names(pane), (QStringList{u"one"_s, u"two"_s}));
}

// A folder that cannot be listed leaves an empty list and a message naming it, and the pane stays
// on its URL. That is why refresh() is enough once the folder exists: makeFile creates "missing"
// along with the file in it.
TEST_F(PaneModelTest, AFailedListingSetsTheErrorAndALaterSuccessClearsIt)
{
    PaneModel pane(url(u"missing"_s));
    waitLoaded(pane);
    ASSERT_TRUE(pane.errorMessage().has_value());
    EXPECT_TRUE(pane.errorMessage()->contains(u"missing"_s)) << pane.errorMessage()->toStdString();
    EXPECT_TRUE(pane.items().isEmpty());

    makeFile(u"missing/now here"_s);
    pane.refresh();
    waitLoaded(pane);
    EXPECT_FALSE(pane.errorMessage().has_value());
    EXPECT_EQ(names(pane), QStringList{u"now here"_s});
}

TEST_F(PaneModelTest, HiddenFilesFollowThePreference)
{
    makeFile(u"H/.secret"_s);
    makeFile(u"H/plain"_s);
    RuduzovaPreferences::shared().setShowsHiddenFiles(false);
    PaneModel pane(url(u"H"_s));
    waitLoaded(pane);
    pane.setSelection({url(u"H/plain"_s)});
    EXPECT_EQ(names(pane), QStringList{u"plain"_s});

    // Counts from here, after the first load, so a load started by setting an unchanged value
    // would show up as a signal.
    QSignalSpy loads(&pane, &PaneModel::isLoadingChanged);
    RuduzovaPreferences::shared().setShowsHiddenFiles(false);
    EXPECT_EQ(loads.count(), 0) << "the same value again changes nothing";
    RuduzovaPreferences::shared().setShowsHiddenFiles(true);
    waitLoaded(pane);
    EXPECT_EQ(names(pane), (QStringList{u".secret"_s, u"plain"_s}));
    EXPECT_EQ(selectedNames(pane), QStringList{u"plain"_s}) << "the selection is kept";
}

// Setting a mode stores it as the last one used, and a pane made without a mode starts with that.
// A mode given to the constructor holds for that pane alone: after explicitMode is made with
// columns, the stored one is still icons.
TEST_F(PaneModelTest, ViewModeBecomesTheDefaultOfLaterPanes)
{
    makeFolder(u"V"_s);
    PaneModel first(url(u"V"_s));
    first.setViewMode(FileViewMode::icons);
    PaneModel second(url(u"V"_s));
    EXPECT_EQ(second.viewMode(), FileViewMode::icons);
    PaneModel explicitMode(url(u"V"_s), FileViewMode::columns);
    EXPECT_EQ(explicitMode.viewMode(), FileViewMode::columns);
    EXPECT_EQ(RuduzovaPreferences::shared().lastViewMode(), FileViewMode::icons);
}

TEST_F(PaneModelTest, OpeningEntersFoldersExtractsArchivesAndHandsTheRestOver)
{
    makeFolder(u"O/inner"_s);
    makeFile(u"O/Bundle.TAR.GZ"_s);
    makeFile(u"O/notes.txt"_s);
    makeFolder(u"O/Tool.app"_s);
    PaneModel pane(url(u"O"_s));
    waitLoaded(pane);
    // Walks over a copy, because opening an item may change the pane's own list under the loop.
    // The items come in listed order, so notes.txt is launched before Tool.app.
    for (const FileItem& item : QList<FileItem>(pane.items()))
        if (item.name != u"inner")
            pane.openItem(item);
    // The upper-case double ending checks that archives are recognised whatever the case of their
    // name.
    EXPECT_EQ(extracted, QList<QUrl>{url(u"O/Bundle.TAR.GZ"_s)});
    ASSERT_EQ(launched.size(), 2);
    EXPECT_EQ(launched.at(0).second, QList<QUrl>{url(u"O/notes.txt"_s)});
    EXPECT_EQ(launched.at(1).second, QList<QUrl>{url(u"O/Tool.app"_s)}) << "a package is opened, not entered";

    // The folder is listed first although "Bundle.TAR.GZ" comes before "inner" by name: folders
    // stand before files. Tool.app is also a folder on disk but sorts among the files, as a
    // package.
    pane.openItem(pane.items().first());
    EXPECT_EQ(pane.url(), url(u"O/inner"_s));
    EXPECT_TRUE(pane.selection().isEmpty());
}

// A change on disk starts a wait of 300 ms, and a further change within it starts the wait again.
// Ten files made about 10 ms apart therefore end in one reload, which finds the existing file and
// the ten new ones: 11 items.
TEST_F(PaneModelTest, ABurstOfChangesOnDiskGivesOneReloadAfterTheLast)
{
    makeFile(u"W/existing"_s, 5);
    PaneModel pane(url(u"W"_s));
    waitLoaded(pane);
    QSignalSpy loads(&pane, &PaneModel::isLoadingChanged);
    QElapsedTimer clock;
    for (int i = 0; i < 10; ++i) {
        makeFile(u"W/new %1"_s.arg(i));
        QTest::qWait(10);
    }
    const qint64 lastChange = clock.restart();
    ASSERT_LT(lastChange, 300) << "the burst took too long for the test to mean anything";
    ASSERT_TRUE(waitFor([&] { return !loads.isEmpty(); }));
    const qint64 after = clock.elapsed();
    EXPECT_GE(after, 250) << "about 300 ms after the last change";
    EXPECT_LT(after, 2000);
    waitLoaded(pane);
    EXPECT_EQ(pane.items().size(), 11);
    EXPECT_EQ(loads.count(), 2) << "one reload: loading on, then off";

    loads.clear();
    QFile existing(path(u"W/existing"_s));
    ASSERT_TRUE(existing.open(QIODevice::Append));
    existing.write("more");
    existing.close();
    // 700 ms is more than twice the disk delay, so a reload set off by the write would have begun
    // by then.
    EXPECT_FALSE(loads.wait(700)) << "writing into a file changes no entry";
}

TEST_F(PaneModelTest, TheFolderNotificationReloadsOnlyPanesOnThoseFoldersAndSelects)
{
    makeFile(u"F/a"_s);
    makeFile(u"F/b"_s);
    makeFile(u"F/c"_s);
    makeFile(u"G/x"_s);
    PaneModel first(url(u"F"_s)), second(url(u"F"_s)), other(url(u"G"_s));
    for (PaneModel* pane : {&first, &second, &other})
        waitLoaded(*pane);
    second.setSelection({url(u"F/c"_s)});
    QSignalSpy otherLoads(&other, &PaneModel::isLoadingChanged);

    // The trailing slash of the folder and the "." inside the second file are deliberate: both
    // must be matched after tidying, or no pane would reload and b would not be selected. The new
    // selection replaces the c marked in the second pane.
    notifyFolderContentsChanged({url(u"F/"_s)}, {url(u"F/a"_s), url(u"F/./b"_s)});
    // Checked without a wait: a notification from the app itself does not go through the 300 ms
    // delay used for changes seen on disk.
    EXPECT_TRUE(first.isLoading()) << "the reload starts at once";
    EXPECT_EQ(otherLoads.count(), 0);
    for (PaneModel* pane : {&first, &second}) {
        waitLoaded(*pane);
        EXPECT_EQ(selectedNames(*pane), (QStringList{u"a"_s, u"b"_s}));
    }

    first.setSelection({url(u"F/c"_s)});
    QFile::remove(path(u"F/a"_s));
    notifyFolderContentsChanged({url(u"F"_s)}, {});
    waitLoaded(first);
    EXPECT_EQ(selectedNames(first), QStringList{u"c"_s}) << "an empty select keeps the selection";
    EXPECT_EQ(otherLoads.count(), 0);
}

// Nothing is really mounted. The signal alone, with the added mounts first and the removed ones
// second, tells the pane that its share is gone, while the folder stays on disk throughout.
TEST_F(PaneModelTest, AFakeShareGoingAwayLeavesALostShare)
{
    makeFolder(u"Share/sub"_s);
    makeFolder(u"Share2"_s);
    PaneModel onShare(url(u"Share/sub"_s)), beside(url(u"Share2"_s));
    waitLoaded(onShare);
    MountEntry share;
    share.mountId = 999999;
    // The mount point is the parent of the folder shown, so the pane has to find the share above
    // its own URL. Share2 begins with the same letters, which a plain prefix test would take for a
    // folder on the share.
    share.mountPoint = QFile::encodeName(path(u"Share"_s));
    share.fileSystemType = "cifs";
    share.source = "//fileserver/projects";
    Q_EMIT MountEvents::shared().mountsChanged({}, {share});

    ASSERT_TRUE(onShare.lostShare().has_value());
    // The name is the last part of the mount point, "Share", and not the "projects" of the source.
    // The address is built from the source with the smb scheme in place of the leading slashes.
    EXPECT_EQ(onShare.lostShare()->name, u"Share"_s);
    EXPECT_EQ(onShare.lostShare()->address, QUrl(u"smb://fileserver/projects"_s));
    EXPECT_TRUE(onShare.items().isEmpty());
    // The URL stays although the items are gone, so the pane knows which folder to show again when
    // the share returns.
    EXPECT_EQ(onShare.url(), url(u"Share/sub"_s));
    EXPECT_FALSE(beside.lostShare().has_value()) << "a pane on .../Share2 is not on .../Share";
    EXPECT_EQ(beside.url(), url(u"Share2"_s));

    Q_EMIT MountEvents::shared().mountsChanged({share}, {});
    EXPECT_FALSE(onShare.lostShare().has_value()) << "mounted again and the folder exists";
    waitLoaded(onShare);
}

TEST_F(PaneModelTest, TypingSendsOneRequestAndALateResultAfterNavigationIsDropped)
{
    auto engine = std::make_shared<ScriptedEngine>();
    PaneModel::setSearchService(engine);
    makeFile(u"S/report.txt"_s);
    makeFolder(u"T"_s);
    PaneModel pane(url(u"S"_s));
    waitLoaded(pane);
    pane.setSearchesSubfolders(true);
    // Each text starts the 200 ms search delay again and no events run in between, so just the
    // last one, "rep", reaches the engine.
    for (const QString& text : {u"r"_s, u"re"_s, u"rep"_s})
        pane.setFilterText(text);
    // The pane counts as searching from the first keystroke, while the delay still runs and the
    // engine has not been asked.
    EXPECT_TRUE(pane.isSearching());
    ASSERT_TRUE(waitFor([&] { return engine->requests().size() == 1; }));
    QTest::qWait(300);
    ASSERT_EQ(engine->requests().size(), 1) << "three keystrokes within 200 ms send one request";
    const SearchRequest request = engine->requests().first();
    EXPECT_EQ(request.query, u"rep"_s);
    EXPECT_EQ(request.scope, SearchScope::folder(url(u"S"_s), true));
    EXPECT_EQ(request.limit, 2000);

    QList<SearchHit> hits;
    // The page is filled to the limit with one file repeated 2000 times. The pane shows as many
    // rows as there are hits, so repeated URLs are not merged.
    for (int i = 0; i < 2000; ++i)
        hits.append(SearchHit{path(u"S/report.txt"_s), url(u"S/report.txt"_s), u"report.txt"_s});
    // The total of 5400 is more than the 2000 hits delivered, and that difference brings up the
    // message about the first matches.
    engine->answer(SearchPage{hits, 5400, std::nullopt, std::nullopt});
    ASSERT_TRUE(waitFor([&] { return !pane.isSearching(); }));
    EXPECT_EQ(pane.searchMessage(), u"Showing the first 2000 of 5400 matches"_s);
    EXPECT_TRUE(pane.showsSearchResults());
    EXPECT_EQ(pane.items().size(), 2000);

    pane.setFilterText(u"report"_s);
    ASSERT_TRUE(waitFor([&] { return engine->unanswered() == 1; }));
    pane.navigate(url(u"T"_s));
    waitLoaded(pane);
    // Taken after T has loaded, so that this listing is not counted. The next change of the
    // version could then come just from the late answer.
    const qint64 version = pane.listingVersion();
    engine->answer(SearchPage{hits.first(1), 1, std::nullopt, std::nullopt});
    QTest::qWait(100);
    EXPECT_EQ(pane.listingVersion(), version) << "the late result is dropped";
    EXPECT_TRUE(pane.items().isEmpty());
    // The service is shared by panes of the whole process, and a later test would otherwise search
    // through this engine.
    PaneModel::setSearchService(nullptr);
}

TEST_F(PaneModelTest, HitsToldBeforeThePageShowAsTheyComeAndANewQueryEndsThem)
{
    auto engine = std::make_shared<ScriptedEngine>();
    PaneModel::setSearchService(engine);
    for (const QString& name : {u"S/plain.txt"_s, u"S/deep/plain two.txt"_s, u"S/deep/plainer.txt"_s})
        makeFile(name);
    PaneModel pane(url(u"S"_s));
    waitLoaded(pane);
    pane.setSearchesSubfolders(true);
    pane.setFilterText(u"plain"_s);
    ASSERT_TRUE(waitFor([&] { return engine->requests().size() == 1; }));
    // The name is what follows the last slash. Without a slash lastIndexOf() gives -1, so mid(0)
    // takes the whole string.
    const auto hit = [this](const QString& relative) {
        return SearchHit{path(relative), url(relative), relative.mid(relative.lastIndexOf(u'/') + 1)};
    };
    // Sorts the names, so the comparison does not depend on the order in which the pane lists
    // hits. "plain two.txt" comes before "plain.txt" because a blank sorts before a dot.
    const auto shown = [&pane] {
        QStringList names;
        for (const FileItem& item : pane.items())
            names.append(item.name);
        names.sort();
        return names.join(u", "_s);
    };

    engine->tell(0, {hit(u"S/plain.txt"_s)});
    ASSERT_TRUE(waitFor([&] { return shown() == u"plain.txt"_s; }));
    // Hits are on screen while the search still runs: the engine has told some but its page is
    // unanswered.
    EXPECT_TRUE(pane.isSearching());
    EXPECT_TRUE(pane.showsSearchResults());
    engine->tell(0, {hit(u"S/deep/plain two.txt"_s)});
    ASSERT_TRUE(waitFor([&] { return shown() == u"plain two.txt, plain.txt"_s; }));

    // A new query ends the search: what it still tells is not shown.
    pane.setFilterText(u"plainer"_s);
    // Waits for the cancel and for the second request before telling more, so that the hits of
    // request 0 are surely late ones.
    ASSERT_TRUE(waitFor([&] { return engine->cancelled().contains(engine->requests().first().requestID); }));
    ASSERT_TRUE(waitFor([&] { return engine->requests().size() == 2; }));
    // The old request tells a file that fits the new query and one that does not. If its hits were
    // still taken, plain.txt would stand beside plainer.txt and the wait below would run out.
    engine->tell(0, {hit(u"S/deep/plainer.txt"_s), hit(u"S/plain.txt"_s)});
    engine->tell(1, {hit(u"S/deep/plainer.txt"_s)});
    ASSERT_TRUE(waitFor([&] { return shown() == u"plainer.txt"_s; }));
    // Answers go to the oldest request, so the cancelled one has to be answered first for the page
    // after it to reach the second. A cancelled result must not end the search that is still
    // running.
    engine->answer(SearchResult(std::unexpected(SearchCancelled{})));
    engine->answer(SearchPage{{hit(u"S/deep/plainer.txt"_s)}, 1, std::nullopt, std::nullopt});
    ASSERT_TRUE(waitFor([&] { return !pane.isSearching(); }));
    EXPECT_EQ(shown(), u"plainer.txt"_s);
    PaneModel::setSearchService(nullptr);
}

TEST_F(PaneModelTest, AFailedSearchKeepsTheItemsAndSaysWhy)
{
    auto engine = std::make_shared<ScriptedEngine>();
    PaneModel::setSearchService(engine);
    makeFile(u"S/one"_s);
    PaneModel pane(url(u"S"_s));
    waitLoaded(pane);
    // Looking inside files is beyond what a listing knows, so this filter goes to the engine even
    // without subfolders. The text becomes the query content:"needle", and the scope stays on the
    // folder alone.
    SearchFilter content;
    content.content = u"needle"_s;
    pane.setFilter(content);
    ASSERT_TRUE(waitFor([&] { return engine->unanswered() == 1; }));
    EXPECT_EQ(engine->requests().first().query, u"content:\"needle\""_s);
    EXPECT_EQ(engine->requests().first().scope, SearchScope::folder(url(u"S"_s), false));
    engine->answer(std::unexpected(SearchFailure(SearchError::indexNotReady())));
    ASSERT_TRUE(waitFor([&] { return !pane.isSearching(); }));
    // A failure reaches the user as a message and does not empty the list: "one" is still shown
    // although the search brought nothing.
    EXPECT_EQ(pane.searchMessage(), u"The search index is still being built."_s);
    EXPECT_EQ(names(pane), QStringList{u"one"_s});

    PaneModel::setSearchService(nullptr);
    // Clearing first makes the next setFilter() a real change, so it shows what a new content
    // filter does when there is no service to ask. The message of the earlier failure has to go as
    // well.
    pane.setFilter(SearchFilter());
    pane.setFilter(content);
    EXPECT_FALSE(pane.isSearching()) << "without a search service nothing happens";
    EXPECT_FALSE(pane.searchMessage().has_value());
}

TEST_F(PaneModelTest, LocalFilterIgnoresCaseAndBlanksAndKeepsTheSelection)
{
    for (const QString& name : {u"Report 2024.txt"_s, u"photo.JPG"_s, u"notes.md"_s})
        makeFile(u"L/"_s + name);
    PaneModel pane(url(u"L"_s));
    waitLoaded(pane);
    // Two files are marked, and the filter below hides notes.md. The visible one stays selected,
    // so filtering does not throw the marks away.
    pane.setSelection({url(u"L/Report 2024.txt"_s), url(u"L/notes.md"_s)});
    pane.setFilterText(u" \t"_s);
    EXPECT_FALSE(pane.isFiltering());
    EXPECT_EQ(pane.items().size(), 3);
    // A filter on the listing works at once, from the items already loaded, so the checks here
    // need no wait.
    pane.setFilterText(u"report"_s);
    EXPECT_TRUE(pane.isFiltering());
    EXPECT_EQ(names(pane), QStringList{u"Report 2024.txt"_s});
    EXPECT_EQ(selectedNames(pane), QStringList{u"Report 2024.txt"_s});
    // The text is cleared before the extension filter is set. Both would apply together, and
    // photo.JPG does not contain "report".
    pane.setFilterText(QString());
    SearchFilter images;
    images.extensions = {u"jpg"_s};
    pane.setFilter(images);
    EXPECT_EQ(names(pane), QStringList{u"photo.JPG"_s});
}

// Names, sizes and times are chosen so that the three orders differ: by time a, c, b; by falling
// size b (300), c (200), a (100); by name a, b, c. A check can then tell which order the pane
// used.
TEST_F(PaneModelTest, RecentFilesKeepTheLoadersOrderUntilASortIsChosen)
{
    makeFile(u"R/b-older.txt"_s, 300);
    makeFile(u"R/a-newest.txt"_s, 100);
    makeFile(u"R/c-middle.txt"_s, 200);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QByteArray xbel = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\">\n";
    const std::pair<QString, int> entries[] = {{u"a-newest.txt"_s, 1}, {u"c-middle.txt"_s, 2}, {u"b-older.txt"_s, 3}};
    for (const auto& [name, hoursAgo] : entries) {
        // The time is in UTC, so the ISO text ends in Z and reads the same in whatever time zone
        // the test runs.
        const QByteArray when = now.addSecs(-3600 * hoursAgo).toString(Qt::ISODate).toUtf8();
        xbel += "<bookmark href=\"" + url(u"R/"_s + name).toEncoded() + "\" added=\"" + when + "\" modified=\""
            + when + "\" visited=\"" + when + "\"/>\n";
    }
    xbel += "</xbel>\n";
    QFile list(AppPaths::dataHome() + u"/recently-used.xbel"_s);
    ASSERT_TRUE(QDir().mkpath(AppPaths::dataHome()));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(xbel);
    list.close();

    makeFolder(u"Home"_s);
    PaneModel pane(url(u"Home"_s));
    waitLoaded(pane);
    // A virtual location enters the history like a folder, which is why Back is possible right
    // away.
    pane.showVirtual(VirtualLocation::recents(), PaneModel::recentsLoader());
    EXPECT_TRUE(pane.canGoBack());
    waitLoaded(pane);
    EXPECT_EQ(names(pane), (QStringList{u"a-newest.txt"_s, u"c-middle.txt"_s, u"b-older.txt"_s}));
    EXPECT_TRUE(pane.showsSearchResults());

    pane.setSort({FileSort::Key::size, false});
    EXPECT_EQ(names(pane), (QStringList{u"b-older.txt"_s, u"c-middle.txt"_s, u"a-newest.txt"_s}));
    EXPECT_TRUE(FolderSortStore::entries().isEmpty()) << "sorts of virtual locations are not remembered";
    // Choosing the default sort by hand orders the items by name. A reload under that same sort
    // brings back the order of the loader, as the check after it shows.
    pane.setSort(FileSort::defaultSort());
    EXPECT_EQ(names(pane), (QStringList{u"a-newest.txt"_s, u"b-older.txt"_s, u"c-middle.txt"_s}));
    pane.reload({});
    waitLoaded(pane);
    EXPECT_EQ(names(pane), (QStringList{u"a-newest.txt"_s, u"c-middle.txt"_s, u"b-older.txt"_s}));

    pane.goBack();
    EXPECT_FALSE(pane.virtualLocation().has_value());
    EXPECT_FALSE(pane.canGoBack());
    EXPECT_EQ(pane.url(), url(u"Home"_s));
}

TEST_F(PaneModelTest, SortIsRememberedPerFolder)
{
    makeFile(u"Sorted/small"_s, 1);
    makeFile(u"Sorted/large"_s, 100);
    makeFolder(u"Elsewhere"_s);
    PaneModel pane(url(u"Sorted"_s));
    waitLoaded(pane);
    const qint64 version = pane.listingVersion();
    pane.setSort(FileSort::defaultSort());
    // The version grows when the list is arranged anew, so an unchanged one shows that nothing was
    // done.
    EXPECT_EQ(pane.listingVersion(), version) << "the same sort again does not re-sort";
    pane.setSort({FileSort::Key::size, false});
    EXPECT_EQ(names(pane), (QStringList{u"large"_s, u"small"_s}));
    pane.navigate(url(u"Elsewhere"_s));
    EXPECT_EQ(pane.sort(), FileSort::defaultSort());
    pane.goBack();
    // The remembered sort is back before the listing arrives. The items can then come in that
    // order from the start and do not jump.
    EXPECT_EQ(pane.sort(), (FileSort{FileSort::Key::size, false}));
    waitLoaded(pane);
    EXPECT_EQ(names(pane), (QStringList{u"large"_s, u"small"_s})) << "listed in the remembered order";
    // Both names contain "l", so the filter removes nothing and shows just that filtering keeps
    // the order by size.
    pane.setFilterText(u"l"_s);
    EXPECT_EQ(names(pane), (QStringList{u"large"_s, u"small"_s}));
    pane.setSort(FileSort::defaultSort());
    // Going back to the default removes the entry of the folder and does not store the default.
    EXPECT_TRUE(FolderSortStore::entries().isEmpty());
}

TEST_F(PaneModelTest, SelectionSizeOfFilesIsKnownAtOnceAndFoldersAreMeasured)
{
    makeFile(u"Z/ten"_s, 10);
    makeFile(u"Z/twenty"_s, 20);
    makeFile(u"Z/thirty"_s, 30);
    makeFile(u"Z/sub/inner"_s, 5);
    PaneModel pane(url(u"Z"_s));
    waitLoaded(pane);
    QSignalSpy sizes(&pane, &PaneModel::selectionSizeChanged);
    pane.setSelection({url(u"Z/ten"_s), url(u"Z/twenty"_s), url(u"Z/thirty"_s)});
    // Files are summed from the sizes in the listing, without a measurement: 10 + 20 + 30 = 60
    // bytes in 3 files, with a single signal.
    EXPECT_EQ(pane.selectionSize(), SizeState::done({60, 3, 0}));
    EXPECT_EQ(sizes.count(), 1);
    pane.setSelection({url(u"Z/ten"_s), url(u"Z/twenty"_s), url(u"Z/thirty"_s)});
    EXPECT_EQ(sizes.count(), 1) << "the same selection again starts nothing";

    pane.setSelection({url(u"Z/ten"_s), url(u"Z/sub"_s)});
    // While the folder is measured, the state already holds what is known, the 10 bytes of the one
    // file. The folder adds 5 bytes and one file, which gives 15 and 2.
    EXPECT_EQ(pane.selectionSize(), SizeState::measuring({10, 1, 0}));
    ASSERT_TRUE(waitFor([&] { return pane.selectionSize().isDone(); }));
    EXPECT_EQ(pane.selectionSize(), SizeState::done({15, 2, 0}));
    pane.setSelection({});
    pane.setSelection({url(u"Z/sub"_s)});
    // The measured size is kept, so the same folder is done at once and does not pass through
    // measuring again.
    EXPECT_EQ(pane.selectionSize(), SizeState::done({5, 1, 0})) << "a measured folder is known afterwards";

    ASSERT_TRUE(waitFor([&] { return pane.folderSize().isDone(); }));
    // The size of the folder shown includes what lies below it: 60 bytes in the three files and 5
    // in sub, so 65 bytes in 4 files.
    EXPECT_EQ(pane.folderSize(), SizeState::done({65, 4, 0}));
}

// The folder size a pane shows follows what the size index's watch sees, as
// its items follow its own watch: files renamed out of the folder while its
// size is being measured (the listing comes back before that measure ends),
// and files renamed out of a folder below it, which the pane's watch does not
// see at all.
TEST_F(PaneModelTest, TheFolderSizeFollowsFilesRenamedOutOfTheFolderOrBelowIt)
{
    PaneModel::delays().diskChange = 20ms;
    // The cache is tied to the watcher before it starts, and the files are made after the index
    // reports that it tracks changes. A rename made before that could go unseen and the size would
    // stay too high.
    FolderSizeIndexWatcher watcher(FolderSizeIndex::shared());
    FolderSizeCache::shared().follow(watcher);
    watcher.start(FolderSizeIndexWatcher::folderSizesURL(), 60s);
    VOREL_WAIT_UNTIL(FolderSizeIndex::shared().tracking());
    makeFolder(u"away"_s);
    // The first case needs so many files that its measurement is still running when the renames
    // begin. The second waits for a finished size first, and so checks that a known size is
    // corrected.
    const struct {
        const char* label;
        QString shown;
        QString from; // the files' folder
        int files;
        bool whileMeasured;
    } cases[] = {
        {"out of the folder shown", u"big"_s, u"big"_s, 100'000, true},
        {"out of a folder two levels below", u"top"_s, u"top/deep/er"_s, 3000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        makeFolder(c.from);
        const QByteArray from = QFile::encodeName(path(c.from));
        for (int i = 0; i < c.files; ++i) {
            const QByteArray name = from + "/file-" + QByteArray::number(i);
            const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, "xy", 2), 2);
            ::close(fd);
        }
        // Read before the pane exists, so a higher count afterwards shows that reading folders has
        // begun.
        const uint64_t reads = FolderSizeIndex::shared().folderReads();
        PaneModel pane(url(c.shown));
        if (c.whileMeasured)
            VOREL_WAIT_UNTIL(FolderSizeIndex::shared().folderReads() > reads);
        else
            VOREL_WAIT_UNTIL(pane.folderSize() == SizeState::done({2 * c.files, c.files, 0}));
        // A tenth of the files leave for a folder outside the one shown.
        const QByteArray away = QFile::encodeName(path(u"away"_s)) + '/' + c.label;
        ASSERT_EQ(::mkdir(away.constData(), 0755), 0);
        for (int i = 0; i < c.files; i += 10) {
            const QByteArray name = "/file-" + QByteArray::number(i);
            ASSERT_EQ(::rename(QByteArray(from + name).constData(), QByteArray(away + name).constData()), 0);
        }
        // Every tenth file leaves, from index 0 on. Of 100000 files 90000 stay, with 180000 bytes;
        // of 3000 there stay 2700, with 5400 bytes.
        const int left = c.files - c.files / 10;
        VOREL_WAIT_UNTIL(pane.folderSize() == SizeState::done({2 * left, left, 0}));
        // In the second case the pane shows "top", whose single item is "deep". The renames
        // further down change its size but not its number of items.
        EXPECT_EQ(pane.items().size(), c.whileMeasured ? left : 1);
    }
    watcher.stopAndSave();
}

// Marking all and inverting take their counts from what the pane keeps per
// listing; a mark that names no item and a listing that changes under the
// marks must still be counted right.
TEST_F(PaneModelTest, MarkingAllAndInvertingCountTheListedItems)
{
    using Counts = PaneModel::SelectionCounts;
    makeFile(u"M/a"_s, 10);
    makeFile(u"M/b"_s, 20);
    makeFile(u"M/sub/inner"_s, 5);
    PaneModel pane(url(u"M"_s));
    waitLoaded(pane);
    const QUrl a = url(u"M/a"_s), b = url(u"M/b"_s), sub = url(u"M/sub"_s);

    // The second URL names no listed item. It must add nothing to the counts, which read as files,
    // folders and the bytes of the files: 1, 0 and 10.
    pane.setSelection({a, url(u"M/gone"_s)});
    EXPECT_EQ(pane.selectionCounts(), (Counts{1, 0, 10}));
    pane.invertSelection();
    // Inverting takes the listed items that were not marked. The URL that names no item is dropped
    // and does not come back.
    EXPECT_EQ(pane.selection(), (QSet<QUrl>{b, sub}));
    EXPECT_EQ(pane.selectionCounts(), (Counts{1, 1, 20}));
    // The counts leave out what lies in the folder, while the selection size includes it. So 20
    // bytes are known at first, and 25 in 2 files once sub is measured.
    EXPECT_EQ(pane.selectionSize(), SizeState::measuring({20, 1, 0}));
    ASSERT_TRUE(waitFor([&] { return pane.selectionSize().isDone(); }));
    EXPECT_EQ(pane.selectionSize(), SizeState::done({25, 2, 0}));

    pane.selectAll();
    EXPECT_EQ(pane.selection(), (QSet<QUrl>{a, b, sub}));
    EXPECT_EQ(pane.selectionCounts(), (Counts{2, 1, 30}));
    // Done at once, since sub was measured a moment ago: 10 + 20 + 5 = 35 bytes in 3 files.
    EXPECT_EQ(pane.selectionSize(), SizeState::done({35, 3, 0}));

    // A file added on disk: the marks stay, the new item is counted once marked.
    makeFile(u"M/c"_s, 40);
    pane.refresh();
    waitLoaded(pane);
    ASSERT_EQ(pane.items().size(), 4);
    // Four items are listed now but the counts still cover the three marked ones. Counts taken
    // from the new listing as a whole would include c with its 40 bytes.
    EXPECT_EQ(pane.selectionCounts(), (Counts{2, 1, 30}));
    pane.invertSelection();
    EXPECT_EQ(pane.selection(), QSet<QUrl>{url(u"M/c"_s)});
    EXPECT_EQ(pane.selectionCounts(), (Counts{1, 0, 40}));
    pane.setSelection({});
    EXPECT_EQ(pane.selectionCounts(), (Counts{0, 0, 0}));
    EXPECT_EQ(pane.selectionSize(), SizeState::idle());
}

TEST_F(PaneModelTest, GitStatusFollowsTheRepositoryAndTheSetting)
{
    if (QStandardPaths::findExecutable(u"git"_s).isEmpty())
        GTEST_SKIP() << "git is not installed";
    makeFile(u"repo/file.txt"_s, 3);
    makeFolder(u"plain"_s);
    QProcess git;
    git.setWorkingDirectory(path(u"repo"_s));
    // The setting given with -c applies to this one command and keeps git from using a file system
    // monitor that the user's configuration may ask for. The branch is named so that git does not
    // depend on a configured default.
    git.start(u"git"_s, {u"-c"_s, u"core.fsmonitor=false"_s, u"init"_s, u"-q"_s, u"-b"_s, u"main"_s});
    ASSERT_TRUE(git.waitForFinished());
    ASSERT_EQ(git.exitCode(), 0);

    PaneModel pane(url(u"repo"_s));
    waitLoaded(pane);
    ASSERT_TRUE(waitFor([&] { return pane.git().has_value(); }));
    ASSERT_EQ(pane.items().size(), 1);
    EXPECT_EQ(pane.git()->root, url(u"repo"_s));
    // Nothing was added to the new repository, so its one file counts as untracked.
    EXPECT_EQ(pane.git()->statusLabel(pane.items().first()), GitStatus::Code::untracked);

    const qint64 version = pane.listingVersion();
    pane.navigate(url(u"plain"_s));
    // The git task waits 50 ms, and until it has run the pane keeps the status of the repository
    // it left. Taking that away must count as a new listing version, so that views draw the items
    // again.
    EXPECT_TRUE(pane.git().has_value()) << "unchanged while the git task waits";
    ASSERT_TRUE(waitFor([&] { return !pane.git().has_value(); }));
    EXPECT_GT(pane.listingVersion(), version);

    // With the setting off, no git task may start at all. The 300 ms below leave room for the 50
    // ms delay and a run of git, so a task that did start would show up.
    UserDefaults::standard().setBool(u"git.showsStatus"_s, false);
    QSignalSpy gitChanges(&pane, &PaneModel::gitChanged);
    pane.navigate(url(u"repo"_s));
    EXPECT_FALSE(gitChanges.wait(300)) << "no git task runs";
    EXPECT_FALSE(pane.git().has_value());
}

TEST_F(PaneModelTest, ATagLocationShowsItsFilesAndFollowsTheirFolders)
{
    makeFile(u"Tags/one/red.txt"_s);
    makeFile(u"Tags/one/plain.txt"_s);
    makeFile(u"Tags/two/also red.txt"_s);
    makeFolder(u"Tags/three"_s);
    // The two files carry the tag in different case, and the location asks for "Red". Both have to
    // be found.
    ASSERT_TRUE(FinderTags::write({FinderTag{u"red"_s, FinderTag::Color::red}}, url(u"Tags/one/red.txt"_s)));
    ASSERT_TRUE(FinderTags::write({FinderTag{u"Red"_s, FinderTag::Color::red}}, url(u"Tags/two/also red.txt"_s)));
    int asked = 0;
    // A loader that names one file without the tag and one that is gone.
    const PaneModel::VirtualLoader loader = [&] {
        // Counts how often the pane asks, which tells a real reload from a list that was merely
        // kept.
        ++asked;
        OneShot<QList<QUrl>> answer;
        // The answer is ready before it is returned, so the pane must cope with a result that is
        // there before it waits. Of the four URLs two stay: plain.txt does not carry the tag and
        // gone.txt does not exist.
        answer.resume({url(u"Tags/one/red.txt"_s), url(u"Tags/one/plain.txt"_s), url(u"Tags/two/also red.txt"_s),
                       url(u"Tags/gone.txt"_s)});
        return answer;
    };
    PaneModel pane(url(u"Tags/three"_s));
    waitLoaded(pane);
    pane.setFilterText(u"x"_s);
    pane.showVirtual(VirtualLocation::tag(u"Red"_s), loader);
    EXPECT_EQ(pane.filterText(), QString());
    // The URL still names the folder the pane was on. The tag location lies over it, and Back
    // uncovers it again.
    EXPECT_EQ(pane.url(), url(u"Tags/three"_s));
    waitLoaded(pane);
    EXPECT_EQ(names(pane), (QStringList{u"also red.txt"_s, u"red.txt"_s})) << "the tag's case does not matter";

    QSignalSpy loads(&pane, &PaneModel::isSearchingChanged);
    // This is the folder underneath, but the files shown come from Tags/one and Tags/two, so a
    // change in it does not concern the list.
    notifyFolderContentsChanged({url(u"Tags/three"_s)}, {});
    EXPECT_EQ(loads.count(), 0) << "none of its files lies there";
    notifyFolderContentsChanged({url(u"Tags/two"_s)}, {});
    // One call came from showVirtual() and one from this notification. A change of tags asks a
    // third time, since it may add or remove files in whatever folder.
    EXPECT_EQ(asked, 2);
    waitLoaded(pane);
    AppNotifications::shared().postTagsChanged();
    EXPECT_EQ(asked, 3);
    waitLoaded(pane);

    pane.goBack();
    EXPECT_FALSE(pane.virtualLocation().has_value());
    waitLoaded(pane);
    EXPECT_TRUE(pane.items().isEmpty()) << "back in the folder underneath";
}

TEST_F(PaneModelTest, OnlyWhatTheListingCannotAnswerGoesToTheSearchService)
{
    auto engine = std::make_shared<ScriptedEngine>();
    PaneModel::setSearchService(engine);
    makeFile(u"Q/report.txt"_s);
    PaneModel pane(url(u"Q"_s));
    waitLoaded(pane);
    SearchFilter content;
    content.content = u"needle"_s;
    // Each row sets the pane up and says whether the engine must be asked, and with which scope.
    // The scope is read just for rows that search, so the others carry nullopt.
    const struct {
        const char* what;
        QString text;
        bool subfolders;
        PaneModel::SearchPlace place;
        SearchFilter filter;
        bool searches;
        std::optional<SearchScope> scope;
    } cases[] = {
        {"text in the folder", u"rep"_s, false, PaneModel::SearchPlace::folder, {}, false, std::nullopt},
        {"subfolders without text", u""_s, true, PaneModel::SearchPlace::folder, {}, false, std::nullopt},
        {"subfolders with text", u"rep"_s, true, PaneModel::SearchPlace::folder, {}, true,
         SearchScope::folder(url(u"Q"_s), true)},
        {"content in the folder", u""_s, false, PaneModel::SearchPlace::folder, content, true,
         SearchScope::folder(url(u"Q"_s), false)},
        {"home", u"rep"_s, false, PaneModel::SearchPlace::home, {}, true,
         SearchScope::folder(QUrl::fromLocalFile(AppPaths::home()), true)},
        {"everywhere", u"rep"_s, false, PaneModel::SearchPlace::everywhere, {}, true, SearchScope::allIndexed()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Text and filter are cleared before the place and the subfolders change, so that
        // switching these does not start a search left over from the previous row.
        pane.setFilterText(QString());
        pane.setFilter(SearchFilter());
        pane.setSearchesSubfolders(c.subfolders);
        pane.setSearchPlace(c.place);
        pane.setFilter(c.filter);
        // The content row may begin its search at setFilter() above, but the request waits for the
        // search delay and no events have run yet. The count is therefore still the old one and
        // must grow by exactly one.
        const qsizetype before = engine->requests().size();
        pane.setFilterText(c.text);
        EXPECT_EQ(pane.isSearching(), c.searches);
        if (!c.searches) {
            EXPECT_FALSE(pane.showsSearchResults());
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return engine->requests().size() == before + 1; }));
        EXPECT_EQ(engine->requests().last().scope, *c.scope);
        engine->answer(SearchPage{});
        ASSERT_TRUE(waitFor([&] { return !pane.isSearching(); }));
        // A content search in the folder itself narrows the list the user already sees, so it does
        // not count as showing search results. Subfolders or another place do, because the hits
        // may lie elsewhere.
        EXPECT_EQ(pane.showsSearchResults(), c.place != PaneModel::SearchPlace::folder || c.subfolders);
    }

    pane.showVirtual(VirtualLocation::recents(), [this] {
        OneShot<QList<QUrl>> answer;
        answer.resume({url(u"Q/report.txt"_s)});
        return answer;
    });
    waitLoaded(pane);
    const qsizetype before = engine->requests().size();
    // Subfolders and a text would send a folder to the engine. The place is still "everywhere"
    // from the last row, and even so the virtual location must be filtered from its own list.
    pane.setSearchesSubfolders(true);
    pane.setFilterText(u"rep"_s);
    EXPECT_FALSE(pane.isSearching()) << "a virtual location is filtered locally";
    EXPECT_EQ(names(pane), QStringList{u"report.txt"_s});
    EXPECT_TRUE(pane.showsSearchResults());
    // Longer than the 200 ms delay, so a request that was merely waiting would have reached the
    // engine.
    QTest::qWait(300);
    EXPECT_EQ(engine->requests().size(), before);
    PaneModel::setSearchService(nullptr);
}

TEST_F(PaneModelTest, PanesOnOneDiskShowTheSameFreeSpace)
{
    makeFolder(u"Disk/left"_s);
    makeFolder(u"Disk/right"_s);
    makeFolder(u"Disk/recent"_s);
    PaneModel left(url(u"Disk/left"_s));
    PaneModel recents(url(u"Disk/recent"_s));
    waitLoaded(left);
    waitLoaded(recents);
    recents.showVirtual(VirtualLocation::recents(), [] {
        OneShot<QList<QUrl>> none;
        none.resume({});
        return none;
    });
    waitLoaded(recents);
    EXPECT_FALSE(recents.freeSpace()) << "Recents lie on no one disk";
    // Taken before the write. Comparing with it later shows that the figure has really moved.
    const std::optional<qint64> before = left.freeSpace();
    ASSERT_TRUE(before);

    // Real blocks written into the right pane's folder, as a copy there leaves them.
    {
        QFile file(path(u"Disk/right/copied.bin"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block(1 << 20, 'x');
        // Sixteen blocks of 1 MiB make 16 MiB. makeFile() would not do here, since a file that is
        // just resized need not use up space.
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(file.write(block), block.size());
        // flush() hands Qt's buffer to the system and fsync() sends the data to the disk. A file
        // system may put off allocating blocks until then, and the free space would not have
        // changed yet.
        ASSERT_TRUE(file.flush());
        ::fsync(file.handle());
    }
    // Made after the write, so its load is what reads the new free space. The left pane is not
    // reloaded and has to learn of it through that load.
    PaneModel right(url(u"Disk/right"_s));
    waitLoaded(right);
    ASSERT_TRUE(right.freeSpace());
    // Guards the next check: if the figure had not moved, two equal values would prove nothing
    // about the left pane.
    ASSERT_NE(right.freeSpace(), before) << "the disk's free space did not change";
    EXPECT_EQ(left.freeSpace(), right.freeSpace()) << "the pane that did not reload shows the new count too";
    EXPECT_FALSE(recents.freeSpace());
}

} // namespace
