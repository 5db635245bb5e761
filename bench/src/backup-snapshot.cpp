// A second backup snapshot of a tree of many small files (VOREL_BENCH_BACKUP_FILES,
// default 50000) after 1 % of them were rewritten: our run (hard links to the
// first snapshot for every unchanged file, copies with checksums and the
// read-back for the others) against rsync -a --link-dest=<previous> into a
// fresh folder, alternating, VOREL_BENCH_ROUNDS rounds (3). Before that, as
// many first snapshots (everything copied, made durable) against rsync -a,
// each into an empty folder. Prints the peak resident memory, RATIO
// backup-snapshot-first and, last, RATIO backup-snapshot (the later ones).
#include "BenchSupport.h"
#include "CopyBench.h"

#include "core/backup/BackupEngine.h"
#include "core/backup/BackupLayout.h"
#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"

#include <QTimeZone>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

BackupTask benchTask(const QByteArray& source, const QByteArray& disk)
{
    BackupTask task;
    task.name = QStringLiteral("Bench");
    task.sources = {FileOps::decodePath(source)};
    task.destinationPath = FileOps::decodePath(disk);
    return task;
}

bool ourSnapshot(const BackupTask& task, const QDateTime& start)
{
    BackupEngine engine;
    const BackupResult result = engine.run(task, start, {});
    if (result.outcome.kind != BackupResult::Outcome::Kind::completed)
        std::printf("our run failed: %s\n", qPrintable(result.outcome.message));
    return result.outcome.kind == BackupResult::Outcome::Kind::completed;
}

bool rsyncSnapshot(const QByteArray& source, const QByteArray& target, const QByteArray& previous)
{
    std::vector<std::string> argv{"rsync", "-a"};
    if (!previous.isEmpty())
        argv.push_back("--link-dest=" + previous.toStdString());
    argv.push_back(source.toStdString() + "/");
    argv.push_back(target.toStdString() + "/");
    return BenchSupport::succeeded(BenchSupport::run(argv, BenchSupport::Output::allHidden));
}

// Rewrites every hundredth file with other bytes of the same size plus one.
void rewriteOnePercent(const QByteArray& tree, long long count, int round)
{
    for (long long i = 0; i < count; i += 100) {
        const QByteArray path = tree + "/folder-" + QByteArray::number(i / 100) + "/file-" + QByteArray::number(i) + ".txt";
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0)
            continue;
        const char byte = char('a' + round % 26);
        (void)!::write(fd, &byte, 1);
        ::close(fd);
    }
}

} // namespace

int main()
{
    const long long count = BenchSupport::envNumber("VOREL_BENCH_BACKUP_FILES", 50000);
    const int rounds = static_cast<int>(BenchSupport::envNumber("VOREL_BENCH_ROUNDS", 3));
    if (!BenchSupport::onPath("rsync")) {
        std::printf("rsync is needed to compare with\n");
        return 1;
    }
    const std::string base = BenchSupport::makeScratch("/var/tmp", "vorel-bench-backup");
    if (base.empty())
        return 1;
    const QByteArray folder = QByteArray::fromStdString(base);
    const QByteArray source = folder + "/Data";
    const QByteArray disk = folder + "/disk";
    const QByteArray peer = folder + "/peer";
    std::printf("making a tree of %lld small files in %s\n", count, base.c_str());
    if (!BenchSupport::makeSmallFileTree(source.toStdString(), count) || ::mkdir(disk.constData(), 0755) != 0
        || ::mkdir(peer.constData(), 0755) != 0) {
        std::printf("could not make the test tree\n");
        CopyBench::removeTree(folder);
        return 1;
    }
    const BackupTask task = benchTask(source, disk);
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0, 0), QTimeZone::utc());

    // First snapshots: everything copied, into an empty disk folder each
    // round; the first round's are kept for the later snapshots. Dirty data
    // of the round before is written out first, so that neither side pays
    // for the other's.
    bool ok = true;
    std::vector<double> firstOurs;
    std::vector<double> firstPeer;
    for (int round = 0; round < rounds && ok; ++round) {
        const QByteArray suffix = round == 0 ? QByteArray() : "-" + QByteArray::number(round);
        const QByteArray ourDisk = disk + suffix;
        const QByteArray peerTarget = peer + "/first" + suffix;
        if (round > 0 && ::mkdir(ourDisk.constData(), 0755) != 0) {
            ok = false;
            break;
        }
        BenchSupport::inTurn(
            round,
            [&] {
                ::sync();
                firstOurs.push_back(BenchSupport::timedMs([&] { ok = ourSnapshot(benchTask(source, ourDisk), start) && ok; }));
            },
            [&] {
                ::sync();
                firstPeer.push_back(BenchSupport::timedMs([&] { ok = rsyncSnapshot(source, peerTarget, {}) && ok; }));
            });
        std::printf("first snapshot %d: ours %.0f ms, rsync -a %.0f ms\n", round + 1, firstOurs.back(), firstPeer.back());
        if (round > 0) {
            const QByteArray made = LocalURL::path(BackupLayout::taskFolder(benchTask(source, ourDisk))) + "/"
                + FileOps::encodePath(BackupLayout::folderName(start));
            (void)BackupEngine::forceRemove(LocalURL::fromPath(made));
            CopyBench::removeTree(ourDisk);
            CopyBench::removeTree(peerTarget);
        }
    }
    if (!ok) {
        CopyBench::removeTree(folder);
        return 1;
    }

    const QByteArray taskFolder = LocalURL::path(BackupLayout::taskFolder(task));
    std::vector<double> oursMs;
    std::vector<double> peerMs;
    for (int round = 0; round < rounds && ok; ++round) {
        rewriteOnePercent(source, count, round);
        ::sync();
        const QDateTime when = start.addSecs(60 * (round + 1));
        const QByteArray peerTarget = peer + "/round-" + QByteArray::number(round);
        BenchSupport::inTurn(
            round, [&] { oursMs.push_back(BenchSupport::timedMs([&] { ok = ourSnapshot(task, when) && ok; })); },
            [&] { peerMs.push_back(BenchSupport::timedMs([&] { ok = rsyncSnapshot(source, peerTarget, peer + "/first") && ok; })); });
        // Each round compares with the first snapshot on both sides.
        const QByteArray made = taskFolder + "/" + FileOps::encodePath(BackupLayout::folderName(when));
        (void)BackupEngine::forceRemove(LocalURL::fromPath(made));
        CopyBench::removeTree(peerTarget);
        std::printf("round %d: ours %.0f ms, rsync --link-dest %.0f ms\n", round + 1, oursMs.back(), peerMs.back());
    }
    CopyBench::removeTree(folder);
    if (!ok)
        return 1;
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %.1f MiB\n", double(usage.ru_maxrss) / 1024.0);
    BenchSupport::printRatio("backup-snapshot-first", BenchSupport::median(firstOurs), BenchSupport::median(firstPeer), "ms", 0);
    BenchSupport::printRatio("backup-snapshot", BenchSupport::median(oursMs), BenchSupport::median(peerMs), "ms", 0);
    return 0;
}
