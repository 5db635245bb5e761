/*
 * Runs the Undo of logged file operations against real files in a scratch folder, then compares
 * the outcome, the sentence shown to the user, the disk and the log. A test lays out files as a
 * run would have left them and records a matching run; the planner turns its changes into steps by
 * looking at the disk, so the files must stand before the plan is made. Some tests pass hand-built
 * steps to undo, without the planner. Tests that need a second file system skip themselves when
 * there is none. The last test swaps a folder with a link from another thread while a step runs.
 */
#include "app/fileops/ActivityLog.h"
#include "core/activity/ActivityUndoPlanner.h"
#include "app/fileops/OperationCenter.h"

#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/FinderTags.h"
#include "core/localization/Localizer.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"
#include "core/platform/Trash.h"

#include "tests/support/ActivityPrinters.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SecondVolume.h"
#include "tests/support/TestHome.h"
#include "tests/support/TreeCompare.h"
#include "tests/support/WaitUntil.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <stdio.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using Change = ActivityRecord::Change;
using Kind = Change::Kind;
using Step = ActivityUndoStep;

QUrl url(const QByteArray& path)
{
    return LocalURL::fromPath(path);
}

// Replaces what an existing file held, but does not make parent folders. A failed ASSERT here
// returns from this helper only: the calling test is marked failed and still runs on.
void writeFile(const QByteArray& path, const QByteArray& data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), data.size());
    ::close(fd);
}

// Makes one level and fails if the folder exists, so callers make parents first and use each path
// once.
void makeFolder(const QByteArray& path)
{
    ASSERT_EQ(::mkdir(path.constData(), 0755), 0) << path.constData();
}

bool exists(const QByteArray& path)
{
    return FileStat::of(path).has_value();
}

QByteArray contents(const QByteArray& path)
{
    return TreeCompare::contents(path);
}

// Keeps the order of the list, which lets a test check the order of a job's items as well as their
// names.
QStringList pathsOf(const QList<QUrl>& urls)
{
    QStringList paths;
    for (const QUrl& u : urls)
        paths.append(u.toLocalFile());
    return paths;
}


// Gives each test its own scratch folder and its own log. No file operation is run to produce a
// record: the tests build the disk state and the list of changes separately, and the two have to
// agree.
class ActivityUndoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests compare whole English sentences, so no translation lookup may be left in
        // place.
        Localizer::setLookup(nullptr);
        root_ = FileOps::encodePath(TestHome::makeScratchFolder(u"undo"_s));
        // The log file lies below the scratch folder, so records of one test do not show up in
        // another and counts such as "one record" hold.
        log_ = std::make_unique<ActivityLog>(ActivityLogStore(url(root_ + "/app/activity-log.jsonl")));
    }

    // Records the run and returns the same record, so that its id can be looked up later. The
    // archive folder matters only to tests in which the Trash cannot take a copy.
    ActivityRecord logged(const QList<Change>& changes, const std::optional<QString>& archiveFolder = std::nullopt)
    {
        const ActivityRecord run(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), ActivityRecord::Origin::files,
                                 QUuid::createUuid(), u"Move"_s, ActivityRecord::Trigger::manual, changes, 0, {},
                                 archiveFolder, false);
        log_->record(run);
        return run;
    }

    QList<Step> planned(const ActivityRecord& run) const
    {
        // The changes are read back through the store instead of being taken from the record in
        // hand, so writing and reading them is covered too. The two functions passed let the
        // planner look at the disk as it is at this moment.
        return ActivityUndoPlanner::plan(log_->store().changes(run), FileMetadata::exists,
                                         ActivityUndoPlanner::attributes);
    }

    // Loads the log file afresh, so it shows what was written and not just what the log holds in
    // memory. An id that is not in the file gives false, the same as a run that is not undone.
    bool undoneInFile(const QUuid& id) const
    {
        for (const ActivityRecord& stored : log_->store().load())
            if (stored.id == id)
                return stored.undone;
        return false;
    }

    // Kept as encoded bytes, the form the system calls take; tests decode it where they compare
    // with text.
    QByteArray root_;
    std::unique_ptr<ActivityLog> log_;
};


// One run with a change of each kind Undo can reverse. The files are placed where the run would
// have left them, so the old places "src/a.txt" and "r/old.txt" are free, and "orig.txt" does not
// exist at all: taking a copy away does not depend on its original.
TEST_F(ActivityUndoTest, putsBackMovesRenamesCopiesTagsAndCreatedFolders)
{
    // What a run did, in order: made two folders, moved a file out of a folder
    // that was deleted afterwards, renamed one, copied one and tagged one.
    makeFolder(root_ + "/made");
    makeFolder(root_ + "/kept");
    makeFolder(root_ + "/raced");
    makeFolder(root_ + "/dst");
    makeFolder(root_ + "/r");
    makeFolder(root_ + "/c");
    writeFile(root_ + "/dst/a.txt", "moved");
    writeFile(root_ + "/r/new.txt", "renamed");
    writeFile(root_ + "/c/copy.txt", "copy");
    writeFile(root_ + "/t.txt", "tagged");
    // Not every file system keeps extended attributes. The result is remembered so that the tag
    // check further down is left out where tags cannot be stored.
    const bool tagsWork = bool(FinderTags::write({FinderTag{u"Blue"_s, FinderTag::Color::blue}}, url(root_ + "/t.txt")));
    const QList<Change> changes{
        Change(Kind::createdFolder, std::nullopt, url(root_ + "/made"), std::nullopt),
        Change(Kind::createdFolder, std::nullopt, url(root_ + "/kept"), std::nullopt),
        Change(Kind::createdFolder, std::nullopt, url(root_ + "/raced"), std::nullopt),
        Change(Kind::moved, url(root_ + "/src/a.txt"), url(root_ + "/dst/a.txt"), std::nullopt),
        Change(Kind::renamed, url(root_ + "/r/old.txt"), url(root_ + "/r/new.txt"), std::nullopt),
        Change(Kind::copied, url(root_ + "/orig.txt"), url(root_ + "/c/copy.txt"), std::nullopt),
        Change(Kind::tagged, url(root_ + "/t.txt"), url(root_ + "/t.txt"), QStringList{u"Red\n6"_s, u"Plain"_s}),
    };
    const ActivityRecord run = logged(changes);
    // Since then: a Finder file in one created folder, a user's file in the other.
    writeFile(root_ + "/made/.DS_Store", "finder");
    writeFile(root_ + "/kept/mine.txt", "mine");
    // A ".DS_Store" that is no file cannot go: the folder is not emptied
    // around it, it stays like one whose new content arrived meanwhile.
    makeFolder(root_ + "/raced/.DS_Store");
    writeFile(root_ + "/raced/.DS_Store/inside", "inside");

    // The spy has to exist before undo runs, since it records only signals sent after it was made.
    QSignalSpy posted(&AppNotifications::shared(), &AppNotifications::folderContentsChanged);
    const UndoOutcome outcome = log_->undo(run, planned(run));

    // The 3 are the move, the rename and the tags; the 1 further on is the copy that went to the
    // Trash. The created folders, removed or kept, appear in none of the numbers.
    EXPECT_EQ(outcome, (UndoOutcome{3, 0, {}, 0, 1, 0, {}}));
    EXPECT_EQ(undoResultText(outcome), u"3 items were put back.\n1 copies were moved to the Trash."_s);
    // The test never made "src": undo had to create the missing parent before it could move the
    // file back.
    EXPECT_EQ(contents(root_ + "/src/a.txt"), "moved");
    EXPECT_FALSE(exists(root_ + "/dst/a.txt"));
    EXPECT_EQ(contents(root_ + "/r/old.txt"), "renamed");
    EXPECT_FALSE(exists(root_ + "/r/new.txt"));
    EXPECT_FALSE(exists(root_ + "/c/copy.txt"));
    EXPECT_EQ(contents(Trash::homeTrash() + "/files/copy.txt"), "copy");
    if (tagsWork) {
        // A stored tag is a name, then a line break and a colour number. "Red\n6" comes back as
        // red, and "Plain", which has no number, as a tag without colour.
        EXPECT_EQ(FinderTags::tags(url(root_ + "/t.txt")),
                  (QList<FinderTag>{{u"Red"_s, FinderTag::Color::red}, {u"Plain"_s, FinderTag::Color::none}}));
    }
    // A folder holding nothing but Finder's own file counts as empty and goes, together with that
    // file.
    EXPECT_FALSE(exists(root_ + "/made"));
    EXPECT_EQ(contents(root_ + "/kept/mine.txt"), "mine");
    EXPECT_EQ(contents(root_ + "/raced/.DS_Store/inside"), "inside");

    // One notification covers the whole undo, however many steps it had.
    ASSERT_EQ(posted.count(), 1);
    const QStringList folders = posted.first().at(0).toStringList();
    const QString r = FileOps::decodePath(root_);
    // Both sides of the move are named, then the folders of the rename and of the copy, and the
    // root, which held the tagged file and the removed folder "made".
    for (const QString& folder : QStringList{r + u"/dst"_s, r + u"/src"_s, r + u"/r"_s, r + u"/c"_s, r})
        EXPECT_TRUE(folders.contains(folder)) << folder.toStdString();
    // A set drops duplicates, so equal sizes mean that no folder is named twice.
    EXPECT_EQ(folders.size(), QSet<QString>(folders.cbegin(), folders.cend()).size());
    EXPECT_TRUE(posted.first().at(1).toStringList().isEmpty());

    // The mark is checked in memory and in the file, because a mark missing from the file would be
    // lost at the next load.
    EXPECT_TRUE(log_->records().last().undone);
    EXPECT_TRUE(undoneInFile(run.id));
}

// Hands undo steps whose targets are already taken or gone. This shows that undo itself checks
// before it moves or renames and does not rely on the plan still matching the disk.
TEST_F(ActivityUndoTest, nothingIsOverwrittenAndEveryFailureIsReported)
{
    makeFolder(root_ + "/d");
    writeFile(root_ + "/d/moved.txt", "ours");
    writeFile(root_ + "/d/there.txt", "theirs");
    writeFile(root_ + "/d/b.txt", "renamed");
    writeFile(root_ + "/d/a.txt", "someone else's");
    // The recorded change has nothing to do with the steps below: undo acts on the steps it is
    // given and uses the record to know which run to mark.
    const ActivityRecord run = logged({Change(Kind::moved, u"/x"_s, u"/y"_s, std::nullopt, std::nullopt, std::nullopt)});
    // The order matters for the checks: failures are listed in step order, so the move is failure
    // 0, the rename failure 1 and the missing folder failure 2. The skip counts as left alone and
    // is no failure.
    const QList<Step> steps{
        Step::moveBack(url(root_ + "/d/moved.txt"), url(root_ + "/d/there.txt")),
        Step::rename(url(root_ + "/d/b.txt"), u"a.txt"_s),
        Step::removeFolderIfEmpty(url(root_ + "/gone")),
        Step::skip(u"/somewhere"_s, Step::SkipReason::changed),
    };
    const UndoOutcome outcome = log_->undo(run, steps);

    EXPECT_EQ(outcome.putBack, 0);
    EXPECT_EQ(outcome.leftAlone, 1);
    // Fatal, because the checks below index into the list.
    ASSERT_EQ(outcome.failures.size(), 3);
    EXPECT_EQ(outcome.failures[1], u"“a.txt” already exists in this folder."_s);
    EXPECT_EQ(contents(root_ + "/d/moved.txt"), "ours");
    EXPECT_EQ(contents(root_ + "/d/there.txt"), "theirs");
    EXPECT_EQ(contents(root_ + "/d/b.txt"), "renamed");
    EXPECT_EQ(contents(root_ + "/d/a.txt"), "someone else's");
    // The text gives the number of failures but quotes only the first of them.
    EXPECT_EQ(undoResultText(outcome),
              u"0 items were put back.\n"
              u"1 items were left alone because they are gone, changed or something else is in their place.\n"
              u"3 items failed: "_s + outcome.failures[0]);
    // Failed steps do not keep the run from being marked as undone, in the file too.
    EXPECT_TRUE(undoneInFile(run.id));
}

// A deletion cannot be put back, so the planner turns it into a skip and undo has no work on the
// disk.
TEST_F(ActivityUndoTest, skipsAloneChangeNothingButStillMarkTheRunUndone)
{
    makeFolder(root_ + "/d");
    writeFile(root_ + "/d/f.txt", "f");
    const ActivityRecord run = logged({Change(Kind::deleted, u"/gone"_s, std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt)});
    QSignalSpy posted(&AppNotifications::shared(), &AppNotifications::folderContentsChanged);
    const UndoOutcome outcome = log_->undo(run, planned(run));
    // The fields not named here keep their defaults: no copies moved and no folder for them.
    EXPECT_EQ(outcome, (UndoOutcome{0, 1, {}, 0}));
    EXPECT_EQ(undoResultText(outcome),
              u"0 items were put back.\n"
              u"1 items were left alone because they are gone, changed or something else is in their place."_s);
    // The notification is sent even when nothing changed, with an empty list of folders.
    ASSERT_EQ(posted.count(), 1);
    EXPECT_TRUE(posted.first().at(0).toStringList().isEmpty());
    EXPECT_EQ(contents(root_ + "/d/f.txt"), "f");
    EXPECT_TRUE(log_->records().last().undone);
}

// A move back between file systems is a copy and a delete, which can take long, so undo hands it
// to the transfer queue instead of doing it on the spot. Two of the three files belong in "A" and
// one in "B", which gives one job for each destination folder.
TEST_F(ActivityUndoTest, movesBackFromAnotherVolumeAreQueuedAndArrive)
{
    SecondVolume second(root_, root_);
    if (!second.unavailable.isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: no second file system for this test: " << second.unavailable.toStdString();

    writeFile(second.folder + "/a1.txt", "a1");
    writeFile(second.folder + "/b1.txt", "b1");
    writeFile(second.folder + "/a2.txt", "a2");
    const ActivityRecord run = logged({
        Change(Kind::moved, url(root_ + "/A/a1.txt"), url(second.folder + "/a1.txt"), std::nullopt),
        Change(Kind::moved, url(root_ + "/B/b1.txt"), url(second.folder + "/b1.txt"), std::nullopt),
        Change(Kind::moved, url(root_ + "/A/a2.txt"), url(second.folder + "/a2.txt"), std::nullopt),
    });
    OperationCenter& center = OperationCenter::shared();
    // The operation centre is shared by the whole process and may still hold jobs of earlier
    // tests, so the new ones are counted from here.
    const qsizetype jobsBefore = center.jobs().size();

    const UndoOutcome outcome = log_->undo(run, planned(run));
    // Queued items are counted apart from those put back, since they have not arrived when undo
    // returns.
    EXPECT_EQ(outcome, (UndoOutcome{0, 0, {}, 3}));
    EXPECT_EQ(undoResultText(outcome),
              u"0 items were put back.\n3 items on other disks are being moved back in the transfer window."_s);
    EXPECT_TRUE(exists(root_ + "/A")); // made at once
    EXPECT_TRUE(exists(root_ + "/B"));

    ASSERT_EQ(center.jobs().size(), jobsBefore + 2);
    // Holding the shared pointers keeps the jobs alive while their status is polled below.
    const QList<std::shared_ptr<TransferJob>> jobs = center.jobs().mid(jobsBefore);
    for (const auto& job : jobs) {
        // The transfer is itself an Undo, so it must not offer one, and it must be a move so that
        // the files leave the other volume.
        EXPECT_FALSE(job->undoable());
        EXPECT_EQ(job->plan().kind, TransferKind::move);
    }
    // The order of the two jobs is not part of the contract, so the one for "A" is found by its
    // destination.
    const auto jobA = jobs[0]->plan().destinationFolder == url(root_ + "/A") ? jobs[0] : jobs[1];
    QList<QUrl> sources;
    for (const TransferItem& item : jobA->plan().items)
        sources.append(item.source);
    // Undo goes backwards through the run: a1 was moved before a2, so a2 comes first on the way
    // back.
    EXPECT_EQ(pathsOf(sources), (QStringList{FileOps::decodePath(second.folder + "/a2.txt"),
                                             FileOps::decodePath(second.folder + "/a1.txt")}));

    // Waits with the event loop running, which a plain sleep would not do. Fatal on timeout,
    // because the files are complete only once both jobs have finished.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(jobs.cbegin(), jobs.cend(), [](const std::shared_ptr<TransferJob>& job) {
                return job->status() == TransferJob::Status::finished;
            });
        },
        vorelWaitMilliseconds(30000)));
    EXPECT_EQ(contents(root_ + "/A/a1.txt"), "a1");
    EXPECT_EQ(contents(root_ + "/A/a2.txt"), "a2");
    EXPECT_EQ(contents(root_ + "/B/b1.txt"), "b1");
    EXPECT_FALSE(exists(second.folder + "/a1.txt"));
    EXPECT_FALSE(exists(second.folder + "/b1.txt"));
    // A job that is not undoable logs nothing of its own.
    EXPECT_EQ(log_->records().size(), 1);
}

// A copy that the volume's Trash refuses is not deleted: it moves to "Undone" in the run's archive
// folder, under a free name if its own is taken.
TEST_F(ActivityUndoTest, aCopyWithoutATrashGoesToTheRunsUndoneFolder)
{
    SecondVolume second(root_, root_);
    // Stricter than the test before: the next step blocks the trash folder at the top of the
    // volume, so the volume must be one mounted just for this test.
    if (!second.mounted())
        GTEST_SKIP() << "SKIPPED LOUDLY: needs a private file system without a Trash: " << second.unavailable.toStdString();

    // Nothing can make the volume's trash folder.
    writeFile(second.folder + "/.Trash-" + QByteArray::number(::getuid()), "not a folder");
    const QByteArray archive = second.folder + "/archive";
    makeFolder(archive);
    makeFolder(archive + "/Undone");
    // With "report.pdf" and "report 2.pdf" taken, the next free name is "report 3.pdf". The older
    // files must keep their contents.
    writeFile(archive + "/Undone/report.pdf", "earlier");
    writeFile(archive + "/Undone/report 2.pdf", "earlier too");
    writeFile(second.folder + "/report.pdf", "copy");
    writeFile(second.folder + "/other.pdf", "copy");
    const ActivityRecord run = logged({Change(Kind::copied, url(root_ + "/report.pdf"), url(second.folder + "/report.pdf"),
                                              std::nullopt)},
                                      FileOps::decodePath(archive));

    const UndoOutcome outcome = log_->undo(run, planned(run));
    // The 1 counts copies kept in the archive, and the last field names the folder they went to,
    // which the sentence below repeats.
    EXPECT_EQ(outcome, (UndoOutcome{0, 0, {}, 0, 0, 1, FileOps::decodePath(archive + "/Undone")}));
    // The line "0 items were put back" is absent here, although it is shown for the skipped and
    // for the queued items.
    EXPECT_EQ(undoResultText(outcome), u"1 copies were moved to “%1”: the Trash could not take them."_s.arg(
                                           FileOps::decodePath(archive + "/Undone")));
    EXPECT_EQ(contents(archive + "/Undone/report 3.pdf"), "copy");
    EXPECT_EQ(contents(archive + "/Undone/report.pdf"), "earlier");
    EXPECT_FALSE(exists(second.folder + "/report.pdf"));

    // Without an archive folder, the Trash's error is the failure.
    const auto kept = ActivityLog::moveToUndoneFolder(url(second.folder + "/other.pdf"), std::nullopt);
    ASSERT_FALSE(kept);
    // With neither a Trash nor an archive, the copy stays where it is; nothing is deleted as a
    // last resort.
    EXPECT_EQ(contents(second.folder + "/other.pdf"), "copy");
    EXPECT_FALSE(kept.error().localizedDescription().isEmpty());
}

namespace swapped {

// What stands below `folder`, item by item: its kind, identity, change
// time, a file's bytes and every "user." attribute. A name added, removed,
// renamed, written or tagged there changes it.
QMap<QByteArray, QByteArray> lookBelow(const QByteArray& folder)
{
    QMap<QByteArray, QByteArray> seen;
    // A std::function held by name, because the lambda calls itself for subfolders and needs
    // something to refer to.
    const std::function<void(const QByteArray&, const QByteArray&)> look = [&](const QByteArray& path,
                                                                               const QByteArray& relative) {
        struct stat st {};
        // lstat describes a link itself and does not follow it, so the walk stays below the
        // folder. An item that cannot be read gets no entry, which also shows up in a comparison.
        if (::lstat(path.constData(), &st) != 0)
            return;
        // The inode tells a replaced item from the one before, even with equal contents. The
        // change time moves on writes, renames and attribute changes, and programs cannot simply
        // set it back, so a change that was made and reverted is noticed as well.
        QByteArray line = QByteArray::number(st.st_mode, 8) + ' ' + QByteArray::number(qulonglong(st.st_ino)) + ' '
            + QByteArray::number(qlonglong(st.st_ctim.tv_sec)) + '.' + QByteArray::number(qlonglong(st.st_ctim.tv_nsec));
        if (S_ISREG(st.st_mode))
            line += " file " + contents(path);
        const QMap<QByteArray, QByteArray> attributes = TreeCompare::attributes(path);
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            line += ' ' + it.key() + '=' + it.value().toHex();
        seen.insert(relative, line);
        if (S_ISDIR(st.st_mode))
            for (const QByteArray& name : TreeCompare::names(path))
                look(path + '/' + name, relative + '/' + name);
    };
    look(folder, ".");
    return seen;
}

// A sync's target "dst" whose folder "sub" another program swaps, over and
// over, with a link to the folder "elsewhere" beside it (each exchange
// atomic, so "sub" is always one or the other).
struct SwappedFolder {
    // Must stay the first member: the paths below are built from it, and members are initialised
    // in the order they are declared.
    QByteArray base;
    QByteArray dst = base + "/dst";
    QByteArray sub = dst + "/sub";
    QByteArray elsewhere = base + "/elsewhere";
    QByteArray link = dst + "/sub-link";
    // Lies inside the target but is not created here; only the step that restores from it makes
    // it.
    QByteArray archive = dst + "/.vorel-sync-archive/2026-01-02 030405";
    // Atomic because the test's thread sets it while the swapping thread reads it.
    std::atomic<bool> stop = false;
    std::atomic<int> exchanges = 0; // the first ones, up to two
    // The loop watches "stop" and no stop token, so stopSwapping must be called after
    // startSwapping; the thread's destructor would otherwise wait for a loop that does not end.
    std::jthread swapper{};

    explicit SwappedFolder(const QByteArray& at) : base(at)
    {
        // Parents come before children, as makeFolder makes a single level.
        for (const QByteArray& folder : {base, dst, sub, elsewhere})
            makeFolder(folder);
        // EXPECT, since the fatal ASSERT macros cannot be used in a constructor.
        EXPECT_EQ(::symlink(elsewhere.constData(), link.constData()), 0);
    }

    // Starts the other program; returns once it is under way.
    void startSwapping()
    {
        swapper = std::jthread([this] {
            while (!stop)
                if (::renameat2(AT_FDCWD, sub.constData(), AT_FDCWD, link.constData(), RENAME_EXCHANGE) == 0
                    && exchanges < 2)
                    ++exchanges;
        });
        while (exchanges < 2)
            std::this_thread::yield();
    }

    // Stops the other program, the real folder at "sub".
    void stopSwapping()
    {
        // The order matters: only after the join can nothing swap any more, so the look at "sub"
        // that follows stays true.
        stop = true;
        swapper.join();
        if (struct stat st {}; ::lstat(sub.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            // A failure here returns from this method only, which is why the caller wraps the call
            // in ASSERT_NO_FATAL_FAILURE.
            ASSERT_EQ(::renameat2(AT_FDCWD, sub.constData(), AT_FDCWD, link.constData(), RENAME_EXCHANGE), 0);
        }
    }

    // Builds a record of a sync without logging it. The side folders name the target and a source;
    // the source is never created, as no step touches it.
    ActivityRecord syncRun() const
    {
        ActivityRecord run(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), ActivityRecord::Origin::sync,
                           QUuid::createUuid(), u"Docs"_s, ActivityRecord::Trigger::manual, {}, 0, {},
                           FileOps::decodePath(archive), false);
        run.sideFolders = {FileOps::decodePath(dst), FileOps::decodePath(base + "/src")};
        return run;
    }
};

} // namespace swapped

// Each step of a sync's Undo acts on its item through the folder it
// entered: with the target's folder swapped back and forth with a link to
// a folder elsewhere while the step runs, the step is done in the target's
// folder or fails naming the link, and the folder elsewhere, holding items
// of the same names, stays as it was every time. A copy the Trash takes
// has a record that names where it came from.
TEST_F(ActivityUndoTest, aSyncsUndoActsOnlyThroughTheFolderItEntered)
{
    const QString link = u"“sub” is a link now; nothing was written through it."_s;
    // Tried once on a probe file, so that the tag road can be left out where the file system keeps
    // no tags.
    const bool tagsWork = [&] {
        writeFile(root_ + "/probe", "probe");
        return bool(FinderTags::write({FinderTag{u"Blue"_s, FinderTag::Color::blue}}, url(root_ + "/probe")));
    }();
    // One kind of step to try: "make" prepares the files before the swapping starts, and "done"
    // runs after it has stopped, when "sub" is the real folder again.
    struct Road {
        const char* what;
        // Makes the item in the target's "sub" and one of its name elsewhere; the step.
        std::function<Step(const swapped::SwappedFolder&)> make;
        // Where the step was done: what the target's "sub" holds.
        std::function<void(const swapped::SwappedFolder&)> done;
    };
    const QList<Road> roads{
        {"renaming back",
         [](const swapped::SwappedFolder& at) {
             // The same name with different contents on both sides: a rename that followed the
             // link would find a file to act on and change the folder elsewhere.
             writeFile(at.sub + "/new.txt", "ours");
             writeFile(at.elsewhere + "/new.txt", "theirs");
             return Step::rename(url(at.sub + "/new.txt"), u"old.txt"_s);
         },
         [](const swapped::SwappedFolder& at) {
             EXPECT_EQ(contents(at.sub + "/old.txt"), "ours");
             EXPECT_FALSE(exists(at.sub + "/new.txt"));
         }},
        {"taking a copy away to the Trash",
         [](const swapped::SwappedFolder& at) {
             writeFile(at.sub + "/copy.txt", "ours");
             writeFile(at.elsewhere + "/copy.txt", "theirs");
             return Step::remove(url(at.sub + "/copy.txt"));
         },
         [](const swapped::SwappedFolder& at) { EXPECT_FALSE(exists(at.sub + "/copy.txt")); }},
        {"restoring tags",
         [](const swapped::SwappedFolder& at) {
             writeFile(at.sub + "/tagged.txt", "ours");
             writeFile(at.elsewhere + "/tagged.txt", "theirs");
             return Step::restoreTags(url(at.sub + "/tagged.txt"), {u"Red\n6"_s});
         },
         [](const swapped::SwappedFolder& at) {
             EXPECT_EQ(FinderTags::tags(url(at.sub + "/tagged.txt")),
                       (QList<FinderTag>{{u"Red"_s, FinderTag::Color::red}}));
         }},
        {"removing a folder the run made",
         [](const swapped::SwappedFolder& at) {
             makeFolder(at.sub + "/made");
             writeFile(at.sub + "/made/.DS_Store", "finder");
             makeFolder(at.elsewhere + "/made");
             writeFile(at.elsewhere + "/made/.DS_Store", "finder");
             return Step::removeFolderIfEmpty(url(at.sub + "/made"));
         },
         [](const swapped::SwappedFolder& at) { EXPECT_FALSE(exists(at.sub + "/made")); }},
        {"putting back from the archive",
         [](const swapped::SwappedFolder& at) {
             // mkpath, because several levels are missing at once. No "x.txt" is placed elsewhere;
             // a file put back through the link would appear there as a new name.
             EXPECT_TRUE(QDir().mkpath(FileOps::decodePath(at.archive + "/sub")));
             writeFile(at.archive + "/sub/x.txt", "ours");
             return Step::moveBack(url(at.archive + "/sub/x.txt"), url(at.sub + "/x.txt"));
         },
         [](const swapped::SwappedFolder& at) {
             EXPECT_EQ(contents(at.sub + "/x.txt"), "ours");
             EXPECT_FALSE(exists(at.archive + "/sub/x.txt"));
         }},
    };
    // Where the link stands when a step looks is up to timing, so each step is repeated. How often
    // it is done or refused is printed but not checked, since either result is right.
    constexpr int runs = 60;
    int index = 0;
    for (const Road& road : roads) {
        if (!tagsWork && QByteArray(road.what) == "restoring tags") {
            std::fprintf(stderr, "SKIPPED LOUDLY: %s: this file system keeps no tags\n", road.what);
            continue;
        }
        int done = 0;
        int refused = 0;
        for (int at = 0; at < runs; ++at) {
            SCOPED_TRACE(std::string(road.what) + ", run " + std::to_string(at));
            // The index runs on over all roads, so each run works in a folder no other run has
            // used.
            swapped::SwappedFolder folders(root_ + "/run-" + QByteArray::number(index++));
            const Step step = road.make(folders);
            // Taken after the items are made and before the swapping starts, so any later
            // difference comes from the step.
            const QMap<QByteArray, QByteArray> theirs = swapped::lookBelow(folders.elsewhere);
            // Emptied before each run, so that what lies in the Trash afterwards came from this
            // step. A Trash that does not exist yet is fine.
            ASSERT_TRUE(FileOps::removeRecursive(Trash::homeTrash()) || !exists(Trash::homeTrash()));

            folders.startSwapping();
            const UndoOutcome outcome = log_->undo(folders.syncRun(), {step});
            // Has to come before the checks, which would otherwise read "sub" while it may be the
            // link.
            ASSERT_NO_FATAL_FAILURE(folders.stopSwapping());

            EXPECT_EQ(swapped::lookBelow(folders.elsewhere), theirs) << "the folder elsewhere stays as it was";
            if (outcome.failures.isEmpty()) {
                ++done;
                road.done(folders);
            } else {
                ++refused;
                // Refusing is allowed for one reason only, the link; any other message fails the
                // test.
                EXPECT_EQ(outcome.failures, QStringList{link});
            }
            // What the Trash holds came out of the target's folder, and its record says so.
            for (const QByteArray& name : TreeCompare::names(Trash::homeTrash() + "/files")) {
                const QByteArray trashed = Trash::homeTrash() + "/files/" + name;
                EXPECT_EQ(contents(trashed), "ours");
                const std::optional<Trash::Entry> entry = Trash::entry(trashed);
                ASSERT_TRUE(entry.has_value());
                // Resolved after the swapping has stopped, when "sub" is the real folder; resolved
                // earlier it could have led to the folder elsewhere.
                EXPECT_EQ(entry->originalPath, FileOps::canonicalPath(folders.sub) + "/copy.txt");
            }
        }
        std::fprintf(stderr, "%s: done %d times, refused naming the link %d times\n", road.what, done, refused);
    }
}

} // namespace
