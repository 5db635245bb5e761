/*
 * Feeds links to a coordinator and checks what the user would meet: explorer windows, the quick
 * bar, tool windows, the file drawer, a beep or a notice naming the caller. A case builds its own
 * coordinator, but the beep hook, tool makers, drawer list and pending tasks are shared by the
 * process, so the fixture or the case resets them. Link handling is partly delayed: selections,
 * notices and editor sheets arrive on later event loop turns and are waited for, while windows and
 * beeps are checked straight after the call.
 */
#include "app/shell/AppCoordinator.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/RuduzovaModel.h"
#include "core/platform/AppPaths.h"
#include "app/platform/SystemBeep.h"
#include "app/shelf/ShelfModel.h"
#include "app/shelf/ShelfPanel.h"
#include "app/platform/ToolViews.h"
#include "app/platform/ToolWindows.h"
#include "app/shell/TransientNotice.h"
#include "app/sync/FolderSync.h"
#include "app/backup/Backups.h"
#include "app/backup/views/BackupEditor.h"
#include "app/backup/views/BackupView.h"
#include "tests/support/FreshAppState.h"
#include "tests/support/WaitUntil.h"
#include "app/window/RuduzovaWindowController.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A folder in the home with a file, a subfolder and a package:
//   Projects/plan.txt, Projects/Docs/, Projects/Tool.app/
class URLRouterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(AppPaths::downloads());
        projects = TestHome::makeScratchFolder(u"Projects"_s);
        QDir().mkpath(projects + u"/Docs"_s);
        QDir().mkpath(projects + u"/Tool.app"_s);
        QFile file(projects + u"/plan.txt"_s);
        // Opening for writing creates the empty file, and the QFile closes it when it goes out of
        // scope.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Builds the tilde form of the scratch folder, for links that must have it expanded: with
        // a home of /h and the folder /h/Projects this is "~/Projects".
        homeRelative = u"~/"_s + QDir(AppPaths::home()).relativeFilePath(projects);
        // The hook points at this fixture, so TearDown has to clear it before the fixture is
        // destroyed.
        SystemBeep::setHook([this] { ++beeps; });
    }
    void TearDown() override
    {
        SystemBeep::setHook({});
        // Makers outlive the coordinator that installed them; an empty one clears the entry for
        // the next case.
        for (const QString& tool : {u"folder-sync"_s, u"backups"_s, u"about"_s})
            ToolViews::setMaker(tool, {});
        FreshAppState::windowsClosed();
        FreshAppState::sharedListsEmptied();
    }

    // The active tab of the focused pane in the last explorer. At least one explorer must be open,
    // since last() on an empty list is invalid; callers check the count first.
    PaneModel& targetTab(AppCoordinator& coordinator)
    {
        RuduzovaModel& model = coordinator.explorers().last()->model();
        return model.pane(model.focusedPaneIndex()).active();
    }

    static QUrl file(const QString& path) { return QUrl::fromLocalFile(path); }
    // Encodes the slashes as well, so a path stays one query value whatever it contains: "/a b"
    // becomes "%2Fa%20b".
    static QString encoded(const QString& path) { return QString::fromUtf8(QUrl::toPercentEncoding(path)); }

    QString projects;
    QString homeRelative;
    int beeps = 0;
};

TEST_F(URLRouterTest, OpenAndRevealShowTheFolderOrTheItemSelected)
{
    struct Case {
        QString url;
        QString folder;   // shown in the target tab; empty: no window at all
        QString selected; // the selected item; empty: none asked for
        int beeps;
    };
    // Scheme and command match in any letter case, and the command may stand as the host or, after
    // three slashes, as the path. A relative path is passed over for the next one given. A package
    // is selected in its parent folder rather than entered. A link of our scheme that cannot be
    // carried out beeps once and opens nothing; one of another scheme is ignored silently.
    const QList<Case> cases{
        {u"VorelExplorer://REVEAL?path="_s + encoded(projects + u"/plan.txt"_s), projects,
         projects + u"/plan.txt"_s, 0},
        {u"vorelexplorer:///open?path="_s + homeRelative + u"/Docs"_s, projects + u"/Docs"_s, {}, 0},
        {u"vorelexplorer://open/?path=relative/x&path="_s + projects + u"/Docs"_s, projects + u"/Docs"_s, {}, 0},
        {u"vorelexplorer://open?path="_s + projects + u"/Tool.app"_s, projects, projects + u"/Tool.app"_s, 0},
        {u"vorelexplorer://reveal?path="_s + projects + u"/Docs"_s, projects, projects + u"/Docs"_s, 0},
        {u"vorelexplorer://Open?path=~"_s, AppPaths::home(), {}, 0},
        {u"vorelexplorer://open"_s, {}, {}, 1},
        {u"vorelexplorer://reveal?path="_s + projects + u"/missing"_s, {}, {}, 1},
        {u"vorelexplorer://open?path"_s, {}, {}, 1},
        {u"vorelexplorer://nothing"_s, {}, {}, 1},
        {u"vorelexplorer:"_s, {}, {}, 1},
        {u"https://example.com/open?path="_s + projects, {}, {}, 0},
        {u"file:///open?path="_s + projects, {}, {}, 0},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.url.toStdString());
        // The counter belongs to the fixture and would otherwise add up over the rows.
        beeps = 0;
        // A new coordinator for each row starts with no explorers, so the window count below comes
        // from this link alone.
        AppCoordinator coordinator;
        coordinator.handleURL(QUrl(testCase.url));
        EXPECT_EQ(beeps, testCase.beeps);
        if (testCase.folder.isEmpty()) {
            EXPECT_TRUE(coordinator.explorers().isEmpty());
            continue;
        }
        ASSERT_EQ(coordinator.explorers().size(), 1);
        EXPECT_TRUE(coordinator.explorers().first()->window()->isVisible());
        PaneModel& tab = targetTab(coordinator);
        EXPECT_EQ(tab.url(), file(testCase.folder));
        // The selection may follow only once the folder is listed, hence the retrying comparison.
        // Rows that ask for no selection leave it unchecked.
        if (!testCase.selected.isEmpty())
            QTRY_COMPARE(tab.selection(), (QSet<QUrl>{file(testCase.selected)}));
    }
}

TEST_F(URLRouterTest, SearchGoesToTheQuickBarUnlessAimedAtAnExplorer)
{
    struct Case {
        QString url;
        QString query;
    };
    // Percent escapes are decoded but a plus sign stays a plus: "two%20words+plus" becomes "two
    // words+plus". A link without a query still opens the bar, empty. The target value is matched
    // by letter case, so "Ruduzova" does not aim at an explorer while "ruduzova" below does.
    const QList<Case> toQuickBar{
        {u"vorelexplorer://search?q=invoice"_s, u"invoice"_s},
        {u"vorelexplorer://search"_s, {}},
        {u"vorelexplorer://search?q=two%20words+plus"_s, u"two words+plus"_s},
        {u"vorelexplorer://search?q=invoice&target=Ruduzova"_s, u"invoice"_s},
    };
    for (const Case& testCase : toQuickBar) {
        SCOPED_TRACE(testCase.url.toStdString());
        AppCoordinator coordinator;
        coordinator.handleURL(QUrl(testCase.url));
        EXPECT_EQ(coordinator.quickBarModel().query(), testCase.query);
        EXPECT_TRUE(coordinator.quickBar().isPanelVisible());
        EXPECT_TRUE(coordinator.explorers().isEmpty());
    }

    AppCoordinator coordinator;
    // The folder and the scope are separate settings: the tab shows Docs while its search covers
    // the home folder.
    coordinator.handleURL(QUrl(u"vorelexplorer://search?q=invoice&target=ruduzova&in="_s + homeRelative +
                               u"/Docs&scope=home&ext=pdf"_s));
    EXPECT_FALSE(coordinator.quickBar().isPanelVisible());
    ASSERT_EQ(coordinator.explorers().size(), 1);
    PaneModel& tab = targetTab(coordinator);
    EXPECT_EQ(tab.url(), file(projects + u"/Docs"_s));
    EXPECT_TRUE(tab.searchesSubfolders());
    EXPECT_EQ(tab.searchPlace(), PaneModel::SearchPlace::home);
    EXPECT_EQ(tab.filter().extensions, QStringList{u"pdf"_s});
    EXPECT_EQ(tab.filterText(), u"invoice"_s);
    // A counter rather than a flag, so a second link asks for the focus again; it reads 2 after
    // the next one.
    EXPECT_EQ(tab.searchFocusRequest(), 1);

    // A missing folder searches the home folder; an unknown scope changes
    // nothing.
    tab.setSearchPlace(PaneModel::SearchPlace::everywhere);
    coordinator.handleURL(
        QUrl(u"vorelexplorer://search?q=memo&target=ruduzova&in="_s + projects + u"/missing&scope=galaxy"_s));
    // Read through the tab reference taken earlier, so the second link has to act in the tab
    // already open.
    EXPECT_EQ(tab.url(), file(AppPaths::home()));
    EXPECT_EQ(tab.searchPlace(), PaneModel::SearchPlace::everywhere);
    EXPECT_EQ(tab.filterText(), u"memo"_s);
    EXPECT_EQ(tab.searchFocusRequest(), 2);
    // A missing search folder falls back to the home folder silently, whereas revealing a missing
    // path beeps.
    EXPECT_EQ(beeps, 0);
}

TEST_F(URLRouterTest, AKnownCallerIsNamedOverTheFrontWindowALittleLater)
{
    AppCoordinator coordinator;
    // Opens the window that a notice needs, with a caller that is not known and so must not be
    // named.
    coordinator.handleURL(QUrl(u"vorelexplorer://open?path="_s + projects + u"&from=somebody"_s));
    QElapsedTimer clock;
    clock.start();
    // The caller is named even though the command fails, and is matched in any letter case.
    coordinator.handleURL(QUrl(u"vorelexplorer://nothing?from=DUNMORE"_s));
    EXPECT_EQ(beeps, 1) << "an unknown command still beeps";
    EXPECT_EQ(TransientNotice::current(), nullptr) << "not at once";

    // Only the known caller's notice shows (an unknown one would come first).
    QList<TransientNotice*> seen;
    // The condition also records each distinct notice it meets while polling, so one for the
    // unknown caller would be counted too.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        TransientNotice* notice = TransientNotice::current();
        if (notice && !seen.contains(notice))
            seen.append(notice);
        return notice && notice->text() == u"Opened from Dunmore"_s;
    }, vorelWaitMilliseconds(5000)));
    // The clock started before the link was handled, so the measured time cannot come out shorter
    // than the notice's real delay.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_EQ(seen.size(), 1);
    EXPECT_EQ(seen.first()->parentWidget(), coordinator.explorers().first()->window());
}

// Each of the maker's other applications is named by its display name: over
// the front window after it opened a link, and in the note of the backup it
// proposes when it is one of those that take replies (the others' callbacks
// are refused, so they are answered by nobody and get no note).
TEST_F(URLRouterTest, TheSiblingsAreNamedInTheNoticeAndInTheBackupTheyPropose)
{
    struct Case {
        QString id;
        QString name;
        bool answered;
    };
    const QList<Case> cases{
        {u"dunmore"_s, u"Dunmore"_s, true},
        {u"quorvane"_s, u"Quorvane"_s, true},
        {u"brelwick"_s, u"Brelwick"_s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        AppCoordinator coordinator;
        // Without an explorer window there would be nothing to show the notice over.
        coordinator.showRuduzova(std::nullopt);
        // The caller is sent in capitals, so the expected display name cannot simply be copied
        // from the link.
        coordinator.handleURL(QUrl(u"vorelexplorer://backup/new?source="_s + encoded(projects) + u"&callback="_s +
                                   c.id + u"://backup-done&from="_s + c.id.toUpper()));
        // The text includes this row's name, so a notice left from the row before cannot satisfy
        // the wait.
        VOREL_WAIT_UNTIL(TransientNotice::current() &&
                         TransientNotice::current()->text() == u"Opened from "_s + c.name);

        QWidget* window = ToolWindows::window(u"backups"_s);
        ASSERT_NE(window, nullptr);
        // Held in a QPointer so that the end of the loop can wait for the view's deletion.
        QPointer<BackupView> view = window->findChild<BackupView*>();
        ASSERT_NE(view, nullptr);
        // The cast gives null both while there is no sheet and while another kind is up, so the
        // wait ends only at the editor.
        VOREL_WAIT_UNTIL(qobject_cast<BackupEditor*>(view->sheet()) != nullptr);
        auto* editor = qobject_cast<BackupEditor*>(view->sheet());
        EXPECT_TRUE(editor->isVisible());
        if (c.answered) {
            ASSERT_NE(editor->handoffNote(), nullptr);
            EXPECT_EQ(editor->handoffNote()->text(),
                      c.name + u" filled this in. Nothing runs until you save it and start it."_s);
        } else {
            EXPECT_EQ(editor->handoffNote(), nullptr);
        }
        ToolWindows::close(u"backups"_s);
        VOREL_WAIT_UNTIL(view.isNull()); // it would take the next request
    }
    EXPECT_EQ(beeps, 0);
}

TEST_F(URLRouterTest, ToolCommandsOpenTheirWindowAndHandOverTheTask)
{
    // Plain windows that leave the requests in place (a coordinator installs
    // the real makers of the tools it has when it is made).
    const auto plainWindows = [] {
        for (const QString& tool : {u"folder-sync"_s, u"backups"_s, u"about"_s})
            ToolViews::setMaker(tool, [](const ToolViews::Request&, const ToolWindows::CloseAction&) {
                return new QWidget;
            });
    };
    const QUuid task = QUuid::createUuid();
    struct Case {
        QString url;
        QString window;
        std::optional<QUuid> check; // FolderSync's pending check
        std::optional<QUuid> open;  // Backups' pending task
    };
    // Identifiers are accepted without braces and in capitals. A malformed one still opens the
    // tool's window but leaves nothing pending.
    const QList<Case> cases{
        {u"vorelexplorer://sync?id="_s + task.toString(QUuid::WithoutBraces), u"folder-sync"_s, task, {}},
        {u"vorelexplorer://sync?id=not-a-uuid"_s, u"folder-sync"_s, {}, {}},
        {u"vorelexplorer://backup?id="_s + task.toString(QUuid::WithoutBraces).toUpper(), u"backups"_s, {}, task},
        {u"vorelexplorer://backup?id=not-a-uuid"_s, u"backups"_s, {}, {}},
        {u"vorelexplorer://about"_s, u"about"_s, {}, {}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.url.toStdString());
        // Both objects are shared, so a task left by one row would be found by the next: the first
        // row leaves one, and the second expects none.
        FolderSync::shared().setPendingCheck(std::nullopt);
        Backups::shared().setPendingOpen(std::nullopt);
        AppCoordinator coordinator;
        // Has to follow the coordinator's construction, which installs the real makers over any
        // set before.
        plainWindows();
        coordinator.handleURL(QUrl(testCase.url));
        ASSERT_NE(ToolWindows::window(testCase.window), nullptr);
        EXPECT_TRUE(ToolWindows::window(testCase.window)->isVisible());
        // Both values are compared in every row, so a task handed to the wrong tool is noticed as
        // well.
        EXPECT_EQ(FolderSync::shared().pendingCheck(), testCase.check);
        EXPECT_EQ(Backups::shared().pendingOpen(), testCase.open);
        ToolWindows::close(testCase.window);
    }

    AppCoordinator coordinator;
    plainWindows();
    coordinator.handleURL(QUrl(u"vorelexplorer://backup/new?source="_s + encoded(projects) +
                               u"&destination=/backups&from=brelwick"_s));
    EXPECT_NE(ToolWindows::window(u"backups"_s), nullptr);
    // The plain window does not take the draft, so it is still here to be read.
    const std::optional<BackupTask> draft = Backups::shared().pendingDraft();
    ASSERT_TRUE(draft.has_value());
    // The link gives no name, and the draft carries this default.
    EXPECT_EQ(draft->name, u"Backup"_s);
    EXPECT_EQ(beeps, 0);
    for (const QString& tool : {u"folder-sync"_s, u"backups"_s, u"about"_s})
        ToolViews::setMaker(tool, {});
}

// "shelf/add" puts the usable paths on the drawer and shows it; a missing
// path adds nothing and the drawer still shows; "shelf.toggle" hides it.
TEST_F(URLRouterTest, ShelfCommandsFillAndShowTheFileDrawer)
{
    AppCoordinator coordinator;
    coordinator.handleURL(QUrl(u"vorelexplorer://shelf/add?path=/tmp/missing-vorel-item"_s));
    ASSERT_NE(ShelfPanel::window(), nullptr);
    EXPECT_TRUE(ShelfPanel::window()->isVisible());
    // Relies on the shared list being empty at the start; TearDown empties it after each case.
    EXPECT_TRUE(ShelfModel::shared().items().isEmpty());

    coordinator.handleURL(QUrl(u"vorelexplorer://shelf/add?path="_s + encoded(projects + u"/plan.txt"_s) +
                               u"&path="_s + encoded(homeRelative + u"/Docs"_s)));
    // Both paths are taken, in the order of the link, and the tilde form of the second arrives as
    // a full path.
    EXPECT_EQ(ShelfModel::shared().items(), (QList<QUrl>{file(projects + u"/plan.txt"_s), file(projects + u"/Docs"_s)}));

    // The drawer is visible at this point, so a single toggle hides it; two would leave it
    // showing.
    EXPECT_EQ(coordinator.runCommand({u"shelf.toggle"_s, u"shelf.toggle"_s}, std::nullopt, {}), std::nullopt);
    EXPECT_FALSE(ShelfPanel::window()->isVisible());
    // Without a path the command only shows the drawer, even after the user has hidden it.
    coordinator.handleURL(QUrl(u"vorelexplorer://shelf"_s));
    EXPECT_TRUE(ShelfPanel::window()->isVisible());
    EXPECT_EQ(beeps, 0);
}

TEST_F(URLRouterTest, NoNoticeWithoutAnExplorerWindow)
{
    AppCoordinator coordinator;
    // Naming a caller must not open an explorer just to have a window for the notice.
    coordinator.showOpenedFrom(u"Dunmore"_s);
    EXPECT_EQ(TransientNotice::current(), nullptr);
    EXPECT_TRUE(coordinator.explorers().isEmpty());
}

} // namespace
