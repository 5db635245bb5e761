// The check sheet offscreen, driven with real key and mouse events: its
// counts, sections and pickers, the switch and the buttons, the warning of
// a problem, the progress of a server check, and the hand-off of the
// reviewed plan to the folder-sync service.
#include "app/sync/SyncCheckView.h"

#include "app/fileops/ActivityLog.h"
#include "app/fileops/OperationCenter.h"
#include "app/looks/PaletteColor.h"
#include "app/platform/ToolWindows.h"
#include "app/sync/SyncCheckItemModel.h"
#include "app/sync/SyncTextTone.h"
#include "core/localization/ByteCount.h"
#include "core/sync/SyncProblem.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QCheckBox>
#include <QDialog>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Action = SyncItem::Action;

namespace {

// The false and the 1 are fixed, so a test varies the path, the action, the size and which side is
// newer, and nothing else. A size left out is 0, which the list shows as no size at all.
SyncItem sheetItem(const QString& path, Action action, qint64 bytes = 0, bool targetIsNewer = false)
{
    return SyncItem{path, false, action, bytes, targetIsNewer, 1};
}

// The fixture owns the sheet through a raw pointer. A test that shows a second sheet deletes the
// first and sets view to null itself, because show() just overwrites the pointer. Entries of
// services have to be replaced before show(), which hands them to the check.
class SyncCheckViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = QFile::decodeName(TestFiles::scratch("sync-sheet"));
        // All five removal delays are zero, so no test spends real time in them.
        center.setRemovalDelays({0ms, 0ms, 0ms, 0ms, 0ms});
        // Both stores live in the scratch folder, so the tasks and baselines a test writes stay
        // apart from those of a real home.
        service = std::make_unique<FolderSync>(SyncTaskStore(QUrl::fromLocalFile(root + u"/sync-tasks.json"_s)),
                                               SyncBaselineStore(QUrl::fromLocalFile(root + u"/sync-state"_s)), center);
        // The standard services read the same baselines as the service under test. A test replaces
        // the one or two steps it wants to control; the others do their real work on the folders
        // below root.
        services = SyncCheck::Services::standard(service->baselines());
    }

    // The order matters. The sheet goes first, since its callbacks capture the fixture and it was
    // given the service; deleting null is harmless for tests that already dropped theirs. Then the
    // pool is drained, so that no worker still runs when the service and the stores are destroyed
    // with the fixture's members.
    void TearDown() override
    {
        delete view;
        QThreadPool::globalInstance()->waitForDone();
    }

    // Creates both folders as well, because the real planner looks at the disk. mkpath succeeds
    // for a folder that exists, so a test may call this repeatedly; a test about a missing source
    // redirects sourcePath afterwards.
    SyncTask task(SyncTask::Direction direction = SyncTask::Direction::oneWay)
    {
        SyncTask made = FolderSync::draft(QUrl::fromLocalFile(root + u"/left"_s), QUrl::fromLocalFile(root + u"/right"_s));
        made.direction = direction;
        QDir().mkpath(made.sourcePath);
        QDir().mkpath(made.targetPath);
        return made;
    }

    // A local planner that hands out `plan`.
    void planWith(const SyncPlan& plan)
    {
        // The plan is captured by value, so a test can go on changing its own copy for the next
        // sheet. The task is stamped in at call time, because the tests leave that field of their
        // plans unset.
        services.planLocal = [plan](const SyncTask& task, const std::optional<SyncBaseline>&,
                                    const SyncEngine::IsCancelled&, const SyncEngine::Progress&) {
            SyncPlan made = plan;
            made.task = task;
            return std::optional<SyncPlan>(made);
        };
    }

    // Shows the sheet of a check and waits for its end.
    void show(const SyncTask& checked, const std::optional<QSet<QString>>& only = std::nullopt)
    {
        // The close callback merely counts. The sheet therefore outlives an Escape or a Return,
        // and a test can still ask it and its check about their state.
        view = new SyncCheckView(new SyncCheck(checked, only, services), *service, [this] { ++closes; },
                                 [this](const SyncTask& t) { archivesShown.append(t.id); });
        view->show();
        // Returns once the window is exposed, which may be well before the check ends: tests that
        // hold up a planner depend on this, and the others wait on isChecking() or showsPlan()
        // themselves. A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    }

    // The planner has to be in place before show() creates the check. The wait is for the end of
    // the check and not for a visible plan, so that it also returns for a plan with a problem,
    // which is never shown.
    void showPlanned(const SyncPlan& plan, SyncTask::Direction direction = SyncTask::Direction::oneWay)
    {
        planWith(plan);
        show(task(direction));
        VOREL_WAIT_UNTIL(!view->check()->isChecking());
    }

    // Looks a widget up by its object name. EXPECT is used because ASSERT returns without a value
    // and so cannot stand in a function that returns one; a missing child is reported by name and
    // comes back as null.
    template <typename T>
    T* child(const char* name) const
    {
        T* found = view->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QTreeView* list() const { return child<QTreeView>("items"); }

    // The cast holds as long as the list shows the item model itself, with no proxy model between
    // them. The lookup takes the path as the plan has it, not the text the row displays.
    QModelIndex rowOf(const QString& path) const
    {
        return static_cast<SyncCheckItemModel*>(list()->model())->indexOf(path);
    }

    // The picker is a widget set on the detail cell of the item's row, so the search starts from
    // the sibling in that column. Where the cell has no combo box the result is null.
    QComboBox* pickerOf(const QString& path) const
    {
        const QModelIndex row = rowOf(path);
        return qobject_cast<QComboBox*>(list()->indexWidget(row.siblingAtColumn(SyncCheckItemModel::detailColumn)));
    }

    // Clicks the row's name and presses Space on it.
    void toggle(const QString& path)
    {
        const QModelIndex row = rowOf(path);
        ASSERT_TRUE(row.isValid()) << path.toStdString();
        // A click needs the row inside the viewport: in a long list the rectangle of a row further
        // down lies outside it, and the click would miss.
        list()->scrollTo(row);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualRect(row).center());
        // Space acts on the list's current row, which the click just before has set.
        QTest::keyClick(list(), Qt::Key_Space);
    }

    // The top level of the model holds the sections and the items are their children, so walking
    // the rows without a parent gives the headers alone, each with its count in the text.
    QStringList sectionHeaders() const
    {
        QStringList headers;
        const QAbstractItemModel* model = list()->model();
        for (int s = 0; s < model->rowCount(); ++s)
            headers.append(model->index(s, 0).data().toString());
        return headers;
    }

    QString root;
    // Declared before the service, which is built with it: members are destroyed in reverse order,
    // so the center outlives the service.
    OperationCenter center;
    std::unique_ptr<FolderSync> service;
    SyncCheck::Services services;
    SyncCheckView* view = nullptr;
    // Calls of the close callback since the test began, or since a test last set it back to 0.
    int closes = 0;
    QList<QUuid> archivesShown;
};

TEST_F(SyncCheckViewTest, TheCountsLineShowsEveryCountOfItsDirection)
{
    struct Case {
        const char* what = nullptr;
        SyncTask::Direction direction = SyncTask::Direction::oneWay;
        qint64 keptExtras = 0;
        qint64 differentSkipped = 0;
        qint64 keptDeletions = 0;
        QString counts{};
    };
    // Some cases also set counts of the other direction: the second has 5 kept deletions one way,
    // the third 2 kept extras and 3 skipped sizes two ways. Their expected lines leave these out,
    // which shows that a count appears just in its own direction.
    const Case cases[] = {
        {"one way: five counts, zeros included", SyncTask::Direction::oneWay, 0, 0, 0,
         u"Add 1 · Update 0 · To archive 0 · Target newer 0 · Same 4"_s},
        {"one way: kept extras and skipped sizes", SyncTask::Direction::oneWay, 2, 3, 5,
         u"Add 1 · Update 0 · To archive 0 · Target newer 0 · Same 4 · Only on target, kept 2 · Other size, left 3"_s},
        {"two ways: five counts", SyncTask::Direction::twoWay, 2, 3, 0,
         u"→ Right 1 · ← Left 0 · Conflicts 0 · To archive 0 · Same 4"_s},
        {"two ways: kept deletions are the sixth", SyncTask::Direction::twoWay, 0, 0, 5,
         u"→ Right 1 · ← Left 0 · Conflicts 0 · To archive 0 · Same 4 · Deleted on one side, kept 5"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyncPlan plan;
        plan.items = {sheetItem(u"a.txt"_s, Action::add, 2048)};
        plan.sameCount = 4;
        plan.keptExtras = c.keptExtras;
        plan.differentSkipped = c.differentSkipped;
        plan.keptDeletions = c.keptDeletions;
        showPlanned(plan, c.direction);
        EXPECT_TRUE(view->showsPlan());
        EXPECT_EQ(child<QLabel>("counts")->text(), c.counts);
        EXPECT_EQ(child<QLabel>("bytes")->text(), ByteCount::fileStyle(2048) + u" to copy"_s);
        EXPECT_EQ(view->syncTitle(), u"Sync 1 Items"_s);
        EXPECT_TRUE(child<QPushButton>("sync")->isEnabled());
        // No item here is a conflict, so there is nothing to settle by age and the button stays
        // hidden, two ways as well.
        EXPECT_FALSE(child<QPushButton>("useNewer")->isVisible());
        delete view;
        view = nullptr;
    }
}

// A target folder that the source holds as a file goes whole into the
// archive, with what it holds: the sheet counts none of that as kept, and
// what the sheet says, the task's row after the run and the run's activity
// record tell the same.
TEST_F(SyncCheckViewTest, WhatLiesBelowAReplacedFolderIsNotCountedAsKept)
{
    using Kind = ActivityRecord::Change::Kind;
    struct Case {
        const char* what;
        SyncTask::Extras extras;
        QString counts;
        QString lastRun;             // the task's row after the run, without its date
        QStringList changes;         // the run's record: kind and the path it left
        QStringList archived;        // files in the run's archive folder
    };
    const Case cases[] = {
        {"extras kept", SyncTask::Extras::keep,
         u"Add 0 · Update 1 · To archive 0 · Target newer 0 · Same 0 · Only on target, kept 1"_s,
         u"0 added · 1 updated · 0 archived"_s, {u"archived d2f"_s, u"copied d2f"_s}, {u"d2f/o.txt"_s}},
        {"extras removed", SyncTask::Extras::remove,
         u"Add 0 · Update 1 · To archive 2 · Target newer 0 · Same 0"_s, u"0 added · 1 updated · 2 archived"_s,
         {u"archived elsewhere.txt"_s, u"archived d2f"_s, u"copied d2f"_s}, {u"d2f/o.txt"_s, u"elsewhere.txt"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The run of the case before left d2f as a file on the target. Both sides are emptied
        // before task() creates them again, so each case starts from the same state.
        QDir(root + u"/left"_s).removeRecursively();
        QDir(root + u"/right"_s).removeRecursively();
        SyncTask synced = task();
        synced.extras = c.extras;
        // The service gets the task before the check, because the outcome of the run is read back
        // below from the task it stores.
        service->update(synced);
        TestFiles::writeFile(QFile::encodeName(synced.sourcePath + u"/d2f"_s), "now a file");
        QDir().mkpath(synced.targetPath + u"/d2f"_s);
        TestFiles::writeFile(QFile::encodeName(synced.targetPath + u"/d2f/o.txt"_s), "in the folder");
        TestFiles::writeFile(QFile::encodeName(synced.targetPath + u"/elsewhere.txt"_s), "only on the target");

        show(synced);
        VOREL_WAIT_UNTIL(view->showsPlan());
        EXPECT_EQ(view->countsText(), c.counts);
        // A plan that asks for this confirmation keeps Sync disabled until the switch is on, and
        // Return would then do nothing, so the click has to come first.
        if (view->check()->needsRemovalConfirmation()) {
            QCheckBox* confirm = child<QCheckBox>("removalSwitch");
            // Aims 8 pixels from the left edge, where the box is drawn. QTest clicks the centre by
            // default, and in a wide widget that can lie past the end of the label, where a check
            // box does not react.
            QTest::mouseClick(confirm, Qt::LeftButton, {}, QPoint(8, confirm->height() / 2));
        }
        QTest::keyClick(list(), Qt::Key_Return);
        // The sheet closes as soon as it has handed the plan over, while the run goes on in the
        // service. The counter is set back for the next case.
        ASSERT_EQ(closes, 1);
        closes = 0;
        VOREL_WAIT_UNTIL(service->running().isEmpty());

        EXPECT_EQ(TestFiles::readFile(synced.targetPath + u"/d2f"_s), "now a file");
        ASSERT_EQ(service->tasks().size(), 1);
        ASSERT_TRUE(service->tasks().first().lastRun.has_value());
        // The line begins with the date of the run, which differs each time, so just the part
        // after the separator is compared.
        EXPECT_TRUE(service->tasks().first().lastRun->statusLine().endsWith(u" · "_s + c.lastRun))
            << service->tasks().first().lastRun->statusLine().toStdString();
        // The log is shared by the whole process. The run's record is taken as the last one, and
        // the check of its origin makes sure that it belongs to this task.
        const ActivityRecord run = ActivityLog::shared().records().last();
        ASSERT_EQ(run.originID, synced.id);
        EXPECT_EQ(run.failures, QStringList());
        QStringList changes;
        // An archived entry is named by where it lay before, and an entry of another kind reads
        // "copied" and is named by where it went. The list stays unsorted on purpose: the folder
        // d2f has to leave before the file d2f can take its place.
        for (const ActivityRecord::Change& change : run.changes)
            changes.append((change.kind == Kind::archived ? u"archived "_s : u"copied "_s)
                           + QFileInfo(change.kind == Kind::archived ? change.from.value_or(QString())
                                                                     : change.to.value_or(QString()))
                                 .fileName());
        EXPECT_EQ(changes, c.changes);
        const QString archive = QFileInfo(run.archiveFolder.value_or(QString())).absoluteFilePath();
        QStringList archived;
        // Cutting the archive's path and one slash leaves the path inside the archive, such as
        // d2f/o.txt. The iterator promises no order, hence the sort before the comparison.
        for (QDirIterator files(archive, QDir::Files, QDirIterator::Subdirectories); files.hasNext();)
            archived.append(files.next().mid(archive.size() + 1));
        archived.sort();
        EXPECT_EQ(archived, c.archived);

        delete view;
        view = nullptr;
        // Without this the next case would find two tasks and fail its check for one.
        service->remove(synced.id);
    }
}

TEST_F(SyncCheckViewTest, SectionsComeInTheirOrderWithTitlesAndCounts)
{
    SyncPlan plan;
    // The items are mixed on purpose, with the deletions first and the conflict in fifth place:
    // the order of the sections has to come from the sheet and not from the plan.
    plan.items = {sheetItem(u"gone-left.txt"_s, Action::removeFromSource), sheetItem(u"gone-right.txt"_s, Action::remove),
                  sheetItem(u"new-left.txt"_s, Action::add, 10),          sheetItem(u"new-right.txt"_s, Action::addToSource, 1),
                  sheetItem(u"both.txt"_s, Action::conflict, 3),          sheetItem(u"new-left-2.txt"_s, Action::add),
                  sheetItem(u"edit-right.txt"_s, Action::updateSource, 4), sheetItem(u"edit-left.txt"_s, Action::update, 5)};
    plan.isFirstTwoWayRun = true;
    showPlanned(plan, SyncTask::Direction::twoWay);
    EXPECT_EQ(sectionHeaders(), (QStringList{u"Changed on both sides — choose (1)"_s, u"New on the left → right (2)"_s,
                                             u"Changed on the left → right (1)"_s, u"New on the right → left (1)"_s,
                                             u"Changed on the right → left (1)"_s,
                                             u"Deleted on the left → archive on the right (1)"_s,
                                             u"Deleted on the right → archive on the left (1)"_s}));
    // Items keep the plan's order inside a section; sizes of 1 byte or more show.
    const QModelIndex added = rowOf(u"new-left.txt"_s);
    // Rows are numbered inside their section: new-left.txt is third in the plan but row 0 here.
    EXPECT_EQ(added.row(), 0);
    EXPECT_EQ(rowOf(u"new-left-2.txt"_s).row(), 1);
    EXPECT_EQ(added.siblingAtColumn(1).data().toString(), ByteCount::fileStyle(10));
    EXPECT_FALSE(rowOf(u"new-left-2.txt"_s).siblingAtColumn(1).data().isValid());
    EXPECT_TRUE(child<QLabel>("firstTwoWay")->isVisible());
    EXPECT_TRUE(child<QPushButton>("useNewer")->isVisible());

    delete view;
    view = nullptr;
    // One way: the one-way titles.
    plan.items = {sheetItem(u"a"_s, Action::remove), sheetItem(u"b"_s, Action::targetNewer),
                  sheetItem(u"c"_s, Action::update), sheetItem(u"d"_s, Action::add)};
    // The plan still says that it is a first two-way run, yet the note about that has to stay
    // hidden, because this task goes one way.
    showPlanned(plan);
    EXPECT_EQ(sectionHeaders(), (QStringList{u"Add (1)"_s, u"Update (1)"_s, u"Target is newer — check (1)"_s,
                                             u"Move to archive (1)"_s}));
    EXPECT_FALSE(child<QLabel>("firstTwoWay")->isVisible());
}

TEST_F(SyncCheckViewTest, PickersNameTheNewerSideAndChooseUnsettlesAgain)
{
    SyncPlan plan;
    // The last argument says that the target is newer. The picker has to mark "Right" for the
    // first item and "Left" for the second.
    plan.items = {sheetItem(u"right-newer.txt"_s, Action::conflict, 1, true),
                  sheetItem(u"left-newer.txt"_s, Action::conflict, 1, false)};
    showPlanned(plan, SyncTask::Direction::twoWay);
    QComboBox* rightNewer = pickerOf(u"right-newer.txt"_s);
    QComboBox* leftNewer = pickerOf(u"left-newer.txt"_s);
    ASSERT_TRUE(rightNewer && leftNewer);
    const auto options = [](QComboBox* box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts.append(box->itemText(i));
        return texts;
    };
    EXPECT_EQ(options(rightNewer), (QStringList{u"Choose…"_s, u"Left"_s, u"Right (newer)"_s, u"Keep Both"_s}));
    EXPECT_EQ(options(leftNewer), (QStringList{u"Choose…"_s, u"Left (newer)"_s, u"Right"_s, u"Keep Both"_s}));
    EXPECT_EQ(rightNewer->currentText(), u"Choose…"_s);
    EXPECT_EQ(view->unsettledText(), u"2 conflicts to settle"_s);
    EXPECT_FALSE(child<QPushButton>("sync")->isEnabled());

    // The target's side, then "Keep Both", then "Choose…" again.
    rightNewer->setFocus();
    // The first Down goes from "Choose…" to "Left", the second to "Right (newer)", which is stored
    // as the target's side.
    QTest::keyClick(rightNewer, Qt::Key_Down);
    QTest::keyClick(rightNewer, Qt::Key_Down);
    EXPECT_EQ(view->check()->conflicts().value(u"right-newer.txt"_s), SyncCheck::Choice::target);
    EXPECT_EQ(view->unsettledText(), u"1 conflicts to settle"_s);
    QTest::keyClick(rightNewer, Qt::Key_Down);
    EXPECT_EQ(view->check()->conflicts().value(u"right-newer.txt"_s), SyncCheck::Choice::both);
    // Home returns to "Choose…". This takes the entry out of the map instead of storing a value
    // for it, and so the conflict counts as open again.
    QTest::keyClick(rightNewer, Qt::Key_Home);
    EXPECT_FALSE(view->check()->conflicts().contains(u"right-newer.txt"_s));
    EXPECT_EQ(view->unsettledText(), u"2 conflicts to settle"_s);

    // The newer side for all, an unticked conflict too: ticking it later
    // leaves nothing to settle.
    toggle(u"left-newer.txt"_s);
    // An unticked conflict is not going to be synced, so it is not counted. What remains is
    // right-newer.txt, which went back to "Choose…" above.
    EXPECT_EQ(view->unsettledText(), u"1 conflicts to settle"_s);
    QTest::mouseClick(child<QPushButton>("useNewer"), Qt::LeftButton);
    EXPECT_EQ(rightNewer->currentText(), u"Right (newer)"_s);
    EXPECT_EQ(pickerOf(u"left-newer.txt"_s)->currentText(), u"Left (newer)"_s);
    toggle(u"left-newer.txt"_s);
    EXPECT_EQ(view->unsettledText(), QString());
    EXPECT_TRUE(child<QPushButton>("sync")->isEnabled());
}

TEST_F(SyncCheckViewTest, UntickingEveryItemLeavesSyncZeroItemsDisabled)
{
    SyncPlan plan;
    plan.items = {sheetItem(u"a.txt"_s, Action::add, 5), sheetItem(u"b.txt"_s, Action::update, 7)};
    showPlanned(plan);
    EXPECT_EQ(view->syncTitle(), u"Sync 2 Items"_s);
    toggle(u"a.txt"_s);
    EXPECT_EQ(view->syncTitle(), u"Sync 1 Items"_s);
    // Of 5 and 7 bytes just the 7 of the item still ticked are left; with both unticked the line
    // stays and reads zero.
    EXPECT_EQ(child<QLabel>("bytes")->text(), ByteCount::fileStyle(7) + u" to copy"_s);
    toggle(u"b.txt"_s);
    EXPECT_EQ(view->syncTitle(), u"Sync 0 Items"_s);
    EXPECT_FALSE(child<QPushButton>("sync")->isEnabled());
    EXPECT_EQ(child<QLabel>("bytes")->text(), ByteCount::fileStyle(0) + u" to copy"_s);
    // Return does nothing while Sync is disabled.
    QTest::keyClick(list(), Qt::Key_Return);
    EXPECT_EQ(closes, 0);
}

TEST_F(SyncCheckViewTest, AProblemOrAFailureShowsOnlyItsOrangeWarning)
{
    SyncPlan plan;
    plan.items = {sheetItem(u"a.txt"_s, Action::add, 5)};
    // The plan has an item that could be synced, but the problem takes precedence: the sheet shows
    // the warning instead of the plan.
    plan.problem = SyncProblem::notEnoughSpace(5'000'000, 1'000'000);
    showPlanned(plan);
    EXPECT_EQ(view->warningText(), plan.problem->message());
    EXPECT_FALSE(view->showsPlan());
    EXPECT_FALSE(child<QPushButton>("sync")->isEnabled());
    EXPECT_EQ(view->progressText(), QString());
    const QColor orange = SyncTextTone::color(PaletteColor::Role::orange);
    // The colour is waited for, since it need not be in place at the moment the check ends.
    VOREL_WAIT_UNTIL(child<QLabel>("warning")->palette().color(QPalette::WindowText) == orange);
    delete view;
    view = nullptr;

    // A failed server check: the service's words.
    SyncTask remote = task();
    // A task with a server takes the remote path of the check, where targetPath is a folder on
    // that server. Replacing checkMaster keeps the test off the network.
    remote.remoteServer = SFTPServer{u"example.org"_s, u"me"_s, 22, u""_s};
    remote.targetPath = u"/srv"_s;
    services.checkMaster = [](const SFTPServer&) -> std::expected<void, SFTPError> {
        return std::unexpected(SFTPError::failed(u"Signing in failed."_s));
    };
    show(remote);
    VOREL_WAIT_UNTIL(!view->check()->isChecking());
    EXPECT_EQ(view->warningText(), u"Signing in failed."_s);
    EXPECT_FALSE(view->showsPlan());
    EXPECT_FALSE(child<QPushButton>("sync")->isEnabled());
}

TEST_F(SyncCheckViewTest, AServerCheckReadsZeroItemsUntilItsPlanArrives)
{
    // Holds the check in the middle, so that the sheet can be examined before it has a plan. The
    // search has to run on a worker thread: on the test's own thread acquire() would block before
    // release() is ever reached.
    QSemaphore release;
    SyncTask remote = task();
    remote.remoteServer = SFTPServer{u"example.org"_s, u"me"_s, 22, u""_s};
    remote.targetPath = u"/srv"_s;
    services.checkMaster = [](const SFTPServer&) { return std::expected<void, SFTPError>(); };
    services.find = [&](const SFTPServer&, const QString&, const CancelToken&) {
        release.acquire();
        return std::expected<QString, SFTPError>(QString());
    };
    SyncPlan plan;
    plan.items = {sheetItem(u"a.txt"_s, Action::add, 5)};
    // Ignores the tree it is given, so the plan does not depend on what the search before it
    // returned.
    services.planRemote = [plan](const SyncTask& t, const FolderComparer::Tree&, const CancelToken&) {
        SyncPlan made = plan;
        made.task = t;
        return std::optional<SyncPlan>(made);
    };
    show(remote);
    EXPECT_EQ(view->progressText(), u"Comparing… 0 items read"_s);
    EXPECT_FALSE(view->showsPlan());
    EXPECT_FALSE(child<QPushButton>("sync")->isEnabled());
    release.release();
    VOREL_WAIT_UNTIL(view->showsPlan());
    EXPECT_EQ(view->progressText(), QString());
    EXPECT_TRUE(child<QPushButton>("sync")->isEnabled());
}

TEST_F(SyncCheckViewTest, TheRemovalSwitchAndTheUnreadableFoldersLine)
{
    SyncPlan plan;
    // The numbers are padded to three digits, old-000.txt to old-099.txt. These 100 removals out
    // of 1,000 target files sit right at the limit: they need the confirmation, and one fewer does
    // not.
    for (int i = 0; i < 100; ++i)
        plan.items.append(sheetItem(u"old-%1.txt"_s.arg(i, 3, 10, QChar(u'0')), Action::remove));
    plan.targetFileCount = 1000;
    plan.unreadablePaths = {u"private"_s, u"locked/inner"_s};
    showPlanned(plan);
    QCheckBox* confirm = child<QCheckBox>("removalSwitch");
    EXPECT_EQ(view->removalSwitchText(), u"Move 100 items out into the archive folder"_s);
    EXPECT_EQ(view->unreadableText(), u"2 folders could not be read; nothing inside them is removed."_s);
    EXPECT_EQ(view->unreadableNamesText(), u"private, locked/inner"_s);
    EXPECT_EQ(child<QLabel>("unreadableNames")->toolTip(), u"private\nlocked/inner"_s);
    const QColor orange = SyncTextTone::color(PaletteColor::Role::orange);
    VOREL_WAIT_UNTIL(child<QLabel>("unreadable")->palette().color(QPalette::WindowText) == orange);
    EXPECT_EQ(child<QLabel>("unreadableNames")->palette().color(QPalette::WindowText), orange);
    VOREL_WAIT_UNTIL(confirm->palette().color(QPalette::WindowText) == orange);
    QPushButton* sync = child<QPushButton>("sync");
    EXPECT_FALSE(sync->isEnabled());
    QTest::mouseClick(confirm, Qt::LeftButton, {}, QPoint(8, confirm->height() / 2));
    EXPECT_TRUE(view->check()->confirmsRemoval());
    EXPECT_TRUE(sync->isEnabled());
    // Switching it off again has to disable Sync once more. It also leaves the switch off for the
    // next step, where Sync becomes enabled because the question itself is gone.
    QTest::mouseClick(confirm, Qt::LeftButton, {}, QPoint(8, confirm->height() / 2));
    EXPECT_FALSE(sync->isEnabled());

    // One unticked removal: 99 of 1,000 need no confirmation.
    toggle(u"old-000.txt"_s);
    EXPECT_EQ(view->removalSwitchText(), QString());
    EXPECT_TRUE(sync->isEnabled());
    delete view;
    view = nullptr;

    // Many long ones: one line, shortened in the middle, whole in the tooltip.
    QStringList many{QString()};
    for (int i = 0; i < 30; ++i)
        many.append(u"projects/archive %1/a rather long folder name that nobody may read"_s.arg(i));
    plan.unreadablePaths = many;
    showPlanned(plan);
    auto* names = child<QLabel>("unreadableNames");
    EXPECT_EQ(view->unreadableText(), u"31 folders could not be read; nothing inside them is removed."_s);
    EXPECT_TRUE(view->unreadableNamesText().startsWith(u"the top folder, projects/archive 0/"_s));
    EXPECT_TRUE(names->text().contains(u"…"_s)) << names->text().toStdString();
    EXPECT_LE(names->width(), view->width());
    EXPECT_EQ(names->toolTip(), u"the top folder\n"_s + many.mid(1).join(u'\n'));
    delete view;
    view = nullptr;

    // Without unreadable folders there is no line.
    plan.unreadablePaths.clear();
    showPlanned(plan);
    EXPECT_EQ(view->unreadableText(), QString());
    EXPECT_EQ(view->unreadableNamesText(), QString());
}

// A target that ignores case: its renames are a section of their own, and
// source names it cannot tell apart are named in an orange line; so are
// names a disk does not take.
TEST_F(SyncCheckViewTest, CaseRenamesAndNamesTheTargetCannotTellApart)
{
    SyncPlan plan;
    SyncItem rename = sheetItem(u"Photo.jpg"_s, Action::renameCase);
    // The item's path has the new spelling and renamedFrom the one the target still has.
    rename.renamedFrom = u"photo.jpg"_s;
    plan.items = {rename, sheetItem(u"new.txt"_s, Action::add, 3)};
    plan.caseCollisions = {u"Notes.txt"_s, u"notes.txt"_s};
    plan.refusedNames = {u"a:b.txt"_s, u"odd:\nfolder/in.txt"_s};
    showPlanned(plan);
    EXPECT_EQ(sectionHeaders(), (QStringList{u"Add (1)"_s, u"Rename (case only) (1)"_s}));
    EXPECT_EQ(view->countsText(), u"Add 1 · Update 0 · To archive 0 · Target newer 0 · Same 0 · Case renamed 1"_s);
    EXPECT_EQ(view->caseCollisionsText(),
              u"The target does not tell case apart, so these names are not synced: Notes.txt, notes.txt"_s);
    const QColor orange = SyncTextTone::color(PaletteColor::Role::orange);
    VOREL_WAIT_UNTIL(child<QLabel>("caseCollisions")->palette().color(QPalette::WindowText) == orange);
    EXPECT_EQ(view->refusedNamesText(),
              u"The disk does not take these names, so they are not synced: a:b.txt, odd:⏎folder/in.txt"_s);
    EXPECT_EQ(child<QLabel>("refusedNames")->palette().color(QPalette::WindowText), orange);
    // The two items are the rename and the new file. Names that collide or are refused get their
    // warning lines but are not items, and they do not stop Sync.
    EXPECT_EQ(view->syncTitle(), u"Sync 2 Items"_s);
    EXPECT_TRUE(child<QPushButton>("sync")->isEnabled());
    delete view;
    view = nullptr;

    // Two ways the section names the side whose spelling changed.
    plan.caseCollisions.clear();
    plan.refusedNames.clear();
    // Here the spelling changed on the right, so it is the left that gets renamed. With the first
    // rename still in the plan, the count is 2.
    SyncItem renameOnTheLeft = sheetItem(u"BEE.txt"_s, Action::renameSourceCase);
    renameOnTheLeft.renamedFrom = u"Bee.txt"_s;
    plan.items.append(renameOnTheLeft);
    showPlanned(plan, SyncTask::Direction::twoWay);
    EXPECT_EQ(sectionHeaders(),
              (QStringList{u"New on the left → right (1)"_s, u"Case changed on the left → rename on the right (1)"_s,
                           u"Case changed on the right → rename on the left (1)"_s}));
    EXPECT_TRUE(view->countsText().endsWith(u" · Case renamed 2"_s)) << view->countsText().toStdString();
    EXPECT_EQ(view->caseCollisionsText(), QString());
    EXPECT_EQ(view->refusedNamesText(), QString());
}

// An item's path is one row: a line break or a tab in it shows as its mark,
// the tooltip has the path as it is, and the row is as high as any other.
TEST_F(SyncCheckViewTest, ALineBreakOrATabInAPathShowsAsItsMark)
{
    SyncPlan plan;
    plan.items = {sheetItem(u"plain.txt"_s, Action::add, 3), sheetItem(u"two\nlines.txt"_s, Action::add, 3),
                  sheetItem(u"tab\tfolder/a.txt"_s, Action::add, 3)};
    showPlanned(plan);
    // An ordinary row gives the height that the two others are measured against.
    const QModelIndex plain = rowOf(u"plain.txt"_s);
    ASSERT_TRUE(plain.isValid());
    const struct {
        QString path;
        QString shown;
    } cases[] = {
        {u"two\nlines.txt"_s, u"two⏎lines.txt"_s},
        {u"tab\tfolder/a.txt"_s, u"tab⇥folder/a.txt"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        const QModelIndex row = rowOf(c.path);
        ASSERT_TRUE(row.isValid());
        EXPECT_EQ(row.data(Qt::DisplayRole).toString(), c.shown);
        EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), c.path);
        // Displayed text is altered, so code that needs the real path has to read this role.
        EXPECT_EQ(row.data(SyncCheckItemModel::relativePathRole).toString(), c.path);
        EXPECT_EQ(list()->visualRect(row).height(), list()->visualRect(plain).height());
    }
}

TEST_F(SyncCheckViewTest, EscapeClosesAndCancelsReturnHandsThePlanToTheService)
{
    // A real local check; Escape while it is held up.
    QSemaphore release;
    // The planner waits for the semaphore and then does the real comparison. It stays in services,
    // so the second sheet of this test needs a release of its own.
    services.planLocal = [&](const SyncTask& t, const std::optional<SyncBaseline>& baseline,
                             const SyncEngine::IsCancelled& isCancelled, const SyncEngine::Progress& progress) {
        release.acquire();
        return SyncEngine::plan(t, baseline, isCancelled, progress);
    };
    const SyncTask synced = task();
    TestFiles::writeFile(QFile::encodeName(synced.sourcePath + u"/report.txt"_s), "report");
    show(synced);
    EXPECT_EQ(view->progressText(), u"Comparing… 0 items read"_s);
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    // Cancelling ends the check at once for the sheet, although the worker is still waiting in
    // acquire().
    EXPECT_FALSE(view->check()->isChecking());
    release.release();
    // The worker has to finish first, and then the events it may have queued have to be delivered.
    // Without both steps a missing plan could just mean that the late result had not arrived yet,
    // not that it was dropped.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->check()->plan().has_value());
    delete view;
    view = nullptr;

    // "Show Archive" asks the window; Return starts the run.
    release.release();
    show(synced);
    VOREL_WAIT_UNTIL(view->showsPlan());
    QTest::mouseClick(child<QPushButton>("showArchive"), Qt::LeftButton);
    EXPECT_EQ(archivesShown, QList<QUuid>{synced.id});
    QTest::keyClick(list(), Qt::Key_Return);
    // One close came from Escape and one from Return; "Show Archive" leaves the sheet open.
    EXPECT_EQ(closes, 2);
    VOREL_WAIT_UNTIL(TestFiles::readFile(synced.targetPath + u"/report.txt"_s) == "report");
    // The copied file can be there before the run is over, so the test waits for the service as
    // well before it ends.
    VOREL_WAIT_UNTIL(service->running().isEmpty());
}

TEST_F(SyncCheckViewTest, TheSheetIsWindowModalOnTheActiveWindowAndEscapeEndsIt)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    window.activateWindow();
    // The sheet attaches to the active window, so the window has to be active before present() is
    // called.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    SyncTask missing = task();
    // A source that does not exist gives the real planner a problem to report, so the check ends
    // without a prepared plan.
    missing.sourcePath = root + u"/not there"_s;
    SyncCheckView::present(missing, std::nullopt, *service, {});
    auto* sheet = qobject_cast<QDialog*>(ToolWindows::sheet(u"sync-check"_s));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->parentWidget(), &window);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // This view belongs to the dialog, not to the fixture, whose own pointer stays null.
    auto* shown = sheet->findChild<SyncCheckView*>();
    ASSERT_NE(shown, nullptr);
    VOREL_WAIT_UNTIL(!shown->check()->isChecking());
    EXPECT_EQ(shown->warningText(), SyncProblem::of(SyncProblem::Kind::sourceMissing).message());
    // The size is a minimum, since a layout may need more room than that.
    EXPECT_GE(shown->width(), SyncCheckView::sheetSize.width());
    EXPECT_GE(shown->height(), SyncCheckView::sheetSize.height());
    QTest::keyClick(shown, Qt::Key_Escape);
    EXPECT_EQ(ToolWindows::sheet(u"sync-check"_s), nullptr);
}

} // namespace
