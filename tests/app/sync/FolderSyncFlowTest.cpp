// A user's whole way through the Folder Sync window offscreen, on real
// folders: a new two-way sync set up in the editor and saved to the task
// file, checked, its conflicts settled, run, and then seen in its row and
// in the Activity tab.
#include "app/sync/views/FolderSyncView.h"

#include "app/activity/ActivityLogView.h"
#include "app/fileops/ActivityLog.h"
#include "app/fileops/OperationCenter.h"
#include "app/sync/SyncCheckView.h"
#include "core/sync/SyncTaskStore.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <utime.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Creates missing parent folders, writes the bytes and then dates the file secondsAgo seconds into
// the past. Those ages decide which side wins when a conflict is settled by date: 60 against 3600
// makes the source's both.txt 59 minutes newer than the target's.
void putFile(const QString& path, const QByteArray& data, qint64 secondsAgo)
{
    QDir().mkpath(QFileInfo(path).path());
    TestFiles::writeFile(QFile::encodeName(path), data);
    // The date is set after the write, because writing sets the modification time to now. It
    // counts in whole seconds, so ages to be told apart must differ by at least one.
    struct utimbuf times{};
    times.actime = times.modtime = QDateTime::currentSecsSinceEpoch() - secondsAgo;
    ::utime(QFile::encodeName(path).constData(), &times);
}

TEST(FolderSyncFlowTest, ANewTwoWaySyncIsSetUpCheckedSettledAndRun)
{
    // Pins the formats of numbers and dates, so that the texts do not depend on the machine's
    // locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString root = QFile::decodeName(TestFiles::scratch("sync-flow"));
    const QString source = root + u"/Photos"_s, target = root + u"/Copy"_s;
    putFile(source + u"/both.txt"_s, "newer here", 60);
    putFile(target + u"/both.txt"_s, "older there", 3600);
    putFile(source + u"/only-here.txt"_s, "new", 60);

    OperationCenter center;
    // Ended jobs need not linger here: the test reads its results from the folders, the task and
    // the log, not from job cards.
    center.setRemovalDelays({0ms, 0ms, 0ms, 0ms, 0ms});
    const QUrl taskFile = QUrl::fromLocalFile(root + u"/sync-tasks.json"_s);
    // Built on center, which is declared first and is therefore destroyed after the service.
    FolderSync service(SyncTaskStore(taskFile), SyncBaselineStore(QUrl::fromLocalFile(root + u"/sync-state"_s)),
                       center);
    // The run records into the application's log, which the tab lists.
    ActivityLog& log = ActivityLog::shared();
    {
        // The view has a block of its own, so it is gone before the wait on the thread pool and
        // before the service it shows.
        FolderSyncView view(service, log);
        QStringList folders{source, target};
        // Takes the place of the folder dialog. The first call gives the source, the second the
        // target and a further one nothing, so the two choose buttons have to be clicked in that
        // order.
        view.chooseFolder = [&](QWidget*, const QString&, const QString&) -> std::optional<QString> {
            return folders.isEmpty() ? std::nullopt : std::optional(folders.takeFirst());
        };
        view.resize(FolderSyncView::windowSize);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

        // "New Sync…": both folders, both ways, saved.
        QTest::mouseClick(view.newSyncButton(), Qt::LeftButton);
        auto* editor = qobject_cast<SyncEditor*>(view.sheetDialog());
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
        QTest::mouseClick(editor->chooseSourceButton(), Qt::LeftButton);
        QTest::mouseClick(editor->chooseTargetButton(), Qt::LeftButton);
        editor->directionPicker()->setFocus();
        // One step down in the picker has to land on the two-way entry; the direction read back
        // from the task file confirms it.
        QTest::keyClick(editor->directionPicker(), Qt::Key_Down);
        editor->nameField()->setFocus();
        // Typing replaces the selection, so a name already in the field does not end up in front
        // of the new one.
        editor->nameField()->selectAll();
        QTest::keyClicks(editor->nameField(), u"Photos both ways"_s);
        ASSERT_TRUE(editor->saveButton()->isEnabled());
        QTest::keyClick(editor->nameField(), Qt::Key_Return);
        EXPECT_FALSE(view.sheet().has_value());

        // A second store reads the file afresh, so the checks cover what was written to disk and
        // not what the service holds in memory.
        const QList<SyncTask> stored = SyncTaskStore(taskFile).load();
        ASSERT_EQ(stored.size(), 1);
        const SyncTask task = stored.first();
        EXPECT_EQ(task.name, u"Photos both ways"_s);
        EXPECT_EQ(task.sourcePath, source);
        EXPECT_EQ(task.targetPath, target);
        EXPECT_EQ(task.direction, SyncTask::Direction::twoWay);
        VOREL_WAIT_UNTIL(view.rows().size() == 1, 10000);

        // "Check and Sync…": the first two-way run makes the differing file a conflict.
        QTest::mouseClick(FolderSyncView::rowPart<QPushButton>(view.rows()[0], "check"), Qt::LeftButton);
        ASSERT_NE(view.sheetDialog(), nullptr);
        auto* sheet = view.sheetDialog()->findChild<SyncCheckView*>();
        ASSERT_NE(sheet, nullptr);
        // The comparison goes on after the sheet opens, so the buttons are looked up only once the
        // plan is shown.
        VOREL_WAIT_UNTIL(sheet->showsPlan(), 30000);
        auto* sync = sheet->findChild<QPushButton*>(u"sync"_s);
        auto* newer = sheet->findChild<QPushButton*>(u"useNewer"_s);
        ASSERT_NE(sync, nullptr);
        ASSERT_NE(newer, nullptr);
        // Only both.txt needs a decision; only-here.txt exists on one side and is simply copied.
        // One open conflict is enough to keep Sync disabled.
        EXPECT_FALSE(sync->isEnabled()) << "a conflict to settle";
        EXPECT_FALSE(sheet->unsettledText().isEmpty());
        QTest::mouseClick(newer, Qt::LeftButton);
        EXPECT_TRUE(sheet->unsettledText().isEmpty());
        ASSERT_TRUE(sync->isEnabled());
        QTest::mouseClick(sync, Qt::LeftButton);
        EXPECT_FALSE(view.sheet().has_value());

        // No running task alone would also be true before the run began. The task is new, so a
        // last run can only come from this one.
        VOREL_WAIT_UNTIL(service.running().isEmpty() && service.tasks().first().lastRun.has_value(), 30000);
        EXPECT_EQ(TestFiles::readFile(target + u"/both.txt"_s), "newer here");
        EXPECT_EQ(TestFiles::readFile(target + u"/only-here.txt"_s), "new");
        // The row shows the result some time after the service has it, and it is fetched anew on
        // each try instead of being held across the wait.
        VOREL_WAIT_UNTIL(FolderSyncView::rowPart<QLabel>(view.rows()[0], "lastRun") != nullptr, 10000);
        EXPECT_EQ(FolderSyncView::rowPart<QLabel>(view.rows()[0], "lastRun")->text(),
                  service.tasks().first().lastRun->statusLine());

        // The Activity tab lists the run.
        QTest::mouseClick(view.tabButton(FolderSyncView::Tab::activity), Qt::LeftButton);
        ASSERT_NE(view.activityView(), nullptr);
        VOREL_WAIT_UNTIL(view.activityView()->list()->count() == 1, 10000);
        // The list can count an entry before the widget for it is built, and the name label is
        // looked up in that widget.
        VOREL_WAIT_UNTIL(view.activityView()->builtRows() == 1, 10000);
        auto* name = view.activityView()->list()->findChild<QLabel*>(u"name"_s);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), u"Photos both ways"_s);
    }
    // Work left in the pool ends while the service and the center still exist.
    QThreadPool::globalInstance()->waitForDone();
}

} // namespace
