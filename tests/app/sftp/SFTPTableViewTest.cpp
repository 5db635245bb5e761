// The SFTP file table over a model whose listing the test sets: cells and
// columns, the selection kept in step without echoes, keys, the context
// menu, drops and activation, all driven by real key, mouse and drop events.
#include "app/sftp/SFTPTableView.h"

#include "app/filelist/EditActionHandler.h"
#include "app/filelist/ListDates.h"
#include "app/remote/SFTPModel.h"
#include "core/localization/ByteCount.h"
#include "core/remote/RemoteIdentity.h"

#include "tests/app/sftp/ListedSFTPModel.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/WaitUntil.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using ListedSFTP::listed;
using ListedModel = ListedSFTP::Model;
// The tests count on four entries here: the folder docs, the link latest, a.txt with 1536 bytes
// owned by ann, and the empty locked.txt owned by root. Changing that listing breaks row, size and
// lock expectations below.
const QString standardListing = ListedSFTP::standardListing();

// Each test builds its tables as locals over the fixture's model, so a table is gone before the
// model it points to. The callbacks write into the fixture as well, which is why the tests compare
// plain lists of text.
class SFTPTableViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The identity is made up here instead of being asked of a server. It holds ann both by
        // name and by number, so ann's files count as changeable and root's, with no write right
        // for others, as read-only.
        SFTPModel::services().lookUpIdentity = [](const SFTPServer&) {
            RemoteIdentity identity;
            identity.users = {u"ann"_s, u"1000"_s};
            identity.groups = QSet<QString>{u"ann"_s, u"1000"_s};
            return std::optional(identity);
        };
        model.setServer(SFTPServer{u"127.0.0.1"_s, u"ann"_s, 22, {}});
    }
    // The services are reached through a static call and shared by the models, so a replacement
    // left in place would carry over into the next test.
    void TearDown() override { SFTPModel::resetServices(); }

    // A shown table over the model's listing of `folder`.
    std::unique_ptr<SFTPTableView> makeTable(const QString& folder = u"/srv/www"_s,
                                             const QString& folderOwner = u"ann"_s,
                                             const QString& lines = standardListing)
    {
        // The identity arrives after the listing, through the event loop. Without this wait a test
        // could look at locks, menus or drops before the model knows whether ann may write. The
        // check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
        model.show(folder, folderOwner, lines);
        EXPECT_TRUE(QTest::qWaitFor([this] { return model.identity().has_value(); }, vorelWaitMilliseconds(10000)));
        SFTPTableView::Callbacks callbacks;
        callbacks.open = [this](const RemoteEntry& entry) { calls.append(u"open "_s + entry.name); };
        callbacks.edit = [this](const RemoteEntry& entry) { calls.append(u"edit "_s + entry.name); };
        callbacks.rename = [this](const RemoteEntry& entry) { calls.append(u"rename "_s + entry.name); };
        // The names are joined in the order the table hands the entries over, so an expected text
        // such as "permissions docs,a.txt" fixes that order too.
        callbacks.permissions = [this](const QList<RemoteEntry>& entries) {
            QStringList names;
            for (const RemoteEntry& entry : entries)
                names.append(entry.name);
            calls.append(u"permissions "_s + names.join(u',')); };
        callbacks.deleteSelection = [this] { calls.append(u"delete"_s); };
        callbacks.upload = [this](const QList<QUrl>& files) {
            QStringList names;
            for (const QUrl& file : files)
                names.append(file.fileName());
            calls.append(u"upload "_s + names.join(u','));
        };
        // Help gives back a text and is not recorded, as the table may ask for it at times no test
        // controls.
        callbacks.help = [](const RemoteEntry& entry) -> QString { return u"help "_s + entry.name; };
        callbacks.openTerminalHere = [this](const RemoteEntry& entry) { calls.append(u"terminal "_s + entry.name); };
        // Activations are counted apart from the calls, because one click may report more than
        // one. Tests therefore ask for at least one after a click and for exactly zero where
        // nothing may activate.
        callbacks.onActivate = [this] { ++activations; };
        auto table = std::make_unique<SFTPTableView>(&model, callbacks);
        // The height leaves a blank strip under the few rows of the standard listing. Several
        // tests click 4 pixels above the bottom edge and count on hitting no row there; a longer
        // listing or a lower table would break them.
        table->resize(640, 320);
        table->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(table.get()));
        return table;
    }

    // Gives -1 for a name that is not shown. Callers that go on to use the row either check it
    // first or name an entry of the listing they set.
    static int rowOf(const SFTPTableView& table, const QString& name)
    {
        for (qsizetype row = 0; row < table.rows().size(); ++row)
            if (table.rows().at(row).name == name)
                return int(row);
        return -1;
    }
    // The middle of the name cell in the viewport's coordinates, which is why the mouse and drop
    // events go to the viewport and not to the table itself.
    static QPoint pointOf(const SFTPTableView& table, const QString& name)
    {
        return table.visualRect(table.model()->index(rowOf(table, name), 0)).center();
    }
    static void click(SFTPTableView& table, const QString& name, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(table.viewport(), Qt::LeftButton, modifiers, pointOf(table, name));
    }

    // Right-clicks at `point` as a user does; the menu's items as
    // "Title", "Title (off)" or "-", and chooses `choose` when given.
    static QStringList rightClick(SFTPTableView& table, QPoint point, const QString& choose = {})
    {
        // Test mouse events do not bring up a context menu by themselves. The press and release
        // let the table react to the right button first, and the context menu event is sent
        // separately further down.
        QTest::mousePress(table.viewport(), Qt::RightButton, {}, point);
        QTest::mouseRelease(table.viewport(), Qt::RightButton, {}, point);
        QStringList items;
        bool shown = false;
        // The timer's function uses locals by reference. The guard is declared after them and so
        // destroyed before them, which drops a timer that has not fired by the time this returns.
        QObject guard;
        // A menu that runs its own event loop would hold up the sendEvent call below, so the look
        // at the menu is queued beforehand and runs inside that loop. If no menu opens, the
        // processEvents call runs it, it finds no popup, and `shown` stays false.
        QTimer::singleShot(0, &guard, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            shown = true;
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions()) {
                if (action->isSeparator())
                    items.append(u"-"_s);
                else
                    items.append(action->text() + (action->isEnabled() ? QString() : u" (off)"_s));
                // The choice is compared with the bare title, without the " (off)" mark, so a test
                // can choose an item that is off.
                if (!choose.isEmpty() && action->text() == choose)
                    chosen = action;
            }
            // The menu is closed before the chosen action runs, so the action does not run under
            // an open popup. An item that is off is not triggered: choosing "Delete…" in a
            // read-only folder must leave the calls empty.
            menu->close();
            if (chosen && chosen->isEnabled())
                chosen->trigger();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, table.viewport()->mapToGlobal(point));
        QApplication::sendEvent(table.viewport(), &event);
        QCoreApplication::processEvents();
        if (!shown)
            return {};
        return items;
    }

    // True when the table takes both the enter and the drop. The drag offers copy and move, and
    // the table has to settle on copy: accepting a move would tell the source that it may remove
    // its files.
    static bool drop(SFTPTableView& table, const QList<QUrl>& urls, const QString& onto)
    {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = pointOf(table, onto);
        // The events only point to the data, so it has to live until both have been handled.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(table.viewport(), &enter);
        if (!enter.isAccepted() || enter.dropAction() != Qt::CopyAction)
            return false;
        QDropEvent dropped(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(table.viewport(), &dropped);
        return dropped.isAccepted();
    }

    ListedModel model;
    // One text for each recorded callback, in order. Tests clear it after making a table or
    // between steps, so that a comparison covers just the step before it.
    QStringList calls;
    int activations = 0;
};

// Columns are named by number from here on: 0 name, 1 size, 2 date, 3 permissions, 4 owner. The
// check of the identifiers comes first because the later expectations rest on that order.
TEST_F(SFTPTableViewTest, ColumnsCellsAndTheColumnMenu)
{
    auto table = makeTable();
    ASSERT_EQ(table->rows(), model.entries());
    QStringList identifiers;
    for (const SFTPTableView::Column& column : SFTPTableView::columns())
        identifiers.append(column.identifier);
    EXPECT_EQ(identifiers, (QStringList{u"sftp.name"_s, u"sftp.size"_s, u"sftp.modified"_s, u"sftp.permissions"_s,
                                        u"sftp.owner"_s}));
    QHeaderView* header = table->horizontalHeader();
    EXPECT_EQ(header->height(), SFTPTableView::headerHeight);
    // A width of -1 means that the width is not compared here, as for the name column, which
    // stretches, and the date column, which is measured against its text further down.
    struct Shown {
        int column{};
        bool hidden{};
        int width{};
        QString title{};
    };
    const Shown atStart[] = {{0, false, -1, u"Name"_s},
                             {1, false, 72, u"Size"_s},
                             {2, false, -1, u"Date Modified"_s},
                             {3, true, -1, u"Permissions"_s},
                             {4, true, -1, u"Owner"_s}};
    for (const Shown& shown : atStart) {
        EXPECT_EQ(table->isColumnHidden(shown.column), shown.hidden) << shown.column;
        if (shown.width >= 0) {
            EXPECT_EQ(header->sectionSize(shown.column), shown.width) << shown.column;
        }
        EXPECT_EQ(table->model()->headerData(shown.column, Qt::Horizontal).toString(), shown.title);
    }
    EXPECT_GE(header->sectionSize(0), 200) << "the Name column takes up the extra width";
    // The date column is at least as the table has it, and shows a whole date.
    EXPECT_GE(header->sectionSize(2), 118);
    // The date's width depends on the font and the locale, so the column is measured against a
    // real cell: the text's width plus 8 pixels.
    const QString date = table->cellText(rowOf(*table, u"a.txt"_s), 2);
    ASSERT_FALSE(date.isEmpty());
    EXPECT_GE(header->sectionSize(2), table->fontMetrics().horizontalAdvance(date) + 8) << date.toStdString();

    struct Cell {
        QString name{};
        int column{};
        QString text{};
    };
    // Sizes and dates are expected through the same formatters the program has, so the test holds
    // in any locale. An empty file shows a size of zero, while a folder and a link show none. The
    // date is noon on 1 January of the current year.
    const Cell cells[] = {
        {u"a.txt"_s, 0, u"a.txt"_s},
        {u"a.txt"_s, 1, ByteCount::fileStyle(1536)},
        {u"locked.txt"_s, 1, ByteCount::fileStyle(0)},
        {u"docs"_s, 1, QString()},
        {u"latest"_s, 1, QString()},
        {u"a.txt"_s, 2, ListDates::text(QDateTime(QDate(QDate::currentDate().year(), 1, 1), QTime(12, 0)))},
        {u"a.txt"_s, 3, u"-rw-r--r--"_s},
        {u"a.txt"_s, 4, u"ann:ann"_s},
    };
    for (const Cell& cell : cells) {
        ASSERT_GE(rowOf(*table, cell.name), 0) << cell.name.toStdString();
        EXPECT_EQ(table->cellText(rowOf(*table, cell.name), cell.column), cell.text)
            << cell.name.toStdString() << " " << cell.column;
    }
    // A row past the end gives an empty text.
    EXPECT_EQ(table->cellText(99, 0), QString());
    EXPECT_TRUE(table->showsLock(rowOf(*table, u"locked.txt"_s))) << "owned by root, not writable by ann";
    EXPECT_FALSE(table->showsLock(rowOf(*table, u"a.txt"_s)));
    EXPECT_EQ(table->model()->index(rowOf(*table, u"locked.txt"_s), 0).data(Qt::AccessibleDescriptionRole),
              QVariant(u"Read-only"_s));
    // On a column other than the name, the tooltip is the help text alone.
    EXPECT_EQ(table->model()->index(rowOf(*table, u"docs"_s), 2).data(Qt::ToolTipRole).toString(), u"help docs"_s);

    // The header's menu shows and hides Permissions and Owner only.
    QStringList menu;
    for (QAction* action : header->actions())
        menu.append(action->text());
    EXPECT_EQ(menu, (QStringList{u"Permissions"_s, u"Owner"_s}));
    // Each trigger flips one column: Owner appears 100 pixels wide and goes again, then
    // Permissions appears 92 wide and stays shown for the check of a new table.
    header->actions().at(1)->trigger();
    EXPECT_FALSE(table->isColumnHidden(4));
    EXPECT_EQ(header->sectionSize(4), 100);
    header->actions().at(1)->trigger();
    EXPECT_TRUE(table->isColumnHidden(4));
    header->actions().at(0)->trigger();
    EXPECT_FALSE(table->isColumnHidden(3));
    EXPECT_EQ(header->sectionSize(3), 92);
    // The first table still shows Permissions at this point, so the choice belongs to one table
    // and is not carried over to the next.
    EXPECT_TRUE(makeTable()->isColumnHidden(3)) << "a new table starts with them hidden";

    // Clicking a header sorts nothing.
    const QList<RemoteEntry> before = table->rows();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionPosition(0) + 20, 10));
    EXPECT_EQ(table->rows(), before);
}

// A name with a tab draws on one line with its mark, as in every list; the
// name cell's tooltip has it as it is, before the access help.
TEST_F(SFTPTableViewTest, ANameWithATabShowsItsMark)
{
    // The name in the literal is "tab", a tab character and "here.txt". The cell shows ⇥ in the
    // tab's place, and the tooltip keeps the tab itself.
    auto table = makeTable(u"/srv/www"_s, u"ann"_s, listed(u"-rw-r--r--"_s, u"ann"_s, 3, u"tab\there.txt"_s));
    ASSERT_EQ(table->rows().size(), 1);
    EXPECT_EQ(table->cellText(0, 0), u"tab⇥here.txt"_s);
    EXPECT_EQ(table->model()->index(0, 0).data(Qt::ToolTipRole).toString(),
              u"tab\there.txt\nhelp tab\there.txt"_s);
}

TEST_F(SFTPTableViewTest, SelectionFollowsTheModelWithoutEchoes)
{
    auto table = makeTable();
    // The spies are attached after the table is made, so its first load is not counted.
    QSignalSpy resets(table->model(), &QAbstractItemModel::modelReset);
    QSignalSpy modelSelections(&model, &RemoteBrowserModel::selectionChanged);

    // The change is made in the model, which signals once. A second signal would mean that the
    // table had written the selection back, and that could go round in circles.
    model.setSelection({u"docs"_s, u"a.txt"_s});
    EXPECT_EQ(table->selectedRowList(), (QList<int>{rowOf(*table, u"docs"_s), rowOf(*table, u"a.txt"_s)}));
    EXPECT_EQ(modelSelections.size(), 1) << "pushing it into the table does not write back";
    EXPECT_EQ(activations, 0) << "nor activate the pane";

    // The same listing is shown again: the rows are equal, so the table is not reset and keeps its
    // place, yet the model clears its selection and the table has to follow.
    model.show(u"/srv/www"_s, u"ann"_s, standardListing);
    EXPECT_EQ(resets.size(), 0) << "equal entries do not reload";
    EXPECT_TRUE(table->selectedRowList().isEmpty()) << "the listing cleared the model's selection";

    click(*table, u"locked.txt"_s);
    EXPECT_EQ(model.selection(), QSet<QString>{u"locked.txt"_s});
    EXPECT_GE(activations, 1) << "a user's change activates";
    // Control adds to the selection, so the model must end up with both names and not just the one
    // clicked last.
    click(*table, u"docs"_s, Qt::ControlModifier);
    EXPECT_EQ(model.selection(), (QSet<QString>{u"locked.txt"_s, u"docs"_s}));

    // A listing that differs reloads the table, with one reset and not several.
    model.show(u"/srv/www"_s, u"ann"_s, listed(u"-rw-r--r--"_s, u"ann"_s, 3, u"new.txt"_s));
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(table->rows().size(), 1);
}

TEST_F(SFTPTableViewTest, Keys)
{
    // `calls` holds what goes out through the callbacks and `opened` the folders asked of the
    // model directly. Opening a row takes the first way and going to the parent the second, so
    // each case also checks that the other list stays empty.
    struct Case {
        const char* what{};
        QString folder{};
        QString selected{}; // empty: none
        Qt::Key key{};
        Qt::KeyboardModifiers modifiers{};
        QStringList calls{};
        QStringList opened{};
    };
    const Case cases[] = {
        {"Return opens the row", u"/srv/www"_s, u"docs"_s, Qt::Key_Return, {}, {u"open docs"_s}, {}},
        {"keypad Enter opens the row", u"/srv/www"_s, u"a.txt"_s, Qt::Key_Enter, Qt::KeypadModifier,
         {u"open a.txt"_s}, {}},
        {"Ctrl+Down opens the row", u"/srv/www"_s, u"docs"_s, Qt::Key_Down, Qt::ControlModifier, {u"open docs"_s}, {}},
        {"Return without a selection does nothing", u"/srv/www"_s, {}, Qt::Key_Return, {}, {}, {}},
        {"Shift+Return is the table's", u"/srv/www"_s, u"docs"_s, Qt::Key_Return, Qt::ShiftModifier, {}, {}},
        {"Backspace opens the parent", u"/srv/www"_s, {}, Qt::Key_Backspace, {}, {}, {u"/srv"_s}},
        {"Ctrl+Up opens the parent", u"/srv/www"_s, u"docs"_s, Qt::Key_Up, Qt::ControlModifier, {}, {u"/srv"_s}},
        {"Alt+Up opens the parent", u"/srv/www"_s, u"docs"_s, Qt::Key_Up, Qt::AltModifier, {}, {u"/srv"_s}},
        {"F2 renames the row", u"/srv/www"_s, u"a.txt"_s, Qt::Key_F2, {}, {u"rename a.txt"_s}, {}},
        {"F2 without a selection does nothing", u"/srv/www"_s, {}, Qt::Key_F2, {}, {}, {}},
        {"F2 in a read-only folder does nothing", u"/etc"_s, u"a.txt"_s, Qt::Key_F2, {}, {}, {}},
        {"Backspace at the root opens the root", u"/"_s, {}, Qt::Key_Backspace, {}, {}, {u"/"_s}},
        {"Ctrl+Backspace deletes", u"/srv/www"_s, u"a.txt"_s, Qt::Key_Backspace, Qt::ControlModifier,
         {u"delete"_s}, {}},
        {"Delete deletes, also without a selection", u"/srv/www"_s, {}, Qt::Key_Delete, {}, {u"delete"_s}, {}},
    };
    for (const Case& c : cases) {
        // /etc is the case of a folder owned by root, where ann may not rename. The table is made
        // anew each time because a key can change the selection or the folder.
        auto table = makeTable(c.folder, c.folder == u"/etc"_s ? u"root"_s : u"ann"_s);
        // Both lists are cleared after the table is made and before the click. The click that
        // selects a row must therefore add nothing itself: with "F2 renames the row" the list has
        // to hold "rename a.txt" alone.
        calls.clear();
        model.opened.clear();
        if (!c.selected.isEmpty())
            click(*table, c.selected);
        table->setFocus();
        QTest::keyClick(table.get(), c.key, c.modifiers);
        EXPECT_EQ(calls, c.calls) << c.what;
        EXPECT_EQ(model.opened, c.opened) << c.what;
    }

    // Other keys are the table's own: Down moves the selection.
    auto table = makeTable();
    click(*table, u"docs"_s);
    QTest::keyClick(table.get(), Qt::Key_Down);
    // Plain Down is not taken as Ctrl+Down is: the selection moves to the row under docs and
    // nothing opens.
    EXPECT_EQ(model.selection(), QSet<QString>{table->rows().at(rowOf(*table, u"docs"_s) + 1).name});
}

TEST_F(SFTPTableViewTest, ContextMenus)
{
    const QStringList fileMenu{u"Open"_s, u"Edit in Text Editor"_s, u"-"_s, u"Rename…"_s,
                               u"Permissions and Group…"_s, u"-"_s, u"Delete…"_s};
    // `selected` is the selection before the right click and `selectionAfter` the one expected
    // once the menu has closed. `choose` is the title of the item to run.
    struct Case {
        const char* what{};
        QString folderOwner{};
        QStringList selected{};
        QString clicked{};
        QStringList items{};
        QString choose{};
        QStringList calls{};
        QSet<QString> selectionAfter{};
    };
    // Editing is offered for files, the terminal for a single folder, and a link gets neither.
    // With docs and a.txt selected, Rename is off, Open acts on the clicked row, and Permissions
    // takes both rows. In root's folder Rename and Delete are off, while Permissions stays on.
    const Case cases[] = {
        {"a file", u"ann"_s, {}, u"a.txt"_s, fileMenu, u"Edit in Text Editor"_s, {u"edit a.txt"_s}, {u"a.txt"_s}},
        {"a folder",
         u"ann"_s,
         {},
         u"docs"_s,
         {u"Open"_s, u"Open Terminal Here"_s, u"-"_s, u"Rename…"_s, u"Permissions and Group…"_s, u"-"_s, u"Delete…"_s},
         u"Open Terminal Here"_s,
         {u"terminal docs"_s},
         {u"docs"_s}},
        {"a link",
         u"ann"_s,
         {},
         u"latest"_s,
         {u"Open"_s, u"-"_s, u"Rename…"_s, u"Permissions and Group…"_s, u"-"_s, u"Delete…"_s},
         u"Rename…"_s,
         {u"rename latest"_s},
         {u"latest"_s}},
        {"an unselected row becomes the only selection",
         u"ann"_s,
         {u"docs"_s, u"a.txt"_s},
         u"locked.txt"_s,
         fileMenu,
         u"Permissions and Group…"_s,
         {u"permissions locked.txt"_s},
         {u"locked.txt"_s}},
        {"a row of a selection keeps it",
         u"ann"_s,
         {u"docs"_s, u"a.txt"_s},
         u"a.txt"_s,
         {u"Open"_s, u"Edit in Text Editor"_s, u"-"_s, u"Rename… (off)"_s, u"Permissions and Group…"_s, u"-"_s,
          u"Delete…"_s},
         u"Permissions and Group…"_s,
         {u"permissions docs,a.txt"_s},
         {u"docs"_s, u"a.txt"_s}},
        {"a folder in several rows has no terminal",
         u"ann"_s,
         {u"docs"_s, u"a.txt"_s},
         u"docs"_s,
         {u"Open"_s, u"-"_s, u"Rename… (off)"_s, u"Permissions and Group…"_s, u"-"_s, u"Delete…"_s},
         u"Open"_s,
         {u"open docs"_s},
         {u"docs"_s, u"a.txt"_s}},
        {"a read-only folder",
         u"root"_s,
         {},
         u"a.txt"_s,
         {u"Open"_s, u"Edit in Text Editor"_s, u"-"_s, u"Rename… (off)"_s, u"Permissions and Group…"_s, u"-"_s,
          u"Delete… (off)"_s},
         u"Delete…"_s,
         {},
         {u"a.txt"_s}},
    };
    for (const Case& c : cases) {
        auto table = makeTable(u"/srv/www"_s, c.folderOwner);
        calls.clear();
        // The selection is set through the model, so no click comes before the right click that is
        // under test.
        model.setSelection(QSet<QString>(c.selected.begin(), c.selected.end()));
        EXPECT_EQ(rightClick(*table, pointOf(*table, c.clicked), c.choose), c.items) << c.what;
        EXPECT_EQ(calls, c.calls) << c.what;
        EXPECT_EQ(model.selection(), c.selectionAfter) << c.what;
        // Model and table are compared separately, since a right click that changed only one of
        // them would leave the two out of step.
        EXPECT_EQ(table->selectedRowList().size(), c.selectionAfter.size()) << c.what;
    }

    auto table = makeTable();
    EXPECT_EQ(rightClick(*table, QPoint(20, table->viewport()->height() - 4)), QStringList())
        << "below the rows no menu shows";
}

TEST_F(SFTPTableViewTest, DropsDoubleClicksAndActivation)
{
    // The files need not exist: what counts is that the addresses are local, and only their names
    // are compared.
    const QList<QUrl> files{QUrl::fromLocalFile(u"/tmp/one.txt"_s), QUrl::fromLocalFile(u"/tmp/two.txt"_s)};
    {
        auto table = makeTable();
        EXPECT_TRUE(drop(*table, files, u"docs"_s));
        EXPECT_EQ(calls, QStringList{u"upload one.txt,two.txt"_s}) << "onto the open folder, not the row's";
        calls.clear();
        // A web address is not a local file, so the table refuses the drag and no upload is asked
        // for.
        EXPECT_FALSE(drop(*table, {QUrl(u"https://example.com/x"_s)}, u"docs"_s));
        EXPECT_TRUE(calls.isEmpty());

        // The single click comes first and must not open anything; the list then holds one "open
        // docs" for the double click.
        click(*table, u"docs"_s);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, pointOf(*table, u"docs"_s));
        EXPECT_EQ(calls, QStringList{u"open docs"_s});
        calls.clear();
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, QPoint(20, table->viewport()->height() - 4));
        EXPECT_TRUE(calls.isEmpty()) << "below the rows";
    }
    {
        auto table = makeTable(u"/srv/www"_s, u"root"_s);
        // Makes sure that the model knows the folder is read-only. A refusal while the rights were
        // still unknown would prove something else.
        ASSERT_EQ(model.folderIsReadOnly(), std::optional(true));
        EXPECT_FALSE(drop(*table, files, u"docs"_s)) << "a read-only folder refuses drops";
        EXPECT_TRUE(calls.isEmpty());
    }
    {
        // Paste from the Edit menu sends the clipboard's local files, as a drop does.
        auto* data = new QMimeData;
        data->setUrls(files);
        QGuiApplication::clipboard()->setMimeData(data);
        auto table = makeTable();
        table->setFocus();
        EXPECT_TRUE(routeEditAction("paste", table.get()));
        EXPECT_EQ(calls, QStringList{u"upload one.txt,two.txt"_s});
        calls.clear();
        // Both tables share the model, so it now shows root's folder. The paste still counts as
        // handled, with true as the answer, though nothing is uploaded.
        auto locked = makeTable(u"/srv/www"_s, u"root"_s);
        EXPECT_TRUE(routeEditAction("paste", locked.get()));
        EXPECT_TRUE(calls.isEmpty()) << "not into a read-only folder";
        // The clipboard belongs to the whole application, so it is emptied for the tests that
        // follow.
        QGuiApplication::clipboard()->clear();
    }
    {
        auto table = makeTable();
        // A widget has the focus only in an active window, so hasFocus() below would fail without
        // this wait.
        table->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(table.get()));
        table->clearFocus();
        // Making the window active may itself count as an activation, so counting starts anew
        // here.
        activations = 0;
        table->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(table->hasFocus());
        EXPECT_EQ(activations, 0) << "focus from code does not activate";
        table->clearFocus();
        // The press lands below the rows, so the activation has to come from the click itself and
        // does not depend on a row being hit.
        QTest::mousePress(table->viewport(), Qt::LeftButton, {}, QPoint(20, table->viewport()->height() - 4));
        EXPECT_GE(activations, 1) << "a click activates";
    }
}

} // namespace
