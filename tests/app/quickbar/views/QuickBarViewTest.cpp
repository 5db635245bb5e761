// The quick bar's panel, driven with real key presses and clicks: the rows
// and what each kind shows, the section headers, the footer, the query
// field's keys, and the controller's key filter, placement and hiding.
#include "app/quickbar/views/QuickBarController.h"

#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/platform/SystemBeep.h"
#include "app/quickbar/AppCatalog.h"
#include "app/quickbar/QuickBarActionHandler.h"
#include "app/quickbar/model/QuickBarViewModel.h"
#include "app/quickbar/views/QueryField.h"
#include "app/quickbar/views/QuickBarPanel.h"
#include "app/quickbar/views/QuickBarRowDelegate.h"
#include "app/quickbar/views/QuickBarRowsModel.h"
#include "app/quickbar/views/QuickBarView.h"
#include "app/window/RuduzovaWindowController.h"
#include "core/platform/UserDefaults.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Row = QuickBarViewModel::Row;
using Status = QuickBarViewModel::Status;
using Mode = QuickBarViewModel::Mode;

// Answers every search at once with the hits the test set.
class ImmediateSearch final : public SearchService {
public:
    // There is nothing to cancel: startSearch() has already resumed its result by the time it
    // returns.
    void cancel(const QUuid&) override {}
    IndexHealth health() const override { return {u"Immediate"_s, IndexHealth::State::ready(), 0}; }
    // Takes the same mutex as startSearch(), so the list can be swapped while a search is being
    // started on another thread.
    void setHits(const QList<SearchHit>& hits)
    {
        std::lock_guard lock(mutex_);
        hits_ = hits;
    }

protected:
    // The request is ignored, so nothing is filtered by the typed text: whatever the query, the
    // page holds the whole list and gives its size as the total. A test that types "rep" therefore
    // gets a.txt back too if it was put in the list.
    OneShot<SearchResult> startSearch(const SearchRequest&) override
    {
        std::lock_guard lock(mutex_);
        OneShot<SearchResult> result;
        // Resumed before it is handed back, so a search needs no worker or timer here. The delay a
        // test has to wait out comes from the model, not from this engine.
        result.resume(SearchPage{hits_, hits_.size(), std::nullopt, std::nullopt});
        return result;
    }

private:
    std::mutex mutex_;
    QList<SearchHit> hits_;
};

// Records what the bar asks of the application; answers with `answer`.
class ViewTestHandler final : public QObject, public QuickBarActionHandler {
public:
    // Kept in the order the calls arrive, so a test can check order as well as presence. Nothing
    // empties it between key presses; a test that compares the whole list clears it first.
    QStringList calls;
    // Returned by the actions that go through record(). With no value the action counts as having
    // worked; a text is what the bar then shows as its error, as the footer test does with "No
    // such folder: /nowhere".
    std::optional<QString> answer;

    std::optional<QString> openSearchHits(const QList<SearchHit>&) override { return record(u"open"_s); }
    std::optional<QString> goToPath(const QString&) override { return record(u"goTo"_s); }
    std::optional<QString> runCommand(const CommandDescriptor&, const std::optional<QString>&,
                                      const QList<SearchHit>&) override
    {
        return record(u"run"_s);
    }
    std::optional<QString> launchApplication(const QUrl&) override { return record(u"launch"_s); }
    std::optional<QString> openItems(const QList<SearchHit>&, const QUrl&) override { return record(u"openWith"_s); }
    // Appends by itself, as record() returns a text and this returns a window. The null result
    // means no window was made, so the bar has to cope with that.
    RuduzovaWindowController* showRuduzova(const std::optional<QUrl>&) override
    {
        calls.append(u"showRuduzova"_s);
        return nullptr;
    }
    // Notes the request and hides nothing itself. The key filter test relies on this: it presses
    // Ctrl+Return and then goes on sending keys to the same panel.
    void hideQuickBar() override { calls.append(u"hide"_s); }

private:
    std::optional<QString> record(const QString& call)
    {
        calls.append(call);
        return answer;
    }
};

// The path doubles as the stable ID, so tests can name the selected hits to restore() by
// a.stableID and the like. The status is set by hand, which lets a hit be stale or inaccessible
// without preparing such a file on disk.
SearchHit viewTestHit(const QString& path, IndexStatus status = IndexStatus::current)
{
    SearchHit hit = SearchHit::fromFileURL(QUrl::fromLocalFile(path));
    hit.stableID = path;
    hit.indexStatus = status;
    return hit;
}

// The parent folders are made first, so a path may be several levels deep. A failed ASSERT here
// ends this helper alone; the calling test is marked failed but carries on.
void writeViewTestFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("quick");
}

class QuickBarViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This is a static setting shared by all models in the process, so it is shortened before
        // a model exists and TearDown puts the 80 ms back for other tests.
        QuickBarViewModel::searchDelay = 1ms;
        files = TestHome::makeScratchFolder(u"files"_s);
        apps = TestHome::makeScratchFolder(u"apps"_s);
        // The name matters to the section test: "rep" matches this application, while "report.txt"
        // no longer does.
        reporter = AppEntry(QUrl::fromLocalFile(apps + u"/reporter.desktop"_s), u"Reporter"_s, u"reporter"_s);
        // The scan function reads the reporter member when it runs, so the entry has to be filled
        // in before the refresh is started.
        catalog = std::make_unique<AppCatalog>(AppCatalog::Clock(), [this] { return QList<AppEntry>{reporter}; });
        catalog->refreshIfNeeded();
        // The scan may end after refreshIfNeeded() has returned. Without the wait, a test could
        // search a catalog that has no applications yet.
        VOREL_WAIT_UNTIL(catalog->scannedAt.has_value());
        for (const char* name : {"a.txt", "b.txt", "report.txt"})
            writeViewTestFile(files + u'/' + QLatin1String(name));
        a = viewTestHit(files + u"/a.txt"_s);
        b = viewTestHit(files + u"/b.txt"_s);
        report = viewTestHit(files + u"/report.txt"_s);
        // The hook replaces the sound with a counter. It captures the fixture, so TearDown must
        // clear it before the fixture goes away.
        SystemBeep::setHook([this] { ++beeps; });
    }

    // The controller goes first because it was built on a reference to the model. The model in
    // turn uses the catalog and the handler, which are members and outlive both.
    void TearDown() override
    {
        controller.reset();
        model.reset();
        SystemBeep::setHook({});
        QuickBarViewModel::searchDelay = 80ms;
    }

    // Builds a model whose sources are all under the test's control: no recent files, no
    // applications to open a file with, and favourites read from the member at the time they are
    // asked for. A second call replaces the model, so it must not be made while a controller still
    // refers to the old one.
    QuickBarViewModel& makeModel()
    {
        QuickBarViewModel::Sources sources;
        sources.catalog = catalog.get();
        sources.favorites = [this] { return favorites; };
        sources.recentFiles = [](int) {
            OneShot<QList<QUrl>> answer;
            // Already answered with an empty list, so the home list never waits for recent files
            // and shows none from the machine running the test.
            answer.resume({});
            return answer;
        };
        sources.applicationsToOpen = [](const QUrl&) { return QList<AppEntry>{}; };
        model = std::make_unique<QuickBarViewModel>(engine, sources);
        model->setHandler(&handler);
        return *model;
    }

    // An existing model is kept, so a test may set one up first. What the home list should contain
    // has to be in place before this call, as it may create the model.
    QuickBarController& makeController()
    {
        if (!model)
            makeModel();
        controller = std::make_unique<QuickBarController>(*model);
        return *controller;
    }

    // Shows the bar and makes its panel the active window, which the tests of keys, focus and
    // hiding start from. The wait is checked with EXPECT because ASSERT needs a function returning
    // void; on a failure the test goes on with the panel inactive.
    QuickBarController& shown()
    {
        QuickBarController& bar = makeController();
        bar.show();
        QApplication::setActiveWindow(bar.panel());
        EXPECT_TRUE(QTest::qWaitForWindowActive(bar.panel()));
        return bar;
    }

    // Needs makeController() or shown() to have run, since it goes through the controller without
    // a check.
    QueryField* field() const { return controller->view()->queryField(); }

    // Shared with the model, so the fixture keeps its own handle and can change the hits after the
    // model was built.
    std::shared_ptr<ImmediateSearch> engine = std::make_shared<ImmediateSearch>();
    ViewTestHandler handler;
    std::unique_ptr<AppCatalog> catalog;
    std::unique_ptr<QuickBarViewModel> model;
    std::unique_ptr<QuickBarController> controller;
    QList<SidebarModel::Place> favorites;
    QString files;
    QString apps;
    AppEntry reporter;
    SearchHit a;
    SearchHit b;
    SearchHit report;
    int beeps = 0;
};

// ---- What each row shows

TEST_F(QuickBarViewTest, EachRowKindShowsItsTitleSubtitleTrailingTextAndIcon)
{
    const QString home = QDir::homePath();
    // Neither gone.txt nor locked.txt is ever written. The subtitle's prefix and the fading are
    // expected to follow from the index status alone.
    SearchHit stale = viewTestHit(files + u"/gone.txt"_s, IndexStatus::stale);
    SearchHit locked = viewTestHit(files + u"/locked.txt"_s, IndexStatus::inaccessible);
    SearchHit sized = a;
    sized.byteSize = 2048;
    // The fixed size and time make the trailing text predictable. The expected date is worked out
    // in local time from the same value, so the test holds in any time zone.
    sized.modifiedAt = QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC);
    CommandDescriptor trash{CommandID(u"file.trash"_s), u"Move to Trash"_s, u"Move the selection to the Trash"_s};
    // This flag makes the subtitle name the selected files. newWindow leaves it unset and keeps
    // its own description even with two files in the context.
    trash.requiresSelection = true;
    const CommandDescriptor newWindow{CommandID(u"window.new"_s), u"New Window"_s, u"Open a new window"_s};
    SidebarModel::Place place = SidebarModel::favoritePlace(QUrl::fromLocalFile(home + u"/Documents"_s));
    AppEntry app(QUrl::fromLocalFile(home + u"/.local/share/applications/r.desktop"_s), u"Reporter"_s, u"r"_s);

    // Its modification time is the real one of the scratch folder, so the expected date below is
    // read from the hit and not written out. No size is expected for a folder.
    const SearchHit folderHit = viewTestHit(files);
    // The defaults describe a plain row: no trailing text, not faded, and a picture instead of a
    // symbol. A missing trailing text is different from an empty one, hence the optional.
    struct Case {
        const char* name = nullptr;
        Row row{};
        QList<SearchHit> context{};
        QString title{};
        QString subtitle{};
        std::optional<QString> trailing{};
        bool faded = false;
        QString symbol{};
    };
    const QString dateText = QLocale().toString(sized.modifiedAt->toLocalTime().date(), u"MMM d, yyyy"_s);
    const QString folderDate = QLocale().toString(folderHit.modifiedAt->toLocalTime().date(), u"MMM d, yyyy"_s);
    // The command rows show the rule for the context: with none the description stands, with one
    // hit its file name, and with three the first name and the rest counted, 3 - 1 = "a.txt and 2
    // more".
    const Case cases[] = {
        {"current hit", Row::hitRow(sized), {}, u"a.txt"_s, files, QLocale().formattedDataSize(2048, 1, QLocale::DataSizeSIFormat) + u" · "_s + dateText},
        {"stale hit", Row::hitRow(stale), {}, u"gone.txt"_s, u"Moved or deleted — "_s + files, std::nullopt, true},
        {"inaccessible recent file", Row::recentFileRow(locked), {}, u"locked.txt"_s, u"No permission — "_s + files, std::nullopt, true},
        {"frequent folder", Row::frequentFolderRow(folderHit), {}, QFileInfo(files).fileName(), QFileInfo(files).path(), folderDate},
        {"application", Row::appRow(app), {}, u"Reporter"_s, u"~/.local/share/applications"_s, u"Application"_s},
        {"command without context", Row::commandRow({}, trash), {}, u"Move to Trash"_s, u"Move the selection to the Trash"_s, std::nullopt, false, u"command"_s},
        {"command with one hit", Row::commandRow({}, trash), {a}, u"Move to Trash"_s, u"a.txt"_s, std::nullopt, false, u"command"_s},
        {"command with three hits", Row::commandRow({}, trash), {a, b, report}, u"Move to Trash"_s, u"a.txt and 2 more"_s, std::nullopt, false, u"command"_s},
        {"command needing no selection", Row::commandRow({}, newWindow), {a, b}, u"New Window"_s, u"Open a new window"_s, std::nullopt, false, u"command"_s},
        {"recent search", Row::recentRow(u"invoice"_s), {}, u"invoice"_s, u"Search again"_s, std::nullopt, false, u"clock.arrow.circlepath"_s},
        {"favourite place", Row::placeRow(place), {}, place.name, u"~/Documents"_s},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QuickBarRowsModel::RowContent content = QuickBarRowsModel::content(testCase.row, testCase.context);
        EXPECT_EQ(content.title, testCase.title);
        EXPECT_EQ(content.subtitle, testCase.subtitle);
        EXPECT_EQ(content.trailingText, testCase.trailing);
        EXPECT_EQ(content.faded, testCase.faded);
        EXPECT_EQ(content.symbol, testCase.symbol);
        // A row has either a picture or a named symbol, never both and never neither: the icon
        // must be null exactly when a symbol is expected.
        EXPECT_EQ(content.icon.isNull(), !testCase.symbol.isEmpty());
    }
}

TEST_F(QuickBarViewTest, TheTrailingTextJoinsTheSizeAndDateThatExist)
{
    // At 23:00 UTC the local day is already 1 December east of Greenwich, so a date taken without
    // converting to local time would fail there.
    const QDateTime when(QDate(2025, 11, 30), QTime(23, 0), Qt::UTC);
    const QString size = QLocale().formattedDataSize(1500000, 1, QLocale::DataSizeSIFormat);
    const QString date = QLocale().toString(when.toLocalTime().date(), u"MMM d, yyyy"_s);
    struct Case {
        std::optional<qint64> size{};
        std::optional<QDateTime> date{};
        std::optional<QString> expected{};
    };
    // The separator belongs between two parts that exist. With one part missing the other stands
    // alone, and with both missing there is no text at all, not an empty one.
    const Case cases[] = {
        {1500000, when, size + u" · "_s + date},
        {1500000, std::nullopt, size},
        {std::nullopt, when, date},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& testCase : cases) {
        SearchHit hit = a;
        hit.byteSize = testCase.size;
        hit.modifiedAt = testCase.date;
        EXPECT_EQ(QuickBarRowsModel::sizeAndDate(hit), testCase.expected);
    }
}

TEST_F(QuickBarViewTest, TheRowDelegateFadesIconsAndElidesLongSubtitlesAtTheHead)
{
    // Long enough not to fit beside the icon and the trailing text in a row 680 wide, so the
    // subtitle has to be shortened.
    const QString deep = files + u"/a-rather-long-folder-name/and-another-long-one/and-a-third-long-folder"_s +
                         u"/with-still-more-levels-below-it/the-end-of-the-path"_s;
    writeViewTestFile(deep + u"/deep.txt"_s);
    QuickBarController& bar = makeController();
    // restore() puts the query, the hits and the selected IDs in directly, so there is no search
    // to wait for. The hits keep this order, which makes row 0 the deep file and row 1 the stale
    // one.
    model->restore(u"txt"_s, {viewTestHit(deep + u"/deep.txt"_s), viewTestHit(files + u"/gone.txt"_s, IndexStatus::stale)}, {});
    QListView* list = bar.view()->list();
    ASSERT_EQ(list->model()->rowCount(), 2);

    const QRect rect(0, 0, 680, QuickBarRowDelegate::rowHeight());
    // The layout is computed without painting, so positions and the shortened text can be checked
    // as plain values.
    const auto deepLayout = QuickBarRowDelegate::layout(rect, list->model()->index(0, 0));
    EXPECT_TRUE(deepLayout.header.isEmpty()) << "a search without applications has no headers";
    // Cutting at the head keeps the nearest folders readable, which are what tells two files with
    // the same name apart.
    EXPECT_TRUE(deepLayout.shownSubtitle.startsWith(u"…"_s)) << deepLayout.shownSubtitle.toStdString();
    EXPECT_TRUE(deepLayout.shownSubtitle.endsWith(u"/the-end-of-the-path"_s)) << deepLayout.shownSubtitle.toStdString();
    EXPECT_EQ(deepLayout.iconOpacity, 1.0);
    EXPECT_EQ(deepLayout.icon.size(), QSize(28, 28));
    // The highlight is inset 6 pixels on the left and right and not at the top or bottom, so it is
    // 668 wide in this 680 wide row and neighbouring selected rows touch.
    EXPECT_EQ(deepLayout.highlight, rect.adjusted(6, 0, -6, 0));
    EXPECT_FALSE(deepLayout.trailing.isEmpty());
    EXPECT_LT(deepLayout.title.right(), deepLayout.trailing.left());

    // The second file does not exist, so it has no size or date to show and its icon is drawn at
    // 0.4 opacity.
    const auto staleLayout = QuickBarRowDelegate::layout(rect, list->model()->index(1, 0));
    EXPECT_EQ(staleLayout.iconOpacity, 0.4);
    EXPECT_TRUE(staleLayout.trailing.isEmpty());
}

// ---- Sections, header symbol and footer

TEST_F(QuickBarViewTest, TheHomeListShowsOneHeaderAboveEachKindFourPixelsAboveTheFirstTenAboveTheOthers)
{
    const QString favourite = TestHome::makeScratchFolder(u"fav"_s);
    favorites.append(SidebarModel::favoritePlace(QUrl::fromLocalFile(favourite)));
    const QString frequent = TestHome::makeScratchFolder(u"freq"_s);
    // Three visits are recorded so that the folder counts as frequent in the home list.
    for (int visit = 0; visit < 3; ++visit)
        AppCatalog::recordFolderVisit(QUrl::fromLocalFile(frequent));
    // Two searches but one expected header: the title role is filled for the first row of a
    // section and empty for the rows after it.
    UserDefaults::standard().setStringList(QString::fromLatin1(QuickBarViewModel::recentSearchesKey), {u"s1"_s, u"s2"_s});
    QuickBarController& bar = makeController();
    ASSERT_TRUE(model->showsHome());
    QAbstractItemModel* rows = bar.view()->list()->model();

    QStringList titles;
    QList<int> gaps;
    for (int i = 0; i < rows->rowCount(); ++i) {
        const QModelIndex index = rows->index(i, 0);
        const QString title = rows->data(index, QuickBarRowsModel::sectionTitleRole).toString();
        if (title.isEmpty())
            continue;
        titles.append(title);
        // The row starts at y = 100, not 0, so a layout that forgot the rectangle's own position
        // would give wrong gaps. Subtracting 100 leaves the space between the row's top and its
        // header.
        const auto layout = QuickBarRowDelegate::layout(QRect(0, 100, 680, 200), index);
        gaps.append(layout.header.top() - 100);
        // The list reserves the height from sizeHint() while the layout places the parts. If the
        // two disagreed, a header would overlap its row or leave a hole.
        EXPECT_EQ(QuickBarRowDelegate::headerHeight(index) + QuickBarRowDelegate::rowHeight(),
                  bar.view()->list()->itemDelegate()->sizeHint(QStyleOptionViewItem(), index).height());
    }
    EXPECT_EQ(titles, (QStringList{u"Frequent Folders"_s, u"Recent Searches"_s, u"Favorites"_s, u"Suggested Commands"_s}));
    EXPECT_EQ(gaps, (QList<int>{4, 10, 10, 10}));
}

TEST_F(QuickBarViewTest, SearchResultsAreDividedOnlyWhenApplicationsComeFirst)
{
    // The engine returns both hits for any text, so after "rep" the rows are the application,
    // report.txt and a.txt. The third has an empty title because "Files" was already shown above
    // it.
    engine->setHits({report, a});
    QuickBarController& bar = shown();
    QTest::keyClicks(field(), u"rep"_s);
    VOREL_WAIT_UNTIL(model->status().kind == Status::Kind::results);
    QAbstractItemModel* rows = bar.view()->list()->model();
    QStringList titles;
    for (int i = 0; i < rows->rowCount(); ++i)
        titles.append(rows->data(rows->index(i, 0), QuickBarRowsModel::sectionTitleRole).toString());
    EXPECT_EQ(titles, (QStringList{u"Applications"_s, u"Files"_s, {}}));

    QTest::keyClicks(field(), u"ort.txt"_s); // no application matches any more
    // The status may still be the results of "rep" at this moment, so waiting for it alone could
    // end too early. The first row being a hit shows that the application row has gone.
    VOREL_WAIT_UNTIL(model->status().kind == Status::Kind::results && model->rows().first().kind == Row::Kind::hit);
    for (int i = 0; i < rows->rowCount(); ++i)
        EXPECT_TRUE(rows->data(rows->index(i, 0), QuickBarRowsModel::sectionTitleRole).toString().isEmpty());
}

TEST_F(QuickBarViewTest, TheHeaderSymbolFollowsTheModeAndTheQuery)
{
    QuickBarController& bar = shown();
    struct Case {
        QString typed{};
        QString symbol{};
    };
    // The rows run on one field in sequence, so each case also checks that the symbol changes back
    // from the one before. The last returns from the folder to the magnifying glass.
    const Case cases[] = {
        {u""_s, u"magnifyingglass"_s},
        {u"> new"_s, u"chevron.right.square"_s},
        {u"go:/tmp"_s, u"folder"_s},
        {u"report"_s, u"magnifyingglass"_s},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.typed.toStdString());
        // Selecting everything and pressing Backspace empties the field through real key presses,
        // so the model hears of it as it would from a user.
        field()->selectAll();
        QTest::keyClick(field(), Qt::Key_Backspace);
        QTest::keyClicks(field(), testCase.typed);
        // Read straight after typing, with no wait: the symbol follows the text and not the
        // arrival of results.
        EXPECT_EQ(bar.view()->modeSymbolName(), testCase.symbol);
        EXPECT_FALSE(bar.view()->modeIcon()->pixmap().isNull());
    }
    // Both hits are selected, so Ctrl+K opens the actions for the two of them and the status
    // counts 2.
    model->restore(u"txt"_s, {a, b}, {a.stableID, b.stableID});
    QTest::keyClick(field(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(model->mode(), Mode::actions);
    EXPECT_EQ(bar.view()->modeSymbolName(), u"bolt.fill"_s);
    EXPECT_EQ(bar.view()->statusLabel()->text(), u"Actions for 2 selected item(s)"_s);
}

TEST_F(QuickBarViewTest, ACommandSearchWithoutAMatchSaysSo)
{
    QuickBarController& bar = shown();
    struct Case {
        QString typed{};
        bool matches = true;
    };
    // A bare ">" has no search text yet and must list commands rather than report that nothing
    // matches.
    const Case cases[] = {
        {u"> new"_s, true},
        {u"> qxzqxz"_s, false},
        {u">"_s, true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.typed.toStdString());
        field()->selectAll();
        QTest::keyClick(field(), Qt::Key_Backspace);
        QTest::keyClicks(field(), testCase.typed);
        // Checked without a wait, so commands have to be matched as the text changes, not after
        // the search delay.
        EXPECT_EQ(model->rows().isEmpty(), !testCase.matches);
        EXPECT_EQ(bar.view()->statusLabel()->text(), testCase.matches ? QString() : u"No matches"_s);
    }
}

TEST_F(QuickBarViewTest, TheFooterSaysTheStatusWithErrorsInRed)
{
    QuickBarController& bar = makeController();
    const bool dark = RuduzovaPalette::drawsDark();
    // The red differs between light and dark looks, so it is resolved for the one drawn now and
    // compared with the label's real colour.
    const QColor red = PaletteColor::system(PaletteColor::Role::red).resolved(dark);
    struct Case {
        Status status{};
        QString text{};
    };
    // The total decides the wording: 50 shown of 120 names both numbers, while 7 of 7 gives a
    // plain count. Idle has an empty text, which keeps the footer blank.
    const Case cases[] = {
        {Status::results(50, 120), u"Showing 50 of 120"_s},
        {Status::results(7, 7), u"7 results"_s},
        {Status::indexing(300), u"Indexing… 300 items so far. Results may be incomplete."_s},
        {Status::message(u"Type a path"_s), u"Type a path"_s},
        {Status::error(u"No such folder: /x"_s), u"No such folder: /x"_s},
        {Status::idle(), u""_s},
        {Status::searching(), u"Searching…"_s},
        {Status::noMatches(), u"No matches"_s},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(QuickBarRowsModel::statusText(testCase.status), testCase.text);

    // Through the model: an error from the handler shows in red, a later status does not.
    handler.answer = u"No such folder: /nowhere"_s;
    bar.show();
    QTest::keyClicks(field(), u"go:/nowhere"_s);
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(bar.view()->statusLabel()->text(), u"No such folder: /nowhere"_s);
    EXPECT_EQ(bar.view()->statusLabel()->palette().color(QPalette::WindowText), red);
    EXPECT_TRUE(bar.isPanelVisible());
    // Editing the query replaces the error, and the colour has to go with it; otherwise the next
    // ordinary status would look like a failure.
    QTest::keyClick(field(), Qt::Key_Backspace);
    EXPECT_NE(bar.view()->statusLabel()->palette().color(QPalette::WindowText), red);
    EXPECT_EQ(bar.view()->hintsLabel()->text(), u"↩ Open   Ctrl+↩ Ruduzova   Ctrl+K Actions   Ctrl+Y Quick Look"_s);
}

// ---- The query field

TEST_F(QuickBarViewTest, TheFieldTurnsNavigationKeysIntoQuickBarKeysUnlessAnInputMethodComposes)
{
    // A field on its own, without controller or model, which hides the fixture's field() inside
    // this test. The callbacks below stand in for the view.
    auto* field = new QueryField(u"placeholder"_s);
    std::unique_ptr<QueryField> owner(field);
    QList<QuickBarKey> received;
    // What the key callback returns: true means the key was used and the field must not act on it,
    // false leaves it to the field.
    bool answer = true;
    field->onKey = [&](QuickBarKey key) {
        received.append(key);
        return answer;
    };
    QStringList edited;
    field->onTextEdited = [&](const QString& text) { edited.append(text); };
    field->show();
    field->setFocus();

    struct Case {
        Qt::Key key = Qt::Key_unknown;
        Qt::KeyboardModifiers modifiers{};
        std::optional<QuickBarKey> expected{};
    };
    // Enter on the number pad arrives with the keypad modifier and still has to submit.
    // Ctrl+Return, Alt+Up and a plain Left are not turned into quick bar keys, so the callback
    // must not hear of them.
    const Case cases[] = {
        {Qt::Key_Up, Qt::NoModifier, QuickBarKey::moveUp},
        {Qt::Key_Down, Qt::NoModifier, QuickBarKey::moveDown},
        {Qt::Key_Up, Qt::ShiftModifier, QuickBarKey::extendUp},
        {Qt::Key_Down, Qt::ShiftModifier, QuickBarKey::extendDown},
        {Qt::Key_Return, Qt::NoModifier, QuickBarKey::submit},
        {Qt::Key_Enter, Qt::KeypadModifier, QuickBarKey::submit},
        {Qt::Key_Escape, Qt::NoModifier, QuickBarKey::cancel},
        {Qt::Key_Return, Qt::ControlModifier, std::nullopt},
        {Qt::Key_Up, Qt::AltModifier, std::nullopt},
        {Qt::Key_Left, Qt::NoModifier, std::nullopt},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(QKeySequence(testCase.key | testCase.modifiers).toString().toStdString());
        received.clear();
        QTest::keyClick(field, testCase.key, testCase.modifiers);
        EXPECT_EQ(received, testCase.expected ? QList<QuickBarKey>{*testCase.expected} : QList<QuickBarKey>{});
    }

    // A key the handler leaves is the field's as usual.
    answer = false;
    int returns = 0;
    // returnPressed comes from QLineEdit itself, so one signal shows that the refused Return went
    // on to the normal handling.
    QObject::connect(field, &QLineEdit::returnPressed, [&] { ++returns; });
    QTest::keyClicks(field, u"ab"_s);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(returns, 1);
    EXPECT_EQ(edited, (QStringList{u"a"_s, u"ab"_s}));

    // While composing, the keys are the input method's and the model's text waits.
    answer = true;
    received.clear();
    // The first argument is the text being composed. It is displayed but is not part of text(),
    // which is why the field still reads "ab" below.
    QInputMethodEvent compose(u"ka"_s, {});
    QApplication::sendEvent(field, &compose);
    ASSERT_TRUE(field->isComposing());
    for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Return, Qt::Key_Escape})
        QTest::keyClick(field, key);
    EXPECT_TRUE(received.isEmpty());
    // Replacing the text now would disturb the composition, so the call must leave the field as it
    // is.
    field->setModelText(u"from the model"_s);
    EXPECT_EQ(field->text(), u"ab"_s);
    // An event with no composing text ends the composition, and its commit string goes in at the
    // cursor: "ab" becomes "abか". The text refused above does not turn up afterwards; it has to be
    // set again.
    QInputMethodEvent commit;
    commit.setCommitString(u"か"_s);
    QApplication::sendEvent(field, &commit);
    EXPECT_FALSE(field->isComposing());
    EXPECT_EQ(field->text(), u"abか"_s);
    field->setModelText(u"from the model"_s);
    EXPECT_EQ(field->text(), u"from the model"_s);
    // Navigation keys go to the callback again once composing has ended.
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(received, QList<QuickBarKey>{QuickBarKey::moveUp});
}

TEST_F(QuickBarViewTest, TypedTextReachesTheQueryAndTheModelsTextShowsInTheField)
{
    QuickBarController& bar = shown();
    QTest::keyClicks(field(), u"go:/tm"_s);
    EXPECT_EQ(model->query(), u"go:/tm"_s);
    // The other direction: a query set on the model has to appear in the field without being
    // typed.
    model->setQuery(u"invoice"_s);
    EXPECT_EQ(field()->text(), u"invoice"_s);
    // Showing again selects the text, so typing replaces it.
    bar.show();
    QTest::keyClicks(field(), u"x"_s);
    EXPECT_EQ(model->query(), u"x"_s);
}

TEST_F(QuickBarViewTest, ArrowsMoveTheHighlightAndScrollTheCursorRowIntoSightAndAClickSelectsOneRow)
{
    QList<SearchHit> hits;
    for (int i = 0; i < 30; ++i) {
        // The number is padded to two digits, giving f00.txt to f29.txt. Thirty rows are more than
        // the panel can show at once, which the scrolling check needs.
        const QString path = files + u"/many/f%1.txt"_s.arg(i, 2, 10, QChar(u'0'));
        writeViewTestFile(path);
        hits.append(viewTestHit(path));
    }
    QuickBarController& bar = shown();
    model->restore(u"f"_s, hits, {});
    QListView* list = bar.view()->list();
    // Lets the list lay out its new rows and scroll range before their positions are read.
    QApplication::processEvents();
    const QModelIndex last = list->model()->index(29, 0);
    // Makes sure the last row starts out of sight; otherwise the check after the key presses would
    // prove nothing.
    EXPECT_FALSE(list->viewport()->rect().contains(list->visualRect(last)));
    for (int i = 0; i < 29; ++i)
        QTest::keyClick(field(), Qt::Key_Down);
    // The cursor starts on row 0, so 29 presses end on row 29, the last one.
    EXPECT_EQ(model->selection().cursor, 29);
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(last)));
    EXPECT_TRUE(list->model()->data(last, QuickBarRowsModel::selectedRole).toBool());

    // Shift keeps row 29 as the fixed end and moves the cursor to 28, so both are selected.
    QTest::keyClick(field(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(model->selection().sortedIndices(), (QList<int>{28, 29}));
    // Row 27 lies just above the selection and is in sight, so the click lands on it. A plain
    // click drops rows 28 and 29 instead of adding to them.
    const QModelIndex clicked = list->model()->index(27, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(clicked).center());
    EXPECT_EQ(model->selection().sortedIndices(), QList<int>{27});
    EXPECT_TRUE(field()->hasFocus()) << "the field keeps the keys after a click";
}

// ---- The controller

TEST_F(QuickBarViewTest, ThePanelIsOneFramelessToolWindowPlacedOnTheScreenUnderThePointer)
{
    struct Case {
        QRect available{};
        QPoint origin{};
    };
    // The panel is centred across: (1280 - 680) / 2 = 300. The expected tops fit 22% of the
    // height, rounded down: 800 gives 176, 1056 gives 232 and 768 gives 168. The offsets are added
    // to the monitor's own origin, which may be negative for one left of the primary.
    const Case cases[] = {
        {{0, 0, 1280, 800}, {300, 176}},
        {{1280, 24, 1920, 1056}, {1280 + 960 - 340, 24 + 232}},
        {{-1024, 0, 1024, 768}, {-1024 + 512 - 340, 168}},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(QuickBarController::panelOrigin(testCase.available, QSize(680, 440)), testCase.origin);

    QuickBarController& bar = makeController();
    EXPECT_FALSE(bar.isPanelVisible());
    EXPECT_TRUE(bar.panel()->windowFlags().testFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
    EXPECT_EQ(bar.panel()->size(), QSize(680, 440));
    QScreen* screen = QGuiApplication::primaryScreen();
    // show() picks the screen under the pointer, so the pointer is put on a known one first.
    QCursor::setPos(screen->geometry().center());
    bar.show();
    // The available area leaves out task bars and docks, so it is used here and not the full
    // screen geometry.
    EXPECT_EQ(bar.panel()->pos(), QuickBarController::panelOrigin(screen->availableGeometry(), QSize(680, 440)));
    EXPECT_TRUE(bar.isPanelVisible());
    // focusWidget() tells which child would get the keys even if the panel has not become active
    // yet, so no wait is needed.
    EXPECT_EQ(bar.panel()->focusWidget(), field());
}

TEST_F(QuickBarViewTest, TheKeyFilterTakesCtrlShortcutsOfThePanelOnlyWhileItShows)
{
    // An application-wide Ctrl+K as the menu bar has; it must not fire in the panel.
    QMainWindow other;
    int otherCtrlK = 0;
    auto* action = new QAction(&other);
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    // With this context the shortcut works whichever window of the application is active, so the
    // panel's filter has to take the key before it gets that far.
    action->setShortcutContext(Qt::ApplicationShortcut);
    // A shortcut takes effect once its action belongs to a widget; without this line the count
    // would stay 0 and prove nothing.
    other.addAction(action);
    QObject::connect(action, &QAction::triggered, [&] { ++otherCtrlK; });
    other.show();

    QuickBarController& bar = shown();
    bar.show(); // a second show keeps the one filter: Ctrl+K toggles once
    EXPECT_TRUE(bar.hasKeyMonitor());
    model->restore(u"txt"_s, {a, b}, {a.stableID});

    struct Case {
        Qt::Key key = Qt::Key_unknown;
        Qt::KeyboardModifiers modifiers{};
        Mode mode = Mode::search;
        QStringList calls{};
    };
    // The cases build on each other: the first Ctrl+K opens the actions and the second leaves
    // them. With two filters installed one press would toggle twice and the first case would end
    // in search mode. Ctrl+Shift+K must change nothing, and Ctrl with either Enter key asks for a
    // window and then for hiding.
    const Case cases[] = {
        {Qt::Key_K, Qt::ControlModifier, Mode::actions},
        {Qt::Key_K, Qt::ControlModifier, Mode::search},
        {Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, Mode::search},
        {Qt::Key_Return, Qt::ControlModifier, Mode::search, {u"showRuduzova"_s, u"hide"_s}},
        {Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, Mode::search, {u"showRuduzova"_s, u"hide"_s}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(QKeySequence(testCase.key | testCase.modifiers).toString().toStdString());
        // Emptied for each case, since the whole list is compared and calls from the case before
        // would remain in it.
        handler.calls.clear();
        QTest::keyClick(field(), testCase.key, testCase.modifiers);
        EXPECT_EQ(model->mode(), testCase.mode);
        EXPECT_EQ(handler.calls, testCase.calls);
    }
    EXPECT_EQ(otherCtrlK, 0);
    EXPECT_EQ(model->query(), u"txt"_s) << "no shortcut typed a letter";

    // Hidden, the filter is gone: Ctrl+K in another window is that window's.
    bar.removeKeyMonitor();
    // The handler here does not hide the panel when asked, so the test removes the filter and
    // takes the panel down itself.
    bar.orderOut();
    EXPECT_FALSE(bar.hasKeyMonitor());
    bar.removeKeyMonitor(); // with none installed nothing happens
    QApplication::setActiveWindow(&other);
    // Activation can arrive later than the call. The key is sent after it, so the shortcut is
    // looked up with the other window active.
    VOREL_WAIT_UNTIL(QApplication::activeWindow() == &other);
    QTest::keyClick(&other, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(otherCtrlK, 1);
    EXPECT_EQ(model->mode(), Mode::search);
}

TEST_F(QuickBarViewTest, CtrlYPreviewsTheSelectedFilesThatExistAndBeepsWhenNoneDoes)
{
    QuickBarController& bar = shown();
    // The missing file sits between two that exist, so the check below shows that it is skipped
    // and that the others keep their order.
    const SearchHit gone = viewTestHit(files + u"/gone.txt"_s, IndexStatus::stale);
    model->restore(u"txt"_s, {a, gone, b}, {a.stableID, gone.stableID, b.stableID});
    QTest::keyClick(field(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(bar.previewURLs(), (QList<QUrl>{a.fileURL, b.fileURL}));
    // Asserted because the rest of the test works on the shared preview.
    ASSERT_TRUE(PreviewPanel::sharedExists());
    PreviewPanel* preview = PreviewPanel::shared();
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->itemCount(), 2);
    EXPECT_EQ(preview->currentURL(), a.fileURL);

    // The preview takes the activation; the quick bar stays.
    QApplication::setActiveWindow(preview);
    VOREL_WAIT_UNTIL(QApplication::activeWindow() == preview);
    EXPECT_TRUE(bar.isPanelVisible());
    EXPECT_TRUE(bar.hasKeyMonitor());
    // Closing it hands the activation back.
    preview->close();
    VOREL_WAIT_UNTIL(QApplication::activeWindow() == bar.panel());

    QTest::keyClick(field(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(preview->isVisible());
    // The preview may have taken the activation when it opened. The panel gets it back first, so
    // the second press comes from the quick bar again.
    QApplication::setActiveWindow(bar.panel());
    QTest::keyClick(field(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_FALSE(preview->isVisible()) << "pressed again, it closes the preview";

    // With just the missing file selected there is nothing to preview. A count of exactly one beep
    // also shows that the earlier presses made none.
    model->restore(u"txt"_s, {gone}, {gone.stableID});
    QTest::keyClick(field(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(bar.previewURLs().isEmpty());
    EXPECT_FALSE(preview->isVisible());
}

TEST_F(QuickBarViewTest, LosingTheActivationHidesThePanelAndRemovesTheFilter)
{
    QuickBarController& bar = shown();
    // An ordinary window, unlike the preview in the test above, for which the panel stays up.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    // The panel may hide a little after the activation changes, so this is waited for. The filter
    // is checked right afterwards, as it has to be gone once the panel is.
    VOREL_WAIT_UNTIL(!bar.isPanelVisible());
    EXPECT_FALSE(bar.hasKeyMonitor());
}

} // namespace
