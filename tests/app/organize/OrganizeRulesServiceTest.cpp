// The organize-rules service by hand: the rule list, previews, and the five
// actions on real folders through the real operation center, activity log
// and undo history.
#include "OrganizeTestFiles.h"

#include "app/fileops/FileUndo.h"
#include "core/filemodel/FinderTags.h"

#include <QDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace OrganizeTestFiles;

namespace {

using Action = OrganizeRule::Action;
using Field = RuleCondition::Field;
using Kind = ActivityRecord::Change::Kind;

// Sets or clears the immutable flag (root on a file system that has it).
bool setImmutable(const QString& path, bool on)
{
    // The result tells whether the flag could be changed; the trash test skips itself on false.
    return TestFiles::setImmutable(QFile::encodeName(path), on);
}

TEST_F(OrganizeFixture, SaveRemoveAndMoveKeepTheListAndTheFile)
{
    OrganizeRule a = rule(u"A"_s, Action::trash);
    OrganizeRule b = rule(u"B"_s, Action::trash);
    OrganizeRule c = rule(u"C"_s, Action::trash);
    for (const OrganizeRule& r : {a, b, c})
        service->save(r);
    a.name = u"A2"_s;
    // The id is unchanged, so the save replaces the entry in its place instead of appending a
    // second one.
    service->save(a);
    const auto names = [&] {
        QStringList out;
        for (const OrganizeRule& r : service->rules())
            out.append(r.name);
        return out;
    };
    EXPECT_EQ(names(), (QStringList{u"A2"_s, u"B"_s, u"C"_s}));
    // The target index counts positions before anything is taken out: with three rules, 3 means
    // after the last one, and A2 goes to the end.
    service->move({0}, 3);
    EXPECT_EQ(names(), (QStringList{u"B"_s, u"C"_s, u"A2"_s}));
    // Several rules move as a block and keep their order: C and A2 land in front of B.
    service->move({1, 2}, 0);
    EXPECT_EQ(names(), (QStringList{u"C"_s, u"A2"_s, u"B"_s}));
    service->remove(c.id);
    EXPECT_EQ(names(), (QStringList{u"A2"_s, u"B"_s}));
    // Loads the list from the store again, so edits, moves and the removal must have been written
    // out and not just applied in memory.
    EXPECT_EQ(service->store().load(), service->rules());
}

TEST_F(OrganizeFixture, PreviewOfASwitchedOffRuleAndOfAnUnsavedOne)
{
    file(u"a.pdf"_s);
    file(u"b.pdf"_s);
    file(u"c.txt"_s);
    OrganizeRule pdfs = rule(u"PDFs"_s, Action::trash, {RuleCondition::make(Field::extensions, u"pdf"_s, 0)});
    pdfs.isEnabled = false;
    service->save(pdfs);

    // The saved rule stays off; the preview plans with it switched on, as otherwise it would match
    // nothing.
    const RuleMatch off = service->preview(pdfs);
    EXPECT_EQ(names(off.items), (QStringList{u"a.pdf"_s, u"b.pdf"_s}));
    EXPECT_TRUE(off.rule.isEnabled); // planned switched on

    pdfs.isEnabled = true;
    service->save(pdfs);
    // Never saved, so the preview treats it as coming after the saved rules. The PDFs rule claims
    // its two files first and leaves only c.txt.
    const OrganizeRule unsaved = rule(u"Everything"_s, Action::trash);
    const RuleMatch later = service->preview(unsaved);
    EXPECT_EQ(names(later.items), (QStringList{u"c.txt"_s}));
    EXPECT_EQ(names(later.claimedByEarlier), (QStringList{u"a.pdf"_s, u"b.pdf"_s}));
    // Previewing must not add the unsaved rule to the list.
    EXPECT_EQ(service->rules().size(), 1);
}

TEST_F(OrganizeFixture, NothingToDoLogsNothing)
{
    const OrganizeRule pdfs = rule(u"PDFs"_s, Action::trash, {RuleCondition::make(Field::extensions, u"pdf"_s, 0)});
    service->save(pdfs);
    // The return value is the number of matching items. Zero still updates the last-run text but
    // writes no record.
    EXPECT_EQ(service->runNow(pdfs), 0);
    EXPECT_EQ(service->lastRun().value(pdfs.id), u"Nothing to do"_s);
    EXPECT_TRUE(ruleRecords().isEmpty());
}

TEST_F(OrganizeFixture, AMissingDestinationStopsTheRunUntilItIsBack)
{
    const QString destination = folder(u"Out"_s);
    file(u"a.txt"_s);
    OrganizeRule move = rule(u"Move"_s, Action::move);
    move.destinationPath = destination;
    move.subfolders = OrganizeRule::SubfolderScheme::yearMonth;
    service->save(move);
    // Removed only after the rule is saved, so the run itself has to notice that the folder is
    // gone.
    ASSERT_TRUE(QDir(destination).removeRecursively());

    // Returns 1 although nothing is moved: the file matched, and the reason for stopping is found
    // in lastRun().
    EXPECT_EQ(service->runNow(move), 1);
    EXPECT_EQ(service->lastRun().value(move.id), u"The destination folder is missing."_s);
    EXPECT_TRUE(QFileInfo::exists(source + u"/a.txt"_s));
    EXPECT_TRUE(ruleRecords().isEmpty());

    // Back again: the year and month folders are made and logged first.
    ASSERT_TRUE(QDir().mkpath(destination));
    // Asks the service for the folder, so the test does not depend on the date it runs. This must
    // happen before the run, while a.txt is still in the source folder.
    const QString month =
        service->destinationFolder(FileItem::fromURL(QUrl::fromLocalFile(source + u"/a.txt"_s), false), move).toLocalFile();
    const QString year = QFileInfo(month).path();
    ASSERT_EQ(QFileInfo(year).path(), destination);
    EXPECT_EQ(service->runNow(move), 1);
    VOREL_WAIT_UNTIL(ruleRecords().size() == 1);
    const ActivityRecord run = ruleRecords().first();
    // Two created folders and one moved file. The year comes before the month, parent before
    // child.
    ASSERT_EQ(run.changes.size(), 3);
    EXPECT_EQ(run.changes[0].kind, Kind::createdFolder);
    EXPECT_EQ(run.changes[0].to, year);
    EXPECT_EQ(run.changes[1].kind, Kind::createdFolder);
    EXPECT_EQ(run.changes[1].to, month);
    EXPECT_EQ(run.changes[2].kind, Kind::moved);
    EXPECT_EQ(run.changes[2].to, month + u"/a.txt"_s);
    EXPECT_EQ(run.trigger, ActivityRecord::Trigger::manual);
    EXPECT_EQ(run.originName, u"Move"_s);
    EXPECT_TRUE(QFileInfo::exists(month + u"/a.txt"_s));
}

TEST_F(OrganizeFixture, ThreeDestinationFoldersThreeJobsOneRecord)
{
    const QString destination = folder(u"Sorted"_s);
    file(u"photo.jpg"_s);
    file(u"paper.pdf"_s);
    file(u"data.xyz"_s);
    OrganizeRule copy = rule(u"By kind"_s, Action::copy);
    copy.destinationPath = destination;
    copy.subfolders = OrganizeRule::SubfolderScheme::kindGroup;
    service->save(copy);

    EXPECT_EQ(service->runNow(copy), 3);
    // One job per destination folder. Counted before waiting, while the run's jobs are still in
    // the center.
    EXPECT_EQ(center.jobs().size(), 3);
    VOREL_WAIT_UNTIL(!center.isBusy());
    ASSERT_EQ(ruleRecords().size(), 1);
    const ActivityRecord run = ruleRecords().first();
    QStringList created;
    QStringList copied;
    for (const ActivityRecord::Change& change : run.changes) {
        if (change.kind == Kind::createdFolder) {
            // Fails as soon as a folder turns up after the first copy.
            EXPECT_TRUE(copied.isEmpty()) << "created folders come first";
            created.append(change.to.value_or(QString()));
        } else if (change.kind == Kind::copied) {
            copied.append(change.to.value_or(QString()));
        }
    }
    // The three jobs may finish in different orders, so both lists are sorted before comparing.
    created.sort();
    copied.sort();
    EXPECT_EQ(created, (QStringList{destination + u"/Documents"_s, destination + u"/Images"_s, destination + u"/Other"_s}));
    EXPECT_EQ(copied, (QStringList{destination + u"/Documents/paper.pdf"_s, destination + u"/Images/photo.jpg"_s,
                                   destination + u"/Other/data.xyz"_s}));
    // Three folders plus three copies: created folders count as changes too.
    EXPECT_EQ(run.changeCount, 6);
    EXPECT_TRUE(QFileInfo::exists(source + u"/photo.jpg"_s));
}

TEST_F(OrganizeFixture, TagRunsAddInTheKnownSpellingAndUndoWithoutRedo)
{
    file(u"a.txt"_s);
    file(u"b.txt"_s);
    // Writing the tag is both the starting state of a.txt and the test for whether the file system
    // can hold tags at all.
    if (!FinderTags::write({FinderTag{u"Red"_s, FinderTag::Color::red}}, QUrl::fromLocalFile(source + u"/a.txt"_s)))
        GTEST_SKIP() << "this file system keeps no user.* extended attributes";
    OrganizeRule tag = rule(u"Tag"_s, Action::tag);
    // Typed in capitals, yet the files must get the known tag "Orange" with its colour. Removing
    // "red" likewise has to find "Red".
    tag.tagsToAdd = {u"ORANGE"_s};
    tag.tagsToRemove = {u"red"_s};
    service->save(tag);

    EXPECT_EQ(service->runNow(tag), 2);
    const FinderTag orange{u"Orange"_s, FinderTag::Color::orange};
    EXPECT_EQ(FinderTags::tags(QUrl::fromLocalFile(source + u"/a.txt"_s)), QList<FinderTag>{orange});
    EXPECT_EQ(FinderTags::tags(QUrl::fromLocalFile(source + u"/b.txt"_s)), QList<FinderTag>{orange});
    ASSERT_EQ(ruleRecords().size(), 1);
    // The tags from before the run are kept in their stored form, name and colour number separated
    // by a line break, so the colour is not lost. b.txt had none and records an empty list.
    EXPECT_EQ(ruleRecords().first().changes[0].previousTags, QStringList{u"Red\n6"_s});
    EXPECT_EQ(ruleRecords().first().changes[1].previousTags, QStringList());

    // A tag the files carry in other letters leaves them alone.
    tag.tagsToAdd = {u"orange"_s};
    tag.tagsToRemove = {};
    service->save(tag);
    // Both files match, so 2 is returned, but neither changes and no second record is written.
    EXPECT_EQ(service->runNow(tag), 2);
    EXPECT_EQ(ruleRecords().size(), 1);

    UndoHistory& undo = FileUndo::shared().manager();
    ASSERT_TRUE(undo.canUndo());
    EXPECT_EQ(undo.undoActionName(), u"Tag"_s);
    undo.undo();
    EXPECT_EQ(FinderTags::tags(QUrl::fromLocalFile(source + u"/a.txt"_s)), (QList<FinderTag>{{u"Red"_s, FinderTag::Color::red}}));
    EXPECT_TRUE(FinderTags::tags(QUrl::fromLocalFile(source + u"/b.txt"_s)).isEmpty());
    // Undoing a tag run is one way: it puts the old tags back and leaves nothing to redo.
    EXPECT_FALSE(undo.canRedo());
}

TEST_F(OrganizeFixture, ClashingNewNamesAreSkipped)
{
    file(u"photo-a.txt"_s);
    file(u"photo-b.txt"_s);
    file(u"note-c.txt"_s);
    OrganizeRule rename = rule(u"Rename"_s, Action::rename);
    // Cuts the ending off each name: photo-a and photo-b both become "photo", while note-c becomes
    // "note" and clashes with nothing.
    rename.renameRule = RenameRule{RenameRule::Replace{u"-[abc]"_s, u""_s, true, true}};
    service->save(rename);

    EXPECT_EQ(service->runNow(rename), 3);
    ASSERT_EQ(ruleRecords().size(), 1);
    const ActivityRecord run = ruleRecords().first();
    // Both clashing files are skipped; the first does not win the name. The run still goes on with
    // the third.
    EXPECT_EQ(run.skipped, 2);
    ASSERT_EQ(run.changes.size(), 1);
    EXPECT_EQ(run.changes[0].kind, Kind::renamed);
    EXPECT_EQ(run.changes[0].to, source + u"/note.txt"_s);
    EXPECT_EQ(names(source), (QStringList{u"note.txt"_s, u"photo-a.txt"_s, u"photo-b.txt"_s}));
    EXPECT_EQ(FileUndo::shared().manager().undoActionName(), u"Rename"_s);
}

TEST_F(OrganizeFixture, ATrashRunGoesOnPastALockedFile)
{
    file(u"a.log"_s);
    file(u"locked.log"_s);
    file(u"z.log"_s);
    // The locked file sorts between the other two, so z.log shows whether the run continued after
    // the failure.
    if (!setImmutable(source + u"/locked.log"_s, true))
        GTEST_SKIP() << "cannot lock a file here (needs root and a file system with the immutable flag)";
    const OrganizeRule trash = rule(u"Clean up"_s, Action::trash);
    service->save(trash);

    EXPECT_EQ(service->runNow(trash), 3);
    // Unlocked directly after the run and before the checks: an ASSERT that fails leaves the test
    // at once, and the file would stay locked and hard to delete.
    setImmutable(source + u"/locked.log"_s, false);
    EXPECT_EQ(names(source), QStringList{u"locked.log"_s});
    ASSERT_EQ(ruleRecords().size(), 1);
    const ActivityRecord run = ruleRecords().first();
    EXPECT_EQ(run.changes.size(), 2);
    ASSERT_EQ(run.failures.size(), 1);
    // A failure begins with the file's name, so the log shows which item was left behind.
    EXPECT_TRUE(run.failures[0].startsWith(u"locked.log: "_s)) << run.failures[0].toStdString();
    EXPECT_EQ(FileUndo::shared().manager().undoActionName(), u"Clean up"_s);
    FileUndo::shared().manager().undo();
    // Undo covers the part that succeeded: both trashed files return, and the locked one never
    // left.
    EXPECT_EQ(names(source), (QStringList{u"a.log"_s, u"locked.log"_s, u"z.log"_s}));
}

} // namespace
