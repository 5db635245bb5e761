// The bucket listing over a model connected to a scripted bucket: columns
// and cells, keys, the context menu, double clicks and drops, all driven by
// real key, mouse and drop events.
#include "app/objectstore/views/ObjectStoreTableView.h"

#include "app/filelist/ListDates.h"
#include "app/looks/StyledIcon.h"
#include "core/localization/ByteCount.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedBucket.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Both dated objects share this fixed UTC instant. The cell test passes the same value to
// ListDates::text, so the expected text depends on no clock.
const QDateTime modifiedAt(QDate(2024, 5, 6), QTime(7, 8), Qt::UTC);

// Every test starts from a fresh bucket and a model already connected at photos/. A table belongs
// to the test's own body, so it is destroyed before the model whose pointer it holds.
class ObjectStoreTableViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 2024 is given before 2023 on purpose of the order check: the listing has to sort them,
        // not repeat the order received.
        bucket.setFolders({u"photos/"_s, u"photos/2024/"_s, u"photos/2023/"_s});
        // Each object serves one check: 1536 bytes for the size cell, a null date on notes for an
        // empty date cell, and b.jpg one level down, where it must not appear among the rows of
        // photos/. That leaves four rows: 2023, 2024, a.jpg and notes.
        bucket.setObjects({{u"photos/a.jpg"_s, {QByteArray(1536, 'a'), modifiedAt}},
                           {u"photos/notes"_s, {"n", {}}},
                           {u"photos/2024/b.jpg"_s, {"b", modifiedAt}}});
        // Takes the place of a real dialog: the question is recorded and -1 returned at once, so a
        // test can count questions without a modal window holding it up.
        model.alertPresenter = [this](const Alert& alert) {
            asked.append(alert.message);
            return -1;
        };
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // model that did not connect.
        ASSERT_TRUE(bucket.connect(model, u"photos/"_s)) << model.error().value_or(QString()).toStdString();
    }

    // Builds a table whose host callbacks only write to `calls`, then shows it at a fixed size.
    // Later clicks take their positions from the laid-out rows, and the width checks rely on the
    // 640 pixels.
    std::unique_ptr<ObjectStoreTableView> makeTable()
    {
        ObjectStoreTableView::Callbacks callbacks;
        callbacks.rename = [this](const ObjectStoreEntry& entry) { calls.append(u"rename "_s + entry.key); };
        callbacks.newFolder = [this] { calls.append(u"new folder"_s); };
        auto table = std::make_unique<ObjectStoreTableView>(&model, callbacks);
        table->resize(640, 320);
        table->show();
        // ASSERT_TRUE would not compile here, since it returns without a value. A timeout is
        // therefore recorded as a failure and the table is still returned.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(table.get()));
        table->setFocus();
        return table;
    }

    // Compares the stored name, not the text drawn in the cell, and gives the first match: with
    // the SetUp data, "notes" is row 3. An absent name gives -1, which the line break test checks
    // before it uses the row.
    static int rowOf(const ObjectStoreTableView& table, const QString& name)
    {
        for (qsizetype row = 0; row < table.rows().size(); ++row)
            if (table.rows().at(row).name == name)
                return int(row);
        return -1;
    }
    // visualRect answers in viewport coordinates, which is why the mouse, menu and drop events in
    // these tests are sent to viewport() and not to the table itself.
    static QPoint pointOf(const ObjectStoreTableView& table, const QString& name)
    {
        return table.visualRect(table.model()->index(rowOf(table, name), 0)).center();
    }
    static void click(ObjectStoreTableView& table, const QString& name, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(table.viewport(), Qt::LeftButton, modifiers, pointOf(table, name));
    }

    // Right-clicks at `point` as a user does; the menu's items as "Title",
    // "Title (off)" or "-", and chooses `choose` when given.
    static QStringList rightClick(ObjectStoreTableView& table, QPoint point, const QString& choose = {})
    {
        // The button events come first so that the table can react to the press, and the menu
        // event is then sent by hand further down.
        QTest::mousePress(table.viewport(), Qt::RightButton, {}, point);
        QTest::mouseRelease(table.viewport(), Qt::RightButton, {}, point);
        QStringList items;
        // Context object for the timer below. The lambda holds references to locals, so if it has
        // not run by the time this function returns, destroying the guard cancels it.
        QObject guard;
        // Queued before the menu is requested, because a menu that runs its own event loop would
        // not let sendEvent return until it closes. The timer fires inside that loop; if the menu
        // opens without blocking, the processEvents call below runs it instead.
        QTimer::singleShot(0, &guard, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // Without a popup the list stays empty, and the caller sees that as a mismatch with
            // the items it expects.
            if (!menu)
                return;
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions()) {
                if (action->isSeparator())
                    items.append(u"-"_s);
                else
                    items.append(action->text() + (action->isEnabled() ? QString() : u" (off)"_s));
                if (!choose.isEmpty() && action->text() == choose)
                    chosen = action;
            }
            // The menu is closed before the action runs, so whatever the action starts finds no
            // popup open. Triggering waits until the loop has ended, so the list of items is
            // complete either way.
            menu->close();
            if (chosen && chosen->isEnabled())
                chosen->trigger();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, table.viewport()->mapToGlobal(point));
        QApplication::sendEvent(table.viewport(), &event);
        QCoreApplication::processEvents();
        return items;
    }

    // Read from the model and not from the table, so a match after a click shows that the
    // selection got through to the model.
    QStringList selectedNames() const
    {
        QStringList names;
        for (const ObjectStoreEntry& entry : model.selectedObjects())
            names.append(entry.name);
        return names;
    }

    // Opening a prefix leaves the model busy until its listing is in, so prefix and rows are
    // compared only after this returns.
    void waitIdle() { VOREL_WAIT_UNTIL(!model.isBusy(), 30000); }

    // Declared before the model and so destroyed after it: the bucket is still there while the
    // model shuts down.
    ScriptedBucket bucket;
    ObjectStoreModel model;
    QStringList asked;
    // What the rename and new folder callbacks were called with, in order.
    QStringList calls;
};

TEST_F(ObjectStoreTableViewTest, ColumnsAndCellsFollowTheListing)
{
    auto table = makeTable();
    // Fatal on a mismatch, because the checks below index into these rows.
    ASSERT_EQ(table->rows(), model.objects());
    QStringList names;
    for (const ObjectStoreEntry& entry : table->rows())
        names.append(entry.name);
    EXPECT_EQ(names, (QStringList{u"2023"_s, u"2024"_s, u"a.jpg"_s, u"notes"_s})) << "folders first, then by name";

    QHeaderView* header = table->horizontalHeader();
    EXPECT_EQ(header->height(), ObjectStoreTableView::headerHeight);
    EXPECT_FALSE(header->sectionsClickable()) << "a header click sorts nothing";
    EXPECT_EQ(header->minimumSectionSize(), 50);
    struct Shown {
        QString identifier{};
        QString title{};
        int width{};
        Qt::Alignment alignment{};
    };
    // A width of -1 marks the column that stretches. The loop skips its exact check, and the lower
    // bound after the loop covers it.
    const Shown shown[] = {{u"objectstore.name"_s, u"Name"_s, -1, Qt::AlignLeft},
                           {u"objectstore.size"_s, u"Size"_s, 90, Qt::AlignRight},
                           {u"objectstore.modified"_s, u"Date Modified"_s, 150, Qt::AlignLeft}};
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(ObjectStoreTableView::columns().at(column).identifier, shown[column].identifier);
        EXPECT_EQ(table->model()->headerData(column, Qt::Horizontal).toString(), shown[column].title);
        // The role may carry vertical flags as well, so only the horizontal part is compared.
        const auto alignment = Qt::Alignment(table->model()->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt());
        EXPECT_EQ(alignment & Qt::AlignHorizontal_Mask, shown[column].alignment) << column;
        if (shown[column].width > 0) {
            EXPECT_EQ(header->sectionSize(column), shown[column].width) << column;
        }
    }
    // 640 less the fixed 90 and 150 leaves 400, so 300 allows for frames and the like while still
    // failing if the column does not stretch.
    EXPECT_GE(header->sectionSize(0), 300) << "the Name column takes up the extra width";

    struct Cell {
        QString name{};
        int column{};
        QString text{};
    };
    // The last two cells must be blank: a folder has no size, and notes has no date.
    const Cell cells[] = {
        {u"a.jpg"_s, 0, u"a.jpg"_s},
        {u"a.jpg"_s, 1, ByteCount::fileStyle(1536)},
        {u"a.jpg"_s, 2, ListDates::text(modifiedAt)},
        {u"2024"_s, 1, QString()},
        {u"notes"_s, 2, QString()},
    };
    for (const Cell& cell : cells)
        EXPECT_EQ(table->cellText(rowOf(*table, cell.name), cell.column), cell.text)
            << cell.name.toStdString() << " " << cell.column;

    const QIcon folder = ObjectStoreTableView::icon(table->rows().at(rowOf(*table, u"2024"_s)));
    // Equal cache keys mean that both icons share the same contents in memory, so this checks for
    // the shared icon and not merely one that looks alike.
    EXPECT_EQ(folder.cacheKey(), drawnStyleIcon(std::nullopt).cacheKey());
    EXPECT_EQ(ObjectStoreTableView::icon(table->rows().at(rowOf(*table, u"notes"_s))).cacheKey(),
              workspaceIcon(u"application-x-generic"_s).cacheKey());

    // The selection goes both ways without echoes.
    click(*table, u"a.jpg"_s);
    EXPECT_EQ(selectedNames(), QStringList{u"a.jpg"_s});
    // The model selects by full key, with the trailing slash for a folder, while the table answers
    // with row numbers: here 0 and 3.
    model.setSelection({u"photos/2023/"_s, u"photos/notes"_s});
    EXPECT_EQ(table->selectedRowList(), (QList<int>{rowOf(*table, u"2023"_s), rowOf(*table, u"notes"_s)}));
}

// A key may hold a line break or a tab: its row draws it on one line with
// the marks every one-line place uses, and the tooltip has the name as it is.
TEST_F(ObjectStoreTableViewTest, AKeyWithALineBreakShowsOnOneLine)
{
    // This replaces the objects from SetUp after the model has already listed them, so a reload
    // must finish before the table is built.
    bucket.setObjects({{u"photos/nl\nname.txt"_s, {"n", modifiedAt}}, {u"photos/tab\tname.txt"_s, {"t", modifiedAt}}});
    model.reload();
    waitIdle();
    auto table = makeTable();
    const struct {
        QString name;
        QString shown;
    } cases[] = {{u"nl\nname.txt"_s, u"nl⏎name.txt"_s}, {u"tab\tname.txt"_s, u"tab⇥name.txt"_s}};
    for (const auto& c : cases) {
        const int row = rowOf(*table, c.name);
        ASSERT_GE(row, 0) << c.name.toStdString();
        // The column is found by its identifier, so the check does not depend on where the Name
        // column stands.
        const QModelIndex cell = table->model()->index(row, ObjectStoreTableView::columnOf(u"objectstore.name"_s));
        EXPECT_EQ(cell.data(Qt::DisplayRole).toString(), c.shown);
        EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), c.name);
    }
}

TEST_F(ObjectStoreTableViewTest, KeysOpenGoUpAndDelete)
{
    auto table = makeTable();
    struct Case {
        const char* what;
        QString selected{}; // a name; empty: nothing selected
        Qt::Key key{};
        Qt::KeyboardModifiers modifiers{};
        // What the key closure should return; false leaves the key to the table's own handling.
        bool used{};
        QString prefix{};    // after the key
        qsizetype asked{};   // delete questions
    };
    const Case cases[] = {
        {"Return opens a folder", u"2024"_s, Qt::Key_Return, {}, true, u"photos/2024/"_s, 0},
        {"keypad Enter opens a folder", u"2024"_s, Qt::Key_Enter, Qt::KeypadModifier, true, u"photos/2024/"_s, 0},
        {"Ctrl+Down opens a folder", u"2023"_s, Qt::Key_Down, Qt::ControlModifier, true, u"photos/2023/"_s, 0},
        {"Return on an object is used and does nothing", u"a.jpg"_s, Qt::Key_Return, {}, true, u"photos/"_s, 0},
        {"Return without a selection goes to the table", {}, Qt::Key_Return, {}, false, u"photos/"_s, 0},
        {"Shift+Return is not the table's", u"2024"_s, Qt::Key_Return, Qt::ShiftModifier, false, u"photos/"_s, 0},
        {"Backspace goes up", {}, Qt::Key_Backspace, {}, true, u""_s, 0},
        {"Ctrl+Up goes up", {}, Qt::Key_Up, Qt::ControlModifier, true, u""_s, 0},
        {"Delete asks to delete", u"a.jpg"_s, Qt::Key_Delete, {}, true, u"photos/"_s, 1},
        {"Ctrl+Backspace asks to delete", u"notes"_s, Qt::Key_Backspace, Qt::ControlModifier, true, u"photos/"_s, 1},
    };
    // Whether the table's key closure used each key.
    bool used = false;
    // A copy, because onKey is replaced on the next line: a wrapper that called table->onKey would
    // call itself without end.
    const std::function<bool(QKeyEvent*)> handler = table->onKey;
    // The assignment both records the answer and passes it on, so the table behaves as it would
    // without the wrapper.
    table->onKey = [&used, handler](QKeyEvent* event) { return used = handler(event); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Some cases open a folder or go up, so the model is brought back to photos/ first;
        // otherwise the next name would have no row to click.
        if (model.prefix() != u"photos/"_s) {
            model.go(u"photos/"_s);
            waitIdle();
        }
        asked.clear();
        if (c.selected.isEmpty())
            model.setSelection({});
        else
            click(*table, c.selected);
        // Cleared just before the key, so a key that does not reach the closure counts as not
        // used.
        used = false;
        QTest::keyClick(table.get(), c.key, c.modifiers);
        waitIdle();
        EXPECT_EQ(used, c.used);
        EXPECT_EQ(model.prefix(), c.prefix);
        EXPECT_EQ(asked.size(), c.asked);
    }
    table->onKey = handler;

    // At the top Backspace does nothing but is still the table's.
    ASSERT_EQ(model.prefix(), u"photos/"_s);
    // Going to the empty prefix puts the model at the top, with no level left above it.
    model.go(QString());
    waitIdle();
    QTest::keyClick(table.get(), Qt::Key_Backspace);
    // Checked without waiting: a listing started by the key would show as busy here.
    EXPECT_FALSE(model.isBusy());
    EXPECT_EQ(model.prefix(), QString());
}

TEST_F(ObjectStoreTableViewTest, TheContextMenuFollowsTheClickAndTheSelection)
{
    auto table = makeTable();
    const QStringList full{u"Open"_s, u"Download"_s, u"-"_s, u"Rename…"_s, u"Delete…"_s, u"-"_s};
    struct Case {
        const char* what;
        QStringList selectedBefore{};
        QString clicked{};
        QStringList items{};
        QStringList selectedAfter{};
    };
    // Together the cases fix the rules. Open is on for one folder, Copy Share Link for one object,
    // and Rename for one entry of either kind; with a.jpg and notes both selected, only Download,
    // Delete and New Folder stay on.
    const Case cases[] = {
        {"a folder",
         {},
         u"2024"_s,
         {u"Open"_s, u"Download"_s, u"-"_s, u"Rename…"_s, u"Delete…"_s, u"-"_s, u"Copy Share Link (off)"_s,
          u"New Folder…"_s},
         {u"2024"_s}},
        {"an object",
         {},
         u"a.jpg"_s,
         {u"Open (off)"_s, u"Download"_s, u"-"_s, u"Rename…"_s, u"Delete…"_s, u"-"_s, u"Copy Share Link"_s,
          u"New Folder…"_s},
         {u"a.jpg"_s}},
        {"one of several selected keeps them all",
         {u"a.jpg"_s, u"notes"_s},
         u"a.jpg"_s,
         {u"Open (off)"_s, u"Download"_s, u"-"_s, u"Rename… (off)"_s, u"Delete…"_s, u"-"_s,
          u"Copy Share Link (off)"_s, u"New Folder…"_s},
         {u"a.jpg"_s, u"notes"_s}},
        {"an unselected row while two others are selected",
         {u"a.jpg"_s, u"notes"_s},
         u"2023"_s,
         {u"Open"_s, u"Download"_s, u"-"_s, u"Rename…"_s, u"Delete…"_s, u"-"_s, u"Copy Share Link (off)"_s,
          u"New Folder…"_s},
         {u"2023"_s}},
        {"below the last row", {u"notes"_s}, {}, {u"New Folder…"_s}, {u"notes"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // setSelection wants keys, so each name is looked up first: "a.jpg" becomes
        // "photos/a.jpg". The table's row number can index model.objects() because both hold the
        // same list.
        QSet<QString> keys;
        for (const QString& name : c.selectedBefore)
            keys.insert(model.objects().at(rowOf(*table, name)).key);
        model.setSelection(keys);
        // With no name to click, the point lies 10 pixels above the bottom edge, under the four
        // rows.
        const QPoint at = c.clicked.isEmpty() ? QPoint(40, table->viewport()->height() - 10) : pointOf(*table, c.clicked);
        EXPECT_EQ(rightClick(*table, at), c.items);
        EXPECT_EQ(selectedNames(), c.selectedAfter);
    }

    // The entries reach the model and the host.
    model.setSelection({});
    // The selection was just cleared, so Rename can only be on because the right click selected
    // the row itself.
    rightClick(*table, pointOf(*table, u"notes"_s), u"Rename…"_s);
    rightClick(*table, QPoint(40, table->viewport()->height() - 10), u"New Folder…"_s);
    EXPECT_EQ(calls, (QStringList{u"rename photos/notes"_s, u"new folder"_s}));
    // Delete goes to the model and asks through alertPresenter, so it shows up in `asked` and not
    // in `calls`.
    rightClick(*table, pointOf(*table, u"notes"_s), u"Delete…"_s);
    EXPECT_EQ(asked, QStringList{u"Delete “notes” from the bucket?"_s});
    rightClick(*table, pointOf(*table, u"2024"_s), u"Open"_s);
    waitIdle();
    EXPECT_EQ(model.prefix(), u"photos/2024/"_s);
}

TEST_F(ObjectStoreTableViewTest, DoubleClicksOpenFoldersOnly)
{
    auto table = makeTable();
    click(*table, u"a.jpg"_s);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, pointOf(*table, u"a.jpg"_s));
    // No wait before this check, since an object that did open would leave the model busy at once.
    EXPECT_FALSE(model.isBusy());
    EXPECT_EQ(model.prefix(), u"photos/"_s);
    click(*table, u"2023"_s);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, pointOf(*table, u"2023"_s));
    waitIdle();
    EXPECT_EQ(model.prefix(), u"photos/2023/"_s);
}

TEST_F(ObjectStoreTableViewTest, FilesDroppedOnAFolderRowGoToThePrefixShown)
{
    auto table = makeTable();
    // Only the paths matter: the test writes neither file, because it stops at the question asked
    // before an upload.
    const QString folder = TestHome::makeScratchFolder(u"drop"_s);
    const QList<QUrl> files{QUrl::fromLocalFile(folder + u"/one.txt"_s), QUrl::fromLocalFile(folder + u"/two.txt"_s)};
    // Plays a whole drag in the order Qt delivers it. A refused enter ends it with false, as no
    // drop follows a refused drag; otherwise the result is whether the drop itself was accepted.
    const auto drop = [&](QMimeData& data) {
        const QPoint at = pointOf(*table, u"2024"_s);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(table->viewport(), &enter);
        if (!enter.isAccepted())
            return false;
        // The drag offers copy and move, and the table must settle on copy: a move would tell the
        // source that it may remove its files.
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        QDropEvent dropped(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(table->viewport(), &dropped);
        return dropped.isAccepted();
    };
    QMimeData text;
    text.setText(u"not a file"_s);
    // Data without URLs is turned away on enter, so no question follows.
    EXPECT_FALSE(drop(text));
    EXPECT_TRUE(asked.isEmpty());

    QMimeData urls;
    urls.setUrls(files);
    EXPECT_TRUE(drop(urls));
    // The drop point is on the 2024 row, yet the question names photos/. It is read with no wait,
    // so it has to be asked while the drop event is handled.
    EXPECT_EQ(asked, QStringList{u"Upload 2 items to “media (127.0.0.1)/photos/”?"_s}) << "the prefix shown, not the row's folder";
}

} // namespace
