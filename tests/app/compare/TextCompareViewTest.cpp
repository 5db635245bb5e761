/*
 * Drives the side-by-side text compare window with simulated keys, clicks and real files, then
 * checks the model, the shown text and the bytes on disk. In most tests the fixture's open helpers
 * build a model, swap its question dialog for a scripted answer and show a view on it; two tests
 * go through the tool maker instead. Typing first stays pending in a side's editor and reaches the
 * model after commitDelay, or sooner when a command hands it over. Tests that must rule the timer
 * out raise the delay to 60 seconds. commitDelay, the makers and the file checks are shared by the
 * whole process, so they are put back afterwards.
 */
#include "app/compare/CompareContainer.h"
#include "app/compare/CompareEditorCoordinator.h"
#include "app/compare/CompareGutter.h"
#include "app/compare/CompareTextView.h"
#include "app/compare/LineNumberRuler.h"
#include "app/compare/OverviewMap.h"
#include "app/compare/TextCompareView.h"
#include "app/compare/TextCompareViews.h"
#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/platform/ToolViews.h"
#include "app/platform/ToolWindows.h"

#include "tests/support/TestFiles.h"
#include "tests/support/WaitUntil.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QProcess>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdio>

using namespace Qt::StringLiterals;
using Side = TextCompareModel::Side;

namespace {

// Builds a UTF-8 document with LF endings without touching the disk. Saving one ends the file with
// a line break: the lines "one" and "two!" are written as "one\ntwo!\n".
TextDocument compareDocument(const QStringList& lines)
{
    return TextDocument{lines, TextDocument::Encoding::utf8, TextDocument::LineEnding::lf, true};
}

// Numbers start at 0, so a line's text names its index: with the prefix "l", element 7 is "l7". A
// count of 0 gives an empty list.
QStringList numberedLines(int count, const QString& prefix)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(prefix + QString::number(i));
    return lines;
}

} // namespace

class TextCompareViewTest : public ::testing::Test {
protected:
    // 30 ms lets typing reach the model well within the time a QTRY_COMPARE waits. Tests that need
    // a hand-over by command alone raise the delay again before they open a view.
    void SetUp() override { CompareEditorCoordinator::commitDelay = std::chrono::milliseconds(30); }
    void TearDown() override
    {
        // Deleting null does nothing, so tests that never set the view need no special case. A
        // test that deletes the view itself has to set it to null, or it would be deleted twice.
        delete view;
        // The delay is static and would otherwise carry over into whatever runs next in the same
        // process.
        CompareEditorCoordinator::commitDelay = std::chrono::milliseconds(600);
    }

    // Shows a compare of the two line lists in an active 1180 by 720 window.
    void open(const QStringList& left, const QStringList& right, const QUrl& leftURL = {}, const QUrl& rightURL = {})
    {
        openDocuments(compareDocument(left), compareDocument(right), leftURL, rightURL);
    }
    // The same for two files as read from disk.
    void openFiles(const QUrl& leftURL, const QUrl& rightURL)
    {
        // Both files must exist and load as text, because the results are dereferenced at once.
        openDocuments(*TextDocument::load(leftURL), *TextDocument::load(rightURL), leftURL, rightURL);
    }
    // Returns void because ASSERT_TRUE can only leave a void function; the results are handed over
    // through the members view, model and editor. Calling it again overwrites those pointers, so a
    // test that opens several compares deletes the earlier view first.
    void openDocuments(const TextDocument& left, const TextDocument& right, const QUrl& leftURL, const QUrl& rightURL)
    {
        model = new TextCompareModel(leftURL, left, rightURL, right);
        // Answers in place of a dialog and notes each question's message. The return value is the
        // index of the chosen button, read from alertAnswer at the moment of the question, so a
        // test can change its answer between two clicks.
        model->presenter.alert = [this](const QString& message, const QString&, const QStringList&) {
            alerts.append(message);
            return alertAnswer;
        };
        view = new TextCompareView(model);
        view->resize(1180, 720);
        view->show();
        // Focus and shortcuts depend on the active window, so the simulated keys are sent only
        // after the window has become active.
        QApplication::setActiveWindow(view);
        ASSERT_TRUE(QTest::qWaitForWindowActive(view));
        editor = view->editor();
    }

    // Usable only after editor has been set, by an open helper or by the test itself.
    CompareTextView* side(Side which) const { return editor->view(which); }
    QString status() const { return view->findChild<QLabel*>(u"differenceState"_s)->text(); }
    // Looks the button up by object name; an unknown name gives null. Names found in both headers,
    // such as "save", are searched for inside one header instead.
    QToolButton* button(const char* name) const { return view->findChild<QToolButton*>(QString::fromLatin1(name)); }

    // The top of a row in window coordinates.
    int rowTop(Side which, int row) const
    {
        // The rectangle is relative to the side's own viewport. Mapping it to the window gives
        // both sides one origin, so their heights can be compared; a row without a rectangle gives
        // -1.
        const std::optional<QRectF> rect = side(which)->lineRect(row);
        return rect ? side(which)->viewport()->mapTo(view, rect->topLeft().toPoint()).y() : -1;
    }

    TextCompareView* view = nullptr;
    TextCompareModel* model = nullptr;
    CompareEditorCoordinator* editor = nullptr;
    // Grows with each question until a test clears it, so tests clear it before they compare the
    // next question alone.
    QStringList alerts;
    // Index of the button to answer with. 0 is the first button; where Cancel sits depends on the
    // question, at 1 in some and at 2 in others.
    int alertAnswer = 0;
};

// The left has five lines and the right six, in a different order of gaps, so both sides need
// placeholders. Each row must be one paragraph on both sides, otherwise the rows below it would
// drift apart.
TEST_F(TextCompareViewTest, RowsStandAtTheSameHeightWithPlaceholdersForMissingLines)
{
    open({u"same"_s, u"only left"_s, u"mid"_s, u"héllo wörld"_s, u"tab\there"_s},
         {u"same"_s, u"mid"_s, u"added"_s, u"hello world"_s, u"tab\there"_s, u"new 한국어 😀"_s});
    // The paragraph counts are asserted first because the loop and the index checks below rely on
    // rows and paragraphs matching one to one.
    const QList<DiffRow>& rows = model->rows();
    ASSERT_EQ(side(Side::left)->paragraphCount(), rows.size());
    ASSERT_EQ(side(Side::right)->paragraphCount(), rows.size());
    for (int r = 0; r < rows.size(); ++r)
        EXPECT_EQ(rowTop(Side::left, r), rowTop(Side::right, r)) << "row " << r;

    // A left-only row is a placeholder on the right, without a number.
    EXPECT_EQ(rows[1].kind, DiffRow::Kind::leftOnly);
    EXPECT_EQ(side(Side::right)->document()->findBlockByNumber(1).text(), QString(CompareTextView::placeholder));
    // The ruler counts document lines from 1 and skips placeholders. "mid" stands in row 2, yet it
    // is the right side's second line and is numbered 2, while row 1 has no number there.
    EXPECT_EQ(side(Side::right)->ruler()->numbers[1], std::nullopt);
    EXPECT_EQ(side(Side::left)->ruler()->numbers[1], 2);
    EXPECT_EQ(side(Side::right)->ruler()->numbers[2], 2);
    // Only the right side shows a vertical scroll bar.
    EXPECT_EQ(side(Side::left)->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// Covers the way from typing through the pending edit to the model and back into a rebuilt view,
// and then undo and redo across a pending edit.
TEST_F(TextCompareViewTest, TypingIntoAPlaceholderAddsTheLineAndTheCaretComesBack)
{
    open({u"a"_s, u"b"_s, u"c"_s}, {u"a"_s, u"c"_s});
    CompareTextView* right = side(Side::right);
    // Row 1 is "b" on the left and a placeholder on the right.
    QTextCursor cursor(right->document()->findBlockByNumber(1));
    // The caret stands in front of the placeholder character, so the text typed next shares the
    // paragraph with it until the edit is taken over.
    right->setTextCursor(cursor);
    right->setFocus();
    QTest::keyClicks(right, u"bx"_s);
    EXPECT_TRUE(model->hasPendingEdit());
    // The view keeps no undo of its own (its context menu's Undo stays off).
    EXPECT_FALSE(right->document()->isUndoAvailable());
    // Waits for the commit timer. Row 1 then pairs "b" with "bx", where it had a left line only
    // before.
    QTRY_COMPARE(model->right().document.lines, (QStringList{u"a"_s, u"bx"_s, u"c"_s}));
    EXPECT_FALSE(model->hasPendingEdit());
    EXPECT_EQ(right->document()->findBlockByNumber(1).text(), u"bx"_s) << "the placeholder character is gone";
    // The caret is back on document line 1, after the typed text.
    EXPECT_EQ(right->textCursor().blockNumber(), 1);
    EXPECT_EQ(right->textCursor().positionInBlock(), 2);

    // Undo while typing commits the typing first, then undoes it as one step.
    QTest::keyClicks(right, u"yz"_s);
    // The typing "yz" is still pending here. It is committed as "bxyz" and that step is then
    // undone, which leaves "bx"; had undo gone straight to the model, the earlier "bx" step would
    // have been lost instead.
    QTest::keyClick(right, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(model->right().document.lines, (QStringList{u"a"_s, u"bx"_s, u"c"_s}));
    // A step to redo exists only if the typing reached the model before the undo.
    EXPECT_TRUE(model->canRedo());
    QTest::keyClick(right, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(model->right().document.lines, (QStringList{u"a"_s, u"bxyz"_s, u"c"_s}));
}

TEST_F(TextCompareViewTest, HandingOverTypingKeepsEachSelectionOnItsLines)
{
    // Far longer than the test runs, so only the explicit commitEdits calls hand typing over and
    // the selections are checked right after them.
    CompareEditorCoordinator::commitDelay = std::chrono::milliseconds(60'000);
    open({u"a"_s, u"b"_s, u"c"_s, u"d"_s}, {u"a"_s, u"b"_s, u"c"_s, u"d"_s});
    CompareTextView* left = side(Side::left);
    CompareTextView* right = side(Side::right);

    // Typed, then everything selected: the selection outlives the hand-over,
    // so a paste right after replaces it instead of landing at the caret.
    left->setFocus();
    left->moveCursor(QTextCursor::End);
    QTest::keyClicks(left, u"!"_s);
    QTest::keyClick(left, Qt::Key_A, Qt::ControlModifier);
    editor->commitEdits();
    EXPECT_EQ(model->left().document.lines, (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d!"_s}));
    // QTextCursor joins paragraphs in selectedText with U+2029 rather than with a line feed.
    EXPECT_EQ(left->textCursor().selectedText(), u"a\u2029b\u2029c\u2029d!"_s);

    // A line typed on the left puts a placeholder row above the right's
    // selection; the selection moves down with its lines, both its ends.
    QTextCursor selection(right->document()->findBlockByNumber(2));
    // Selects from the start of "c" to just after "d". The anchor is the upper end and the
    // position the lower one, and both must shift when a row is added above.
    selection.setPosition(right->document()->findBlockByNumber(3).position() + 1, QTextCursor::KeepAnchor);
    right->setTextCursor(selection);
    QTextCursor caret(left->document()->findBlockByNumber(0));
    caret.movePosition(QTextCursor::EndOfBlock);
    left->setTextCursor(caret);
    left->setFocus();
    QTest::keyClick(left, Qt::Key_Return);
    QTest::keyClicks(left, u"new"_s);
    editor->commitEdits();
    ASSERT_EQ(model->left().document.lines, (QStringList{u"a"_s, u"new"_s, u"b"_s, u"c"_s, u"d!"_s}));
    EXPECT_EQ(right->document()->findBlockByNumber(1).text(), QString(CompareTextView::placeholder));
    EXPECT_EQ(right->textCursor().selectedText(), u"c\u2029d"_s);
    // "c" has moved from row 2 to row 3. The anchor is checked as well as the text, since a
    // selection rebuilt the other way round would read the same but extend from the wrong end.
    EXPECT_EQ(right->textCursor().anchor(), right->document()->findBlockByNumber(3).position());
    // The typed side's caret stays after what was typed.
    EXPECT_EQ(left->textCursor().blockNumber(), 1);
    EXPECT_EQ(left->textCursor().positionInBlock(), 3);
}

// A line break inside a line must neither split its row nor be lost when the whole side is read
// back from the editor after typing elsewhere.
TEST_F(TextCompareViewTest, ControlCharactersInsideALineKeepTheRowsAndSurviveACommit)
{
    // A CRLF file keeps lone LFs and CRs inside its lines.
    open({u"one\ntwo"_s, u"three\r"_s, u"four"_s}, {u"one\ntwo"_s, u"three\r"_s, u"4"_s});
    // Three lines give three paragraphs, although "one\ntwo" holds a line feed that would start a
    // new paragraph if it were inserted as it is.
    ASSERT_EQ(side(Side::left)->paragraphCount(), 3);
    CompareTextView* right = side(Side::right);
    right->setTextCursor(QTextCursor(right->document()->findBlockByNumber(2)));
    right->setFocus();
    QTest::keyClicks(right, u"x"_s);
    // The edit is made in row 2 only, but the complete list is compared: it shows that the
    // untouched rows came back with their control characters.
    QTRY_COMPARE(model->right().document.lines, (QStringList{u"one\ntwo"_s, u"three\r"_s, u"x4"_s}));
    // "four" against "x4" is the only difference left; the first two rows still match.
    EXPECT_EQ(model->hunks().size(), 1);
}

// Checks the coupling in both directions, from keys on the right and from a value set on the left,
// and that the horizontal positions stay independent.
TEST_F(TextCompareViewTest, ScrollingOneSideMovesTheOtherVerticallyOnly)
{
    open(numberedLines(400, u"line "_s), numberedLines(400, u"line "_s));
    QScrollBar* leftBar = side(Side::left)->verticalScrollBar();
    QScrollBar* rightBar = side(Side::right)->verticalScrollBar();
    // The text must be clearly longer than the window, or the page keys and the value set below
    // would have nothing to move.
    ASSERT_GT(rightBar->maximum(), 100);
    QTest::keyClick(side(Side::right), Qt::Key_PageDown);
    QTest::keyClick(side(Side::right), Qt::Key_PageDown);
    EXPECT_GT(rightBar->value(), 0);
    EXPECT_EQ(leftBar->value(), rightBar->value());
    // The left bar is not displayed, but it still holds the scroll position, and setting it has to
    // move the right side too.
    leftBar->setValue(120);
    EXPECT_EQ(rightBar->value(), 120);
    EXPECT_EQ(rowTop(Side::left, 150), rowTop(Side::right, 150));
    side(Side::left)->horizontalScrollBar()->setValue(0);
    // Noted before the left side moves, so the comparison shows whether the right one was dragged
    // along.
    const int rightHorizontal = side(Side::right)->horizontalScrollBar()->value();
    side(Side::left)->horizontalScrollBar()->setValue(side(Side::left)->horizontalScrollBar()->maximum());
    EXPECT_EQ(side(Side::right)->horizontalScrollBar()->value(), rightHorizontal);
}

// Rows 5 and 30 differ, which makes them hunks 0 and 1. The status text counts from 1, while
// currentHunk counts from 0.
TEST_F(TextCompareViewTest, TheKeysWalkTheDifferencesAndTheGutterArrowsCopy)
{
    QStringList left = numberedLines(60, u"l"_s), right = left;
    right[5] = u"changed 5"_s;
    right[30] = u"changed 30"_s;
    open(left, right);
    EXPECT_EQ(status(), u"Difference 1 of 2"_s);
    QTest::keyClick(view, Qt::Key_F8);
    EXPECT_EQ(status(), u"Difference 2 of 2"_s);
    // Going on from the last difference wraps round to the first, and the message tells the user
    // so.
    QTest::keyClick(view, Qt::Key_F8);
    EXPECT_EQ(status(), u"Difference 1 of 2"_s);
    EXPECT_EQ(view->findChild<QLabel*>(u"message"_s)->text(), u"· Back at the first difference."_s);
    // Wraps the other way: from the first difference back to the last, hunk 1.
    QTest::keyClick(view, Qt::Key_F7);
    EXPECT_EQ(model->currentHunk(), 1);
    // The current difference is in view: its arrows are drawn.
    CompareGutter* gutter = editor->container()->gutter();
    // repaint() draws at once instead of waiting for the event loop, so the hits read next belong
    // to the current scroll position.
    gutter->repaint();
    // The side of a hit is the one that receives the text: clicking the arrow with Side::left puts
    // the right file's line into the left file.
    const auto hit = std::find_if(gutter->hits().begin(), gutter->hits().end(), [](const CompareGutter::Hit& h) {
        return h.hunk == 1 && h.side == Side::left;
    });
    // Has to be an ASSERT, as the iterator is dereferenced next.
    ASSERT_NE(hit, gutter->hits().end());
    // Just inside the grown edge of the arrow's square still counts.
    QTest::mouseClick(gutter, Qt::LeftButton, {}, (hit->rect.topLeft() + QPointF(1, 1)).toPoint());
    EXPECT_EQ(model->left().document.lines[30], u"changed 30"_s);
    EXPECT_EQ(model->hunks().size(), 1);
    // Alt+Left copies the current difference (the first, now) into the left file.
    QTest::keyClick(view, Qt::Key_Left, Qt::AltModifier);
    // Both differences are now copied, so there is nothing to step to or to copy, and the buttons
    // for that are disabled.
    EXPECT_TRUE(model->hunks().isEmpty());
    EXPECT_EQ(status(), u"The files are the same."_s);
    EXPECT_FALSE(button("previous")->isEnabled());
    EXPECT_FALSE(button("copyToLeft")->isEnabled());
}

// Rows 2 and 7 differ. Moving the caret is enough to change the current difference, and the menu
// items depend on the row the caret is in.
TEST_F(TextCompareViewTest, MovingTheCaretIntoADifferenceMakesItCurrentAndTheMenuOffersTheCopies)
{
    QStringList left = numberedLines(10, u"l"_s), right = left;
    right[2] = u"x"_s;
    right[7] = u"y"_s;
    open(left, right);
    CompareTextView* leftView = side(Side::left);
    leftView->setTextCursor(QTextCursor(leftView->document()->findBlockByNumber(7)));
    EXPECT_EQ(model->currentHunk(), 1);
    EXPECT_EQ(status(), u"Difference 2 of 2"_s);
    QObject owner;
    QList<QAction*> items = editor->differenceMenuItems(leftView, &owner);
    // Both directions are offered; only the first item, the copy to the right, is triggered here.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), u"Copy This Difference to the Right"_s);
    items[0]->trigger();
    // The copy makes row 7 equal, which leaves row 2 as the only difference, with index 0.
    EXPECT_EQ(model->right().document.lines[7], u"l7"_s);
    // An unchanged row keeps the current difference and has no copy items.
    leftView->setTextCursor(QTextCursor(leftView->document()->findBlockByNumber(4)));
    // Row 4 lies outside that difference, so 0 is kept rather than chosen by the caret, and the
    // menu has nothing to offer.
    EXPECT_EQ(model->currentHunk(), 0);
    EXPECT_TRUE(editor->differenceMenuItems(leftView, &owner).isEmpty());
}

TEST_F(TextCompareViewTest, AMapClickGoesToTheNearestDifference)
{
    // Differences at rows 10 and 30 of 41; a click on row 20 lies between them.
    QStringList left = numberedLines(41, u"l"_s), right = left;
    right[10] = u"a"_s;
    right[30] = u"b"_s;
    open(left, right);
    // Starts from the later difference, so that the expected 0 can only come from the click.
    model->goToHunk(1);
    auto* map = view->findChild<OverviewMap*>();
    ASSERT_NE(map, nullptr);
    // The map spreads all 41 rows over its height. 20.5 row heights is the middle of row 20, which
    // is 10 rows from both differences, so the tie goes to the earlier one.
    const double rowHeight = double(map->height()) / 41;
    QTest::mouseClick(map, Qt::LeftButton, {}, QPoint(7, int(20.5 * rowHeight)));
    EXPECT_EQ(model->currentHunk(), 0) << "the earlier of two at the same distance";
    // The bottom pixel belongs to the last row, 40, whose nearest difference is the one at row 30.
    QTest::mouseClick(map, Qt::LeftButton, {}, QPoint(7, map->height() - 1));
    EXPECT_EQ(model->currentHunk(), 1);

    struct Case {
        double y;
        int row;
    };
    // 10 rows on 100 pixels make 10 pixels a row. 99.9 falls in row 9; 100 and 150 would be rows
    // 10 and 15 and are held at 9, and -5 is held at 0.
    for (const Case& c : {Case{0, 0}, Case{100, 9}, Case{99.9, 9}, Case{-5, 0}, Case{150, 9}})
        EXPECT_EQ(OverviewMap::rowAt(c.y, 100, 10), c.row) << c.y;
    // The row ranges exclude their end: {2, 4} covers rows 2 and 3, and {7, 8} covers row 7. Row 5
    // is therefore two away from both, while row 6 is one away from row 7 and three from row 3.
    const QList<DiffHunk> hunks{{{2, 4}, {}, {}}, {{7, 8}, {}, {}}};
    EXPECT_EQ(OverviewMap::nearestHunk(hunks, 3), 0);
    EXPECT_EQ(OverviewMap::nearestHunk(hunks, 5), 0) << "two away from both: the earlier";
    EXPECT_EQ(OverviewMap::nearestHunk(hunks, 6), 1);
    // Without differences there is no index to return, so a click on the map of equal files has no
    // target.
    EXPECT_EQ(OverviewMap::nearestHunk({}, 7), std::nullopt);
}

TEST_F(TextCompareViewTest, SavingAndReadingAgainFromTheToolbar)
{
    const QByteArray folder = TestFiles::scratch("window");
    TestFiles::writeFile(folder + "/a.txt", "one\ntwo\n");
    TestFiles::writeFile(folder + "/b.txt", "one\n2\n");
    // The line lists repeat what was just written to the files, so the model starts out in step
    // with the disk and nothing is unsaved.
    open({u"one"_s, u"two"_s}, {u"one"_s, u"2"_s}, TestFiles::url(folder + "/a.txt"), TestFiles::url(folder + "/b.txt"));
    EXPECT_FALSE(button("saveAll")->isEnabled());
    // Both headers name their button "save", so each one is searched for within its own header.
    auto* leftSave = view->findChild<QWidget*>(u"leftHeader"_s)->findChild<QToolButton*>(u"save"_s);
    auto* rightSave = view->findChild<QWidget*>(u"rightHeader"_s)->findChild<QToolButton*>(u"save"_s);
    EXPECT_FALSE(leftSave->isEnabled());
    EXPECT_EQ(view->findChild<QWidget*>(u"leftHeader"_s)->findChild<QLabel*>(u"format"_s)->text(), u"UTF-8 · LF"_s);

    // Typing on the left: both Save buttons while the edit is pending.
    CompareTextView* leftView = side(Side::left);
    leftView->setFocus();
    leftView->moveCursor(QTextCursor::End);
    QTest::keyClicks(leftView, u"!"_s);
    EXPECT_TRUE(leftSave->isEnabled());
    EXPECT_TRUE(rightSave->isEnabled());
    // Ctrl+S hands the typing over and saves only the changed side.
    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(TestFiles::readFile(QString::fromLocal8Bit(folder + "/a.txt")), "one\ntwo!\n");
    // The right side was never edited, so its file must stay as it was although its Save button
    // was enabled too.
    EXPECT_EQ(TestFiles::readFile(QString::fromLocal8Bit(folder + "/b.txt")), "one\n2\n");
    EXPECT_FALSE(button("saveAll")->isEnabled());
    EXPECT_EQ(view->findChild<QLabel*>(u"message"_s)->text(), u"· Saved “a.txt”."_s);

    // Reading again: at once when nothing is unsaved, after asking otherwise.
    TestFiles::writeFile(folder + "/b.txt", "one\ntwo!\n");
    button("reload")->click();
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(status(), u"The files are the same."_s);
    // Changes the left side directly in the model, without the editor, to have something unsaved
    // that reloading would throw away.
    model->applyEdit({u"edited"_s}, model->right().document.lines);
    // Answer 1 declines, so "edited" is kept and the line count under the left side stays at 1.
    alertAnswer = 1;
    button("reload")->click();
    EXPECT_EQ(alerts, QStringList{u"Read both files again?"_s});
    EXPECT_EQ(model->left().document.lines, QStringList{u"edited"_s});
    EXPECT_EQ(view->findChild<QLabel*>(u"leftLines"_s)->text(), u"Left 1 lines"_s);
}

// A save that fails is told in red after a warning sign, and the green
// check of equal files gives way; a save that works brings it back.
TEST_F(TextCompareViewTest, ASaveThatFailsIsShownAsAFailureNotBesideTheGreenCheck)
{
    const QByteArray folder = TestFiles::scratch("refusing");
    TestFiles::writeFile(folder + "/a.txt", "one\n");
    TestFiles::writeFile(folder + "/b.txt", "one!\n");
    openFiles(TestFiles::url(folder + "/a.txt"), TestFiles::url(folder + "/b.txt"));
    auto* message = view->findChild<QLabel*>(u"message"_s);
    auto* failureIcon = view->findChild<QLabel*>(u"failureIcon"_s);
    auto* check = view->findChild<QLabel*>(u"differenceIcon"_s);
    // The expected colours are resolved for the light or dark look in use, as the same role gives
    // a different colour in each.
    const bool dark = RuduzovaPalette::drawsDark();
    const QColor red = PaletteColor::system(PaletteColor::Role::red).resolved(dark);
    const QColor green = PaletteColor::system(PaletteColor::Role::green).resolved(dark);
    const auto colour = [](QLabel* label) { return label->palette().color(QPalette::WindowText); };

    // Typing makes the sides equal; the folder then takes no new file.
    CompareTextView* leftView = side(Side::left);
    leftView->setFocus();
    leftView->moveCursor(QTextCursor::End);
    QTest::keyClicks(leftView, u"!"_s);
    // Closing the folder to new entries is enough to make the save fail, and a.txt keeps its old
    // content.
    ASSERT_TRUE(TestFiles::refuseNewEntries(folder, true));
    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
    // Lifted before the results are checked, so a failed check cannot leave the folder closed and
    // the second save can succeed.
    ASSERT_TRUE(TestFiles::refuseNewEntries(folder, false));
    EXPECT_EQ(TestFiles::readFile(QString::fromLocal8Bit(folder + "/a.txt")), "one\n");
    // The status compares the texts in the window, which are equal since the typing was handed
    // over. Only its green look is withdrawn, because the file on disk does not hold that text
    // yet.
    EXPECT_EQ(status(), u"The files are the same."_s);
    EXPECT_EQ(message->text(),
              u"· You don’t have permission to add, rename or delete items in the folder “%1”."_s.arg(
                  QString::fromLocal8Bit(folder)));
    EXPECT_EQ(colour(message), red);
    EXPECT_TRUE(failureIcon->isVisible());
    EXPECT_FALSE(check->isVisible());
    EXPECT_NE(colour(view->findChild<QLabel*>(u"differenceState"_s)), green);

    // The left side is still unsaved after the failure, so the same key tries again without any
    // further typing.
    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(TestFiles::readFile(QString::fromLocal8Bit(folder + "/a.txt")), "one!\n");
    EXPECT_EQ(message->text(), u"· Saved “a.txt”."_s);
    EXPECT_NE(colour(message), red);
    EXPECT_FALSE(failureIcon->isVisible());
    EXPECT_TRUE(check->isVisible());
    EXPECT_EQ(colour(view->findChild<QLabel*>(u"differenceState"_s)), green);
}

// The title belongs to the window around the view, so it is read from the frame here and must
// follow a newly chosen file and a swap.
TEST_F(TextCompareViewTest, TheWindowTitleFollowsTheFilesShown)
{
    const QByteArray folder = TestFiles::scratch("title");
    TestFiles::writeFile(folder + "/a.txt", "one\n");
    TestFiles::writeFile(folder + "/b.txt", "two\n");
    TestFiles::writeFile(folder + "/c\td.txt", "three\n");
    openFiles(TestFiles::url(folder + "/a.txt"), TestFiles::url(folder + "/b.txt"));
    // In its window, as the tool window holds it.
    QWidget frame;
    auto* layout = new QVBoxLayout(&frame);
    // The layout makes the view a child of the frame, which lives on the stack and deletes its
    // children when the test ends.
    layout->addWidget(view);
    frame.show();
    EXPECT_EQ(frame.windowTitle(), u"Compare: a.txt ↔ b.txt"_s);

    // Stands in for the file dialog. It refers to the local folder, so it must not be called once
    // the test body has ended.
    model->presenter.chooseFile = [&](const QString&, const QUrl&) -> std::optional<QUrl> {
        return TestFiles::url(folder + "/c\td.txt");
    };
    QTest::mouseClick(view->findChild<QWidget*>(u"rightHeader"_s)->findChild<QToolButton*>(u"choose"_s), Qt::LeftButton);
    EXPECT_EQ(model->right().url, TestFiles::url(folder + "/c\td.txt"));
    // A tab in a name shows as its mark, in the title and the header's path.
    EXPECT_EQ(frame.windowTitle(), u"Compare: a.txt ↔ c⇥d.txt"_s);
    auto* path = view->findChild<QWidget*>(u"rightHeader"_s)->findChild<QLabel*>(u"path"_s);
    EXPECT_TRUE(path->text().endsWith(u"/c⇥d.txt"_s)) << path->text().toStdString();
    // The tooltip holds the true path with its tab; the visible mark is used for display only and
    // never enters the URL.
    EXPECT_EQ(path->toolTip(), QString::fromLocal8Bit(folder + "/c\td.txt"));
    QTest::mouseClick(button("swap"), Qt::LeftButton);
    EXPECT_EQ(frame.windowTitle(), u"Compare: c⇥d.txt ↔ a.txt"_s);
    // Takes the view back from the frame before the frame is destroyed; otherwise the view would
    // be deleted there and again in TearDown.
    layout->removeWidget(view);
    view->setParent(nullptr);
}

TEST_F(TextCompareViewTest, ASaveTheEncodingCannotHoldAsksAndLeavesTheFileUntilUtf8IsChosen)
{
    const QByteArray folder = TestFiles::scratch("encoding");
    // 0xE9 is é in Latin-1. In UTF-8 it would have to start a three-byte sequence, and the line
    // feed after it cannot continue one, so the file is read as Latin-1.
    const QByteArray latin1("caf\xE9\n", 5);
    TestFiles::writeFile(folder + "/menu.txt", latin1);
    TestFiles::writeFile(folder + "/other.txt", "cafe\n");
    const QString path = QString::fromLocal8Bit(folder + "/menu.txt");
    openFiles(TestFiles::url(folder + "/menu.txt"), TestFiles::url(folder + "/other.txt"));
    auto* header = view->findChild<QWidget*>(u"leftHeader"_s);
    ASSERT_EQ(header->findChild<QLabel*>(u"format"_s)->text(), u"Latin-1 · LF"_s);
    QStringList informative;
    // Replaces the fixture's recorder to note the button labels and the explaining text as well;
    // alertAnswer still decides the outcome.
    model->presenter.alert = [&](const QString& message, const QString& text, const QStringList& buttons) {
        alerts.append(message + u" "_s + buttons.join(u'/'));
        informative.append(text);
        return alertAnswer;
    };

    CompareTextView* leftView = side(Side::left);
    leftView->setFocus();
    leftView->moveCursor(QTextCursor::End);
    QTest::keyClicks(leftView, u" 5 "_s);
    // A key whose text is not ASCII, as a keyboard with a euro key sends it.
    QTest::sendKeyEvent(QTest::Click, leftView, Qt::Key_unknown, u"€"_s, Qt::NoModifier);
    alertAnswer = 1; // Cancel
    // The save takes over the pending typing first. é fits into Latin-1, but € is U+20AC and lies
    // above U+00FF, so the encoding fails because of that one character.
    QTest::mouseClick(header->findChild<QToolButton*>(u"save"_s), Qt::LeftButton);
    EXPECT_EQ(alerts, QStringList{u"“menu.txt” cannot be saved in Latin-1. Save as UTF-8/Cancel"_s});
    ASSERT_EQ(informative.size(), 1);
    EXPECT_TRUE(informative[0].startsWith(u"Line 1 holds “€” (U+20AC), which Latin-1 cannot hold."_s));
    // The text is checked before anything is written, so declining must not leave a shortened or
    // partly converted file.
    EXPECT_EQ(TestFiles::readFile(path), latin1) << "the file stays byte for byte";
    EXPECT_EQ(view->findChild<QLabel*>(u"message"_s)->text(), u"· Could not save: the text cannot be written in Latin-1."_s);
    EXPECT_TRUE(model->left().hasUnsavedChanges());

    alertAnswer = 0; // Save as UTF-8
    QTest::mouseClick(header->findChild<QToolButton*>(u"save"_s), Qt::LeftButton);
    // The whole file changes its encoding, not just the new character: é is now written as two
    // bytes and € as three.
    EXPECT_EQ(TestFiles::readFile(path), u"café 5 €\n"_s.toUtf8());
    EXPECT_EQ(header->findChild<QLabel*>(u"format"_s)->text(), u"UTF-8 · LF"_s);
    EXPECT_EQ(view->findChild<QLabel*>(u"message"_s)->text(), u"· Saved “menu.txt”."_s);
    EXPECT_FALSE(header->findChild<QToolButton*>(u"save"_s)->isEnabled());
}

// Follows one file through two outside changes, with Ignore, a declined reload, a declined save
// and a confirmed reload. At each step either the user's typing or the other program's text must
// survive.
TEST_F(TextCompareViewTest, AFileAnotherProgramChangesIsOfferedForReadingAgainAndNeverOverwrittenUnasked)
{
    const QByteArray folder = TestFiles::scratch("changed");
    TestFiles::writeFile(folder + "/left.txt", "a\nb\n");
    TestFiles::writeFile(folder + "/right.txt", "a\nc\n");
    const QString rightPath = QString::fromLocal8Bit(folder + "/right.txt");
    open({u"a"_s, u"b"_s}, {u"a"_s, u"c"_s}, TestFiles::url(folder + "/left.txt"), TestFiles::url(folder + "/right.txt"));
    auto* bar = view->findChild<QWidget*>(u"diskChange"_s);
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->isVisible());
    QSignalSpy offers(model, &TextCompareModel::fileChangedOnDisk);
    // Appends a line from a separate process and waits until the model reports it. The words after
    // the script become $0, $1 and $2, so the path and the line reach the shell as arguments and
    // need no quoting of their own.
    const auto appendElsewhere = [&](const char* line) {
        ASSERT_EQ(QProcess::execute(u"sh"_s, {u"-c"_s, u"printf '%s\\n' \"$2\" >> \"$1\""_s, u"sh"_s, rightPath,
                                              QString::fromLatin1(line)}),
                  0);
        ASSERT_TRUE(offers.wait(10000));
    };

    appendElsewhere("d");
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(view->findChild<QLabel*>(u"diskChangeText"_s)->text(), u"“right.txt” was changed by another program."_s);
    // Ignore dismisses this one change; the next append brings the bar back.
    QTest::mouseClick(button("diskIgnore"), Qt::LeftButton);
    EXPECT_FALSE(bar->isVisible());

    // Typed on the right, then changed again: Reload asks, and Cancel keeps the typing.
    CompareTextView* rightView = side(Side::right);
    rightView->setFocus();
    rightView->moveCursor(QTextCursor::End);
    QTest::keyClicks(rightView, u"!"_s);
    appendElsewhere("e");
    EXPECT_TRUE(bar->isVisible());
    alertAnswer = 1;
    QTest::mouseClick(button("diskReload"), Qt::LeftButton);
    EXPECT_EQ(alerts, QStringList{u"Read “right.txt” again?"_s});
    // The typing was handed over before the question was asked, so it is in the model, while "d"
    // and "e" are not.
    EXPECT_EQ(model->right().document.lines, (QStringList{u"a"_s, u"c!"_s}));

    // Save All over the changed file asks; Cancel leaves the other program's text.
    alerts.clear();
    // This question has its Cancel at index 2, unlike the reload question, where 1 declines.
    alertAnswer = 2;
    QTest::mouseClick(button("saveAll"), Qt::LeftButton);
    EXPECT_EQ(alerts, QStringList{u"“right.txt” was changed by another program after it was read."_s});
    // The file holds the two appended lines and not the typed "!", so nothing was written.
    EXPECT_EQ(TestFiles::readFile(rightPath), "a\nc\nd\ne\n");
    EXPECT_TRUE(model->right().hasUnsavedChanges());

    // Reload, confirmed, reads the file as the other program left it.
    alerts.clear();
    alertAnswer = 0;
    QTest::mouseClick(button("diskReload"), Qt::LeftButton);
    EXPECT_EQ(alerts, QStringList{u"Read “right.txt” again?"_s});
    // The confirmed reload drops "c!" for the file's four lines, which also settles the change on
    // disk and hides the bar.
    EXPECT_EQ(model->right().document.lines, (QStringList{u"a"_s, u"c"_s, u"d"_s, u"e"_s}));
    EXPECT_FALSE(model->hasUnsavedChanges());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(view->findChild<QLabel*>(u"rightLines"_s)->text(), u"Right 4 lines"_s);
}

TEST_F(TextCompareViewTest, AFileAnotherProgramRemovesIsToldOfAndMadeAgainOnlyWhenAsked)
{
    const QByteArray folder = TestFiles::scratch("removed");
    TestFiles::writeFile(folder + "/left.txt", "a\nb\n");
    TestFiles::writeFile(folder + "/right.txt", "a\nc\n");
    const QByteArray leftPath = folder + "/left.txt", rightPath = folder + "/right.txt";
    open({u"a"_s, u"b"_s}, {u"a"_s, u"c"_s}, TestFiles::url(leftPath), TestFiles::url(rightPath));
    auto* bar = view->findChild<QWidget*>(u"diskChange"_s);
    auto* text = view->findChild<QLabel*>(u"diskChangeText"_s);
    ASSERT_TRUE(bar && text);
    // One spy serves the whole test; each wait() returns at the next signal after it starts, not
    // for signals already counted.
    QSignalSpy offers(model, &TextCompareModel::fileChangedOnDisk);
    CompareTextView* rightView = side(Side::right);
    rightView->setFocus();
    rightView->moveCursor(QTextCursor::End);
    // This typing keeps the right side unsaved, so Save All has a reason to write a file that is
    // no longer there.
    QTest::keyClicks(rightView, u"!"_s);

    // Removed: the bar says so and offers nothing to read.
    ASSERT_EQ(::unlink(rightPath.constData()), 0);
    ASSERT_TRUE(offers.wait(vorelWaitMilliseconds(10000)));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(text->text(), u"“right.txt” was removed by another program."_s);
    // There is nothing to read while the removed file is the only change, so the button is hidden
    // instead of failing when clicked.
    EXPECT_FALSE(button("diskReload")->isVisible());

    // Save All asks before making it again; Cancel leaves it gone and the text unsaved.
    alertAnswer = 1;
    // Answer 1 declines here. The file must not reappear, and the bar stays because the situation
    // is unchanged.
    QTest::mouseClick(button("saveAll"), Qt::LeftButton);
    EXPECT_EQ(alerts, QStringList{u"“right.txt” was removed by another program after it was read."_s});
    EXPECT_FALSE(QFileInfo::exists(QString::fromLocal8Bit(rightPath)));
    EXPECT_TRUE(model->right().hasUnsavedChanges());
    EXPECT_TRUE(bar->isVisible());

    // A change on the other side joins the bar, which offers Reload for it.
    ASSERT_EQ(QProcess::execute(u"sh"_s, {u"-c"_s, u"printf 'x\\n' >> \"$1\""_s, u"sh"_s, QString::fromLocal8Bit(leftPath)}), 0);
    ASSERT_TRUE(offers.wait(vorelWaitMilliseconds(10000)));
    EXPECT_EQ(text->text(), u"“left.txt” was changed by another program. “right.txt” was removed by another program."_s);
    EXPECT_TRUE(button("diskReload")->isVisible());
    alerts.clear();
    // Acts only on the side that can be read. The left takes in the appended "x", the right keeps
    // its typed "c!", and the bar shrinks to the removal alone.
    QTest::mouseClick(button("diskReload"), Qt::LeftButton);
    EXPECT_EQ(alerts, QStringList{}) << "the left side had nothing unsaved, the right one nothing to read";
    EXPECT_EQ(model->left().document.lines, (QStringList{u"a"_s, u"b"_s, u"x"_s}));
    EXPECT_EQ(model->right().document.lines, (QStringList{u"a"_s, u"c!"_s}));
    EXPECT_EQ(text->text(), u"“right.txt” was removed by another program."_s);

    // Save: the file is made again with the text shown.
    alertAnswer = 0;
    QTest::mouseClick(button("saveAll"), Qt::LeftButton);
    EXPECT_EQ(alerts, QStringList{u"“right.txt” was removed by another program after it was read."_s});
    EXPECT_EQ(TestFiles::readFile(QString::fromLocal8Bit(rightPath)), "a\nc!\n");
    EXPECT_FALSE(model->hasUnsavedChanges());
    EXPECT_FALSE(bar->isVisible());

    // Moved away and back as it was: told while gone, and no change once back.
    const QString away = QString::fromLocal8Bit(folder + "/away.txt");
    ASSERT_EQ(::rename(leftPath.constData(), away.toLocal8Bit().constData()), 0);
    ASSERT_TRUE(offers.wait(vorelWaitMilliseconds(10000)));
    EXPECT_EQ(text->text(), u"“left.txt” was removed by another program."_s);
    // The file returns with the content the model last read, so the earlier report is withdrawn
    // instead of becoming a change.
    ASSERT_EQ(::rename(away.toLocal8Bit().constData(), leftPath.constData()), 0);
    // Polls the state rather than waiting for a signal, since the point is that the change goes
    // away by itself.
    VOREL_WAIT_UNTIL(!model->changedOnDisk(Side::left));
    EXPECT_FALSE(bar->isVisible());
}

// 1000 less two sides of 478 leaves 44 for the rest. Taking the same 44 from 145 would leave about
// 50 a side, so the lower limit of 60 applies, as it does for a width of 0.
TEST_F(TextCompareViewTest, ANarrowAreaKeepsEachSideSixtyWide)
{
    EXPECT_EQ(CompareContainer::sideWidth(1000), 478);
    EXPECT_EQ(CompareContainer::sideWidth(145), 60);
    EXPECT_EQ(CompareContainer::sideWidth(0), 60);
}

TEST_F(TextCompareViewTest, TheToolMakerOpensThePairAndItsGuardSavesEverything)
{
    // Registers the builder and the file check under "textcompare" for the whole process, which is
    // why both are emptied at the end of the test.
    TextCompareViews::installMakers();
    const QByteArray folder = TestFiles::scratch("maker");
    TestFiles::writeFile(folder + "/a.txt", "x\ny\n");
    TestFiles::writeFile(folder + "/b.txt", "x\nz\n");
    // The length is given explicitly; without it the literal would end at its first zero byte and
    // the file would be empty.
    TestFiles::writeFile(folder + "/c.bin", QByteArray("\0\0", 2));
    const QUrl a = TestFiles::url(folder + "/a.txt"), b = TestFiles::url(folder + "/b.txt");
    // checkFile returns the reason for refusing a file, or nothing when the file can be compared.
    EXPECT_EQ(ToolViews::checkFile(u"textcompare"_s, TestFiles::url(folder + "/c.bin")), u"This is not a text file."_s);
    EXPECT_EQ(ToolViews::checkFile(u"textcompare"_s, a), std::nullopt);
    EXPECT_EQ(ToolViews::checkFile(u"textcompare"_s, b), std::nullopt);

    ToolViews::Request request;
    request.urls = {a, b};
    QWidget* made = ToolViews::builder(u"textcompare"_s, request)([] {});
    // The fixture's members are filled by hand because the maker built the view. From here
    // TearDown would delete it, and the side() helper works.
    view = qobject_cast<TextCompareView*>(made);
    ASSERT_NE(view, nullptr);
    model = view->model();
    editor = view->editor();
    view->show();
    EXPECT_EQ(model->hunks().size(), 1);
    EXPECT_FALSE(request.unsavedChanges->hasUnsavedChanges());

    CompareTextView* right = side(Side::right);
    right->setFocus();
    right->moveCursor(QTextCursor::End);
    QTest::keyClicks(right, u"2"_s);
    // Typing counts as unsaved from the first key, so closing the window right after typing still
    // triggers the guard.
    EXPECT_TRUE(request.unsavedChanges->hasUnsavedChanges());
    // What the close guard's "Save" runs.
    request.unsavedChanges->flushEditor();
    request.unsavedChanges->saveLeft();
    request.unsavedChanges->saveRight();
    EXPECT_FALSE(request.unsavedChanges->hasUnsavedChanges());
    EXPECT_EQ(TestFiles::readFile(b.toLocalFile()), "x\nz2\n");
    delete view;
    // Keeps TearDown from deleting the view a second time.
    view = nullptr;
    EXPECT_FALSE(request.unsavedChanges->hasUnsavedChanges()) << "a model that is gone has nothing unsaved";
    ToolViews::setMaker(u"textcompare"_s, {});
    ToolViews::setFileCheck(u"textcompare"_s, {});
}

// The side's editor must get Ctrl+F ahead of a window-wide shortcut on the same key, which Qt
// would otherwise run instead of passing the key on.
TEST_F(TextCompareViewTest, CtrlFOpensTheSidesFindBarEvenWhereTheWindowUsesTheKey)
{
    open(numberedLines(50, u"line "_s), numberedLines(50, u"line "_s));
    // The application's menu actions travel with every tool window; one claims Ctrl+F.
    int searched = 0;
    auto* search = new QAction(view);
    search->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    QObject::connect(search, &QAction::triggered, [&] { ++searched; });
    // Adding the action to the view makes its shortcut active there, so the two really compete for
    // the key.
    view->addAction(search);
    CompareTextView* left = side(Side::left);
    left->setFocus();
    QTest::keyClick(left, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(searched, 0);
    ASSERT_TRUE(left->findBar()->isVisible());
    // The keys go to whatever has the focus now, which also shows that opening the find bar moved
    // the focus into it.
    QTest::keyClicks(QApplication::focusWidget(), u"line 42"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(left->textCursor().selectedText(), u"line 42"_s);
    EXPECT_EQ(left->textCursor().blockNumber(), 42);
}

TEST_F(TextCompareViewTest, ToolbarCommandsTakeOverTypingFirst)
{
    // With the timer out of play, only the toolbar command itself can bring the typing into the
    // model.
    CompareEditorCoordinator::commitDelay = std::chrono::milliseconds(60'000);
    open({u"a"_s, u"b"_s, u"c"_s, u"e"_s}, {u"a"_s, u"B"_s, u"c"_s, u"e"_s});
    CompareTextView* left = side(Side::left);
    left->setFocus();
    left->moveCursor(QTextCursor::End);
    QTest::keyClicks(left, u"d"_s);
    // Copying the difference rebuilds both texts: the typing must reach the model first.
    button("copyToRight")->click();
    // After the hand-over there are two differences, "b" against "B" and "ed" against "e". Only
    // the current one, the first, is copied, so the right side keeps its "e".
    EXPECT_EQ(model->left().document.lines, (QStringList{u"a"_s, u"b"_s, u"c"_s, u"ed"_s}));
    EXPECT_EQ(model->right().document.lines, (QStringList{u"a"_s, u"b"_s, u"c"_s, u"e"_s}));
    // The typing and the copy are separate steps: one undo takes back the copy and leaves "ed" in
    // place.
    button("undo")->click();
    EXPECT_EQ(model->right().document.lines, (QStringList{u"a"_s, u"B"_s, u"c"_s, u"e"_s}));
    EXPECT_EQ(model->left().document.lines, (QStringList{u"a"_s, u"b"_s, u"c"_s, u"ed"_s}));
}

TEST_F(TextCompareViewTest, PastingAfterTypingWithEarlierWindowsClosedKeepsEveryEdit)
{
    TextCompareViews::installMakers();
    const QByteArray folder = TestFiles::scratch("paste");
    const int count = 2000;
    QStringList left = numberedLines(count, u"line "_s), right = left;
    // Both files have 2000 lines and the two differences are changed lines, so row numbers and
    // line numbers agree throughout this test.
    right[3] = u"changed 3"_s;
    right[1500] = u"changed 1500"_s;
    TestFiles::writeFile(folder + "/a.txt", (left.join(u'\n') + u'\n').toUtf8());
    TestFiles::writeFile(folder + "/b.txt", (right.join(u'\n') + u'\n').toUtf8());
    const QUrl a = TestFiles::url(folder + "/a.txt"), b = TestFiles::url(folder + "/b.txt");
    // The window as the shell opens it; its guard answers "Don't Save".
    const auto present = [&](const QUrl& first, const QUrl& second) -> QWidget* {
        ToolViews::Request request;
        request.urls = {first, second};
        const QString id = ToolWindows::textCompareId(first, second);
        ToolWindows::present(id, u"Compare"_s, {1180, 720}, [] { return true; },
                             ToolViews::builder(u"textcompare"_s, request));
        return ToolWindows::window(id);
    };
    // Clicks into the row as a user would, which places the caret and drops any selection, then
    // types at its end. The mouse goes to the viewport and the keys to the widget, as a scroll
    // area receives them.
    const auto typeAtEndOfRow = [](CompareTextView* side, int row, const QString& text) {
        const std::optional<QRectF> line = side->lineRect(row);
        ASSERT_TRUE(line);
        QTest::mouseClick(side->viewport(), Qt::LeftButton, {}, QPoint(20, int(line->center().y())));
        QTest::keyClick(side, Qt::Key_End);
        QTest::keyClicks(side, text);
    };

    // Three windows opened and closed before, the last with typing it did not save.
    for (int i = 0; i < 3; ++i) {
        // The QPointer turns null when the window is deleted, which happens some time after
        // close(); the wait below relies on that. The file order alternates: a and b, b and a, a
        // and b.
        QPointer<QWidget> window = present(i % 2 ? b : a, i % 2 ? a : b);
        ASSERT_TRUE(window);
        auto* shown = window->findChild<TextCompareView*>();
        ASSERT_TRUE(shown);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        if (i == 2)
            typeAtEndOfRow(shown->editor()->right(), 1, u"not kept"_s);
        window->close();
        VOREL_WAIT_UNTIL(!window);
    }
    // The last of the three windows had "not kept" typed into b.txt; closing it without saving
    // must not have written it.
    EXPECT_EQ(TestFiles::readFile(QString::fromLocal8Bit(folder + "/b.txt")), (right.join(u'\n') + u'\n').toUtf8());

    QPointer<QWidget> window = present(a, b);
    ASSERT_TRUE(window);
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* shown = window->findChild<TextCompareView*>();
    ASSERT_TRUE(shown);
    // Guards the pointer, so a model that vanished during the paste is noticed by the ASSERT below
    // instead of being used.
    QPointer<TextCompareModel> compare = shown->model();
    CompareTextView* rightView = shown->editor()->right();

    typeAtEndOfRow(rightView, 3, u" typed"_s);
    // Select all and copy run directly after the typing, so the copied text already holds " typed"
    // whether or not it has been handed over yet.
    QTest::keyClick(rightView, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(rightView, Qt::Key_C, Qt::ControlModifier);
    VOREL_WAIT_UNTIL(!compare->hasPendingEdit());
    QStringList expected = right;
    expected[3] += u" typed"_s;
    ASSERT_EQ(compare->right().document.lines, expected);

    // Another program changes the right file meanwhile.
    QSignalSpy offers(compare.data(), &TextCompareModel::fileChangedOnDisk);
    // Adds "more" to the file on disk only. The shown text must not take it in, and the mark for
    // the change must outlast the paste.
    ASSERT_EQ(QProcess::execute(u"sh"_s, {u"-c"_s, u"printf 'more\\n' >> \"$1\""_s, u"sh"_s, b.toLocalFile()}), 0);
    ASSERT_TRUE(offers.wait(vorelWaitMilliseconds(10000)));

    const std::optional<QRectF> line = rightView->lineRect(10);
    ASSERT_TRUE(line);
    // The click also clears the select-all; without it the paste would replace the whole side
    // instead of inserting into row 10.
    QTest::mouseClick(rightView->viewport(), Qt::LeftButton, {}, QPoint(20, int(line->center().y())));
    QTest::keyClick(rightView, Qt::Key_End);
    QTest::keyClick(rightView, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(compare);
    VOREL_WAIT_UNTIL(!compare->hasPendingEdit());
    // Row 10's line, then every line copied, the last one followed by what stood after the caret.
    QStringList pasted = expected.mid(0, 10);
    pasted.append(expected[10] + expected[0]);
    pasted.append(expected.mid(1));
    pasted.append(expected.mid(11));
    EXPECT_EQ(compare->right().document.lines, pasted);
    EXPECT_TRUE(compare->hasUnsavedChanges());
    EXPECT_TRUE(compare->changedOnDisk(Side::right));

    ToolWindows::closeAll();
    // Waits until the window is really gone before the maker and the file check are removed.
    VOREL_WAIT_UNTIL(!window);
    ToolViews::setMaker(u"textcompare"_s, {});
    ToolViews::setFileCheck(u"textcompare"_s, {});
}

TEST_F(TextCompareViewTest, ReDiffingOrReplacingASideTakesOverTypingFirst)
{
    CompareEditorCoordinator::commitDelay = std::chrono::milliseconds(60'000);
    const QByteArray folder = TestFiles::scratch("typing");
    TestFiles::writeFile(folder + "/other.txt", "other\n");
    const QStringList left{u"a"_s, u"b"_s, u"c"_s}, right{u"a"_s, u"B"_s, u"c"_s};
    // Leaves typing pending and asserts it, so that the action that follows is proved to be what
    // hands it over.
    const auto typeAtEnd = [this](Side which, const QString& text) {
        CompareTextView* typed = side(which);
        typed->setFocus();
        typed->moveCursor(QTextCursor::End);
        QTest::keyClicks(typed, text);
        ASSERT_TRUE(model->hasPendingEdit());
    };

    // Each option re-diffs the sides: the typing reaches the model first and stays shown.
    for (const char* option : {"ignoreCase", "ignoreSpaces"}) {
        SCOPED_TRACE(option);
        open(left, right);
        typeAtEnd(Side::left, u"d"_s);
        // Switching the option compares the sides again and rebuilds both texts. Typing that
        // existed only in the editor would be lost, so both the model and the shown text are
        // checked for "cd".
        QTest::mouseClick(view->findChild<QCheckBox*>(QString::fromLatin1(option)), Qt::LeftButton);
        EXPECT_EQ(model->left().document.lines, (QStringList{u"a"_s, u"b"_s, u"cd"_s}));
        EXPECT_EQ(side(Side::left)->document()->lastBlock().text(), u"cd"_s);
        EXPECT_TRUE(model->hasUnsavedChanges());
        // Each round starts with a new model, so ignoring case is on only in the round that
        // clicked that box.
        EXPECT_EQ(model->ignoresCase(), qstrcmp(option, "ignoreCase") == 0);
        delete view;
        // Lets the next open, or TearDown, start without a pointer to the deleted view.
        view = nullptr;
    }

    // Another file for a side with typing not yet handed over asks first; Cancel keeps the typing.
    open(left, right);
    model->presenter.chooseFile = [&](const QString&, const QUrl&) -> std::optional<QUrl> {
        return TestFiles::url(folder + "/other.txt");
    };
    auto* choose = view->findChild<QWidget*>(u"rightHeader"_s)->findChild<QToolButton*>(u"choose"_s);
    typeAtEnd(Side::right, u"x"_s);
    alertAnswer = 1;
    QTest::mouseClick(choose, Qt::LeftButton);
    EXPECT_EQ(alerts, QStringList{u"Replace this side without saving?"_s});
    // Declining keeps the right side, and its typed "x" has already reached the model, because the
    // question depends on whether the side has unsaved text.
    EXPECT_EQ(model->right().document.lines, (QStringList{u"a"_s, u"B"_s, u"cx"_s}));
    // Replace: typing on the other side survives the replacement.
    alerts.clear();
    // Now both sides carry edits: "cx" on the right, committed but unsaved, and a pending "y" on
    // the left. Replacing the right may discard only its own.
    typeAtEnd(Side::left, u"y"_s);
    alertAnswer = 0;
    QTest::mouseClick(choose, Qt::LeftButton);
    EXPECT_EQ(alerts, QStringList{u"Replace this side without saving?"_s});
    EXPECT_EQ(model->right().document.lines, QStringList{u"other"_s});
    EXPECT_EQ(model->left().document.lines, (QStringList{u"a"_s, u"b"_s, u"cy"_s}));
    // The left text is rebuilt against the one-line file; its third line must still show the
    // typing, not just hold it in the model.
    EXPECT_EQ(side(Side::left)->document()->findBlockByNumber(2).text(), u"cy"_s);
}
