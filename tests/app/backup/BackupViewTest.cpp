// The backup window, the task editor and the snapshot list, offscreen,
// driven with real mouse and key events. Alerts go to the service's
// presenter, folder choosers to the test; runs are jobs the test ends.
#include "app/backup/Backups.h"
#include "app/backup/views/BackupEditor.h"
#include "app/backup/views/BackupView.h"
#include "app/backup/views/SnapshotList.h"

#include "app/fileops/ActivityLog.h"
#include "app/fileops/OperationCenter.h"
#include "app/looks/MiddleElidedLabel.h"
#include "app/platform/ShowInFileManager.h"
#include "app/schedule/ScheduleFields.h"
#include "core/backup/BackupEngine.h"
#include "core/backup/BackupLayout.h"
#include "core/platform/FileOps.h"
#include "core/platform/JsonStore.h"
#include "core/platform/MountTable.h"
#include "core/platform/UserDefaults.h"

#include "tests/support/FaultySnapshotIO.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <iostream>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Takes the place of a real backup run and copies nothing: start() only keeps the continuation, so
// a run the view has begun stays in progress until the test calls finish(). That holds the running
// state still long enough to inspect the row.
class ViewHeldJob final : public AbstractBackupJob {
public:
    explicit ViewHeldJob(const QString& name) : name_(name) {}
    QString taskName() const override { return name_; }
    BackupProgress progress() const override { return {}; }
    std::optional<BackupResult> result() const override { return result_; }
    void start(Then then) override { then_ = std::move(then); }
    void cancelEngine() override {}
    // The result is stored before the continuation is called, so code reached from then_ that asks
    // result() already sees it. Without an earlier start() there is no continuation, and only the
    // result is kept.
    void finish(const BackupResult& result)
    {
        result_ = result;
        if (then_)
            then_(result);
    }

private:
    QString name_;
    std::optional<BackupResult> result_;
    Then then_;
};

// Searches by object name at any depth below the row and gives null when nothing matches. Callers
// use the result directly, so the name must be one the view gives its labels.
QLabel* labelIn(QWidget* row, const char* name)
{
    return row->findChild<QLabel*>(QString::fromLatin1(name));
}

// Matches the visible text exactly, including the single "…" character of entries such as "Edit…".
// The row must hold a tool button named "menu" with its menu already set; an unknown text gives
// null.
QAction* menuEntry(QWidget* row, const QString& text)
{
    const auto* button = row->findChild<QToolButton*>(u"menu"_s);
    for (QAction* action : button->menu()->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

class BackupViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = QFile::decodeName(TestFiles::scratch("backup-view"));
        center.setRemovalDelays({0ms, 0ms, 0ms, 0ms, 0ms});
        // Built here and not as a member initializer because the store's path needs root, which is
        // known only once SetUp runs.
        model = std::make_unique<Backups>(BackupTaskStore(QUrl::fromLocalFile(root + u"/backup-tasks.json"_s)),
                                          scheduler, center, log);
        // Records the alert, then answers with the index of the button to press. With nothing
        // queued the answer is 0, the first button, so a test that wants to decline must queue its
        // answer before the click.
        model->alertPresenter = [this](const Alert& alert) {
            alerts.append(alert);
            return answers.isEmpty() ? 0 : answers.takeFirst();
        };
        // The test and the model share each job, so the test can still finish a run whatever the
        // model does with its own pointer. Jobs are appended in start order: jobs.last() is the
        // run begun most recently.
        model->makeJob = [this](const BackupTask& task) {
            jobs.append(std::make_shared<ViewHeldJob>(task.name));
            return jobs.last();
        };
        // The chooser is one hook shared by the editors, not a member of one. Each call takes one
        // path from the front of the queue; an empty queue acts like a chooser the user cancelled.
        BackupEditor::chooseFolder() = [this](QWidget*, const QString&, const QString&) -> std::optional<QUrl> {
            if (chosen.isEmpty())
                return std::nullopt;
            return QUrl::fromLocalFile(chosen.takeFirst());
        };
    }
    // Both hooks outlive the fixture. The chooser captures this and diskIO may point to a test's
    // local object, so neither may stay set for the next test.
    void TearDown() override
    {
        BackupEditor::chooseFolder() = {};
        BackupEditor::diskIO() = nullptr;
    }

    // Creates the source folder but not the destination: a test that needs the disk to exist makes
    // it itself. Without a destination the task has an empty path, which a row shows as a dash.
    BackupTask task(const QString& name, const QString& destination = {})
    {
        BackupTask t = BackupView::newTask();
        t.name = name;
        t.sources = {root + u"/src"_s};
        QDir().mkpath(t.sources[0]);
        t.destinationPath = destination;
        return t;
    }

    // Puts a snapshot straight on the disk, with no engine run: a folder named by the layout for
    // the date, empty but for the manifest. Passing nullopt leaves the manifest out, which gives a
    // snapshot without counts or pin. A given info is copied and both its times are set to the
    // date, so one info can serve many snapshots.
    QUrl snapshotOf(const BackupTask& t, const QDateTime& date, std::optional<SnapshotInfo> info)
    {
        const QString folder = BackupLayout::taskFolder(t).toLocalFile() + u'/' + BackupLayout::folderName(date);
        QDir().mkpath(folder);
        if (info) {
            SnapshotInfo dated = *info;
            dated.started = dated.finished = date;
            EXPECT_TRUE(BackupEngine::writeManifest(dated, QUrl::fromLocalFile(folder)));
        }
        return QUrl::fromLocalFile(folder);
    }

    QString root;
    // Order matters from here on: the scheduler is built on defaults, and the model on scheduler,
    // center and log. Members are destroyed in reverse, so the model goes before the objects it
    // was given.
    UserDefaults defaults{TestHome::makeScratchFolder(u"defaults"_s) + u"/defaults.json"_s};
    Scheduler scheduler{defaults};
    OperationCenter center;
    ActivityLog log{ActivityLogStore(QUrl::fromLocalFile(TestHome::makeScratchFolder(u"log"_s) + u"/activity-log.jsonl"_s))};
    std::unique_ptr<Backups> model;
    QList<Alert> alerts;
    QList<int> answers;
    QList<std::shared_ptr<ViewHeldJob>> jobs;
    QStringList chosen;
};

// Rows stand in the order the tasks were saved: Bare is 0, Full is 1 and Timed is 2. One view
// stays open throughout and must follow each change of the model. Row widgets are looked up again
// after a change, so the test does not rely on a row surviving an update.
TEST_F(BackupViewTest, RowsShowTheTaskItsStateAndItsOffer)
{
    BackupView view(*model, {}, &log);
    view.resize(740, 460);
    view.show();
    EXPECT_TRUE(view.emptyText()->isVisible());
    EXPECT_TRUE(view.rows().isEmpty());
    EXPECT_TRUE(view.newBackupButton()->isVisible());

    const BackupTask bare = task(u"Bare"_s);
    BackupTask full = task(u"Full"_s, root + u"/disk"_s);
    full.sources.append(root + u"/more"_s);
    const QDateTime newest = QDateTime::currentDateTimeUtc().addSecs(-3600);
    SnapshotInfo info;
    snapshotOf(full, newest.addDays(-1), info);
    snapshotOf(full, newest, info);
    model->save(bare);
    model->save(full);
    ASSERT_EQ(view.rows().size(), 2);
    EXPECT_FALSE(view.emptyText()->isVisible());
    // Bare has one source and no destination. Without the English language pack no singular is
    // formed, hence "1 folders".
    EXPECT_EQ(labelIn(view.rows()[0], "route")->toolTip(), u"1 folders → —"_s);
    EXPECT_EQ(labelIn(view.rows()[0], "status")->text(), u"No snapshots yet"_s);
    // The layout lists the newest snapshot first, so first() is the date the row must name,
    // although the older one was written before it. The date is read back from the disk rather
    // than taken from the variable above.
    EXPECT_EQ(labelIn(view.rows()[1], "status")->text(),
              u"2 snapshots, newest "_s + Backups::dateText(BackupLayout::snapshots(BackupLayout::taskFolder(full))
                                                                 .first()
                                                                 .date));

    // A run: the indicator and a disabled button, then the status line.
    QTest::mouseClick(view.rows()[0]->findChild<QPushButton*>(u"backUpNow"_s), Qt::LeftButton);
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_NE(view.rows()[0]->findChild<QProgressBar*>(u"busy"_s), nullptr);
    EXPECT_FALSE(view.rows()[0]->findChild<QPushButton*>(u"backUpNow"_s)->isEnabled());
    // With 3 of 12 files written the status reads "12 files, 3 new or changed". "No snapshots yet"
    // still follows it, because the held job put no folder on the disk. The check uses contains(),
    // as the text before the first separator is not tested.
    BackupResult done;
    done.outcome = BackupResult::Outcome::completedRun();
    done.filesTotal = 12;
    done.filesWritten = 3;
    done.bytesWritten = 2048;
    jobs[0]->finish(done);
    EXPECT_EQ(view.rows()[0]->findChild<QProgressBar*>(u"busy"_s), nullptr);
    const QString status = labelIn(view.rows()[0], "status")->text();
    EXPECT_TRUE(status.contains(u" · 12 files, 3 new or changed (2.0 kB) · No snapshots yet"_s)) << status.toStdString();

    // A scheduled task without a stored last run gets one now and shows its next run.
    BackupTask timed = task(u"Timed"_s);
    timed.schedule = Schedule::daily(21, 0);
    model->save(timed);
    // Removed after the save, so that a value stored while saving cannot satisfy the check below.
    // The announcement then makes the row refresh, and that refresh has to store the key again.
    defaults.remove(Scheduler::lastRunKey(timed.id));
    model->announceSnapshotsChanged();
    EXPECT_TRUE(labelIn(view.rows()[2], "status")->text().startsWith(u"No snapshots yet · Next: "_s));
    EXPECT_TRUE(defaults.stringValue(Scheduler::lastRunKey(timed.id)).has_value());

    // The orange offer asks once and is gone, whatever the answer.
    full.retention = {1, 0, 0, 0};
    // Adds snapshots 10, 11, 12 and 13 days older than the newest, which makes six with the two
    // above. The retention keeps the last 1 and no daily, weekly or monthly ones, so 6 - 1 = 5 are
    // left to remove.
    for (int i = 0; i < 4; ++i)
        snapshotOf(full, newest.addDays(-10 - i), info);
    model->save(full);
    // The second argument marks the run as unattended. When it completes, the surplus snapshots
    // are not removed but wait in pendingRemoval() under the task's id, and the row turns them
    // into the offer.
    model->start(full, true);
    jobs.last()->finish(done);
    ASSERT_EQ(model->pendingRemoval().value(full.id).size(), 5);
    auto* offer = view.rows()[1]->findChild<QPushButton*>(u"offer"_s);
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->text(), u"5 old snapshots wait for your OK…"_s);
    answers = {1};
    QTest::mouseClick(offer, Qt::LeftButton);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message, u"Remove 5 old snapshots of “Full”?"_s);
    EXPECT_EQ(view.rows()[1]->findChild<QPushButton*>(u"offer"_s), nullptr);
    // The answer 1 declined, so all six folders are still there although the offer has gone from
    // the row.
    EXPECT_EQ(BackupLayout::snapshots(BackupLayout::taskFolder(full)).size(), 6);
}

// The rows follow the disk, whatever changed it: a task folder removed by
// another program leaves "No snapshots yet", and a run that makes the
// folder again shows its snapshot.
TEST_F(BackupViewTest, RowsFollowTheSnapshotsOnTheDisk)
{
    BackupTask t = task(u"Docs"_s, root + u"/disk"_s);
    // task() makes only the source folder, so the disk is created here before the engine runs on
    // it.
    QDir().mkpath(t.destinationPath);
    QFile file(t.sources[0] + u"/a.txt"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("alpha");
    file.close();
    // Runs the real engine directly, past the model, so nothing tells the view that a snapshot was
    // made: it has to notice the disk itself. A failed ASSERT leaves only this lambda, not the
    // test.
    const auto backUp = [&] {
        const BackupResult result = BackupEngine().run(t, [](const BackupProgress&) {});
        ASSERT_EQ(result.outcome.kind, BackupResult::Outcome::Kind::completed) << result.outcome.message.toStdString();
    };
    backUp();
    model->save(t);
    BackupView view(*model, {}, &log);
    view.show();
    // Looks the label up on every call, since the row may have been rebuilt between two polls of
    // the wait.
    const auto status = [&] { return labelIn(view.rows()[0], "status")->text(); };
    ASSERT_TRUE(status().startsWith(u"1 snapshots, newest "_s)) << status().toStdString();

    // Removes the whole task folder, not just the snapshot in it, so the view must also notice
    // when the folder comes back. The next run then finds no older snapshot, and the count is 1
    // again, not 2.
    ASSERT_TRUE(QDir(BackupLayout::taskFolder(t).toLocalFile()).removeRecursively());
    VOREL_WAIT_UNTIL(status() == u"No snapshots yet"_s);

    backUp();
    VOREL_WAIT_UNTIL(status().startsWith(u"1 snapshots, newest "_s));
}

// A task named after a very long folder: the name is shortened in the middle
// and whole in its tooltip; the row's buttons and the snapshot list's width
// stay as with a short name.
TEST_F(BackupViewTest, ALongTaskNameIsShortenedAndTheRowsButtonsStayInView)
{
    // The phrase has 41 characters with its trailing space; five times gives 205, cut to 200. The
    // cut falls after "re" of "region", so the name does not end in a space that trimming could
    // remove.
    const QString name = u"Quarterly reports of the northern region "_s.repeated(5).left(200);
    BackupView view(*model, {}, &log);
    view.show();
    model->save(task(u"Short"_s, root + u"/disk"_s));
    view.resize(1, 460); // as narrow as it goes
    // Qt limits a resize to the window's minimum, so this is the narrowest width the layout allows
    // with just the short name. If the long name raised that minimum, the window would grow and
    // the comparison below would fail.
    const int least = view.width();
    const BackupTask long_ = task(name, root + u"/disk"_s);
    model->save(long_);
    ASSERT_EQ(view.rows().size(), 2);
    // Layout changes climb through nested widgets by posted LayoutRequest events, and one round
    // can post more. Several rounds let them settle; measured too early, the width would look
    // unchanged only because nothing had been laid out yet.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(view.width(), least);
    for (QWidget* row : view.rows()) {
        QWidget* button = row->findChild<QPushButton*>(u"backUpNow"_s);
        // The button's rectangle in the view's coordinates. contains() wants all of it, so a
        // button cut off at the right edge fails too.
        const QRect shown(button->mapTo(&view, QPoint(0, 0)), button->size());
        EXPECT_TRUE(view.rect().contains(shown)) << shown.x() << " + " << shown.width() << " in " << view.width();
    }
    auto* shortened = qobject_cast<MiddleElidedLabel*>(labelIn(view.rows()[1], "name"));
    ASSERT_NE(shortened, nullptr);
    EXPECT_EQ(shortened->fullText(), name);
    EXPECT_TRUE(shortened->text().contains(u"…"_s)) << shortened->text().toStdString();
    EXPECT_EQ(shortened->toolTip(), name);

    // Compares two lists that differ only in the task's name instead of using a fixed width, so
    // the check does not depend on the font. Neither needs to be shown for its size hint.
    SnapshotList fitting(*model, task(u"Short"_s, root + u"/disk"_s), [] {}, {});
    SnapshotList list(*model, long_, [] {}, {});
    EXPECT_EQ(list.minimumSizeHint().width(), fitting.minimumSizeHint().width());
    EXPECT_EQ(list.findChild<MiddleElidedLabel*>(u"title"_s)->toolTip(), u"Snapshots of “"_s + name + u"”"_s);
}

TEST_F(BackupViewTest, TheMenuAndTheSheets)
{
    BackupView view(*model, {}, &log);
    // "Show in File Manager" opens this application's own window.
    QList<QUrl> shown;
    setInAppFileManager({{}, [&](const QList<QUrl>& folders) { shown += folders; }});
    view.show();
    // The snapshot makes the task folder exist, which the file manager entry opens, and it is the
    // one counted again after the task is deleted.
    const BackupTask kept = task(u"Kept"_s, root + u"/disk"_s);
    snapshotOf(kept, QDateTime::currentDateTimeUtc(), SnapshotInfo{});
    model->save(kept);
    ASSERT_EQ(view.rows().size(), 1);
    const QString id = JsonStore::uuidText(kept.id);

    menuEntry(view.rows()[0], u"Show in File Manager"_s)->trigger();
    // The hook holds a reference to the local list, so it is emptied right after its one use and
    // not left to the end of the test.
    setInAppFileManager({});
    EXPECT_EQ(shown, QList<QUrl>{BackupLayout::taskFolder(kept)});
    // Each sheet is titled by its subject.
    menuEntry(view.rows()[0], u"Edit…"_s)->trigger();
    EXPECT_EQ(view.sheetID(), u"edit-"_s + id);
    EXPECT_EQ(view.sheet()->windowTitle(), u"Backup"_s);
    menuEntry(view.rows()[0], u"Snapshots…"_s)->trigger();
    // The editor was still open when this entry was triggered: the view shows one sheet at a time,
    // and the new one takes the old one's place.
    EXPECT_EQ(view.sheetID(), u"snapshots-"_s + id);
    EXPECT_EQ(view.sheet()->windowTitle(), u"Snapshots of “Kept”"_s);
    QTest::keyClick(view.sheet(), Qt::Key_Escape);
    EXPECT_TRUE(view.sheetID().isEmpty());

    // "New Backup…" then Cancel stores nothing.
    QTest::mouseClick(view.newBackupButton(), Qt::LeftButton);
    ASSERT_TRUE(view.sheetID().startsWith(u"edit-"_s));
    auto* editor = qobject_cast<BackupEditor*>(view.sheet());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->nameField()->text(), u"Backup"_s);
    QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(view.sheetID().isEmpty());
    EXPECT_EQ(model->tasks().size(), 1);

    // Deleting the task takes the row at once and leaves its snapshots.
    menuEntry(view.rows()[0], u"Delete Backup Task"_s)->trigger();
    EXPECT_TRUE(view.rows().isEmpty());
    EXPECT_EQ(BackupLayout::snapshots(BackupLayout::taskFolder(kept)).size(), 1);

    // The Activity tab lists the logged runs.
    QTest::mouseClick(view.tabPicker(), Qt::LeftButton, {}, view.tabPicker()->tabRect(1).center());
    // The click goes to the middle of the second tab, index 1. isVisible() is true only when the
    // parents are visible too, so the activity list must really be on the page shown.
    EXPECT_EQ(view.tab(), BackupView::Tab::activity);
    EXPECT_TRUE(view.activityView()->isVisible());
}

TEST_F(BackupViewTest, RequestsFromOutsideAreAnsweredOnALaterTurn)
{
    const BackupTask known = task(u"Known"_s, root + u"/disk"_s);
    model->save(known);
    const QUuid stranger = QUuid::createUuid();
    // Set before the view exists, so the view has to look for a waiting request when it opens and
    // not only listen for later ones.
    model->setPendingOpen(stranger);
    BackupView view(*model, {}, &log);
    view.show();
    // Gives a delayed answer its chance to run. Without this turn the two checks below would pass
    // merely because nothing had happened yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(model->pendingOpen(), stranger) << "an unknown id stays";
    EXPECT_TRUE(view.sheetID().isEmpty());

    // Replaces the unknown id. The request is taken within this call, so it cannot be answered
    // twice, while the sheet itself opens only when the event loop runs.
    model->setPendingOpen(known.id);
    EXPECT_FALSE(model->pendingOpen().has_value());
    EXPECT_TRUE(view.sheetID().isEmpty()) << "the sheet comes on the next turn";
    VOREL_WAIT_UNTIL(view.sheetID() == u"snapshots-"_s + JsonStore::uuidText(known.id), 10000);

    // This task is never saved by the test itself; it reaches the model only through the editor's
    // Save, which is why the count below rises from 1 to 2.
    BackupTask proposed = task(u"Proposed"_s, root + u"/disk"_s);
    proposed.handoff = BackupTask::Handoff{u"dunmore"_s, u"r"_s, u"dunmore://x"_s, false};
    model->setPendingDraft(proposed);
    EXPECT_FALSE(model->pendingDraft().has_value());
    VOREL_WAIT_UNTIL(view.sheetID() == u"edit-"_s + JsonStore::uuidText(proposed.id), 10000);
    auto* editor = qobject_cast<BackupEditor*>(view.sheet());
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->handoffNote(), nullptr);
    // Only the end is compared, because the note begins with the name of whoever proposed the
    // task.
    EXPECT_TRUE(editor->handoffNote()->text().endsWith(u" filled this in. Nothing runs until you save it and start it."_s));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_EQ(model->tasks().size(), 2);
    EXPECT_EQ(model->tasks().last().handoff, proposed.handoff) << "the hand-off is saved with the task";
}

TEST_F(BackupViewTest, TheEditorChecksAsTheUserGoes)
{
    QList<BackupTask> saved;
    const QString disk = root + u"/disk"_s;
    QDir().mkpath(disk);
    QDir().mkpath(root + u"/src/inner"_s);
    // The editor hands its task to the first callback on saving, and asks the model's own
    // problem() for its checks, so the messages below are those of the service. The saved list is
    // declared first and outlives the editor.
    BackupEditor editor(BackupView::newTask(), [&](const BackupTask& t) { saved.append(t); }, [] {},
                        [this](const BackupTask& t) { return model->problem(t); });
    editor.show();
    EXPECT_FALSE(editor.hardLinkNote().has_value()) << "no disk, no probe";

    // The steps build on each other: each acts on the task as the steps before it left it, so
    // their order matters. The message and the Save button are checked apart, since a blank name
    // disables Save without any message.
    const struct {
        const char* name;
        std::function<void()> act;
        QString problem;
        bool canSave = false;
    } steps[] = {
        {"a new task", [] {}, u"Add at least one folder to back up."_s, false},
        {"a folder", [&] { chosen = {root + u"/src"_s}; QTest::mouseClick(editor.addFolderButton(), Qt::LeftButton); },
         u"Choose a backup disk."_s, false},
        {"the same folder again", [&] { chosen = {root + u"/src"_s}; editor.addFolder(); },
         u"Choose a backup disk."_s, false},
        {"a disk inside the folder", [&] { chosen = {root + u"/src/inner"_s}; QTest::mouseClick(editor.chooseButton(), Qt::LeftButton); },
         u"The backup cannot go inside “"_s + root + u"/src”, or that folder inside the backup."_s, false},
        {"a good disk", [&] { chosen = {disk}; editor.chooseDestination(); }, QString(), true},
        {"a blank name", [&] { editor.nameField()->setText(u" \t "_s); }, QString(), false},
        {"a name again", [&] { editor.nameField()->setText(u"Work"_s); }, QString(), true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(editor.problemLabel()->text(), step.problem);
        EXPECT_EQ(editor.saveButton()->isEnabled(), step.canSave);
    }
    // The same folder was chosen twice but has one row: the second choice was ignored.
    EXPECT_EQ(editor.folderRows().size(), 1);
    EXPECT_FALSE(editor.hardLinkNote().has_value()) << "a disk that links";

    // Steppers stop at their ends.
    const struct {
        // Position in retentionSteppers(), in the order last, days, weeks, months, which is also
        // the field order of Retention. The first one stops at 1 and not 0, so at least one
        // snapshot is kept.
        int index = 0;
        int lowest = 0;
        int highest = 0;
        QString text;
    } steppers[] = {{0, 1, 100, u"last 10"_s}, {1, 0, 60, u"7 days"_s}, {2, 0, 52, u"4 weeks"_s}, {3, 0, 120, u"12 months"_s}};
    for (const auto& stepper : steppers) {
        // The text is read before the value is touched and so shows the new task's default.
        // QSpinBox then clamps: -5 becomes the lowest value and 1000 the highest.
        QSpinBox* box = editor.retentionSteppers()[stepper.index];
        EXPECT_EQ(box->text(), stepper.text);
        box->setValue(-5);
        EXPECT_EQ(box->value(), stepper.lowest);
        box->setValue(1000);
        EXPECT_EQ(box->value(), stepper.highest);
    }
    // Each stepper was left at its highest value, and the four differ, so a stepper that wrote to
    // the wrong field would show here.
    EXPECT_EQ(editor.task().retention, (BackupTask::Retention{100, 60, 52, 120}));

    // The number is the stepper's, with its unit ("1 day" with the English
    // pack); the title beside it does not repeat it.
    const struct {
        // Key presses since the entry before, not from the start: 7 - 0 = 7, then 7 - 5 = 2, then
        // 2 - 2 = 0. Zero turns reminders off and changes the title, and it is saved as
        // alertAfterDays 0.
        int downs;
        QString title;
        QString stepper;
    } reminders[] = {{0, u"Remind me when no backup succeeded for"_s, u"7 days"_s},
                     {5, u"Remind me when no backup succeeded for"_s, u"2 days"_s},
                     {2, u"Never remind me about overdue backups"_s, u"0 days"_s}};
    editor.reminderStepper()->setFocus();
    for (const auto& reminder : reminders) {
        for (int i = 0; i < reminder.downs; ++i)
            QTest::keyClick(editor.reminderStepper(), Qt::Key_Down);
        EXPECT_EQ(editor.reminderLabel()->text(), reminder.title);
        EXPECT_EQ(editor.reminderStepper()->text(), reminder.stepper);
    }

    editor.excludesField()->setText(u" node_modules ,, *.tmp,\t, build/* ,"_s);
    // Return goes to the editor window, not to a field or button, and must act as Save.
    QTest::keyClick(&editor, Qt::Key_Return);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.last().excludes, (QStringList{u"node_modules"_s, u"*.tmp"_s, u"build/*"_s}));
    EXPECT_EQ(saved.last().alertAfterDays, 0);
    EXPECT_EQ(saved.last().sources, QStringList{root + u"/src"_s});
    EXPECT_EQ(saved.last().destinationPath, disk);
}

TEST_F(BackupViewTest, TheEditorRefusesATaskThatSharesAnotherTasksFolder)
{
    const QString disk = root + u"/disk"_s;
    QDir().mkpath(disk);
    // The folder name replaces both "/" and ":" with "-", so "A/B" and "A:B" both become "A-B" on
    // the same disk. The names differ, yet the snapshots would mix, so the folders are what must
    // be compared. "A B" gives a folder of its own.
    model->save(task(u"A/B"_s, disk));
    BackupEditor editor(task(u"A:B"_s, disk), [](const BackupTask&) {}, [] {},
                        [this](const BackupTask& t) { return model->problem(t); });
    editor.show();
    EXPECT_EQ(editor.problemLabel()->text(), u"Another backup keeps its snapshots in “"_s + disk +
                                                 u"/Vorel Backups/A-B”. Give this backup another name."_s);
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    editor.nameField()->setText(u"A B"_s);
    EXPECT_TRUE(editor.problemLabel()->text().isEmpty());
    EXPECT_TRUE(editor.saveButton()->isEnabled());
}

// A disk that holds no links at all (a FAT disk, or one whose link calls
// fail) cannot hold snapshots: one note under the disk says why, whole, and
// "Save" stays disabled; the full-copy note is not shown beside it.
TEST_F(BackupViewTest, TheEditorOnADiskWithoutLinks)
{
    FaultySnapshotIO refusing;
    // Hard links fail with EPERM and symbolic links with ENOSYS, so neither kind works in the
    // folder.
    refusing.linkCode = EPERM;
    refusing.symlinkCode = ENOSYS;
    const struct {
        const char* name;
        bool fatDisk = false; // else a plain folder whose link calls fail
    } cases[] = {{"a FAT disk", true}, {"link calls refused", false}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const QByteArray folder = TestFiles::scratch(test.fatDisk ? "fat-disk" : "no-links");
        // Declared before the editor, so at the end of each pass the editor is gone before the
        // disk is unmounted. It stays empty in the second case.
        std::optional<ScratchMount> mount;
        if (test.fatDisk) {
            mount.emplace(folder, QByteArray::number(8 << 20), ScratchMount::Kind::fatImage);
            // Not every machine can mount an image. The loop goes on instead of calling
            // GTEST_SKIP, which would end the test and lose the second case as well.
            if (!mount->mounted()) {
                std::cout << "skipped: " << mount->reason().toStdString() << '\n';
                continue;
            }
        } else {
            // Must be set before the editor is built, because the editor already probes the task's
            // disk when it opens.
            BackupEditor::diskIO() = &refusing;
        }
        BackupEditor editor(task(u"Stick"_s, QFile::decodeName(folder)), [](const BackupTask&) {}, [] {},
                            [this](const BackupTask& t) { return model->problem(t); });
        editor.show();
        // The message depends on the file system's type. In the second case that is whatever holds
        // the scratch folder, so the expected text is built from the mount table and not written
        // out.
        const auto where = MountTable::mountOf(folder);
        const QString refusal =
            BackupProblem::cannotLink(where ? QString::fromUtf8(where->fileSystemType) : QString()).message();
        EXPECT_EQ(editor.noteLabel()->text(), refusal);
        EXPECT_TRUE(editor.noteLabel()->isVisible());
        // heightForWidth() is the height the wrapped text needs at the label's present width; a
        // lower label would hide its last lines.
        EXPECT_GE(editor.noteLabel()->height(), editor.noteLabel()->heightForWidth(editor.noteLabel()->width()))
            << "the note is cut off";
        EXPECT_TRUE(editor.problemLabel()->text().isEmpty()) << editor.problemLabel()->text().toStdString();
        EXPECT_FALSE(editor.saveButton()->isEnabled());
        // Put back before the next choice, or the good folder would be probed through the failing
        // calls and refused as well.
        BackupEditor::diskIO() = nullptr;

        // A disk that links clears both.
        const QString good = root + u"/good"_s;
        QDir().mkpath(good);
        chosen = {good};
        editor.chooseDestination();
        EXPECT_FALSE(editor.hardLinkNote().has_value());
        EXPECT_FALSE(editor.noteLabel()->isVisible());
        EXPECT_TRUE(editor.saveButton()->isEnabled());

        // A disk that is not there gets the full-copy note, but no problem.
        chosen = {root + u"/not-connected"_s};
        editor.chooseDestination();
        EXPECT_TRUE(editor.hardLinkNote().has_value());
        EXPECT_TRUE(editor.noteLabel()->text().contains(u"full copy"_s));
        EXPECT_TRUE(editor.saveButton()->isEnabled());
    }
}

TEST_F(BackupViewTest, TheSnapshotList)
{
    const BackupTask t = task(u"Listed"_s, root + u"/disk"_s);
    model->save(t);
    QList<QUrl> opened;
    bool closed = false;
    // This task was never saved in the model: the list works from the task it is given, and a disk
    // that does not exist counts as having no snapshots.
    SnapshotList absent(*model, task(u"Elsewhere"_s, root + u"/no-disk"_s), [] {}, {});
    absent.show();
    EXPECT_TRUE(absent.emptyText()->isVisible());
    EXPECT_EQ(absent.emptyText()->text(), u"No snapshots yet"_s);

    SnapshotInfo pinned;
    pinned.fileCount = 3;
    pinned.bytesWritten = 1500;
    pinned.pinned = true;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QUrl first = snapshotOf(t, now.addDays(-2), pinned);
    // A day newer than the pinned one and without a manifest, so it becomes row 0 and the pinned
    // snapshot row 1.
    const QUrl bare = snapshotOf(t, now.addDays(-1), std::nullopt);
    SnapshotList list(*model, t, [&] { closed = true; }, [&](const QUrl& url) { opened.append(url); });
    list.show();
    ASSERT_EQ(list.rows().size(), 2);
    QWidget* newest = list.rows()[0];
    QWidget* older = list.rows()[1];
    EXPECT_EQ(newest->objectName(), bare.fileName());
    EXPECT_EQ(newest->findChild<QLabel*>(u"symbol"_s)->toolTip(), u"archivebox"_s);
    // Without a manifest the counts are unknown, so the label is left out rather than showing
    // zeros.
    EXPECT_EQ(newest->findChild<QLabel*>(u"counts"_s), nullptr);
    EXPECT_EQ(older->findChild<QLabel*>(u"symbol"_s)->toolTip(), u"pin.fill"_s);
    EXPECT_EQ(older->findChild<QLabel*>(u"counts"_s)->text(), u"3 files · 1.5 kB written"_s);
    EXPECT_EQ(older->findChild<QPushButton*>(u"pin"_s)->text(), u"Unpin"_s);
    EXPECT_EQ(older->findChild<QPushButton*>(u"pin"_s)->toolTip(),
              u"A pinned snapshot is never removed by the retention settings."_s);

    // Pin without a manifest: nothing written, nothing announced.
    QSignalSpy announced(model.get(), &Backups::snapshotsChanged);
    QTest::mouseClick(newest->findChild<QPushButton*>(u"pin"_s), Qt::LeftButton);
    EXPECT_EQ(announced.size(), 0);
    EXPECT_FALSE(BackupLayout::manifest(bare).has_value());
    // Unpin: the disk says so and the row follows.
    QTest::mouseClick(older->findChild<QPushButton*>(u"pin"_s), Qt::LeftButton);
    EXPECT_FALSE(BackupLayout::manifest(first)->pinned);
    // The manifest has changed by the time the click returns, but the row follows later. The row
    // count is tested first, so rows()[1] is not read while the list is shorter. From here the
    // rows are fetched anew, as the earlier pointers may belong to replaced widgets.
    VOREL_WAIT_UNTIL(list.rows().size() == 2 && list.rows()[1]->findChild<QPushButton*>(u"pin"_s)->text() == u"Pin"_s,
                     10000);
    EXPECT_EQ(list.rows()[1]->findChild<QLabel*>(u"symbol"_s)->toolTip(), u"archivebox"_s);

    QTest::mouseClick(list.rows()[1]->findChild<QPushButton*>(u"open"_s), Qt::LeftButton);
    EXPECT_EQ(opened, QList<QUrl>{first});

    // Delete asks; Cancel keeps it, Delete removes it through the service.
    answers = {1};
    QTest::mouseClick(list.rows()[1]->findChild<QToolButton*>(u"delete"_s), Qt::LeftButton);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message,
              u"Delete the snapshot of "_s + Backups::dateText(BackupLayout::snapshots(BackupLayout::taskFolder(t))[1].date) +
                  u" for good?"_s);
    // This order gives the queued answers their meaning: 1 is Cancel and 0 is Delete.
    EXPECT_EQ(alerts[0].buttons, (QStringList{u"Delete"_s, u"Cancel"_s}));
    EXPECT_TRUE(QFileInfo::exists(first.toLocalFile()));
    answers = {0};
    QTest::mouseClick(list.rows()[1]->findChild<QToolButton*>(u"delete"_s), Qt::LeftButton);
    // The removal ends some time after the click, so the test waits for the row to go before it
    // looks for the folder.
    VOREL_WAIT_UNTIL(list.rows().size() == 1, 20000);
    EXPECT_FALSE(QFileInfo::exists(first.toLocalFile()));

    QTest::keyClick(&list, Qt::Key_Escape);
    EXPECT_TRUE(closed);
}

} // namespace
