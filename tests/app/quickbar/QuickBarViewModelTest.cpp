// The quick bar's model over a scripted search engine and a handler that
// records what it is asked to do.
#include "app/quickbar/model/QuickBarViewModel.h"

#include "app/explorer/RuduzovaModel.h"
#include "app/quickbar/AppCatalog.h"
#include "app/quickbar/QuickBarActionHandler.h"
#include "app/window/RuduzovaWindowController.h"
#include "core/commands/BuiltinCommands.h"
#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <mutex>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Row = QuickBarViewModel::Row;
using Status = QuickBarViewModel::Status;
using Mode = QuickBarViewModel::Mode;

// Records every request and answers only when the test says so.
class ScriptedSearch final : public SearchService {
public:
    // Only notes the id. The pending search stays open, so a test can still deliver an answer to a
    // cancelled request and check that it is ignored.
    void cancel(const QUuid& requestID) override
    {
        std::lock_guard lock(mutex_);
        cancelled_.append(requestID);
    }
    IndexHealth health() const override
    {
        std::lock_guard lock(mutex_);
        return health_;
    }
    void setHealth(const IndexHealth& health)
    {
        std::lock_guard lock(mutex_);
        health_ = health;
    }
    // Returns a copy taken under the lock, so a test can go through it while further requests come
    // in.
    QList<SearchRequest> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    QList<QUuid> cancelled() const
    {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }
    // Copies the pending answer under the lock but resumes it after the lock is released, because
    // code that runs on the answer may call back into this object and the mutex is not recursive.
    // The id has to come from requests(); for an unknown one a fresh OneShot is resumed that no
    // one waits for.
    void answer(const QUuid& id, const SearchResult& result)
    {
        OneShot<SearchResult> pending;
        {
            std::lock_guard lock(mutex_);
            pending = pending_.value(id);
        }
        pending.resume(result);
    }

protected:
    // Keeps one copy of the OneShot and returns another for the same answer, so the search stays
    // open until answer() is called. Request and pending answer are stored under one lock: a test
    // that sees the request can answer it at once.
    OneShot<SearchResult> startSearch(const SearchRequest& request) override
    {
        std::lock_guard lock(mutex_);
        requests_.append(request);
        OneShot<SearchResult> result;
        pending_.insert(request.requestID, result);
        return result;
    }

private:
    // Guards the four members below; mutable so that the const readers can lock it too.
    mutable std::mutex mutex_;
    IndexHealth health_{u"Scripted"_s, IndexHealth::State::ready(), 0};
    QList<SearchRequest> requests_;
    QList<QUuid> cancelled_;
    // Keyed by request id. Entries stay after being answered or cancelled, so a test should answer
    // an id only once.
    QHash<QUuid, OneShot<SearchResult>> pending_;
};

// A handler call with its arguments flattened to texts, so that a whole sequence of calls compares
// as one list.
struct HandlerCall {
    QString operation;
    QStringList arguments{};
    bool operator==(const HandlerCall&) const = default;
};

// gtest finds this by argument-dependent lookup and uses it in failure messages, so it has to stay
// in the same namespace as HandlerCall.
void PrintTo(const HandlerCall& call, std::ostream* out)
{
    *out << call.operation.toStdString() << "(" << call.arguments.join(u", "_s).toStdString() << ")";
}

QStringList hitIDs(const QList<SearchHit>& hits)
{
    QStringList ids;
    for (const SearchHit& hit : hits)
        ids.append(hit.stableID);
    return ids;
}

// Answers every operation with `answer`; showRuduzova with `window()`.
class RecordingHandler final : public QObject, public QuickBarActionHandler {
public:
    // Holds the calls of all operations in one list, in order, which lets tests check that
    // hideQuickBar comes after the action and only when it succeeded.
    QList<HandlerCall> calls;
    // Without a value each operation succeeds; a text makes it fail, and the model shows that text
    // as its error status.
    std::optional<QString> answer;
    std::function<RuduzovaWindowController*()> window;

    std::optional<QString> openSearchHits(const QList<SearchHit>& hits) override
    {
        calls.append({u"openSearchHits"_s, hitIDs(hits)});
        return answer;
    }
    std::optional<QString> goToPath(const QString& path) override
    {
        calls.append({u"goToPath"_s, {path}});
        return answer;
    }
    // Recorded as the command id, the argument or "-" when there is none, and then the ids of the
    // selected hits: file.copy_path, -, /path/b.txt.
    std::optional<QString> runCommand(const CommandDescriptor& command, const std::optional<QString>& argument,
                                      const QList<SearchHit>& selection) override
    {
        calls.append({u"runCommand"_s, QStringList{command.id.rawValue, argument.value_or(u"-"_s)} + hitIDs(selection)});
        return answer;
    }
    std::optional<QString> launchApplication(const QUrl& application) override
    {
        calls.append({u"launchApplication"_s, {application.toLocalFile()}});
        return answer;
    }
    std::optional<QString> openItems(const QList<SearchHit>& hits, const QUrl& withApplication) override
    {
        calls.append({u"openItems"_s, QStringList{withApplication.toLocalFile()} + hitIDs(hits)});
        return answer;
    }
    // A call without a place is recorded as an empty text. An unset window function gives nullptr,
    // so tests that need a window set it first.
    RuduzovaWindowController* showRuduzova(const std::optional<QUrl>& at) override
    {
        calls.append({u"showRuduzova"_s, {at ? at->toLocalFile() : QString()}});
        return window ? window() : nullptr;
    }
    void hideQuickBar() override { calls.append({u"hideQuickBar"_s}); }
};

// The path doubles as the stable id, so an expected row can be written as "hit:" followed by the
// path. The file need not exist.
SearchHit quickBarHit(const QString& path, ItemKind kind = ItemKind::file)
{
    SearchHit hit;
    hit.stableID = path;
    hit.fileURL = QUrl::fromLocalFile(path);
    hit.displayName = QFileInfo(path).fileName();
    hit.kind = kind;
    return hit;
}

// A row's id starts with its kind, such as app:, hit:, cmd: or recent:, so comparing the ids
// checks kind, content and order in one step.
QStringList rowIDs(const QList<Row>& rows)
{
    QStringList ids;
    for (const Row& row : rows)
        ids.append(row.id());
    return ids;
}

void writeQuickBarFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// A missing key reads as an empty list here, so a test that cares about the difference has to ask
// UserDefaults itself.
QStringList storedRecentSearches()
{
    return UserDefaults::standard().stringListValue(QString::fromLatin1(QuickBarViewModel::recentSearchesKey)).value_or(QStringList());
}

// Supplies models with two applications, three files and sources that read the fixture's fields.
// Tests set those fields, drive a model with search, press and moveTo, and then look at its rows
// and status and at the calls the handler recorded.
class QuickBarViewModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The delay is static and applies to all models, so it is shortened here for quick tests
        // and set to 80 ms again in TearDown.
        QuickBarViewModel::searchDelay = 10ms;
        files = TestHome::makeScratchFolder(u"files"_s);
        apps = TestHome::makeScratchFolder(u"apps"_s);
        reporter = AppEntry(QUrl::fromLocalFile(apps + u"/reporter.desktop"_s), u"Reporter"_s, u"reporter"_s);
        calculator = AppEntry(QUrl::fromLocalFile(apps + u"/calculator.desktop"_s), u"Calculator"_s, u"calculator"_s);
        catalog = std::make_unique<AppCatalog>(AppCatalog::Clock(), [this] { return QList<AppEntry>{reporter, calculator}; });
        catalog->refreshIfNeeded();
        // The scan's result arrives later. Without this wait a model could be asked for
        // applications while the catalog is still empty.
        VOREL_WAIT_UNTIL(catalog->scannedAt.has_value());
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            writeQuickBarFile(files + u'/' + QLatin1String(name));
        a = quickBarHit(files + u"/a.txt"_s);
        b = quickBarHit(files + u"/b.txt"_s);
        c = quickBarHit(files + u"/c.txt"_s);
    }

    void TearDown() override { QuickBarViewModel::searchDelay = 80ms; }

    // Connects a new model to the current engine, the handler and the fixture's sources. The
    // sources capture this and read the fields when called, so a test may change openWithApps
    // after the model was made, but the model must not outlive the fixture.
    std::unique_ptr<QuickBarViewModel> makeModel()
    {
        QuickBarViewModel::Sources sources;
        sources.catalog = catalog.get();
        sources.favorites = [this] { return favorites; };
        sources.recentFiles = [this](int limit) {
            recentLimits.append(limit);
            OneShot<QList<QUrl>> answer;
            // A held answer stays open until the test resumes its copy from heldRecentFiles;
            // otherwise the answer is already complete when the model receives it.
            if (holdRecentFiles)
                heldRecentFiles.append(answer);
            else
                answer.resume(recentFiles);
            return answer;
        };
        sources.applicationsToOpen = [this](const QUrl& file) {
            openWithAsked.append(file);
            return openWithApps;
        };
        auto model = std::make_unique<QuickBarViewModel>(engine, sources);
        model->setHandler(&handler);
        // The connection is made after construction, so the first home list is not in shownRows.
        // The lambda takes the raw pointer because the unique_ptr itself moves to the caller, and
        // with the model as context the connection ends with it.
        QObject::connect(model.get(), &QuickBarViewModel::rowsChanged, model.get(),
                         [this, m = model.get()] { shownRows.append(rowIDs(m->rows())); });
        return model;
    }

    // Types the text, waits for its request and answers it with a page.
    void search(QuickBarViewModel& model, const QString& text, const QList<SearchHit>& hits, qint64 total = -1)
    {
        // Counting before the text is set lets the helper be used repeatedly on one engine. It
        // expects exactly one new request, so the text must be one that is searched: go: or >
        // sends nothing and the wait would run out.
        const qsizetype before = engine->requests().size();
        model.setQuery(text);
        VOREL_WAIT_UNTIL(engine->requests().size() == before + 1);
        const SearchRequest request = engine->requests().last();
        // A negative total stands for as many as there are hits; a larger one pretends that the
        // service found more than it returned.
        engine->answer(request.requestID, SearchPage{hits, total < 0 ? hits.size() : total, std::nullopt, std::nullopt});
        // Once the status has left searching, the answer has been applied and the caller can check
        // rows and selection.
        VOREL_WAIT_UNTIL(model.status().kind != Status::Kind::searching);
    }

    // Each press must be reported as handled, including those that leave the model as it was.
    void press(QuickBarViewModel& model, QuickBarKey key, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            EXPECT_TRUE(model.handle(key));
    }

    // Moves the cursor to the row with that id.
    void moveTo(QuickBarViewModel& model, const QString& id)
    {
        const qsizetype index = rowIDs(model.rows()).indexOf(id);
        // A failure here leaves only this helper, with the selection unchanged; the test itself
        // continues, and the id in the message tells which row was missing.
        ASSERT_GE(index, 0) << id.toStdString();
        ListSelection selection = model.selection();
        selection.select(int(index));
        model.setSelection(selection);
    }

    // Shared with the models made from it. A test may put a new engine here, while a model that
    // already exists keeps its own.
    std::shared_ptr<ScriptedSearch> engine = std::make_shared<ScriptedSearch>();
    RecordingHandler handler;
    std::unique_ptr<AppCatalog> catalog;
    QString files;
    QString apps;
    AppEntry reporter;
    AppEntry calculator;
    SearchHit a;
    SearchHit b;
    SearchHit c;
    QList<SidebarModel::Place> favorites;
    QList<QUrl> recentFiles;
    bool holdRecentFiles = false;
    // Holds one open answer for each home list built while holdRecentFiles is set, in the order
    // they were asked for.
    QList<OneShot<QList<QUrl>>> heldRecentFiles;
    QList<int> recentLimits;
    QList<AppEntry> openWithApps;
    QList<QUrl> openWithAsked;
    // Each row list the model announced, in order. Tests search it for rows that must not appear
    // even for a moment, which the final rows alone would not reveal.
    QList<QStringList> shownRows;
};

// Takes the commands from BuiltinCommands, so the expected rows follow that list when it changes.
QStringList defaultCommandRows()
{
    QStringList ids;
    for (const CommandID& id : BuiltinCommands::quickBarDefaultCommands())
        ids.append(u"cmd:"_s + id.rawValue);
    return ids;
}

TEST_F(QuickBarViewModelTest, CommandAndJumpQueriesShowTheirRowsAndStatusWithoutSearching)
{
    QStringList everyCommand;
    for (const CommandDescriptor& command : BuiltinCommands::all())
        everyCommand.append(u"cmd:"_s + command.id.rawValue);
    struct Case {
        QString query;
        QStringList rows;
        Status status;
    };
    // The second query shows three steps at once: the blanks around it are dropped, GO: is matched
    // without regard to case and ~ becomes the home folder. A lone > lists all commands, text
    // after it filters them, and a filter without a match gives noMatches rather than an empty
    // idle list.
    const QList<Case> cases{
        {u"go:"_s, {}, Status::message(u"Type a folder path after go:"_s)},
        {u"  GO:~/Documents "_s, {}, Status::message(u"Press Return to open "_s + AppPaths::home() + u"/Documents"_s)},
        {u">"_s, everyCommand, Status::idle()},
        {u"> trash"_s, {u"cmd:file.trash"_s}, Status::idle()},
        {u"> no such command"_s, {}, Status::noMatches()},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.query.toStdString());
        auto model = makeModel();
        ASSERT_FALSE(model->rows().isEmpty()) << "the home list is shown first";
        model->setQuery(testCase.query);
        EXPECT_EQ(rowIDs(model->rows()), testCase.rows);
        EXPECT_EQ(model->status(), testCase.status);
        // The selection must be the initial one for the new number of rows, so no index from the
        // longer home list is left behind.
        EXPECT_EQ(model->selection(), ListSelection(int(testCase.rows.size())));
        EXPECT_FALSE(model->showsHome());
        if (testCase.query == u">"_s) {
            for (const Row& row : model->rows()) {
                // With nothing typed after > there is nothing to rank, so each command has the
                // score 0.
                EXPECT_EQ(row.match.score, 0);
            }
        }
    }
    EXPECT_TRUE(engine->requests().isEmpty());
}

TEST_F(QuickBarViewModelTest, TypingShowsApplicationsAtOnceAndSendsOneRequestAfterThePause)
{
    // The fixture's 10 ms are raised again, so that the check for no request comes well before the
    // pause has passed.
    QuickBarViewModel::searchDelay = 80ms;
    auto model = makeModel();
    model->setQuery(u"re"_s);
    model->setQuery(u"rep"_s);
    // Applications come from the catalog in memory, so their rows are there before any request is
    // sent.
    EXPECT_EQ(rowIDs(model->rows()), QStringList{u"app:"_s + reporter.url.path()});
    EXPECT_EQ(model->status(), Status::searching());
    EXPECT_TRUE(engine->requests().isEmpty()) << "nothing is sent before the pause";

    VOREL_WAIT_UNTIL(engine->requests().size() == 1);
    const SearchRequest request = engine->requests().first();
    EXPECT_EQ(request.query, u"rep"_s);
    EXPECT_EQ(request.limit, 200);
    EXPECT_EQ(request.scope, SearchScope::allIndexed());
    EXPECT_EQ(request.cursor, std::nullopt);

    // The application's own desktop entry, found as a file, is not repeated.
    const SearchHit entryFile = quickBarHit(apps + u"/./reporter.desktop"_s);
    // The path contains /./, so it differs as text from the application's own path; the two have
    // to be recognised as the same file all the same.
    engine->answer(request.requestID, SearchPage{{entryFile, a}, 7, std::nullopt, std::nullopt});
    VOREL_WAIT_UNTIL(model->status() != Status::searching());
    EXPECT_EQ(rowIDs(model->rows()), (QStringList{u"app:"_s + reporter.url.path(), u"hit:"_s + a.stableID}));
    // One application and one hit remain, so 2 rows are shown. The total stays the 7 the service
    // reported and is not reduced for the dropped entry.
    EXPECT_EQ(model->status(), Status::results(2, 7));
    EXPECT_EQ(engine->requests().size(), 1) << "two keys within the pause make one request";
}

TEST_F(QuickBarViewModelTest, AQueryChangeCancelsTheRequestAtTheServiceAndItsAnswerIsNeverShown)
{
    auto model = makeModel();
    const QStringList home = rowIDs(model->rows());
    model->setQuery(u"zzz1"_s);
    EXPECT_EQ(rowIDs(model->rows()), home) << "without applications the rows stay until the answer";
    VOREL_WAIT_UNTIL(engine->requests().size() == 1);
    const QUuid first = engine->requests().first().requestID;

    model->setQuery(u"zzz2"_s);
    // The cancellation is waited for, because it need not have reached the service when setQuery
    // returns.
    VOREL_WAIT_UNTIL(engine->cancelled().contains(first));
    VOREL_WAIT_UNTIL(engine->requests().size() == 2);
    // The cancelled request is answered first and the current one after it, so accepting the old
    // answer would put a's row on screen before b's.
    engine->answer(first, SearchPage{{a}, 1, std::nullopt, std::nullopt});
    engine->answer(engine->requests().last().requestID, SearchPage{{b}, 1, std::nullopt, std::nullopt});
    VOREL_WAIT_UNTIL(rowIDs(model->rows()) == QStringList{u"hit:"_s + b.stableID});
    // The final rows show only b; going through each announced list also catches a row that
    // appeared briefly.
    for (const QStringList& shown : shownRows)
        EXPECT_FALSE(shown.contains(u"hit:"_s + a.stableID));

    // A jump clears the current request: a late answer changes nothing.
    model->setQuery(u"zzz3"_s);
    VOREL_WAIT_UNTIL(engine->requests().size() == 3);
    const QUuid third = engine->requests().last().requestID;
    model->setQuery(u"go:/tmp"_s);
    engine->answer(third, SearchPage{{c}, 1, std::nullopt, std::nullopt});
    // Runs whatever the late answer queued for this thread, so that the checks below do not come
    // before it could have an effect.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(model->rows().isEmpty());
    EXPECT_EQ(model->status().kind, Status::Kind::message);
}

TEST_F(QuickBarViewModelTest, EmptyAnswersAndFailuresSetTheStatus)
{
    const QString timeout = u"The search took too long. Try a more specific search."_s;
    const QString appRow = u"app:"_s + reporter.url.path();
    // Health and indexed are what the engine reports while the query runs, and result is the
    // answer it gives.
    struct Case {
        const char* name;
        QString query;
        IndexHealth::State health;
        qint64 indexed = 0;
        SearchResult result;
        Status status;
        std::optional<QStringList> rows{}; // absent: those before the answer
    };
    const SearchPage empty{};
    // For an empty page the index health picks the status: ready gives noMatches, indexing with 42
    // files gives indexing(42). An application row turns noMatches into idle, since something was
    // found. A time-out or engine failure leaves the rows as they were, while an index that is not
    // ready removes all but the applications. The notice comes with a default SearchHit, whose
    // empty id makes the row id a bare "hit:".
    const QList<Case> cases{
        {"nothing found", u"zzz"_s, IndexHealth::State::ready(), 0, empty, Status::noMatches(), QStringList{}},
        {"index building", u"zzz"_s, IndexHealth::State::indexing(), 42, empty, Status::indexing(42), QStringList{}},
        {"index not started", u"zzz"_s, IndexHealth::State::notStarted(), 0, empty,
         Status::message(u"The file index has not been started yet."_s), QStringList{}},
        {"index failed", u"zzz"_s, IndexHealth::State::failed(u"Index broken"_s), 0, empty,
         Status::error(u"Index broken"_s), QStringList{}},
        {"nothing but an application", u"rep"_s, IndexHealth::State::ready(), 0, empty, Status::idle(), QStringList{appRow}},
        {"a notice", u"zzz"_s, IndexHealth::State::ready(), 0,
         SearchPage{{SearchHit{}}, 1, std::nullopt, u"Only names searched"_s}, Status::message(u"Only names searched"_s),
         QStringList{u"hit:"_s}},
        {"time-out", u"rep"_s, IndexHealth::State::ready(), 0, std::unexpected(SearchError::timedOut()),
         Status::error(timeout), std::nullopt},
        {"index not ready", u"zzz"_s, IndexHealth::State::indexing(), 5, std::unexpected(SearchError::indexNotReady()),
         Status::indexing(5), QStringList{}},
        {"index not ready, applications stay", u"rep"_s, IndexHealth::State::indexing(), 5,
         std::unexpected(SearchError::indexNotReady()), Status::indexing(5), QStringList{appRow}},
        {"engine failure", u"zzz"_s, IndexHealth::State::ready(), 0,
         std::unexpected(SearchError::engineFailure(u"disk on fire"_s)), Status::error(u"disk on fire"_s), std::nullopt},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        engine->setHealth({u"Scripted"_s, testCase.health, testCase.indexed});
        auto model = makeModel();
        model->setQuery(testCase.query);
        // Read after the query is set but before the answer: the application's row for rep, the
        // home list for zzz. Cases without expected rows must still show exactly these.
        const QStringList before = rowIDs(model->rows());
        VOREL_WAIT_UNTIL(!engine->requests().isEmpty() && engine->requests().last().query == testCase.query);
        engine->answer(engine->requests().last().requestID, testCase.result);
        VOREL_WAIT_UNTIL(model->status() != Status::searching());
        EXPECT_EQ(model->status(), testCase.status);
        EXPECT_EQ(rowIDs(model->rows()), testCase.rows.value_or(before));
        model.reset();
        // Several cases use the same query. A new engine starts without requests, so the wait
        // above cannot end on the request of the case before.
        engine = std::make_shared<ScriptedSearch>();
    }
}

TEST_F(QuickBarViewModelTest, TheHomeListHoldsFrequentFoldersRecentSearchesFavouritesCommandsThenRecentFiles)
{
    QStringList favoritePaths;
    // Six favourites are stored but only the first four are expected in the list.
    for (int i = 1; i <= 6; ++i) {
        favoritePaths.append(TestHome::makeScratchFolder(u"fav%1"_s.arg(i)));
        favorites.append(SidebarModel::favoritePlace(QUrl::fromLocalFile(favoritePaths.last())));
    }
    // The most visited folder is a favourite and stays out; the others rank by visits.
    for (int visit = 0; visit < 12; ++visit)
        AppCatalog::recordFolderVisit(QUrl::fromLocalFile(favoritePaths.first()));
    QStringList frequent;
    for (int i = 1; i <= 7; ++i) {
        frequent.append(TestHome::makeScratchFolder(u"freq%1"_s.arg(i)));
        // The visits fall from 9 for freq1 to 3 for freq7, so the order is fixed and the first
        // four are the ones shown.
        for (int visit = 0; visit < 10 - i; ++visit)
            AppCatalog::recordFolderVisit(QUrl::fromLocalFile(frequent.last()));
    }
    UserDefaults::standard().setStringList(QString::fromLatin1(QuickBarViewModel::recentSearchesKey),
                                           {u"s1"_s, u"s2"_s, u"s3"_s, u"s4"_s, u"s5"_s});
    QStringList recent;
    for (int i = 1; i <= 7; ++i) {
        const QString path = files + u"/recent%1.txt"_s.arg(i);
        if (i != 2)
            writeQuickBarFile(path); // the second one has gone
        recentFiles.append(QUrl::fromLocalFile(path));
        // Of the seven files the second is missing and the list stops at five, so 1, 3, 4, 5 and 6
        // are expected and 7 no longer fits.
        if (i != 2 && recent.size() < 5)
            recent.append(u"recentfile:"_s + path);
    }

    auto model = makeModel();
    QStringList expected;
    for (int i = 0; i < 4; ++i)
        expected.append(u"frequent:"_s + frequent[i]);
    // Three of the five stored searches are shown.
    expected << u"recent:s1"_s << u"recent:s2"_s << u"recent:s3"_s;
    // The most visited folder does appear here as the first favourite; it is left out only of the
    // frequent folders, so no folder is listed twice.
    for (int i = 0; i < 4; ++i)
        expected.append(u"place:"_s + favoritePaths[i]);
    expected += defaultCommandRows();
    EXPECT_EQ(rowIDs(model->rows()), expected);
    EXPECT_TRUE(model->showsHome());
    EXPECT_EQ(model->status(), Status::idle());
    EXPECT_EQ(model->rows().first().hit.kind, ItemKind::folder);
    EXPECT_EQ(hitIDs(model->selectionContext()), QStringList{frequent[0]})
        << "the first row is selected, so its folder is what commands act on";

    // The recent files arrive after the rest of the list and are added at its end in a second
    // drawing.
    VOREL_WAIT_UNTIL(model->rows().size() == expected.size() + 5);
    EXPECT_EQ(rowIDs(model->rows()), expected + recent);
    // The source is asked once, for 15 files although 5 are shown, which leaves room for files
    // that no longer exist.
    EXPECT_EQ(recentLimits, QList<int>{15});
}

TEST_F(QuickBarViewModelTest, RecentFilesApplyOnlyToTheHomeListThatAskedForThem)
{
    const QString older = files + u"/older.txt"_s;
    const QString newer = files + u"/newer.txt"_s;
    writeQuickBarFile(older);
    writeQuickBarFile(newer);
    holdRecentFiles = true;
    auto model = makeModel();
    const QStringList home = rowIDs(model->rows());
    model->setQuery(u"x"_s);
    // Emptying the query builds a second home list, which asks for recent files again; the first
    // answer is still open and now belongs to an outdated list.
    model->setQuery(QString());
    ASSERT_EQ(heldRecentFiles.size(), 2);
    EXPECT_EQ(model->homeGeneration(), 2);

    heldRecentFiles[0].resume({QUrl::fromLocalFile(older)});
    // First the pool's work is finished and then the events it may have posted are run, so the
    // dropped answer has had its chance to show up. The other order could miss it.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(rowIDs(model->rows()), home) << "an answer for an older home list is dropped";

    heldRecentFiles[1].resume({QUrl::fromLocalFile(newer)});
    VOREL_WAIT_UNTIL(rowIDs(model->rows()) == home + QStringList{u"recentfile:"_s + newer});

    // Back on the home list, the last recent files show at once; the same
    // answer again draws nothing.
    model->setQuery(u"x"_s);
    model->setQuery(QString());
    EXPECT_EQ(rowIDs(model->rows()), home + QStringList{u"recentfile:"_s + newer});
    const qsizetype drawn = shownRows.size();
    // This is the third held answer and belongs to the current home list, so it is not dropped as
    // outdated; nothing is drawn because the files are the same as those already shown.
    heldRecentFiles.last().resume({QUrl::fromLocalFile(newer)});
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shownRows.size(), drawn);
    for (const QStringList& shown : shownRows)
        EXPECT_FALSE(shown.contains(u"recentfile:"_s + older));
}

TEST_F(QuickBarViewModelTest, RestoreShowsTheHitsWithTheGivenOnesSelectedWithoutSearching)
{
    struct Case {
        QStringList selectedIDs;
        QList<int> selected;
    };
    // Ids that are not among the hits are ignored. When none is left, as in the last case, the
    // first row is selected as in a new list.
    const QList<Case> cases{
        {{a.stableID, c.stableID}, {0, 2}},
        {{c.stableID, u"/elsewhere"_s}, {2}},
        {{u"/elsewhere"_s}, {0}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.selectedIDs.join(u' ').toStdString());
        auto model = makeModel();
        search(*model, u"zzz"_s, {b}); // into the actions list first
        // The model is in the actions list when restore is called, so restore has to leave that
        // mode as well as replace the rows.
        press(*model, QuickBarKey::toggleActions);
        ASSERT_EQ(model->mode(), Mode::actions);
        // The preparing search has already sent a request, so the number is compared with this one
        // and not with zero.
        const qsizetype sent = engine->requests().size();

        model->restore(u"report"_s, {a, b, c}, testCase.selectedIDs);
        EXPECT_EQ(model->query(), u"report"_s);
        EXPECT_EQ(model->mode(), Mode::search);
        EXPECT_FALSE(model->showsHome());
        EXPECT_EQ(rowIDs(model->rows()), (QStringList{u"hit:"_s + a.stableID, u"hit:"_s + b.stableID, u"hit:"_s + c.stableID}));
        EXPECT_EQ(model->selection().sortedIndices(), testCase.selected);
        EXPECT_EQ(model->selection().cursor, testCase.selected.first());
        EXPECT_EQ(model->status(), Status::results(3, 3));
        EXPECT_EQ(model->selectionContext(), model->selectedHits());
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(engine->requests().size(), sent) << "the restored query is not searched";
        press(*model, QuickBarKey::cancel);
        EXPECT_EQ(model->mode(), Mode::search) << "the saved rows of the actions list are gone";
    }
}

TEST_F(QuickBarViewModelTest, RememberedSearchesAreTrimmedUniqueAndAtMostTen)
{
    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten.append(u"e%1"_s.arg(i));
    struct Case {
        std::optional<QStringList> stored;
        QString text;
        QStringList expected;
    };
    // Searches are compared without regard to case, so BETA replaces beta and moves to the front
    // in its new spelling. With ten stored, a new one pushes out e9, the last. A text of blanks
    // only changes nothing.
    const QList<Case> cases{
        {std::nullopt, u"first"_s, {u"first"_s}},
        {QStringList{u"Alpha"_s, u"beta"_s, u"Gamma"_s}, u" \tBETA  "_s, {u"BETA"_s, u"Alpha"_s, u"Gamma"_s}},
        {ten, u"new"_s, QStringList{u"new"_s} + ten.mid(0, 9)},
        {QStringList{u"a"_s}, u" \t "_s, {u"a"_s}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.text.toStdString());
        const QString key = QString::fromLatin1(QuickBarViewModel::recentSearchesKey);
        // An absent list means that the key itself is missing, as before the first search, which
        // is different from storing an empty list.
        if (testCase.stored)
            UserDefaults::standard().setStringList(key, *testCase.stored);
        else
            UserDefaults::standard().remove(key);
        rememberRecentSearch(testCase.text);
        EXPECT_EQ(storedRecentSearches(), testCase.expected);
    }
}

TEST_F(QuickBarViewModelTest, AFourthOpenedSearchPushesOutTheOldestShownAndClearingEmptiesTheList)
{
    for (const QString& text : {u"one"_s, u"two"_s, u"three"_s})
        rememberRecentSearch(text);
    auto model = makeModel();
    search(*model, u"  four "_s, {a});
    press(*model, QuickBarKey::submit);
    EXPECT_EQ(handler.calls.first(), (HandlerCall{u"openSearchHits"_s, {a.stableID}}));
    // The text is stored trimmed and in front. All four are kept, though the home list shows only
    // three of them.
    EXPECT_EQ(storedRecentSearches(), (QStringList{u"four"_s, u"three"_s, u"two"_s, u"one"_s}));

    model->setQuery(QString());
    // The search "one" has dropped out of sight, so the fourth row is already the first default
    // command.
    EXPECT_EQ(rowIDs(model->rows()).mid(0, 4),
              (QStringList{u"recent:four"_s, u"recent:three"_s, u"recent:two"_s, defaultCommandRows().first()}));

    model->clearRecentSearches();
    // Clearing removes the key itself and does not store an empty list.
    EXPECT_FALSE(UserDefaults::standard().stringListValue(QString::fromLatin1(QuickBarViewModel::recentSearchesKey)));
    EXPECT_EQ(rowIDs(model->rows()), defaultCommandRows());
    EXPECT_TRUE(model->showsHome());
}

TEST_F(QuickBarViewModelTest, TheSelectionContextFollowsSelectedHitsAndSurvivesListsWithoutHits)
{
    auto model = makeModel();
    search(*model, u"zzz"_s, {a, b});
    EXPECT_EQ(model->selectionContext(), QList<SearchHit>{a});
    press(*model, QuickBarKey::moveDown);
    EXPECT_EQ(model->selectionContext(), QList<SearchHit>{b});

    // A command list has no hits of its own, so the selection made in the search before it remains
    // what the command acts on.
    model->setQuery(u"> copy path"_s);
    EXPECT_EQ(model->selectionContext(), QList<SearchHit>{b}) << "a command list keeps the chosen hits";
    press(*model, QuickBarKey::submit);
    EXPECT_EQ(handler.calls.first(), (HandlerCall{u"runCommand"_s, {u"file.copy_path"_s, u"-"_s, b.stableID}}));

    // An application leading the new answer is selected: no hit is.
    search(*model, u"rep"_s, {c});
    // The rows are now the reporter application and c. This list does contain hits, but the
    // selected row is not one of them, so the context becomes empty and b is not carried along.
    EXPECT_EQ(model->selection().sortedIndices(), QList<int>{0});
    EXPECT_TRUE(model->selectionContext().isEmpty());
}

TEST_F(QuickBarViewModelTest, CommandsThatCannotRunYetSayWhy)
{
    struct Case {
        QString query;
        Status status;
    };
    // The go command lacks its path and the copy command a selected hit, which a new model does
    // not have.
    const QList<Case> cases{
        {u"> go"_s, Status::message(u"Usage: > go /path/to/folder"_s)},
        {u"> copy path"_s, Status::message(u"Select a search result first, then use this command."_s)},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.query.toStdString());
        auto model = makeModel();
        model->setQuery(testCase.query);
        press(*model, QuickBarKey::submit);
        EXPECT_EQ(model->status(), testCase.status);
    }
    // Neither command reaches the handler, and the bar is not hidden either, so the user can read
    // the message.
    EXPECT_TRUE(handler.calls.isEmpty());
}

TEST_F(QuickBarViewModelTest, ReturnOnAJumpAsksForThePathWhateverRowIsSelected)
{
    struct Case {
        std::optional<QString> answer;
        QList<HandlerCall> calls;
        Status status;
    };
    const QString path = files + u"/nowhere"_s;
    const QList<Case> cases{
        {u"No such folder: "_s + path, {{u"goToPath"_s, {path}}}, Status::error(u"No such folder: "_s + path)},
        {std::nullopt, {{u"goToPath"_s, {path}}, {u"hideQuickBar"_s}}, Status::message(u"Press Return to open "_s + path)},
    };
    for (const Case& testCase : cases) {
        // The handler is shared by the models of both cases, so its record has to be emptied
        // between them.
        handler.calls.clear();
        handler.answer = testCase.answer;
        auto model = makeModel();
        // The slash added at the end is not part of what the handler receives: the path arrives as
        // it was before.
        model->setQuery(u"go:"_s + path + u"/"_s);
        press(*model, QuickBarKey::submit);
        // Only a successful jump hides the bar; after a failure the handler's text is shown as the
        // error.
        EXPECT_EQ(handler.calls, testCase.calls);
        EXPECT_EQ(model->status(), testCase.status);
    }
}

TEST_F(QuickBarViewModelTest, ReturnOnARecentSearchSearchesForItAndKeepsTheBarOpen)
{
    rememberRecentSearch(u"invoice"_s);
    auto model = makeModel();
    // With no folders visited the search may already be the first row, but moving to it by id
    // keeps the test independent of that.
    moveTo(*model, u"recent:invoice"_s);
    press(*model, QuickBarKey::submit);
    EXPECT_EQ(model->query(), u"invoice"_s);
    VOREL_WAIT_UNTIL(engine->requests().size() == 1);
    EXPECT_EQ(engine->requests().first().query, u"invoice"_s);
    // The empty record also rules out hideQuickBar, which is how the bar is known to stay open.
    EXPECT_TRUE(handler.calls.isEmpty());
}

TEST_F(QuickBarViewModelTest, ReturnOnHitsOpensEverySelectedOneAndAFailureKeepsTheBarOpen)
{
    handler.answer = u"Moved or deleted: b.txt. Search again or open the folder."_s;
    auto model = makeModel();
    search(*model, u"txt"_s, {a, b, c});
    // The first row is selected from the start, so extending twice covers all three hits.
    press(*model, QuickBarKey::extendDown, 2);
    press(*model, QuickBarKey::submit);
    // The three hits arrive in one call, and no hideQuickBar follows because the handler returned
    // an error.
    EXPECT_EQ(handler.calls, (QList<HandlerCall>{{u"openSearchHits"_s, {a.stableID, b.stableID, c.stableID}}}));
    EXPECT_EQ(model->status(), Status::error(*handler.answer));
    EXPECT_EQ(model->rows().size(), 3);
    EXPECT_TRUE(storedRecentSearches().isEmpty()) << "a failed open is not remembered";
}

TEST_F(QuickBarViewModelTest, ReturnOnAnApplicationLaunchesItOrOpensTheSelectedHitsWithIt)
{
    auto model = makeModel();
    // The page has no hits, so the reporter application is the only row and is already selected.
    search(*model, u"rep"_s, {});
    press(*model, QuickBarKey::submit);
    EXPECT_EQ(handler.calls, (QList<HandlerCall>{{u"launchApplication"_s, {reporter.url.toLocalFile()}},
                                                 {u"hideQuickBar"_s}}));
    EXPECT_EQ(storedRecentSearches(), QStringList{u"rep"_s});

    handler.calls.clear();
    openWithApps = {calculator, reporter};
    search(*model, u"txt"_s, {a, b});
    press(*model, QuickBarKey::extendDown);
    press(*model, QuickBarKey::toggleActions);
    moveTo(*model, u"cmd:file.open_with"_s);
    press(*model, QuickBarKey::submit);
    EXPECT_EQ(model->mode(), Mode::openWith);
    // Two hits are selected, but the applications are looked up only for the first.
    EXPECT_EQ(openWithAsked, QList<QUrl>{a.fileURL});
    EXPECT_EQ(rowIDs(model->rows()), (QStringList{u"app:"_s + calculator.url.path(), u"app:"_s + reporter.url.path()}));
    EXPECT_EQ(model->status(), Status::message(u"Open “a.txt” with…"_s));
    // The list starts on the calculator, so one step down reaches the reporter.
    press(*model, QuickBarKey::moveDown);
    press(*model, QuickBarKey::submit);
    // Both hits are passed on, although two other lists were shown since they were selected.
    EXPECT_EQ(handler.calls, (QList<HandlerCall>{{u"openItems"_s, {reporter.url.toLocalFile(), a.stableID, b.stableID}},
                                                 {u"hideQuickBar"_s}}));
    EXPECT_EQ(storedRecentSearches(), QStringList{u"rep"_s}) << "opening with an application remembers nothing";
    EXPECT_EQ(model->mode(), Mode::search);

    openWithApps.clear();
    // The earlier rows are back with their hits still selected, so the actions list can be opened
    // again. This time no application is offered and a message takes the place of the list.
    press(*model, QuickBarKey::toggleActions);
    moveTo(*model, u"cmd:file.open_with"_s);
    press(*model, QuickBarKey::submit);
    EXPECT_EQ(model->status(), Status::message(u"No app can open “a.txt”."_s));
}

TEST_F(QuickBarViewModelTest, CtrlKShowsTheActionsForSelectedHitsAndBringsTheRowsBack)
{
    auto model = makeModel();
    search(*model, u"rep"_s, {});
    // Kept by value, so that a changed list would be noticed in the comparison below.
    const QList<Row> noHits = model->rows();
    press(*model, QuickBarKey::toggleActions);
    EXPECT_EQ(model->mode(), Mode::search) << "no hit is selected";
    EXPECT_EQ(model->rows(), noHits);

    // The total of 12 against three hits makes the status distinct, so the check at the end shows
    // that it was restored and not counted anew from the rows.
    search(*model, u"txt"_s, {a, b, c}, 12);
    press(*model, QuickBarKey::moveDown);
    // Moving down selects b alone, and extending from there adds c.
    press(*model, QuickBarKey::extendDown);
    const QList<Row> rows = model->rows();
    const ListSelection selection = model->selection();
    const Status status = model->status();

    press(*model, QuickBarKey::toggleActions);
    EXPECT_EQ(model->mode(), Mode::actions);
    QStringList actions;
    for (const CommandID& id : BuiltinCommands::selectionActionCommands())
        actions.append(u"cmd:"_s + id.rawValue);
    EXPECT_EQ(rowIDs(model->rows()), actions);
    // The expected rows come from the same list the model uses, so the number is checked on its
    // own; otherwise a command lost from that list would go unnoticed.
    EXPECT_EQ(actions.size(), 9);
    for (const QString& id : actions)
        EXPECT_FALSE(id.contains(u"airdrop"_s, Qt::CaseInsensitive));
    EXPECT_EQ(model->status(), Status::message(u"Actions for 2 selected item(s)"_s));
    EXPECT_EQ(model->selectionContext(), (QList<SearchHit>{b, c}));

    // A failing action keeps the list and shows the handler's text.
    handler.answer = u"Could not copy."_s;
    moveTo(*model, u"cmd:file.copy_path"_s);
    press(*model, QuickBarKey::submit);
    EXPECT_EQ(handler.calls, (QList<HandlerCall>{{u"runCommand"_s, {u"file.copy_path"_s, u"-"_s, b.stableID, c.stableID}}}));
    EXPECT_EQ(model->status(), Status::error(u"Could not copy."_s));
    EXPECT_EQ(model->mode(), Mode::actions);
    EXPECT_EQ(rowIDs(model->rows()), actions);

    press(*model, QuickBarKey::toggleActions);
    EXPECT_EQ(model->mode(), Mode::search);
    EXPECT_EQ(model->rows(), rows);
    EXPECT_EQ(model->selection(), selection);
    // The error from the failed action is gone too: what returns is the status saved when the
    // actions list was opened.
    EXPECT_EQ(model->status(), status);
}

TEST_F(QuickBarViewModelTest, EscapeLeavesOpenWithPastTheActionsListThenHidesTheBar)
{
    openWithApps = {calculator};
    auto model = makeModel();
    search(*model, u"txt"_s, {a, b});
    const QList<Row> rows = model->rows();
    press(*model, QuickBarKey::toggleActions);
    moveTo(*model, u"cmd:file.open_with"_s);
    press(*model, QuickBarKey::submit);
    ASSERT_EQ(model->mode(), Mode::openWith);

    // One Escape leads from the applications straight to the hits. Only the next one, with no list
    // left to close, hides the bar.
    press(*model, QuickBarKey::cancel);
    EXPECT_EQ(model->mode(), Mode::search);
    EXPECT_EQ(model->rows(), rows);
    EXPECT_TRUE(handler.calls.isEmpty());

    press(*model, QuickBarKey::cancel);
    EXPECT_EQ(handler.calls, QList<HandlerCall>{{u"hideQuickBar"_s}});
    EXPECT_EQ(model->query(), u"txt"_s);
    EXPECT_EQ(model->rows(), rows) << "the next showing starts where the user left";

    // Typing while the actions list is shown drops it and its saved rows.
    press(*model, QuickBarKey::toggleActions);
    model->setQuery(u"> copy"_s);
    EXPECT_EQ(model->mode(), Mode::search);
    // Had the saved rows survived the typing, this Escape would bring the txt hits back. It finds
    // none, and the command rows stay.
    press(*model, QuickBarKey::cancel);
    EXPECT_EQ(rowIDs(model->rows()).first(), u"cmd:file.copy_path"_s);
}

TEST_F(QuickBarViewModelTest, OpeningRuduzovaWithHitsHandsThemToTheWindow)
{
    std::unique_ptr<RuduzovaWindowController> window;
    // The window is made on the first request and reused afterwards, so both handoffs below reach
    // the same one. The test owns it; the model gets only a plain pointer.
    handler.window = [&] {
        if (!window)
            window = std::make_unique<RuduzovaWindowController>(
                std::make_unique<RuduzovaModel>(QUrl::fromLocalFile(AppPaths::home()), QUrl::fromLocalFile(AppPaths::home())),
                RuduzovaWindowController::ReturnToQuickBar(), RuduzovaWindowController::OnClose());
        return window.get();
    };
    auto model = makeModel();
    search(*model, u"txt"_s, {a, b, c});
    press(*model, QuickBarKey::extendDown);
    press(*model, QuickBarKey::toggleActions);
    moveTo(*model, u"cmd:ruduzova.open"_s);
    press(*model, QuickBarKey::submit);
    // The model handles this command itself when hits are selected: it asks for the window without
    // a place and makes no runCommand call.
    EXPECT_EQ(handler.calls, (QList<HandlerCall>{{u"showRuduzova"_s, {QString()}}, {u"hideQuickBar"_s}}));
    ASSERT_TRUE(window);
    // The handoff carries the query, all hits of the list and the ids of the selected ones, not
    // just the selection.
    const RuduzovaHandoff handoff{u"txt"_s, {a, b, c}, {a.stableID, b.stableID}};
    EXPECT_EQ(window->model().searchContext(), handoff);
    EXPECT_EQ(model->mode(), Mode::search);

    // Ctrl+Return from the actions list hands the rows from before it over.
    window->model().setSearchContext(std::nullopt);
    handler.calls.clear();
    press(*model, QuickBarKey::toggleActions);
    press(*model, QuickBarKey::expand);
    EXPECT_EQ(handler.calls, (QList<HandlerCall>{{u"showRuduzova"_s, {QString()}}, {u"hideQuickBar"_s}}));
    // The window's context was cleared before, so this one comes from the second handoff. It
    // equals the first although the visible rows were commands when the key was pressed.
    EXPECT_EQ(window->model().searchContext(), handoff);
    // The handoff counts as using the search. Doing it twice with the same text leaves one entry.
    EXPECT_EQ(storedRecentSearches(), QStringList{u"txt"_s});

    // Without hits the command goes to the handler like any other.
    handler.calls.clear();
    auto plain = makeModel();
    plain->setQuery(u"> ruduzova"_s);
    press(*plain, QuickBarKey::submit);
    // The new model has no hits to hand over, so the window is not requested through showRuduzova,
    // and the command arrives with no argument and no hits.
    EXPECT_EQ(handler.calls, (QList<HandlerCall>{{u"runCommand"_s, {u"ruduzova.open"_s, u"-"_s}}, {u"hideQuickBar"_s}}));
}

TEST_F(QuickBarViewModelTest, ALinksTextNeverActsOnHitsChosenEarlier)
{
    auto model = makeModel();
    search(*model, u"txt"_s, {a});
    // Text typed by the user keeps the chosen hits in a command list; text from a link drops them,
    // so the command it names has nothing to act on.
    model->setQueryFromLink(u"> move to /srv"_s);
    EXPECT_TRUE(model->selectionContext().isEmpty());
    // The target folder is given, but without a selected hit the command is refused before the
    // handler is called.
    press(*model, QuickBarKey::submit);
    EXPECT_TRUE(handler.calls.isEmpty());
    EXPECT_EQ(model->status(), Status::message(u"Select a search result first, then use this command."_s));
}

TEST_F(QuickBarViewModelTest, WithoutAHandlerKeysChangeNothingOutside)
{
    auto model = makeModel();
    search(*model, u"txt"_s, {a});
    model->setHandler(nullptr);
    // The keys still count as handled without a handler; they just have no effect.
    for (const QuickBarKey key : {QuickBarKey::submit, QuickBarKey::expand, QuickBarKey::cancel})
        EXPECT_TRUE(model->handle(key));
    EXPECT_EQ(model->status(), Status::results(1, 1));

    // A handler that is gone counts as none.
    auto gone = std::make_unique<RecordingHandler>();
    model->setHandler(gone.get());
    // The handler is destroyed without telling the model, which must notice this itself and not
    // call the old pointer.
    gone.reset();
    press(*model, QuickBarKey::submit);
    EXPECT_EQ(model->status(), Status::results(1, 1));
}

} // namespace
