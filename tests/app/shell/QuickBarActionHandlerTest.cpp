/*
 * Runs quick-bar commands through the coordinator and checks the message each returns, where no
 * value means there is nothing to report, together with its effect on files, windows and the
 * clipboard. The fixture swaps dialogs, launching, opening and revealing for recorders before a
 * command runs, so tests read what would have happened from its lists. Most tests call the
 * coordinator directly with search hits; the last ones go through the quick bar's model, which has
 * the coordinator as its handler. Trashing and copying end in the background, so their results are
 * waited for. Hooks, windows and undo history outlive a fixture and are cleared in TearDown.
 */
#include "app/shell/AppCoordinator.h"

#include "tests/support/TestHome.h"
#include "tests/support/FreshAppState.h"
#include "tests/support/WaitUntil.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/fileops/FileUndo.h"
#include "app/fileops/UndoHistory.h"
#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"
#include "app/platform/SystemBeep.h"
#include "app/platform/ToolViews.h"
#include "app/platform/ToolWindows.h"
#include "app/window/RuduzovaWindowController.h"
#include "core/backup/BackupEngine.h"
#include "core/backup/BackupLayout.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Makes the parent folders as needed and leaves a file of one byte, enough for tests that care
// whether a file exists and not what it holds.
void writeQuickBarFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// Builds a hit without looking at the disk: the path may be gone, as with an outdated search
// result, and the kind is whatever the caller says. stableID is not set; tests that select hits
// through the model set it themselves.
SearchHit hitFor(const QString& path, ItemKind kind = ItemKind::file)
{
    SearchHit hit;
    hit.fileURL = QUrl::fromLocalFile(path);
    hit.displayName = QFileInfo(path).fileName();
    hit.kind = kind;
    return hit;
}

// Holds a coordinator whose outward actions are recorded in the lists below. No window is open at
// the start; a command or the test itself opens the first one.
class QuickBarActionHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(AppPaths::downloads());
        QDir().mkpath(AppPaths::appSupport());
        SystemBeep::setHook([this] { ++beeps; });
        files = TestHome::makeScratchFolder(u"files"_s);
        writeQuickBarFile(files + u"/a.txt"_s);
        writeQuickBarFile(files + u"/b.txt"_s);
        QDir().mkpath(AppPaths::home() + u"/docs"_s);
        // These three tools open a plain label instead of their real view, and the URLs they were
        // asked to work on are recorded. The tool name is captured by value, as the loop variable
        // is gone when the maker is called.
        for (const QString& tool : {u"compare"_s, u"duplicates"_s, u"addserver"_s})
            ToolViews::setMaker(tool, [this, tool](const ToolViews::Request& request, const ToolWindows::CloseAction&) {
                toolRequests.append({tool, request.urls});
                return new QLabel(tool);
            });
        coordinator = std::make_unique<AppCoordinator>();
        // Returns the `answer` held at the moment of asking, so a test can change it between
        // commands. It is the index of the button: for the trash question 0 is "Continue" and 1 is
        // "Cancel".
        coordinator->presentAlert = [this](const Alert& alert) {
            alerts.append(alert);
            return answer;
        };
        coordinator->recordLaunch = [this](const QUrl& app) { launchesRecorded.append(app); };
        coordinator->launchDesktopEntry = [this](const QUrl& app, const QList<QUrl>& with) {
            launched.append({app, with});
        };
        coordinator->openWithDefaultApplication = [this](const QList<QUrl>& urls) { openedWithDefault += urls; };
        coordinator->revealItems = [this](const QList<QUrl>& urls) { revealed += urls; };
        // Behaves like a folder chooser that the user cancels: the prompt is recorded and no
        // folder comes back.
        coordinator->chooseFolder = [this](const QString& prompt) -> std::optional<QUrl> {
            prompts.append(prompt);
            return std::nullopt;
        };
    }
    void TearDown() override
    {
        SystemBeep::setHook({});
        for (const QString& tool : {u"compare"_s, u"duplicates"_s, u"addserver"_s})
            ToolViews::setMaker(tool, {});
        // Destroyed here and not with the fixture, so the clean-up of windows and shared lists
        // below runs after the coordinator is gone, while the recorders it calls still exist.
        coordinator.reset();
        FreshAppState::windowsClosed();
        FreshAppState::sharedListsEmptied();
        FreshAppState::undoHistory(); // a redo left behind would share its key with the next window's Quick Look
    }

    // Builds a command from its id alone. The id is also put in the second place, which is why the
    // trash question in TrashAsksFirst carries "file.trash" as its message.
    std::optional<QString> run(const QString& id, const std::optional<QString>& argument = std::nullopt,
                               const QList<SearchHit>& selection = {},
                               DangerLevel danger = DangerLevel::none)
    {
        return coordinator->runCommand({id, id, {}, {}, CommandArgument::none(), std::nullopt, false, danger}, argument,
                                       selection);
    }
    // With one pane showing, index 0 is used whatever the active index says. An explorer window
    // must be open.
    PaneModel& frontTab() const
    {
        RuduzovaModel& model = coordinator->frontRuduzova()->model();
        return model.pane(model.showsTwoPanes() ? model.activePaneIndex() : 0).active();
    }

    std::unique_ptr<AppCoordinator> coordinator;
    QString files;
    QList<Alert> alerts;
    int answer = 0;
    int beeps = 0;
    QList<QUrl> launchesRecorded;
    QList<std::pair<QUrl, QList<QUrl>>> launched;
    QList<QUrl> openedWithDefault;
    QList<QUrl> revealed;
    QStringList prompts;
    QList<std::pair<QString, QList<QUrl>>> toolRequests;
};


// The rows run in order against one coordinator, and later rows build on earlier ones. The first
// "folder.new" needs no window to be open; the second works because earlier rows opened one.
// Moving a row can change what others find.
TEST_F(QuickBarActionHandlerTest, CommandRows)
{
    const SearchHit a = hitFor(files + u"/a.txt"_s), b = hitFor(files + u"/b.txt"_s);
    const SearchHit gone = hitFor(files + u"/gone.txt"_s);
    const SearchHit folder = hitFor(files, ItemKind::folder);
    const QString noLonger = u"The selected items no longer exist."_s;

    struct Row {
        QString id;
        std::optional<QString> argument;
        QList<SearchHit> selection;
        std::optional<QString> message;
        std::function<void()> check;
    };
    const QList<Row> rows{
        {u"folder.new"_s, u"New"_s, {},
         u"Open an explorer window first; the folder is created in its active pane."_s, [] {}},
        {u"file.open"_s, {}, {a, gone}, u"Moved or deleted: gone.txt. Search again or open the folder."_s,
         [&] { EXPECT_TRUE(openedWithDefault.isEmpty()); }},
        {u"file.open"_s, {}, {folder, a}, std::nullopt,
         [&] {
             // One selection is split by kind: the file goes to the default application and the
             // folder to an explorer tab. The row before it shows that a single missing file stops
             // the whole command and nothing is opened.
             EXPECT_EQ(openedWithDefault, QList<QUrl>{a.fileURL});
             EXPECT_EQ(frontTab().url(), folder.fileURL);
         }},
        {u"ruduzova.open"_s, {}, {}, std::nullopt,
         [&] { EXPECT_TRUE(coordinator->frontRuduzova()->window()->isVisible()); }},
        {u"ruduzova.open_split"_s, {}, {}, std::nullopt,
         [&] { EXPECT_EQ(coordinator->frontRuduzova()->model().splitMode(), SplitMode::horizontal); }},
        {u"ruduzova.new_window"_s, {}, {}, std::nullopt,
         [&] { EXPECT_EQ(coordinator->explorers().size(), 2); }},
        {u"folder.open_downloads"_s, {}, {}, std::nullopt,
         [&] { EXPECT_EQ(frontTab().url(), QUrl::fromLocalFile(AppPaths::downloads())); }},
        {u"navigation.go"_s, u"~/docs"_s, {}, std::nullopt,
         [&] { EXPECT_EQ(frontTab().url(), QUrl::fromLocalFile(AppPaths::home() + u"/docs"_s)); }},
        {u"navigation.go"_s, {}, {}, u"Enter an absolute path, e.g. go:~/Documents"_s, [] {}},
        {u"navigation.go"_s, u"~/nothing"_s, {}, u"No such folder: "_s + AppPaths::home() + u"/nothing"_s, [] {}},
        {u"folder.new"_s, u"Made here"_s, {}, std::nullopt,
         [&] { EXPECT_TRUE(QFileInfo(frontTab().url().toLocalFile() + u"/Made here"_s).isDir()); }},
        {u"file.copy_path"_s, {}, {a, gone}, std::nullopt,
         [&] {
             // Copying paths does not ask whether the files exist, so the missing file's path is
             // there too, one path to a line.
             EXPECT_EQ(QGuiApplication::clipboard()->text(), a.fileURL.toLocalFile() + u'\n' + gone.fileURL.toLocalFile());
         }},
        {u"file.reveal"_s, {}, {gone}, noLonger, [] {}},
        {u"file.reveal"_s, {}, {gone, b}, std::nullopt, [&] { EXPECT_EQ(revealed, QList<QUrl>{b.fileURL}); }},
        {u"workspace.compare"_s, {}, {}, std::nullopt,
         [&] { EXPECT_EQ(toolRequests.last().first, u"compare"_s); }},
        {u"tools.find_duplicates"_s, {}, {a, folder}, std::nullopt,
         [&] { EXPECT_EQ(toolRequests.last(), std::pair(u"duplicates"_s, QList<QUrl>{folder.fileURL})); }},
        {u"tools.find_duplicates"_s, {}, {a}, std::nullopt,
         [&] { EXPECT_EQ(toolRequests.last().second, QList<QUrl>{frontTab().url()}); }},
        {u"server.connect"_s, {}, {}, std::nullopt, [&] { EXPECT_EQ(toolRequests.last().first, u"addserver"_s); }},
        {u"server.sftp"_s, {}, {}, std::nullopt, [&] { EXPECT_NE(ToolWindows::window(u"addserver"_s), nullptr); }},
        {u"workspace.manage"_s, {}, {}, std::nullopt,
         [&] { EXPECT_NE(ToolWindows::window(u"workspaces"_s), nullptr); }},
        {u"history.clear"_s, {}, {}, std::nullopt, [] {}},
        {u"file.open_with"_s, {}, {}, std::nullopt, [] {}},
        {u"file.copy_to"_s, u"~/docs/a.txt"_s, {a}, u"No such folder: "_s + AppPaths::home() + u"/docs/a.txt"_s, [] {}},
        {u"file.copy_to"_s, {}, {gone}, noLonger, [] {}},
        {u"file.move_to"_s, {}, {a}, std::nullopt,
         [&] {
             // Without an argument the command asks for a folder. The chooser returns none, so the
             // move ends without a message and the file stays.
             EXPECT_EQ(prompts, QStringList{u"Move Here"_s});
             EXPECT_TRUE(QFile::exists(a.fileURL.toLocalFile()));
         }},
        {u"file.compress"_s, {}, {a, hitFor(AppPaths::home() + u"/docs"_s, ItemKind::folder)},
         u"Compress items from one folder at a time."_s, [] {}},
        {u"file.compress"_s, {}, {gone}, noLonger, [] {}},
        {u"no.such_command"_s, {}, {}, u"Unknown command: no.such_command"_s, [] {}},
    };
    // Expectations, not assertions, so one wrong row does not hide the rest. The check runs right
    // after its command, before the next row changes the window or the recorded lists.
    for (const Row& row : rows) {
        const std::optional<QString> message = run(row.id, row.argument, row.selection);
        EXPECT_EQ(message, row.message) << row.id.toStdString();
        row.check();
    }

    // The tool windows are there: they open without a beep.
    const int beforeDeploys = beeps;
    EXPECT_EQ(run(u"tools.organize"_s, {}, {a}), std::nullopt);
    EXPECT_NE(ToolWindows::window(u"organize"_s), nullptr);
    EXPECT_EQ(run(u"tools.deploy"_s, {}, {a}), std::nullopt);
    EXPECT_EQ(run(u"tools.folder_sync"_s, {}, {a}), std::nullopt);
    EXPECT_NE(ToolWindows::window(u"folder-sync"_s), nullptr);
    EXPECT_EQ(run(u"tools.backup"_s, {}, {a}), std::nullopt);
    EXPECT_EQ(beeps, beforeDeploys);
    EXPECT_EQ(run(u"settings.open"_s, {}, {}), std::nullopt);
    ASSERT_NE(coordinator->settingsWindow(), nullptr);
    EXPECT_TRUE(coordinator->settingsWindow()->isVisible());
    // Holds for the whole test: none of the commands above, run without a danger level, put a
    // question to the user.
    EXPECT_TRUE(alerts.isEmpty());
}

// One of the two hits is missing. It is left out without a message as long as something remains to
// be copied.
TEST_F(QuickBarActionHandlerTest, CopyToAFolderNamedFromHomeCopiesTheExistingItems)
{
    const SearchHit a = hitFor(files + u"/a.txt"_s);
    EXPECT_EQ(run(u"file.copy_to"_s, u"~/docs"_s, {a, hitFor(files + u"/gone.txt"_s)}), std::nullopt);
    // The command returns before the copy has ended, so the file is polled for.
    EXPECT_TRUE(QTest::qWaitFor([] { return QFile::exists(AppPaths::home() + u"/docs/a.txt"_s); }, vorelWaitMilliseconds(10000)));
    EXPECT_TRUE(QFile::exists(a.fileURL.toLocalFile()));
}

TEST_F(QuickBarActionHandlerTest, GoToAFileShowsItSelectedInItsFolder)
{
    // "~" is not expanded at this level, so the path counts as not absolute. The same text works
    // through "navigation.go" in CommandRows, so the expansion belongs to the command and not to
    // goToPath().
    EXPECT_EQ(coordinator->goToPath(u"~/docs"_s), u"Enter an absolute path, e.g. go:~/Documents"_s);
    EXPECT_EQ(coordinator->goToPath(files + u"/a.txt"_s), std::nullopt);
    EXPECT_EQ(frontTab().url(), QUrl::fromLocalFile(files));
    // The address is set at once, but the selection may come only when the listing has the file.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frontTab().selection().contains(QUrl::fromLocalFile(files + u"/a.txt"_s)); }, vorelWaitMilliseconds(5000)));
}

// The first toggle has no orientation to turn and opens the second pane as horizontal. From then
// on it alternates, giving horizontal, vertical, horizontal.
TEST_F(QuickBarActionHandlerTest, ToggleOrientationFromOnePane)
{
    coordinator->makeRuduzovaWindow()->model().setSplitMode(SplitMode::single);
    QList<SplitMode> modes;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(run(u"ruduzova.toggle_orientation"_s), std::nullopt);
        modes.append(coordinator->frontRuduzova()->model().splitMode());
    }
    EXPECT_EQ(modes, (QList<SplitMode>{SplitMode::horizontal, SplitMode::vertical, SplitMode::horizontal}));
}

TEST_F(QuickBarActionHandlerTest, TrashAsksFirst)
{
    const SearchHit a = hitFor(files + u"/a.txt"_s);
    answer = 1; // "Cancel"
    // Declining is reported as a message, not as silence, and the file must still be there
    // afterwards.
    EXPECT_EQ(run(u"file.trash"_s, {}, {a}, DangerLevel::destructive), u"Cancelled."_s);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message, u"file.trash"_s);
    EXPECT_EQ(alerts[0].informativeText, a.fileURL.toLocalFile());
    EXPECT_EQ(alerts[0].buttons, (QStringList{u"Continue"_s, u"Cancel"_s}));
    EXPECT_TRUE(QFile::exists(a.fileURL.toLocalFile()));

    // Even with consent there is nothing to trash when the file is gone, and the command says so.
    answer = 0;
    EXPECT_EQ(run(u"file.trash"_s, {}, {hitFor(files + u"/gone.txt"_s)}, DangerLevel::destructive),
              u"The selected items no longer exist."_s);
}

TEST_F(QuickBarActionHandlerTest, TrashWithOneFailureAlertsAndRegistersTheOthersForUndo)
{
    // The folder has to exist for "sub/." to get past the check for missing items; only then does
    // it fail in the trashing itself, beside two files that succeed.
    QDir().mkpath(files + u"/sub"_s);
    // "sub/." stands for the folder itself: never trashed.
    const QList<SearchHit> selection{hitFor(files + u"/a.txt"_s), hitFor(files + u"/b.txt"_s),
                                     hitFor(files + u"/sub/."_s, ItemKind::folder)};
    bool ended = false;
    // The command returns no message as soon as the work has begun. This callback marks the end,
    // when alerts and undo history can be read.
    coordinator->onQuickBarTrashEnded = [&] { ended = true; };
    EXPECT_EQ(run(u"file.trash"_s, {}, selection, DangerLevel::destructive), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, vorelWaitMilliseconds(10000)));

    ASSERT_EQ(alerts.size(), 2); // the confirmation, then the failures
    // Counts the failures and not the selection: one of the three items.
    EXPECT_EQ(alerts[1].message, u"1 items could not be moved to the Trash"_s);
    EXPECT_FALSE(alerts[1].informativeText.isEmpty());
    EXPECT_FALSE(QFile::exists(files + u"/a.txt"_s));
    EXPECT_FALSE(QFile::exists(files + u"/b.txt"_s));

    UndoHistory& history = FileUndo::shared().manager();
    ASSERT_TRUE(history.canUndo());
    EXPECT_EQ(history.undoActionName(), u"Move to Trash"_s);
    // A single undo step covers both trashed files, so one call must bring both back. It works in
    // the background, hence the wait.
    history.undo();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QFile::exists(files + u"/a.txt"_s) && QFile::exists(files + u"/b.txt"_s); }, vorelWaitMilliseconds(10000)));
}

// Search hits on a backup disk: what is in a snapshot, and the folders that
// hold snapshots, are neither trashed nor given an archive beside them, and
// nothing is asked first.
TEST_F(QuickBarActionHandlerTest, BackupSnapshotsStayWhole)
{
    BackupTask task = BackupTask::makeNew();
    task.name = u"Files"_s;
    task.sources = {files};
    task.destinationPath = TestHome::makeScratchFolder(u"disk"_s);
    // Makes a real backup, so the paths tested below have the layout the engine itself produces.
    const BackupResult result = BackupEngine().run(task, {});
    ASSERT_EQ(result.outcome.kind, BackupResult::Outcome::Kind::completed) << result.outcome.message.toStdString();
    const QString snapshot = result.snapshot->toLocalFile();
    // The snapshot holds the source under its own folder name, so "files/a.txt" is found at
    // "<snapshot>/<name of files>/a.txt".
    const QString copied = snapshot + u'/' + QFileInfo(files).fileName(); // the source's folder in the snapshot
    const QString taskFolder = BackupLayout::taskFolder(task).toLocalFile();
    const QString readOnly = u"Read-only: backup snapshots cannot be changed"_s;

    // The first row mixes an ordinary file with one in a snapshot: the whole command is refused,
    // so the ordinary file stays too. The next rows climb from the snapshot to the task's folder
    // and to the folder above that.
    const struct {
        QString id;
        QList<SearchHit> selection;
    } rows[] = {
        {u"file.trash"_s, {hitFor(files + u"/b.txt"_s), hitFor(copied + u"/a.txt"_s)}},
        {u"file.trash"_s, {hitFor(snapshot, ItemKind::folder)}},
        {u"file.trash"_s, {hitFor(taskFolder, ItemKind::folder)}},
        {u"file.trash"_s, {hitFor(QFileInfo(taskFolder).path(), ItemKind::folder)}},
        {u"file.compress"_s, {hitFor(copied + u"/a.txt"_s)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.selection.last().fileURL.toLocalFile().toStdString());
        EXPECT_EQ(run(row.id, {}, row.selection, row.id == u"file.trash"_s ? DangerLevel::destructive : DangerLevel::none),
                  readOnly);
        EXPECT_TRUE(alerts.isEmpty());
        // Work wrongly started in the background would end only after the command returned;
        // waiting for the pool lets the checks below see its damage.
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_EQ(BackupEngine().verify(*result.snapshot, {})->isIntact(), true);
        // Comparing the complete list also catches an archive added beside the files, not just a
        // file lost.
        EXPECT_EQ(QDir(copied).entryList(QDir::Files), (QStringList{u"a.txt"_s, u"b.txt"_s}));
        EXPECT_TRUE(QFile::exists(files + u"/b.txt"_s));
    }
}

// Only the entry's existence matters here: its content is one byte, and launching is recorded
// instead of done.
TEST_F(QuickBarActionHandlerTest, ApplicationsAreDesktopEntries)
{
    const QString entry = AppPaths::dataHome() + u"/applications/Notes.desktop"_s;
    writeQuickBarFile(entry);
    EXPECT_EQ(coordinator->launchApplication(QUrl::fromLocalFile(entry)), std::nullopt);
    EXPECT_EQ(launchesRecorded, QList<QUrl>{QUrl::fromLocalFile(entry)});
    ASSERT_EQ(launched.size(), 1);

    const SearchHit a = hitFor(files + u"/a.txt"_s);
    EXPECT_EQ(coordinator->openItems({a, hitFor(files + u"/gone.txt"_s)}, QUrl::fromLocalFile(entry)), std::nullopt);
    ASSERT_EQ(launched.size(), 2);
    // The missing file is left out of what the application is given. When no file is left, the
    // call below returns a message and launches nothing, so the count is still 2 at the end.
    EXPECT_EQ(launched[1].second, QList<QUrl>{a.fileURL});
    EXPECT_EQ(coordinator->openItems({hitFor(files + u"/gone.txt"_s)}, QUrl::fromLocalFile(entry)),
              u"The selected items no longer exist."_s);

    QFile::remove(entry);
    launchesRecorded.clear();
    // The name in the message is the entry's file name without its ending. An application that is
    // gone is neither recorded as launched nor started.
    EXPECT_EQ(coordinator->launchApplication(QUrl::fromLocalFile(entry)), u"“Notes” is no longer installed."_s);
    EXPECT_TRUE(launchesRecorded.isEmpty());
    EXPECT_EQ(launched.size(), 2);
}

// The coordinator's quick-bar model with the coordinator as its handler.
TEST_F(QuickBarActionHandlerTest, TheQuickBarsModelActsThroughTheCoordinator)
{
    SearchHit a = hitFor(files + u"/a.txt"_s);
    SearchHit b = hitFor(files + u"/b.txt"_s);
    // restore() picks the selected hits by stableID, so each hit needs one of its own; the path
    // serves.
    a.stableID = a.fileURL.toLocalFile();
    b.stableID = b.fileURL.toLocalFile();
    QuickBarViewModel& model = coordinator->quickBarModel();
    // Finds the row by its id instead of a fixed position, so the order of the actions list does
    // not matter. The id must be in the list, since indexOf() gives -1 otherwise. The selection is
    // a copy and has to be set back.
    auto chooseRow = [&](const QString& id) {
        QStringList ids;
        for (const QuickBarViewModel::Row& row : model.rows())
            ids.append(row.id());
        ListSelection selection = model.selection();
        selection.select(int(ids.indexOf(id)));
        model.setSelection(selection);
    };

    // Trash from the actions list asks first; declining keeps the list and says so.
    model.restore(u"txt"_s, {a, b}, {a.stableID, b.stableID});
    model.handle(QuickBarKey::toggleActions);
    chooseRow(u"cmd:file.trash"_s);
    answer = 1;
    model.handle(QuickBarKey::submit);
    ASSERT_EQ(alerts.size(), 1);
    // Both hits are named, one path to a line, so the command acts on the whole selection and not
    // on the first hit.
    EXPECT_EQ(alerts[0].informativeText, a.fileURL.toLocalFile() + u'\n' + b.fileURL.toLocalFile());
    EXPECT_EQ(model.status(), QuickBarViewModel::Status::error(u"Cancelled."_s));
    EXPECT_EQ(model.mode(), QuickBarViewModel::Mode::actions);
    EXPECT_TRUE(QFile::exists(a.fileURL.toLocalFile()));

    // A link's command text never acts on the hits chosen before it.
    model.restore(u"txt"_s, {a}, {a.stableID});
    // Decoded, the query is "> move to " and a folder, a complete command. One hit is still
    // selected when the link arrives, and the link must drop it.
    coordinator->handleURL(QUrl(u"vorelexplorer://search?q=%3E%20move%20to%20"_s + files + u"/sub"_s));
    EXPECT_EQ(model.query(), u"> move to "_s + files + u"/sub"_s);
    EXPECT_TRUE(coordinator->quickBar().isPanelVisible());
    model.handle(QuickBarKey::submit);
    // Submitting the command finds no selected hit, so it asks for one instead of moving the file
    // chosen earlier.
    EXPECT_EQ(model.status(),
              QuickBarViewModel::Status::message(u"Select a search result first, then use this command."_s));
    EXPECT_TRUE(coordinator->explorers().isEmpty());
    EXPECT_TRUE(QFile::exists(a.fileURL.toLocalFile()));

    // "history.clear" forgets the recent searches.
    rememberRecentSearch(u"invoice"_s);
    model.setQuery(u"> clear recent"_s);
    model.handle(QuickBarKey::submit);
    // The stored value is gone altogether, not kept as an empty list.
    EXPECT_FALSE(UserDefaults::standard().stringListValue(QString::fromLatin1(QuickBarViewModel::recentSearchesKey)));
    EXPECT_FALSE(model.status().kind == QuickBarViewModel::Status::Kind::error);
}

TEST_F(QuickBarActionHandlerTest, AWindowReturningToTheQuickBarRestoresItsResults)
{
    SearchHit a = hitFor(files + u"/a.txt"_s);
    SearchHit b = hitFor(files + u"/b.txt"_s);
    a.stableID = a.fileURL.toLocalFile();
    b.stableID = b.fileURL.toLocalFile();
    RuduzovaWindowController* window = coordinator->makeRuduzovaWindow();
    // The handoff carries the query, both hits and the id of the selected one, which is what the
    // quick bar needs to show its earlier state without searching again.
    const RuduzovaHandoff handoff{u"txt"_s, {a, b}, {b.stableID}};
    window->model().returnToQuickBar(handoff);
    QuickBarViewModel& model = coordinator->quickBarModel();
    EXPECT_EQ(model.query(), u"txt"_s);
    EXPECT_EQ(model.selectedHits(), QList<SearchHit>{b});
    // The status counts the two hits restored, not the one selected.
    EXPECT_EQ(model.status(), QuickBarViewModel::Status::results(2, 2));
    EXPECT_TRUE(coordinator->quickBar().isPanelVisible());
}

} // namespace
