// The keyboard of an explorer window as a user meets it: the window made by
// the coordinator with its menu bar, two panes on folders of real files, and
// keys sent to whatever widget has the focus.

#include "app/explorer/FileOperationsController.h"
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
#include "app/network/views/NetworkView.h"
#include "app/organize/BatchRenameView.h"
#include "app/platform/SystemBeep.h"
#include "app/quickbar/DefaultPrograms.h"
#include "app/search/VirtualLocation.h"
#include "app/shell/AppCoordinator.h"
#include "app/shell/AppMenuBar.h"
#include "app/window/AddressBar.h"
#include "app/window/PaneView.h"
#include "app/window/RuduzovaWindowController.h"
#include "core/platform/AppPaths.h"
#include "core/platform/FileStat.h"

#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/FreshAppState.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Answers every question with its first button and keeps what it was asked.
class ConfirmingAlerts final : public FileAlertPresenter {
public:
    // Only the message is kept. The second string is dropped, so a test cannot check it.
    void alert(const QString& message, const QString&) override { alerts << message; }
    // The question is recorded first and then answered within the same call, so a caller has its
    // answer before ask() returns. The answer is yes, together with the text the question's field
    // already held, or an empty string if the question has no field.
    void ask(QWidget*, const FileQuestion& question, Answer answer) override
    {
        asked << question;
        // A question may come without a callback. It is still recorded, because the append above
        // does not depend on one.
        if (answer)
            answer(true, question.field.value_or(QString()));
    }
    QStringList alerts;
    QList<FileQuestion> asked;
};

// Each test gets a new fixture, so the beep count, the launch list and the scratch folder start
// afresh. The helpers go through the window and its model, and the keys go to the widget that has
// the focus.
class WindowKeysTest : public ::testing::Test {
protected:
    // Order matters here. Preferences and undo history are reset, and the hooks set, before the
    // coordinator exists, so the window starts from that state and whatever it does while being
    // built is already counted. A failed ASSERT ends SetUp, and googletest then skips the test
    // body but still runs TearDown.
    void SetUp() override
    {
        FreshAppState::preferences();
        FreshAppState::undoHistory();
        QDir().mkpath(AppPaths::downloads());
        // Links in the scratch path are resolved once here, because the tests compare addresses
        // built from root with those the panes report, and two spellings of one folder would not
        // be equal.
        root = QDir(TestHome::makeScratchFolder(u"keys"_s)).canonicalPath();
        for (const char* name : {"left", "right"})
            ASSERT_TRUE(QDir().mkpath(root + u'/' + QLatin1String(name)));
        // The hook captures this fixture, which is destroyed after the test, so TearDown has to
        // clear it. The launcher on the next line is bound to the fixture in the same way.
        SystemBeep::setHook([this] { ++beeps; });
        DefaultPrograms::setLauncher([this](const QString&, const QList<QUrl>& urls) { launched << urls; });
        RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
        coordinator = std::make_unique<AppCoordinator>();
        window = coordinator->makeRuduzovaWindow();
        window->showAndActivate();
        // Qt reports a focus widget only while one of the application's windows is active. Without
        // the activation and the wait, press() would find nothing to send its key to.
        QApplication::setActiveWindow(window->window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
        // The split has to come before pane 1 is used below. Pane 0 then shows left and pane 1
        // shows right, and tests that call no show() rely on that.
        model().setSplitMode(SplitMode::horizontal);
        pane(0).navigate(folder(u"left"_s), QSet<QString>());
        pane(1).navigate(folder(u"right"_s), QSet<QString>());
    }
    // The presenter and the hooks are taken out before the coordinator goes, so nothing done while
    // it closes down is reported to this fixture. The window pointer is not used after the reset.
    void TearDown() override
    {
        FileAlertPresenter::install(nullptr);
        DefaultPrograms::setLauncher(nullptr);
        SystemBeep::setHook({});
        coordinator.reset();
        FreshAppState::windowsClosed();
    }

    RuduzovaModel& model() { return window->model(); }
    // This is the model of the pane's active tab, looked up on each call. A kept reference would
    // stay with its tab even if another became active.
    PaneModel& pane(int index) { return model().pane(index).active(); }
    QUrl folder(const QString& name) const { return QUrl::fromLocalFile(root + u'/' + name); }
    QString path(const QString& relative) const { return root + u'/' + relative; }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }

    // The file gets four bytes of text, and the QFile destructor closes it when the function
    // returns. A failed ASSERT leaves only this helper: the failure is recorded, but the calling
    // test carries on.
    void makeFile(const QString& relative)
    {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("text");
    }
    // Makes the folder `relative` holding `entries` (a name ending in "/" is
    // a folder) and shows it in the pane, listed and settled. A folder made
    // before the pane shows it sends the pane no change that could reload it
    // under a selection the test makes.
    void show(int index, const QString& relative, const QStringList& entries)
    {
        // An existing folder is accepted, but anything already in it would upset the count awaited
        // below. That is why tests that loop over cases number their folders.
        ASSERT_TRUE(QDir().mkpath(path(relative)));
        for (const QString& entry : entries) {
            if (entry.endsWith(u'/'))
                ASSERT_TRUE(QDir().mkpath(path(relative + u'/' + entry)));
            else
                makeFile(relative + u'/' + entry);
        }
        pane(index).navigate(folder(relative), QSet<QString>());
        // The three conditions belong together: the address may change before the listing is done,
        // and the count shows that the listing is complete. With no entries the count must be 0. A
        // name given twice would make one file but count as two, so the wait could not be met.
        VOREL_WAIT_UNTIL(pane(index).url() == folder(relative) && !pane(index).isLoading()
                         && pane(index).items().size() == entries.size());
    }

    // The window can hold several bodies, so the right one is found by the tab model it shows and
    // by being visible. The result is null while no such body exists, and list() passes that null
    // on.
    PaneBody* body(int index)
    {
        for (PaneBody* candidate : window->window()->findChildren<PaneBody*>())
            if (candidate->pane() == &pane(index) && candidate->isVisible())
                return candidate;
        return nullptr;
    }
    // The widget of the pane's list that takes the keys.
    QWidget* list(int index)
    {
        PaneBody* shown = body(index);
        if (!shown)
            return nullptr;
        // The table takes the keys itself, while the grid and the column browser have a separate
        // widget for them. Giving the focus to the outer view would not be the same thing.
        if (shown->table())
            return shown->table();
        if (shown->grid())
            return shown->grid()->keyCatcher();
        if (shown->browser())
            return shown->browser()->keyCatcher();
        return nullptr;
    }
    // The list can be missing for a moment after a view change, so it is awaited before use. It is
    // looked up anew on each line rather than kept, since a view change can replace the widget.
    void focusList(int index)
    {
        VOREL_WAIT_UNTIL(list(index) != nullptr);
        // A dialog opened earlier in the test may have taken the activation, and hasFocus() is
        // true only in the active window.
        QApplication::setActiveWindow(window->window());
        list(index)->setFocus(Qt::MouseFocusReason);
        VOREL_WAIT_UNTIL(list(index)->hasFocus());
    }
    // The key goes to whatever has the focus at that moment, so each caller must first wait for
    // the focus it expects. With no focus widget the ASSERT records a failure and no key is sent.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key(key), modifiers);
    }
    // The result is null both when nothing has the focus and when the focus is on something other
    // than a line edit. Waiting for a non-null result therefore means waiting for an editor to
    // open.
    static QLineEdit* focusedField() { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }

    QString root;
    int beeps = 0;
    // One inner list is added per launch, so an empty outer list means that the launcher was not
    // called at all.
    QList<QList<QUrl>> launched;
    std::unique_ptr<AppCoordinator> coordinator;
    RuduzovaWindowController* window = nullptr;
};

// The name labels a failure in SCOPED_TRACE. The switch has no default, so a compiler can warn
// when a new mode lacks a case; the question mark covers values outside the enumeration.
const char* modeName(FileViewMode mode)
{
    switch (mode) {
    case FileViewMode::icons:
        return "icons";
    case FileViewMode::columns:
        return "columns";
    case FileViewMode::details:
        return "details";
    }
    return "?";
}

// The Return that closes the editor must not also reach the list, where it would open the item. A
// folder opened by mistake shows as a changed address and a file as an entry in launched, so both
// kinds are tried in both views.
TEST_F(WindowKeysTest, ReturnThatEndsARenameOnlyRenames)
{
    struct Case {
        FileViewMode mode;
        QString name;
        QString typed;
        QString renamed;
    };
    // The typed text has no extension, because only the stem is expected to be selected when the
    // editor opens: typing summary over report.txt gives summary.txt. A folder name is replaced
    // whole.
    const QList<Case> cases{
        {FileViewMode::details, u"report.txt"_s, u"summary"_s, u"summary.txt"_s},
        {FileViewMode::details, u"old folder"_s, u"new folder"_s, u"new folder"_s},
        {FileViewMode::icons, u"photo.txt"_s, u"picture"_s, u"picture.txt"_s},
        {FileViewMode::icons, u"plans"_s, u"ideas"_s, u"ideas"_s},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(modeName(c.mode));
        SCOPED_TRACE(c.name.toStdString());
        // The kind is read from the name, so a new file case needs a dot in its name and a new
        // folder case must have none.
        const bool isFolder = !c.name.contains(u'.');
        const QString place = u"left/%1"_s.arg(++number);
        pane(0).setViewMode(c.mode);
        show(0, place, {isFolder ? c.name + u'/' : c.name});
        focusList(0);
        pane(0).setSelection({url(place + u'/' + c.name)});

        press(Qt::Key_F2);
        VOREL_WAIT_UNTIL(focusedField() != nullptr);
        QTest::keyClicks(focusedField(), c.typed);
        press(Qt::Key_Return);

        VOREL_WAIT_UNTIL(QFileInfo::exists(path(place + u'/' + c.renamed)));
        EXPECT_FALSE(QFileInfo::exists(path(place + u'/' + c.name)));
        // An open that was merely queued would come after the rename. A few rounds of the event
        // loop give it the chance to show up before the checks that nothing was opened.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(pane(0).url(), folder(place)) << "no folder was opened";
        EXPECT_TRUE(launched.isEmpty()) << "no file was opened";
    }
}

// A name that is not UTF-8 shows each stray byte as U+FFFD; what the user
// does not touch keeps its bytes, and an edit that cannot be laid over the
// bytes exactly is refused with a sentence.
TEST_F(WindowKeysTest, RenameInPlaceKeepsTheBytesOfANameThatIsNotUtf8)
{
    ConfirmingAlerts alerts;
    FileAlertPresenter::install(&alerts);
    struct Case {
        FileViewMode mode;
        QByteArray name;
        QList<int> keys; // pressed in the field before typing
        QString typed;
        QByteArray renamed; // empty: refused
    };
    // End drops the selection, so 2 lands after the extension and byte e9 stays. With no keys the
    // stem is replaced, giving new.txt. In the last case Delete removes one of two equal signs,
    // and either e9 or e8 could be the one left. That literal is split because b is a hex digit
    // and would be read as part of the escape before it.
    const QList<Case> cases{
        {FileViewMode::details, "caf\xe9.txt", {Qt::Key_End}, u"2"_s, "caf\xe9.txt2"},
        {FileViewMode::icons, "caf\xe9.txt", {Qt::Key_End}, u"2"_s, "caf\xe9.txt2"},
        {FileViewMode::details, "x\xff.txt", {}, u"new"_s, "new.txt"},
        // Two different bytes that look alike; which one went cannot be told.
        {FileViewMode::details, "a\xe9\xe8" "b.txt", {Qt::Key_Home, Qt::Key_Right, Qt::Key_Delete}, {}, {}},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(modeName(c.mode));
        // The trace shows the name in hex, since the raw bytes are not valid UTF-8 text.
        SCOPED_TRACE(c.name.toHex().toStdString());
        const QString place = u"left/odd%1"_s.arg(++number);
        const QByteArray folderPath = QFile::encodeName(path(place));
        show(0, place, {});
        // The file is made with the system call because its name must reach the disk byte for
        // byte, and a QString cannot carry a stray byte such as e9 unchanged.
        const int fd = ::open(QByteArray(folderPath + '/' + c.name).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        pane(0).setViewMode(c.mode);
        // The pane was already showing the empty folder when the file was made, so the item
        // arrives through a later update and has to be awaited.
        VOREL_WAIT_UNTIL(pane(0).items().size() == 1);
        focusList(0);
        // The address comes from the listed item, because url() starts from a QString and could
        // not spell this name.
        pane(0).setSelection({pane(0).items().first().url});
        // One presenter serves all cases, so questions from an earlier case are cleared. Otherwise
        // first() and the check for no questions could be answered by the wrong case.
        alerts.asked.clear();

        press(Qt::Key_F2);
        VOREL_WAIT_UNTIL(focusedField() != nullptr);
        for (int key : c.keys)
            QTest::keyClick(focusedField(), Qt::Key(key));
        QTest::keyClicks(focusedField(), c.typed);
        press(Qt::Key_Return);

        if (c.renamed.isEmpty()) {
            VOREL_WAIT_UNTIL(!alerts.asked.isEmpty());
            EXPECT_TRUE(alerts.asked.first().message.contains(u"can’t be shown"_s))
                << alerts.asked.first().message.toStdString();
            // The check takes bytes, so it proves that the refused file still has its exact old
            // name.
            EXPECT_TRUE(FileStat::exists(folderPath + '/' + c.name));
            continue;
        }
        VOREL_WAIT_UNTIL(FileStat::exists(folderPath + '/' + c.renamed));
        EXPECT_FALSE(FileStat::exists(folderPath + '/' + c.name));
        EXPECT_TRUE(alerts.asked.isEmpty());
    }
}

// Each view mode is tried with one copy and one cut, and the two start from opposite panes, so
// neither direction nor mode is tied to a single operation.
TEST_F(WindowKeysTest, ClipboardKeysCopyCutAndPasteTheItemsInEveryViewAndPane)
{
    struct Case {
        FileViewMode mode;
        int from;
        bool cut;
    };
    const QList<Case> cases{
        {FileViewMode::details, 0, false},
        {FileViewMode::details, 1, true},
        {FileViewMode::icons, 0, true},
        {FileViewMode::icons, 1, false},
        {FileViewMode::columns, 0, false},
        {FileViewMode::columns, 1, true},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(modeName(c.mode));
        SCOPED_TRACE(c.cut ? "cut" : "copy");
        const QString name = u"file %1.txt"_s.arg(++number);
        // The number keeps both folders new for each case. Case 2 starts from pane 1, so file
        // 2.txt goes from right/2 to left/2.
        const QString from = (c.from == 0 ? u"left/"_s : u"right/"_s) + QString::number(number);
        const QString to = (c.from == 0 ? u"right/"_s : u"left/"_s) + QString::number(number);
        for (int index : {0, 1})
            pane(index).setViewMode(c.mode);
        show(c.from, from, {name});
        show(1 - c.from, to, {});
        focusList(c.from);
        pane(c.from).setSelection({url(from + u'/' + name)});
        press(c.cut ? Qt::Key_X : Qt::Key_C, Qt::ControlModifier);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        // Cut and copy must put the same address on the clipboard. What tells them apart is
        // checked after the paste, by whether the source is still there.
        EXPECT_EQ(data->urls(), QList<QUrl>{url(from + u'/' + name)}) << "text/uri-list with the item";

        focusList(1 - c.from);
        press(Qt::Key_V, Qt::ControlModifier);
        VOREL_WAIT_UNTIL(QFileInfo::exists(path(to + u'/' + name)));
        // A moved file may appear at its target before the source is gone, so the cut waits for
        // that. For a copy the source must simply still exist.
        if (c.cut)
            VOREL_WAIT_UNTIL(!QFileInfo::exists(path(from + u'/' + name)));
        else
            EXPECT_TRUE(QFileInfo::exists(path(from + u'/' + name)));
    }

    // In a text field (the address being typed) the keys stay the field's.
    pane(0).requestAddressEditing();
    VOREL_WAIT_UNTIL(focusedField() != nullptr);
    QLineEdit* field = focusedField();
    field->setText(u"abc"_s);
    press(Qt::Key_A, Qt::ControlModifier);
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"abc"_s);
    // Text alone could sit beside file addresses. Having no addresses shows that Ctrl+C did not
    // also copy the pane's items.
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasUrls());
    // The select-all from above still holds, so the cut empties the field and the paste brings
    // back the same three letters.
    press(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QString());
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), u"abc"_s);
}

TEST_F(WindowKeysTest, TheEditMenuActsOnTheFocusedListOrField)
{
    QMenu* edit = nullptr;
    QStringList menus;
    // The titles are gathered in order to compare the whole bar, and the Edit menu is picked up on
    // the way. If it is not found, the ASSERT below stops the test before the pointer is used.
    for (QAction* entry : window->window()->menuBar()->actions()) {
        menus << entry->text();
        if (entry->text() == u"Edit"_s)
            edit = entry->menu();
    }
    EXPECT_EQ(menus, (QStringList{u"File"_s, u"Edit"_s, u"Ruduzova"_s, u"Help"_s}));
    ASSERT_NE(edit, nullptr);
    QStringList entries;
    // Separators are written as dashes so that the grouping is compared too. In a Qt menu, text
    // after a tab is drawn in the shortcut column without registering a shortcut, which is how
    // Cut, Copy, Paste and Select All show their keys.
    for (QAction* entry : edit->actions())
        entries << (entry->isSeparator() ? u"-"_s : entry->text());
    EXPECT_EQ(entries, (QStringList{u"Undo"_s, u"Redo"_s, u"-"_s, u"Cut\tCtrl+X"_s, u"Copy\tCtrl+C"_s,
                                    u"Paste\tCtrl+V"_s, u"-"_s, u"Select All\tCtrl+A"_s}));
    // The entry has to be the window's own undo action, not another one with the same text. Unlike
    // the entries compared as tabbed text, it carries a real shortcut.
    EXPECT_EQ(edit->actions().first(), window->undoAction());
    EXPECT_EQ(edit->actions().first()->shortcut(), QKeySequence(QKeySequence::Undo));

    show(0, u"left/edit"_s, {u"one.txt"_s, u"two.txt"_s});
    AppMenuBar& bar = coordinator->menuBar();
    for (const FileViewMode mode : {FileViewMode::details, FileViewMode::icons}) {
        SCOPED_TRACE(modeName(mode));
        pane(0).setViewMode(mode);
        focusList(0);
        // The empty selection and the cleared clipboard below make each round prove itself.
        // Without them the icons round could pass on what the details round left behind.
        pane(0).setSelection({});
        // trigger() runs the action without opening the menu, so the focus stays on the list, and
        // that is what decides where the action goes.
        bar.action(u"Select All"_s)->trigger();
        EXPECT_EQ(pane(0).selection(), (QSet<QUrl>{url(u"left/edit/one.txt"_s), url(u"left/edit/two.txt"_s)}));
        QGuiApplication::clipboard()->clear();
        bar.action(u"Copy"_s)->trigger();
        ASSERT_NE(QGuiApplication::clipboard()->mimeData(), nullptr);
        EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls().size(), 2);
    }

    // In a text field (the address being typed) they are the field's.
    pane(0).requestAddressEditing();
    VOREL_WAIT_UNTIL(focusedField() != nullptr);
    QLineEdit* field = focusedField();
    field->setText(u"xyz"_s);
    bar.action(u"Select All"_s)->trigger();
    EXPECT_EQ(field->selectedText(), u"xyz"_s);
    bar.action(u"Cut"_s)->trigger();
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"xyz"_s);
    bar.action(u"Paste"_s)->trigger();
    EXPECT_EQ(field->text(), u"xyz"_s);
    // The two items are those of the last Select All on the list. The one triggered in the field
    // must not have changed them.
    EXPECT_EQ(pane(0).selection().size(), 2) << "the list's selection is left alone";
}

TEST_F(WindowKeysTest, NewItemSheetsSelectTheNameSoTypingReplacesIt)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString typed;
        QString made;
    };
    // The sheets offer a name that typing replaces. For the second one only the stem goes, so
    // typing notes gives notes.txt. Both items are made in left, which pane 0 has shown since
    // SetUp.
    const QList<Case> cases{
        {Qt::Key_F7, Qt::NoModifier, u"My Name"_s, u"My Name"_s},
        {Qt::Key_N, Qt::ControlModifier | Qt::AltModifier, u"notes"_s, u"notes.txt"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.made.toStdString());
        focusList(0);
        press(c.key, c.modifiers);
        // The list's own window must not count: the field has to belong to another window, which
        // is the sheet.
        VOREL_WAIT_UNTIL(focusedField() != nullptr && focusedField()->window() != window->window());
        QLineEdit* field = focusedField();
        // The selection can come after the focus. Typing before it is there would add to the
        // offered name instead of replacing it.
        VOREL_WAIT_UNTIL(field->hasSelectedText());
        QTest::keyClicks(field, c.typed);
        EXPECT_EQ(field->text(), c.made);
        QTest::keyClick(field, Qt::Key_Return);
        VOREL_WAIT_UNTIL(QFileInfo::exists(path(u"left/"_s + c.made)));
    }
}

TEST_F(WindowKeysTest, AfterAViewKeyTheNewViewHasTheKeyboardAndTheSelection)
{
    // The start in details and the order of the cases make each key a real change: details to
    // icons, icons to columns, columns back to details. A key for the current view would give no
    // new widget to wait for.
    pane(0).setViewMode(FileViewMode::details);
    show(0, u"left/view"_s, {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s});
    struct Case {
        int key;
        FileViewMode mode;
        int arrow;
    };
    // The arrow is the one that leads from b.txt to c.txt in that view: to the right in the grid,
    // down in the columns and the table.
    const QList<Case> cases{
        {Qt::Key_1, FileViewMode::icons, Qt::Key_Right},
        {Qt::Key_3, FileViewMode::columns, Qt::Key_Down},
        {Qt::Key_2, FileViewMode::details, Qt::Key_Down},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(modeName(c.mode));
        focusList(0);
        pane(0).setSelection({url(u"left/view/b.txt"_s)});
        QWidget* before = list(0);
        press(c.key, Qt::ControlModifier);
        ASSERT_EQ(pane(0).viewMode(), c.mode);
        VOREL_WAIT_UNTIL(list(0) != nullptr && list(0) != before);
        // The focus is awaited and not set, because the new view must take the keyboard by itself.
        // The arrow afterwards shows that it also starts from the kept selection, since it must
        // reach c.txt.
        VOREL_WAIT_UNTIL(list(0)->hasFocus());
        EXPECT_EQ(pane(0).selection(), QSet<QUrl>{url(u"left/view/b.txt"_s)});
        press(c.arrow);
        VOREL_WAIT_UNTIL(pane(0).selection() == QSet<QUrl>{url(u"left/view/c.txt"_s)});
    }
}

TEST_F(WindowKeysTest, DesktopKeysTrashDeleteMoveThroughHistoryAndEditTheAddress)
{
    ConfirmingAlerts alerts;
    FileAlertPresenter::install(&alerts);
    show(0, u"left/keys"_s, {u"inner/"_s, u"trashed.txt"_s, u"deleted.txt"_s});

    // Delete: to the Trash, and Ctrl+Z puts it back.
    focusList(0);
    pane(0).setSelection({url(u"left/keys/trashed.txt"_s)});
    press(Qt::Key_Delete);
    VOREL_WAIT_UNTIL(!QFileInfo::exists(path(u"left/keys/trashed.txt"_s)));
    EXPECT_TRUE(alerts.asked.isEmpty()) << "the Trash asks nothing";
    // The file can leave the folder before its undo step is ready, and Ctrl+Z pressed in between
    // would have nothing to undo.
    VOREL_WAIT_UNTIL(window->undoAction()->isEnabled());
    press(Qt::Key_Z, Qt::ControlModifier);
    VOREL_WAIT_UNTIL(QFileInfo::exists(path(u"left/keys/trashed.txt"_s)));

    // Shift+Delete: deleted after the question.
    VOREL_WAIT_UNTIL(pane(0).items().size() == 3 && !pane(0).isLoading());
    pane(0).setSelection({url(u"left/keys/deleted.txt"_s)});
    focusList(0);
    press(Qt::Key_Delete, Qt::ShiftModifier);
    VOREL_WAIT_UNTIL(!QFileInfo::exists(path(u"left/keys/deleted.txt"_s)));
    // Exactly one question in the whole test so far: the move to the Trash added none, and this
    // deletion added its own.
    ASSERT_EQ(alerts.asked.size(), 1);
    EXPECT_TRUE(alerts.asked.first().destructive);

    // Alt+Left, Alt+Right, Alt+Up.
    pane(0).navigate(folder(u"left/keys/inner"_s), QSet<QString>());
    VOREL_WAIT_UNTIL(pane(0).url() == folder(u"left/keys/inner"_s));
    // The focus is set once for the three keys that follow, so the list must keep it through each
    // change of folder.
    focusList(0);
    press(Qt::Key_Left, Qt::AltModifier);
    VOREL_WAIT_UNTIL(pane(0).url() == folder(u"left/keys"_s));
    press(Qt::Key_Right, Qt::AltModifier);
    VOREL_WAIT_UNTIL(pane(0).url() == folder(u"left/keys/inner"_s));
    press(Qt::Key_Up, Qt::AltModifier);
    VOREL_WAIT_UNTIL(pane(0).url() == folder(u"left/keys"_s));

    // Ctrl+L: the address as a field, the path selected.
    press(Qt::Key_L, Qt::ControlModifier);
    VOREL_WAIT_UNTIL(focusedField() != nullptr && focusedField()->selectedText() == path(u"left/keys"_s));
    AddressBar* address = nullptr;
    // The climb goes from the field through its parents and stops at the first address bar, or
    // with null at the top, which the ASSERT catches.
    for (QWidget* up = focusedField(); up && !address; up = up->parentWidget())
        address = qobject_cast<AddressBar*>(up);
    ASSERT_NE(address, nullptr);
    EXPECT_TRUE(address->isEditing());
    EXPECT_EQ(address->url(), folder(u"left/keys"_s));
    QTest::keyClick(focusedField(), Qt::Key_Escape);
    EXPECT_FALSE(address->isEditing());

    // The menus show the desktop's keys.
    AppMenuBar& bar = coordinator->menuBar();
    const struct {
        QString title;
        QString shown;
    } shown[] = {
        {u"Back"_s, u"Alt+Left"_s},
        {u"Forward"_s, u"Alt+Right"_s},
        {u"Enclosing Folder"_s, u"Alt+Up"_s},
        {u"Edit Address"_s, u"Ctrl+L"_s},
    };
    for (const auto& entry : shown) {
        QAction* action = bar.action(entry.title);
        ASSERT_NE(action, nullptr) << entry.title.toStdString();
        EXPECT_EQ(action->shortcut().toString(), entry.shown) << entry.title.toStdString();
    }
    // The text shows Del while the registered shortcut is F8, so this entry has two keys. The
    // lookup uses the title without the tab and the key after it.
    EXPECT_EQ(bar.action(u"Move to Trash"_s)->text(), u"Move to Trash\tDel"_s);
    EXPECT_EQ(bar.action(u"Delete Permanently…"_s)->text(), u"Delete Permanently…\tShift+Del"_s);
    EXPECT_EQ(bar.action(u"Move to Trash"_s)->shortcut(), QKeySequence(Qt::Key_F8)) << "F8 stays";
    EXPECT_EQ(beeps, 0);
}

// Ctrl+L opens a field for a typed path wherever the pane is, not only over
// a folder: over a tag, Recents and the network location the path typed
// there is opened by Return, and does not go to the list's type-ahead.
TEST_F(WindowKeysTest, CtrlLOpensTheLocationFieldOverTagsRecentsAndTheNetwork)
{
    // With a single pane the place under test and the folder opened by Return are both in pane 0.
    model().setSplitMode(SplitMode::single);
    // The folder to be typed is made first and the start folder shown last, so reaching the first
    // one later is a real change of place.
    show(0, u"left/typed"_s, {u"red.txt"_s});
    show(0, u"left/start"_s, {u"report.txt"_s});
    struct Case {
        const char* place;
        std::function<void()> go;
    };
    const QList<Case> cases{
        {"a tag", [this] { pane(0).showVirtual(VirtualLocation::tag(u"Red"_s), PaneModel::taggedLoader(u"Red"_s)); }},
        {"Recents", [this] { pane(0).showVirtual(VirtualLocation::recents(), PaneModel::recentsLoader()); }},
        {"the network", [this] { model().setShowsNetwork(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        // Each case starts from a plain folder, so that its place is entered anew and nothing
        // carries over from the case before.
        pane(0).navigate(folder(u"left/start"_s), QSet<QString>());
        c.go();
        // The keys are in what the pane shows.
        QWidget* shown = nullptr;
        // The pointer is assigned inside the awaited condition, so it is looked up again on each
        // try. The network has a view of its own, and the other places use the pane's list.
        VOREL_WAIT_UNTIL((shown = model().showsNetwork() ? window->window()->findChild<NetworkView*>() : list(0))
                         != nullptr);
        QApplication::setActiveWindow(window->window());
        shown->setFocus(Qt::MouseFocusReason);
        VOREL_WAIT_UNTIL(shown->hasFocus());

        press(Qt::Key_L, Qt::ControlModifier);
        // The field must be in the explorer window itself, which rules out a separate dialog.
        VOREL_WAIT_UNTIL(focusedField() != nullptr && focusedField()->window() == window->window());
        EXPECT_EQ(focusedField()->text(), QString()) << "no path to start from";
        // Escape closes the field and leaves the pane where it was.
        press(Qt::Key_Escape);
        EXPECT_EQ(focusedField(), nullptr);
        EXPECT_TRUE(pane(0).virtualLocation() || model().showsNetwork());
        // Closing the field leaves the focus to be handed on. press() fails when nothing has it,
        // so the second Ctrl+L has to wait.
        VOREL_WAIT_UNTIL(QApplication::focusWidget() != nullptr);

        press(Qt::Key_L, Qt::ControlModifier);
        VOREL_WAIT_UNTIL(focusedField() != nullptr && focusedField()->window() == window->window());
        QTest::keyClicks(focusedField(), path(u"left/typed"_s));
        press(Qt::Key_Return);
        VOREL_WAIT_UNTIL(pane(0).url() == folder(u"left/typed"_s) && !pane(0).isLoading());
        EXPECT_FALSE(pane(0).virtualLocation());
        EXPECT_FALSE(model().showsNetwork());
        EXPECT_TRUE(launched.isEmpty()) << "Return opened nothing of the list";
    }
    EXPECT_EQ(beeps, 0);
}

// Batch Rename (Shift+F2) opens with the keys in its first field, so what
// is typed at once lands there and Return renames.
TEST_F(WindowKeysTest, BatchRenameOpensWithTheKeysInItsFirstField)
{
    show(0, u"left/batch"_s, {u"alpha 1.txt"_s, u"alpha 2.txt"_s});
    focusList(0);
    pane(0).setSelection({url(u"left/batch/alpha 1.txt"_s), url(u"left/batch/alpha 2.txt"_s)});
    press(Qt::Key_F2, Qt::ShiftModifier);
    BatchRenameView* sheet = nullptr;
    // The sheet must be active as well as present, since the typing below goes to the
    // application's focus widget.
    VOREL_WAIT_UNTIL((sheet = window->window()->findChild<BatchRenameView*>()) != nullptr && sheet->isActiveWindow());
    // The text is sent to whatever has the focus and not to the find field directly. Only then
    // does the check on the field prove that the sheet opened with the keys there.
    QTest::keyClicks(QApplication::focusWidget(), u"alpha"_s);
    EXPECT_EQ(sheet->findField()->text(), u"alpha"_s);
    ASSERT_EQ(QApplication::focusWidget(), sheet->findField());
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), sheet->replacementField());
    QTest::keyClicks(QApplication::focusWidget(), u"omega"_s);
    press(Qt::Key_Return);
    // Replacing alpha with omega turns alpha 1.txt into omega 1.txt, and the rest of the name
    // stays. Both files are awaited, because one may be renamed before the other.
    VOREL_WAIT_UNTIL(QFileInfo::exists(path(u"left/batch/omega 1.txt"_s)) && QFileInfo::exists(path(u"left/batch/omega 2.txt"_s)));
}

} // namespace
