/*
 * Drives the search controls of a pane and checks them against the model they edit. The condition
 * editor reaches its filter through a read and a write function, so a local variable can stand
 * behind it; the scope bar, context bar and search field work on a pane or window model made by
 * makeWindow(). Changes are tried in both directions: a click or typed text must reach the model,
 * and a model change must reach the widgets. Bars exist just while the model has something for
 * them to show, so a pointer to one is valid for that time alone.
 */
#include "app/window/SearchBars.h"

#include "tests/app/explorer/WindowFixture.h"

#include "app/window/FolderSearchField.h"
#include "app/window/PaneStatusBar.h"
#include "app/window/PaneView.h"
#include "app/window/RuduzovaView.h"
#include "app/window/SearchFilterEditor.h"
#include "tests/support/WaitUntil.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

class SearchChromeTest : public WindowFixture {};

TEST_F(SearchChromeTest, SizeTextsGiveBoundsInMegabytesOrNoneAndNeverAnOutOfRangeCount)
{
    struct Row {
        QString text;
        // Empty means "no bound", which is different from a bound of 0 bytes.
        std::optional<qint64> bytes;
    };
    // One megabyte counts as 1,048,576 bytes, and comma and point both work as decimal mark: 1.5 ×
    // 1,048,576 = 1,572,864. Outer blanks are ignored, inner ones make the text invalid. The
    // largest whole positive number that fits is 2^43 − 1, giving 2^63 − 2^20 bytes; one more
    // reaches 2^63, which qint64 can't hold, while −2^43 gives exactly its minimum. That minimum
    // is spelled as a subtraction because its positive digits don't fit a signed 64-bit literal.
    const QList<Row> rows{
        {u"1,5"_s, 1'572'864},
        {u"1.5"_s, 1'572'864},
        {u" \t10 "_s, 10'485'760},
        {u"-2"_s, -2'097'152},
        {u"0.0000001"_s, 0},
        {u"2e3"_s, 2'097'152'000},
        {u"8796093022207"_s, 9'223'372'036'853'727'232},
        {u"8796093022208"_s, std::nullopt}, // 2^63 bytes
        {u"-8796093022208"_s, -9'223'372'036'854'775'807 - 1},
        {u"abc"_s, std::nullopt},
        {u"1.2.3"_s, std::nullopt},
        {u"1 5"_s, std::nullopt},
        {QString(), std::nullopt},
        {u"inf"_s, std::nullopt},
        {u"nan"_s, std::nullopt},
        {u"1e300"_s, std::nullopt},
        {u"-1e300"_s, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SearchFilterEditor::bytes(row.text), row.bytes) << row.text.toStdString();
    // The way back drops the fraction: 1,572,864 bytes are 1.5 MB but read "1". The text is
    // therefore lossy and must not be written back unless the user edits it.
    EXPECT_EQ(SearchFilterEditor::megabytesText(1'572'864), u"1"_s);
    EXPECT_EQ(SearchFilterEditor::megabytesText(-2'097'152), u"-2"_s);
    EXPECT_EQ(SearchFilterEditor::megabytesText(std::nullopt), QString());
}

TEST_F(SearchChromeTest, TheEditorWritesTheFilterAtOnceAndReopensWithWholeMegabytes)
{
    SearchFilter filter;
    // Both functions capture the local filter by reference, so it has to outlive the two editors
    // built on this binding.
    const SearchFilterEditor::Binding binding{[&filter] { return filter; },
                                              [&filter](const SearchFilter& f) { filter = f; }};
    {
        SearchFilterEditor editor(binding);
        EXPECT_FALSE(editor.clearButton()->isEnabled());
        editor.setMinimumMB(u"1,5"_s);
        // Unreadable text leaves the maximum unset instead of turning it into 0, which would
        // exclude nearly everything.
        editor.setMaximumMB(u"abc"_s);
        // Semicolons and blanks both separate extensions; a leading dot goes, letters become lower
        // case and the order is kept.
        editor.setExtensionsText(u"Pdf; .DOCX  md"_s);
        editor.kindMenu()->setCurrentIndex(2);
        // Entry 4 stands for 365 days, while entry 0, chosen further down, removes the age limit
        // again.
        editor.modifiedMenu()->setCurrentIndex(4);
        editor.tagField()->setText(u"Work"_s);
        editor.contentField()->setText(u"invoice"_s);
        EXPECT_EQ(filter.minimumBytes, 1'572'864);
        EXPECT_EQ(filter.maximumBytes, std::nullopt);
        EXPECT_EQ(filter.extensions, (QStringList{u"pdf"_s, u"docx"_s, u"md"_s}));
        EXPECT_EQ(filter.kind, SearchFilter::Kind::folders);
        EXPECT_EQ(filter.modifiedWithinDays, 365);
        EXPECT_EQ(filter.tag, u"Work"_s);
        EXPECT_EQ(filter.content, u"invoice"_s);
        EXPECT_TRUE(editor.clearButton()->isEnabled());
        editor.modifiedMenu()->setCurrentIndex(0);
        EXPECT_EQ(filter.modifiedWithinDays, std::nullopt);
    }
    SearchFilterEditor reopened(binding);
    // The field shows "1" although the filter still holds 1.5 MB. Had construction stored the
    // field's text, the minimum would have shrunk to 1,048,576 bytes.
    EXPECT_EQ(reopened.minimumMB(), u"1"_s);
    EXPECT_EQ(reopened.maximumMB(), QString());
    EXPECT_EQ(reopened.extensionsText(), u"pdf, docx, md"_s);
    EXPECT_EQ(filter.minimumBytes, 1'572'864); // reopening writes nothing

    // Clearing has to empty the filter and the visible fields together, or stale text would remain
    // beside an empty filter.
    reopened.clearButton()->click();
    EXPECT_TRUE(filter.isEmpty());
    EXPECT_EQ(reopened.extensionsText(), QString());
    EXPECT_EQ(reopened.minimumMB(), QString());
    EXPECT_EQ(reopened.maximumMB(), QString());
    EXPECT_FALSE(reopened.clearButton()->isEnabled());
}

TEST_F(SearchChromeTest, TheSummaryJoinsTheSetConditionsInOrder)
{
    SearchFilter filter;
    EXPECT_EQ(SearchScopeBar::summary(filter), QString());
    filter.kind = SearchFilter::Kind::folders;
    filter.extensions = {u"pdf"_s, u"docx"_s};
    filter.minimumBytes = 1'048'576;
    filter.modifiedWithinDays = 7;
    filter.tag = u"Work"_s;
    // The order is fixed as kind, extensions, size, age, tag, whatever order the fields were set
    // in, and unset conditions leave no stray separator.
    EXPECT_EQ(SearchScopeBar::summary(filter), u"Folders · .pdf .docx · ≥ "_s + PaneStatusBar::byteText(1'048'576)
                                                   + u" · last 7 days · #Work"_s);
    // Sizes are displayed in units of a million bytes, unlike the editor's: 1,048,576 reads 1.0
    // MB, and 10,485,760 below reads 10.5 MB, not 10.
    EXPECT_EQ(PaneStatusBar::byteText(1'048'576), u"1.0 MB"_s);
    filter = SearchFilter();
    filter.kind = SearchFilter::Kind::files;
    filter.maximumBytes = 10'485'760;
    filter.content = u"total"_s;
    EXPECT_EQ(SearchScopeBar::summary(filter), u"Files · ≤ 10.5 MB · “total”"_s);
}

TEST_F(SearchChromeTest, DoneResetsTheFourFieldsInOrderAndSaveShowsExactlyWhileThePaneFilters)
{
    auto model = makeWindow();
    PaneModel& pane = model->pane(0).active();
    PaneBody body(&pane, true, {});
    EXPECT_FALSE(body.scopeBar());

    // A place other than the pane's own folder is enough to bring up the bar, even with no text or
    // condition.
    pane.setSearchPlace(SearchablePane::SearchPlace::home);
    ASSERT_TRUE(body.scopeBar());
    // This raw pointer may be used up to the Done click; after it the body has no scope bar.
    SearchScopeBar* bar = body.scopeBar();
    EXPECT_EQ(bar->placeMenu()->currentText(), u"In my home folder"_s);
    EXPECT_EQ(bar->placeMenu()->itemText(0), u"In “home” and below"_s);
    EXPECT_TRUE(bar->saveButton()->isHidden());
    EXPECT_TRUE(bar->countLabel()->isHidden());

    // Blanks alone don't count as a filter, so there is nothing to save yet.
    pane.setFilterText(u"  "_s);
    EXPECT_TRUE(bar->saveButton()->isHidden());
    pane.setFilterText(u"report"_s);
    EXPECT_FALSE(bar->saveButton()->isHidden());
    // With the text emptied, the condition set next has to show the Save button by itself.
    pane.setFilterText(QString());
    SearchFilter folders;
    folders.kind = SearchFilter::Kind::folders;
    pane.setFilter(folders);
    EXPECT_FALSE(bar->saveButton()->isHidden());
    EXPECT_FALSE(bar->summaryLabel()->isHidden());
    // Now text, filter, subfolders and place all differ from their defaults, so Done has a change
    // to make in each.
    pane.setSearchesSubfolders(true);
    pane.setFilterText(u"x"_s);

    // Connecting after the setup keeps its signals out of the list. Comparing the whole list also
    // catches a field that is reset twice.
    QStringList order;
    QObject::connect(&pane, &PaneModel::filterTextChanged, [&order] { order.append(u"text"_s); });
    QObject::connect(&pane, &PaneModel::filterChanged, [&order] { order.append(u"filter"_s); });
    QObject::connect(&pane, &PaneModel::searchesSubfoldersChanged, [&order] { order.append(u"subfolders"_s); });
    QObject::connect(&pane, &PaneModel::searchPlaceChanged, [&order] { order.append(u"place"_s); });
    bar->doneButton()->click();
    EXPECT_EQ(order, (QStringList{u"text"_s, u"filter"_s, u"subfolders"_s, u"place"_s}));
    EXPECT_EQ(pane.filterText(), QString());
    EXPECT_TRUE(pane.filter().isEmpty());
    EXPECT_FALSE(pane.searchesSubfolders());
    EXPECT_EQ(pane.searchPlace(), SearchablePane::SearchPlace::folder);
    EXPECT_FALSE(body.scopeBar());
}

TEST_F(SearchChromeTest, TheContextBarsReturnKeepsTheBarAndCloseRemovesIt)
{
    auto model = makeWindow();
    QList<RuduzovaHandoff> returned;
    model->returnToQuickBar = [&returned](const RuduzovaHandoff& search) { returned.append(search); };
    RuduzovaView view(model.get());
    EXPECT_FALSE(view.searchContextBar());
    RuduzovaHandoff search;
    search.query = u"invoice"_s;
    // Twelve default hits suffice, since the title uses just their number.
    search.hits = QList<SearchHit>(12);
    model->setSearchContext(search);
    ASSERT_TRUE(view.searchContextBar());
    EXPECT_EQ(view.searchContextBar()->titleLabel()->text(), u"Search “invoice” — 12 results"_s);
    // Return hands the complete search to the callback but leaves the model's context in place, so
    // the bar stays.
    view.searchContextBar()->returnButton()->click();
    ASSERT_EQ(returned.size(), 1);
    EXPECT_EQ(returned[0].query, u"invoice"_s);
    EXPECT_EQ(returned[0].hits.size(), 12);
    EXPECT_TRUE(view.searchContextBar());
    // Close clears the context in the model, and the view drops its bar in response.
    view.searchContextBar()->closeButton()->click();
    EXPECT_FALSE(model->searchContext());
    EXPECT_FALSE(view.searchContextBar());
}

TEST_F(SearchChromeTest, TheFieldWritesThePaneAndFollowsItsSwitchesConditionsAndFocusRequests)
{
    auto model = makeWindow();
    PaneModel& pane = model->pane(0).active();
    int activations = 0;
    FolderSearchField field(&pane, [&activations] { ++activations; }, 280);
    field.show();
    // Keyboard focus needs a window that is really on screen, so the focus check below depends on
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    EXPECT_EQ(field.size(), QSize(280, 30));
    EXPECT_EQ(field.textField()->placeholderText(), u"Search home"_s);
    EXPECT_EQ(field.subfoldersButton()->toolTip(), u"Include subfolders"_s);
    EXPECT_FALSE(field.conditionsButton()->isActive());

    pane.setSearchesSubfolders(true);
    EXPECT_EQ(field.subfoldersButton()->toolTip(), u"Include subfolders ✓"_s);
    EXPECT_TRUE(field.subfoldersButton()->isActive());
    // The opposite direction: the button writes the switch back to the pane.
    field.subfoldersButton()->click();
    EXPECT_FALSE(pane.searchesSubfolders());

    SearchFilter folders;
    folders.kind = SearchFilter::Kind::folders;
    pane.setFilter(folders);
    EXPECT_EQ(field.conditionsButton()->symbol(), u"line.3.horizontal.decrease.circle.fill"_s);
    EXPECT_TRUE(field.conditionsButton()->isActive());

    pane.requestSearchFocus();
    // The window system may grant focus with a delay, hence the wait instead of a direct check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.textField()->hasFocus(); }, vorelWaitMilliseconds(5000)));
    EXPECT_EQ(activations, 1);
    QTest::keyClicks(field.textField(), u"re"_s);
    EXPECT_EQ(pane.filterText(), u"re"_s);
    EXPECT_TRUE(field.clearButton()->isVisible());
    // Escape empties the pane's filter text as well as the field, so the two can't drift apart.
    QTest::keyClick(field.textField(), Qt::Key_Escape);
    EXPECT_EQ(pane.filterText(), QString());
    EXPECT_EQ(field.textField()->text(), QString());
    EXPECT_FALSE(field.clearButton()->isVisible());

    field.conditionsButton()->click();
    ASSERT_TRUE(field.showsFilter());
    // The popup opens on the pane's current filter; entry 2 is folders, as set above.
    EXPECT_EQ(field.filterEditor()->kindMenu()->currentIndex(), 2);
    field.filterEditor()->clearButton()->click();
    EXPECT_TRUE(pane.filter().isEmpty());
    field.filterEditor()->close();
    // Deletions posted with deleteLater() wait for an event loop, which doesn't run here, so they
    // are delivered by hand before the popup is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(field.showsFilter());
}

} // namespace
