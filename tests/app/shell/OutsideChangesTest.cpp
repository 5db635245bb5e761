// What a window shows after another program changes the disk under it: a
// file rewritten in place, a folder removed, a folder that never existed.
// The window is the coordinator's, with its menu bar; the changes are made
// with plain file calls, as any other program would make them.

#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/filelist/FileTableView.h"
#include "app/platform/SystemBeep.h"
#include "app/preview/PreviewPanel.h"
#include "app/preview/PreviewWidget.h"
#include "app/shell/AppCoordinator.h"
#include "app/sidebar/views/NavRow.h"
#include "app/sidebar/views/SidebarView.h"
#include "app/window/CommandBar.h"
#include "app/window/PaneChrome.h"
#include "app/window/PaneStatusBar.h"
#include "app/window/SidebarSplit.h"
#include "app/window/PaneView.h"
#include "app/window/RuduzovaView.h"
#include "app/window/RuduzovaWindowController.h"
#include "core/platform/AppPaths.h"

#include "tests/support/ExplorerWindow.h"
#include "tests/support/FreshAppState.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>


#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Gives each test fresh preferences and undo history, a scratch root and one window with a single
// pane in details view. The helpers look up the bar and the list again on each call, so they read
// what the window shows at that moment and not what it showed when the test began.
class OutsideChangesTest : public ExplorerWindowTest {
protected:
    void SetUp() override
    {
        FreshAppState::preferences();
        FreshAppState::undoHistory();
        makeRoot(u"outside"_s);
        // A fatal failure inside openWindow() would only return from that call. The wrapper ends
        // SetUp here as well, so model() and pane() are not used without a window.
        ASSERT_NO_FATAL_FAILURE(openWindow());
        model().setSplitMode(SplitMode::single);
        pane().setViewMode(FileViewMode::details);
    }
    void TearDown() override
    {
        // The panel is shared by the whole process, so one left open would still be there in the
        // next test. Asking sharedExists() first keeps a test that never previewed anything from
        // reaching for the panel at all.
        if (PreviewPanel::sharedExists())
            PreviewPanel::shared()->close();
        ExplorerWindowTest::TearDown();
    }

    // Truncates and refills the same file, so its directory entry stays as it was. The file closes
    // when the helper returns, which flushes the bytes before the caller's next step. A failed
    // assertion here leaves only this helper; the calling test goes on.
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // Navigates and waits until the pane has the address, has stopped loading and holds exactly
    // `count` items. The count must match what the test put on disk; an empty folder is shown with
    // 0.
    void show(const QString& relative, qsizetype count)
    {
        pane().navigate(url(relative), QSet<QString>());
        VOREL_WAIT_UNTIL(pane().url() == url(relative) && !pane().isLoading() && pane().items().size() == count);
    }

    // Searched for on each call and null while the pane has no bar yet, which is why some tests
    // first wait for it.
    PaneStatusBar* statusBar() const { return view->paneView(0)->findChild<PaneStatusBar*>(); }
    QString shownSize(int row) const
    {
        return list()->model()->index(row, FileTableView::sizeColumn).data().toString();
    }
    // Takes the text of the first visible label with "selected" in it, so a hidden label that
    // still holds an old text does not count. An empty string means that no selection is shown.
    // The status bar must exist by now.
    QString selectionText() const
    {
        for (QLabel* label : statusBar()->findChildren<QLabel*>())
            if (label->isVisible() && label->text().contains(u"selected"_s))
                return label->text();
        return {};
    }
    // Waits for the row to exist, as the list may fill after the pane has its items. The click
    // goes to the viewport because visualRect() answers in viewport coordinates.
    void clickRow(int row)
    {
        VOREL_WAIT_UNTIL(list() != nullptr && list()->model()->rowCount() > row);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                          list()->visualRect(list()->model()->index(row, 0)).center());
    }
};

// Follows one selected file through two rewrites. The row's size and the status bar's text are
// separate places that could go stale separately, so both are compared with the new length.
TEST_F(OutsideChangesTest, RefreshReadsTheRowsAndTheSelectionAgain)
{
    ASSERT_TRUE(QDir().mkpath(path(u"notes"_s)));
    write(path(u"notes/note.txt"_s), QByteArray(19, 'a'));
    show(u"notes"_s, 1);
    clickRow(0);
    VOREL_WAIT_UNTIL(selectionText() == u"1 selected, 19 bytes"_s);

    // Rewritten in place by another program: the folder's entries stay as
    // they are, so only a refresh tells.
    for (const qsizetype size : {45, 2}) {
        // The file grows from 19 to 45 bytes and then shrinks to 2, so a size kept from before
        // fails in both directions.
        SCOPED_TRACE(size);
        write(path(u"notes/note.txt"_s), QByteArray(size, 'b'));
        press(Qt::Key_R, Qt::ControlModifier);
        const QString bytes = QString::number(size) + u" bytes"_s;
        VOREL_WAIT_UNTIL(!pane().isLoading() && shownSize(0) == bytes);
        VOREL_WAIT_UNTIL(selectionText() == u"1 selected, "_s + bytes);
        // The selection holds URLs, and the file's URL did not change, so the refresh must neither
        // drop it nor add to it.
        EXPECT_EQ(pane().selection(), QSet<QUrl>{url(u"notes/note.txt"_s)});
    }
    EXPECT_EQ(beeps, 0);
}

// Covers two ways to a stale preview: a file rewritten while the panel is open, and one rewritten
// while it is closed.
TEST_F(OutsideChangesTest, QuickLookShowsTheFileAsItIsOnDisk)
{
    ASSERT_TRUE(QDir().mkpath(path(u"notes"_s)));
    write(path(u"notes/note.txt"_s), "first words");
    show(u"notes"_s, 1);
    clickRow(0);
    VOREL_WAIT_UNTIL(pane().selection().size() == 1);
    // The preview widget or its text view may not exist while the panel is still loading. An empty
    // string then lets the waits below go on polling instead of following a null pointer.
    const auto shownText = [] {
        PreviewWidget* preview = PreviewPanel::shared()->previewWidget();
        return preview && preview->textView() ? preview->textView()->toPlainText() : QString();
    };
    press(Qt::Key_Y, Qt::ControlModifier);
    VOREL_WAIT_UNTIL(PreviewPanel::shared()->isVisible() && shownText() == u"first words"_s);

    // Rewritten while the panel is open in another window's time: coming
    // back to the window shows the new text.
    write(path(u"notes/note.txt"_s), "second words, longer");
    // A second window takes the activation away, as switching to another program does. Without a
    // real loss of activation, coming back to the explorer window would be no event that could
    // bring the new text.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    window->showAndActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    VOREL_WAIT_UNTIL(shownText() == u"second words, longer"_s);

    // Closed and opened again after another change.
    QTest::keyClick(PreviewPanel::shared(), Qt::Key_Escape);
    VOREL_WAIT_UNTIL(!PreviewPanel::shared()->isVisible());
    write(path(u"notes/note.txt"_s), "third");
    // The shortcut belongs to the explorer window, and activation comes back to it only some time
    // after the panel closes. Pressing Ctrl+Y earlier could miss the window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    press(Qt::Key_Y, Qt::ControlModifier);
    VOREL_WAIT_UNTIL(PreviewPanel::shared()->isVisible() && shownText() == u"third"_s);
    EXPECT_EQ(beeps, 0);
}

// Runs the same checks for a folder that vanishes while it is listed and for one that was gone
// before the pane went there. Afterwards the folder is made again, and what was switched off must
// come back.
TEST_F(OutsideChangesTest, AFolderThatIsNotThereOffersNothingThatNeedsIt)
{
    const struct {
        const char* name;
        QString folder;
        bool deletedWhileShown;
    } cases[] = {
        {"deleted by another program", path(u"gone"_s), true},
        {"Downloads in a home that has none", AppPaths::downloads(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl folder = QUrl::fromLocalFile(c.folder);
        if (c.deletedWhileShown) {
            // The inner folder gives the listing one item, so the wait below proves that the pane
            // had really listed the folder before it is removed.
            ASSERT_TRUE(QDir().mkpath(c.folder + u"/inner"_s));
            pane().navigate(folder, QSet<QString>());
            VOREL_WAIT_UNTIL(!pane().isLoading() && pane().items().size() == 1);
            // No refresh follows, so the pane has to notice the removal by itself before the waits
            // below can end.
            ASSERT_TRUE(QDir(c.folder).removeRecursively());
        } else {
            // Removing a folder that does not exist also counts as success, so this holds whether
            // or not the home has a Downloads folder at this point.
            ASSERT_TRUE(QDir(c.folder).removeRecursively());
            pane().navigate(folder, QSet<QString>());
        }
        VOREL_WAIT_UNTIL(!pane().isLoading() && pane().errorMessage().has_value());
        VOREL_WAIT_UNTIL(pane().isFolderMissing());
        EXPECT_EQ(*pane().errorMessage(), u"The folder “%1” doesn’t exist."_s.arg(c.folder)) << "a folder, not a file";

        // The size is not measured for ever, and nothing makes anything there.
        VOREL_WAIT_UNTIL(!pane().folderSize().isMeasuring());
        EXPECT_EQ(statusBar()->folderSizeLabel()->text(), QString());
        EXPECT_FALSE(statusBar()->folderSizeSeparator()->isVisible());
        EXPECT_FALSE(view->paneChrome()->commandBar()->newButton()->isEnabled());
        QStringList entries;
        // An empty selection asks for the menu of the empty area. What is left there must work
        // without the folder: reading it again and a display setting.
        for (const FileMenuEntry& entry : model().menuEntries({}))
            entries << entry.title;
        EXPECT_EQ(entries.join(u", "_s).toStdString(), "Refresh, Show Hidden Files");
        // Set back just before the key press, so that the count of 1 below belongs to this press
        // and not to the previous case.
        beeps = 0;
        list()->setFocus(Qt::MouseFocusReason);
        // The key press should reach the file list, so the focus has to have arrived there first;
        // otherwise a missing beep would say nothing about the command.
        VOREL_WAIT_UNTIL(list()->hasFocus());
        press(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(beeps, 1);
        EXPECT_FALSE(QFileInfo::exists(c.folder)) << "nothing made it again";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no question asked";

        // Made again: Refresh lists it and the commands come back.
        ASSERT_TRUE(QDir().mkpath(c.folder));
        press(Qt::Key_R, Qt::ControlModifier);
        VOREL_WAIT_UNTIL(!pane().isLoading() && !pane().errorMessage());
        EXPECT_FALSE(pane().isFolderMissing());
        EXPECT_TRUE(view->paneChrome()->commandBar()->newButton()->isEnabled());
        // The folder made again is empty, yet its measurement finishes and the separator shows. An
        // empty folder has a size, unlike a missing one.
        VOREL_WAIT_UNTIL(pane().folderSize().isDone());
        EXPECT_TRUE(statusBar()->folderSizeSeparator()->isVisible());
    }
}

// A folder closed to the user (mode 000) is listed with its reason and takes
// nothing new: New is off and says why, and its keys beep without asking
// for a name. Root opens every folder, so the case gives up root first (in
// a process of its own: own-process.txt).
TEST_F(OutsideChangesTest, AFolderThatCannotBeOpenedOffersNothingNew)
{
    // Comes before the folders are made, so that they belong to the user the test goes on as, who
    // may then change their modes.
    ASSERT_TRUE(TestHome::giveUpRoot());
    ASSERT_TRUE(QDir().mkpath(path(u"closed/inner"_s)));
    ASSERT_EQ(::chmod(QFile::encodeName(path(u"closed"_s)).constData(), 0), 0);
    pane().navigate(url(u"closed"_s), QSet<QString>());
    VOREL_WAIT_UNTIL(pane().url() == url(u"closed"_s) && !pane().isLoading() && pane().errorMessage().has_value());
    const QString reason =
        u"The folder “%1” couldn’t be opened because you don’t have permission to view it."_s.arg(path(u"closed"_s));
    EXPECT_EQ(*pane().errorMessage(), reason);
    // Mode 000 on the folder itself does not hide that it exists, so the pane must tell "refused"
    // from "missing".
    EXPECT_FALSE(pane().isFolderMissing());
    // What it holds is not known, and so neither is its size: the bar shows
    // none, not an empty folder's.
    VOREL_WAIT_UNTIL(!pane().folderSize().isMeasuring());
    // Idle, not done: a finished measurement would claim a size, here that of a folder nobody
    // could read.
    EXPECT_TRUE(pane().folderSize().isIdle());
    VOREL_WAIT_UNTIL(statusBar() != nullptr);
    EXPECT_EQ(statusBar()->folderSizeLabel()->text(), QString());

    auto* newButton = view->paneChrome()->commandBar()->newButton();
    VOREL_WAIT_UNTIL(!newButton->isEnabled());
    EXPECT_EQ(newButton->toolTip(), reason);
    QStringList entries;
    for (const FileMenuEntry& entry : model().menuEntries({}))
        entries << entry.title;
    EXPECT_EQ(entries.join(u", "_s).toStdString(), "Refresh, Show Hidden Files");

    list()->setFocus(Qt::MouseFocusReason);
    VOREL_WAIT_UNTIL(list()->hasFocus());
    // Three shortcuts for making something new. Each must be refused with exactly one beep, so the
    // counter is set back for each key.
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {"F7", Qt::Key_F7, Qt::NoModifier},
        {"Ctrl+Shift+N", Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier},
        {"Ctrl+Alt+N", Qt::Key_N, Qt::ControlModifier | Qt::AltModifier},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        beeps = 0;
        press(k.key, k.modifiers);
        EXPECT_EQ(beeps, 1);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no name asked for";
    }

    // Opened up again: Refresh lists it and New comes back.
    ASSERT_EQ(::chmod(QFile::encodeName(path(u"closed"_s)).constData(), 0755), 0);
    press(Qt::Key_R, Qt::ControlModifier);
    // The one item is "inner", made before the folder was closed; seeing it proves that the folder
    // was really listed and not just cleared of its error.
    VOREL_WAIT_UNTIL(!pane().isLoading() && !pane().errorMessage() && pane().items().size() == 1);
    EXPECT_TRUE(newButton->isEnabled());
    EXPECT_EQ(newButton->toolTip(), u"New Folder (F7) or text document (Ctrl+Alt+N)"_s);
}

TEST_F(OutsideChangesTest, PlacesWithoutAFolderSizeEndTheStatusBarWithoutASeparator)
{
    for (const QString& place : {u"Recents"_s, u"Red"_s}) {
        SCOPED_TRACE(place.toStdString());
        NavRow* row = nullptr;
        // The row is assigned inside the condition, since the sidebar may not have it yet; the
        // pointer found by the last poll is the one clicked.
        VOREL_WAIT_UNTIL((row = sidebarRow(place)) != nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        VOREL_WAIT_UNTIL(pane().virtualLocation().has_value() && !pane().isLoading() && !pane().isSearching());
        VOREL_WAIT_UNTIL(statusBar() != nullptr);
        EXPECT_EQ(statusBar()->folderSizeLabel()->text(), QString());
        EXPECT_FALSE(statusBar()->folderSizeSeparator()->isVisible());
    }
}

// The cases run in order in one window and share the disk: the second relies on the mode 0555 that
// the first gave "locked".
TEST_F(OutsideChangesTest, TheStatusBarFollowsWhatThePaneShowsNow)
{
    // Each case leaves the bar showing one thing, then changes what the
    // pane shows; the bar's texts must be those of the new state. Root may
    // write in every folder, so the case gives up root first.
    ASSERT_TRUE(TestHome::giveUpRoot());
    ASSERT_TRUE(QDir().mkpath(path(u"locked"_s)));
    write(path(u"locked/inside.txt"_s), "x");
    ASSERT_TRUE(QDir().mkpath(path(u"open"_s)));
    // A missing or hidden label reads as empty, so "not read-only" is the same answer however the
    // bar expresses it.
    const auto readOnlyText = [this] {
        QLabel* label = statusBar() ? statusBar()->readOnlyLabel() : nullptr;
        return label && label->isVisible() ? PaneStatusBar::shownText(label) : QString();
    };
    const auto clickPlace = [this](const QString& title) {
        NavRow* row = nullptr;
        VOREL_WAIT_UNTIL((row = sidebarRow(title)) != nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    };
    const struct {
        const char* name;
        std::function<void()> before;
        std::function<void()> change;
        QString readOnly;
        QString selection;
    } cases[] = {
        {"a read-only folder, then Recents",
         [&] {
             // Mode 0555 lets the folder be entered and listed but not written in, so its one file
             // shows while the bar says "Read-only".
             ASSERT_EQ(::chmod(QFile::encodeName(path(u"locked"_s)).constData(), 0555), 0);
             show(u"locked"_s, 1);
             VOREL_WAIT_UNTIL(readOnlyText() == u"Read-only"_s);
         },
         [&] {
             clickPlace(u"Recents"_s);
             VOREL_WAIT_UNTIL(pane().virtualLocation().has_value() && !pane().isSearching());
         },
         QString(), QString()},
        {"a read-only folder, then a writable one",
         [&] {
             show(u"locked"_s, 1);
             VOREL_WAIT_UNTIL(readOnlyText() == u"Read-only"_s);
         },
         [&] { show(u"open"_s, 0); }, QString(), QString()},
        {"a selected file that another program replaced by a folder",
         [&] {
             ASSERT_TRUE(QDir().mkpath(path(u"swap"_s)));
             write(path(u"swap/item"_s), "sixsix");
             show(u"swap"_s, 1);
             clickRow(0);
             VOREL_WAIT_UNTIL(selectionText() == u"1 selected, 6 bytes"_s);
         },
         [&] {
             // The name, and with it the selected URL, stays the same while a file of 6 bytes
             // becomes a folder holding 3. The selection text must turn from "6 bytes" to "3
             // bytes" although nothing was clicked.
             ASSERT_TRUE(QFile::remove(path(u"swap/item"_s)));
             ASSERT_TRUE(QDir().mkpath(path(u"swap/item"_s)));
             write(path(u"swap/item/in.txt"_s), "abc");
             // Between the removal and the new folder the listing may be empty for a moment, so
             // isEmpty() is asked before first(). No refresh is pressed here.
             VOREL_WAIT_UNTIL(!pane().items().isEmpty() && pane().items().first().kind == ItemKind::folder);
         },
         QString(), u"1 selected, 3 bytes"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        c.change();
        VOREL_WAIT_UNTIL(selectionText() == c.selection);
        VOREL_WAIT_UNTIL(readOnlyText() == c.readOnly);
        // A late answer about the earlier state could still overwrite a text that was right for a
        // moment, so both texts are read again after a pause.
        QTest::qWait(400); // and it stays so
        EXPECT_EQ(selectionText(), c.selection);
        EXPECT_EQ(readOnlyText(), c.readOnly);
    }
    // Gives the owner back the right to write, without which the file inside could not be deleted
    // when the scratch folder is cleared.
    ASSERT_EQ(::chmod(QFile::encodeName(path(u"locked"_s)).constData(), 0755), 0);
}

} // namespace
