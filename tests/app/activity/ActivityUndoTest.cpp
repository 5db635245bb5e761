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

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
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

void writeFile(const QByteArray& path, const QByteArray& data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), data.size());
    ::close(fd);
}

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

QStringList pathsOf(const QList<QUrl>& urls)
{
    QStringList paths;
    for (const QUrl& u : urls)
        paths.append(u.toLocalFile());
    return paths;
}


class ActivityUndoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Localizer::setLookup(nullptr);
        root_ = FileOps::encodePath(TestHome::makeScratchFolder(u"undo"_s));
        log_ = std::make_unique<ActivityLog>(ActivityLogStore(url(root_ + "/app/activity-log.jsonl")));
    }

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
        return ActivityUndoPlanner::plan(log_->store().changes(run), FileMetadata::exists,
                                         ActivityUndoPlanner::attributes);
    }

    bool undoneInFile(const QUuid& id) const
    {
        for (const ActivityRecord& stored : log_->store().load())
            if (stored.id == id)
                return stored.undone;
        return false;
    }

    QByteArray root_;
    std::unique_ptr<ActivityLog> log_;
};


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

    QSignalSpy posted(&AppNotifications::shared(), &AppNotifications::folderContentsChanged);
    const UndoOutcome outcome = log_->undo(run, planned(run));

    EXPECT_EQ(outcome, (UndoOutcome{3, 0, {}, 0, 1, 0, {}}));
    EXPECT_EQ(undoResultText(outcome), u"3 items were put back.\n1 copies were moved to the Trash."_s);
    EXPECT_EQ(contents(root_ + "/src/a.txt"), "moved");
    EXPECT_FALSE(exists(root_ + "/dst/a.txt"));
    EXPECT_EQ(contents(root_ + "/r/old.txt"), "renamed");
    EXPECT_FALSE(exists(root_ + "/r/new.txt"));
    EXPECT_FALSE(exists(root_ + "/c/copy.txt"));
    EXPECT_EQ(contents(Trash::homeTrash() + "/files/copy.txt"), "copy");
    if (tagsWork) {
        EXPECT_EQ(FinderTags::tags(url(root_ + "/t.txt")),
                  (QList<FinderTag>{{u"Red"_s, FinderTag::Color::red}, {u"Plain"_s, FinderTag::Color::none}}));
    }
    EXPECT_FALSE(exists(root_ + "/made"));
    EXPECT_EQ(contents(root_ + "/kept/mine.txt"), "mine");
    EXPECT_EQ(contents(root_ + "/raced/.DS_Store/inside"), "inside");

    ASSERT_EQ(posted.count(), 1);
    const QStringList folders = posted.first().at(0).toStringList();
    const QString r = FileOps::decodePath(root_);
    for (const QString& folder : QStringList{r + u"/dst"_s, r + u"/src"_s, r + u"/r"_s, r + u"/c"_s, r})
        EXPECT_TRUE(folders.contains(folder)) << folder.toStdString();
    EXPECT_EQ(folders.size(), QSet<QString>(folders.cbegin(), folders.cend()).size());
    EXPECT_TRUE(posted.first().at(1).toStringList().isEmpty());

    EXPECT_TRUE(log_->records().last().undone);
    EXPECT_TRUE(undoneInFile(run.id));
}

TEST_F(ActivityUndoTest, nothingIsOverwrittenAndEveryFailureIsReported)
{
    makeFolder(root_ + "/d");
    writeFile(root_ + "/d/moved.txt", "ours");
    writeFile(root_ + "/d/there.txt", "theirs");
    writeFile(root_ + "/d/b.txt", "renamed");
    writeFile(root_ + "/d/a.txt", "someone else's");
    const ActivityRecord run = logged({Change(Kind::moved, u"/x"_s, u"/y"_s, std::nullopt, std::nullopt, std::nullopt)});
    const QList<Step> steps{
        Step::moveBack(url(root_ + "/d/moved.txt"), url(root_ + "/d/there.txt")),
        Step::rename(url(root_ + "/d/b.txt"), u"a.txt"_s),
        Step::removeFolderIfEmpty(url(root_ + "/gone")),
        Step::skip(u"/somewhere"_s, Step::SkipReason::changed),
    };
    const UndoOutcome outcome = log_->undo(run, steps);

    EXPECT_EQ(outcome.putBack, 0);
    EXPECT_EQ(outcome.leftAlone, 1);
    ASSERT_EQ(outcome.failures.size(), 3);
    EXPECT_EQ(outcome.failures[1], u"“a.txt” already exists in this folder."_s);
    EXPECT_EQ(contents(root_ + "/d/moved.txt"), "ours");
    EXPECT_EQ(contents(root_ + "/d/there.txt"), "theirs");
    EXPECT_EQ(contents(root_ + "/d/b.txt"), "renamed");
    EXPECT_EQ(contents(root_ + "/d/a.txt"), "someone else's");
    EXPECT_EQ(undoResultText(outcome),
              u"0 items were put back.\n"
              u"1 items were left alone because they are gone, changed or something else is in their place.\n"
              u"3 items failed: "_s + outcome.failures[0]);
    EXPECT_TRUE(undoneInFile(run.id));
}

TEST_F(ActivityUndoTest, skipsAloneChangeNothingButStillMarkTheRunUndone)
{
    makeFolder(root_ + "/d");
    writeFile(root_ + "/d/f.txt", "f");
    const ActivityRecord run = logged({Change(Kind::deleted, u"/gone"_s, std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt)});
    QSignalSpy posted(&AppNotifications::shared(), &AppNotifications::folderContentsChanged);
    const UndoOutcome outcome = log_->undo(run, planned(run));
    EXPECT_EQ(outcome, (UndoOutcome{0, 1, {}, 0}));
    EXPECT_EQ(undoResultText(outcome),
              u"0 items were put back.\n"
              u"1 items were left alone because they are gone, changed or something else is in their place."_s);
    ASSERT_EQ(posted.count(), 1);
    EXPECT_TRUE(posted.first().at(0).toStringList().isEmpty());
    EXPECT_EQ(contents(root_ + "/d/f.txt"), "f");
    EXPECT_TRUE(log_->records().last().undone);
}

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
    const qsizetype jobsBefore = center.jobs().size();

    const UndoOutcome outcome = log_->undo(run, planned(run));
    EXPECT_EQ(outcome, (UndoOutcome{0, 0, {}, 3}));
    EXPECT_EQ(undoResultText(outcome),
              u"0 items were put back.\n3 items on other disks are being moved back in the transfer window."_s);
    EXPECT_TRUE(exists(root_ + "/A")); // made at once
    EXPECT_TRUE(exists(root_ + "/B"));

    ASSERT_EQ(center.jobs().size(), jobsBefore + 2);
    const QList<std::shared_ptr<TransferJob>> jobs = center.jobs().mid(jobsBefore);
    for (const auto& job : jobs) {
        EXPECT_FALSE(job->undoable());
        EXPECT_EQ(job->plan().kind, TransferKind::move);
    }
    const auto jobA = jobs[0]->plan().destinationFolder == url(root_ + "/A") ? jobs[0] : jobs[1];
    QList<QUrl> sources;
    for (const TransferItem& item : jobA->plan().items)
        sources.append(item.source);
    EXPECT_EQ(pathsOf(sources), (QStringList{FileOps::decodePath(second.folder + "/a2.txt"),
                                             FileOps::decodePath(second.folder + "/a1.txt")}));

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

TEST_F(ActivityUndoTest, aCopyWithoutATrashGoesToTheRunsUndoneFolder)
{
    SecondVolume second(root_, root_);
    if (!second.mounted())
        GTEST_SKIP() << "SKIPPED LOUDLY: needs a private file system without a Trash: " << second.unavailable.toStdString();

    // Nothing can make the volume's trash folder.
    writeFile(second.folder + "/.Trash-" + QByteArray::number(::getuid()), "not a folder");
    const QByteArray archive = second.folder + "/archive";
    makeFolder(archive);
    makeFolder(archive + "/Undone");
    writeFile(archive + "/Undone/report.pdf", "earlier");
    writeFile(archive + "/Undone/report 2.pdf", "earlier too");
    writeFile(second.folder + "/report.pdf", "copy");
    writeFile(second.folder + "/other.pdf", "copy");
    const ActivityRecord run = logged({Change(Kind::copied, url(root_ + "/report.pdf"), url(second.folder + "/report.pdf"),
                                              std::nullopt)},
                                      FileOps::decodePath(archive));

    const UndoOutcome outcome = log_->undo(run, planned(run));
    EXPECT_EQ(outcome, (UndoOutcome{0, 0, {}, 0, 0, 1, FileOps::decodePath(archive + "/Undone")}));
    EXPECT_EQ(undoResultText(outcome), u"1 copies were moved to “%1”: the Trash could not take them."_s.arg(
                                           FileOps::decodePath(archive + "/Undone")));
    EXPECT_EQ(contents(archive + "/Undone/report 3.pdf"), "copy");
    EXPECT_EQ(contents(archive + "/Undone/report.pdf"), "earlier");
    EXPECT_FALSE(exists(second.folder + "/report.pdf"));

    // Without an archive folder, the Trash's error is the failure.
    const auto kept = ActivityLog::moveToUndoneFolder(url(second.folder + "/other.pdf"), std::nullopt);
    ASSERT_FALSE(kept);
    EXPECT_EQ(contents(second.folder + "/other.pdf"), "copy");
    EXPECT_FALSE(kept.error().localizedDescription().isEmpty());
}

} // namespace
