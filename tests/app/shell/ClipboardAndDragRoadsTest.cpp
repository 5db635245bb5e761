// Files leave an explorer window by the clipboard and by drags, and come
// back by a paste or a drop, with names that are not plain text: a byte that
// is not UTF-8 and a line break. Another program reads the file list as
// "text/uri-list", where each file must be named by its own bytes, never by
// a look-alike; and a list coming back, from this window or from another
// program, must reach exactly the file it names.

#include "app/commander/CommanderPanel.h"
#include "app/commander/CommanderRowList.h"
#include "app/filelist/ColumnBrowserView.h"
#include "app/filelist/FileIconGridView.h"
#include "app/platform/Pasteboard.h"
#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"

#include "tests/support/AgreeingFileAlerts.h"
#include "tests/support/DragOut.h"
#include "tests/support/ExplorerWindow.h"
#include "tests/support/ShownBytes.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TreeCompare.h"
#include "tests/support/WaitUntil.h"

#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Each case starts from the same scene: a split window whose pane 0 lists the folder `from` with
// the two awkward names in it. Paths stay QByteArray throughout and turn into a QUrl only through
// LocalURL, so the raw bytes can be compared at the end. A case uses pane 0 as the source and,
// where something comes back, pane 1 as the target.
class ClipboardAndDragRoadsTest : public ExplorerWindowTest {
protected:
    void SetUp() override
    {
        FreshAppState::preferences();
        makeRoot(u"handover"_s);
        from = FileOps::encodePath(root) + "/from";
        ASSERT_EQ(::mkdir(from.constData(), 0755), 0);
        // Each file holds its own name after "kept ", so reading a copy's content later tells
        // which of the two files was really copied.
        for (const QByteArray& name : names)
            TestFiles::writeFile(from + '/' + name, "kept " + name);
        answerFileCommands(alerts);
        // A fatal failure inside openWindow() returns only from that call; the macro ends SetUp
        // too, before the lines below use the window.
        ASSERT_NO_FATAL_FAILURE(openWindow());
        model().setSplitMode(SplitMode::horizontal);
        show(0, from);
    }
    // The cases change the layout and the view mode, which the process keeps.
    void TearDown() override
    {
        ExplorerWindowTest::TearDown();
        FreshAppState::preferences();
    }

    // The pane lists the folder in its list.
    void show(int index, const QByteArray& folder)
    {
        const QUrl url = LocalURL::fromPath(folder);
        pane(index).setViewMode(FileViewMode::details);
        pane(index).navigate(url, QSet<QString>());
        // Both conditions count: the pane must have taken the new address and also have finished
        // reading it, because item() looks only at rows already listed.
        VOREL_WAIT_UNTIL(pane(index).url() == url && !pane(index).isLoading());
    }
    // The listed item of that name in pane 0.
    FileItem item(const QByteArray& name)
    {
        // The match is on the path's bytes, not on a displayed name. When nothing matches, the
        // failure is non-fatal and the caller goes on with an empty item.
        for (const FileItem& candidate : pane(0).items())
            if (LocalURL::path(candidate.url) == from + '/' + name)
                return candidate;
        ADD_FAILURE() << "not listed: " << shownBytes(name);
        return {};
    }
    void focus(QWidget* widget)
    {
        // A widget reports hasFocus() only inside the active window, so the window is activated
        // before the focus is set and waited for.
        QApplication::setActiveWindow(window->window());
        widget->setFocus(Qt::MouseFocusReason);
        VOREL_WAIT_UNTIL(widget->hasFocus());
    }
    // The visible list of the pane, once the pane shows it; none when it never does.
    FileTableView* shownList(int index)
    {
        // Asks for the visible body again on every poll, since a change of view mode or layout can
        // alter which body is shown.
        const auto shown = [&] {
            return visibleBody(index) && visibleBody(index)->table() && visibleBody(index)->table()->isVisible();
        };
        // Fatal gtest assertions need a function returning void. This one returns a pointer, so it
        // records a plain failure and gives null, which the callers turn into a fatal one with
        // ASSERT_NE.
        if (!QTest::qWaitFor(shown, vorelWaitMilliseconds(10000))) {
            ADD_FAILURE() << "pane " << index << " shows no list";
            return nullptr;
        }
        return visibleBody(index)->table();
    }
    // Selects the item in pane 0's list and presses the key there.
    void pressOn(const QByteArray& name, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        // An earlier road may have left the pane in icons or columns, where there is no list to
        // press the key in.
        pane(0).setViewMode(FileViewMode::details);
        FileTableView* list = shownList(0);
        ASSERT_NE(list, nullptr);
        pane(0).setSelection({item(name).url});
        focus(list);
        press(key, modifiers);
    }
    CommanderPanel* commanderPanel()
    {
        // Gives null until a visible panel for pane 0 exists, so callers can poll it while the
        // layout is changing.
        for (CommanderPanel* candidate : window->window()->findChildren<CommanderPanel*>())
            if (candidate->paneIndex() == 0 && candidate->isVisible())
                return candidate;
        return nullptr;
    }

    // In the first name the hex escape ends at 'n', which is no hex digit, so the byte 0xFF is
    // followed by "name.txt".
    const QList<QByteArray> names{"bad\xffname.txt", "line\nbreak.txt"};
    QByteArray from;
    AgreeingFileAlerts alerts;
};

// What the clipboard or a drag carries out: the list another program reads,
// and the files this program reads back from the same data.
struct Carried {
    QByteArray uriList;
    QList<QUrl> files;
};
Carried carriedBy(const QMimeData& data)
{
    // Both members are values of their own, so the result can still be compared once the clipboard
    // or the drag has let go of its data.
    return {data.data(u"text/uri-list"_s), Pasteboard::localFileURLs(&data)};
}

// Six roads run with each of the two names, twelve rounds in all. Every round is checked twice:
// the raw list as another program would read it, and the URLs this program makes of the same data.
TEST_F(ClipboardAndDragRoadsTest, CopiesAndDragsNameEachFileByItsOwnBytes)
{
    // Each road hands the item of that name out and tells what it carried.
    struct Road {
        const char* name;
        // `carried` starts empty and is filled only when data was handed out, which keeps "nothing
        // came" apart from "an empty list came".
        std::function<void(const QByteArray& name, std::optional<Carried>& carried)> go;
    };
    const auto clipboard = [this](Qt::Key key) {
        // The key is captured by value because the returned function runs long after the outer
        // call has ended.
        return [this, key](const QByteArray& name, std::optional<Carried>& carried) {
            // Without clearing, a key press that copies nothing would leave the previous round's
            // list to be read as this round's result.
            QGuiApplication::clipboard()->clear();
            pressOn(name, key, Qt::ControlModifier);
            if (const QMimeData* data = QGuiApplication::clipboard()->mimeData(); data && data->hasUrls())
                carried = carriedBy(*data);
        };
    };
    // Here `from` is the widget the drag starts on and hides the fixture's folder of the same
    // name.
    const auto drag = [](QWidget* from, QPoint at, std::optional<Carried>& carried) {
        dragOut(from, at, [&](const QMimeData& data) { carried = carriedBy(data); });
    };
    const QList<Road> roads{
        {"Ctrl+C in the list", clipboard(Qt::Key_C)},
        {"Ctrl+X in the list", clipboard(Qt::Key_X)},
        {"a drag from the list",
         [&](const QByteArray& name, std::optional<Carried>& carried) {
             pane(0).setViewMode(FileViewMode::details);
             FileTableView* list = shownList(0);
             ASSERT_NE(list, nullptr);
             const std::optional<int> row = list->coordinator()->rowOf(item(name).url);
             // The row is dereferenced just below, so a missing one has to end the road here.
             ASSERT_TRUE(row.has_value());
             drag(list->viewport(), list->nameTextRect(*row).center(), carried);
         }},
        {"a drag from the icons",
         [&](const QByteArray& name, std::optional<Carried>& carried) {
             pane(0).setViewMode(FileViewMode::icons);
             VOREL_WAIT_UNTIL(visibleBody(0) && visibleBody(0)->grid() && visibleBody(0)->grid()->isVisible());
             FileIconGridView* grid = visibleBody(0)->grid();
             const QUrl url = item(name).url;
             // The position in the pane's items serves as the grid's index. If no item matches, no
             // drag starts, `carried` stays empty and the loop below reports it.
             for (int index = 0; index < pane(0).items().size(); ++index)
                 if (pane(0).items().at(index).url == url) {
                     // Scrolled first, so that the rectangle asked for next lies inside the
                     // viewport where the mouse is pressed.
                     grid->scrollToIndex(index);
                     drag(grid->viewport(), grid->cellRect(index).center().toPoint(), carried);
                 }
         }},
        {"a drag from the columns",
         [&](const QByteArray& name, std::optional<Carried>& carried) {
             pane(0).setViewMode(FileViewMode::columns);
             // Finds the current column only once it is visible and has rows; null means "not
             // yet", which lets the wait below poll it.
             const auto current = [this]() -> ColumnBrowserColumn* {
                 ColumnBrowserView* browser = visibleBody(0) ? visibleBody(0)->browser() : nullptr;
                 if (browser && browser->isVisible())
                     for (ColumnBrowserColumn* column : browser->columns())
                         if (column->isCurrent() && column->isVisible() && !column->rows().isEmpty())
                             return column;
                 return nullptr;
             };
             VOREL_WAIT_UNTIL(current() != nullptr);
             ColumnBrowserColumn* column = current();
             const QUrl url = item(name).url;
             for (qsizetype row = 0; row < column->rows().size(); ++row)
                 if (column->rows().at(row).url == url)
                     drag(column->viewport(), column->rowRect(int(row)).center(), carried);
         }},
        // Last: the window turns to the two-panel layout.
        {"a drag from the commander",
         [&](const QByteArray& name, std::optional<Carried>& carried) {
             // The second name finds the commander already on, so the layout is set only in the
             // first round.
             if (RuduzovaPreferences::shared().layout() != RuduzovaLayout::commander)
                 RuduzovaPreferences::shared().setLayout(RuduzovaLayout::commander);
             const QUrl url = item(name).url;
             // The panel can exist before it lists the file. Waiting for the row as well makes the
             // dereference of rowIndex() below valid.
             VOREL_WAIT_UNTIL(commanderPanel() && commanderPanel()->rowIndex(url).has_value());
             CommanderPanel* panel = commanderPanel();
             panel->setCursor(url);
             drag(panel->list()->viewport(), panel->list()->rowRect(*panel->rowIndex(url)).center(), carried);
         }},
    };

    for (const Road& road : roads) {
        for (const QByteArray& name : names) {
            SCOPED_TRACE(std::string(road.name) + ": " + shownBytes(name));
            const QByteArray path = from + '/' + name;
            std::optional<Carried> carried;
            road.go(name, carried);
            // An ASSERT inside a road returns only from its lambda, so the test has to look for
            // the fatal failure itself.
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_TRUE(carried.has_value()) << "nothing was handed out";
            // The whole list is compared: one URI and one CRLF, so a second entry or a missing
            // line end fails too. shownBytes() keeps the odd bytes readable in the message.
            EXPECT_EQ(shownBytes(carried->uriList), shownBytes(LocalURL::uriOfPath(path) + "\r\n"));
            EXPECT_EQ(carried->files, QList<QUrl>{LocalURL::fromPath(path)}) << "read back here";
        }
    }
    EXPECT_EQ(beeps, 0);
}

// Three roads with two names make six rounds, each with a new target folder, into1 to into6. The
// road only starts the transfer; the loop then waits for the file on disk and checks its name, its
// content and that the source is still there.
TEST_F(ClipboardAndDragRoadsTest, APasteOrADropReachesTheFileTheListNames)
{
    // Each road brings the file at that path into pane 1's folder.
    struct Road {
        const char* name;
        std::function<void(const QByteArray& path)> go;
    };
    // A file list as another program writes it.
    const auto outsideList = [](const QByteArray& path) {
        // The caller gets ownership: the clipboard takes it over in setMimeData(), while the drop
        // road holds it in a unique_ptr.
        auto* data = new QMimeData;
        data->setData(u"text/uri-list"_s, LocalURL::uriOfPath(path) + "\r\n");
        return data;
    };
    const auto pasteInOtherPane = [this] {
        FileTableView* list = shownList(1);
        ASSERT_NE(list, nullptr);
        // The paste goes to whichever pane has the keyboard, and after a copy that is still pane
        // 0.
        focus(list);
        press(Qt::Key_V, Qt::ControlModifier);
    };
    const QList<Road> roads{
        {"Ctrl+C here, Ctrl+V in the other pane",
         [&](const QByteArray& path) {
             // Cuts the folder and its slash off again: with from = "/r/from", seven bytes, mid(8)
             // of "/r/from/line\nbreak.txt" gives "line\nbreak.txt".
             pressOn(path.mid(from.size() + 1), Qt::Key_C, Qt::ControlModifier);
             pasteInOtherPane();
         }},
        {"Ctrl+V of another program's copy",
         [&](const QByteArray& path) {
             QGuiApplication::clipboard()->setMimeData(outsideList(path));
             pasteInOtherPane();
         }},
        {"a drop from another program",
         [&](const QByteArray& path) {
             // The three events only point at the data, so it has to outlive the last sendEvent().
             const std::unique_ptr<QMimeData> data(outsideList(path));
             FileTableView* list = shownList(1);
             ASSERT_NE(list, nullptr);
             QWidget* target = list->viewport();
             // Pane 1 shows a folder just created and still empty, so the middle of its list is no
             // item's row.
             const QPoint at = target->rect().center();
             // Copy and move are both offered and Control is held to ask for the copy; the check
             // that the source still exists depends on this.
             const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
             QDragEnterEvent enter(at, actions, data.get(), Qt::LeftButton, Qt::ControlModifier);
             QApplication::sendEvent(target, &enter);
             QDragMoveEvent move(at, actions, data.get(), Qt::LeftButton, Qt::ControlModifier);
             QApplication::sendEvent(target, &move);
             // A real drag delivers a drop only where the last move was accepted, so the drop
             // event is not sent otherwise.
             ASSERT_TRUE(move.isAccepted()) << "the drop is taken";
             QDropEvent drop(at, actions, data.get(), Qt::LeftButton, Qt::ControlModifier);
             QApplication::sendEvent(target, &drop);
         }},
    };

    int number = 0;
    for (const Road& road : roads) {
        for (const QByteArray& name : names) {
            SCOPED_TRACE(std::string(road.name) + ": " + shownBytes(name));
            // A new folder each round means that whatever turns up in it came from this road and
            // this name.
            const QByteArray into = FileOps::encodePath(root) + "/into" + QByteArray::number(++number);
            ASSERT_EQ(::mkdir(into.constData(), 0755), 0);
            show(1, into);
            road.go(from + '/' + name);
            ASSERT_FALSE(HasFatalFailure());
            // The copy writes under a hidden staging name and renames it
            // into place when it is whole.
            const auto arrived = [&] {
                // Looks at the disk rather than the pane. An empty folder means the copy has not
                // begun, and a ".vorel-" name means it is still being written.
                const QList<QByteArray> now = TreeCompare::names(into);
                return !now.isEmpty() && std::none_of(now.begin(), now.end(), [](const QByteArray& n) {
                    return n.startsWith(".vorel-");
                });
            };
            VOREL_WAIT_UNTIL(arrived());
            // Tasks still running in the global pool end before the folder is read again for the
            // exact comparison.
            QThreadPool::globalInstance()->waitForDone();
            QList<QByteArray> shown;
            for (const QByteArray& arrived : TreeCompare::names(into))
                shown.append(QByteArray::fromStdString(shownBytes(arrived)));
            // Comparing whole lists also catches an additional file beside the right one, such as
            // a look-alike name.
            EXPECT_EQ(shown, QList<QByteArray>{QByteArray::fromStdString(shownBytes(name))});
            EXPECT_EQ(TreeCompare::contents(into + '/' + name), "kept " + name);
            EXPECT_TRUE(TestFiles::exists(from + '/' + name)) << "copied, not moved";
        }
    }
    EXPECT_EQ(beeps, 0);
    EXPECT_TRUE(alerts.alerts.isEmpty()) << alerts.alerts.join(u" | "_s).toStdString();
}

} // namespace
