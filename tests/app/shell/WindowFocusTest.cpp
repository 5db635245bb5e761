// Where the keyboard goes in an explorer window: Tab and Shift+Tab between
// the window's areas, and back to the list after a typed path or Escape in
// the search field. The window is the coordinator's, with its menu bar, on
// folders of real files; keys go to whatever widget has the focus.

#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/filelist/FileTableView.h"
#include "app/platform/SystemBeep.h"
#include "app/shell/AppCoordinator.h"
#include "app/window/AddressBar.h"
#include "app/window/FolderSearchField.h"
#include "app/window/PaneChrome.h"
#include "app/window/PaneView.h"
#include "app/window/RuduzovaView.h"
#include "app/window/RuduzovaWindowController.h"
#include "app/window/SidebarSplit.h"
#include "core/platform/AppPaths.h"

#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class WindowFocusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(AppPaths::downloads());
        root = QDir(TestHome::makeScratchFolder(u"focus"_s)).canonicalPath();
        SystemBeep::setHook([this] { ++beeps; });
        RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
        coordinator = std::make_unique<AppCoordinator>();
        window = coordinator->makeRuduzovaWindow();
        window->showAndActivate();
        QApplication::setActiveWindow(window->window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
        view = window->window()->findChild<RuduzovaView*>();
        ASSERT_NE(view, nullptr);
        for (const int index : {0, 1}) {
            pane(index).setViewMode(FileViewMode::details);
            show(index, index == 0 ? u"left"_s : u"right"_s, {u"b.txt"_s, u"a.txt"_s, u"c.txt"_s});
        }
    }
    void TearDown() override { SystemBeep::setHook({}); }

    RuduzovaModel& model() { return window->model(); }
    PaneModel& pane(int index) { return model().pane(index).active(); }
    QString path(const QString& relative) const { return root + u'/' + relative; }
    QUrl folder(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }

    // Makes the folder holding the files and shows it in the pane, listed.
    void show(int index, const QString& relative, const QStringList& files)
    {
        ASSERT_TRUE(QDir().mkpath(path(relative)));
        for (const QString& name : files) {
            QFile file(path(relative + u'/' + name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        pane(index).navigate(folder(relative), QSet<QString>());
        VOREL_WAIT_UNTIL(pane(index).url() == folder(relative) && !pane(index).isLoading()
                         && pane(index).items().size() == files.size());
    }

    FileTableView* list(int index) const
    {
        PaneBody* body = view->paneView(index)->body();
        return body ? body->table() : nullptr;
    }
    void focusList(int index)
    {
        VOREL_WAIT_UNTIL(list(index) != nullptr && list(index)->model()->rowCount() > 0);
        list(index)->setFocus(Qt::MouseFocusReason);
        VOREL_WAIT_UNTIL(list(index)->hasFocus());
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key(key), modifiers);
    }
    AddressRow* addressRow() const { return qobject_cast<AddressRow*>(view->paneChrome()->locationRow()); }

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

    QString root;
    int beeps = 0;
    std::unique_ptr<AppCoordinator> coordinator;
    RuduzovaWindowController* window = nullptr;
    RuduzovaView* view = nullptr;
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
    EXPECT_EQ(pane(0).url(), folder(u"left"_s)) << "nothing navigated";
    EXPECT_EQ(beeps, 0);
}

TEST_F(WindowFocusTest, ATypedPathAndEscapeInTheSearchGiveTheKeysBackToTheList)
{
    model().setSplitMode(SplitMode::horizontal);
    for (const int index : {0, 1}) {
        SCOPED_TRACE(index);
        const QString target = index == 0 ? u"left/typed"_s : u"right/typed"_s;
        show(index, target, {u"one.txt"_s, u"two.txt"_s, u"three.txt"_s});
        pane(index).navigate(folder(index == 0 ? u"left"_s : u"right"_s), QSet<QString>());
        VOREL_WAIT_UNTIL(!pane(index).isLoading() && pane(index).items().size() == 4);

        // Ctrl+L, the path, Return.
        focusList(index);
        press(Qt::Key_L, Qt::ControlModifier);
        VOREL_WAIT_UNTIL(area() == u"address"_s);
        QLineEdit* field = addressRow()->addressBar()->editor();
        field->selectAll();
        QTest::keyClicks(field, path(target));
        QTest::keyClick(field, Qt::Key_Return);
        VOREL_WAIT_UNTIL(pane(index).url() == folder(target) && list(index)->model()->rowCount() == 3);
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

} // namespace
