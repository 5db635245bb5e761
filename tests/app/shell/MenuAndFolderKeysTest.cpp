// The keys Linux users expect beside the window's own: Shift+F10 and the Menu
// key open the context menu of the item the keyboard is on, in every list of
// the explorer layout and in a commander panel; Ctrl+Shift+N makes a new
// folder as F7 does. The window is the coordinator's, with its menu bar, over
// a folder of real files.

#include "app/commander/CommanderPanel.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/filelist/ColumnBrowserView.h"
#include "app/filelist/FileIconGridView.h"
#include "app/filelist/FileTableView.h"
#include "app/filelist/KeyCatcher.h"
#include "app/fileops/FileAlertPresenter.h"
#include "app/fileops/FileUndo.h"
#include "app/platform/SystemBeep.h"
#include "app/shell/AppCoordinator.h"
#include "app/window/PaneView.h"
#include "app/window/RuduzovaWindowController.h"
#include "core/filemodel/FinderTags.h"
#include "core/platform/AppPaths.h"

#include "tests/support/FocusedKeys.h"
#include "tests/support/TestHome.h"
#include "tests/support/FreshAppState.h"
#include "tests/support/WaitUntil.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Accepts each question inside ask() itself, with the text its field already holds or an empty
// string where it has none, so a test never waits on a dialog. For a new folder that means taking
// the name the app proposes.
class AnsweringAlerts final : public FileAlertPresenter {
public:
    void alert(const QString&, const QString&) override {}
    void ask(QWidget*, const FileQuestion& question, Answer answer) override
    {
        // Recorded before the answer runs, so the message is kept first even if accepting leads to
        // a further question.
        asked << question.message;
        if (answer)
            answer(true, question.field.value_or(QString()));
    }
    QStringList asked;
};

class MenuAndFolderKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(AppPaths::downloads());
        // The canonical path, because URLs built from root are compared with the pane's URL and
        // used as the selection. A link left in the path would give the same folder a second
        // spelling.
        root = QDir(TestHome::makeScratchFolder(u"menu-keys"_s)).canonicalPath();
        QFile file(root + u"/report.txt"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("text");
        file.close();
        SystemBeep::setHook([this] { ++beeps; });
        FileAlertPresenter::install(&alerts);
        // The layout is a preference shared by the whole process, so it is set before the window
        // is made and again in TearDown; the first test ends with the commander layout.
        RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
        coordinator = std::make_unique<AppCoordinator>();
        window = coordinator->makeRuduzovaWindow();
        window->showAndActivate();
        QApplication::setActiveWindow(window->window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
        pane().navigate(QUrl::fromLocalFile(root), QSet<QString>());
        // The new URL alone does not prove the listing has arrived, so the wait also asks for the
        // end of loading and for exactly one item, report.txt.
        VOREL_WAIT_UNTIL(pane().url() == QUrl::fromLocalFile(root) && !pane().isLoading()
                         && pane().items().size() == 1);
    }
    void TearDown() override
    {
        // The coordinator goes first, while the alert presenter is still installed, so a question
        // raised during closing is still answered. The window pointer must not be used after this.
        coordinator.reset();
        FreshAppState::windowsClosed();
        FileUndo::shared().manager().removeAllSteps(); // the history outlives the window
        FileAlertPresenter::install(nullptr);
        // The hook captures this fixture, so it has to be gone before the fixture is destroyed.
        SystemBeep::setHook({});
        RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
    }

    // Looks the pane up on each call instead of keeping a reference, so it follows whatever is
    // active in pane 0 at that moment.
    PaneModel& pane() const { return window->model().pane(0).active(); }

    // The widget of the pane's list that takes the keys in the explorer layout.
    QWidget* explorerList() const
    {
        // A body counts only if it shows this pane and is visible. The table takes keys itself,
        // while the grid and the column browser take them through a separate catcher widget, so
        // sending keys to the view would miss the path under test.
        for (PaneBody* body : window->window()->findChildren<PaneBody*>()) {
            if (body->pane() != &pane() || !body->isVisible())
                continue;
            if (body->table())
                return body->table();
            if (body->grid())
                return body->grid()->keyCatcher();
            if (body->browser())
                return body->browser()->keyCatcher();
        }
        // Null means the view is not ready yet; callers poll until it is not.
        return nullptr;
    }
    QWidget* commanderList() const
    {
        // Panel 0 must also be visible: after a change of layout this stays null until the
        // commander is on screen, and the caller keeps asking.
        for (CommanderPanel* panel : window->window()->findChildren<CommanderPanel*>())
            if (panel->paneIndex() == 0 && panel->isVisible())
                return panel->keyCatcher();
        return nullptr;
    }

    // The texts of the first menu a key press opens (none when none opens);
    // every menu is closed again, whether it runs its own loop or not. The
    // Menu key comes as the X11 desktop sends it when `desktop` is set.
    std::optional<QStringList> menuOpenedBy(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers,
                                            bool desktop = false)
    {
        // Unset means no menu opened, which differs from an empty list, a menu without entries.
        std::optional<QStringList> texts;
        QTimer watch;
        watch.setInterval(5);
        // A menu that runs its own event loop keeps the key press below from returning, so it can
        // only be read and closed from a timer firing inside that loop. The lambda holds locals by
        // reference; the timer is a local too and stops with them.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            // Only the first menu is recorded, but later ticks go on closing whatever popup is
            // still up.
            if (!texts) {
                texts.emplace();
                for (const QAction* action : menu->actions())
                    if (!action->isSeparator())
                        texts->append(action->text());
            }
            // Ends the menu's own loop, if it runs one, and so lets the key press return.
            menu->close();
        });
        // Started before the key is sent; afterwards would be too late for a menu that blocks.
        watch.start();
        if (desktop) {
            // The desktop variant takes no target, so the list must hold the focus to receive it.
            target->setFocus(Qt::OtherFocusReason);
            FocusedKeys::menuKeyFromTheDesktop();
        } else {
            QTest::keyClick(target, key, modifiers);
        }
        (void)QTest::qWaitFor([&] { return texts.has_value(); }, vorelWaitMilliseconds(2000));
        return texts;
    }

    QString root;
    int beeps = 0;
    AnsweringAlerts alerts;
    // Declared after the alerts, so it is destroyed before them even if TearDown did not reset it.
    std::unique_ptr<AppCoordinator> coordinator;
    RuduzovaWindowController* window = nullptr;
};

// Runs eleven cases in one window, changing layout and view mode between them, so each case also
// starts from what the one before left behind.
TEST_F(MenuAndFolderKeysTest, ShiftF10AndTheMenuKeyOpenTheItemsMenu)
{
    struct Case {
        const char* where;
        RuduzovaLayout layout;
        FileViewMode mode;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString entry; // an entry of the item's menu
        bool desktop = false; // the Menu key as the X11 desktop sends it: a menu request, then the key
    };
    const Case cases[] = {
        {"details, Shift+F10", RuduzovaLayout::ruduzova, FileViewMode::details, Qt::Key_F10, Qt::ShiftModifier,
         u"Move to Trash"_s},
        {"details, Menu", RuduzovaLayout::ruduzova, FileViewMode::details, Qt::Key_Menu, {}, u"Move to Trash"_s},
        {"details, Menu from the desktop", RuduzovaLayout::ruduzova, FileViewMode::details, Qt::Key_Menu, {},
         u"Move to Trash"_s, true},
        {"icons, Shift+F10", RuduzovaLayout::ruduzova, FileViewMode::icons, Qt::Key_F10, Qt::ShiftModifier,
         u"Move to Trash"_s},
        {"icons, Menu", RuduzovaLayout::ruduzova, FileViewMode::icons, Qt::Key_Menu, {}, u"Move to Trash"_s},
        {"icons, Menu from the desktop", RuduzovaLayout::ruduzova, FileViewMode::icons, Qt::Key_Menu, {},
         u"Move to Trash"_s, true},
        {"columns, Menu", RuduzovaLayout::ruduzova, FileViewMode::columns, Qt::Key_Menu, {}, u"Move to Trash"_s},
        {"columns, Menu from the desktop", RuduzovaLayout::ruduzova, FileViewMode::columns, Qt::Key_Menu, {},
         u"Move to Trash"_s, true},
        {"commander, Shift+F10", RuduzovaLayout::commander, FileViewMode::details, Qt::Key_F10, Qt::ShiftModifier,
         u"Move to Trash (F8)"_s},
        {"commander, Menu", RuduzovaLayout::commander, FileViewMode::details, Qt::Key_Menu, {},
         u"Move to Trash (F8)"_s},
        {"commander, Menu from the desktop", RuduzovaLayout::commander, FileViewMode::details, Qt::Key_Menu, {},
         u"Move to Trash (F8)"_s, true},
    };
    const QUrl report = QUrl::fromLocalFile(root + u"/report.txt"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        RuduzovaPreferences::shared().setLayout(c.layout);
        pane().setViewMode(c.mode);
        QWidget* list = nullptr;
        // The list is looked up anew on each try, since a change of layout or mode can put another
        // widget in its place.
        VOREL_WAIT_UNTIL((list = c.layout == RuduzovaLayout::ruduzova ? explorerList() : commanderList()) != nullptr);
        // A widget gets the application's focus only while its window is active, so the window is
        // activated before the focus is waited for.
        QApplication::setActiveWindow(window->window());
        list->setFocus(Qt::OtherFocusReason);
        VOREL_WAIT_UNTIL(list->hasFocus());
        if (c.layout == RuduzovaLayout::ruduzova) {
            pane().setSelection({report});
        } else {
            pane().setSelection({}); // no marks: the menu is the cursor row's
            // With nothing selected, the cursor alone decides the item. End moves it to the last
            // row, and report.txt is the only file in the folder.
            QTest::keyClick(list, Qt::Key_End);
        }
        const std::optional<QStringList> menu = menuOpenedBy(list, c.key, c.modifiers, c.desktop);
        // Has to be an ASSERT, as the next lines read the optional.
        ASSERT_TRUE(menu.has_value()) << "a menu opened";
        // Compares whole entries: "Move to Trash" does not match the commander's "Move to Trash
        // (F8)", so each layout is checked for its own wording.
        EXPECT_TRUE(menu->contains(c.entry)) << menu->join(u" | "_s).toStdString();
        EXPECT_FALSE(menu->contains(u"Delete Permanently…"_s)) << "the Shift of Shift+F10 is not the menu's Shift";
    }
}

// A tag chosen in the Tags submenu with the keys (Return) is applied as a
// click applies it, in every view that offers the menu.
TEST_F(MenuAndFolderKeysTest, ReturnInTheTagsSubmenuAppliesTheTag)
{
    const QUrl report = QUrl::fromLocalFile(root + u"/report.txt"_s);
    const struct {
        const char* where;
        FileViewMode mode;
    } cases[] = {
        {"details", FileViewMode::details},
        {"icons", FileViewMode::icons},
        {"columns", FileViewMode::columns},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // Takes off the Red of the case before. Without this, the wait for a tag at the end of the
        // loop would pass at once in the second and third case.
        ASSERT_TRUE(FinderTags::write({}, report));
        pane().refresh(); // the menu shows the tags the listing read
        VOREL_WAIT_UNTIL(!pane().isLoading() && pane().items().size() == 1 && pane().items().first().tags.isEmpty());
        pane().setViewMode(c.mode);
        QWidget* list = nullptr;
        VOREL_WAIT_UNTIL((list = explorerList()) != nullptr);
        QApplication::setActiveWindow(window->window());
        list->setFocus(Qt::OtherFocusReason);
        VOREL_WAIT_UNTIL(list->hasFocus());
        pane().setSelection({report});

        // Shift+F10, Down to "Tags", Right into it, Down to "Red", Return.
        bool walked = false;
        // Queued before the key press, because the menu's loop runs inside that press and the walk
        // has to happen there. So walked can be asserted right after it; if no menu is up when the
        // timer fires, it stays false.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            // A fresh menu may have no active action, hence the null check. The limit of 40 steps
            // ends the search if there is no "Tags" entry.
            for (int step = 0; step < 40 && !(menu->activeAction() && menu->activeAction()->text() == u"Tags"_s); ++step)
                QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Right);
            auto* tags = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // Still the same popup means Right opened no submenu. The menu is closed so that its
            // loop ends and the test can fail instead of hanging.
            if (!tags || tags == menu) {
                menu->close();
                return;
            }
            // Only the end of the text is compared, so anything shown before the tag's name does
            // not matter.
            for (int step = 0; step < 20 && !(tags->activeAction() && tags->activeAction()->text().endsWith(u"Red"_s)); ++step)
                QTest::keyClick(tags, Qt::Key_Down);
            // Read before Return, which closes the menus. The tag actually applied is checked by
            // name below.
            walked = tags->activeAction() != nullptr;
            QTest::keyClick(tags, Qt::Key_Return);
        });
        QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
        ASSERT_TRUE(walked) << "the Tags submenu opened and showed Red";
        // Reads the tags from the file, not from the pane, so it proves the tag was stored.
        VOREL_WAIT_UNTIL(!FinderTags::tags(report).isEmpty());
        EXPECT_EQ(FinderTags::tags(report).first().name, u"Red"_s);
    }
}

TEST_F(MenuAndFolderKeysTest, CtrlShiftNMakesANewFolderAsF7Does)
{
    pane().setViewMode(FileViewMode::details);
    QWidget* list = nullptr;
    VOREL_WAIT_UNTIL((list = explorerList()) != nullptr);
    list->setFocus(Qt::OtherFocusReason);
    VOREL_WAIT_UNTIL(list->hasFocus());
    // The order matters: the first press makes "untitled folder", and the second, finding that
    // name taken, makes "untitled folder 2".
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString made;
    } presses[] = {
        {Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier, u"untitled folder"_s},
        {Qt::Key_F7, Qt::NoModifier, u"untitled folder 2"_s},
    };
    for (const auto& p : presses) {
        // Cleared for each press, so the comparison below means exactly one question from this
        // key.
        alerts.asked.clear();
        // Sent to whatever has the focus now, as a user's key would be, since making the first
        // folder may have moved it.
        QTest::keyClick(QApplication::focusWidget(), p.key, p.modifiers);
        EXPECT_EQ(alerts.asked, QStringList{u"New Folder"_s});
        VOREL_WAIT_UNTIL(QFileInfo(root + u'/' + p.made).isDir());
    }
}

} // namespace
