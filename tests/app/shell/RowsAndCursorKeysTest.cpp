// What the rows of an explorer window say and what its keys act on, in the
// window's three layouts (explorer, two panels, DOS text mode): after a
// rename the disk refused, every row shows the name the disk holds; in a
// folder where nothing is selected, the row the keys move to is the one
// Return, Delete, the rename key and Space act on. The window is the
// coordinator's, on folders of real files; keys go to whatever has the focus.

#include "app/commander/CommanderPanel.h"
#include "app/commander/CommanderPanelHost.h"
#include "app/commander/CommanderView.h"
#include "app/dos/DosScreen.h"
#include "app/dos/DosView.h"
#include "app/filelist/KeyCatcher.h"
#include "app/preview/PreviewPanel.h"

#include "tests/support/ExplorerWindow.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

enum class Layout { explorer, commander, dos };

const char* layoutName(Layout layout)
{
    switch (layout) {
    case Layout::explorer:
        return "explorer";
    case Layout::commander:
        return "commander";
    case Layout::dos:
        return "dos";
    }
    return "?";
}

// Alerts and plain questions are kept (questions answered with their first
// button); a question with a name field opens the real sheet, so that its
// name is typed as a user types it.
class TypedSheetAlerts final : public FileAlertPresenter {
public:
    void alert(const QString& message, const QString&) override { alerts << message; }
    void ask(QWidget* window, const FileQuestion& question, Answer answer) override
    {
        if (question.field) {
            FileAlertPresenter::ask(window, question, std::move(answer));
            return;
        }
        alerts << question.message;
        if (answer)
            answer(true, QString());
    }
    QStringList alerts;
};

class RowsAndCursorKeysTest : public ExplorerWindowTest {
protected:
    void SetUp() override
    {
        makeRoot(u"rows"_s);
        ASSERT_NO_FATAL_FAILURE(openWindow());
        answerFileCommands(alerts);
        DefaultPrograms::setLauncher([this](const QString&, const QList<QUrl>& urls) { launched << urls; });
        pane().setViewMode(FileViewMode::details);
    }
    void TearDown() override
    {
        if (PreviewPanel::sharedExists())
            PreviewPanel::shared()->close();
        ExplorerWindowTest::TearDown();
        RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
    }

    // Puts the window in the layout; the cases go explorer, then two panels,
    // then DOS, so the explorer's views are never needed again once left.
    void useLayout(Layout layout)
    {
        switch (layout) {
        case Layout::explorer:
            RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
            break;
        case Layout::commander:
            RuduzovaPreferences::shared().setLayout(RuduzovaLayout::commander);
            VOREL_WAIT_UNTIL(commander() != nullptr && commander()->isVisible());
            break;
        case Layout::dos:
            RuduzovaPreferences::shared().setLayout(RuduzovaLayout::dos);
            VOREL_WAIT_UNTIL(dos() != nullptr && dos()->isVisible());
            break;
        }
    }
    CommanderView* commander() const { return window->window()->findChild<CommanderView*>(); }
    DosView* dos() const { return window->window()->findChild<DosView*>(); }
    FileTableView* table()
    {
        PaneBody* body = visibleBody();
        return body ? body->table() : nullptr;
    }

    // The folder `relative`, made holding the files named (as bytes), shown
    // in the first pane and listed.
    void show(const QString& relative, const QList<QByteArray>& names)
    {
        ASSERT_TRUE(QDir().mkpath(path(relative)));
        for (const QByteArray& name : names) {
            const QByteArray file = QFile::encodeName(path(relative)) + '/' + name;
            const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
        pane().navigate(url(relative), QSet<QString>());
        VOREL_WAIT_UNTIL(pane().url() == url(relative) && !pane().isLoading() && pane().items().size() == names.size());
    }

    // The widget of the layout that takes the list's keys, given the keyboard
    // as a user gives it (Tab for the explorer's list).
    void focusKeys(Layout layout)
    {
        QWidget* keys = nullptr;
        switch (layout) {
        case Layout::explorer:
            VOREL_WAIT_UNTIL(table() != nullptr && table()->model()->rowCount() == pane().items().size());
            keys = table();
            break;
        case Layout::commander: {
            CommanderPanel* panel = commander()->host(0)->panel();
            VOREL_WAIT_UNTIL(panel->rows().size() == pane().items().size() + 1);
            panel->focusSelf();
            keys = panel->keyCatcher();
            break;
        }
        case Layout::dos:
            VOREL_WAIT_UNTIL(dos()->screen()->entries().size() == pane().items().size() + 1);
            keys = dos()->screen()->keyCatcher();
            break;
        }
        QApplication::setActiveWindow(window->window());
        keys->setFocus(Qt::TabFocusReason);
        VOREL_WAIT_UNTIL(keys->hasFocus());
    }

    // The names the layout's rows show, sorted.
    QStringList shownNames(Layout layout)
    {
        QStringList names;
        switch (layout) {
        case Layout::explorer:
            for (int row = 0; row < table()->model()->rowCount(); ++row)
                names << table()->model()->index(row, FileTableView::nameColumn).data().toString();
            break;
        case Layout::commander: {
            const CommanderPanel* panel = commander()->host(0)->panel();
            for (const QUrl& row : panel->rows())
                if (row != panel->parentURL())
                    names << panel->item(row)->name;
            break;
        }
        case Layout::dos:
            for (const DosEntry& entry : dos()->screen()->entries())
                if (!entry.isParent())
                    names << entry.item->name;
            break;
        }
        names.sort();
        return names;
    }
    // The names the folder holds on disk, as a list shows them, sorted.
    QStringList diskNames(const QString& relative) const
    {
        QStringList names;
        DIR* folder = ::opendir(QFile::encodeName(path(relative)).constData());
        if (!folder)
            return names;
        while (const dirent* entry = ::readdir(folder))
            if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                names << QFile::decodeName(entry->d_name);
        ::closedir(folder);
        names.sort();
        return names;
    }

    // The name under the cursor of the two-panel or DOS layout.
    QString cursorName(Layout layout) const
    {
        if (layout == Layout::commander) {
            const CommanderPanel* panel = commander()->host(0)->panel();
            const std::optional<QUrl> cursor = panel->cursor();
            return !cursor || cursor == panel->parentURL() ? QString() : panel->item(*cursor)->name;
        }
        const std::optional<DosEntry> entry = dos()->screen()->currentEntry();
        return !entry || entry->isParent() ? QString() : entry->item->name;
    }

    static QLineEdit* focusedField() { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }
    static Qt::KeyboardModifiers renameModifiers(Layout layout)
    {
        return layout == Layout::commander ? Qt::ShiftModifier : Qt::NoModifier;
    }
    static Qt::Key renameKey(Layout layout) { return layout == Layout::commander ? Qt::Key_F6 : Qt::Key_F2; }

    TypedSheetAlerts alerts;
    QList<QList<QUrl>> launched;
};

// The disk refuses a taken name, and a change it cannot lay over the bytes
// of a name that is not UTF-8 (which of two bytes shown alike went?); the
// rows go on showing what the disk holds.
TEST_F(RowsAndCursorKeysTest, ARefusedRenameLeavesTheRowsShowingTheNamesOnDisk)
{
    struct Case {
        Layout layout;
        QByteArray name;
        QList<QByteArray> others;
        QList<Qt::Key> keys; // pressed in the name field before typing
        QString typed;
        QString refusal; // a part of the sentence that says why
    };
    const QByteArray odd = "\xff\xfe odd";
    const QList<Case> cases{
        {Layout::explorer, "a.txt", {"b.md"}, {Qt::Key_A}, u"b.md"_s, u"already exists"_s},
        {Layout::explorer, odd, {}, {Qt::Key_Home, Qt::Key_Delete}, {}, u"can’t be shown"_s},
        {Layout::commander, "a.txt", {"b.md"}, {Qt::Key_A}, u"b.md"_s, u"already exists"_s},
        {Layout::commander, odd, {}, {Qt::Key_Home, Qt::Key_Delete}, {}, u"can’t be shown"_s},
        {Layout::dos, "a.txt", {"b.md"}, {Qt::Key_A}, u"b.md"_s, u"already exists"_s},
        {Layout::dos, odd, {}, {Qt::Key_Home, Qt::Key_Delete}, {}, u"can’t be shown"_s},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(layoutName(c.layout));
        SCOPED_TRACE(c.name.toHex().toStdString());
        const QString place = u"r%1"_s.arg(++number);
        const QString shown = QFile::decodeName(c.name);
        useLayout(c.layout);
        ASSERT_NO_FATAL_FAILURE(show(place, QList<QByteArray>{c.name} + c.others));
        ASSERT_NO_FATAL_FAILURE(focusKeys(c.layout));
        alerts.alerts.clear();

        if (c.layout == Layout::explorer) {
            for (const FileItem& item : pane().items())
                if (item.name == shown)
                    pane().setSelection({item.url});
            ASSERT_EQ(pane().selection().size(), 1);
        } else {
            for (int i = 0; i < 4 && cursorName(c.layout) != shown; ++i)
                press(Qt::Key_Down);
            ASSERT_EQ(cursorName(c.layout), shown);
        }
        press(renameKey(c.layout), renameModifiers(c.layout));
        VOREL_WAIT_UNTIL(focusedField() != nullptr && focusedField()->text() == shown);
        QTest::qWait(50); // the field selects the name a turn after it opens
        for (Qt::Key key : c.keys)
            press(key, key == Qt::Key_A ? Qt::ControlModifier : Qt::NoModifier);
        QTest::keyClicks(focusedField(), c.typed);
        press(Qt::Key_Return);

        if (c.layout == Layout::dos) {
            VOREL_WAIT_UNTIL(dos()->screen()->message().has_value());
            EXPECT_TRUE(dos()->screen()->message()->contains(c.refusal)) << dos()->screen()->message()->toStdString();
        } else {
            VOREL_WAIT_UNTIL(!alerts.alerts.isEmpty());
            EXPECT_TRUE(alerts.alerts.first().contains(c.refusal)) << alerts.alerts.first().toStdString();
        }
        QTest::qWait(100);
        VOREL_WAIT_UNTIL(!pane().isLoading());
        QStringList kept{shown};
        for (const QByteArray& other : c.others)
            kept << QFile::decodeName(other);
        kept.sort();
        EXPECT_EQ(diskNames(place), kept) << "nothing was renamed";
        EXPECT_EQ(shownNames(c.layout), diskNames(place));
    }
}

// A folder of one file, nothing selected: the key that moves to its row
// makes it the row that Return opens, Delete moves to the Trash, the rename
// key names and Space previews.
TEST_F(RowsAndCursorKeysTest, TheRowTheKeysMoveToIsTheOneTheirCommandsActOn)
{
    enum class Command { open, trash, rename, quickLook };
    struct Case {
        Layout layout;
        Qt::Key move;
        Command command;
    };
    QList<Case> cases;
    for (Qt::Key move : {Qt::Key_Down, Qt::Key_Home})
        for (Command command : {Command::open, Command::trash, Command::rename, Command::quickLook})
            cases.append({Layout::explorer, move, command});
    // Home goes to the parent folder's row there; Space marks.
    for (Layout layout : {Layout::commander, Layout::dos})
        for (Command command : {Command::open, Command::trash, Command::rename})
            cases.append({layout, Qt::Key_Down, command});

    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(layoutName(c.layout));
        SCOPED_TRACE(c.move == Qt::Key_Down ? "Down" : "Home");
        SCOPED_TRACE(int(c.command));
        const QString place = u"k%1"_s.arg(++number);
        useLayout(c.layout);
        ASSERT_NO_FATAL_FAILURE(show(place, {"only.txt"}));
        ASSERT_NO_FATAL_FAILURE(focusKeys(c.layout));
        ASSERT_TRUE(pane().selection().isEmpty());
        launched.clear();
        alerts.alerts.clear();
        const QUrl file = url(place + u"/only.txt"_s);

        press(c.move);
        switch (c.command) {
        case Command::open:
            press(Qt::Key_Return);
            VOREL_WAIT_UNTIL(!launched.isEmpty());
            EXPECT_EQ(launched, QList<QList<QUrl>>{{file}});
            break;
        case Command::trash:
            press(Qt::Key_Delete);
            if (c.layout == Layout::dos) {
                ASSERT_TRUE(dos()->screen()->prompt());
                press(Qt::Key_Y);
            }
            VOREL_WAIT_UNTIL(!QFile::exists(file.toLocalFile()));
            break;
        case Command::rename:
            press(renameKey(c.layout), renameModifiers(c.layout));
            VOREL_WAIT_UNTIL(focusedField() != nullptr);
            EXPECT_EQ(focusedField()->text(), u"only.txt"_s);
            press(Qt::Key_Escape);
            break;
        case Command::quickLook:
            press(Qt::Key_Space);
            VOREL_WAIT_UNTIL(PreviewPanel::sharedExists() && PreviewPanel::shared()->isVisible());
            EXPECT_EQ(PreviewPanel::shared()->currentURL(), file);
            PreviewPanel::shared()->close();
            break;
        }
    }
}

} // namespace
