// Restoring from a snapshot on real folders: a real backup run makes the
// snapshot, the restore queues real copy jobs on an operation center, and
// the snapshot bar sits in a real pane body over a pane inside the snapshot.
#include "app/backup/Backups.h"
#include "app/backup/SnapshotBar.h"

#include "app/explorer/PaneModel.h"
#include "app/fileops/ActivityLog.h"
#include "app/fileops/FileUndo.h"
#include "app/fileops/OperationCenter.h"
#include "app/fileops/TransferJob.h"
#include "app/fileops/UndoHistory.h"
#include "app/looks/WrappedLinesLabel.h"
#include "app/window/PaneView.h"
#include "core/localization/TextFormat.h"
#include "core/backup/BackupEngine.h"
#include "core/backup/BackupLayout.h"
#include "core/platform/UserDefaults.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The question of a restore of one item more than was selected.
QString oneItemQuestion()
{
    return localizedFormat(u"Nothing is selected. Restore %ld items from this snapshot?"_s, {qint64(1)});
}

void putFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    TestFiles::writeFile(QFile::encodeName(path), data);
}

bool ownerCanWrite(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && (info.st_mode & S_IWUSR) != 0;
}

class BackupRestoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = QFile::decodeName(TestFiles::scratch("restore"));
        center.setRemovalDelays({0ms, 0ms, 0ms, 0ms, 0ms});
        backups = std::make_unique<Backups>(BackupTaskStore(QUrl::fromLocalFile(root + u"/backup-tasks.json"_s)),
                                            scheduler, center, log);
        backups->alertPresenter = [this](const Alert& alert) {
            alerts.append(alert);
            return answers.isEmpty() ? 0 : answers.takeFirst();
        };
        docs = root + u"/home/Docs"_s;
        putFile(docs + u"/a.txt"_s, "a as backed up");
        putFile(docs + u"/sub/b.txt"_s, "b as backed up");
        for (int i = 1; i <= 9; ++i)
            putFile(docs + u"/many/m%1/f.txt"_s.arg(i), "m");
        task = BackupTask::makeNew();
        task.name = u"Home"_s;
        task.sources = {docs};
        task.destinationPath = root + u"/disk"_s;
        QDir().mkpath(task.destinationPath);
        const BackupResult result = BackupEngine().run(task, [](const BackupProgress&) {});
        ASSERT_EQ(result.outcome.kind, BackupResult::Outcome::Kind::completed) << result.outcome.message.toStdString();
        ASSERT_TRUE(result.snapshot);
        snapshot = *result.snapshot;
        inside = snapshot.toLocalFile() + u"/Docs"_s;
    }

    // Restores and waits until every queued copy has ended; `selected`
    // false: the items stand for a folder shown with nothing selected.
    void restore(const QList<QString>& items, const std::optional<QString>& destination = std::nullopt,
                 bool selected = true)
    {
        QList<QUrl> urls;
        for (const QString& item : items)
            urls.append(QUrl::fromLocalFile(item));
        backups->restore(urls, snapshot,
                         destination ? std::optional<QUrl>(QUrl::fromLocalFile(*destination)) : std::nullopt,
                         selected);
        VOREL_WAIT_UNTIL(!center.isBusy(), 30000);
    }

    QList<ActivityRecord> restores() const { return log.records(ActivityRecord::Origin::backup); }

    // The snapshot of a run of a task of its own that backs up `source` onto
    // the fixture's disk; none (and a failure) when the run did not complete.
    std::optional<QUrl> backUpAlone(const QString& name, const QString& source) const
    {
        BackupTask alone = BackupTask::makeNew();
        alone.name = name;
        alone.sources = {source};
        alone.destinationPath = root + u"/disk"_s;
        BackupResult result = BackupEngine().run(alone, [](const BackupProgress&) {});
        EXPECT_EQ(result.outcome.kind, BackupResult::Outcome::Kind::completed) << result.outcome.message.toStdString();
        if (result.outcome.kind != BackupResult::Outcome::Kind::completed || !result.snapshot)
            return std::nullopt;
        return result.snapshot;
    }

    QString root;
    QString docs;
    QString inside;
    BackupTask task;
    QUrl snapshot;
    UserDefaults defaults{TestHome::makeScratchFolder(u"defaults"_s) + u"/defaults.json"_s};
    Scheduler scheduler{defaults};
    OperationCenter center;
    ActivityLog log{ActivityLogStore(QUrl::fromLocalFile(TestHome::makeScratchFolder(u"log"_s) + u"/activity-log.jsonl"_s))};
    std::unique_ptr<Backups> backups;
    QList<Alert> alerts;
    QList<int> answers;
};

TEST_F(BackupRestoreTest, NothingSelectedInASubfolderCopiesItBesideTheOriginal)
{
    restore({inside + u"/sub"_s}, std::nullopt, false);
    EXPECT_EQ(TestFiles::readFile(docs + u"/sub 2/b.txt"_s), "b as backed up");
    EXPECT_EQ(TestFiles::readFile(docs + u"/sub/b.txt"_s), "b as backed up");
    EXPECT_TRUE(ownerCanWrite(docs + u"/sub 2/b.txt"_s)) << "the copy is writable";
    EXPECT_FALSE(ownerCanWrite(inside + u"/sub/b.txt"_s)) << "the snapshot stays read-only";
    const QList<ActivityRecord> records = restores();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].originName,
              u"Restore from "_s + QFileInfo(snapshot.toLocalFile()).fileName() + u" → “sub 2” in "_s + docs);
    EXPECT_EQ(records[0].trigger, ActivityRecord::Trigger::manual);
    EXPECT_NE(records[0].originID, task.id);
    ASSERT_EQ(records[0].changes.size(), 1);
    EXPECT_EQ(records[0].changes[0].kind, ActivityRecord::Change::Kind::copied);
    EXPECT_EQ(records[0].changes[0].from, inside + u"/sub"_s);
    EXPECT_EQ(records[0].changes[0].to, docs + u"/sub 2"_s);
    ASSERT_EQ(alerts.size(), 1) << "more than the user selected: asked first";
    EXPECT_EQ(alerts[0].message, oneItemQuestion());
}

TEST_F(BackupRestoreTest, AChangedFileComesBackBesideItAndUndoTakesItAway)
{
    putFile(docs + u"/a.txt"_s, "a changed since");
    restore({inside + u"/a.txt"_s});
    EXPECT_EQ(TestFiles::readFile(docs + u"/a 2.txt"_s), "a as backed up");
    EXPECT_EQ(TestFiles::readFile(docs + u"/a.txt"_s), "a changed since");
    ASSERT_TRUE(FileUndo::shared().manager().canUndo());
    FileUndo::shared().manager().undo();
    VOREL_WAIT_UNTIL(!QFileInfo::exists(docs + u"/a 2.txt"_s), 20000);
    EXPECT_EQ(TestFiles::readFile(docs + u"/a.txt"_s), "a changed since");
}

TEST_F(BackupRestoreTest, FilesOfTwoFoldersGoBackInOneJobEach)
{
    restore({inside + u"/a.txt"_s, inside + u"/sub/b.txt"_s});
    EXPECT_EQ(TestFiles::readFile(docs + u"/a 2.txt"_s), "a as backed up");
    EXPECT_EQ(TestFiles::readFile(docs + u"/sub/b 2.txt"_s), "b as backed up");
    const QList<ActivityRecord> records = restores();
    ASSERT_EQ(records.size(), 2) << "one job and one record per target folder";
    const QString from = u"Restore from "_s + QFileInfo(snapshot.toLocalFile()).fileName() + u" → "_s;
    EXPECT_EQ(QSet<QString>({records[0].originName, records[1].originName}),
              QSet<QString>({from + u"“a 2.txt” in "_s + docs, from + u"“b 2.txt” in "_s + docs + u"/sub"_s}));
    EXPECT_NE(records[0].originID, records[1].originID);
    EXPECT_TRUE(alerts.isEmpty()) << "what was selected goes without a question";

    // The same selection into a chosen folder: one job, side by side.
    const QString chosen = root + u"/chosen"_s;
    QDir().mkpath(chosen);
    putFile(chosen + u"/a.txt"_s, "already here");
    restore({inside + u"/a.txt"_s, inside + u"/sub/b.txt"_s}, chosen);
    EXPECT_EQ(TestFiles::readFile(chosen + u"/a 2.txt"_s), "a as backed up");
    EXPECT_EQ(TestFiles::readFile(chosen + u"/a.txt"_s), "already here");
    EXPECT_EQ(TestFiles::readFile(chosen + u"/b.txt"_s), "b as backed up");
    ASSERT_EQ(restores().size(), 3);
    EXPECT_EQ(restores().first().changes.size(), 2);
}

TEST_F(BackupRestoreTest, MissingFoldersAreListedEightAtMostAndAllMade)
{
    QStringList items;
    for (int i = 1; i <= 9; ++i)
        items.append(inside + u"/many/m%1/f.txt"_s.arg(i));
    ASSERT_TRUE(QDir(docs + u"/many"_s).removeRecursively());

    answers = {1}; // Cancel: nothing at all
    restore(items);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message, u"Some original folders are gone. Create them and restore into them?"_s);
    EXPECT_EQ(alerts[0].buttons, (QStringList{u"Create and Restore"_s, u"Cancel"_s}));
    const QStringList listed = alerts[0].informativeText.split(u'\n');
    EXPECT_EQ(listed.size(), 8);
    for (const QString& path : listed)
        EXPECT_TRUE(path.startsWith(docs + u"/many/m"_s)) << path.toStdString();
    EXPECT_FALSE(QFileInfo::exists(docs + u"/many"_s));
    EXPECT_TRUE(restores().isEmpty());

    answers = {0};
    restore(items);
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(TestFiles::readFile(docs + u"/many/m%1/f.txt"_s.arg(i)), "m") << i;
    EXPECT_EQ(restores().size(), 9);
}

TEST_F(BackupRestoreTest, TheSnapshotFolderItselfPutsEachTopFolderBackInItsSourcesParent)
{
    // It stands for all its folders: the question names them and where they go.
    answers = {1};
    restore({snapshot.toLocalFile()});
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message, oneItemQuestion());
    EXPECT_EQ(alerts[0].informativeText, u"What: “Docs”\nWhere: "_s + root
                                             + u"/home\nA copy whose name is taken there gets a number added; "
                                               u"nothing is replaced."_s);
    EXPECT_EQ(alerts[0].buttons, (QStringList{u"Restore"_s, u"Cancel"_s}));
    EXPECT_FALSE(QFileInfo::exists(root + u"/home/Docs 2"_s)) << "no copy without a yes";
    EXPECT_TRUE(restores().isEmpty());

    restore({snapshot.toLocalFile()});
    EXPECT_EQ(TestFiles::readFile(root + u"/home/Docs 2/a.txt"_s), "a as backed up");
    EXPECT_FALSE(QFileInfo::exists(root + u"/home/"_s + QString::fromUtf16(BackupLayout::manifestName)));
    ASSERT_EQ(restores().size(), 1);

    // A top-level folder by itself goes to the same place.
    restore({inside});
    EXPECT_TRUE(QFileInfo::exists(root + u"/home/Docs 3/a.txt"_s));
}

// Through the bar, with real clicks: nothing selected at the snapshot's top
// asks first, naming what and where; every restore ends with a line that
// names where its copies went (a kept-both name included), and "Show"
// selects them in the pane.
TEST_F(BackupRestoreTest, TheBarAsksBeforeMoreThanTheSelectionAndNamesWhereTheCopiesWent)
{
    PaneModel pane(snapshot);
    VOREL_WAIT_UNTIL(!pane.isLoading(), 20000);
    SnapshotBar bar(&pane, snapshot, backups.get());
    bar.resize(900, 80);
    bar.show();
    EXPECT_FALSE(bar.restoredLabel()->isVisible());

    answers = {1};
    QTest::mouseClick(bar.originalPlaceButton(), Qt::LeftButton);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message, oneItemQuestion());
    EXPECT_TRUE(alerts[0].informativeText.startsWith(u"What: “Docs”\nWhere: "_s + root + u"/home\n"_s))
        << alerts[0].informativeText.toStdString();
    VOREL_WAIT_UNTIL(!center.isBusy(), 20000);
    EXPECT_FALSE(QFileInfo::exists(root + u"/home/Docs 2"_s));
    EXPECT_FALSE(bar.restoredLabel()->isVisible()) << "a restore the user declined says nothing";

    QTest::mouseClick(bar.originalPlaceButton(), Qt::LeftButton);
    VOREL_WAIT_UNTIL(bar.restoredLabel()->isVisible(), 30000);
    EXPECT_EQ(alerts.size(), 2);
    EXPECT_EQ(bar.restoredLabel()->fullText(),
              localizedFormat(u"Restored %ld items: %@"_s, {qint64(1), QString(u"“Docs 2” in "_s + root + u"/home"_s)}));
    EXPECT_EQ(TestFiles::readFile(root + u"/home/Docs 2/a.txt"_s), "a as backed up");

    // Selected files, one of them changed since: no question, and the line
    // and the record name the copy that arrived beside it.
    putFile(docs + u"/a.txt"_s, "a changed since");
    pane.navigate(QUrl::fromLocalFile(inside));
    VOREL_WAIT_UNTIL(!pane.isLoading() && pane.url() == QUrl::fromLocalFile(inside), 20000) << pane.url().toString().toStdString();
    pane.setSelection({QUrl::fromLocalFile(inside + u"/a.txt"_s), QUrl::fromLocalFile(inside + u"/sub"_s)});
    VOREL_WAIT_UNTIL(pane.selectedItems().size() == 2, 20000);
    QTest::mouseClick(bar.originalPlaceButton(), Qt::LeftButton);
    VOREL_WAIT_UNTIL(bar.written().size() == 2, 30000);
    EXPECT_EQ(alerts.size(), 2);
    EXPECT_EQ(bar.restoredLabel()->fullText(),
              u"Restored 2 items: “a 2.txt” in "_s + docs + u", “sub 2” in "_s + docs);
    EXPECT_EQ(bar.written(), (QList<QUrl>{QUrl::fromLocalFile(docs + u"/a 2.txt"_s), QUrl::fromLocalFile(docs + u"/sub 2"_s)}));
    EXPECT_EQ(restores().first().originName, u"Restore from "_s + QFileInfo(snapshot.toLocalFile()).fileName()
                                                 + u" → “a 2.txt” in "_s + docs + u", “sub 2” in "_s + docs);

    QTest::mouseClick(bar.showButton(), Qt::LeftButton);
    VOREL_WAIT_UNTIL(!pane.isLoading() && pane.url() == QUrl::fromLocalFile(docs), 20000);
    VOREL_WAIT_UNTIL(pane.selectedItems().size() == 2, 20000);
    QStringList shown;
    for (const FileItem& item : pane.selectedItems())
        shown.append(item.url.toLocalFile());
    shown.sort();
    EXPECT_EQ(shown, (QStringList{docs + u"/a 2.txt"_s, docs + u"/sub 2"_s}));
}

// A restored name holding a line break or a tab shows it as its mark on the
// bar's one line; the tooltip keeps the paths as they are.
TEST_F(BackupRestoreTest, TheBarShowsALineBreakOrATabOfARestoredNameAsItsMark)
{
    const QString marks = root + u"/home/Marks"_s;
    const QStringList names{u"new\nline.txt"_s, u"tab\tbed.txt"_s};
    for (const QString& name : names)
        putFile(marks + u'/' + name, "x");
    const std::optional<QUrl> backedUp = backUpAlone(u"Marks"_s, marks);
    ASSERT_TRUE(backedUp);
    const QString inMarks = backedUp->toLocalFile() + u"/Marks"_s;

    PaneModel pane(QUrl::fromLocalFile(inMarks));
    VOREL_WAIT_UNTIL(!pane.isLoading() && pane.items().size() == names.size(), 20000);
    pane.setSelection({QUrl::fromLocalFile(inMarks + u'/' + names[0]), QUrl::fromLocalFile(inMarks + u'/' + names[1])});
    VOREL_WAIT_UNTIL(pane.selectedItems().size() == names.size(), 20000);
    SnapshotBar bar(&pane, *backedUp, backups.get());
    bar.resize(900, 80);
    bar.show();
    QTest::mouseClick(bar.originalPlaceButton(), Qt::LeftButton);
    VOREL_WAIT_UNTIL(bar.written().size() == names.size(), 30000);

    const QString line = u"Restored 2 items: “new⏎line 2.txt” in "_s + marks + u", “tab⇥bed 2.txt” in "_s + marks;
    EXPECT_EQ(bar.restoredLabel()->fullText(), line);
    EXPECT_EQ(bar.restoredLabel()->toolTip(),
              line + u'\n' + marks + u"/new\nline 2.txt\n"_s + marks + u"/tab\tbed 2.txt"_s);

    // In a narrow pane the line wraps within the bar, at most two lines,
    // and the bar keeps the width it was given.
    bar.resize(320, bar.height());
    QApplication::processEvents();
    EXPECT_EQ(bar.width(), 320);
    const QLabel* restored = bar.restoredLabel();
    EXPECT_LE(restored->geometry().right(), bar.contentsRect().right());
    const QStringList shown = restored->text().split(u'\n');
    EXPECT_LE(shown.size(), 2);
    for (const QString& part : shown)
        EXPECT_LE(restored->fontMetrics().horizontalAdvance(part), restored->contentsRect().width())
            << part.toStdString();
}

// "Restore To…" a FAT disk, with real clicks: names the disk refuses, one so
// long that its hidden working copy was cut before the refused character, a
// folder holding one. What fits arrives; every failure, in the bar's tooltip
// and in the activity log, names the user's item, never a hidden working
// name, and none is left on the disk. A file larger than the disk then waits
// for space, as on any full disk, and a Cancel leaves nothing of it there.
TEST_F(BackupRestoreTest, OntoAFatDiskEveryFailureNamesTheUsersItem)
{
    const QString odd = root + u"/home/Odd"_s;
    const QString longName = QString(240, u'L') + u":x.txt"_s;
    const QStringList names{u"a:b.txt"_s, u"what?.txt"_s, longName, u"ok.txt"_s, u"inner"_s};
    for (const QString& name : names.mid(0, 4))
        putFile(odd + u'/' + name, "x");
    putFile(odd + u"/big.bin"_s, QByteArray(3 << 20, 'b'));
    putFile(odd + u"/inner/c:d.txt"_s, "x");
    const std::optional<QUrl> backedUp = backUpAlone(u"Odd"_s, odd);
    ASSERT_TRUE(backedUp);
    const QString inOdd = backedUp->toLocalFile() + u"/Odd"_s;

    const QByteArray fat = TestFiles::scratch("fat");
    ScratchMount mount(fat, QByteArray::number(2 << 20), ScratchMount::Kind::fatImage);
    if (!mount.mounted())
        GTEST_SKIP() << mount.reason().toStdString();

    PaneModel pane(QUrl::fromLocalFile(inOdd));
    VOREL_WAIT_UNTIL(!pane.isLoading() && pane.items().size() == names.size() + 1, 20000);
    QSet<QUrl> selection;
    for (const QString& name : names)
        selection.insert(QUrl::fromLocalFile(inOdd + u'/' + name));
    pane.setSelection(selection);
    VOREL_WAIT_UNTIL(pane.selectedItems().size() == names.size(), 20000);
    SnapshotBar bar(&pane, *backedUp, backups.get());
    bar.resize(900, 80);
    bar.show();
    SnapshotBar::chooseFolder() = [&](QWidget*) { return std::optional(QUrl::fromLocalFile(QFile::decodeName(fat))); };
    QTest::mouseClick(bar.restoreToButton(), Qt::LeftButton);
    VOREL_WAIT_UNTIL(bar.restoredLabel()->isVisible(), 30000);

    EXPECT_EQ(TestFiles::readFile(QFile::decodeName(fat) + u"/ok.txt"_s), "x");
    const QStringList refused{u"a:b.txt"_s, u"what?.txt"_s, longName, u"inner"_s};
    const QList<ActivityRecord> records = restores();
    ASSERT_EQ(records.size(), 1);
    for (const QString& name : refused)
        EXPECT_TRUE(std::ranges::any_of(records[0].failures, [&](const QString& line) { return line.startsWith(name + u": "_s); }))
            << name.toStdString();
    // The tooltip: the bar's whole sentence, then a line per item.
    const QStringList tip = bar.restoredLabel()->toolTip().split(u'\n');
    EXPECT_EQ(tip.first(), bar.restoredLabel()->fullText());
    for (const QString& line : records[0].failures + tip.mid(1)) {
        EXPECT_FALSE(line.contains(u".vorel-"_s)) << line.toStdString();
        EXPECT_TRUE(line.startsWith(QFile::decodeName(fat))
                    || std::ranges::any_of(names, [&](const QString& name) { return line.startsWith(name + u": "_s); }))
            << line.toStdString();
    }
    const auto longFailure = std::ranges::find_if(
        records[0].failures, [&](const QString& line) { return line.startsWith(longName + u": "_s); });
    ASSERT_NE(longFailure, records[0].failures.end());
    EXPECT_TRUE(longFailure->contains(QFile::decodeName(fat) + u'/' + longName)) << "the item as the disk would name it";
    QStringList left = QDir(QFile::decodeName(fat)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_TRUE(left.filter(u".vorel-"_s).isEmpty()) << left.join(u", "_s).toStdString();

    // The disk's FUSE server refuses a write past its end with EPERM: the
    // copy takes it for the full disk it is, and waits for space.
    pane.setSelection({QUrl::fromLocalFile(inOdd + u"/big.bin"_s)});
    VOREL_WAIT_UNTIL(pane.selectedItems().size() == 1, 20000);
    QTest::mouseClick(bar.restoreToButton(), Qt::LeftButton);
    SnapshotBar::chooseFolder() = {};
    VOREL_WAIT_UNTIL(!center.jobs().isEmpty() && center.jobs().last()->stall(), 30000);
    center.cancel(center.jobs().last());
    VOREL_WAIT_UNTIL(!center.isBusy(), 30000);
    EXPECT_EQ(TestFiles::readFile(QFile::decodeName(fat) + u"/big.bin"_s), "<missing>");
    left = QDir(QFile::decodeName(fat)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_TRUE(left.filter(u".vorel-"_s).isEmpty()) << left.join(u", "_s).toStdString();
}

TEST_F(BackupRestoreTest, WhatCannotBeRestoredIsLeftOut)
{
    const QString outside = root + u"/elsewhere.txt"_s;
    putFile(outside, "x");
    restore({outside});
    EXPECT_TRUE(restores().isEmpty());

    // Without a readable manifest nothing happens, whatever is asked.
    const QString manifest = snapshot.toLocalFile() + u'/' + QString::fromUtf16(BackupLayout::manifestName);
    BackupEngine::addOwnerWrite(QFile::encodeName(snapshot.toLocalFile()));
    ASSERT_TRUE(QFile::remove(manifest));
    restore({inside + u"/a.txt"_s});
    restore({inside + u"/a.txt"_s}, root);
    EXPECT_TRUE(restores().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(docs + u"/a 2.txt"_s));
    EXPECT_TRUE(alerts.isEmpty());
}

// However narrow the pane (the left one of two), the bar shows all it says
// and both its buttons inside it: the title's lines each fit the label, the
// buttons take a line of their own where the row has no room for them
// beside the whole title, and nothing lies over anything else.
TEST_F(BackupRestoreTest, TheBarShowsItsWholeTitleAndBothButtonsAtAnyWidth)
{
    PaneModel pane(QUrl::fromLocalFile(inside + u"/sub"_s));
    PaneBody body(&pane, true, PaneActions{});
    body.show();
    VOREL_WAIT_UNTIL(body.snapshotBar() != nullptr && !pane.isLoading(), 20000);
    SnapshotBar* bar = body.snapshotBar();
    const struct {
        int width;
        bool selects;
    } cases[] = {{1100, false}, {640, false}, {420, false}, {420, true}, {300, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << (c.selects ? ", one selected" : ""));
        pane.setSelection(c.selects ? QSet<QUrl>{QUrl::fromLocalFile(inside + u"/sub/b.txt"_s)} : QSet<QUrl>());
        VOREL_WAIT_UNTIL(pane.selectedItems().size() == (c.selects ? 1 : 0), 20000);
        body.resize(c.width, 400);
        VOREL_WAIT_UNTIL(bar->width() == c.width);
        QTest::qWait(0);
        QCoreApplication::processEvents();

        const QString whole = bar->title();
        EXPECT_TRUE(whole.contains(c.selects ? u"· read-only · 1 selected"_s : u"· read-only · nothing selected"_s));
        QLabel* title = bar->titleLabel();
        const QRect room = title->contentsRect();
        const QStringList lines = title->text().split(u'\n');
        for (const QString& line : lines)
            EXPECT_LE(title->fontMetrics().horizontalAdvance(line), room.width()) << "cut: " << line.toStdString();
        EXPECT_LE(int(lines.size()) * title->fontMetrics().lineSpacing(), room.height()) << "a line cut off";
        EXPECT_TRUE(lines.join(u' ') == whole || title->toolTip() == whole) << title->text().toStdString();
        if (c.width >= 640) {
            EXPECT_EQ(lines.join(u' '), whole) << "whole where there is room";
        }

        QList<QRect> parts;
        for (QWidget* part : {static_cast<QWidget*>(title), static_cast<QWidget*>(bar->originalPlaceButton()),
                              static_cast<QWidget*>(bar->restoreToButton())}) {
            EXPECT_TRUE(part->isVisible()) << part->objectName().toStdString();
            const QRect at(part->mapTo(bar, QPoint(0, 0)), part->size());
            EXPECT_TRUE(bar->rect().contains(at)) << part->objectName().toStdString() << " outside the bar";
            for (const QRect& other : std::as_const(parts))
                EXPECT_FALSE(other.intersects(at)) << part->objectName().toStdString() << " over another part";
            parts.append(at);
        }
    }
}

TEST_F(BackupRestoreTest, APaneInsideASnapshotShowsTheBar)
{
    PaneModel pane(QUrl::fromLocalFile(docs));
    PaneBody body(&pane, true, PaneActions{});
    body.resize(700, 400);
    body.show();
    VOREL_WAIT_UNTIL(!pane.isLoading(), 20000);
    EXPECT_EQ(body.snapshotBar(), nullptr);

    pane.load(QUrl::fromLocalFile(inside + u"/sub"_s), {});
    VOREL_WAIT_UNTIL(body.snapshotBar() != nullptr && !pane.isLoading(), 20000);
    SnapshotBar* bar = body.snapshotBar();
    EXPECT_EQ(bar->snapshot(), snapshot);
    const QString label = Backups::dateText(*BackupLayout::date(QFileInfo(snapshot.toLocalFile()).fileName()));
    EXPECT_EQ(bar->titleLabel()->text(),
              u"Backup snapshot "_s + label + u" · read-only · nothing selected restores this folder"_s);
    EXPECT_EQ(bar->restoreItems(), QList<QUrl>{pane.url()});

    pane.setSelection({QUrl::fromLocalFile(inside + u"/sub/b.txt"_s)});
    VOREL_WAIT_UNTIL(pane.selectedItems().size() == 1, 20000);
    EXPECT_EQ(bar->titleLabel()->text(), u"Backup snapshot "_s + label + u" · read-only · 1 selected"_s);

    // "Restore To…" asks for a folder; a cancelled question restores nothing.
    const QString chosen = root + u"/chosen"_s;
    QDir().mkpath(chosen);
    std::optional<QUrl> answer;
    SnapshotBar::chooseFolder() = [&](QWidget*) { return answer; };
    SnapshotBar other(&pane, snapshot, backups.get());
    QTest::mouseClick(other.restoreToButton(), Qt::LeftButton);
    VOREL_WAIT_UNTIL(!center.isBusy(), 20000);
    EXPECT_TRUE(QDir(chosen).isEmpty());
    answer = QUrl::fromLocalFile(chosen);
    QTest::mouseClick(other.restoreToButton(), Qt::LeftButton);
    VOREL_WAIT_UNTIL(QFileInfo::exists(chosen + u"/b.txt"_s), 20000);
    QTest::mouseClick(other.originalPlaceButton(), Qt::LeftButton);
    VOREL_WAIT_UNTIL(QFileInfo::exists(docs + u"/sub/b 2.txt"_s), 20000);
    SnapshotBar::chooseFolder() = {};

    pane.load(QUrl::fromLocalFile(docs), {});
    VOREL_WAIT_UNTIL(body.snapshotBar() == nullptr, 20000);

    // A snapshot whose name is no date is titled by its name.
    const QString odd = task.destinationPath + u"/Vorel Backups/Home/odd"_s;
    QDir().mkpath(odd);
    BackupEngine::writeManifest(SnapshotInfo{}, QUrl::fromLocalFile(odd));
    SnapshotBar named(&pane, QUrl::fromLocalFile(odd), backups.get());
    pane.setSelection({});
    EXPECT_TRUE(named.titleLabel()->fullText().startsWith(u"Backup snapshot odd · read-only"_s));
}

} // namespace

