/*
 * Drives the icon grid in a real window with clicks, keys, drags, menus and pixel grabs. The
 * fixture shows a FileIconGridView over a PaneModel of a scratch folder, and its callbacks only
 * record what the grid asks for, so the tests compare requests rather than changed files. A test
 * first makes its files, then calls open() with the number of items to expect, and after that uses
 * names to find cells. The selection is read from the pane, while cursor and anchor are read from
 * the grid.
 */
#include "app/filelist/FileIconGridView.h"

#include "app/menus/FileMenuEntry.h"
#include "app/explorer/PaneModel.h"
#include "app/filelist/IconCell.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/RuduzovaStyle.h"
#include "app/looks/ThemedKit.h"
#include "app/platform/SystemBeep.h"

#include "core/filemodel/FileMetadata.h"

#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QDragEnterEvent>
#include <QPainter>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// One call of performMenu. Items are reduced to their names, in the order they were passed, so
// they compare easily with a string list.
struct GridPerformed {
    FileMenuAction action;
    QStringList names;
};

// One call of onDrop with the kind that the grid had settled on.
struct GridDrop {
    QList<QUrl> urls;
    QUrl into;
    TransferKind kind;
};

// Holds the model, the grid and the record of what the grid asked for. Files have to exist before
// open(), and index(), cellPoint() and namePoint() work only after it.
class FileIconGridViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PaneModel::delays().git = 10ms;
        // Resolved to the path without links, so that URLs made by url() match those of the pane.
        root_ = QDir(TestHome::makeScratchFolder(u"grid"_s)).canonicalPath();
        // The hook captures this fixture, so TearDown() has to clear it before the fixture is
        // gone.
        SystemBeep::setHook([this] { ++beeps_; });
    }
    void TearDown() override { SystemBeep::setHook(nullptr); }

    void makeFile(const QString& name)
    {
        QFile file(root_ + u'/' + name);
        // A failed ASSERT leaves only this helper, not the test that called it; the test would
        // then fail in open() on the item count.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // mkpath() rather than mkdir(), so a nested name such as "inbox/deeper" works too.
    void makeFolder(const QString& name) { ASSERT_TRUE(QDir(root_).mkpath(name)); }

    // Shows the grid and waits until the pane lists the expected number of items, counting only
    // entries directly in root_. The grid holds a pointer to the pane, so a second call needs
    // grid_ to be reset first; otherwise the old grid would outlive its model.
    void open(int expected, int width = 560)
    {
        pane_ = std::make_unique<PaneModel>(QUrl::fromLocalFile(root_));
        FileIconGridView::Callbacks callbacks;
        callbacks.onActivate = [this] { ++activations_; };
        callbacks.performMenu = [this](const FileMenuAction& action, const QList<FileItem>& items) {
            QStringList names;
            for (const FileItem& item : items)
                names.append(item.name);
            performed_.append({action, names});
        };
        callbacks.onDrop = [this](const QList<QUrl>& urls, const QUrl& into, TransferKind kind) {
            dropped_.append({urls, into, kind});
        };
        // Reads entries_ when a menu is built, not when the grid is made, so a test may fill it
        // after open(). The targets are cleared first and thus describe the latest call alone.
        callbacks.menuEntries = [this](const QList<FileItem>& items) {
            menuTargets_.clear();
            for (const FileItem& item : items)
                menuTargets_.append(item.name);
            return entries_;
        };
        grid_ = std::make_unique<FileIconGridView>(pane_.get(), callbacks);
        grid_->resize(width, 400);
        grid_->show();
        grid_->activateWindow();
        // The grid takes key presses and edits names, and both need the focus that only an active
        // window can give.
        ASSERT_TRUE(QTest::qWaitForWindowActive(grid_.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane_->items().size() == expected; }, vorelWaitMilliseconds(5000))) << pane_->items().size();
    }

    // Position in the pane's own order, which is also the grid's cell number, or -1 for an
    // unlisted name.
    int index(const QString& name) const
    {
        for (int i = 0; i < pane_->items().size(); ++i)
            if (pane_->items().at(i).name == name)
                return i;
        return -1;
    }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(root_ + u'/' + name); }
    // A set, because the pane's selection has no order.
    QSet<QUrl> urls(const QStringList& names) const
    {
        QSet<QUrl> set;
        for (const QString& name : names)
            set.insert(url(name));
        return set;
    }
    // Six pixels in from the corner: inside the cell, but off the name, so a click here selects
    // without starting a rename.
    QPoint cellPoint(const QString& name) const { return grid_->cellRect(index(name)).topLeft().toPoint() + QPoint(6, 6); }
    QPoint namePoint(const QString& name) const { return grid_->labelRect(index(name)).center().toPoint(); }

    QString root_;
    std::unique_ptr<PaneModel> pane_;
    // Declared after pane_ and therefore destroyed before it, as the grid points to the pane.
    std::unique_ptr<FileIconGridView> grid_;
    QList<GridPerformed> performed_;
    QList<GridDrop> dropped_;
    QList<FileMenuEntry> entries_;
    QStringList menuTargets_;
    int activations_ = 0;
    int beeps_ = 0;
};

// The limits in the table lie 102 apart for each further column: two need 218, three need 320 and
// ten need 1034. Just below a limit the count stays lower, as 217.9 shows, and even a width of 0
// gives one column.
TEST(FileIconGridColumns, ColumnCountFollowsTheWidth)
{
    const struct {
        double width;
        int columns;
    } cases[] = {{300, 2}, {217.9, 1}, {218, 2}, {100, 1}, {0, 1}, {320, 3}, {1034, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(FileIconGridView::columnCount(c.width), c.columns) << c.width;
}

TEST_F(FileIconGridViewTest, CellsFitTheWidthAndTheColumnCountFollowsResizes)
{
    for (const QString& name : {u"a"_s, u"b"_s, u"c"_s, u"d"_s})
        makeFile(name);
    // A width of 300 lies between 218 and 320, hence two columns, and the third of the four items
    // starts the second row.
    open(4, 300);
    EXPECT_EQ(grid_->columnCount(), 2);
    const QRectF first = grid_->cellRect(0);
    const QRectF second = grid_->cellRect(1);
    const QRectF third = grid_->cellRect(2);
    EXPECT_EQ(first.size(), QSizeF(IconCell::cellSize, IconCell::cellSize));
    EXPECT_DOUBLE_EQ(third.left(), first.left()) << "a new row";
    EXPECT_DOUBLE_EQ(third.top(), first.top() + IconCell::cellSize + FileIconGridView::rowSpacing);
    EXPECT_GT(second.left(), first.right());
    // The space left of the first cell equals the space right of the last one; one pixel is
    // allowed for an odd remainder.
    EXPECT_NEAR(first.left() - 0, grid_->viewport()->width() - second.right(), 1) << "centred";
    grid_->resize(200, 400);
    // Delivers whatever the resize has queued before the column count is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(grid_->columnCount(), 1);
    grid_->resize(1000, 400);
    QCoreApplication::processEvents();
    // By the steps of the table above, nine columns need 932 and ten need 1034, so 1000 gives
    // nine.
    EXPECT_EQ(grid_->columnCount(), 9);
    EXPECT_EQ(grid_->indexAt(grid_->cellRect(3).center().toPoint()), 3);
    EXPECT_EQ(grid_->indexAt(QPoint(2, 2)), -1) << "the padding is background";
}

// The rows of the table run in order and share one grid, so each starts from the cursor, anchor
// and selection that the row before left behind. A row that is moved or removed changes what the
// later ones expect.
TEST_F(FileIconGridViewTest, ArrowsMoveTheCursorAndShiftExtendsFromTheAnchor)
{
    // Seven files in three columns lie as a b c, d e f and g alone, so Up and Down change the
    // index by three.
    for (const QString& name : {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s})
        makeFile(name);
    open(7, 330); // three columns
    ASSERT_EQ(grid_->columnCount(), 3);
    KeyCatcher* keys = grid_->keyCatcher();
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(keys, key, modifiers); };

    const struct {
        const char* what;
        // Run just before the key under test, to bring the grid into the state the row needs.
        std::function<void()> before;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QStringList selected;
        int cursor;
    } cases[] = {
        {"nothing selected, no cursor: the first item", [] {}, Qt::Key_Right, {}, {u"a"_s}, 0},
        {"on from the cursor", [] {}, Qt::Key_Right, {}, {u"b"_s}, 1},
        {"down a row", [] {}, Qt::Key_Down, {}, {u"e"_s}, 4},
        {"clamped at the end", [&] { press(Qt::Key_Down); }, Qt::Key_Down, {}, {u"g"_s}, 6},
        {"clamped at the start", [&] { press(Qt::Key_Up); press(Qt::Key_Up); press(Qt::Key_Left); }, Qt::Key_Left, {},
         {u"a"_s}, 0},
        {"no cursor: from the first selected item",
         [&] { grid_->backgroundClick(); pane_->setSelection(urls({u"f"_s, u"c"_s})); }, Qt::Key_Right, {}, {u"d"_s}, 3},
        {"Shift extends from the anchor", [] {}, Qt::Key_Right, Qt::ShiftModifier, {u"d"_s, u"e"_s}, 4},
        {"Shift up a row, range back past the anchor", [] {}, Qt::Key_Up, Qt::ShiftModifier, {u"b"_s, u"c"_s, u"d"_s}, 1},
        {"after a background click Shift ranges from the kept anchor",
         [&] { grid_->backgroundClick(); }, Qt::Key_Right, Qt::ShiftModifier, {u"a"_s, u"b"_s, u"c"_s, u"d"_s}, 0},
    };
    for (const auto& c : cases) {
        c.before();
        press(c.key, c.modifiers);
        QStringList selected;
        for (const FileItem& item : pane_->selectedItems())
            selected.append(item.name);
        // Compared as lists, so the items must also come in the pane's order, not in the order
        // they were selected.
        EXPECT_EQ(selected, c.selected) << c.what;
        EXPECT_EQ(grid_->cursor(), c.cursor) << c.what;
    }

    // Ctrl with an arrow is the shared table's: Ctrl+Down opens.
    pane_->setSelection(urls({u"b"_s}));
    press(Qt::Key_Down, Qt::ControlModifier);
    // The list must still be empty here, so that the one entry checked below can only come from
    // Ctrl+Delete.
    EXPECT_TRUE(performed_.isEmpty());
    // Keys the grid does not know go on.
    press(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(performed_.size(), 1);
    EXPECT_EQ(performed_.first().action, FileMenuAction(FileMenuAction::Kind::moveToTrash));
    EXPECT_EQ(performed_.first().names, QStringList{u"b"_s});
}

// Calls handleClick() directly for the rules of selection, then uses real mouse events for what
// depends on the position. Each step builds on the selection, anchor and cursor of the one before.
TEST_F(FileIconGridViewTest, ClicksSelectToggleAndRange)
{
    for (const QString& name : {u"a"_s, u"b"_s, u"c"_s, u"d"_s})
        makeFile(name);
    open(4);
    const auto selectedNames = [&] {
        QStringList names;
        for (const FileItem& item : pane_->selectedItems())
            names.append(item.name);
        return names;
    };

    // Shift without an anchor selects the item alone and makes it the anchor.
    grid_->handleClick(2, false, Qt::ShiftModifier);
    EXPECT_EQ(selectedNames(), QStringList{u"c"_s});
    // With no anchor set yet, a Shift click has nothing to range from and behaves like a plain
    // click.
    EXPECT_EQ(grid_->anchor(), 2);
    EXPECT_EQ(grid_->cursor(), 2);
    // Shift ranges from the anchor and keeps it.
    grid_->handleClick(0, false, Qt::ShiftModifier);
    EXPECT_EQ(selectedNames(), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    // The anchor stays at c while the cursor goes to a, so another Shift click would again range
    // from c.
    EXPECT_EQ(grid_->anchor(), 2);
    EXPECT_EQ(grid_->cursor(), 0);
    // Ctrl toggles and wins over Shift.
    grid_->handleClick(1, false, Qt::ControlModifier | Qt::ShiftModifier);
    // Ctrl takes b out of a, b and c. Had Shift won, the range from anchor 2 to item 1 would have
    // been b and c.
    EXPECT_EQ(selectedNames(), (QStringList{u"a"_s, u"c"_s}));
    EXPECT_EQ(grid_->anchor(), 1);
    // A plain click selects only the item.
    grid_->handleClick(3, false, {});
    EXPECT_EQ(selectedNames(), QStringList{u"d"_s});
    // Ctrl on the only selected item empties the selection, anchor and cursor move.
    grid_->handleClick(0, false, {});
    grid_->handleClick(0, false, Qt::ControlModifier);
    EXPECT_TRUE(pane_->selection().isEmpty());
    EXPECT_EQ(grid_->anchor(), 0);
    EXPECT_EQ(grid_->cursor(), 0);
    // Outside the items nothing happens.
    grid_->handleClick(9, false, {});
    // Index 9 lies past the four items; cursor 0 is left from the step before.
    EXPECT_EQ(grid_->cursor(), 0);

    // Real clicks: a cell's empty corner counts as the cell; the background empties.
    const int before = activations_;
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, cellPoint(u"b"_s));
    EXPECT_EQ(selectedNames(), QStringList{u"b"_s});
    EXPECT_GT(activations_, before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid_->keyCatcher()->hasFocus(); }, vorelWaitMilliseconds(5000)));
    // Near the right edge and 390 pixels down, below the single row that four files take up at
    // this width, so the click meets no cell.
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, QPoint(grid_->viewport()->width() - 3, 390));
    EXPECT_TRUE(pane_->selection().isEmpty());
    EXPECT_EQ(grid_->cursor(), std::nullopt);
    EXPECT_EQ(grid_->anchor(), 1) << "the anchor stays";
}

// First asks which folder a point stands for, then drops files and checks the kind that the grid
// reports or its refusal.
TEST_F(FileIconGridViewTest, DropsChooseTheFolderAndTheKind)
{
    makeFile(u"plain.txt"_s);
    makeFile(u"tool.desktop"_s);
    // An empty folder, so it is its name alone that makes it a package here. The same goes for
    // tool.desktop, whose content is just an "x".
    makeFolder(u"Mail.app"_s);
    makeFolder(u"inbox"_s);
    makeFolder(u"inbox/deeper"_s);
    // Four items, not five: "deeper" lies inside inbox and is not listed in root_.
    open(4);
    const struct {
        QString cell;
        std::optional<QString> into;
    } destinations[] = {
        {u"plain.txt"_s, std::nullopt},
        {u"tool.desktop"_s, std::nullopt}, // an application
        {u"Mail.app"_s, std::nullopt},     // a package
        {u"inbox"_s, u"inbox"_s},
    };
    for (const auto& d : destinations) {
        // No value means that the cell refuses a drop. That differs from the background, which
        // stands for the folder being shown.
        const std::optional<QUrl> into = grid_->dropDestination(cellPoint(d.cell));
        if (d.into)
            EXPECT_EQ(into, url(*d.into)) << d.cell.toStdString();
        else
            EXPECT_EQ(into, std::nullopt) << d.cell.toStdString();
    }
    EXPECT_EQ(grid_->dropDestination(QPoint(grid_->viewport()->width() - 3, 390)), QUrl::fromLocalFile(root_));

    // Files on a second volume are needed for the copy cases. Where there is none the two cases
    // are left out, and the rest of the test still runs.
    QTemporaryDir elsewhere(u"/dev/shm/vorel-grid-XXXXXX"_s);
    QList<QUrl> foreign;
    if (elsewhere.isValid()) {
        QFile made(elsewhere.filePath(u"far"_s));
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        foreign.append(QUrl::fromLocalFile(made.fileName()));
    }
    const QUrl local = url(u"plain.txt"_s);
    struct Case {
        const char* what;
        QList<QUrl> urls;
        QUrl into;
        std::optional<TransferKind> kind; // none: refused with the beep
    };
    // Sources and target are on one volume, so the grid chooses to move. Hence plain.txt dropped
    // on the folder it lies in is refused, as such a move would change nothing.
    QList<Case> cases{
        {"same volume moves", {local}, url(u"inbox"_s), TransferKind::move},
        {"a folder into itself is refused", {url(u"inbox"_s)}, url(u"inbox/deeper"_s), std::nullopt},
        {"a move onto its own folder is refused", {local}, QUrl::fromLocalFile(root_), std::nullopt},
        {"nothing dropped, nothing done", {}, url(u"inbox"_s), std::nullopt},
    };
    if (!foreign.isEmpty() && !FileMetadata::isOnSameVolume(foreign.first(), local)) {
        cases.append({"another volume copies", foreign, url(u"inbox"_s), TransferKind::copy});
        cases.append({"a mix copies", {local, foreign.first()}, url(u"inbox"_s), TransferKind::copy});
    }
    for (const Case& c : cases) {
        // Cleared for every case, so the counts below belong to this drop alone.
        dropped_.clear();
        beeps_ = 0;
        grid_->dropFiles(c.urls, c.into);
        if (c.kind) {
            ASSERT_EQ(dropped_.size(), 1) << c.what;
            EXPECT_EQ(dropped_.first().kind, *c.kind) << c.what;
            EXPECT_EQ(dropped_.first().into, c.into) << c.what;
            EXPECT_EQ(dropped_.first().urls, c.urls) << c.what;
        } else {
            EXPECT_TRUE(dropped_.isEmpty()) << c.what;
            // A refused drop beeps once, but an empty list is passed over in silence: no files, no
            // beep.
            EXPECT_EQ(beeps_, c.urls.isEmpty() ? 0 : 1) << c.what;
        }
    }
}

// A click on the name has to wait before it edits, because it may be the first half of a double
// click. The test follows the pending rename through its start, its delay, its end and its
// cancelling.
TEST_F(FileIconGridViewTest, AClickOnTheNameRenamesAfterThePauseOnly)
{
    makeFile(u"a.txt"_s);
    makeFolder(u"sub"_s);
    open(2);
    // The grid waits for the system's double click time plus its own extra delay; both are read
    // here, so the test follows a change of either.
    const int pause = QApplication::styleHints()->mouseDoubleClickInterval() + FileIconGridView::renameExtraDelayMs;
    // A click on the name starts a rename only for an item that is already the sole selection, so
    // it is selected beforehand.
    pane_->setSelection(urls({u"a.txt"_s}));

    // The icon starts nothing, nor the name with Shift held.
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, cellPoint(u"a.txt"_s) + QPoint(40, 20));
    EXPECT_FALSE(grid_->hasPendingRename());
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, Qt::ShiftModifier, namePoint(u"a.txt"_s));
    EXPECT_FALSE(grid_->hasPendingRename());

    // The name of the only selected item: editing after the pause, not before.
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, namePoint(u"a.txt"_s));
    EXPECT_TRUE(grid_->hasPendingRename());
    // Stops 150 ms short of the pause, a margin for the time that the test itself takes, and
    // checks that no editor has opened yet.
    QTest::qWait(pause - 150);
    EXPECT_FALSE(grid_->renamingURL());
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid_->renamingURL() == url(u"a.txt"_s); }, vorelWaitMilliseconds(pause + 2000)));
    ASSERT_TRUE(grid_->nameField());
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid_->nameField()->hasFocus(); }, vorelWaitMilliseconds(5000)));
    // Only the part before the extension is selected, so typing replaces "a" and keeps ".txt".
    EXPECT_EQ(grid_->nameField()->selectedText(), u"a"_s);
    EXPECT_TRUE(grid_->labelRect(index(u"a.txt"_s)).contains(grid_->nameField()->geometry().center()));

    // While editing a click on a cell does nothing but end the edit (cancelled).
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, cellPoint(u"sub"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid_->renamingURL(); }, vorelWaitMilliseconds(5000)));
    // The click fell on sub, yet a.txt stays selected: it was used up by ending the edit.
    EXPECT_EQ(pane_->selection(), urls({u"a.txt"_s}));
    EXPECT_TRUE(performed_.isEmpty());

    // A double click opens and never renames.
    pane_->setSelection(urls({u"sub"_s}));
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, namePoint(u"sub"_s));
    // The first click does start the wait, so the check after the double click shows a real
    // cancelling and not a rename that was never pending.
    EXPECT_TRUE(grid_->hasPendingRename());
    QTest::mouseDClick(grid_->viewport(), Qt::LeftButton, {}, namePoint(u"sub"_s));
    EXPECT_FALSE(grid_->hasPendingRename());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane_->url() == url(u"sub"_s); }, vorelWaitMilliseconds(5000)));
    // Waits past the whole pause, so a timer that was still running would have opened the editor
    // by now.
    QTest::qWait(pause + 50);
    EXPECT_FALSE(grid_->renamingURL());
}

TEST_F(FileIconGridViewTest, AReadOnlyItemIsNotRenamedByAClick)
{
    // Root can write regardless of the permission bits, so the file would not be read-only for
    // this process.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write anything";
    makeFile(u"locked.txt"_s);
    ASSERT_EQ(::chmod(QFile::encodeName(root_ + u"/locked.txt"_s).constData(), 0444), 0);
    open(1);
    pane_->setSelection(urls({u"locked.txt"_s}));
    // The item is the sole selection, as a rename by click needs, so the missing write permission
    // is what has to hold it back.
    grid_->handleClick(0, true, {});
    EXPECT_FALSE(grid_->hasPendingRename());
}

// The pane carries the function that starts a rename and a note of who owns it. The grid installs
// both, and other code asks the pane instead of the grid. The test uses this entry, then checks
// that the grid clears it only while it is still the owner.
TEST_F(FileIconGridViewTest, TheRenameEntryPointCommitsAsTypedAndGivesTheKeyboardBack)
{
    makeFile(u"photo.tar.gz"_s);
    makeFile(u"b.txt"_s);
    open(2);
    EXPECT_EQ(pane_->inlineRenameOwner, grid_->renameHook());
    // An address that the grid does not show is refused, so the caller learns that no editor was
    // opened.
    EXPECT_FALSE(pane_->beginInlineRename(url(u"missing"_s)));

    // The same name again and a name of nothing but blanks ask for no change. In a real new name
    // the leading space is kept, so the text is passed on as typed and not trimmed.
    const struct {
        QString typed;
        std::optional<QString> renamedTo;
    } cases[] = {
        {u"photo.tar.gz"_s, std::nullopt},
        {u"  \t"_s, std::nullopt},
        {u" holiday.tar.gz"_s, u" holiday.tar.gz"_s},
    };
    for (const auto& c : cases) {
        performed_.clear();
        // Works in every round because performMenu only records the request: the file keeps its
        // name on disk, even after the third case.
        ASSERT_TRUE(pane_->beginInlineRename(url(u"photo.tar.gz"_s)));
        EXPECT_FALSE(pane_->beginInlineRename(url(u"b.txt"_s))) << "one edit at a time";
        InlineNameField* field = grid_->nameField();
        ASSERT_TRUE(field);
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, vorelWaitMilliseconds(5000)));
        field->setText(c.typed);
        QTest::keyClick(field, Qt::Key_Return);
        // Waits for the edit to end before the record is read, and the next round needs it too, as
        // only one edit can be open.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !grid_->renamingURL(); }, vorelWaitMilliseconds(5000)));
        if (c.renamedTo) {
            ASSERT_EQ(performed_.size(), 1);
            EXPECT_EQ(performed_.first().action, FileMenuAction::renameTo(*c.renamedTo));
            EXPECT_EQ(performed_.first().names, QStringList{u"photo.tar.gz"_s});
        } else {
            EXPECT_TRUE(performed_.isEmpty()) << c.typed.toStdString();
        }
        // After the editor closes, the focus must return to the key catcher, or the arrow keys
        // would no longer reach the grid.
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid_->keyCatcher()->hasFocus(); }, vorelWaitMilliseconds(5000)));
    }

    // Another view's entry point is left alone when the grid goes.
    QObject other;
    // Acts as a second view that has taken over the entry point: both the function and its owner
    // are replaced while the grid is still alive.
    pane_->beginInlineRename = [](const QUrl&) { return true; };
    pane_->inlineRenameOwner = &other;
    grid_.reset();
    EXPECT_EQ(pane_->inlineRenameOwner, &other);
    // A new pane and a new grid, which now owns the entry point again. The old grid was reset
    // above, so replacing pane_ leaves no pointer to the old one.
    open(2);
    grid_.reset();
    // Tests the function object and does not call it: once its owner is gone, the entry must be
    // empty, or it would lead to a destroyed grid.
    EXPECT_FALSE(pane_->beginInlineRename);
}

// Builds menus from a hand-made entry list and checks the actions, then triggers one to see which
// items it is performed on.
TEST_F(FileIconGridViewTest, MenusFollowTheSubmenuRulesAndTargetTheClickedItem)
{
    makeFile(u"a"_s);
    makeFile(u"b"_s);
    makeFile(u"c"_s);
    open(3);
    // From here on this name hides the fixture's open(), so the grid has to be opened before it.
    FileMenuEntry open{FileMenuAction::Kind::open, u"Open"_s};
    // State and icon are set on purpose, as a top-level entry is expected to show neither.
    open.state = Qt::Checked;
    open.icon = QIcon(QPixmap(8, 8));
    // The last argument asks for a separator before the entry. It gives the separator between Open
    // and Tags, and the one before "Edit Tags…" in the submenu.
    FileMenuEntry tags{FileMenuAction::Kind::tagsMenu, u"Tags"_s, true};
    FileMenuEntry red{FileMenuAction::toggleTag(FinderTag{u"Red"_s, FinderTag::Color::red}, true), u"Red"_s};
    red.state = Qt::PartiallyChecked;
    red.tint = QColor(Qt::red);
    FileMenuEntry blue{FileMenuAction::toggleTag(FinderTag{u"Blue"_s, FinderTag::Color::blue}, false), u"Blue"_s};
    blue.state = Qt::Checked;
    FileMenuEntry custom{FileMenuAction::Kind::newTag, u"Edit Tags…"_s, true};
    custom.state = Qt::Checked;
    tags.children = {red, blue, custom};
    entries_ = {open, tags};

    pane_->setSelection(urls({u"a"_s, u"b"_s}));
    QMenu menu;
    // The clicked cell is c while a and b are selected. The menu then applies to c alone and
    // leaves the selection as it was.
    grid_->buildMenu(menu, index(u"c"_s));
    EXPECT_EQ(menuTargets_, QStringList{u"c"_s}) << "an unselected cell alone";
    EXPECT_EQ(pane_->selection(), urls({u"a"_s, u"b"_s})) << "the selection stays";
    const QList<QAction*> top = menu.actions();
    // Two entries and one separator. The submenu has four actions in the same way: Red, Blue, a
    // separator and "Edit Tags…".
    ASSERT_EQ(top.size(), 3);
    EXPECT_EQ(top.at(0)->text(), u"Open"_s);
    EXPECT_TRUE(top.at(0)->icon().isNull()) << "top-level: title only";
    EXPECT_FALSE(top.at(0)->isCheckable());
    EXPECT_TRUE(top.at(1)->isSeparator());
    QMenu* submenu = top.at(2)->menu();
    ASSERT_TRUE(submenu);
    const QList<QAction*> children = submenu->actions();
    ASSERT_EQ(children.size(), 4);
    // A tag on only some of the items gets a dash before its name and stays unchecked, as an
    // action's check mark knows only on and off.
    EXPECT_EQ(children.at(0)->text(), u"\u2013 Red"_s);
    EXPECT_TRUE(children.at(0)->isCheckable());
    EXPECT_FALSE(children.at(0)->isChecked());
    EXPECT_TRUE(children.at(1)->isChecked());
    // Tags also show their state on the dot, the dash for some of the items.
    const QColor mark = submenu->palette().color(QPalette::Text);
    for (const auto& [at, state, tint] : {std::tuple{0, Qt::PartiallyChecked, std::optional<QColor>(Qt::red)},
                                          std::tuple{1, Qt::Checked, std::optional<QColor>()}}) {
        ASSERT_FALSE(children.at(at)->icon().isNull()) << at;
        // Icons cannot be compared directly, so both are rendered at 16 pixels and compared as
        // images. Blue was given no tint, and its expected icon is made without one.
        EXPECT_EQ(children.at(at)->icon().pixmap(16).toImage(), tagMenuIcon(state, tint, mark).pixmap(16).toImage())
            << at;
    }
    EXPECT_TRUE(children.at(3)->icon().isNull()) << "no dot for other entries";
    EXPECT_TRUE(children.at(2)->isSeparator());
    EXPECT_FALSE(children.at(3)->isCheckable()) << "only tag and Open With entries are toggles";
    children.at(1)->trigger();
    ASSERT_EQ(performed_.size(), 1);
    EXPECT_EQ(performed_.first().action, blue.action);
    // The action still applies to c, the item the menu was built for, and not to the selected a
    // and b.
    EXPECT_EQ(performed_.first().names, QStringList{u"c"_s});

    QMenu selected;
    // The clicked item belongs to the selection this time, so the menu applies to all of it.
    grid_->buildMenu(selected, index(u"b"_s));
    EXPECT_EQ(menuTargets_, (QStringList{u"a"_s, u"b"_s}));
    QMenu background;
    // An index of -1 stands for the background: the entries are asked for with no items at all.
    grid_->buildMenu(background, -1);
    EXPECT_TRUE(menuTargets_.isEmpty());
}

} // namespace

namespace {

// Switches the look while one item stays selected and reads single pixels, one on the label and
// one on the cell beside the picture. Each look marks these two places differently.
TEST_F(FileIconGridViewTest, SelectionIsDrawnTheWayTheLookMarksIcons)
{
    makeFile(u"a"_s);
    makeFile(u"b"_s);
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::windows95);
    open(2);
    pane_->setSelection(urls({u"a"_s}));
    const QRectF cell = grid_->cellRect(index(u"a"_s));
    const QRectF label = grid_->labelRect(index(u"a"_s));
    // Two pixels in from the left edge of the label, chosen to meet its background and not a
    // letter.
    const QPoint onLabel(int(label.left()) + 2, int(label.center().y()));
    const QPoint onCell(int(cell.left()) + 10, int(cell.top()) + 30); // beside the picture
    const QColor paper = PaletteColor::system(PaletteColor::Role::textBackground).resolved(false);
    // Asks for a repaint and then draws the viewport into an image, so each picture shows the look
    // set just before.
    const auto grab = [&] {
        grid_->viewport()->update();
        return grid_->viewport()->grab().toImage();
    };
    // Adds up the differences of red, green and blue and accepts up to 6 in total, which leaves
    // room for rounding when translucent colours are blended.
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) <= 6;
    };

    QImage shot = grab();
    // The mask removes the alpha byte, so only the colour is compared.
    EXPECT_EQ(shot.pixel(onLabel) & 0xFFFFFF, 0x000080u) << "the label on navy";
    EXPECT_EQ(shot.pixel(onCell), paper.rgb()) << "the cell stays clear";
    const QPoint otherLabel = grid_->labelRect(index(u"b"_s)).toAlignedRect().topLeft() + QPoint(2, 2);
    EXPECT_EQ(shot.pixel(otherLabel), paper.rgb()) << "no highlight for an unselected item";

    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::windows7);
    shot = grab();
    // The cell carries the look's highlight; the label none of its own.
    QImage expected(cell.size().toSize(), QImage::Format_RGB32);
    expected.fill(paper);
    {
        QPainter painter(&expected);
        SelectionHighlight{true, false, false}.paint(painter, QRectF(QPointF(0, 0), cell.size()), false);
    }
    // The image starts at the cell's corner and the grab at the viewport's, so points are shifted
    // by this before they are looked up in the image.
    const QPoint origin = cell.topLeft().toPoint();
    EXPECT_TRUE(near(shot.pixel(onCell), expected.pixel(onCell - origin))) << std::hex << shot.pixel(onCell);
    // Makes sure that there is a highlight at all; a very pale one could pass the comparison with
    // its tolerance.
    EXPECT_NE(shot.pixel(onCell), paper.rgb());
    EXPECT_TRUE(near(shot.pixel(onLabel), expected.pixel(onLabel - origin))) << "the label lies on the cell's highlight";

    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::windows11);
    shot = grab();
    const QColor accent = PaletteColor::system(PaletteColor::Role::accent).resolved(false);
    // The accent covers the paper at 15 percent, worked out for each channel. A paper value of 255
    // under an accent value of 0 gives 216.75, rounded to 217.
    const QRgb tinted = qRgb(int(std::lround(paper.red() * 0.85 + accent.red() * 0.15)),
                             int(std::lround(paper.green() * 0.85 + accent.green() * 0.15)),
                             int(std::lround(paper.blue() * 0.85 + accent.blue() * 0.15)));
    EXPECT_TRUE(near(shot.pixel(onCell), tinted)) << std::hex << shot.pixel(onCell) << " " << tinted;
    EXPECT_TRUE(near(shot.pixel(onLabel), 0xCCE8FF)) << std::hex << shot.pixel(onLabel);
    // The current style is shared by the whole program, so it is set to macOS again for the tests
    // that follow.
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::macOS);
}

} // namespace

namespace {

// Sends the drag events by hand to the viewport, in the order of a real drag: enter, move, leave.
// No mouse or drag loop takes part.
TEST_F(FileIconGridViewTest, AHoveringDragOutlinesTheGridAndFileCellsRefuse)
{
    makeFile(u"plain.txt"_s);
    makeFolder(u"inbox"_s);
    open(2);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(root_ + u"/plain.txt"_s)});
    // Below the single row of two cells and close to the right edge, so the drag enters over the
    // background.
    const QPoint background(grid_->viewport()->width() - 5, 390);
    QDragEnterEvent enter(background, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid_->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(grid_->isDropTarget());
    const QRgb accent = PaletteColor::system(PaletteColor::Role::accent).resolved(false).rgb();
    QImage shot = grid_->viewport()->grab().toImage();
    // The band covers columns 0 to 2, so 1 and 2 have the accent and 4 no longer does. Row 200 is
    // halfway down the grid, away from the corners.
    EXPECT_EQ(shot.pixel(1, 200), accent) << "3 points of accent along the edge";
    EXPECT_EQ(shot.pixel(2, 200), accent);
    EXPECT_NE(shot.pixel(4, 200), accent);

    QDragMoveEvent overFile(cellPoint(u"plain.txt"_s), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid_->viewport(), &overFile);
    // A file cannot take a drop, so the event is refused over its cell even though the grid
    // accepted the drag on entry.
    EXPECT_FALSE(overFile.isAccepted());
    QDragMoveEvent overFolder(cellPoint(u"inbox"_s), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid_->viewport(), &overFolder);
    EXPECT_TRUE(overFolder.isAccepted());

    QDragLeaveEvent leave;
    QApplication::sendEvent(grid_->viewport(), &leave);
    // Leaving has to clear the state as well as the outline; the new grab shows that the edge was
    // really repainted.
    EXPECT_FALSE(grid_->isDropTarget());
    shot = grid_->viewport()->grab().toImage();
    EXPECT_NE(shot.pixel(1, 200), accent);
}

} // namespace
