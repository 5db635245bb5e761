/*
 * Sends keys, clicks and drops to the two-panel layout and checks the cursor, the marks, the
 * folders shown and the requests that reach the recorder. After show() the left side has the focus
 * and its cursor stands on the parent row, and the tests start from there. The steps of a table
 * share one window, so the cursor and marks left by one step are the starting point of the next,
 * and reordering them changes what is expected. Cursor and marks are checked right after a key,
 * while changes of folder or focus go through the event loop and need a wait.
 */
#include "CommanderFixture.h"

#include "app/commander/CommanderRowList.h"

#include <QMenu>
#include <QMimeData>
#include <QDropEvent>

using namespace Qt::StringLiterals;

namespace {

class CommanderPanelKeysTest : public CommanderFixture {
protected:
    // a/ holds five files and two folders; b/ is empty.
    void SetUp() override
    {
        CommanderFixture::SetUp();
        makeFolder(u"a/sub"_s);
        makeFolder(u"a/zeta"_s);
        makeFolder(u"b"_s);
        // Three of the names begin with "re" in mixed case, which the type-ahead test uses to
        // narrow the match letter by letter.
        for (const QString& name : {u"alpha.txt"_s, u"beta.txt"_s, u"red.md"_s, u"Report.pdf"_s, u"remote.sh"_s})
            makeFile(u"a/"_s + name, 10);
    }
};

TEST_F(CommanderPanelKeysTest, CursorKeysMoveMarkAndStopAtTheEnds)
{
    show(u"a"_s, u"b"_s);
    CommanderPanel* left = panel(0);
    ASSERT_EQ(cursorName(0), u".."_s) << "the cursor starts on the parent row";
    EXPECT_EQ(model->panelCursors[0], std::nullopt) << "the parent row is published as none";

    // A null cursor means that the position isn't checked in that step. The marked names are those
    // expected after the key, in any order, since both lists are sorted before they are compared.
    struct Step {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* cursor;
        QStringList marked;
    };
    // Listed order: folders and files as the pane sorts them by name.
    const QList<QUrl>& rows = left->rows();
    // Seven items and the parent row, which is row 0; the first real item is therefore rows[1].
    ASSERT_EQ(rows.size(), 8);
    const QString last = rows.last().fileName();
    const QString second = rows[1].fileName();
    const QString third = rows[2].fileName();
    // Space marks nothing on row 0 but moves on, so Insert marks rows[1] and goes to row 2.
    // Shift+Up marks rows[2] and returns to row 1. At the last row Shift+Down can't move, so
    // pressing it twice marks and unmarks the same row.
    const Step steps[] = {
        {"Space on the parent row marks nothing", Qt::Key_Space, {}, nullptr, {}},
        {"Insert marks and moves on", Qt::Key_Insert, {}, nullptr, {second}},
        {"Shift+Up marks the row it leaves", Qt::Key_Up, Qt::ShiftModifier, nullptr, {second, third}},
        {"End", Qt::Key_End, {}, nullptr, {second, third}},
        {"Shift+Down at the last row marks it and stays", Qt::Key_Down, Qt::ShiftModifier, nullptr, {second, third, last}},
        {"again: unmarked", Qt::Key_Down, Qt::ShiftModifier, nullptr, {second, third}},
        {"Home", Qt::Key_Home, {}, "..", {second, third}},
        {"Up at the first row stays", Qt::Key_Up, {}, "..", {second, third}},
        {"Ctrl+A marks every item", Qt::Key_A, Qt::ControlModifier, "..", {}},
        {"Ctrl+D unmarks", Qt::Key_D, Qt::ControlModifier, "..", {}},
    };
    for (const Step& step : steps) {
        press(step.key, step.modifiers);
        if (step.cursor) {
            EXPECT_EQ(cursorName(0), QString::fromUtf8(step.cursor)) << step.what;
        }
        QStringList expected = step.marked;
        // The full list is taken from the pane instead of the table. The step is recognised by the
        // start of its description, so rewording that text would break the check.
        if (QByteArray(step.what).startsWith("Ctrl+A"))
            for (const FileItem& item : pane(0).items())
                expected.append(item.name);
        QStringList got = marked(0);
        got.sort();
        expected.sort();
        EXPECT_EQ(got, expected) << step.what;
    }
    EXPECT_EQ(cursorName(0), u".."_s);
    EXPECT_TRUE(marked(0).isEmpty());
    press(Qt::Key_End);
    EXPECT_EQ(cursorName(0), last);
    EXPECT_EQ(model->panelCursors[0], rows.last()) << "an item under the cursor is published";

    // A cursor that names no row counts as row 0.
    for (const auto& [key, expected] : {std::pair{Qt::Key_Down, 1}, std::pair{Qt::Key_Up, 0}}) {
        left->setCursor(url(u"a/gone.txt"_s));
        press(key);
        EXPECT_EQ(left->cursor(), rows[expected]) << key;
    }
    // Running into either end of the list is silent, as is marking on the parent row.
    EXPECT_EQ(beeps, 0);
}

TEST_F(CommanderPanelKeysTest, KeypadKeysMarkAllNoneOrTheRest)
{
    show(u"a"_s, u"b"_s);
    QSet<QUrl> marks{url(u"a/gone.txt"_s)}; // no longer listed: the inversion drops it
    for (const FileItem& item : pane(0).items())
        if (item.name == u"alpha.txt"_s || item.name == u"red.md"_s)
            marks.insert(item.url);
    // Two listed files and the missing one; a smaller count would mean that a name above no longer
    // matches the files from SetUp.
    ASSERT_EQ(marks.size(), 3);
    pane(0).setSelection(marks);

    press(Qt::Key_Asterisk, Qt::KeypadModifier);
    QStringList got = marked(0);
    got.sort();
    // Seven items less the two marked ones leave five. The sort is case-sensitive and puts
    // capitals first, so "Report.pdf" comes before "beta.txt".
    EXPECT_EQ(got, (QStringList{u"Report.pdf"_s, u"beta.txt"_s, u"remote.sh"_s, u"sub"_s, u"zeta"_s}));
    EXPECT_FALSE(pane(0).selection().contains(url(u"a/gone.txt"_s)));

    press(Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_TRUE(marked(0).isEmpty());
    press(Qt::Key_Plus, Qt::KeypadModifier);
    // Seven and not eight: the parent row is never marked.
    EXPECT_EQ(marked(0).size(), 7);
    // The same keys on the main keyboard are typed text, and "+" and "*" are no names.
    press(Qt::Key_Minus, Qt::KeypadModifier);
    // The marks were cleared just before, so if this key were taken for the keypad one, the
    // inversion would mark all seven items.
    press(Qt::Key_Asterisk);
    EXPECT_TRUE(marked(0).isEmpty());
}

TEST_F(CommanderPanelKeysTest, OpeningAndGoingUpKeepTheCursorOnTheFolderLeft)
{
    show(u"a"_s, u"b"_s);
    type(u"sub"_s);
    ASSERT_EQ(cursorName(0), u"sub"_s);
    press(Qt::Key_Return);
    // The URL alone isn't enough to wait for, as the listing may still be loading when it changes,
    // and the cursor is checked against the new rows.
    VOREL_WAIT_UNTIL(pane(0).url() == url(u"a/sub"_s) && !pane(0).isLoading());
    EXPECT_EQ(cursorName(0), u".."_s) << "a new folder starts on its first row";

    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {
        {"Backspace", Qt::Key_Backspace, {}},
        {"Ctrl+Up", Qt::Key_Up, Qt::ControlModifier},
        {"Return on the parent row", Qt::Key_Return, {}},
    };
    for (const Case& c : cases) {
        // Goes back into the folder directly, so each key is tried from the same place however the
        // previous one left it.
        pane(0).navigate(url(u"a/sub"_s), QSet<QUrl>{});
        // The folder is empty, so its only row is the parent row; one row shows that the new
        // listing has replaced the old.
        VOREL_WAIT_UNTIL(!pane(0).isLoading() && panel(0)->rows().size() == 1);
        // Return goes up only from the parent row, so the cursor is put there explicitly.
        press(Qt::Key_Home);
        press(c.key, c.modifiers);
        VOREL_WAIT_UNTIL(pane(0).url() == url(u"a"_s) && !pane(0).isLoading());
        EXPECT_EQ(cursorName(0), u"sub"_s) << c.what;
        EXPECT_TRUE(marked(0).isEmpty()) << c.what << ": the folder left is not marked";
    }

    // A reload that takes the cursor row away puts the cursor on the first row.
    press(Qt::Key_Escape); // a fresh type-ahead prefix
    type(u"beta"_s);
    ASSERT_EQ(cursorName(0), u"beta.txt"_s);
    ASSERT_TRUE(QFile::remove(path(u"a/beta.txt"_s)));
    pane(0).refresh();
    // rowIndex() gives no value once the reload has dropped the row; until then the old listing is
    // still shown.
    VOREL_WAIT_UNTIL(!panel(0)->rowIndex(url(u"a/beta.txt"_s)));
    EXPECT_EQ(cursorName(0), u".."_s);
    EXPECT_EQ(model->panelCursors[0], std::nullopt);
    // Without this, letters typed within a second of "beta" would extend that prefix to "betasub",
    // which matches nothing.
    press(Qt::Key_Escape);
    type(u"sub"_s);

    // Ctrl+Down opens the cursor row; Ctrl+[ and Ctrl+] walk the history.
    press(Qt::Key_Down, Qt::ControlModifier);
    VOREL_WAIT_UNTIL(pane(0).url() == url(u"a/sub"_s));
    press(Qt::Key_BracketLeft, Qt::ControlModifier);
    VOREL_WAIT_UNTIL(pane(0).url() == url(u"a"_s));
    press(Qt::Key_BracketRight, Qt::ControlModifier);
    VOREL_WAIT_UNTIL(pane(0).url() == url(u"a/sub"_s));
}

TEST_F(CommanderPanelKeysTest, AtTheRootThereIsNoParentRow)
{
    show(u"a"_s, u"b"_s);
    pane(0).navigate(QUrl::fromLocalFile(u"/"_s), QSet<QUrl>{});
    // The wait for items makes sure that the root's listing has arrived, since first() below needs
    // at least one.
    VOREL_WAIT_UNTIL(!pane(0).isLoading() && !pane(0).items().isEmpty());
    EXPECT_EQ(panel(0)->parentURL(), std::nullopt);
    EXPECT_EQ(panel(0)->title(), u"/"_s);
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Backspace, Qt::KeyboardModifiers()},
                                         std::pair{Qt::Key_Up, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
        press(key, modifiers);
        // A navigation started by mistake might only show after the event loop has run, so it gets
        // a turn before the check.
        QCoreApplication::processEvents();
        EXPECT_EQ(pane(0).url(), QUrl::fromLocalFile(u"/"_s));
    }
    press(Qt::Key_Home);
    // Without a parent row the first row is a real item, so Home lands on it instead of on "..".
    EXPECT_EQ(panel(0)->cursor(), pane(0).items().first().url);
}

TEST_F(CommanderPanelKeysTest, TypeAheadJumpsWithinOneSecondAndBeepsWithoutAMatch)
{
    show(u"a"_s, u"b"_s);
    auto now = std::chrono::steady_clock::now();
    // The clock reads the local variable by reference, so adding to it moves time forward for the
    // panel without any real waiting.
    CommanderPanel::clock() = [&now] { return now; };
    // The time passes before the text is typed, and beeps is the running total after the step, not
    // the number for that step alone.
    struct Step {
        const char* what;
        QString typed;
        std::chrono::milliseconds after;
        const char* cursor;
        int beeps;
    };
    // "r" and "re" both find red.md and "rep" finds Report.pdf. The second counts from the
    // previous key: "p" comes 1499 ms after "r" but only 500 ms after "e", so it still extends the
    // prefix. At exactly 1000 ms the prefix is dropped, and "e" alone begins no name, so the
    // cursor stays and one beep sounds.
    const Step steps[] = {
        {"r goes to the first name with r, in any case", u"r"_s, std::chrono::milliseconds(0), "red.md", 0},
        {"e within the second extends the prefix", u"e"_s, std::chrono::milliseconds(999), "red.md", 0},
        {"p extends it again", u"p"_s, std::chrono::milliseconds(500), "Report.pdf", 0},
        {"e a second later starts anew and finds nothing", u"e"_s, std::chrono::milliseconds(1000), "Report.pdf", 1},
        {"Shift is allowed", u"Z"_s, std::chrono::milliseconds(2000), "zeta", 1},
    };
    for (const Step& step : steps) {
        now += step.after;
        type(step.typed);
        EXPECT_EQ(cursorName(0), QString::fromUtf8(step.cursor)) << step.what;
        EXPECT_EQ(beeps, step.beeps) << step.what;
    }
    // Escape clears the prefix; "/" is no name character and is not taken.
    press(Qt::Key_Escape);
    EXPECT_TRUE(panel(0)->quickSearch().isEmpty());
    // The result tells whether the text was taken as part of a name; with Ctrl held even a letter
    // is turned down.
    EXPECT_FALSE(panel(0)->typeAhead(u"/"_s, Qt::NoModifier));
    EXPECT_FALSE(panel(0)->typeAhead(u"r"_s, Qt::ControlModifier));
    EXPECT_TRUE(panel(0)->typeAhead(u"é"_s, Qt::NoModifier)) << "accented letters are name characters";
}

TEST_F(CommanderPanelKeysTest, FunctionKeysReachTheFileOperationsWithTheItems)
{
    show(u"a"_s, u"b"_s);
    type(u"beta"_s);
    ASSERT_EQ(cursorName(0), u"beta.txt"_s);
    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString call;
    };
    // Nothing is marked here, so the requests name the cursor item. The recorder changes no files,
    // so beta.txt is still under the cursor after the delete cases, and one cursor position serves
    // the whole table.
    const Case cursorCases[] = {
        {"F5 copies the cursor item", Qt::Key_F5, {}, u"copy from 0:beta.txt"_s},
        {"F6 moves it", Qt::Key_F6, {}, u"move from 0:beta.txt"_s},
        {"Shift+F6 renames it", Qt::Key_F6, Qt::ShiftModifier, u"rename:beta.txt"_s},
        {"F8 asks to trash it", Qt::Key_F8, {}, u"askTrash:beta.txt"_s},
        {"Delete asks to trash it", Qt::Key_Delete, {}, u"askTrash:beta.txt"_s},
        {"Shift+F8 deletes it", Qt::Key_F8, Qt::ShiftModifier, u"delete:beta.txt"_s},
        {"Shift+Delete deletes it", Qt::Key_Delete, Qt::ShiftModifier, u"delete:beta.txt"_s},
        {"F7 makes a folder whatever is marked", Qt::Key_F7, {}, u"newFolder 0"_s},
    };
    for (const Case& c : cursorCases) {
        operations.calls.clear();
        press(c.key, c.modifiers);
        EXPECT_EQ(operations.calls, QStringList{c.call}) << c.what;
    }

    // Marks win over the cursor; the right side acts from side 1.
    press(Qt::Key_Home);
    press(Qt::Key_Down);
    press(Qt::Key_Insert);
    press(Qt::Key_Insert);
    operations.calls.clear();
    press(Qt::Key_F5);
    ASSERT_EQ(operations.calls.size(), 1);
    EXPECT_TRUE(operations.calls.first().startsWith(u"copy from 0:"_s));
    EXPECT_EQ(operations.calls.first().count(u','), 1) << "the two marked items";

    press(Qt::Key_Tab);
    // The key only asks for the change of focus; F7 must wait until the right panel has it, or it
    // would still act on side 0.
    VOREL_WAIT_UNTIL(panel(1)->keyCatcher()->hasFocus());
    EXPECT_EQ(model->activePaneIndex(), 1);
    operations.calls.clear();
    press(Qt::Key_F7);
    EXPECT_EQ(operations.calls, QStringList{u"newFolder 1"_s});
    // Left goes back to the left side, undoing what Tab did.
    press(Qt::Key_Left);
    VOREL_WAIT_UNTIL(panel(0)->keyCatcher()->hasFocus());
    EXPECT_EQ(model->activePaneIndex(), 0);
}

TEST_F(CommanderPanelKeysTest, SwapAndSameFolderKeysChangeTheSides)
{
    show(u"a"_s, u"b"_s);
    press(Qt::Key_U, Qt::ControlModifier);
    VOREL_WAIT_UNTIL(pane(0).url() == url(u"b"_s) && pane(1).url() == url(u"a"_s));
    // After the swap the active left side shows b and the right side a, so the key has a visible
    // effect: the right side takes over b.
    press(Qt::Key_Equal);
    VOREL_WAIT_UNTIL(pane(1).url() == url(u"b"_s));
    EXPECT_EQ(pane(0).url(), url(u"b"_s));
    EXPECT_EQ(model->activePaneIndex(), 0) << "the active side stays";
}

TEST_F(CommanderPanelKeysTest, ClicksMoveTheCursorAndCtrlClicksMark)
{
    show(u"a"_s, u"b"_s);
    CommanderRowList* list = panel(1)->list();
    // The right panel's parent row: a click focuses the side.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->rowRect(0).center());
    VOREL_WAIT_UNTIL(panel(1)->keyCatcher()->hasFocus());
    EXPECT_EQ(model->activePaneIndex(), 1);

    CommanderRowList* rows = panel(0)->list();
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, Qt::ControlModifier, rows->rowRect(0).center());
    EXPECT_TRUE(marked(0).isEmpty()) << "Ctrl+click on the parent row only moves the cursor";
    EXPECT_EQ(model->activePaneIndex(), 0);
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, Qt::ControlModifier, rows->rowRect(3).center());
    // Exactly one mark is expected, so the earlier Ctrl+click on row 0 must not have left anything
    // behind.
    EXPECT_EQ(marked(0), QStringList{panel(0)->rows()[3].fileName()});
    EXPECT_EQ(panel(0)->cursor(), panel(0)->rows()[3]);
    // The row menu acts on the marked items when the row is marked, else on
    // the row alone; the parent row has none.
    EXPECT_EQ(panel(0)->rowMenu(panel(0)->rows()[0], view.get()), nullptr);
    const QString markedName = panel(0)->rows()[3].fileName();
    // Row 3 is the marked one and row 4 is not. The request for row 4 must name it alone, although
    // row 3 stays marked.
    const std::pair<qsizetype, QString> menuCases[] = {{3, u"trash:"_s + markedName},
                                                       {4, u"trash:"_s + panel(0)->rows()[4].fileName()}};
    for (const auto& [row, expected] : menuCases) {
        // The menu is made without a parent, so the test owns it and has to delete it.
        std::unique_ptr<QMenu> menu(panel(0)->rowMenu(panel(0)->rows()[row], nullptr));
        ASSERT_TRUE(menu);
        QStringList titles;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                titles.append(action->text());
        EXPECT_EQ(titles, (QStringList{u"Open"_s, u"View (F3)"_s, u"Edit (F4)"_s, u"Copy to Other Panel (F5)"_s,
                                       u"Move to Other Panel (F6)"_s, u"Rename (Shift+F6)"_s, u"Show in File Manager"_s,
                                       u"Copy Path"_s, u"Permissions and Group…"_s, u"Move to Trash (F8)"_s}));
        operations.calls.clear();
        // Triggers the action directly, without opening the menu, which would wait for the user.
        // This relies on the trash entry being the last action, as the list of titles confirms.
        menu->actions().last()->trigger();
        EXPECT_EQ(operations.calls, QStringList{expected});
    }

    // If the folder weren't listed, this would fall back to the parent row, and the wait below
    // would fail because a/sub never opens.
    const qsizetype subRow = panel(0)->rowIndex(url(u"a/sub"_s)).value_or(0);
    QTest::mouseDClick(rows->viewport(), Qt::LeftButton, Qt::NoModifier, rows->rowRect(subRow).center());
    VOREL_WAIT_UNTIL(pane(0).url() == url(u"a/sub"_s));
}

TEST_F(CommanderPanelKeysTest, DropsCopyOrMoveByTheModifiersAndFolderRowsOnly)
{
    // Made before show(), so that the file is there when the right side is listed.
    makeFile(u"b/dropped.txt"_s);
    show(u"a"_s, u"b"_s);
    CommanderRowList* list = panel(0)->list();
    const qsizetype subRow = panel(0)->rowIndex(url(u"a/sub"_s)).value_or(-1);
    // The refusal case below needs a file here, so it depends on the listing not ending with the
    // folder zeta.
    const qsizetype fileRow = panel(0)->rowIndex(panel(0)->rows().last()).value_or(-1);
    // Rules out both a missing folder, which gives -1, and the parent row at 0.
    ASSERT_GT(subRow, 0);
    struct Case {
        const char* what;
        qsizetype row; // -1: below the rows
        Qt::KeyboardModifiers modifiers;
        QStringList calls;
    };
    // A row of -1 aims below the rows, which stands for the panel's own folder, hence "to a". An
    // empty list of calls means that the drop must be refused.
    const Case cases[] = {
        {"same volume, no modifier: moved into the folder row", subRow, {}, {u"move dropped.txt to sub"_s}},
        {"Ctrl copies", subRow, Qt::ControlModifier, {u"copy dropped.txt to sub"_s}},
        {"Shift moves", -1, Qt::ShiftModifier, {u"move dropped.txt to a"_s}},
        {"a file row refuses", fileRow, {}, {}},
        {"the parent row refuses", 0, {}, {}},
    };
    for (const Case& c : cases) {
        operations.calls.clear();
        QMimeData data;
        data.setUrls({url(u"b/dropped.txt"_s)});
        // Five pixels above the lower edge is free space, because eight rows don't fill a window
        // of this height.
        const QPoint at = c.row < 0 ? QPoint(20, list->viewport()->height() - 5) : list->rowRect(c.row).center();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, c.modifiers);
        QApplication::sendEvent(list->viewport(), &enter);
        // The highlight belongs to the whole panel and appears on entering, even over rows that
        // will refuse; the refusal shows only in the calls after the drop.
        EXPECT_TRUE(panel(0)->isDropTarget()) << c.what;
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, c.modifiers);
        QApplication::sendEvent(list->viewport(), &drop);
        EXPECT_FALSE(panel(0)->isDropTarget()) << c.what;
        // Lets work queued by the drop run before the calls are compared; for a refused row it
        // gives a late request the chance to show up.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(operations.calls, c.calls) << c.what;
    }
    // A move of a folder into itself is refused with a beep.
    operations.calls.clear();
    // Calls the drop handler directly with the same folder as source and target.
    panel(0)->transferDrop({url(u"a/sub"_s)}, url(u"a/sub"_s), Qt::NoModifier);
    EXPECT_TRUE(operations.calls.isEmpty());
    // The count runs from SetUp, so a total of one also shows that the refused rows in the table
    // made no sound.
    EXPECT_EQ(beeps, 1);
}

} // namespace
