// Kills a real backup process at calls spread over every step of a run, and
// once in the middle of removing a snapshot, and checks what a crash leaves:
// the catalogue lists only whole snapshots that check out intact, and the
// next run clears every unfinished folder and names it.
#include "core/backup/BackupEngine.h"
#include "core/backup/BackupLayout.h"
#include "core/platform/FileOps.h"
#include "tests/support/TestFiles.h"
#include "tests/core/backup/BackupTestFiles.h"

#include <QDir>
#include <QProcess>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using TestFiles::writeFile;
using namespace BackupTestFiles;

const QString helper = QStringLiteral(VOREL_BINARY_DIR "/tests/helpers/vorel-backup-child");
// A fixed start, with later runs given as offsets from it, keeps the order of the snapshots
// independent of the clock.
const QDateTime base(QDate(2026, 6, 1), QTime(9, 0, 0), QTimeZone::utc());

struct ChildRun {
    // Stays false when the child fails to start or exceeds the time limit, so a hanging child is
    // not mistaken for one that was killed.
    bool killed = false;
    QByteArray output;
};

ChildRun runChild(const QStringList& arguments)
{
    QProcess child;
    child.start(helper, arguments);
    if (!child.waitForStarted() || !child.waitForFinished(120000))
        return {};
    return {child.exitStatus() == QProcess::CrashExit, child.readAllStandardOutput()};
}

// Sorted by name, hidden entries included, so the list can be compared directly with the sorted
// names the next run reports.
QStringList leftovers(const QByteArray& taskFolder)
{
    return QDir(FileOps::decodePath(taskFolder)).entryList({u"*.inprogress"_s}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Every snapshot the catalogue lists has a manifest and checks out intact.
void expectWholeSnapshots(const QByteArray& taskFolder, const char* when)
{
    BackupEngine engine;
    for (const Snapshot& snapshot : BackupEngine::snapshots(TestFiles::url(taskFolder))) {
        EXPECT_TRUE(snapshot.info) << when << ": " << snapshot.name.toStdString();
        const auto report = engine.verify(snapshot.url, {});
        ASSERT_TRUE(report);
        EXPECT_TRUE(report->isIntact()) << when << ": " << snapshot.name.toStdString();
        // Without a manifest the expected count is -1, which cannot match a real number of checked
        // files.
        EXPECT_EQ(report->checked, snapshot.info ? snapshot.info->fileCount : -1) << when;
    }
}

// Makes one whole snapshot, counts the calls of an undisturbed run, then repeats that run and
// kills it at chosen calls. Each round ends with a normal run and the removal of its snapshot, so
// the next round starts from the same state.
TEST(BackupCrash, KilledAtEveryStep)
{
    const QByteArray root = TestFiles::scratch("crash");
    const QByteArray source = root + "/Data";
    const QByteArray disk = root + "/disk";
    ASSERT_TRUE(FileOps::makeFolders(source + "/sub"));
    ASSERT_TRUE(FileOps::makeFolders(disk));
    writeFile(source + "/big.bin", QByteArray(3 << 20, 'b'));
    writeFile(source + "/same.txt", "unchanged");
    writeFile(source + "/sub/changes.txt", "one");
    ASSERT_EQ(::symlink("../same.txt", cPath(source + "/sub/link")), 0);

    BackupTask task;
    task.name = u"Crash"_s;
    task.sources = {FileOps::decodePath(source)};
    task.destinationPath = FileOps::decodePath(disk);
    const QByteArray taskFolder = disk + "/Vorel Backups/Crash";
    BackupEngine first;
    ASSERT_EQ(first.run(task, base, {}).outcome.kind, BackupResult::Outcome::Kind::completed);
    // Both files change after the first snapshot, so the killed runs have new data to store, while
    // same.txt stays unchanged.
    writeFile(source + "/sub/changes.txt", "two, longer");
    writeFile(source + "/big.bin", QByteArray(3 << 20, 'c'));

    const QString killedStart = QString::number(base.addDays(1).toSecsSinceEpoch());
    const QStringList arguments{u"run"_s, task.sources[0], task.destinationPath, killedStart};
    // The number is far beyond the calls a run makes, so the child finishes and prints its count.
    const ChildRun dry = runChild(arguments + QStringList{u"1000000"_s});
    ASSERT_FALSE(dry.killed);
    ASSERT_TRUE(dry.output.startsWith("calls ")) << dry.output.constData();
    const int calls = dry.output.mid(6).trimmed().toInt();
    ASSERT_GT(calls, 10);
    const auto dryRun = BackupEngine::snapshots(TestFiles::url(taskFolder));
    ASSERT_EQ(dryRun.size(), 2);
    // Back to one snapshot, which is the number each killed run must leave in the catalogue.
    ASSERT_TRUE(BackupEngine::forceRemove(dryRun.first().url));

    // Every call, when there are few; else a spread that reaches each step.
    QList<int> points;
    // With 150 calls the step is 2 and the points are 1, 3 and so on up to 149. With 40 calls the
    // division gives 0, which `max` raises to 1 so that the loop advances.
    const int step = std::max(1, calls / 60);
    for (int k = 1; k <= calls; k += step)
        points.append(k);
    // The stride can miss the last call, so it is added by hand. If the loop did reach it, that
    // point simply runs twice.
    points.append(calls);
    for (int round = 0; round < points.size(); ++round) {
        const int k = points[round];
        const std::string when = "killed at call " + std::to_string(k) + " of " + std::to_string(calls);
        const ChildRun killed = runChild(arguments + QStringList{QString::number(k)});
        ASSERT_TRUE(killed.killed) << when;
        expectWholeSnapshots(taskFolder, when.c_str());
        EXPECT_EQ(BackupEngine::snapshots(TestFiles::url(taskFolder)).size(), 1) << when;
        // Must be read before the next run, which clears these folders.
        const QStringList left = leftovers(taskFolder);

        BackupEngine next;
        // The extra seconds give each round its own start time, later than that of the killed run.
        const BackupResult after = next.run(task, base.addDays(2).addSecs(round), {});
        ASSERT_EQ(after.outcome.kind, BackupResult::Outcome::Kind::completed) << when;
        QStringList removed = after.removedUnfinished;
        removed.sort();
        EXPECT_EQ(removed, left) << when;
        // Without this the catalogue would grow by one per round and the check for a single
        // snapshot would fail.
        ASSERT_TRUE(BackupEngine::forceRemove(*after.snapshot)) << when;
    }

    // A removal cut short after the snapshot was renamed aside.
    BackupEngine second;
    const BackupResult made = second.run(task, base.addDays(3), {});
    ASSERT_EQ(made.outcome.kind, BackupResult::Outcome::Kind::completed);
    const QString madeName = BackupLayout::folderName(base.addDays(3));
    // The child must die during the removal. The snapshot is then no longer listed, though its
    // folder is still there under the name checked below.
    ASSERT_TRUE(runChild({u"remove"_s, made.snapshot->toLocalFile()}).killed);
    EXPECT_EQ(BackupEngine::snapshots(TestFiles::url(taskFolder)).size(), 1);
    expectWholeSnapshots(taskFolder, "removal");
    BackupEngine third;
    const BackupResult after = third.run(task, base.addDays(4), {});
    // The next run treats the half-removed snapshot like an unfinished backup: it clears it and
    // reports it by its own folder name with ".inprogress" added.
    EXPECT_EQ(after.removedUnfinished, QStringList{madeName + u".inprogress"_s});
    expectWholeSnapshots(taskFolder, "after the removal");
}

} // namespace
