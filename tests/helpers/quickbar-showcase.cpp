// The quick-bar panel in one state, for screenshots of the looks:
//   vorel-quickbar-showcase LOOK SUBJECT
// LOOK is a look's raw value (windowsXP, macOS ...); SUBJECT is one of
// home (the home list under its headers), search (applications, then
// files), actions (the actions for two selected files) and error (an error
// line in the footer). The panel shows on the screen under the pointer,
// activated, as the hot key would show it. Runs with its own HOME (TestHome).
#include "app/explorer/RuduzovaPreferences.h"
#include "app/looks/RuduzovaStyle.h"
#include "app/quickbar/AppCatalog.h"
#include "app/quickbar/QuickBarActionHandler.h"
#include "app/quickbar/model/QuickBarViewModel.h"
#include "app/quickbar/views/QueryField.h"
#include "app/quickbar/views/QuickBarController.h"
#include "app/quickbar/views/QuickBarPanel.h"
#include "app/quickbar/views/QuickBarView.h"
#include "app/sidebar/SidebarModel.h"
#include "core/platform/UserDefaults.h"
#include "core/search/SearchService.h"

#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Answers every search with the showcase's files.
class ShowcaseSearch final : public SearchService {
public:
    explicit ShowcaseSearch(QList<SearchHit> hits) : hits_(std::move(hits)) {}
    // Nothing to cancel: startSearch() has its answer ready before it returns.
    void cancel(const QUuid&) override {}
    IndexHealth health() const override { return {u"Showcase"_s, IndexHealth::State::ready(), 0}; }

protected:
    // Ignores the request, so each query gets the same files whether or not their names match. The
    // result is resumed before it is handed back, so no later event is needed to complete it.
    OneShot<SearchResult> startSearch(const SearchRequest&) override
    {
        OneShot<SearchResult> result;
        // With the four files from main() the second value is 4 + 37 = 41, more than the hits on
        // the page.
        result.resume(SearchPage{hits_, hits_.size() + 37, std::nullopt, std::nullopt});
        return result;
    }

private:
    QList<SearchHit> hits_;
};

// Carries out nothing, so keys pressed in the panel start no application and open no window. Each
// action reports no error except goToPath(), which the error subject depends on.
class ShowcaseHandler final : public QObject, public QuickBarActionHandler {
public:
    std::optional<QString> openSearchHits(const QList<SearchHit>&) override { return std::nullopt; }
    // Fails for each path without looking at the disk, so the message doesn't depend on the
    // machine.
    std::optional<QString> goToPath(const QString& path) override
    {
        return u"No such folder: %1"_s.arg(path);
    }
    std::optional<QString> runCommand(const CommandDescriptor&, const std::optional<QString>&,
                                      const QList<SearchHit>&) override
    {
        return std::nullopt;
    }
    std::optional<QString> launchApplication(const QUrl&) override { return std::nullopt; }
    std::optional<QString> openItems(const QList<SearchHit>&, const QUrl&) override { return std::nullopt; }
    RuduzovaWindowController* showRuduzova(const std::optional<QUrl>&) override { return nullptr; }
    void hideQuickBar() override {}
};

// Creates the parent folders and fills the file with the given number of bytes. The path comes
// back even if the file couldn't be opened, which lets callers nest the call inside
// fromLocalFile().
QString showcaseFile(const QString& path, qsizetype bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(bytes, 'x'));
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    TestHome::install();
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // Set before the panel is built; a look that fromString() doesn't know falls back to macOS.
    RuduzovaPreferences::shared().setStyle(RuduzovaStyle::fromString(arguments.value(1)).value_or(RuduzovaStyle::macOS));
    const QString subject = arguments.value(2, u"home"_s);

    const QString home = TestHome::path();
    const QString documents = home + u"/Documents"_s;
    QList<SearchHit> hits;
    // The files differ in depth, from directly in Documents to six folders down, so the rows show
    // both short and long paths.
    for (const auto& [name, size] : {std::pair{u"Projects/Reports/2025/Quarterly report.pdf"_s, 182000},
                                     std::pair{u"Reports/Annual report draft.odt"_s, 48200},
                                     std::pair{u"Archive/Old/Very/Deep/Folder/Structure/report-notes.txt"_s, 912},
                                     std::pair{u"report.csv"_s, 5400}}) {
        SearchHit hit = SearchHit::fromFileURL(QUrl::fromLocalFile(showcaseFile(documents + u'/' + name, size)));
        // The local path differs for each of the four files, so it serves as a distinct
        // identifier.
        hit.stableID = hit.fileURL.toLocalFile();
        hits.append(hit);
    }
    // Applications the catalogue finds for "rep".
    const QString apps = home + u"/.local/share/applications"_s;
    // The desktop files hold just filler bytes; name and identifier are given to the entry
    // directly.
    const AppEntry reporter(QUrl::fromLocalFile(showcaseFile(apps + u"/reporter.desktop"_s, 10)), u"Reporter"_s, u"reporter"_s);
    const AppEntry repair(QUrl::fromLocalFile(showcaseFile(apps + u"/disk-repair.desktop"_s, 10)), u"Disk Repair"_s, u"disk-repair"_s);
    // The lister replaces a scan of the machine's own applications, so the rows are the same
    // everywhere. It captures both entries by reference, so they must outlive the catalogue.
    AppCatalog catalog(AppCatalog::Clock(), [&] { return QList<AppEntry>{reporter, repair}; });
    // The scan has to be finished before keys are typed, or the application rows could be missing.
    catalog.refreshIfNeeded();
    (void)QTest::qWaitFor([&] { return catalog.scannedAt.has_value(); }, vorelWaitMilliseconds(10000));

    // The home list's sources.
    // Few enough of each that all four headers fit in the panel.
    for (const QString& folder : {u"Projects"_s, u"Reports"_s}) {
        // Both folders exist already, created as parents of the files above. Four visits are
        // recorded for each, before the model is built.
        for (int visit = 0; visit < 4; ++visit)
            AppCatalog::recordFolderVisit(QUrl::fromLocalFile(documents + u'/' + folder));
    }
    UserDefaults::standard().setStringList(QString::fromLatin1(QuickBarViewModel::recentSearchesKey),
                                           {u"invoice"_s});
    QuickBarViewModel::Sources sources;
    sources.catalog = &catalog;
    // Captures the home path by value, so the closure holds its own copy for as long as the model
    // keeps it.
    sources.favorites = [home] {
        QList<SidebarModel::Place> places;
        for (const QString& folder : {u"Documents"_s}) {
            QDir().mkpath(home + u'/' + folder);
            places.append(SidebarModel::favoritePlace(QUrl::fromLocalFile(home + u'/' + folder)));
        }
        return places;
    };
    // An answer that is ready at once and empty, whatever number is asked for.
    sources.recentFiles = [](int) {
        OneShot<QList<QUrl>> answer;
        answer.resume({});
        return answer;
    };
    // Declared before the model and the controller, so it is destroyed after them and the pointer
    // given to setHandler() stays valid.
    ShowcaseHandler handler;
    QuickBarViewModel model(std::make_shared<ShowcaseSearch>(hits), sources);
    model.setHandler(&handler);
    QuickBarController bar(model);
    bar.show();
    // The keys below go straight to this field as events inside the process, not through the
    // display. The home subject sends none and keeps the list as it opened.
    QueryField* field = bar.view()->queryField();

    if (subject == u"search"_s) {
        // "rep" matches both Reporter and Disk Repair. The wait matters because the arrow keys
        // need the rows in place.
        QTest::keyClicks(field, u"rep"_s);
        (void)QTest::qWaitFor([&] { return model.status().kind == QuickBarViewModel::Status::Kind::results; }, vorelWaitMilliseconds(5000));
        // Two steps from the first row pass the two applications and reach the first file.
        QTest::keyClick(field, Qt::Key_Down);
        QTest::keyClick(field, Qt::Key_Down);
    } else if (subject == u"actions"_s) {
        // "report" matches Reporter but not Disk Repair, so just one application stands before the
        // files.
        QTest::keyClicks(field, u"report"_s);
        (void)QTest::qWaitFor([&] { return model.status().kind == QuickBarViewModel::Status::Kind::results; }, vorelWaitMilliseconds(5000));
        // Past the "Reporter" application to the first file, and the next.
        QTest::keyClick(field, Qt::Key_Down);
        // Shift keeps the first file selected while adding the second, so Ctrl+K opens the actions
        // for two files.
        QTest::keyClick(field, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
    } else if (subject == u"error"_s) {
        // Return leads to the handler's goToPath(), whose message becomes the error line.
        QTest::keyClicks(field, u"go:/nowhere/at/all"_s);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Set after the keys, so a tool that finds the window by this title gets the panel in its
    // requested state.
    bar.panel()->setWindowTitle(u"Showcase "_s + subject);
    return app.exec();
}
