/*
 * These tests drive the menu bar of an AppCoordinator built anew for each case, either by sending
 * keys to a window or by triggering actions looked up by name. What an action did is read from
 * counters fed by a beep hook and a quit callback, from the shared preferences, or from the
 * coordinator's list of explorer windows. Key tests need their target window shown and active
 * first, which the fixture's helpers see to. The hook points into the fixture, so it has to be
 * cleared before the fixture goes.
 */
#include "app/shell/AppMenuBar.h"
#include "app/release/AboutLinks.h"

#include "app/platform/GlobalHotkey.h"

#include "tests/support/TestHome.h"
#include "tests/support/FreshAppState.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/explorer/FileOperationsController.h"
#include "app/localization/Localization.h"
#include "core/platform/AppPaths.h"
#include "app/platform/SystemBeep.h"
#include "core/platform/UserDefaults.h"
#include "app/shell/AppCoordinator.h"
#include "app/platform/ToolWindows.h"
#include "app/window/RuduzovaWindowController.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Records the copies and moves to the other pane a window asks for.
class OtherPaneRecorder final : public FileOperationsController {
public:
    // Keeps the kind and ignores the items and the last argument, so a key press in a test moves
    // no file.
    void transferToOtherPane(TransferKind kind, const QList<FileItem>&, int) override { kinds.append(kind); }
    QList<TransferKind> kinds;
};

class AppMenuBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FreshAppState::preferences();
        FreshAppState::undoHistory();
        // A fatal failure here leaves SetUp with no coordinator made. GoogleTest then skips the
        // test body but still runs TearDown, where resetting the empty pointer does nothing.
        ASSERT_TRUE(FreshAppState::toolWindowsClosed({u"workspaces"_s, u"organize"_s}));
        QDir().mkpath(AppPaths::downloads());
        // The hook captures this fixture, so it may not outlive it; TearDown takes it out again.
        SystemBeep::setHook([this] { ++beeps; });
        coordinator = std::make_unique<AppCoordinator>();
        coordinator->onQuitRequested = [this] { ++quits; };
    }
    void TearDown() override
    {
        // Cleared first, so that a beep while the coordinator is torn down cannot reach the
        // counters.
        SystemBeep::setHook({});
        coordinator.reset();
        FreshAppState::windowsClosed();
    }

    // Qt matches a window's shortcuts against the active window, so keys sent earlier could
    // trigger nothing. Returns false when the window does not become active before the wait times
    // out.
    static bool activate(QWidget* window)
    {
        window->show();
        QApplication::setActiveWindow(window);
        return QTest::qWaitForWindowActive(window);
    }
    RuduzovaWindowController* keyExplorer()
    {
        RuduzovaWindowController* window = coordinator->makeRuduzovaWindow();
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void; after a
        // failed activation the caller still gets its window.
        EXPECT_TRUE(activate(window->window()));
        return window;
    }

    std::unique_ptr<AppCoordinator> coordinator;
    int beeps = 0;
    int quits = 0;
};

// Lists a menu's entries by object name, with "-" for each separator. The shown text would not do
// for lookups, as it can carry a key after a tab.
QStringList menuTitles(QMenu* menu)
{
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << (action->isSeparator() ? u"-"_s : action->objectName());
    return titles;
}


TEST_F(AppMenuBarTest, ExplorerWindowsCarryTheFourMenus)
{
    RuduzovaWindowController* window = keyExplorer();
    QList<QMenu*> menus;
    for (QAction* action : window->window()->menuBar()->actions())
        menus << action->menu();
    // Fatal, since the lines below index the list up to 3.
    ASSERT_EQ(menus.size(), 4);
    EXPECT_EQ(menus[0]->title(), u"File"_s);
    EXPECT_EQ(menus[1]->title(), u"Edit"_s);
    EXPECT_EQ(menus[2]->title(), u"Ruduzova"_s);
    EXPECT_EQ(menus[3]->title(), u"Help"_s);

    const QStringList ruduzova = menuTitles(menus[2]);
    // Six separators part seven groups. With 45 entries in the list, taking off those 6 leaves the
    // 39 real ones checked next.
    EXPECT_EQ(ruduzova.count(u"-"_s), 6) << "seven groups";
    EXPECT_EQ(ruduzova.size() - 6, 39) << "38 and Edit Address";
    EXPECT_TRUE(menuTitles(menus[0]).contains(u"Quit"_s));
    EXPECT_EQ(menuTitles(menus[3]).first(), u"About Vorel Ruduzova"_s);

    QTest::keyClick(window->window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
}

TEST_F(AppMenuBarTest, MenuPathsInTheTextsNameEntriesThatExist)
{
    RuduzovaWindowController* window = keyExplorer();
    QHash<QString, QStringList> entries; // menu title -> its entries as shown, without their keys
    for (QAction* action : window->window()->menuBar()->actions())
        for (QAction* entry : action->menu()->actions())
            entries[action->menu()->title()].append(entry->text().section(u'\t', 0, 0));
    // Matches a menu path in parentheses, with a space on both sides of the ">": "(Help > About
    // Vorel Ruduzova)" gives "Help" and "About Vorel Ruduzova". Neither part may hold a
    // parenthesis itself.
    const QRegularExpression path(uR"(\(([^()>]+) > ([^()]+)\))"_s);
    qsizetype paths = 0;
    for (const auto& [key, value] : Localization::englishEntries())
        for (const QRegularExpressionMatch& match : path.globalMatch(key)) {
            ++paths;
            // A menu title that does not exist yields an empty list here, so a path with a wrong
            // menu fails just as one with a wrong entry does.
            EXPECT_TRUE(entries.value(match.captured(1)).contains(match.captured(2))) << key.toStdString();
        }
    // Without this the test would also pass if the pattern matched no text.
    EXPECT_GT(paths, 0);
}

TEST_F(AppMenuBarTest, FunctionKeysReachTheKeyWindowsFileOperations)
{
    RuduzovaWindowController* window = keyExplorer();
    OtherPaneRecorder recorder;
    window->model().fileOperations = &recorder;
    QTest::keyClick(window->window(), Qt::Key_F5);
    QTest::keyClick(window->window(), Qt::Key_F6);
    // The order counts: F5 has to give the copy and F6 the move.
    EXPECT_EQ(recorder.kinds, (QList<TransferKind>{TransferKind::copy, TransferKind::move}));
    EXPECT_EQ(beeps, 0);
}

TEST_F(AppMenuBarTest, WithoutAKeyExplorerWindowFileActionsBeep)
{
    AppMenuBar& menu = coordinator->menuBar();
    const QStringList beeping{u"Copy to Other Pane"_s, u"Move to Other Pane"_s, u"Rename"_s,
                              u"Quick Look"_s,         u"Search in Folder"_s,   u"Terminal Drawer"_s,
                              u"Back"_s};
    for (const QString& title : beeping) {
        // Taken anew for each title, so a missing or doubled beep is reported against the action
        // that caused it.
        const int before = beeps;
        ASSERT_NE(menu.action(title), nullptr) << title.toStdString();
        menu.action(title)->trigger();
        EXPECT_EQ(beeps, before + 1) << title.toStdString();
    }
    // The view items do nothing at all.
    menu.action(u"Icons"_s)->trigger();
    menu.action(u"Next Tab"_s)->trigger();
    // Still the seven beeps of the loop: the two view items added none.
    EXPECT_EQ(beeps, beeping.size());
}

TEST_F(AppMenuBarTest, KeysWorkWhileOnlyAToolWindowIsOpen)
{
    coordinator->showWorkspaces();
    QWidget* tool = ToolWindows::window(u"workspaces"_s);
    ASSERT_NE(tool, nullptr);
    ASSERT_TRUE(activate(tool));

    // Compared with its own opposite below, so the test does not depend on which value the
    // preference starts with.
    const bool hidden = RuduzovaPreferences::shared().showsHiddenFiles();
    QTest::keyClick(tool, Qt::Key_Period, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(RuduzovaPreferences::shared().showsHiddenFiles(), !hidden);

    QTest::keyClick(tool, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(coordinator->explorers().size(), 1);

    // The explorer window that Ctrl+T opened may have become the active one, so the tool window is
    // activated again before Ctrl+W.
    ASSERT_TRUE(activate(tool));
    QTest::keyClick(tool, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(tool->isVisible()) << "Ctrl+W closes the active tool window";
    EXPECT_EQ(coordinator->explorers().size(), 1);
}

TEST_F(AppMenuBarTest, QuickBarTitleFollowsItsSettings)
{
    // Looked up once: the same action has to change its text as soon as a default is written, with
    // no event loop run in between.
    QAction* item = coordinator->menuBar().action(u"Show Quick Bar"_s);
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setBool(u"quickBar.enabled"_s, false);
    EXPECT_EQ(item->text(), u"Show Quick Bar"_s);
    defaults.setBool(u"quickBar.enabled"_s, true);
    EXPECT_EQ(item->text(), u"Show Quick Bar (%1)"_s.arg(GlobalHotkey::Shortcut::defaultShortcut().displayName))
        << "nothing stored: the default";
    // The title takes the stored displayName as it is.
    defaults.setData(u"quickBar.hotkey"_s, R"({"keyCode":65474,"modifiers":4096,"displayName":"Super+F5"})");
    EXPECT_EQ(item->text(), u"Show Quick Bar (Super+F5)"_s);
    // The key combination is only part of the title; the action itself holds no shortcut.
    EXPECT_TRUE(item->shortcut().isEmpty());
}

TEST_F(AppMenuBarTest, LicencesWindowOpensOnceAndTellsWhenTheNoticesAreMissing)
{
    coordinator->menuBar().action(u"Open Source Licenses"_s)->trigger();
    QWidget* window = AboutLinks::licensesWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), u"Open Source Licenses"_s);
    const QString notices = window->findChild<QPlainTextEdit*>()->toPlainText();
    EXPECT_TRUE(notices.contains(u"libarchive"_s));
    EXPECT_TRUE(notices.contains(u"Qt 6"_s));
    window->close();
    AboutLinks::showLicensesWindow();
    // Closing may only hide the window: showing it again has to bring back the same object, not a
    // second one.
    EXPECT_EQ(AboutLinks::licensesWindow(), window);
    EXPECT_TRUE(window->isVisible());

    // The text has to follow the path set at the time of the call, not what the window loaded
    // earlier.
    AboutLinks::noticesResource = u":/notices/missing.txt"_s;
    EXPECT_EQ(AboutLinks::licenseNoticesText(), u"The license notices are missing from this build."_s);
    const QString notUTF8 = TestHome::makeScratchFolder(u"n"_s) + u"/bad.txt"_s;
    QFile bad(notUTF8);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The bytes 0xff and 0xfe never occur in UTF-8, so a file that exists but cannot be decoded
    // has to give the same message as a missing one.
    bad.write("\xff\xfe broken");
    bad.close();
    AboutLinks::noticesResource = notUTF8;
    EXPECT_EQ(AboutLinks::licenseNoticesText(), u"The license notices are missing from this build."_s);
}

TEST_F(AppMenuBarTest, FeedbackOpensOurSecureAddress)
{
    QList<QUrl> opened;
    // Takes the place of the real opener, so the test sees the URL and no browser starts.
    coordinator->menuBar().openURL = [&](const QUrl& url) { opened << url; };
    coordinator->menuBar().action(u"Send Feedback…"_s)->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].scheme(), u"https"_s);
}

} // namespace
