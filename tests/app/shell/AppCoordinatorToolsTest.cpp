/*
 * Runs the coordinator's tool commands and checks which window opens, under which id, and what
 * reaches its content. The content comes from makers registered by tool name in ToolViews, so a
 * test can register one that records its request and returns a plain label, and then look up the
 * window by id in ToolWindows. Alerts, the workspace name prompt and the file chooser are
 * callbacks that the tests answer. Makers, tool windows and the shelf, workspace and sync lists
 * are shared by the process, so what a test registers or opens has to be undone by it or by
 * TearDown.
 */
#include "app/shell/AppCoordinator.h"
#include "app/shell/AppMenuBar.h"
#include "app/activity/ActivityWindowView.h"
#include "app/backup/views/BackupView.h"
#include "app/sync/FolderSync.h"
#include "app/sync/SyncEditor.h"
#include "app/sync/views/FolderSyncView.h"
#include "tests/support/FreshAppState.h"
#include "tests/support/WaitUntil.h"

#include "tests/support/TestHome.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaTool.h"
#include "app/explorer/WorkspaceLibrary.h"
#include "app/explorer/FileOperationsController.h"
#include "core/platform/AppPaths.h"
#include "app/platform/SystemBeep.h"
#include "core/platform/UserDefaults.h"
#include "app/shelf/ShelfModel.h"
#include "app/shelf/ShelfPanel.h"
#include "app/shelf/ShelfView.h"
#include "app/platform/ToolViews.h"
#include "app/platform/ToolWindows.h"
#include "app/window/RuduzovaWindowController.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Records the transfers the coordinator hands to a window.
class RecordingFileOperations final : public FileOperationsController {
public:
    struct Call {
        QList<QUrl> sources;
        TransferKind kind;
        QUrl to;
        bool confirm;
    };
    // Only takes notes and does not call the base class, so nothing is moved and a test may name
    // files that do not exist.
    void transfer(const QList<QUrl>& sources, TransferKind kind, const QUrl& to, bool confirm) override
    {
        calls.append({sources, kind, to, confirm});
    }
    QList<Call> calls;
};

// No test here calls start(), so no session is restored, and a test that needs an explorer window
// makes one itself.
class AppCoordinatorToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(AppPaths::downloads());
        QDir().mkpath(AppPaths::appSupport());
        SystemBeep::setHook([this] { ++beeps; });
        coordinator = std::make_unique<AppCoordinator>();
        // Answers with 0, the first button. A test that needs another choice replaces the
        // callback.
        coordinator->presentAlert = [this](const Alert& alert) {
            alerts.append(alert);
            return 0;
        };
        // Keeps what was proposed and returns typedName as it is at that moment. Without a value
        // it stands for a dismissed prompt.
        coordinator->askWorkspaceName = [this](const QString& proposed) -> std::optional<QString> {
            proposals.append(proposed);
            return typedName;
        };
    }
    // The hook and the makers capture this, so they go first. The coordinator follows before the
    // shared lists are emptied, so that no live coordinator has to deal with the change. Makers
    // for other tools than these three have to be removed by the test that set them.
    void TearDown() override
    {
        SystemBeep::setHook({});
        for (const QString& tool : {u"compare"_s, u"duplicates"_s, u"organize"_s})
            ToolViews::setMaker(tool, {});
        coordinator.reset();
        FreshAppState::windowsClosed();
        FreshAppState::sharedListsEmptied();
    }

    // A maker that records what it was asked for.
    void recordMaker(const QString& tool)
    {
        // Builds a new label per call and adds one entry to requests, so the size of that list
        // tells how often content was made and not merely asked for.
        ToolViews::setMaker(tool, [this](const ToolViews::Request& request, const ToolWindows::CloseAction&) {
            requests.append(request.urls);
            return new QLabel(u"tool"_s);
        });
    }

    std::unique_ptr<AppCoordinator> coordinator;
    QList<Alert> alerts;
    QStringList proposals;
    std::optional<QString> typedName;
    QList<QList<QUrl>> requests;
    int beeps = 0;
};


TEST_F(AppCoordinatorToolsTest, CompareFoldersFromOnePaneSplitsFirstAndOpensOneWindowPerPair)
{
    recordMaker(u"compare"_s);
    RuduzovaWindowController* window = coordinator->makeRuduzovaWindow();
    RuduzovaModel& model = window->model();
    // With one pane there is no second folder to compare, which is what makes the tool split the
    // window first.
    model.setSplitMode(SplitMode::single);

    model.openTool(RuduzovaTool{RuduzovaTool::CompareFolders{}});
    EXPECT_EQ(model.splitMode(), SplitMode::horizontal);
    // Read after the tool has opened, when both panes are on show. The request must carry them in
    // this order, left before right.
    const QUrl left = model.pane(0).active().url(), right = model.pane(1).active().url();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0], (QList<QUrl>{left, right}));
    // The id is made from both folders, so a window belongs to its pair and can be found again by
    // the same pair.
    QWidget* tool = ToolWindows::window(ToolWindows::compareId(left, right));
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->windowTitle(), u"Compare Folders"_s);
    EXPECT_EQ(tool->size(), QSize(860, 560));

    // The second command finds the window by its id. The maker does not run again, so requests
    // stays at one entry.
    model.openTool(RuduzovaTool{RuduzovaTool::CompareFolders{}});
    EXPECT_EQ(requests.size(), 1) << "the same pair comes forward";
}

TEST_F(AppCoordinatorToolsTest, TheBackupWindowShowsTheSharedService)
{
    coordinator->showBackups();
    QWidget* window = ToolWindows::window(u"backups"_s);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), u"Backup"_s);
    EXPECT_EQ(window->size(), QSize(740, 460));
    // The real view is wanted here, not a recorded label. The count of beeps rules out that the
    // command ended as one for a tool without a view.
    EXPECT_NE(window->findChild<BackupView*>(), nullptr);
    EXPECT_EQ(beeps, 0);
    ToolWindows::close(u"backups"_s);
}

TEST_F(AppCoordinatorToolsTest, ToolsWithoutAViewBeep)
{
    RuduzovaWindowController* window = coordinator->makeRuduzovaWindow();
    // No maker is registered for this tool yet, so there is nothing to put into a window and the
    // command beeps.
    window->model().openTool(RuduzovaTool{RuduzovaTool::FindDuplicates{QUrl::fromLocalFile(AppPaths::home())}});
    EXPECT_EQ(beeps, 1);

    recordMaker(u"duplicates"_s);
    // The same command again, now with a maker: the window opens and the count of beeps stays at
    // 1.
    window->model().openTool(RuduzovaTool{RuduzovaTool::FindDuplicates{QUrl::fromLocalFile(AppPaths::home())}});
    EXPECT_EQ(beeps, 1);
    QWidget* duplicates = ToolWindows::window(ToolWindows::duplicatesId(QUrl::fromLocalFile(AppPaths::home())));
    ASSERT_NE(duplicates, nullptr);
    // The title takes just the last part of the folder's path, so a folder /x/Data would give
    // "Duplicates in Data".
    EXPECT_EQ(duplicates->windowTitle(), u"Duplicates in " + QDir(AppPaths::home()).dirName());
}

TEST_F(AppCoordinatorToolsTest, SaveWorkspaceProposesANumberAndReplacesTheSameName)
{
    // Without an explorer window there is nothing to save, so the command beeps and does not even
    // ask for a name.
    coordinator->saveWorkspace();
    EXPECT_EQ(beeps, 1) << "no explorer window";
    EXPECT_TRUE(proposals.isEmpty());

    coordinator->makeRuduzovaWindow();
    // Blanks and tabs around the name are cut off before it is stored, so the workspace is called
    // "Project".
    typedName = u" \tProject\t "_s;
    coordinator->saveWorkspace();
    ASSERT_EQ(proposals.size(), 1);
    EXPECT_EQ(proposals[0], u"Workspace 1"_s);
    WorkspaceLibrary& library = WorkspaceLibrary::shared();
    ASSERT_EQ(library.workspaces().size(), 1);
    EXPECT_EQ(library.workspaces()[0].name, u"Project"_s);
    const QUuid first = library.workspaces()[0].id;

    // The number follows the count of saved workspaces and not their names: one exists, so
    // "Workspace 2" is proposed although none is called "Workspace 1".
    coordinator->saveWorkspace();
    EXPECT_EQ(proposals.last(), u"Workspace 2"_s);
    ASSERT_EQ(library.workspaces().size(), 1) << "the same name replaces";
    // The replacement is a new snapshot with an id of its own, so an id remembered from before no
    // longer finds the workspace.
    EXPECT_NE(library.workspaces()[0].id, first);
    // The file must agree with the list in memory, or the replaced entry would be back after the
    // next load.
    EXPECT_EQ(library.store().load().size(), 1);

    // Two ways of giving no name: a dismissed prompt, and blanks that leave nothing once trimmed.
    // Both end without a save and without an alert.
    for (const std::optional<QString>& nothing : {std::optional<QString>(), std::optional(u" \t"_s)}) {
        typedName = nothing;
        coordinator->saveWorkspace();
        EXPECT_EQ(library.workspaces().size(), 1);
    }
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(AppCoordinatorToolsTest, AStoreThatCannotBeWrittenShowsItsErrorAndKeepsTheList)
{
    // The application's folder is a plain file: nothing can be saved in it.
    QDir(AppPaths::appSupport()).removeRecursively();
    // The folder had to be removed first, since a file cannot be created at a path that a folder
    // occupies.
    QFile blocker(AppPaths::appSupport());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    WorkspaceLibrary& library = WorkspaceLibrary::shared();
    RuduzovaWindowController* window = coordinator->makeRuduzovaWindow();
    const WorkspaceSnapshot kept = window->model().makeSnapshot(u"Kept"_s);
    // Set directly in the library, because saveWorkspace() could not write an entry any more.
    library.setWorkspaces({kept});

    typedName = u"New"_s;
    coordinator->saveWorkspace();
    ASSERT_EQ(alerts.size(), 1);
    // The wording is left open; it is enough that the alert says something.
    EXPECT_FALSE(alerts[0].message.isEmpty());
    // The list must not run ahead of the file: "New" could not be written, so it must not appear
    // in memory either, and the earlier entry has to survive the failure.
    ASSERT_EQ(library.workspaces().size(), 1);
    EXPECT_EQ(library.workspaces()[0].name, u"Kept"_s);
}

TEST_F(AppCoordinatorToolsTest, DrawerTransferTargetsTheFrontWindowsActiveFolder)
{
    const QList<QUrl> files{QUrl::fromLocalFile(AppPaths::home() + u"/a.txt"_s)};
    // Without a window there is no target folder, and the caller learns this from the return
    // value.
    EXPECT_FALSE(coordinator->transferToFrontRuduzova(files, TransferKind::copy));

    RuduzovaWindowController* window = coordinator->makeRuduzovaWindow();
    RuduzovaModel& model = window->model();
    RecordingFileOperations operations;
    model.fileOperations = &operations;
    model.setSplitMode(SplitMode::horizontal);
    // Pane 1 can be made active while two panes are on show. The split is then taken away and the
    // index set once more, so that it names a pane that is no longer visible.
    model.setActivePaneIndex(1);
    model.setSplitMode(SplitMode::single);
    model.setActivePaneIndex(1); // a one-pane window still remembering pane 1

    // The transfer has to go to pane 0, the one folder on show, and the index is put back to 0
    // along the way. Following the remembered index would send the files to a folder the user does
    // not see.
    EXPECT_TRUE(coordinator->transferToFrontRuduzova(files, TransferKind::move));
    ASSERT_EQ(operations.calls.size(), 1);
    EXPECT_EQ(operations.calls[0].to, model.pane(0).active().url());
    EXPECT_EQ(operations.calls[0].kind, TransferKind::move);
    EXPECT_FALSE(operations.calls[0].confirm);
    EXPECT_EQ(model.activePaneIndex(), 0);
}

// End to end: "Add to File Drawer" shows the drawer, a dropped file is
// listed, Move Here moves it into the front window's folder and empties the
// drawer and "shelf.items".
TEST_F(AppCoordinatorToolsTest, TheFileDrawerMovesADroppedFileIntoTheFrontFolder)
{
    const QString source = TestHome::makeScratchFolder(u"drawer-source"_s);
    const QString target = TestHome::makeScratchFolder(u"drawer-target"_s);
    QFile file(source + u"/report.txt"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kept");
    file.close();
    RuduzovaWindowController* window = coordinator->makeRuduzovaWindow();
    window->model().pane(0).active().navigate(QUrl::fromLocalFile(target));

    // The list of items is empty, so the command shows the drawer and adds nothing; the file comes
    // in by the drop below.
    coordinator->openTool(RuduzovaTool{RuduzovaTool::AddToShelf{{}}}, window);
    ASSERT_NE(ShelfPanel::window(), nullptr);
    EXPECT_TRUE(ShelfPanel::window()->isVisible());
    auto* view = ShelfPanel::window()->findChild<ShelfView*>();
    ASSERT_NE(view, nullptr);

    // The events keep a pointer to this object and not a copy, so it has to outlive both of them.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(source + u"/report.txt"_s)});
    // A drop is preceded by a drag entering the widget, so both events are sent, in that order and
    // at the same point, in place of a real drag.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &drop);
    // The shelf may take in the file after the event has returned, so the list is polled before
    // the stored paths are compared.
    ASSERT_TRUE(QTest::qWaitFor([] { return ShelfModel::shared().items().size() == 1; }, vorelWaitMilliseconds(5000)));
    EXPECT_EQ(UserDefaults::standard().stringListValue(u"shelf.items"_s), QStringList{source + u"/report.txt"_s});

    // The button is found by its object name, which therefore has to stay the same as in the view.
    view->findChild<QPushButton*>(u"shelfMoveHere"_s)->click();
    // The drawer is emptied within the click, whereas the move may still be running; hence the
    // plain check here and the wait for the file at its target.
    EXPECT_TRUE(ShelfModel::shared().items().isEmpty());
    EXPECT_EQ(UserDefaults::standard().stringListValue(u"shelf.items"_s), QStringList());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(target + u"/report.txt"_s); }, vorelWaitMilliseconds(10000)));
    EXPECT_FALSE(QFile::exists(source + u"/report.txt"_s));
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(AppCoordinatorToolsTest, WorkspacesWindowOpensOnceOverTheLibrary)
{
    coordinator->showWorkspaces();
    QWidget* window = ToolWindows::window(u"workspaces"_s);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), u"Workspaces"_s);
    EXPECT_EQ(window->size(), QSize(560, 380));
    // The repeated command has to find the first window by its id; the same pointer shows that it
    // was not replaced.
    coordinator->showWorkspaces();
    EXPECT_EQ(ToolWindows::window(u"workspaces"_s), window);
}

TEST_F(AppCoordinatorToolsTest, TextCompareChecksBothFilesAndGuardsUnsavedEdits)
{
    const QUrl left = QUrl::fromLocalFile(AppPaths::home() + u"/left.txt"_s);
    const QUrl right = QUrl::fromLocalFile(AppPaths::home() + u"/right.txt"_s);
    QSet<QUrl> unreadable;
    // Returns no value for a readable file and otherwise the reason, which the coordinator puts
    // into its alert. Like the maker below, it captures locals by reference, so both have to be
    // removed before the test ends.
    ToolViews::setFileCheck(u"textcompare"_s, [&](const QUrl& file) -> std::optional<QString> {
        if (unreadable.contains(file))
            return u"The file could not be read."_s;
        return std::nullopt;
    });
    // A model with one unsaved edit whose save succeeds only when allowed.
    bool dirty = true, saveWorks = false;
    int saves = 0, built = 0;
    ToolViews::setMaker(u"textcompare"_s, [&](const ToolViews::Request& request, const ToolWindows::CloseAction&) {
        ++built;
        // The maker fills in the callbacks through which the window later learns, on closing,
        // whether there is something to save and how to save it.
        request.unsavedChanges->hasUnsavedChanges = [&] { return dirty; };
        request.unsavedChanges->saveLeft = [&] {
            ++saves;
            if (saveWorks)
                dirty = false;
        };
        // Counts but never clears dirty, so the outcome of a save rests with the left side alone.
        request.unsavedChanges->saveRight = [&] { ++saves; };
        return new QLabel(u"compare"_s);
    });
    // An index into the alert's buttons: 2 is "Cancel", 0 is "Save".
    int answer = 2;
    coordinator->presentAlert = [&](const Alert& alert) {
        alerts.append(alert);
        return answer;
    };

    coordinator->showTextCompare(left, right);
    QWidget* window = ToolWindows::window(ToolWindows::textCompareId(left, right));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), u"Compare: left.txt ↔ right.txt"_s);

    // "Cancel", then a failed "Save": the window stays.
    EXPECT_FALSE(window->close());
    // "Save" runs both sides, which takes saves from 0 to 2. As saveWorks is still false, dirty
    // stays true and the window refuses to close; closing it would lose the edit.
    answer = 0;
    EXPECT_FALSE(window->close());
    EXPECT_EQ(saves, 2);
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts[0].message, u"Save changes before closing?"_s);
    EXPECT_EQ(alerts[0].buttons, (QStringList{u"Save"_s, u"Don't Save"_s, u"Cancel"_s}));

    // Reading the pair again after a file became unreadable: the alert, and
    // the open window is not brought forward.
    window->hide();
    // The window was hidden just before, so bringing it forward would make it visible and fail the
    // check below.
    unreadable.insert(right);
    coordinator->showTextCompare(left, right);
    // The third alert comes from the file check, which has to run although a window for this pair
    // already exists. It names the unreadable file, here the right one.
    ASSERT_EQ(alerts.size(), 3);
    EXPECT_EQ(alerts[2].message, u"“right.txt” cannot be compared."_s);
    EXPECT_EQ(alerts[2].informativeText, u"The file could not be read."_s);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(built, 1);

    unreadable.clear();
    // Both files can be read again, so the hidden window is shown as it was. The maker does not
    // run a second time, as that would replace the model and drop its unsaved edit.
    coordinator->showTextCompare(left, right);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(built, 1) << "the open window keeps its model";

    // The answer is still 0, "Save". This time the left side's save clears dirty, so the window
    // may close.
    saveWorks = true;
    EXPECT_TRUE(window->close());
    // TearDown does not remove the hooks of this tool, and they refer to locals that end with the
    // test.
    ToolViews::setMaker(u"textcompare"_s, {});
    ToolViews::setFileCheck(u"textcompare"_s, {});
}

TEST_F(AppCoordinatorToolsTest, CompareDocumentsWithOneFileChosenAsksForTheRightSideByName)
{
    const QUrl left = QUrl::fromLocalFile(AppPaths::home() + u"/first.txt"_s);
    const QUrl right = QUrl::fromLocalFile(AppPaths::home() + u"/second.txt"_s);
    // Neither file is created, so the check is replaced by one that accepts any path.
    ToolViews::setFileCheck(u"textcompare"_s, [](const QUrl&) { return std::optional<QString>(); });
    ToolViews::setMaker(u"textcompare"_s, [](const ToolViews::Request&, const ToolWindows::CloseAction&) {
        return new QLabel(u"compare"_s);
    });
    struct Asked {
        QString title;
        QString message;
        bool multiple;
        QString near;
    };
    QList<Asked> asked;
    // One file per question: the first answer names just the left side, which is what makes the
    // second question necessary.
    QList<QList<QUrl>> answers{{left}, {right}};
    // Notes the question and hands out the answers in order. Once they are used up it returns an
    // empty list, and a surplus question would show in the count of asked.
    coordinator->chooseFiles = [&](const QString& title, const QString& message, bool multiple, const QString& near) {
        asked.append({title, message, multiple, near});
        return answers.isEmpty() ? QList<QUrl>{} : answers.takeFirst();
    };

    coordinator->compareDocuments();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].title, u"Compare Documents"_s);
    // Several files may be picked in the first panel, so that both sides can be chosen at once;
    // the second asks for the missing one and takes a single file.
    EXPECT_TRUE(asked[0].multiple);
    EXPECT_EQ(asked[1].title, u"Now choose the file for the right side."_s);
    EXPECT_EQ(asked[1].message, u"Now choose the file for the right side."_s);
    EXPECT_FALSE(asked[1].multiple);
    EXPECT_EQ(asked[0].near, QString()) << "the first panel opens at home";
    EXPECT_EQ(asked[1].near, left.toLocalFile()) << "the second opens where the first file is";
    // The id is built from left and right in that order, so finding the window also shows that the
    // first choice went to the left side.
    QWidget* window = ToolWindows::window(ToolWindows::textCompareId(left, right));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), u"Compare: first.txt ↔ second.txt"_s);
    ToolWindows::close(ToolWindows::textCompareId(left, right));
    ToolViews::setMaker(u"textcompare"_s, {});
    ToolViews::setFileCheck(u"textcompare"_s, {});
}

TEST_F(AppCoordinatorToolsTest, TheActivityCommandKeepsOneActivityWindow)
{
    coordinator->showActivity();
    QWidget* window = ToolWindows::window(u"activity"_s);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), u"Activity"_s);
    EXPECT_NE(window->findChild<ActivityWindowView*>(), nullptr);
    coordinator->showActivity();
    EXPECT_EQ(ToolWindows::window(u"activity"_s), window);
    // Counts by content and not by id, so a second window that ToolWindows does not know of would
    // be noticed too. Hidden ones are left out, since a closed window may still exist for a while.
    int activityWindows = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        activityWindows += top->findChild<ActivityWindowView*>() && !top->isHidden() ? 1 : 0;
    EXPECT_EQ(activityWindows, 1);
    EXPECT_EQ(beeps, 0);
    ToolWindows::close(u"activity"_s);
}

// A pair handed to the Folder Sync window reaches its editor, also when the
// window is already open; without a pair, the front window's two folders
// are proposed only while no task is saved.
TEST_F(AppCoordinatorToolsTest, FolderSyncTakesAGivenPairIntoItsEditorEvenWhenOpen)
{
    const QString home = AppPaths::home();
    QDir().mkpath(home + u"/Left"_s);
    QDir().mkpath(home + u"/Right"_s);
    RuduzovaWindowController* window = coordinator->makeRuduzovaWindow();
    window->model().setSplitMode(SplitMode::horizontal);
    // Kept as the pair that the window is expected to propose when it is opened without one.
    const QUrl left = window->model().pane(0).active().url(), right = window->model().pane(1).active().url();
    // Returns the task of the editor that is up, and no value when there is no view, no sheet or a
    // sheet of another kind, so that it can be polled.
    const auto editorTask = [](FolderSyncView* view) -> std::optional<SyncTask> {
        auto* editor = view ? qobject_cast<SyncEditor*>(view->sheetDialog()) : nullptr;
        return editor ? std::optional(editor->task()) : std::nullopt;
    };

    // Neither folder is given and no task is saved, so the two panes supply the proposal: pane 0
    // the source, pane 1 the target.
    coordinator->showFolderSync(std::nullopt, std::nullopt);
    QWidget* tool = ToolWindows::window(u"folder-sync"_s);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->windowTitle(), u"Folder Sync"_s);
    EXPECT_EQ(tool->size(), QSize(720, 460));
    auto* view = tool->findChild<FolderSyncView*>();
    ASSERT_NE(view, nullptr);
    VOREL_WAIT_UNTIL(editorTask(view).has_value(), 10000);
    EXPECT_EQ(editorTask(view)->sourcePath, left.toLocalFile());
    EXPECT_EQ(editorTask(view)->targetPath, right.toLocalFile());
    // The sheet is taken down so that the next wait cannot be satisfied by the editor of this
    // round.
    view->setSheet(std::nullopt);

    coordinator->showFolderSync(QUrl::fromLocalFile(home + u"/Left"_s), QUrl::fromLocalFile(home + u"/Right"_s));
    EXPECT_EQ(ToolWindows::window(u"folder-sync"_s), tool) << "the open window comes forward";
    VOREL_WAIT_UNTIL(editorTask(view).has_value(), 10000);
    // The new task is named after the last part of its source folder, here "Left".
    EXPECT_EQ(editorTask(view)->name, u"Left"_s);
    EXPECT_EQ(editorTask(view)->targetPath, home + u"/Right"_s);
    // The pair must be used up once the editor has it; a pair still pending would be waiting for
    // another editor.
    EXPECT_FALSE(FolderSync::shared().pendingNew().has_value());
    view->setSheet(std::nullopt);

    // One saved task is enough to end the proposals. The draft has a source and no target, which
    // does not matter here.
    FolderSync::shared().update(FolderSync::draft(QUrl::fromLocalFile(home + u"/Left"_s), std::nullopt));
    coordinator->showFolderSync(std::nullopt, std::nullopt);
    // The editor came up with some delay in the rounds before, so its absence means something only
    // after a wait.
    QTest::qWait(50);
    EXPECT_FALSE(view->sheet().has_value()) << "a saved task: the panes propose nothing";
    EXPECT_EQ(beeps, 0);
    ToolWindows::close(u"folder-sync"_s);
}

// The menu's tool commands bring their window back to the front, also from
// the task bar where the user minimised it.
TEST_F(AppCoordinatorToolsTest, AMinimisedToolWindowComesBackFromItsMenuCommand)
{
    // Pairs the text of a menu command, including the ellipsis character, with the id of the
    // window it opens. The text has to match the menu exactly.
    const struct {
        QString command;
        QString id;
    } cases[] = {
        {u"Folder Sync…"_s, u"folder-sync"_s},
        {u"Backup…"_s, u"backups"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        // The command is looked up by its text, so a null here means that the menu has no command
        // with this label.
        QAction* command = coordinator->menuBar().action(c.command);
        ASSERT_NE(command, nullptr);
        command->trigger();
        QWidget* tool = ToolWindows::window(c.id);
        ASSERT_NE(tool, nullptr);
        VOREL_WAIT_UNTIL(tool->isVisible());
        tool->showMinimized();
        // The window system minimises in its own time. Triggering the command earlier could let
        // the minimising arrive afterwards and undo the result.
        VOREL_WAIT_UNTIL(tool->isMinimized());

        command->trigger();
        EXPECT_EQ(ToolWindows::window(c.id), tool);
        // Qt counts a minimised window as visible, so isVisible() alone would pass without the
        // window coming back; the second condition is the one that decides.
        VOREL_WAIT_UNTIL(tool->isVisible() && !tool->isMinimized());
        // Closed within the round, so the window is not left over for the rounds and tests that
        // follow.
        ToolWindows::close(c.id);
    }
    EXPECT_EQ(beeps, 0);
}

} // namespace
