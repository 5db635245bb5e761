// Where the keyboard goes in an explorer window: Tab and Shift+Tab between
// the window's areas, back to the list after a typed path or Escape in the
// search field, to the list of a place opened from the sidebar, and along
// the sidebar's rows. The window is the coordinator's, with its menu bar, on
// folders of real files; keys go to whatever widget has the focus.

#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/filelist/FileTableView.h"
#include "app/platform/SystemBeep.h"
#include "app/shell/AppCoordinator.h"
#include "app/sidebar/SidebarModel.h"
#include "app/sidebar/views/NavRow.h"
#include "app/sidebar/views/SidebarView.h"
#include "app/window/AddressBar.h"
#include "app/window/FolderSearchField.h"
#include "app/window/PaneChrome.h"
#include "app/window/PaneView.h"
#include "app/window/RuduzovaView.h"
#include "app/window/RuduzovaWindowController.h"
#include "app/window/TabBar.h"
#include "app/window/SidebarSplit.h"
#include "core/platform/AppPaths.h"

#include "tests/support/ExplorerWindow.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class WindowFocusTest : public ExplorerWindowTest {
protected:
    void SetUp() override
    {
        makeRoot(u"focus"_s);
        ASSERT_NO_FATAL_FAILURE(openWindow());
        for (const int index : {0, 1}) {
            pane(index).setViewMode(FileViewMode::details);
            show(index, index == 0 ? u"left"_s : u"right"_s, {u"b.txt"_s, u"a.txt"_s, u"c.txt"_s});
        }
    }
    void TearDown() override
    {
        // The sidebar is the application's: the places a case added go with it.
        for (const SidebarModel::Place& place : QList<SidebarModel::Place>(SidebarModel::shared().favorites()))
            if (place.url.toLocalFile().startsWith(root + u'/'))
                SidebarModel::shared().removeFavorite(place.url);
        ExplorerWindowTest::TearDown();
    }

    // Makes the folder holding the files and shows it in the pane, listed.
    void show(int index, const QString& relative, const QStringList& files)
    {
        ASSERT_TRUE(QDir().mkpath(path(relative)));
        for (const QString& name : files) {
            QFile file(path(relative + u'/' + name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        pane(index).navigate(url(relative), QSet<QString>());
        VOREL_WAIT_UNTIL(pane(index).url() == url(relative) && !pane(index).isLoading()
                         && pane(index).items().size() == files.size());
    }

    void focusList(int index)
    {
        VOREL_WAIT_UNTIL(list(index) != nullptr && list(index)->model()->rowCount() > 0);
        list(index)->setFocus(Qt::MouseFocusReason);
        VOREL_WAIT_UNTIL(list(index)->hasFocus());
    }
    AddressRow* addressRow() const { return qobject_cast<AddressRow*>(view->paneChrome()->locationRow()); }

    // The title of the row drawn with the keys' frame, empty when none is.
    QString keyboardRowTitle() const
    {
        QString title;
        for (const SidebarList::Row& row : sidebar()->rows())
            if (auto* navRow = qobject_cast<NavRow*>(row.widget); navRow && navRow->isKeyboardFocused())
                title += navRow->title();
        return title;
    }

    // The area that holds the keyboard: "address" (the path as a field),
    // "sidebar", "list 0", "list 1", or the focused widget's class.
    QString area() const
    {
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return u"nothing"_s;
        const auto inside = [focus](const QWidget* area) { return area && (area == focus || area->isAncestorOf(focus)); };
        if (addressRow() && addressRow()->addressBar() && focus == addressRow()->addressBar()->editor()
            && addressRow()->addressBar()->isEditing())
            return u"address"_s;
        if (inside(view->sidebarSplit()->sidebar()))
            return u"sidebar"_s;
        for (const int index : {0, 1})
            if (focus == list(index))
                return u"list "_s + QString::number(index);
        return QString::fromLatin1(focus->metaObject()->className());
    }
};

TEST_F(WindowFocusTest, TabAndShiftTabWalkTheWindowsAreas)
{
    const struct {
        const char* name;
        SplitMode split;
        int startList;
        Qt::KeyboardModifiers modifiers;
        QStringList walk;
    } cases[] = {
        {"Tab in a split window", SplitMode::horizontal, 0, Qt::NoModifier,
         {u"list 1"_s, u"address"_s, u"sidebar"_s, u"list 0"_s}},
        {"Shift+Tab in a split window", SplitMode::horizontal, 0, Qt::ShiftModifier,
         {u"sidebar"_s, u"address"_s, u"list 1"_s, u"list 0"_s}},
        {"Tab from the second list", SplitMode::horizontal, 1, Qt::NoModifier,
         {u"address"_s, u"sidebar"_s, u"list 0"_s, u"list 1"_s}},
        {"Tab in one pane", SplitMode::single, 0, Qt::NoModifier, {u"address"_s, u"sidebar"_s, u"list 0"_s}},
        {"Shift+Tab in one pane", SplitMode::single, 0, Qt::ShiftModifier, {u"sidebar"_s, u"address"_s, u"list 0"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model().setSplitMode(c.split);
        focusList(c.startList);
        for (const QString& expected : c.walk) {
            press(Qt::Key_Tab, c.modifiers);
            VOREL_WAIT_UNTIL(area() == expected, 2000);
        }
        VOREL_WAIT_UNTIL(!addressRow()->addressBar()->isEditing()); // leaving the address ends its editing
    }
    EXPECT_EQ(pane(0).url(), url(u"left"_s)) << "nothing navigated";
    EXPECT_EQ(beeps, 0);
}

TEST_F(WindowFocusTest, ATypedPathAndEscapeInTheSearchGiveTheKeysBackToTheList)
{
    model().setSplitMode(SplitMode::horizontal);
    for (const int index : {0, 1}) {
        SCOPED_TRACE(index);
        const QString target = index == 0 ? u"left/typed"_s : u"right/typed"_s;
        show(index, target, {u"one.txt"_s, u"two.txt"_s, u"three.txt"_s});
        pane(index).navigate(url(index == 0 ? u"left"_s : u"right"_s), QSet<QString>());
        VOREL_WAIT_UNTIL(!pane(index).isLoading() && pane(index).items().size() == 4);

        // Ctrl+L, the path, Return.
        focusList(index);
        press(Qt::Key_L, Qt::ControlModifier);
        VOREL_WAIT_UNTIL(area() == u"address"_s);
        QLineEdit* field = addressRow()->addressBar()->editor();
        field->selectAll();
        QTest::keyClicks(field, path(target));
        QTest::keyClick(field, Qt::Key_Return);
        VOREL_WAIT_UNTIL(pane(index).url() == url(target) && list(index)->model()->rowCount() == 3);
        VOREL_WAIT_UNTIL(area() == u"list "_s + QString::number(index));
        VOREL_WAIT_UNTIL(list(index)->currentIndex().row() == 0);
        EXPECT_EQ(model().activePaneIndex(), index);
        EXPECT_TRUE(pane(index).selection().isEmpty());
        // The arrows go on from the first row.
        const QList<FileItem>& rows = list(index)->coordinator()->rows();
        press(Qt::Key_Down);
        VOREL_WAIT_UNTIL(pane(index).selection() == QSet<QUrl>{rows.at(1).url});

        // Escape in the search field: the search cleared, the keys back in the list.
        QLineEdit* search = addressRow()->searchField()->textField();
        QTest::mouseClick(search, Qt::LeftButton);
        VOREL_WAIT_UNTIL(search->hasFocus());
        QTest::keyClicks(search, u"t"_s);
        VOREL_WAIT_UNTIL(pane(index).filterText() == u"t"_s);
        QTest::keyClick(search, Qt::Key_Escape);
        EXPECT_EQ(pane(index).filterText(), QString());
        VOREL_WAIT_UNTIL(area() == u"list "_s + QString::number(index));
    }
    EXPECT_EQ(beeps, 0);
}

TEST_F(WindowFocusTest, APlaceClickedInTheSidebarTakesTheKeysInItsList)
{
    model().setSplitMode(SplitMode::single);
    for (const QString& made : {u"place/inner"_s, u"place/apple.txt"_s, u"place/cherry.txt"_s}) {
        if (made.endsWith(u".txt"_s))
            ASSERT_TRUE(QFile(path(made)).open(QIODevice::WriteOnly));
        else
            ASSERT_TRUE(QDir().mkpath(path(made)));
    }
    SidebarModel::shared().addFavorite(url(u"place"_s));
    const QString title = u"place"_s;
    focusList(0);

    const auto clickPlace = [&] {
        NavRow* row = nullptr;
        VOREL_WAIT_UNTIL((row = sidebarRow(title)) != nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        VOREL_WAIT_UNTIL(pane(0).url() == url(u"place"_s) && !pane(0).isLoading());
        VOREL_WAIT_UNTIL(list(0)->model()->rowCount() == 3);
        VOREL_WAIT_UNTIL(area() == u"list 0"_s);
    };

    // Back from the place with Alt+Left: the arrows act in the folder before it.
    clickPlace();
    press(Qt::Key_Left, Qt::AltModifier);
    VOREL_WAIT_UNTIL(pane(0).url() == url(u"left"_s) && !pane(0).isLoading());
    VOREL_WAIT_UNTIL(area() == u"list 0"_s);
    press(Qt::Key_Down);
    VOREL_WAIT_UNTIL(pane(0).selection().size() == 1);

    // In the place: Down, Down; type-ahead; Return opens the folder chosen.
    clickPlace();
    const QList<FileItem>& rows = list(0)->coordinator()->rows();
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    VOREL_WAIT_UNTIL(pane(0).selection() == QSet<QUrl>{rows.at(2).url});
    QTest::keyClicks(QApplication::focusWidget(), u"inn"_s);
    VOREL_WAIT_UNTIL(pane(0).selection() == QSet<QUrl>{url(u"place/inner"_s)});
    press(Qt::Key_Return);
    VOREL_WAIT_UNTIL(pane(0).url() == url(u"place/inner"_s));
    VOREL_WAIT_UNTIL(area() == u"list 0"_s);
    EXPECT_EQ(beeps, 0);
}

TEST_F(WindowFocusTest, TheKeysActInThePaneTheUserClickedInto)
{
    // Each click acts in the pane whose list has the keys; afterwards that
    // pane is still the active one, and Ctrl+L with a typed path opens the
    // path there, not in the other pane.
    enum class Target { place, network, recents, otherTab };
    const struct {
        const char* name;
        Target target;
        int pane;
    } cases[] = {
        {"a place in the sidebar, left pane", Target::place, 0},
        {"Network in the sidebar, left pane", Target::network, 0},
        {"Recents in the sidebar, left pane", Target::recents, 0},
        {"a tab of the strip, left pane", Target::otherTab, 0},
        {"a tab of the strip, right pane", Target::otherTab, 1},
    };
    model().setSplitMode(SplitMode::horizontal);
    ASSERT_TRUE(QDir().mkpath(path(u"place"_s)));
    ASSERT_TRUE(QFile(path(u"place/one.txt"_s)).open(QIODevice::WriteOnly));
    SidebarModel::shared().addFavorite(url(u"place"_s));
    const QString home[] = {u"left"_s, u"right"_s};
    for (const QString& folder : home) {
        ASSERT_TRUE(QDir().mkpath(path(folder + u"/typed"_s)));
        ASSERT_TRUE(QFile(path(folder + u"/typed/t.txt"_s)).open(QIODevice::WriteOnly));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int other = 1 - c.pane;
        const QString typed = home[c.pane] + u"/typed"_s;
        for (const int index : {0, 1}) {
            pane(index).navigate(url(home[index]), QSet<QString>());
            VOREL_WAIT_UNTIL(pane(index).url() == url(home[index]) && !pane(index).isLoading()
                             && pane(index).items().size() == 4);
        }
        focusList(c.pane);
        VOREL_WAIT_UNTIL(model().activePaneIndex() == c.pane);

        switch (c.target) {
        case Target::place:
        case Target::network:
        case Target::recents: {
            const QString title = c.target == Target::place     ? u"place"_s
                                  : c.target == Target::network ? u"Network"_s
                                                                : u"Recents"_s;
            NavRow* row = nullptr;
            VOREL_WAIT_UNTIL((row = sidebarRow(title)) != nullptr);
            QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
            if (c.target == Target::place)
                VOREL_WAIT_UNTIL(pane(c.pane).url() == url(u"place"_s) && !pane(c.pane).isLoading());
            else if (c.target == Target::network)
                VOREL_WAIT_UNTIL(view->paneView(c.pane)->special() != nullptr);
            else
                VOREL_WAIT_UNTIL(pane(c.pane).virtualLocation().has_value());
            break;
        }
        case Target::otherTab: {
            PaneTabs& tabs = model().pane(c.pane);
            const QUuid first = tabs.activeID();
            tabs.addTab(url(home[c.pane]), {}, true);
            focusList(c.pane);
            VOREL_WAIT_UNTIL(view->tabBar() && view->tabBar()->buttons().size() == 2);
            QTest::mouseClick(view->tabBar()->buttons().at(0), Qt::LeftButton, {}, QPoint(40, 10));
            VOREL_WAIT_UNTIL(tabs.activeID() == first);
            break;
        }
        }
        QTest::qWait(50); // the pane's new content settles
        EXPECT_EQ(model().activePaneIndex(), c.pane);

        // Ctrl+L, the path, Return: it opens in the pane clicked into.
        press(Qt::Key_L, Qt::ControlModifier);
        QLineEdit* field = nullptr;
        VOREL_WAIT_UNTIL((field = qobject_cast<QLineEdit*>(QApplication::focusWidget())) != nullptr);
        field->selectAll();
        QTest::keyClicks(field, path(typed));
        QTest::keyClick(field, Qt::Key_Return);
        VOREL_WAIT_UNTIL(pane(c.pane).url() == url(typed) && !pane(c.pane).isLoading());
        EXPECT_EQ(pane(other).url(), url(home[other]));
        EXPECT_EQ(model().activePaneIndex(), c.pane);
        VOREL_WAIT_UNTIL(area() == u"list "_s + QString::number(c.pane));

        // Back to one tab a pane for the next case.
        for (const int index : {0, 1})
            model().pane(index).closeOtherTabs(model().pane(index).activeID());
    }
    EXPECT_EQ(beeps, 0);
}

TEST_F(WindowFocusTest, TheSidebarsTabStopMarksARowThatTheArrowsMoveAndReturnOpens)
{
    model().setSplitMode(SplitMode::single);
    show(0, u"first"_s, {u"one.txt"_s, u"four.txt"_s});
    show(0, u"second"_s, {u"two.txt"_s, u"three.txt"_s});
    for (const char* name : {"first", "second"})
        SidebarModel::shared().addFavorite(url(QString::fromLatin1(name)));
    VOREL_WAIT_UNTIL(sidebarRow(u"second"_s) != nullptr && sidebarRow(u"second"_s)->isCurrent());
    focusList(0);
    EXPECT_EQ(keyboardRowTitle(), QString()) << "no frame while the list has the keys";

    // Tab and Shift+Tab land on the row of the place the pane shows.
    press(Qt::Key_Tab);
    VOREL_WAIT_UNTIL(area() == u"address"_s);
    press(Qt::Key_Tab);
    VOREL_WAIT_UNTIL(area() == u"sidebar"_s);
    EXPECT_EQ(keyboardRowTitle(), u"second"_s);

    press(Qt::Key_Up);
    EXPECT_EQ(keyboardRowTitle(), u"first"_s);
    press(Qt::Key_Up);
    press(Qt::Key_Down);
    EXPECT_EQ(keyboardRowTitle(), u"first"_s);
    press(Qt::Key_Return);
    VOREL_WAIT_UNTIL(pane(0).url() == url(u"first"_s) && !pane(0).isLoading() && pane(0).items().size() == 2);
    VOREL_WAIT_UNTIL(area() == u"list 0"_s);
    EXPECT_EQ(keyboardRowTitle(), QString());
    press(Qt::Key_Down);
    VOREL_WAIT_UNTIL(pane(0).selection().size() == 1);

    // Back in the sidebar the frame is on the row now current; Space opens too.
    press(Qt::Key_Tab, Qt::ShiftModifier);
    VOREL_WAIT_UNTIL(area() == u"sidebar"_s);
    EXPECT_EQ(keyboardRowTitle(), u"first"_s);
    press(Qt::Key_Down);
    EXPECT_EQ(keyboardRowTitle(), u"second"_s);
    press(Qt::Key_Space);
    VOREL_WAIT_UNTIL(pane(0).url() == url(u"second"_s) && area() == u"list 0"_s);
    EXPECT_EQ(beeps, 0);
}

TEST_F(WindowFocusTest, AfterBackTheSidebarMarksOnlyThePlaceShown)
{
    model().setSplitMode(SplitMode::single);
    show(0, u"first"_s, {u"one.txt"_s});
    show(0, u"second"_s, {u"two.txt"_s});
    for (const char* name : {"first", "second"})
        SidebarModel::shared().addFavorite(url(QString::fromLatin1(name)));
    pane(0).navigate(url(u"first"_s), QSet<QString>());
    NavRow* row = nullptr;
    VOREL_WAIT_UNTIL((row = sidebarRow(u"second"_s)) != nullptr && sidebarRow(u"first"_s) && sidebarRow(u"first"_s)->isCurrent());

    // The pointer rests on the row it clicked while Alt+Left goes back.
    QWindow* screen = view->window()->windowHandle();
    // A pointer that moves over a row passes a few points of it; the
    // pointer's position is where a row made under it finds it.
    const auto movePointerTo = [screen](NavRow* onto, QPoint at) {
        for (const QPoint& step : {at - QPoint(4, 0), at - QPoint(2, 0), at}) {
            QCursor::setPos(onto->mapToGlobal(step));
            QTest::mouseMove(screen, screen->mapFromGlobal(onto->mapToGlobal(step)));
        }
    };
    movePointerTo(row, row->rect().center());
    VOREL_WAIT_UNTIL(row->isHovering());
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    VOREL_WAIT_UNTIL(pane(0).url() == url(u"second"_s) && area() == u"list 0"_s);
    VOREL_WAIT_UNTIL(sidebarRow(u"second"_s) && sidebarRow(u"second"_s)->isCurrent());
    press(Qt::Key_Left, Qt::AltModifier);
    VOREL_WAIT_UNTIL(pane(0).url() == url(u"first"_s));
    VOREL_WAIT_UNTIL(sidebarRow(u"first"_s) && sidebarRow(u"first"_s)->isCurrent());
    QStringList marked;
    for (const SidebarList::Row& entry : sidebar()->rows())
        if (auto* navRow = qobject_cast<NavRow*>(entry.widget); navRow && (navRow->isCurrent() || navRow->isHovering()))
            marked << navRow->title();
    EXPECT_EQ(marked.join(u", "_s).toStdString(), "first");

    // Moving the pointer shows where it is again.
    row = sidebarRow(u"second"_s);
    movePointerTo(row, row->rect().center() + QPoint(8, 0));
    EXPECT_TRUE(row->isHovering());
}

} // namespace
