// The duplicates window over real files in the test's home, offscreen,
// driven with real mouse events; the Trash is the test home's own.
#include "app/compare/DuplicatesView.h"
#include "app/compare/DuplicateRowDelegate.h"
#include "app/compare/FolderToolViews.h"

#include "app/fileops/FileUndo.h"
#include "app/platform/ShowInFileManager.h"
#include "app/platform/ToolViews.h"
#include "app/platform/ToolWindows.h"
#include "core/backup/BackupEngine.h"
#include "core/backup/BackupLayout.h"
#include "core/localization/ByteCount.h"
#include "core/platform/FileStat.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QThreadPool>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Runs the duplicates search over small files a test writes itself, then compares what the model
// says, what the widgets show and what is left on disk. A test puts its files first and then calls
// showAndWait, which returns once the search is over; clicks, keys or model calls follow. The
// member `folder` is shared state: put, file, showAndWait and trashList read it when called, so a
// test that points it elsewhere redirects them together. Moves to the Trash run on after the
// click, so tests wait for isTrashing to turn false before they look at the results.
class DuplicatesViewTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so this initializer asks for the scratch
    // folder again every time. It is not const because tests with several cases point it at a
    // folder per case.
    QString folder = TestHome::makeScratchFolder(u"photos"_s);

    // Parent folders are made on the way, so `relative` may name a file in a subfolder, such as
    // "trip/renamed.jpg". Files meant for a search have to be there before showAndWait.
    void put(const QString& relative, const QByteArray& contents) const
    {
        const QString path = folder + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        TestFiles::writeFile(QFile::encodeName(path), contents);
    }
    QUrl file(const QString& relative) const { return QUrl::fromLocalFile(folder + u'/' + relative); }

    std::unique_ptr<DuplicatesView> showAndWait()
    {
        auto view = std::make_unique<DuplicatesView>(new DuplicatesModel(QUrl::fromLocalFile(folder)));
        view->resize(680, 520);
        view->show();
        // The lambda returns void, so a wait that gives up with a bare return can stand in a
        // function that returns a value. Such a return leaves only the lambda: the view is handed
        // back even then, and the test's own checks go on from there. The limit is 30 seconds.
        [&] { VOREL_WAIT_UNTIL(view->model()->hasScanned() && !view->model()->isScanning(), 30000); }();
        return view;
    }

    // Clicks the mark of a file's row where a user would: on its check box.
    static void clickMark(DuplicatesView& view, const QUrl& file)
    {
        // Works out where the style draws the check box instead of assuming an offset, so the
        // click goes through the list's own mouse handling as a user's would. The file must have a
        // row; otherwise the assertion ends this helper, but not the test that called it.
        QTreeWidgetItem* item = view.row(file);
        ASSERT_TRUE(item);
        QTreeWidget* list = view.list();
        // Scrolling comes before measuring: visualItemRect answers in viewport coordinates, and a
        // row out of view would give a point outside the viewport.
        list->scrollToItem(item);
        QStyleOptionViewItem option;
        option.initFrom(list->viewport());
        option.rect = list->visualItemRect(item);
        // visualItemRect spans all columns, while the check box belongs to the name column, so the
        // width is cut to that column before the style lays out the cell.
        option.rect.setWidth(list->columnWidth(DuplicatesView::nameColumn));
        // The style reserves room only for the parts named here. Without HasCheckIndicator the
        // rectangle asked for below would be empty and the click would miss the box.
        option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay
                        | QStyleOptionViewItem::HasDecoration;
        option.decorationSize = list->iconSize();
        const QRect check = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, check.center());
    }

    // The result of FileStat::of is dereferenced unchecked, so the file must exist.
    static FileTimestamp modifiedOf(const QString& path) { return FileStat::of(QFile::encodeName(path))->modified; }
    // Gives the file the modification time it had, to the nanosecond.
    static void redate(const QString& path, const FileTimestamp& modified)
    {
        // The first entry is the access time, which UTIME_OMIT leaves as it is; the second is the
        // modification time. The system call is used because QDateTime stops at milliseconds,
        // which would lose the last six digits of the nanoseconds.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {modified.seconds, long(modified.nanoseconds)}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
    // Other contents of the same size, under the same modification time:
    // a change only a read of the bytes can see.
    static void rewriteKeepingSizeAndTime(const QString& path)
    {
        // Time and size are read before the write, since writing sets a new modification time. The
        // time is put back last for the same reason.
        const FileTimestamp modified = modifiedOf(path);
        const qint64 size = QFileInfo(path).size();
        // No test here fills a file with 'X', so the bytes do differ: 3000 times 'k' becomes 3000
        // times 'X'.
        TestFiles::writeFile(QFile::encodeName(path), QByteArray(size, 'X'));
        // A fatal failure inside redate ends only redate; this wrapper ends the rewrite as well.
        // The comparison that follows makes sure the time came back exactly, because a rounded one
        // would let a mere time check notice the change.
        ASSERT_NO_FATAL_FAILURE(redate(path, modified));
        ASSERT_EQ(modifiedOf(path), modified);
    }

    // The names trash-list finds in the Trash that came from this test's folder.
    QStringList trashList() const
    {
        // Asks the trash-list program instead of the application, so the result does not rest on
        // the code under test. If the program cannot start or takes over 30 seconds, the list
        // holds one marker text, which makes a comparison with file names fail.
        QProcess process;
        process.start(u"trash-list"_s, {});
        if (!process.waitForFinished(30000))
            return {u"<trash-list did not finish>"_s};
        QStringList names;
        // A line has the form "date time path". Taking everything from the third field on keeps
        // spaces in the path: "date time /folder/pair 2.txt" gives "/folder/pair 2.txt", then
        // "pair 2.txt" once the folder is cut off. Files trashed from other folders fail the
        // prefix check.
        for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
            if (const QString path = line.section(u' ', 2); path.startsWith(folder + u'/'))
                names.append(path.mid(folder.size() + 1));
        // Sorted so that a comparison does not depend on the order in which the program lists the
        // Trash.
        names.sort();
        return names;
    }
};

TEST_F(DuplicatesViewTest, FirstCopyStaysUnmarkedAndTheMarksDriveWarningAndButton)
{
    const QByteArray photo(3000, 'p');
    put(u"photo 10.jpg"_s, photo);
    put(u"photo 2.jpg"_s, photo);
    put(u"Photo 3.jpg"_s, photo);
    put(u"trip/renamed.jpg"_s, photo);
    // Files that must not form a group: two of the same size as the photos but with different
    // bytes, which a comparison by size alone would take for copies, and two empty ones, which are
    // equal but not reported.
    put(u"other a.jpg"_s, QByteArray(3000, 'a'));
    put(u"other b.jpg"_s, QByteArray(3000, 'b'));
    put(u"empty 1"_s, {});
    put(u"empty 2"_s, {});
    auto view = showAndWait();
    DuplicatesModel& model = *view->model();
    ASSERT_EQ(model.groups().size(), 1);
    // The expected order ignores case and reads digits as numbers. Plain character order would put
    // "Photo 3" first and "photo 10" before "photo 2". The order matters beyond display, because
    // the first file is the copy left unmarked.
    const QList<QUrl> files{file(u"photo 2.jpg"_s), file(u"Photo 3.jpg"_s), file(u"photo 10.jpg"_s),
                            file(u"trip/renamed.jpg"_s)};
    EXPECT_EQ(model.groups()[0].files, files);
    EXPECT_TRUE(view->showsList());
    // Four copies of 3000 bytes with one to keep leave 3 × 3000 = 9000 bytes to reclaim.
    EXPECT_EQ(view->list()->topLevelItem(0)->text(0),
              u"4 copies · %1 each · %2 reclaimable"_s.arg(ByteCount::fileStyle(3000), ByteCount::fileStyle(9000)));

    struct Step {
        const char* name;
        QList<int> clicks;     // rows whose mark is clicked, in order
        QList<bool> marks;     // of the four rows afterwards
        bool warning = false;
        bool canTrash = false;
    };
    // The steps share one window, so each starts from the marks the previous one left. The search
    // marks rows 1 to 3; clicking row 0 marks the whole group, which brings the warning and
    // disables the button; clicking row 2 frees a copy again; clicking 0, 1 and 3 clears the rest,
    // and with nothing marked the button is off without a warning.
    const QList<Step> steps{
        {"after the search", {}, {false, true, true, true}, false, true},
        {"the first copy marked too", {0}, {true, true, true, true}, true, false},
        {"one unmarked again", {2}, {true, true, false, true}, false, true},
        {"nothing marked", {0, 1, 3}, {false, false, false, false}, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        for (int row : step.clicks)
            clickMark(*view, files[row]);
        QList<bool> marks;
        int marked = 0;
        for (const QUrl& f : files) {
            // Reads the check box in the list and not the model, so a mark that changed in the
            // model but not on screen would show up here.
            marks.append(view->row(f)->checkState(0) == Qt::Checked);
            marked += marks.last() ? 1 : 0;
        }
        EXPECT_EQ(marks, step.marks);
        EXPECT_EQ(view->markedText()->text(), u"%1 marked · %2"_s.arg(marked).arg(ByteCount::fileStyle(3000 * marked)));
        EXPECT_EQ(view->warning()->isVisible(), step.warning);
        EXPECT_EQ(view->trashButton()->isEnabled(), step.canTrash);
    }
    // Fully marked: the model refuses as well as the button.
    for (const QUrl& f : files)
        model.setMarked(f, true);
    model.moveMarkedToTrash();
    // Checked straight after the call with no waiting: the refusal has to come before any move
    // begins.
    EXPECT_FALSE(model.isTrashing());
    EXPECT_TRUE(QFileInfo::exists(files[0].toLocalFile()));
}

TEST_F(DuplicatesViewTest, TrashingThinsTheGroupsAndUndoBringsTheFilesBack)
{
    put(u"pair 1.txt"_s, QByteArray(5000, 'x'));
    put(u"pair 2.txt"_s, QByteArray(5000, 'x'));
    put(u"three 1.txt"_s, QByteArray(4000, 'y'));
    put(u"three 2.txt"_s, QByteArray(4000, 'y'));
    put(u"three 3.txt"_s, QByteArray(4000, 'y'));
    auto view = showAndWait();
    DuplicatesModel& model = *view->model();
    ASSERT_EQ(model.groups().size(), 2);
    const QString threeID = model.groups()[0].id; // 8000 reclaimable before 5000
    // The id of this group is the path of its first file. It is copied before the move, because
    // the groups change with it.
    ASSERT_EQ(threeID, folder + u"/three 1.txt"_s);
    clickMark(*view, file(u"three 3.txt"_s)); // only "three 2" goes of that group

    QTest::mouseClick(view->trashButton(), Qt::LeftButton);
    VOREL_WAIT_UNTIL(!model.isTrashing(), 30000);
    // The pair is down to one file and is no longer a group. The other group loses "three 2.txt"
    // and keeps two files, so it stays under its id, and "three 3.txt" remains unmarked.
    ASSERT_EQ(model.groups().size(), 1);
    EXPECT_EQ(model.groups()[0].id, threeID);
    EXPECT_EQ(model.groups()[0].files, (QList<QUrl>{file(u"three 1.txt"_s), file(u"three 3.txt"_s)}));
    EXPECT_TRUE(model.marked().isEmpty());
    EXPECT_EQ(view->list()->topLevelItemCount(), 1);
    EXPECT_FALSE(QFileInfo::exists(folder + u"/pair 2.txt"_s));
    EXPECT_FALSE(QFileInfo::exists(folder + u"/three 2.txt"_s));
    EXPECT_EQ(trashList(), (QStringList{u"pair 2.txt"_s, u"three 2.txt"_s}));

    // The undo history is shared by the whole process, not owned by the window. The two files come
    // from different groups, yet a single undo has to bring both back.
    UndoHistory& undo = FileUndo::shared().manager();
    ASSERT_TRUE(undo.canUndo());
    EXPECT_EQ(undo.undoActionName(), u"Move to Trash"_s);
    undo.undo();
    VOREL_WAIT_UNTIL(QFileInfo::exists(folder + u"/pair 2.txt"_s) && QFileInfo::exists(folder + u"/three 2.txt"_s));
    EXPECT_EQ(TestFiles::readFile(folder + u"/pair 2.txt"_s), QByteArray(5000, 'x'));
    EXPECT_EQ(trashList(), QStringList{});
    // The window lists them again only after a new search.
    EXPECT_EQ(model.groups().size(), 1);
}

TEST_F(DuplicatesViewTest, ClosingDuringASearchStopsItAndTheLateResultIsDropped)
{
    put(u"a"_s, "same");
    put(u"b"_s, "same");
    FolderToolViews::installMakers({});
    const QUrl url = QUrl::fromLocalFile(folder);
    const QString id = ToolWindows::duplicatesId(url);
    ToolWindows::present(id, u"Duplicates"_s, {680, 520}, {}, ToolViews::builder(u"duplicates"_s, {{url}, {}, {}, {}}));
    auto* view = ToolWindows::window(id)->findChild<DuplicatesView*>();
    ASSERT_TRUE(view);
    // QPointer turns null when the model is deleted, so the checks after closing can tell a model
    // that is gone from one that is still there.
    QPointer<DuplicatesModel> model = view->model();
    // Nothing has waited since the window came up, so a result could not have been delivered yet.
    // The checks of the running state depend on that: a wait added above would let this small
    // search finish first.
    ASSERT_TRUE(model->isScanning());
    EXPECT_TRUE(view->stopButton()->isVisible());
    EXPECT_EQ(view->progressText()->text(), u"Comparing 0 files…"_s);
    EXPECT_FALSE(view->trashButton()->isEnabled());
    ToolWindows::close(id);
    ASSERT_TRUE(model);
    EXPECT_FALSE(model->isScanning());
    // First lets the work in the global thread pool end, then runs the event loop briefly, so that
    // a result queued by a worker has its chance to arrive. A model deleted meanwhile has nothing
    // left to check; one still alive must not have taken the result.
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(20);
    if (model) {
        EXPECT_FALSE(model->hasScanned());
    }
}

TEST_F(DuplicatesViewTest, NoDuplicatesSaysSoAndRevealShowsTheFile)
{
    put(u"one"_s, "1");
    put(u"two"_s, "22");
    {
        auto view = showAndWait();
        EXPECT_FALSE(view->showsList());
        EXPECT_EQ(view->emptyText()->text(), u"No duplicate files found."_s);
        EXPECT_TRUE(view->scanAgainButton()->isVisible());
    }
    // Makes "two" half of a pair. The block above has closed the first window by now, and the new
    // one searches afresh.
    put(u"three"_s, "22");
    auto view = showAndWait();
    // The file shows selected in this application's own window.
    QList<QUrl> shown;
    setInAppFileManager({[&](const QList<QUrl>& files) { shown = files; }, {}});
    QTreeWidgetItem* item = view->row(file(u"two"_s));
    ASSERT_TRUE(item);
    const QRect cell = view->list()->visualItemRect(item);
    // The column's left edge in viewport coordinates, plus ten pixels to land inside the cell. The
    // row's own rectangle supplies the height.
    const int x = view->list()->header()->sectionViewportPosition(DuplicatesView::revealColumn) + 10;
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, QPoint(x, cell.center().y()));
    // The handler holds a reference to the local `shown`, so it is replaced before that variable
    // goes out of scope.
    setInAppFileManager({});
    EXPECT_EQ(shown, QList<QUrl>{file(u"two"_s)});
}

// A backup disk with two real snapshots, in each of which two files are
// equal, and two equal files outside them: the search leaves the snapshots
// out and says so, wherever it starts, and the move to the Trash leaves
// every snapshot whole.
TEST_F(DuplicatesViewTest, BackupSnapshotsAreLeftOutAndTheWindowSaysSo)
{
    const QString docs = folder + u"/Docs"_s;
    const QString disk = folder + u"/disk"_s;
    put(u"Docs/a.txt"_s, "the same words");
    put(u"Docs/b.txt"_s, "the same words");
    put(u"Docs/c.txt"_s, "changes");
    put(u"disk/loose/one.txt"_s, "a loose pair");
    put(u"disk/loose/two.txt"_s, "a loose pair");
    BackupTask task = BackupTask::makeNew();
    task.name = u"Docs"_s;
    task.sources = {docs};
    task.destinationPath = disk;
    QList<QUrl> snapshots;
    // The two runs are dated a minute apart, and "c.txt" differs between them ("changes 0",
    // "changes 1"), while "a.txt" and "b.txt" stay an equal pair in both.
    const QDateTime started = QDateTime::currentDateTimeUtc().addDays(-1);
    for (int run = 0; run < 2; ++run) {
        put(u"Docs/c.txt"_s, "changes " + QByteArray::number(run));
        const BackupResult result = BackupEngine().run(task, started.addSecs(run * 60), {});
        ASSERT_EQ(result.outcome.kind, BackupResult::Outcome::Kind::completed) << result.outcome.message.toStdString();
        // The snapshot is dereferenced only after the assertion above has established that the run
        // completed.
        snapshots.append(*result.snapshot);
    }
    const QString taskFolder = BackupLayout::taskFolder(task).toLocalFile();
    const QString snapshotNote = u"Backup snapshots were left out: they are read-only."_s;

    const struct {
        const char* name;
        QString searched;
        QList<QList<QString>> groups; // paths below the disk
        bool note;
    } cases[] = {
        {"the whole disk", disk, {{u"loose/one.txt"_s, u"loose/two.txt"_s}}, true},
        {"the task folder", taskFolder, {}, true},
        {"a folder inside a snapshot", snapshots[1].toLocalFile() + u"/Docs"_s, {}, true},
        {"a folder without snapshots", disk + u"/loose"_s, {{u"loose/one.txt"_s, u"loose/two.txt"_s}}, false},
    };
    const QString root = folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // showAndWait searches `folder`, so it is swapped for the call and put back at once. The
        // put further down builds its path from the test's own root again.
        folder = c.searched;
        auto view = showAndWait();
        folder = root;
        DuplicatesModel& model = *view->model();
        QList<QList<QString>> groups;
        for (const DuplicateGroup& group : model.groups()) {
            groups.append(QList<QString>());
            // Paths are cut to what follows the disk's folder and its slash, so
            // ".../disk/loose/one.txt" compares as "loose/one.txt".
            for (const QUrl& file : group.files)
                groups.last().append(file.toLocalFile().mid(disk.size() + 1));
        }
        EXPECT_EQ(groups, c.groups);
        EXPECT_EQ(view->snapshotsText()->isVisible(), c.note);
        EXPECT_EQ(view->snapshotsText()->text(), snapshotNote);
        EXPECT_EQ(view->emptyText()->isVisible(), c.groups.isEmpty());
        for (const QUrl& file : model.marked())
            EXPECT_FALSE(BackupLayout::snapshot(file)) << file.toLocalFile().toStdString();

        // The button is enabled where a loose pair was found; its first file, "one.txt", is kept
        // and "two.txt" goes.
        if (view->trashButton()->isEnabled()) {
            QTest::mouseClick(view->trashButton(), Qt::LeftButton);
            VOREL_WAIT_UNTIL(!model.isTrashing(), 30000);
            EXPECT_FALSE(QFileInfo::exists(disk + u"/loose/two.txt"_s));
            put(u"disk/loose/two.txt"_s, "a loose pair"); // for the next case
        }
        // Both snapshots are verified after every case, including those in which nothing was
        // moved.
        for (const QUrl& snapshot : snapshots) {
            const std::optional<VerifyReport> report = BackupEngine().verify(snapshot, {});
            ASSERT_TRUE(report);
            EXPECT_TRUE(report->isIntact()) << snapshot.toLocalFile().toStdString();
        }
    }
}

// A group whose copy to keep changed after the search keeps every file out
// of the Trash and is named; an intact group of the same move still goes.
TEST_F(DuplicatesViewTest, AGroupWhoseKeptCopyChangedSinceTheSearchIsLeftAloneAndNamed)
{
    struct Case {
        const char* name;
        std::function<void(const QString& path)> change; // of the unmarked copy
    };
    const QList<Case> cases{
        {"deleted", [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); }},
        {"grown", [](const QString& path) { TestFiles::writeFile(QFile::encodeName(path), QByteArray(3001, 'k')); }},
        {"redated",
         [](const QString& path) {
             // Moves the time back 60 seconds and leaves the bytes and size alone. A new time by
             // itself is enough to count the kept copy as changed.
             const FileTimestamp modified = modifiedOf(path);
             redate(path, {modified.seconds - 60, modified.nanoseconds});
         }},
        {"other contents of the same size and time", rewriteKeepingSizeAndTime},
    };
    const QString root = folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a subfolder of its own, so files left by an earlier case stay outside
        // the search.
        folder = root + u'/' + QString::fromLatin1(c.name);
        put(u"keep 1.txt"_s, QByteArray(3000, 'k'));
        put(u"keep 2.txt"_s, QByteArray(3000, 'k'));
        put(u"keep 3.txt"_s, QByteArray(3000, 'k'));
        put(u"pair 1.txt"_s, QByteArray(2000, 'p'));
        put(u"pair 2.txt"_s, QByteArray(2000, 'p'));
        auto view = showAndWait();
        DuplicatesModel& model = *view->model();
        ASSERT_EQ(model.groups().size(), 2);
        ASSERT_FALSE(model.isMarked(file(u"keep 1.txt"_s)));
        // The change falls between search and move, so the marks still rest on the old state of
        // "keep 1.txt". Trashing "keep 2.txt" and "keep 3.txt" now could lose the last files with
        // the old contents.
        c.change(file(u"keep 1.txt"_s).toLocalFile());

        QTest::mouseClick(view->trashButton(), Qt::LeftButton);
        VOREL_WAIT_UNTIL(!model.isTrashing(), 30000);
        EXPECT_TRUE(QFileInfo::exists(folder + u"/keep 2.txt"_s));
        EXPECT_TRUE(QFileInfo::exists(folder + u"/keep 3.txt"_s));
        EXPECT_FALSE(QFileInfo::exists(folder + u"/pair 2.txt"_s));
        // The pair has gone and the other group stays listed with its three files and its marks,
        // even in the case where "keep 1.txt" was deleted.
        ASSERT_EQ(model.groups().size(), 1);
        EXPECT_EQ(model.groups()[0].files.size(), 3);
        EXPECT_TRUE(model.isMarked(file(u"keep 2.txt"_s)));
        ASSERT_EQ(model.leftAlone().size(), 1);
        EXPECT_TRUE(view->leftAloneText()->isVisible());
        EXPECT_TRUE(view->leftAloneText()->text().contains(u"“keep 1.txt”"_s)) << view->leftAloneText()->text().toStdString();
    }
}

// A row has one line for the name and one for its folder: a line break or
// a tab in either shows as its mark, and the tooltip has the path as it is.
TEST_F(DuplicatesViewTest, ALineBreakOrATabInANameOrFolderShowsAsItsMark)
{
    const QByteArray contents(2000, 'd');
    put(u"two\nlines.txt"_s, contents);
    put(u"sub\tfolder/plain.txt"_s, contents);
    auto view = showAndWait();
    ASSERT_EQ(view->model()->groups().size(), 1);
    const struct {
        QString relative;
        QString name;
        QString folderEnd;
    } cases[] = {
        {u"two\nlines.txt"_s, u"two⏎lines.txt"_s, QFileInfo(folder).fileName()},
        {u"sub\tfolder/plain.txt"_s, u"plain.txt"_s, QFileInfo(folder).fileName() + u"/sub⇥folder"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative.toStdString());
        QTreeWidgetItem* row = view->row(file(c.relative));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->text(DuplicatesView::nameColumn), c.name);
        // The folder text is data of the name column under a role of its own. Only its end is
        // compared, since what comes before depends on where the test's home lies.
        const QString folderText = row->data(DuplicatesView::nameColumn, DuplicateRowDelegate::folderRole).toString();
        EXPECT_TRUE(folderText.endsWith(c.folderEnd)) << folderText.toStdString();
        EXPECT_EQ(row->toolTip(DuplicatesView::nameColumn), folder + u'/' + c.relative);
    }
}

// A marked copy that changed after the search stays where it is, leaves its
// group and is named; the other marked copies of its group still go.
TEST_F(DuplicatesViewTest, AMarkedCopyChangedSinceTheSearchStaysAndIsNamed)
{
    struct Case {
        const char* name;
        std::function<void(const QString& path)> change; // of a marked copy
    };
    const QList<Case> cases{
        {"grown", [](const QString& path) { TestFiles::writeFile(QFile::encodeName(path), QByteArray(3001, 'k')); }},
        {"other contents of the same size and time", rewriteKeepingSizeAndTime},
    };
    const QString root = folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder = root + u'/' + QString::fromLatin1(c.name);
        put(u"keep 1.txt"_s, QByteArray(3000, 'k'));
        put(u"keep 2.txt"_s, QByteArray(3000, 'k'));
        put(u"keep 3.txt"_s, QByteArray(3000, 'k'));
        auto view = showAndWait();
        DuplicatesModel& model = *view->model();
        ASSERT_EQ(model.groups().size(), 1);
        ASSERT_TRUE(model.isMarked(file(u"keep 2.txt"_s)));
        c.change(file(u"keep 2.txt"_s).toLocalFile());
        // Read after the change, so the comparison below shows that the move left the new contents
        // in place.
        const QByteArray changed = TestFiles::readFile(folder + u"/keep 2.txt"_s);

        QTest::mouseClick(view->trashButton(), Qt::LeftButton);
        VOREL_WAIT_UNTIL(!model.isTrashing(), 30000);
        EXPECT_EQ(TestFiles::readFile(folder + u"/keep 2.txt"_s), changed);
        EXPECT_FALSE(QFileInfo::exists(folder + u"/keep 3.txt"_s));
        EXPECT_EQ(trashList(), QStringList{u"keep 3.txt"_s});
        EXPECT_FALSE(model.isMarked(file(u"keep 2.txt"_s)));
        // Of three files, "keep 3.txt" went to the Trash and "keep 2.txt" left the group as
        // changed. One file alone is not a group, so none is listed.
        EXPECT_TRUE(model.groups().isEmpty()) << "keep 1.txt is left alone in its group";
        EXPECT_EQ(model.changedCopies(), QList<QUrl>{file(u"keep 2.txt"_s)});
        // The model keeps two separate lists: changedCopies for single marked files that stayed,
        // leftAlone for groups held back because of their kept copy. The note on screen serves
        // both.
        EXPECT_TRUE(model.leftAlone().isEmpty());
        EXPECT_TRUE(view->leftAloneText()->isVisible());
        EXPECT_TRUE(view->leftAloneText()->text().contains(u"“keep 2.txt”"_s)) << view->leftAloneText()->text().toStdString();
        EXPECT_FALSE(view->leftAloneText()->text().contains(u"“keep 1.txt”"_s)) << view->leftAloneText()->text().toStdString();
    }
}


// The orange note names what stayed on one line each: a line break or a tab
// in a name shows as its mark, so the note's lines are its sentences.
TEST_F(DuplicatesViewTest, TheNoteShowsALineBreakOrATabInANameAsItsMark)
{
    // "a.txt" sorts first and is the copy to keep, so the file with the line break and the tab
    // gets the mark and later the mention in the note.
    put(u"a.txt"_s, QByteArray(3000, 'k'));
    put(u"b\nc\td.txt"_s, QByteArray(3000, 'k'));
    auto view = showAndWait();
    DuplicatesModel& model = *view->model();
    ASSERT_EQ(model.groups().size(), 1);
    ASSERT_TRUE(model.isMarked(file(u"b\nc\td.txt"_s)));
    TestFiles::writeFile(QFile::encodeName(folder + u"/b\nc\td.txt"_s), QByteArray(3001, 'k'));

    QTest::mouseClick(view->trashButton(), Qt::LeftButton);
    VOREL_WAIT_UNTIL(!model.isTrashing(), 30000);
    ASSERT_EQ(model.changedCopies(), QList<QUrl>{file(u"b\nc\td.txt"_s)});
    const QString note = view->leftAloneText()->text();
    EXPECT_TRUE(note.contains(u"“b⏎c⇥d.txt”"_s)) << note.toStdString();
    EXPECT_FALSE(note.contains(u'\n')) << note.toStdString();
    EXPECT_FALSE(note.contains(u'\t')) << note.toStdString();
}

// By keys alone: Tab reaches the list between "Scan Again" and "Move Marked
// to Trash"; in the list the arrows walk the files (never resting on a
// group's title), Space turns a mark on and off, Return shows the file.
TEST_F(DuplicatesViewTest, TheListIsUsedByKeysAlone)
{
    // Group a has 3000 bytes to reclaim and group b 2000, so a is listed first. The key steps
    // below rely on that order.
    put(u"a 1"_s, QByteArray(3000, 'a'));
    put(u"a 2"_s, QByteArray(3000, 'a'));
    put(u"b 1"_s, QByteArray(2000, 'b'));
    put(u"b 2"_s, QByteArray(2000, 'b'));
    auto view = showAndWait();
    ASSERT_EQ(view->model()->groups().size(), 2);
    // Key focus follows the active window; without this, focusWidget below would not have to be a
    // widget of this view.
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QList<QUrl> shown;
    setInAppFileManager({[&](const QList<QUrl>& files) { shown = files; }, {}});
    // The file's URL is kept in the row's data under the role after Qt::UserRole. With no current
    // row the result is an empty URL, which equals none of the expected files.
    const auto currentFile = [&] {
        QTreeWidgetItem* item = view->list()->currentItem();
        return item ? item->data(0, Qt::UserRole + 1).toUrl() : QUrl();
    };

    view->scanAgainButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), view->list());
    EXPECT_EQ(currentFile(), file(u"a 1"_s));
    // The row with the keyboard is shown as chosen.
    EXPECT_TRUE(view->list()->currentItem()->isSelected());

    struct Step {
        const char* name;
        Qt::Key key;
        QUrl current;
        QList<bool> marks; // a 1, a 2, b 1, b 2 afterwards
    };
    // Each step goes on from the one before. The search leaves the marks {false, true, false,
    // true}; Space flips the mark of the current row alone, and the arrows, Home and End move
    // without touching any mark.
    const QList<Step> steps{
        {"Space marks the first copy", Qt::Key_Space, file(u"a 1"_s), {true, true, false, true}},
        {"Space again clears it", Qt::Key_Space, file(u"a 1"_s), {false, true, false, true}},
        {"Down", Qt::Key_Down, file(u"a 2"_s), {false, true, false, true}},
        {"Down passes the group's title", Qt::Key_Down, file(u"b 1"_s), {false, true, false, true}},
        {"Space marks it", Qt::Key_Space, file(u"b 1"_s), {false, true, true, true}},
        {"Up passes the title back", Qt::Key_Up, file(u"a 2"_s), {false, true, true, true}},
        {"Space clears it", Qt::Key_Space, file(u"a 2"_s), {false, false, true, true}},
        {"End goes to the last file", Qt::Key_End, file(u"b 2"_s), {false, false, true, true}},
        {"Space clears it", Qt::Key_Space, file(u"b 2"_s), {false, false, true, false}},
        {"Home goes to the first file", Qt::Key_Home, file(u"a 1"_s), {false, false, true, false}},
    };
    const QList<QUrl> files{file(u"a 1"_s), file(u"a 2"_s), file(u"b 1"_s), file(u"b 2"_s)};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        QTest::keyClick(view->list(), step.key);
        EXPECT_EQ(currentFile(), step.current);
        QList<bool> marks;
        for (const QUrl& f : files)
            marks.append(view->model()->isMarked(f));
        EXPECT_EQ(marks, step.marks);
    }
    // Walking and marking must not have shown a file. Return then shows "a 1", where the Home step
    // left the keyboard.
    EXPECT_TRUE(shown.isEmpty());
    QTest::keyClick(view->list(), Qt::Key_Return);
    EXPECT_EQ(shown, QList<QUrl>{file(u"a 1"_s)});
    setInAppFileManager({});

    // One Tab leaves the list instead of going to the next row, and Shift+Tab comes back to it
    // from the button.
    QTest::keyClick(view->list(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), view->trashButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), view->list());
}

} // namespace
