/*
 * Drives the DOS screen through its keyboard and checks the cursor, marks, help box, sort order,
 * folder changes and lost-share banner. Each test builds real folders under the fixture's scratch
 * root, shows one of them, and then sends keys to whatever has the focus or passes events straight
 * to the screen's key handler. Results are read back from the screen, the active pane and the beep
 * counter. Files must exist before the folder is shown, and folder changes finish later, so the
 * tests wait for them before checking.
 */
#include "DosFixture.h"

#include "core/platform/MountEvents.h"

using namespace Qt::StringLiterals;

namespace {

// Entry 0 of the shown listing is the parent, so the file numbered n sits at index n + 1: f000 is
// at 1 and f002 at 3.
class DosKeysTest : public DosFixture {
protected:
    // A folder of `count` files named f000, f001 ... under w.
    void showFiles(int count, int width = 1000, int height = 600)
    {
        // Zero padding keeps name order equal to number order, which the index checks rely on. The
        // file size equals the number, so f000 is empty.
        for (int i = 0; i < count; ++i)
            makeFile(u"w/f"_s + QString::number(i).rightJustified(3, u'0'), i);
        show(u"w"_s, width, height);
        ASSERT_EQ(screen()->entries().size(), count + 1);
    }
};

TEST_F(DosKeysTest, CursorKeysMoveByRowsColumnsAndPages)
{
    showFiles(80);
    // Fixes the grid whatever the window and font give: a column step is 20 entries and a page is
    // 20 * 3 = 60. With 80 files and the parent, the last index is 80.
    screen()->setGrid(20, 3);
    struct Step {
        Qt::Key key;
        qsizetype from;
        qsizetype to;
    };
    // Moves that would leave the list stop at its ends: Right from 79 would reach 99 but gives 80,
    // Left from 5 gives 0, and PageDown from 65 gives 80.
    const Step steps[] = {
        {Qt::Key_Down, 0, 1},      {Qt::Key_Up, 0, 0},        {Qt::Key_Right, 5, 25},  {Qt::Key_Left, 25, 5},
        {Qt::Key_Left, 5, 0},      {Qt::Key_PageDown, 5, 65}, {Qt::Key_PageDown, 65, 80}, {Qt::Key_PageUp, 65, 5},
        {Qt::Key_Right, 79, 80},   {Qt::Key_End, 3, 80},      {Qt::Key_Home, 40, 0},
    };
    for (const Step& step : steps) {
        // Each step sets its own start, so no row depends on the one before it.
        screen()->setCursor(step.from);
        press(step.key);
        EXPECT_EQ(screen()->cursor(), step.to) << step.key << " from " << step.from;
    }
}

TEST_F(DosKeysTest, SpaceMarksAndMovesButNeverMarksTheParent)
{
    showFiles(3);
    // The cursor starts on the parent, so this moves on to f000 without marking anything.
    press(Qt::Key_Space);
    EXPECT_EQ(cursorName(), u"f000"_s);
    EXPECT_TRUE(marked().isEmpty());
    press(Qt::Key_Insert);
    EXPECT_EQ(marked(), QStringList{u"f000"_s});
    // Insert has already moved the cursor to f001; End skips it, which leaves f001 the only
    // unmarked file for the inversion below.
    press(Qt::Key_End);
    press(Qt::Key_Space);
    EXPECT_EQ(cursorName(), u"f002"_s) << "the last entry keeps the cursor";
    EXPECT_EQ(marked(), (QStringList{u"f000"_s, u"f002"_s}));

    // "*" from the keypad inverts, "u" unmarks, Ctrl+A and "a" mark all.
    press(Qt::Key_Asterisk, Qt::KeypadModifier);
    EXPECT_EQ(marked(), QStringList{u"f001"_s});
    type(u"u"_s);
    EXPECT_TRUE(marked().isEmpty());
    press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(marked().size(), 3);
    type(u"u"_s);
    type(u"A"_s);
    EXPECT_EQ(marked().size(), 3) << "letters match with Shift";
}

TEST_F(DosKeysTest, HelpClosesOnAnyKeyAndDoesNothingElse)
{
    showFiles(3);
    press(Qt::Key_F1);
    EXPECT_TRUE(screen()->showsHelp());
    press(Qt::Key_Shift);
    EXPECT_TRUE(screen()->showsHelp()) << "a modifier alone is no key";
    // Down is used up by closing the box; had it also reached the list, the cursor would be at 1.
    press(Qt::Key_Down);
    EXPECT_FALSE(screen()->showsHelp());
    EXPECT_EQ(screen()->cursor(), 0);
    type(u"?"_s);
    ASSERT_TRUE(screen()->showsHelp());
    QTest::mouseClick(screen(), Qt::LeftButton, Qt::NoModifier, screen()->helpRect().center().toPoint());
    EXPECT_FALSE(screen()->showsHelp());
    EXPECT_EQ(screen()->cursor(), 0) << "the click closes the box and moves nothing";
}

TEST_F(DosKeysTest, SortCycleAndItsMessageUntilTheNextKey)
{
    showFiles(3);
    // Starts at the cycle's last key, so the first press wraps round to kind. The flag starts
    // false, yet each press must leave it true.
    pane().setSort({FileSort::Key::name, false});
    const struct {
        FileSort::Key key;
        const char* message;
    } cycle[] = {
        {FileSort::Key::kind, "Sorted by Ext"},
        {FileSort::Key::size, "Sorted by Size"},
        {FileSort::Key::modified, "Sorted by Date"},
        {FileSort::Key::name, "Sorted by Name"},
    };
    for (const auto& step : cycle) {
        type(u"s"_s);
        EXPECT_EQ(pane().sort(), (FileSort{step.key, true}));
        EXPECT_EQ(screen()->message(), QString::fromUtf8(step.message));
        EXPECT_EQ(screen()->promptLineText().first, u' ' + QString::fromUtf8(step.message));
    }
    press(Qt::Key_Down);
    EXPECT_FALSE(screen()->message());
    pane().setSort({FileSort::Key::added, true});
    type(u"s"_s);
    EXPECT_EQ(pane().sort().key, FileSort::Key::kind) << "a key outside the cycle counts as the first";
}

TEST_F(DosKeysTest, BackspaceGoesUpOntoTheFolderLeftOnAnotherPage)
{
    for (int i = 0; i < 60; ++i)
        makeFolder(u"w/d"_s + QString::number(i).rightJustified(2, u'0'));
    makeFile(u"w/d55/inside"_s);
    show(u"w/d55"_s, 800, 300);
    // d55 is at index 56, after the parent and d00 to d54, so a page of fewer than 56 entries
    // cannot show it without paging.
    ASSERT_LT(screen()->rowsPerColumn() * screen()->columns(), 56) << "the folder left is on a later page";
    press(Qt::Key_Backspace);
    VOREL_WAIT_UNTIL(pane().url() == url(u"w"_s));
    // The address can change before the listing arrives, so the cursor needs a wait of its own.
    VOREL_WAIT_UNTIL(cursorName() == u"d55"_s);
    EXPECT_TRUE(marked().isEmpty()) << "going up marks nothing";
    EXPECT_EQ(model->panelCursors[0], url(u"w/d55"_s));

    // Return on the parent entry goes up too; "/" goes to the root; Backspace there does nothing.
    press(Qt::Key_Home);
    press(Qt::Key_Return);
    VOREL_WAIT_UNTIL(pane().url() == url(QString()));
    VOREL_WAIT_UNTIL(cursorName() == u"w"_s);
    type(u"/"_s);
    VOREL_WAIT_UNTIL(pane().url() == QUrl::fromLocalFile(u"/"_s));
    waitForListing();
    EXPECT_EQ(screen()->cursor(), 0);
    press(Qt::Key_Backspace);
    EXPECT_EQ(pane().url(), QUrl::fromLocalFile(u"/"_s));
}

TEST_F(DosKeysTest, CommandKeysBeepWithoutItemsAndOtherModifiedKeysGoOn)
{
    // The folder stays empty, so the parent is the only entry and the commands have no item to act
    // on.
    makeFolder(u"w"_s);
    show(u"w"_s);
    ASSERT_EQ(cursorName(), u".."_s);
    struct Case {
        const char* what;
        std::function<void()> keys;
    };
    const Case refused[] = {
        {"F5 on the parent", [] { press(Qt::Key_F5); }},
        {"m on the parent", [] { type(u"m"_s); }},
        {"F2 on the parent", [] { press(Qt::Key_F2); }},
        {"Delete on the parent", [] { press(Qt::Key_Delete); }},
        {"d on the parent", [] { type(u"d"_s); }},
    };
    for (const Case& c : refused) {
        // Counted afresh for each case, so every refused key must beep exactly once.
        const int before = beeps;
        c.keys();
        EXPECT_EQ(beeps, before + 1) << c.what;
        EXPECT_FALSE(screen()->prompt()) << c.what;
    }
    // Keys held with Ctrl, Alt or Super that are not the screen's go on.
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_L, Qt::KeyboardModifiers(Qt::ControlModifier)},
                                         std::pair{Qt::Key_Left, Qt::KeyboardModifiers(Qt::AltModifier)},
                                         std::pair{Qt::Key_X, Qt::KeyboardModifiers(Qt::MetaModifier)}}) {
        // Passed directly to the handler, because its return value is what matters: false means
        // the key was not taken.
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        EXPECT_FALSE(screen()->handleKey(&event)) << key;
    }
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, u"\t"_s);
    EXPECT_FALSE(screen()->handleKey(&tab));
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, u"z"_s);
    EXPECT_FALSE(screen()->handleKey(&letter));
}

TEST_F(DosKeysTest, AGoneShareTakesEscapeHomeAndF2AndLeavesTheOtherKeys)
{
    makeFolder(u"Share/sub"_s);
    makeFile(u"Share/sub/a"_s);
    show(u"Share/sub"_s);
    MountEntry share;
    share.mountId = 999998;
    share.mountPoint = QFile::encodeName(path(u"Share"_s));
    share.fileSystemType = "nfs";
    share.source = "fileserver"; // no export path: nothing to connect again
    // Announces the share as gone without any real mount. The folder stays on disk, so the loss
    // comes from this signal alone, and the pane must react before the call returns.
    Q_EMIT MountEvents::shared().mountsChanged({}, {share});
    ASSERT_TRUE(pane().lostShare());
    EXPECT_EQ(screen()->bannerText(), u" “Share” is not connected — F2: connect again, Esc: home"_s);
    EXPECT_EQ(screen()->gridRect().top(), DosScreen::titleHeight + 2 * DosScreen::rowHeight) << "the banner takes a row";

    press(Qt::Key_F2);
    EXPECT_FALSE(screen()->prompt()) << "F2 reconnects instead of renaming";
    type(u"s"_s);
    // The sort moves from name to kind, the first step of the cycle.
    EXPECT_EQ(pane().sort().key, FileSort::Key::kind) << "other keys work as usual";
    press(Qt::Key_Escape);
    EXPECT_FALSE(screen()->prompt()) << "Escape goes home instead of asking to leave";
    VOREL_WAIT_UNTIL(pane().url() == QUrl::fromLocalFile(QDir::homePath()));
    EXPECT_FALSE(screen()->bannerText());
}

} // namespace
