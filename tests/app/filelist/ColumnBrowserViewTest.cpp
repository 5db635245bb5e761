/*
 * Tests that drive a ColumnBrowserView over a PaneModel showing a small folder tree on disk.
 * Clicks and keys given to the browser change the folder or the selection of the pane, and the
 * browser derives its columns, child column and preview from these. Listings arrive later, so a
 * test calls open() first and then settle() before it reads rows that depend on them. Activations,
 * menus, drops and beeps are recorded in members of the fixture. The path rules and the preview's
 * texts are checked through static functions without a window.
 */
#include "app/filelist/ColumnBrowserView.h"

#include "app/explorer/PaneModel.h"
#include "app/filelist/ColumnPreview.h"
#include "core/platform/AppNotifications.h"
#include "app/platform/SystemBeep.h"

#include "core/filemodel/StandardizedURL.h"

#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class ColumnBrowserViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PaneModel::delays().git = 10ms;
        // Symbolic links are resolved here because later checks compare paths as text, and
        // columnFolders() cuts off as many characters as top_ has.
        top_ = QDir(TestHome::makeScratchFolder(u"columns"_s)).canonicalPath();
        // a/ b/ c/ x.txt; b/ y.txt; a/ empty/; a/ z.txt; a/ Pkg.app/
        for (const QString& folder : {u"a/b/c"_s, u"a/empty"_s, u"a/Pkg.app"_s, u"other"_s})
            ASSERT_TRUE(QDir(top_).mkpath(folder));
        for (const QString& file : {u"a/b/c/x.txt"_s, u"a/b/y.txt"_s, u"a/z.txt"_s})
            makeFile(file);
        SystemBeep::setHook([this] { ++beeps_; });
    }
    // The hook captures the fixture, so it has to be removed before the fixture is destroyed.
    void TearDown() override { SystemBeep::setHook(nullptr); }

    // The folder must exist already, since opening a file for writing does not create it. The five
    // bytes written are what the preview test expects as "5 bytes".
    void makeFile(const QString& path)
    {
        QFile file(top_ + u'/' + path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("12345");
    }

    QUrl url(const QString& path) const { return QUrl::fromLocalFile(top_ + u'/' + path); }

    // Waits until the pane has items, so the folder must not be empty: for an empty one the wait
    // would run out and fail. The width decides whether the columns fit or have to scroll.
    void open(const QString& folder, int width = 1000)
    {
        pane_ = std::make_unique<PaneModel>(url(folder));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pane_->isLoading() && !pane_->items().isEmpty(); }, vorelWaitMilliseconds(5000)));
        ColumnBrowserView::Callbacks callbacks;
        callbacks.onActivate = [this] { ++activations_; };
        callbacks.menuEntries = [this](const QList<FileItem>& items) {
            // Cleared on each call, so the list holds the targets of the last menu built and not
            // those of earlier ones.
            menuTargets_.clear();
            for (const FileItem& item : items)
                menuTargets_.append(item.name);
            return QList<FileMenuEntry>{{FileMenuAction::Kind::open, u"Open"_s}};
        };
        callbacks.performMenu = [this](const FileMenuAction& action, const QList<FileItem>&) { performed_.append(action); };
        callbacks.onDrop = [this](const QList<QUrl>& urls, const QUrl& into, TransferKind) { dropped_.append({urls, into}); };
        browser_ = std::make_unique<ColumnBrowserView>(pane_.get(), callbacks);
        browser_->resize(width, 300);
        browser_->show();
        // The test of the initial keyboard focus needs an active window, because hasFocus() is
        // false in an inactive one.
        browser_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(browser_.get()));
    }

    // Waits for the pane to show a folder and for the browser's listings.
    void settle(const QString& folder)
    {
        // If the pane already shows the folder and is not loading, this passes at once and only
        // the listings are waited for. That is how the tests use settle() after setSelection().
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane_->url() == url(folder) && !pane_->isLoading(); }, vorelWaitMilliseconds(5000)));
        ColumnBrowserView::waitForListings();
        // Two passes give work that was queued during the first one its turn before the test goes
        // on.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Finds a row among the items the browser holds for the enclosing folder, and gives nullopt if
    // that folder is not listed yet. click() takes nullopt as a click on the empty area, so
    // calling this too early would turn a row click into a different action. Call settle() first.
    std::optional<FileItem> item(const QString& path) const
    {
        const QUrl wanted = url(path);
        const QUrl folder = ColumnBrowserView::parentFolder(wanted);
        for (const FileItem& found : browser_->items(folder))
            if (StandardizedURL::path(found.url) == StandardizedURL::path(wanted))
                return found;
        return std::nullopt;
    }

    // Gives the column folders from left to right, relative to the scratch folder: top_ + "/a/b"
    // becomes "/a/b".
    QStringList columnFolders() const
    {
        QStringList folders;
        for (ColumnBrowserColumn* column : browser_->columns())
            folders.append(StandardizedURL::path(column->folder()).mid(top_.size()));
        return folders;
    }

    QStringList names(const QList<FileItem>& items) const
    {
        QStringList list;
        for (const FileItem& entry : items)
            list.append(entry.name);
        return list;
    }
    QStringList selectedNames() const { return names(pane_->selectedItems()); }

    // Hands the key straight to the browser, without regard to focus, and expects it to be
    // consumed. A key that should be passed on needs its own event and check.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        EXPECT_TRUE(browser_->handleKey(&event)) << key;
    }

    QString top_;
    std::unique_ptr<PaneModel> pane_;
    std::unique_ptr<ColumnBrowserView> browser_;
    QStringList menuTargets_;
    QList<FileMenuAction> performed_;
    QList<QPair<QList<QUrl>, QUrl>> dropped_;
    int activations_ = 0;
    int beeps_ = 0;
};

TEST(ColumnBrowserPaths, WithinTheRootAndTheEnclosingFolder)
{
    const auto u = [](const char* path) { return QUrl::fromLocalFile(QString::fromUtf8(path)); };
    EXPECT_TRUE(ColumnBrowserView::isWithin(u("/a/b"), u("/a")));
    EXPECT_TRUE(ColumnBrowserView::isWithin(u("/a"), u("/a")));
    // The dots are resolved before the comparison: /a/./b/../c is /a/c, which lies in /a.
    EXPECT_TRUE(ColumnBrowserView::isWithin(u("/a/./b/../c"), u("/a")));
    // /ab begins with the characters of /a but is a sibling, so a plain prefix comparison would
    // give the wrong answer.
    EXPECT_FALSE(ColumnBrowserView::isWithin(u("/ab"), u("/a")));
    // The root already ends in a slash; appending another one before comparing would give "//" and
    // match nothing.
    EXPECT_TRUE(ColumnBrowserView::isWithin(u("/anything"), u("/")));
    EXPECT_EQ(ColumnBrowserView::parentFolder(u("/a/b/")), u("/a"));
    EXPECT_EQ(ColumnBrowserView::parentFolder(u("/a")), u("/"));
    // The root is its own parent, so a loop that walks upwards must stop when the folder no longer
    // changes.
    EXPECT_EQ(ColumnBrowserView::parentFolder(u("/")), u("/"));
}

TEST_F(ColumnBrowserViewTest, ClicksWalkDownAndLeftWalksBackWithinTheRoot)
{
    open(u"a"_s);
    settle(u"a"_s);
    EXPECT_EQ(browser_->root(), url(u"a"_s));
    EXPECT_EQ(columnFolders(), QStringList{u"/a"_s});
    EXPECT_FALSE(browser_->childColumn());
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser_->keyCatcher()->hasFocus(); }, vorelWaitMilliseconds(5000))) << "focus when first shown";
    // At the root, Left is still consumed, as press() checks, but the pane stays where it is.
    press(Qt::Key_Left);
    EXPECT_EQ(pane_->url(), url(u"a"_s)) << "Left never leaves the root";

    // A click on folder b selects it; b's contents follow in the child column.
    browser_->click(item(u"a/b"_s), url(u"a"_s));
    EXPECT_EQ(selectedNames(), QStringList{u"b"_s});
    settle(u"a"_s);
    ASSERT_TRUE(browser_->childColumn());
    EXPECT_EQ(names(browser_->childColumn()->rows()), (QStringList{u"c"_s, u"y.txt"_s}));
    EXPECT_FALSE(browser_->preview());

    // A click on c in that column moves the pane to b with c selected.
    browser_->click(item(u"a/b/c"_s), url(u"a/b"_s));
    settle(u"a/b"_s);
    EXPECT_EQ(selectedNames(), QStringList{u"c"_s});
    EXPECT_EQ(columnFolders(), (QStringList{u"/a"_s, u"/a/b"_s}));
    ColumnBrowserColumn* first = browser_->columns().first();
    EXPECT_FALSE(first->isCurrent());
    EXPECT_TRUE(browser_->columns().last()->isCurrent());
    const int bRow = int(names(first->rows()).indexOf(u"b"_s));
    // The earlier column marks b as the row that leads to the current folder. This mark is
    // separate from the selection, which belongs to the current column.
    EXPECT_TRUE(first->isRowOnPath(bRow));
    EXPECT_FALSE(first->isRowSelected(bRow)) << "only the current column shows the selection";
    ASSERT_TRUE(browser_->childColumn());
    EXPECT_EQ(names(browser_->childColumn()->rows()), QStringList{u"x.txt"_s});

    // Left goes back to a with b selected.
    press(Qt::Key_Left);
    settle(u"a"_s);
    EXPECT_EQ(selectedNames(), QStringList{u"b"_s});
    EXPECT_EQ(columnFolders(), QStringList{u"/a"_s});

    // A click on a row of an earlier column moves there, Ctrl or not.
    browser_->click(item(u"a/b/c"_s), url(u"a/b"_s));
    settle(u"a/b"_s);
    // With Ctrl held, the result is still z.txt alone: the click in the earlier column replaces
    // the selection of the folder left behind and adds nothing to it.
    QTest::keyPress(browser_.get(), Qt::Key_Control);
    browser_->click(item(u"a/z.txt"_s), url(u"a"_s));
    QTest::keyRelease(browser_.get(), Qt::Key_Control);
    settle(u"a"_s);
    EXPECT_EQ(selectedNames(), QStringList{u"z.txt"_s});

    // The empty area: of the current column empties the selection; of an
    // earlier one moves there with nothing selected.
    browser_->click(std::nullopt, url(u"a"_s));
    EXPECT_TRUE(pane_->selection().isEmpty());
    // Going deeper inside the root keeps the root and gives one column for each level, so a/b/c
    // makes three columns.
    pane_->navigate(url(u"a/b/c"_s));
    settle(u"a/b/c"_s);
    EXPECT_EQ(columnFolders(), (QStringList{u"/a"_s, u"/a/b"_s, u"/a/b/c"_s}));
    browser_->click(std::nullopt, url(u"a/b"_s));
    settle(u"a/b"_s);
    EXPECT_TRUE(pane_->selection().isEmpty());

    // A double click on a folder enters it.
    browser_->click(item(u"a/b/c"_s), url(u"a/b"_s), 2);
    settle(u"a/b/c"_s);

    // A folder outside the root becomes the root, in one column.
    pane_->navigate(url(u"other"_s));
    // Waits for the address only, not for the items, so the root and the columns must already be
    // right when the pane changes folder.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane_->url() == url(u"other"_s); }, vorelWaitMilliseconds(5000)));
    EXPECT_EQ(browser_->root(), url(u"other"_s));
    EXPECT_EQ(columnFolders(), QStringList{u"/other"_s});
    EXPECT_GT(activations_, 0);
}

TEST_F(ColumnBrowserViewTest, UpDownAndRightFollowTheirRules)
{
    open(u"a"_s);
    settle(u"a"_s);
    // The cases take their names from the pane's own order by index, so they hold whatever way it
    // sorts the four rows.
    const QStringList listed = names(pane_->items()); // Pkg.app, b, empty, z.txt in the pane's order
    ASSERT_EQ(listed.size(), 4);
    const struct {
        const char* what;
        QStringList before;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString after;
    } cases[] = {
        {"Down with nothing selected: the first", {}, Qt::Key_Down, {}, listed.first()},
        {"Up with nothing selected: the last", {}, Qt::Key_Up, {}, listed.last()},
        {"Down on the last keeps it", {listed.last()}, Qt::Key_Down, {}, listed.last()},
        {"Up on the first keeps it", {listed.first()}, Qt::Key_Up, {}, listed.first()},
        {"Down from the topmost of several", {listed.at(2), listed.at(0)}, Qt::Key_Down, {}, listed.at(1)},
        {"Shift-Down is Down", {listed.at(1)}, Qt::Key_Down, Qt::ShiftModifier, listed.at(2)},
    };
    for (const auto& c : cases) {
        // A set has no order, so "topmost" has to come from the rows. With rows 2 and 0 selected,
        // Down must start from row 0 and reach row 1; starting from row 2 would reach row 3.
        QSet<QUrl> selection;
        for (const QString& name : c.before)
            selection.insert(url(u"a/"_s + name));
        pane_->setSelection(selection);
        press(c.key, c.modifiers);
        EXPECT_EQ(selectedNames(), QStringList{c.after}) << c.what;
    }

    // Right: a file, or nothing selected, does nothing (consumed).
    pane_->setSelection({url(u"a/z.txt"_s)});
    press(Qt::Key_Right);
    EXPECT_EQ(pane_->url(), url(u"a"_s));
    // An empty folder is entered with nothing selected.
    pane_->setSelection({url(u"a/empty"_s)});
    // The child listing has to arrive before Right is pressed, so that the folder is known to be
    // empty rather than not yet listed.
    settle(u"a"_s);
    press(Qt::Key_Right);
    settle(u"a/empty"_s);
    EXPECT_TRUE(pane_->selection().isEmpty());
    press(Qt::Key_Left);
    settle(u"a"_s);
    // A folder whose listing arrived is entered with its first item selected.
    pane_->setSelection({url(u"a/b"_s)});
    settle(u"a"_s);
    ASSERT_TRUE(browser_->hasListing(url(u"a/b"_s)));
    press(Qt::Key_Right);
    settle(u"a/b"_s);
    EXPECT_EQ(selectedNames(), QStringList{names(browser_->items(url(u"a/b"_s))).first()});

    // Keys with Ctrl are the shared table's: Ctrl+Up goes up, past the root.
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_TRUE(browser_->handleKey(&up));
    settle(u"a"_s);
    // Not sent through press(), which expects the key to be consumed. False is the right answer
    // here, so that the key can still be handled elsewhere.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    EXPECT_FALSE(browser_->handleKey(&tab)) << "unknown keys go on";
}

TEST_F(ColumnBrowserViewTest, OneFileShowsItsPreviewOneFolderAColumnTwoNeither)
{
    open(u"a"_s);
    settle(u"a"_s);
    // The checks follow without settle(): the choice between preview and child column is made as
    // soon as the selection changes and does not wait for a listing.
    pane_->setSelection({url(u"a/z.txt"_s)});
    ASSERT_TRUE(browser_->preview());
    EXPECT_FALSE(browser_->childColumn());
    EXPECT_EQ(browser_->preview()->item().name, u"z.txt"_s);
    EXPECT_EQ(browser_->preview()->width(), ColumnPreview::previewWidth);
    const auto details = ColumnPreview::details(browser_->preview()->item());
    ASSERT_EQ(details.size(), 3);
    EXPECT_EQ(details.at(0).first, u"Kind"_s);
    EXPECT_EQ(details.at(1), (QPair<QString, QString>{u"Size"_s, u"5 bytes"_s}));
    EXPECT_EQ(details.at(2).first, u"Date Modified"_s);
    EXPECT_TRUE(ColumnPreview::details(FileItem{}).isEmpty()) << "no values, no rows";

    // Pkg.app is a folder on disk, yet it counts as a single item here and gets the preview
    // instead of a column.
    pane_->setSelection({url(u"a/Pkg.app"_s)});
    ASSERT_TRUE(browser_->preview()) << "a package shows the preview";
    EXPECT_FALSE(browser_->childColumn());

    pane_->setSelection({url(u"a/b"_s)});
    EXPECT_FALSE(browser_->preview());
    EXPECT_TRUE(browser_->childColumn());

    pane_->setSelection({url(u"a/b"_s), url(u"a/z.txt"_s)});
    EXPECT_FALSE(browser_->preview());
    EXPECT_FALSE(browser_->childColumn());
}

TEST_F(ColumnBrowserViewTest, TheNotificationRelistsAndAStaleListingIsDropped)
{
    open(u"a"_s);
    settle(u"a"_s);
    pane_->setSelection({url(u"a/b"_s)});
    settle(u"a"_s);
    ASSERT_EQ(names(browser_->items(url(u"a/b"_s))), (QStringList{u"c"_s, u"y.txt"_s}));

    // Cached until the notification.
    makeFile(u"a/b/new.txt"_s);
    // The file is on disk now, but this call does not list a folder that is already cached, so two
    // names remain.
    browser_->loadListings();
    settle(u"a"_s);
    EXPECT_EQ(names(browser_->items(url(u"a/b"_s))).size(), 2);

    // A listing begun before a notification never lands, whenever it finishes.
    QSignalSpy stored(browser_.get(), &ColumnBrowserView::listingStored);
    browser_->contentsChanged(); // empties the cache and lists b afresh
    browser_->loadListings();    // b is not cached yet: a second listing starts
    // Written before the notification is posted, so the listing which that starts is certain to
    // find it.
    makeFile(u"a/b/newer.txt"_s);
    AppNotifications::shared().postFolderContentsChanged({StandardizedURL::path(url(u"a/b"_s))}, {});
    settle(u"a"_s);
    EXPECT_EQ(stored.count(), 1) << "only the listing begun after the last notification";
    EXPECT_EQ(names(browser_->items(url(u"a/b"_s))),
              (QStringList{u"c"_s, u"new.txt"_s, u"newer.txt"_s, u"y.txt"_s}));
}

TEST_F(ColumnBrowserViewTest, DropsMenusAndTheScrollToTheEnd)
{
    // The narrow width is needed for the last part of the test: three columns and a preview must
    // not fit without scrolling.
    open(u"a"_s, 400);
    settle(u"a"_s);
    ColumnBrowserColumn* column = browser_->columns().first();
    const QStringList rows = names(column->rows());
    const auto rowPoint = [&](const QString& name) { return column->rowRect(int(rows.indexOf(name))).center(); };
    EXPECT_EQ(column->dropDestination(rowPoint(u"b"_s)), url(u"a/b"_s));
    EXPECT_EQ(column->dropDestination(rowPoint(u"z.txt"_s)), std::nullopt) << "a file's row refuses";
    // The point lies below the four rows but inside the 300 pixel high browser, so it stands for
    // the empty part of the column.
    EXPECT_EQ(column->dropDestination(QPoint(10, 280)), url(u"a"_s)) << "the column's folder";
    // The drop is refused with a beep and must not reach the callback. The single entry found in
    // dropped_ after the next drop confirms it.
    browser_->dropFiles({url(u"a/b"_s)}, url(u"a/b/c"_s));
    EXPECT_EQ(beeps_, 1) << "a folder into its own subfolder";
    browser_->dropFiles({url(u"a/z.txt"_s)}, url(u"a/b"_s));
    ASSERT_EQ(dropped_.size(), 1);
    EXPECT_EQ(dropped_.first().second, url(u"a/b"_s));

    // The row menu acts on an unselected row alone and keeps the selection.
    pane_->setSelection({url(u"a/b"_s), url(u"a/empty"_s)});
    QMenu menu;
    browser_->buildRowMenu(menu, *item(u"a/z.txt"_s));
    EXPECT_EQ(menuTargets_, QStringList{u"z.txt"_s});
    EXPECT_EQ(pane_->selection().size(), 2);
    QMenu selectedMenu;
    // b is part of the selection, so the menu covers both selected items, while the unselected
    // z.txt above was the only target of its menu.
    browser_->buildRowMenu(selectedMenu, *item(u"a/b"_s));
    EXPECT_EQ(menuTargets_, (QStringList{u"b"_s, u"empty"_s}));

    // Deep enough to scroll: the child element ends at the right edge.
    pane_->navigate(url(u"a/b/c"_s), QSet<QString>{StandardizedURL::path(url(u"a/b/c/x.txt"_s))});
    settle(u"a/b/c"_s);
    ASSERT_TRUE(browser_->preview());
    QWidget* end = browser_->endElement();
    ASSERT_EQ(end, browser_->preview());
    // The position of the element is measured in the scrolled content, so the scroll value is
    // subtracted to get its place on screen. For example, an element that starts at 700 and is 250
    // wide ends at 950; in a viewport 400 wide the value has to be 550. The check is repeated
    // until it holds, because the scroll need not be finished at once.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return browser_->horizontalScrollBar()->value() > 0
               && end->x() + end->width() - browser_->horizontalScrollBar()->value() == browser_->viewport()->width();
    }, vorelWaitMilliseconds(5000))) << browser_->horizontalScrollBar()->value();
}

} // namespace

namespace {

// The wrapped name comes back as one string with line breaks, so three lines contain two of them.
// The long name has 60 times 5 characters plus 7, which is 307 and far more than three lines at
// this width can hold. A name that fits must come back unchanged.
TEST(ColumnPreviewName, ALongNameKeepsThreeLinesAndEndsInAnEllipsis)
{
    const QFont font = QFont();
    const QString shortName = u"banner.jpg"_s;
    EXPECT_EQ(ColumnPreview::nameText(shortName, font, 228), shortName);
    const QString longName = QString(u"word "_s).repeated(60) + u"end.txt"_s;
    const QString shown = ColumnPreview::nameText(longName, font, 228);
    EXPECT_EQ(shown.count(u'\n'), 2);
    EXPECT_TRUE(shown.endsWith(u'…')) << shown.toStdString();
    // Only the first line is compared with the start of the name, since the ellipsis at the end
    // replaces text and is not part of the name.
    EXPECT_TRUE(longName.startsWith(shown.section(u'\n', 0, 0)));
}

} // namespace
