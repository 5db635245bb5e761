/*
 * Exercises TerminalView as a user would, with keys, mouse, wheel, clipboard and drops, and
 * compares the bytes it sends with those a terminal program expects. Output of an imagined program
 * goes in through feed, which also switches terminal modes by escape sequences. What the view
 * would send back arrives in the bytesTyped signal and is collected in typed. Modes and screen
 * content stay in the view, so tests that loop over cases reset it between them.
 */
#include "app/platform/TerminalView.h"

#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A view that records what it typed and every paste it was asked about.
class RecordingTerminalView final : public TerminalView {
public:
    RecordingTerminalView()
    {
        // Appends, as one action may emit several pieces. Tests clear typed before the step they
        // want to measure.
        connect(this, &TerminalView::bytesTyped, this, [this](const QByteArray& bytes) { typed += bytes; });
    }

    // Qt delivers a drop only inside a drag it runs itself, so tests hand
    // the event to the handler.
    void drop(QDropEvent* event) { dropEvent(event); }

    QByteArray typed;
    // The texts passed to allowsPasteOf, in order, with refused ones included.
    QStringList asked;
    bool allow = true;

protected:
    // Takes the place of a question to the user: it notes the text and gives the answer the test
    // has set in allow.
    bool allowsPasteOf(const QString& text) override
    {
        asked.append(text);
        return allow;
    }
};

class TerminalViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(640, 400);
        view.show();
        // Key events need a shown window with focus, so the view is exposed first and then
        // activated.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.activateWindow();
        view.setFocus();
    }

    // Aims at the middle of a cell so that rounding cannot hit a neighbour. With cells of 8×16,
    // row 1 and column 2 give the point (20, 24). Rows and columns count from 0.
    QPoint cellCenter(int row, int column) const
    {
        const QSize cell = view.cellSize();
        return {column * cell.width() + cell.width() / 2, row * cell.height() + cell.height() / 2};
    }

    RecordingTerminalView view;
};

TEST_F(TerminalViewTest, KeysBecomeBytes)
{
    // One key press and the bytes it must produce, after the program has sent the given modes.
    struct Case {
        const char* name;
        QByteArray modes; // what the program asked for first
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QByteArray bytes;
    };
    // Ctrl with a letter gives the letter's place in the alphabet, so Ctrl+C is 3 and Ctrl+Z is 26
    // (0x1a). In the Ctrl+Right sequence the 5 stands for Ctrl, being 1 plus 4. The two
    // application modes change what the same key sends.
    const Case cases[] = {
        {"a letter", "", Qt::Key_A, Qt::NoModifier, "a"},
        {"Return", "", Qt::Key_Return, Qt::NoModifier, "\r"},
        {"Backspace", "", Qt::Key_Backspace, Qt::NoModifier, "\x7f"},
        {"Tab", "", Qt::Key_Tab, Qt::NoModifier, "\t"},
        {"Shift+Tab", "", Qt::Key_Backtab, Qt::ShiftModifier, "\x1b[Z"},
        {"Escape", "", Qt::Key_Escape, Qt::NoModifier, "\x1b"},
        {"Up", "", Qt::Key_Up, Qt::NoModifier, "\x1b[A"},
        {"Left with application cursor keys", "\x1b[?1h", Qt::Key_Left, Qt::NoModifier, "\x1bOD"},
        {"Ctrl+Right", "", Qt::Key_Right, Qt::ControlModifier, "\x1b[1;5C"},
        {"Home", "", Qt::Key_Home, Qt::NoModifier, "\x1b[H"},
        {"Delete", "", Qt::Key_Delete, Qt::NoModifier, "\x1b[3~"},
        {"Page Down", "", Qt::Key_PageDown, Qt::NoModifier, "\x1b[6~"},
        {"F1", "", Qt::Key_F1, Qt::NoModifier, "\x1bOP"},
        {"F5", "", Qt::Key_F5, Qt::NoModifier, "\x1b[15~"},
        {"F12", "", Qt::Key_F12, Qt::NoModifier, "\x1b[24~"},
        {"Ctrl+C", "", Qt::Key_C, Qt::ControlModifier, "\x03"},
        {"Ctrl+A", "", Qt::Key_A, Qt::ControlModifier, "\x01"},
        {"Ctrl+Z", "", Qt::Key_Z, Qt::ControlModifier, "\x1a"},
        {"Alt+x", "", Qt::Key_X, Qt::AltModifier, "\x1bx"},
        {"keypad 5", "", Qt::Key_5, Qt::KeypadModifier, "5"},
        {"keypad 5 in application keypad mode", "\x1b=", Qt::Key_5, Qt::KeypadModifier, "\x1bOu"},
        {"keypad Enter", "", Qt::Key_Enter, Qt::KeypadModifier, "\r"},
        {"keypad arrow without Num Lock", "", Qt::Key_Down, Qt::KeypadModifier, "\x1b[B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the modes of the case before; otherwise application cursor keys would stay on and
        // change the arrows that follow.
        view.resetScreen();
        view.feed(c.modes);
        view.typed.clear();
        QTest::keyClick(&view, c.key, c.modifiers);
        EXPECT_EQ(view.typed, c.bytes);
    }
}

TEST_F(TerminalViewTest, ScrollbackByKeysAndWheel)
{
    QByteArray lines;
    for (int i = 0; i < 200; ++i)
        lines += "line " + QByteArray::number(i) + "\r\n";
    view.feed(lines);
    ASSERT_GT(view.screen().scrollbackSize(), 100);

    QTest::keyClick(&view, Qt::Key_PageUp, Qt::ShiftModifier);
    // A page is one row less than the screen, so one line stays visible as an overlap.
    EXPECT_EQ(view.scrollOffset(), view.rows() - 1);
    EXPECT_TRUE(view.typed.isEmpty()) << "scrolling types nothing";
    QTest::keyClick(&view, Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_EQ(view.scrollOffset(), 0);

    // An angle of 120 is one notch of an ordinary wheel, turned away from the user.
    QWheelEvent up(QPointF(10, 10), view.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &up);
    EXPECT_EQ(view.scrollOffset(), TerminalView::wheelLines);

    QTest::keyClick(&view, Qt::Key_A);
    EXPECT_EQ(view.scrollOffset(), 0) << "typing goes back to the live screen";
}

TEST_F(TerminalViewTest, SelectionByCharacterWordAndLine)
{
    // Columns 2 to 8 run from the p of alpha to the t of beta, and both end cells belong to the
    // selection.
    view.feed("alpha beta-gamma delta\r\nsecond line");
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, cellCenter(0, 2));
    QTest::mouseMove(&view, cellCenter(0, 8));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, cellCenter(0, 8));
    EXPECT_EQ(view.selectedText(), u"pha bet"_s);

    QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, cellCenter(0, 8));
    // The hyphen counts as part of a word, so a double click takes both halves.
    EXPECT_EQ(view.selectedText(), u"beta-gamma"_s);

    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, cellCenter(1, 3));
    QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, cellCenter(1, 3));
    // A third click soon after a double click at the same spot extends the selection to the whole
    // line.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, cellCenter(1, 3));
    EXPECT_EQ(view.selectedText(), u"second line"_s);

    // Cleared first, so the text found afterwards must come from the copy shortcut.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"second line"_s);
    EXPECT_TRUE(view.typed.isEmpty()) << "Ctrl+Shift+C is the terminal's own";
}

TEST_F(TerminalViewTest, CtrlClickOpensAddresses)
{
    QSignalSpy opened(&view, &TerminalView::linkOpened);
    // The first address covers columns 4 to 28, and the full stop in column 29 must not be taken
    // as part of it. The second begins at column 34.
    view.feed("see https://example.org/a?b=1. or mailto:ana@example.org");
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, cellCenter(0, 10));
    // Same address but without Ctrl, so it opens nothing. The last click, in column 1, has Ctrl
    // but hits a plain word. That leaves two signals from four clicks.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, cellCenter(0, 12));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, cellCenter(0, 40));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, cellCenter(0, 1));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.at(0).at(0).toString(), u"https://example.org/a?b=1"_s);
    EXPECT_EQ(opened.at(1).at(0).toString(), u"mailto:ana@example.org"_s);
}

// Pasted text can hold line breaks that a shell would run as commands, so each way in must ask
// allowsPasteOf before anything is typed.
TEST_F(TerminalViewTest, EveryPastePathIsAskedAndBracketed)
{
    struct Case {
        const char* name;
        std::function<void(RecordingTerminalView&)> paste;
    };
    const auto point = cellCenter(1, 1);
    const Case cases[] = {
        {"Ctrl+Shift+V", [](RecordingTerminalView& v) { QTest::keyClick(&v, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier); }},
        {"Shift+Insert", [](RecordingTerminalView& v) { QTest::keyClick(&v, Qt::Key_Insert, Qt::ShiftModifier); }},
        {"middle click", [point](RecordingTerminalView& v) { QTest::mouseClick(&v, Qt::MiddleButton, Qt::NoModifier, point); }},
        {"a text drop",
         [point](RecordingTerminalView& v) {
             // The event keeps a pointer to the data and does not own it, so both live here until
             // drop returns.
             QMimeData data;
             data.setText(u"echo 1\necho 2"_s);
             QDropEvent drop(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             v.drop(&drop);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::clipboard()->setText(u"echo 1\necho 2"_s, QClipboard::Clipboard);
        // A middle click pastes the primary selection where the platform has one, so it gets the
        // same text as the clipboard.
        if (QGuiApplication::clipboard()->supportsSelection())
            QGuiApplication::clipboard()->setText(u"echo 1\necho 2"_s, QClipboard::Selection);
        view.resetScreen();
        // Turns on bracketed paste, in which the program wants pasted text enclosed in markers.
        // The reset just before would have switched it off.
        view.feed("\x1b[?2004h");
        view.asked.clear();
        view.typed.clear();

        // The refusal comes first, while asked and typed are still empty, so one question and no
        // bytes are expected.
        view.allow = false;
        c.paste(view);
        EXPECT_EQ(view.asked, QStringList{u"echo 1\necho 2"_s});
        EXPECT_TRUE(view.typed.isEmpty()) << "a refused paste types nothing";

        view.allow = true;
        c.paste(view);
        // The line break is sent as a carriage return, as the Return key would send it, and the
        // markers 200~ and 201~ enclose the whole text.
        EXPECT_EQ(view.typed, QByteArray("\x1b[200~echo 1\recho 2\x1b[201~"));
    }
}

TEST_F(TerminalViewTest, MouseReportsWhenAskedAndShiftKeepsSelecting)
{
    // The first mode asks for reports of button presses and releases, the second for their decimal
    // form.
    view.feed("\x1b[?1000h\x1b[?1006h");
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, cellCenter(1, 2));
    // Reports count from 1 and put the column first, so row 1, column 2 becomes 3;2. The 0 is the
    // left button, a capital M the press and a small m the release.
    EXPECT_EQ(view.typed, QByteArray("\x1b[<0;3;2M\x1b[<0;3;2m"));

    view.typed.clear();
    view.feed("word");
    // Reporting is still on, but with Shift held the mouse belongs to the view's own selection,
    // and the program hears nothing.
    QTest::mouseDClick(&view, Qt::LeftButton, Qt::ShiftModifier, cellCenter(0, 1));
    EXPECT_TRUE(view.typed.isEmpty());
}

TEST_F(TerminalViewTest, SizeFollowsTheWidget)
{
    QSignalSpy sized(&view, &TerminalView::sizeChanged);
    const QSize cell = view.cellSize();
    // The 3 extra pixels are less than a cell and must not add a row or column: the grid stays 50
    // by 12.
    view.resize(cell.width() * 50 + 3, cell.height() * 12 + 3);
    VOREL_WAIT_UNTIL(view.columns() == 50 && view.rows() == 12);
    ASSERT_FALSE(sized.isEmpty());
    // The signal carries rows first and columns second, the reverse of width and height. Its last
    // emission counts, since resizing may pass through other sizes.
    EXPECT_EQ(sized.last().at(0).toInt(), 12);
    EXPECT_EQ(sized.last().at(1).toInt(), 50);
}

} // namespace
