/*
 * Drives the process-wide undo history against real files in a scratch folder. A test either
 * changes the disk itself and registers the matching step, or lets the trash or the transfer queue
 * do the work, then calls undo and redo and compares file names, contents, step names and the
 * trash. The fixture installs a recorder for alerts, so a failed undo can be checked by its text.
 * The history, the operation queue and the home trash are shared objects that the fixture does not
 * reset, so checks look at the newest step or at a difference from an earlier count.
 */
#include "app/fileops/FileUndo.h"

#include "core/compare/BatchRenamer.h"
#include "app/fileops/FileAlertPresenter.h"
#include "app/fileops/OperationCenter.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/platform/Trash.h"
#include "core/transfer/TransferJournal.h"
#include "core/transfer/TransferPlanner.h"

#include "tests/support/ScratchMount.h"
#include "tests/support/TestHome.h"
#include "tests/support/TreeCompare.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

#include "tests/support/TestFiles.h"
#include "tests/support/WaitUntil.h"

using namespace TestFiles;

#include "RecordingAlerts.h"

namespace {

class FileUndoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = TestHome::makeScratchFolder(u"undo"_s).toUtf8();
        FileAlertPresenter::install(&alerts_);
    }
    // The presenter was given the address of a member, so it must let go before the fixture is
    // destroyed.
    void TearDown() override { FileAlertPresenter::install(nullptr); }

    UndoHistory& history() { return FileUndo::shared().manager(); }

    // What trash-cli sees in the home trash.
    static QString trashList()
    {
        QProcess list;
        // Asking a separate program checks that the trash entries can be read by others and not
        // just by the code that wrote them. If it does not finish, the returned text contains no
        // path, so a check that a path is listed fails.
        list.start(u"trash-list"_s, {});
        if (!list.waitForFinished(30000))
            return u"trash-list did not finish"_s;
        return QString::fromUtf8(list.readAllStandardOutput());
    }

    static QList<QByteArray> trashInfos()
    {
        // Each trashed item has one .trashinfo file here, so the number of names is the number of
        // items. Tests that expect an exact count need the home trash to be empty when they start.
        return TreeCompare::names(Trash::homeTrash() + "/info");
    }

    // Plans and queues a transfer, then waits until the job is no longer active. The wait keeps
    // the event loop running, so work delivered through it can go on. The job may have ended in
    // any way: callers check its status or the files. They register no undo step themselves, yet
    // expect one named Copy or Move afterwards.
    std::shared_ptr<TransferJob> runTransfer(TransferKind kind, const QList<QUrl>& sources, const QByteArray& to)
    {
        auto plan = TransferPlanner::plan(kind, sources, url(to));
        EXPECT_TRUE(plan.has_value());
        const auto job = OperationCenter::shared().enqueue(*plan, true);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !job->isActive(); }, vorelWaitMilliseconds(30000)));
        return job;
    }

    QByteArray folder_;
    RecordingAlerts alerts_;
};

TEST_F(FileUndoTest, aRenameIsUndoneAndRedoneOnDisk)
{
    writeFile(folder_ + "/draft.txt", "text");
    // Registering a rename only records it, so the file has to be moved on disk first.
    ASSERT_EQ(::rename(QByteArray(folder_ + "/draft.txt").constData(), QByteArray(folder_ + "/final.txt").constData()), 0);
    FileUndo::shared().registerRename(url(folder_ + "/draft.txt"), url(folder_ + "/final.txt"));
    EXPECT_EQ(history().undoActionName(), u"Rename"_s);

    history().undo();
    EXPECT_TRUE(exists(folder_ + "/draft.txt"));
    EXPECT_FALSE(exists(folder_ + "/final.txt"));
    EXPECT_EQ(history().redoActionName(), u"Rename"_s);
    history().redo();
    EXPECT_TRUE(exists(folder_ + "/final.txt"));
    EXPECT_EQ(history().undoActionName(), u"Rename"_s);
    // Redo puts the step back on the undo side, leaving nothing further to redo.
    EXPECT_FALSE(history().canRedo());
    EXPECT_TRUE(alerts_.alerts.isEmpty());
}

// A failed undo says why in the rename's own words, and the alert keeps
// each text on one line: a line break or a tab in a name shows as its mark.
TEST_F(FileUndoTest, aFailedUndoShowsTheErrorAndLeavesNoRedo)
{
    struct Case {
        // The name to go back to, which the test occupies with another file so that the undo has
        // to fail.
        QByteArray former;
        // Empty means the step is registered as a plain rename; otherwise it is the step's name,
        // which the alert title then quotes.
        QString actionName;
        QString message;
        QString informative;
    };
    // The second case puts a line break and a tab in the file name, which reach the informative
    // text as ⏎ and ⇥. The third puts a line break in the step name, so the title is checked the
    // same way: "Tidy\nup" becomes “Tidy⏎up”.
    const Case cases[] = {
        {"draft.txt", {}, u"Could not undo “Rename”"_s, u"“draft.txt” already exists in this folder."_s},
        {"dra\nft\t.txt", {}, u"Could not undo “Rename”"_s, u"“dra⏎ft⇥.txt” already exists in this folder."_s},
        {"old.txt", u"Tidy\nup"_s, u"Could not undo “Tidy⏎up”"_s, u"“old.txt” already exists in this folder."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.former.constData());
        writeFile(folder_ + "/final.txt", "text");
        writeFile(folder_ + "/" + c.former, "someone else's");
        // The recorder collects across the loop, and each case expects exactly one alert.
        alerts_.alerts.clear();
        const QUrl before = url(folder_ + "/" + c.former);
        const QUrl after = url(folder_ + "/final.txt");
        if (c.actionName.isEmpty()) // a rename's own step
            FileUndo::shared().registerRename(before, after);
        else // a step of a rule's run, named after the rule
            FileUndo::shared().registerStep(c.actionName,
                                            [before, after] { return FileUndo::shared().undoRename(after, before); });
        history().undo();
        // Has to stop the test on a mismatch, because the next lines read the first element.
        ASSERT_EQ(alerts_.alerts.size(), 1);
        EXPECT_EQ(alerts_.alerts[0].first, c.message);
        EXPECT_EQ(alerts_.alerts[0].second, c.informative);
        EXPECT_FALSE(history().canRedo());
        // The failed undo must leave the renamed file where it was, with its text.
        EXPECT_EQ(TreeCompare::contents(folder_ + "/final.txt"), "text");
        ::unlink(QByteArray(folder_ + "/" + c.former).constData());
    }
}

TEST_F(FileUndoTest, aBatchRenameComesBackAsOneStep)
{
    writeFile(folder_ + "/IMG_1.jpg", "1");
    writeFile(folder_ + "/IMG_2.jpg", "2");
    writeFile(folder_ + "/readme", "r");
    // The last entry is marked as a duplicate and must be passed over, so four previews give three
    // renames.
    const QList<RenamePreview> previews{
        {url(folder_ + "/IMG_1.jpg"), u"Beach 1.jpg"_s, RenamePreview::Problem::none},
        {url(folder_ + "/IMG_2.jpg"), u"Beach 2.jpg"_s, RenamePreview::Problem::none},
        {url(folder_ + "/readme"), u"README"_s, RenamePreview::Problem::none}, // letter case alone
        {url(folder_ + "/readme"), u"Beach 1.jpg"_s, RenamePreview::Problem::duplicate},
    };
    const auto applied = BatchRenamer::apply(previews, &transferJournal());
    ASSERT_TRUE(applied.has_value()) << applied.error().message.toStdString();
    ASSERT_EQ(applied->size(), 3);
    EXPECT_EQ(TreeCompare::names(folder_), (QList<QByteArray>{"Beach 1.jpg", "Beach 2.jpg", "README"}));
    FileUndo::shared().registerRenames(*applied);

    history().undo();
    EXPECT_EQ(TreeCompare::names(folder_), (QList<QByteArray>{"IMG_1.jpg", "IMG_2.jpg", "readme"}));
    history().redo();
    EXPECT_EQ(TreeCompare::names(folder_), (QList<QByteArray>{"Beach 1.jpg", "Beach 2.jpg", "README"}));
    // The journal given to the batch must hold no entries once the renames, their undo and their
    // redo are done.
    EXPECT_EQ(transferJournal().entries(), QList<TransferJournal::Entry>());

    FileUndo::shared().registerRenames({}); // nothing renamed: no step
    EXPECT_EQ(history().undoActionName(), u"Rename"_s);
}

TEST_F(FileUndoTest, aFailingBatchRenameMovesEverythingBack)
{
    writeFile(folder_ + "/a", "a");
    writeFile(folder_ + "/b", "b");
    writeFile(folder_ + "/taken", "t"); // appeared after the preview, not one of the batch
    // The preview reports no problem for b, so the clash can only be found while applying. The new
    // name a2 is free, yet a must still carry its old name at the end: one failure cancels the
    // whole batch, and the error names b as its source.
    const auto applied = BatchRenamer::apply({{url(folder_ + "/a"), u"a2"_s, RenamePreview::Problem::none},
                                              {url(folder_ + "/b"), u"taken"_s, RenamePreview::Problem::none}},
                                             &transferJournal());
    ASSERT_FALSE(applied.has_value());
    EXPECT_EQ(applied.error().source, url(folder_ + "/b"));
    EXPECT_EQ(TreeCompare::names(folder_), (QList<QByteArray>{"a", "b", "taken"}));
    EXPECT_EQ(transferJournal().entries(), QList<TransferJournal::Entry>());
}

TEST_F(FileUndoTest, trashedItemsComeBackUnlessTheirPlaceIsTaken)
{
    writeFile(folder_ + "/keep.txt", "k");
    writeFile(folder_ + "/clash.txt", "old");
    ASSERT_TRUE(FileUndo::shared().trash({url(folder_ + "/keep.txt"), url(folder_ + "/clash.txt")},
                                         u"Move to Trash"_s));
    EXPECT_EQ(trashInfos().size(), 2);
    EXPECT_TRUE(trashList().contains(QString::fromUtf8(folder_ + "/keep.txt")));
    // Takes the place of a trashed file, so the undo can restore only keep.txt. The old clash.txt
    // stays in the trash and the new one is not overwritten.
    writeFile(folder_ + "/clash.txt", "new");

    history().undo();
    EXPECT_EQ(TreeCompare::contents(folder_ + "/keep.txt"), "k");
    EXPECT_EQ(TreeCompare::contents(folder_ + "/clash.txt"), "new");
    EXPECT_EQ(trashInfos().size(), 1); // the restored item took its .trashinfo along
    const QString listed = trashList();
    EXPECT_FALSE(listed.contains(QString::fromUtf8(folder_ + "/keep.txt")));
    // Finding this path also shows that the listing worked, which gives the absence of keep.txt
    // above its meaning.
    EXPECT_TRUE(listed.contains(QString::fromUtf8(folder_ + "/clash.txt")));
    EXPECT_TRUE(alerts_.alerts.isEmpty());

    EXPECT_EQ(history().redoActionName(), u"Move to Trash"_s);
    // Redo covers only what the undo restored: keep.txt goes back to the trash, while the new
    // clash.txt, which was never part of the step, stays.
    history().redo();
    EXPECT_FALSE(exists(folder_ + "/keep.txt"));
    EXPECT_EQ(TreeCompare::contents(folder_ + "/clash.txt"), "new");
    EXPECT_EQ(history().undoActionName(), u"Move to Trash"_s);
}

TEST_F(FileUndoTest, aCopyGoesToTheTrashAndComesBack)
{
    ::mkdir(QByteArray(folder_ + "/to").constData(), 0755);
    writeFile(folder_ + "/report.pdf", "pdf");
    const auto job = runTransfer(TransferKind::copy, {url(folder_ + "/report.pdf")}, folder_ + "/to");
    ASSERT_EQ(job->status(), TransferJob::Status::finished);
    EXPECT_EQ(history().undoActionName(), u"Copy"_s);

    // Undoing a copy trashes the copy and leaves the source alone.
    history().undo();
    EXPECT_FALSE(exists(folder_ + "/to/report.pdf"));
    EXPECT_TRUE(exists(folder_ + "/report.pdf"));
    EXPECT_TRUE(trashList().contains(QString::fromUtf8(folder_ + "/to/report.pdf")));
    history().redo();
    EXPECT_EQ(TreeCompare::contents(folder_ + "/to/report.pdf"), "pdf");
    // An empty trash shows that redo took the copy back out; copying the source again would have
    // left the entry behind.
    EXPECT_TRUE(trashInfos().isEmpty());
}

TEST_F(FileUndoTest, aMoveWithinAVolumeGoesBackAndForth)
{
    ::mkdir(QByteArray(folder_ + "/from").constData(), 0755);
    ::mkdir(QByteArray(folder_ + "/to").constData(), 0755);
    writeFile(folder_ + "/from/song.mp3", "mp3");
    runTransfer(TransferKind::move, {url(folder_ + "/from/song.mp3")}, folder_ + "/to");
    ASSERT_TRUE(exists(folder_ + "/to/song.mp3"));
    // rmdir succeeds only on an empty folder, so this also confirms that the song has left. The
    // undo then has to create the folder again.
    ASSERT_EQ(::rmdir(QByteArray(folder_ + "/from").constData()), 0); // the former folder was deleted meanwhile

    history().undo();
    EXPECT_EQ(TreeCompare::contents(folder_ + "/from/song.mp3"), "mp3");
    EXPECT_FALSE(exists(folder_ + "/to/song.mp3"));
    history().redo();
    EXPECT_TRUE(exists(folder_ + "/to/song.mp3"));
    EXPECT_EQ(history().undoActionName(), u"Move"_s);
}

// Moves back to another volume become one queued job per destination folder;
// same-volume items move at once, and only they are redone.
TEST_F(FileUndoTest, aMoveBackAcrossVolumesIsQueuedPerFolder)
{
    const QByteArray disk = folder_ + "/disk";
    ::mkdir(disk.constData(), 0755);
    ScratchMount mount(disk, "16m");
    // Without a second volume nothing here would cross one, so the test is skipped.
    if (!mount.mounted())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << mount.reason().toStdString();
    for (const char* name : {"a", "b", "c"})
        ::mkdir(QByteArray(folder_ + "/" + name).constData(), 0755);
    writeFile(disk + "/one", "1");
    writeFile(disk + "/two", "2");
    writeFile(folder_ + "/c/three", "3");
    // As a move from a/, b/ and c/ would have recorded them.
    const QList<TransferRecord> records{{url(folder_ + "/a/one"), url(disk + "/one")},
                                        {url(folder_ + "/b/two"), url(disk + "/two")},
                                        {url(folder_ + "/a/three"), url(folder_ + "/c/three")}};
    FileUndo::shared().registerMove(records);
    OperationCenter& center = OperationCenter::shared();
    // The job list is shared and may already hold jobs, so new ones are counted from here.
    const qsizetype before = center.jobs().size();

    history().undo();
    EXPECT_TRUE(exists(folder_ + "/a/three")); // the same volume: at once
    // Two jobs, one for a/ and one for b/. The third record also returns to a/, but stays on its
    // volume and needs no job.
    ASSERT_EQ(center.jobs().size(), before + 2);
    const auto queued = center.jobs().mid(before);
    for (const auto& job : queued) {
        // A new step clears redo, so a queued job that recorded its own would lose the redo used
        // below.
        EXPECT_FALSE(job->undoable());
        EXPECT_EQ(job->plan().items.size(), 1);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !center.isBusy(); }, vorelWaitMilliseconds(30000)));
    EXPECT_EQ(TreeCompare::contents(folder_ + "/a/one"), "1");
    EXPECT_EQ(TreeCompare::contents(folder_ + "/b/two"), "2");

    history().redo();
    EXPECT_TRUE(exists(folder_ + "/c/three"));
    EXPECT_TRUE(exists(folder_ + "/a/one")); // the queued ones are not redone
}

TEST_F(FileUndoTest, aNewFolderGoesToTheTrashAndComesBack)
{
    ::mkdir(QByteArray(folder_ + "/untitled folder").constData(), 0755);
    const QUrl created = url(folder_ + "/untitled folder");
    const QString name = u"New Folder"_s;
    // The undo is itself a trash operation, which registers its own reverse under the same name.
    // Run during an undo, that reverse becomes the redo step. The URL and name are captured by
    // value because the step runs later.
    FileUndo::shared().registerStep(name, [created, name] { return FileUndo::shared().trash({created}, name); });
    history().undo();
    EXPECT_FALSE(exists(folder_ + "/untitled folder"));
    history().redo();
    EXPECT_TRUE(exists(folder_ + "/untitled folder"));
    EXPECT_TRUE(trashInfos().isEmpty());
}

TEST_F(FileUndoTest, theHistoryKeepsFiftyStepsAndANewStepClearsRedo)
{
    QList<int> undone;
    for (int i = 1; i <= 51; ++i)
        FileUndo::shared().registerStep(QString::number(i), [i, &undone]() -> std::expected<void, QString> {
            undone.append(i);
            return {};
        });
    // With 51 steps registered and room for 50, step 1 has been dropped, so the undos run from 51
    // down to 2. Steps left by earlier tests would have been pushed out as well.
    while (history().canUndo())
        history().undo();
    ASSERT_EQ(undone.size(), 50);
    EXPECT_EQ(undone.first(), 51);
    EXPECT_EQ(undone.last(), 2);

    FileUndo::shared().registerStep(u"Late"_s, [] { return std::expected<void, QString>(); });
    EXPECT_FALSE(history().canRedo());

    // Had one of these three calls added a step, the newest name would no longer be Late.
    FileUndo::shared().registerMove({}); // an empty move registers nothing
    FileUndo::shared().registerTrash({}, u"Move to Trash"_s);
    FileUndo::shared().registerTransfer(TransferPlan(), TransferResult());
    EXPECT_EQ(history().undoActionName(), u"Late"_s);
}

} // namespace
