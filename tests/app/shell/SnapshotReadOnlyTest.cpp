// Backup snapshots are read-only in an explorer window: the window made by
// the coordinator with its menu bar, a pane inside a real snapshot folder (or
// on the folders holding it), and the keys a user presses there. Every key
// that would change the snapshot, or remove a folder that holds it, beeps,
// changes nothing on disk and the pane's status bar says why; copying out
// still copies. Drops follow the same rule.

#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/filelist/ColumnBrowserView.h"
#include "app/filelist/FileDrop.h"
#include "app/filelist/FileIconGridView.h"
#include "app/filelist/FileTableView.h"
#include "app/filelist/KeyCatcher.h"
#include "app/fileops/FileAlertPresenter.h"
#include "app/fileops/FileUndo.h"
#include "app/platform/SystemBeep.h"
#include "app/quickbar/DefaultPrograms.h"
#include "app/shell/AppCoordinator.h"
#include "app/window/PaneStatusBar.h"
#include "app/window/PaneView.h"
#include "app/window/RuduzovaWindowController.h"
#include "core/backup/BackupEngine.h"
#include "core/backup/BackupLayout.h"
#include "core/platform/AppPaths.h"

#include "tests/support/AgreeingFileAlerts.h"
#include "tests/support/ExplorerWindow.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The full text of the note. The tests compare it with the label's text, while the drawn text may
// be a shorter form.
const QString snapshotNote = u"Read-only: backup snapshots cannot be changed"_s;

// Builds one backup snapshot on disk and opens a split window on it. Pane 0 is moved around the
// snapshot by the tests, and pane 1 stays on the "outside" folder as the place to copy to. A
// picture of the disk taken before the window opens is what later states are compared with.
class SnapshotReadOnlyTest : public ExplorerWindowTest {
protected:
    void SetUp() override
    {
        makeRoot(u"snapshots"_s);
        // A finished snapshot as a run leaves it: a manifest, a source folder,
        // read-only files.
        taskFolder = root + u"/disk/Vorel Backups/Documents"_s;
        // The snapshot is a dated folder inside the task folder, which itself lies in "Vorel
        // Backups". Selecting a different level of this chain gives the cases for file, snapshot,
        // task and backup folder.
        snapshot = taskFolder + u"/2024-03-04 050607"_s;
        ASSERT_TRUE(QDir().mkpath(snapshot + u"/Documents/inner"_s));
        write(snapshot + u"/Documents/a.txt"_s, "alpha");
        SnapshotInfo info{};
        info.started = info.finished = QDateTime::currentDateTimeUtc();
        // The key matches the "Documents" folder made inside the snapshot; the value is the source
        // path it stands for.
        info.sources.insert(u"Documents"_s, root + u"/Documents"_s);
        ASSERT_TRUE(BackupEngine::writeManifest(info, QUrl::fromLocalFile(snapshot)));
        // Permissions are taken away only after the contents are written, since the file could not
        // be opened for writing afterwards.
        ASSERT_TRUE(QFile::setPermissions(snapshot + u"/Documents/a.txt"_s, QFile::ReadOwner | QFile::ReadGroup));
        ASSERT_TRUE(QDir().mkpath(root + u"/outside"_s));
        write(root + u"/outside/b.txt"_s, "beta");
        // Taken once the layout is complete and before any window exists, so whatever the window
        // does to the backup shows up as a difference.
        before = tree();

        answerFileCommands(alerts);
        // A fatal assertion inside openWindow() only leaves that function. The wrapper makes SetUp
        // stop too, so the lines below do not use a window that failed to open.
        ASSERT_NO_FATAL_FAILURE(openWindow());
        window->model().setSplitMode(SplitMode::horizontal);
        // Pane 1 is the other pane for F6 and the paste target at the end of the key test.
        show(1, root + u"/outside"_s);
    }

    static void write(const QString& path, const QByteArray& data)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    // Every path below the destination, with each file's bytes.
    QMap<QString, QByteArray> tree() const
    {
        // Only "disk" is walked, so files copied to "outside" do not disturb the comparison. Keys
        // are full paths, which makes an added, removed or renamed entry show up even when no
        // file's bytes differ.
        QMap<QString, QByteArray> found;
        QDirIterator it(root + u"/disk"_s, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            // Folders are stored with empty bytes, so a new empty folder still adds a key. The
            // isFile() test comes first and keeps open() from being tried on a folder.
            found.insert(path, it.fileInfo().isFile() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        }
        return found;
    }

    // Puts a pane in details mode and waits until its listing has arrived. The wait also asks for
    // at least one item, so it can only be used on folders that show something; an empty one would
    // never satisfy it.
    void show(int index, const QString& folder)
    {
        pane(index).setViewMode(FileViewMode::details);
        pane(index).navigate(QUrl::fromLocalFile(folder), QSet<QString>());
        VOREL_WAIT_UNTIL(pane(index).url() == QUrl::fromLocalFile(folder) && !pane(index).isLoading()
                         && !pane(index).items().isEmpty());
    }
    // Gives the pane's table the keyboard focus, so that the next press() acts on that pane. It
    // needs a view that has a table, which show() provides by choosing details mode.
    void focusList(int index)
    {
        VOREL_WAIT_UNTIL(visibleBody(index) != nullptr && visibleBody(index)->table() != nullptr);
        QWidget* table = visibleBody(index)->table();
        // A widget only reports focus while its window is the active one, so the window is
        // activated before setFocus().
        QApplication::setActiveWindow(window->window());
        table->setFocus(Qt::MouseFocusReason);
        VOREL_WAIT_UNTIL(table->hasFocus());
    }
    // Null while the pane has no visible body, so the key test asserts on it before reading the
    // label.
    QLabel* readOnlyNote(int index)
    {
        return visibleBody(index) ? visibleBody(index)->statusBar()->readOnlyLabel() : nullptr;
    }

    QString taskFolder;
    QString snapshot;
    // The result of tree() at the end of SetUp; the tests only read it.
    QMap<QString, QByteArray> before;
    AgreeingFileAlerts alerts;
};

// Runs each key against a selection in pane 0, waits for the beep, and then checks the disk,
// alerts, focus, clipboard and status bar. After the loop the same window is used to show that
// copying out works while moving out is refused.
TEST_F(SnapshotReadOnlyTest, KeysThatWouldChangeASnapshotChangeNothingAndTheStatusBarSaysWhy)
{
    // Where the pane stands and what it selects there.
    enum class On { file, twoFiles, snapshotFolder, taskFolder, backupRoot };
    // One key press: name labels a failure through SCOPED_TRACE, and on decides both the folder
    // shown and the selection.
    struct Case {
        const char* name;
        On on;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    const QList<Case> cases{
        {"Delete on a file", On::file, Qt::Key_Delete, Qt::NoModifier},
        {"Shift+Delete on a file", On::file, Qt::Key_Delete, Qt::ShiftModifier},
        {"F2 on a file", On::file, Qt::Key_F2, Qt::NoModifier},
        {"Shift+F2 on two items", On::twoFiles, Qt::Key_F2, Qt::ShiftModifier},
        {"Ctrl+X on a file", On::file, Qt::Key_X, Qt::ControlModifier},
        {"Ctrl+V into the snapshot", On::file, Qt::Key_V, Qt::ControlModifier},
        {"Ctrl+Alt+V into the snapshot", On::file, Qt::Key_V, Qt::ControlModifier | Qt::AltModifier},
        {"F7 in the snapshot", On::file, Qt::Key_F7, Qt::NoModifier},
        {"F6 to the other pane", On::file, Qt::Key_F6, Qt::NoModifier},
        {"Delete on the snapshot folder", On::snapshotFolder, Qt::Key_Delete, Qt::NoModifier},
        {"Shift+Delete on the snapshot folder", On::snapshotFolder, Qt::Key_Delete, Qt::ShiftModifier},
        {"F2 on the snapshot folder", On::snapshotFolder, Qt::Key_F2, Qt::NoModifier},
        {"Ctrl+X on the snapshot folder", On::snapshotFolder, Qt::Key_X, Qt::ControlModifier},
        {"Delete on the task folder", On::taskFolder, Qt::Key_Delete, Qt::NoModifier},
        {"Shift+Delete on the task folder", On::taskFolder, Qt::Key_Delete, Qt::ShiftModifier},
        {"F2 on the task folder", On::taskFolder, Qt::Key_F2, Qt::NoModifier},
        {"F6 with the task folder", On::taskFolder, Qt::Key_F6, Qt::NoModifier},
        {"Delete on the backup folder", On::backupRoot, Qt::Key_Delete, Qt::NoModifier},
        {"Ctrl+X on the backup folder", On::backupRoot, Qt::Key_X, Qt::ControlModifier},
    };
    const QString backups = root + u"/disk/Vorel Backups"_s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pane shows the parent of what is selected. For On::taskFolder it stands in "Vorel
        // Backups" and selects "Documents"; for On::backupRoot it stands in "disk" and selects
        // "Vorel Backups". The file cases fall through to the snapshot's own "Documents".
        const QString folder = c.on == On::snapshotFolder ? taskFolder
                               : c.on == On::taskFolder   ? backups
                               : c.on == On::backupRoot   ? root + u"/disk"_s
                                                          : snapshot + u"/Documents"_s;
        QSet<QUrl> selected{QUrl::fromLocalFile(c.on == On::snapshotFolder ? snapshot
                                                : c.on == On::taskFolder   ? taskFolder
                                                : c.on == On::backupRoot   ? backups
                                                                           : snapshot + u"/Documents/a.txt"_s)};
        // The fallback above has already put a.txt in the set, so adding the inner folder makes
        // two selected items.
        if (c.on == On::twoFiles)
            selected.insert(QUrl::fromLocalFile(snapshot + u"/Documents/inner"_s));
        show(0, folder);
        focusList(0);
        pane(0).setSelection(selected);
        // What a paste would bring: a file from outside, as copied.
        auto* data = new QMimeData;
        // Refilled for each case, because a cut that got through would replace these URLs with the
        // selected ones. The clipboard takes ownership of the data, so nothing deletes it here.
        data->setUrls({QUrl::fromLocalFile(root + u"/outside/b.txt"_s)});
        QGuiApplication::clipboard()->setMimeData(data);
        alerts.asked.clear();
        alerts.alerts.clear();
        // The counter keeps growing over the cases, so each one waits for a rise above its own
        // starting value.
        const int beeped = beeps;

        press(c.key, c.modifiers);
        VOREL_WAIT_UNTIL(beeps > beeped);
        // The beep alone does not show that nothing else was started. Work on the thread pool is
        // allowed to finish and its queued results are delivered before the disk is compared, so a
        // late change would still be caught.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();

        EXPECT_EQ(tree(), before) << "nothing in the snapshot changed";
        EXPECT_TRUE(alerts.asked.isEmpty() && alerts.alerts.isEmpty())
            << (alerts.asked + alerts.alerts).join(u" | "_s).toStdString();
        // A rename begun in place would have moved the focus from the table to a line edit.
        EXPECT_EQ(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr) << "no name field opened";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no sheet opened";
        EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls(),
                  QList<QUrl>{QUrl::fromLocalFile(root + u"/outside/b.txt"_s)})
            << "nothing was cut";
        ASSERT_NE(readOnlyNote(0), nullptr);
        EXPECT_TRUE(readOnlyNote(0)->isVisibleTo(visibleBody(0)));
        // The label keeps the full sentence even when the pane is too narrow to draw it, so text
        // and drawn text are checked separately.
        EXPECT_EQ(readOnlyNote(0)->text(), snapshotNote);
        // Drawn in a pane of the split window: the note or its short form, never a stub of it.
        const QString drawn = PaneStatusBar::shownText(readOnlyNote(0));
        EXPECT_TRUE(drawn == snapshotNote || drawn == u"Read-only"_s) << drawn.toStdString();
        // tree() does not cover "outside", so this separately shows that the refused move-paste
        // left its source in place.
        EXPECT_TRUE(QFile::exists(root + u"/outside/b.txt"_s));
    }

    // Copying out stays: Ctrl+C in the snapshot, Ctrl+V in the other pane.
    show(0, snapshot + u"/Documents"_s);
    focusList(0);
    pane(0).setSelection({QUrl::fromLocalFile(snapshot + u"/Documents/a.txt"_s)});
    press(Qt::Key_C, Qt::ControlModifier);
    // The last case left b.txt on the clipboard, so finding a.txt here proves that the copy went
    // through.
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls(),
              QList<QUrl>{QUrl::fromLocalFile(snapshot + u"/Documents/a.txt"_s)});
    focusList(1);
    // Pasting those as a move would take them out of the snapshot.
    const int beeped = beeps;
    // Pane 1 is not in a snapshot, yet the move is refused because of where the clipboard's file
    // lies, and the note appears in the pane that was asked to paste.
    press(Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
    VOREL_WAIT_UNTIL(beeps > beeped);
    EXPECT_EQ(readOnlyNote(1)->text(), snapshotNote);
    // The clipboard still holds a.txt after the refusal, so the plain paste copies it. The tree
    // comparison below then shows that the original stayed in the snapshot.
    press(Qt::Key_V, Qt::ControlModifier);
    VOREL_WAIT_UNTIL(QFile::exists(root + u"/outside/a.txt"_s));
    EXPECT_EQ(tree(), before);
    // Away from the snapshot the note goes with the next listing.
    VOREL_WAIT_UNTIL(readOnlyNote(1)->isHidden());
}

// Asks the drop rules directly, without dragging anything: first which transfer a drop would be,
// then whether that transfer is accepted at the target.
TEST_F(SnapshotReadOnlyTest, DropsCopyOutOfASnapshotAndNeverGoIntoOne)
{
    const QUrl file = QUrl::fromLocalFile(snapshot + u"/Documents/a.txt"_s);
    const QUrl outside = QUrl::fromLocalFile(root + u"/outside"_s);
    const QUrl outsideFile = QUrl::fromLocalFile(root + u"/outside/b.txt"_s);
    const struct {
        const char* name;
        QList<QUrl> sources;
        QUrl into;
        Qt::KeyboardModifiers modifiers;
        std::optional<TransferKind> kind; // none: refused
    } cases[] = {
        {"out of a snapshot, same volume", {file}, outside, Qt::NoModifier, TransferKind::copy},
        {"out of a snapshot with Shift", {file}, outside, Qt::ShiftModifier, TransferKind::copy},
        {"the snapshot folder out", {QUrl::fromLocalFile(snapshot)}, outside, Qt::ShiftModifier, TransferKind::copy},
        {"into a snapshot's folder", {outsideFile}, QUrl::fromLocalFile(snapshot + u"/Documents/inner"_s),
         Qt::NoModifier, std::nullopt},
        {"onto the snapshot folder", {outsideFile}, QUrl::fromLocalFile(snapshot), Qt::ControlModifier,
         std::nullopt},
        {"into the task folder", {outsideFile}, QUrl::fromLocalFile(taskFolder), Qt::NoModifier, TransferKind::move},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The kind has to be worked out first, since canDrop() is told whether the drop is a move.
        // With Shift, a.txt from the snapshot gives copy, so canDrop() is asked about a copy and
        // accepts it. For b.txt into the task folder the kind is move, and that is accepted as
        // well.
        const TransferKind kind = FileDrop::transferKind(c.sources, c.into, true, c.modifiers);
        const bool accepted = FileDrop::canDrop(c.sources, c.into, kind == TransferKind::move);
        // transferKind() gives a kind even for a drop that is then refused, so a refusal is turned
        // into nullopt before comparing with the expected value.
        EXPECT_EQ(accepted ? std::optional<TransferKind>(kind) : std::nullopt, c.kind);
    }
}

} // namespace
