// A one-way local sync of a large tree whose target is mostly up to date:
// SYNC_BENCH_FILES files (default 50000, 20 to a folder) made once, the
// target a `cp -a` of the source; each round rewrites 1 % of the source's
// files with new dates and adds a few extras to the target, on two twin
// pairs. Ours plans (SyncEngine::plan) and runs the plan through SyncRun on
// the transfer engine, extras removed into the archive; the peer is
// `rsync -a --delete` on the twin pair. The plan alone is compared with
// `rsync -a --delete --dry-run`. VOREL_BENCH_ROUNDS sets the rounds (3),
// taken in turn so neither side always meets the warmer cache.
#include "BenchSupport.h"

#include "core/platform/FileOps.h"
#include "core/sync/SyncEngine.h"
#include "core/sync/SyncRun.h"
#include "core/transfer/TransferEngine.h"
#include "core/transfer/TransferJournal.h"

#include <QCoreApplication>
#include <QUuid>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool writeText(const std::string& path, const std::string& text, time_t date)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    const timespec stamp{date, 0};
    const timespec times[2] = {stamp, stamp};
    return written && ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::string fileName(long long i)
{
    return "/folder-" + std::to_string(i / 20) + "/file-" + std::to_string(i) + ".txt";
}

bool makeTree(const std::string& root, long long count)
{
    if (::mkdir(root.c_str(), 0755) != 0)
        return false;
    for (long long i = 0; i < count; ++i) {
        if (i % 20 == 0 && ::mkdir((root + "/folder-" + std::to_string(i / 20)).c_str(), 0755) != 0)
            return false;
        if (!writeText(root + fileName(i), std::string(size_t(i % 4096), 'x') + std::to_string(i), 1'600'000'000))
            return false;
    }
    return true;
}

// Round `round`'s changes: 1 % of the files rewritten with a new date, and a
// few extras in the target that the sync removes.
bool change(const std::string& source, const std::string& target, long long count, long long round)
{
    const long long step = 100;
    for (long long i = round % step; i < count; i += step)
        if (!writeText(source + fileName(i), "round " + std::to_string(round) + " " + std::to_string(i),
                       1'600'000'000 + 100 * (round + 1)))
            return false;
    for (long long i = 0; i < count / 500 + 1; ++i)
        if (!writeText(target + fileName(i * 20) + ".extra-" + std::to_string(round), "extra", 1'600'000'000))
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const long long count = BenchSupport::envNumber("SYNC_BENCH_FILES", 50000);
    const int rounds = static_cast<int>(BenchSupport::envNumber("VOREL_BENCH_ROUNDS", 3));
    if (!BenchSupport::onPath("rsync")) {
        std::printf("rsync is not installed\n");
        return 1;
    }
    const std::string base = BenchSupport::makeScratch(BenchSupport::tempBase(), "vorel-bench-sync");
    if (base.empty())
        return 1;
    std::printf("making %lld files in %lld folders in %s\n", count, (count + 19) / 20, base.c_str());
    const std::string ours = base + "/ours", peer = base + "/peer";
    for (const std::string& pair : {ours, peer}) {
        if (::mkdir(pair.c_str(), 0755) != 0 || !makeTree(pair + "/source", count)
            || !BenchSupport::succeeded(BenchSupport::run({"cp", "-a", pair + "/source", pair + "/target"}))) {
            std::printf("could not make the test trees\n");
            BenchSupport::run({"rm", "-rf", base});
            return 1;
        }
    }

    SyncTask task;
    task.id = QUuid::createUuid();
    task.name = QStringLiteral("bench");
    task.sourcePath = QString::fromStdString(ours + "/source");
    task.targetPath = QString::fromStdString(ours + "/target");
    task.extras = SyncTask::Extras::remove;
    TransferJournal journal(QUrl::fromLocalFile(QString::fromStdString(base + "/journal.json")));

    std::vector<double> ourPlans, peerPlans, ourRuns, peerRuns;
    long long changed = 0;
    for (long long round = 0; round < rounds; ++round) {
        if (!change(ours + "/source", ours + "/target", count, round)
            || !change(peer + "/source", peer + "/target", count, round)) {
            std::printf("could not change the trees\n");
            BenchSupport::run({"rm", "-rf", base});
            return 1;
        }
        BenchSupport::inTurn(
            round,
            [&] {
                ourPlans.push_back(BenchSupport::timedMs([&] { (void)SyncEngine::plan(task, std::nullopt, {}); }));
            },
            [&] {
                peerPlans.push_back(BenchSupport::timedMs([&] {
                    BenchSupport::run({"rsync", "-a", "--delete", "--dry-run", peer + "/source/", peer + "/target/"});
                }));
            });
        BenchSupport::inTurn(
            round,
            [&] {
                ourRuns.push_back(BenchSupport::timedMs([&] {
                    const std::optional<SyncPlan> plan = SyncEngine::plan(task, std::nullopt, {});
                    if (!plan)
                        return;
                    QSet<QString> selected;
                    for (const SyncItem& item : plan->items)
                        selected.insert(item.relativePath);
                    SyncRun run(*plan, selected, {}, ActivityRecord::Trigger::automatic);
                    TransferEngine engine(true, &journal);
                    run.runAll(engine);
                    changed = run.summary().updated + run.summary().removed;
                }));
            },
            [&] {
                peerRuns.push_back(BenchSupport::timedMs(
                    [&] { BenchSupport::run({"rsync", "-a", "--delete", peer + "/source/", peer + "/target/"}); }));
            });
        std::printf("round %lld: plan %.0f ms / %.0f ms, run %.0f ms / %.0f ms (%lld items changed)\n", round,
                    ourPlans.back(), peerPlans.back(), ourRuns.back(), peerRuns.back(), changed);
    }
    const bool same = BenchSupport::succeeded(BenchSupport::spawnAndWait(
        {"diff", "-r", "--exclude=.vorel-sync-archive", ours + "/target", ours + "/source"},
        BenchSupport::Output::allHidden));
    BenchSupport::run({"rm", "-rf", base});
    if (!same) {
        std::printf("the synced target differs from its source\n");
        return 1;
    }
    BenchSupport::printRatio("sync-local-plan", BenchSupport::median(ourPlans), BenchSupport::median(peerPlans), "ms", 0);
    BenchSupport::printRatio("sync-local", BenchSupport::median(ourRuns), BenchSupport::median(peerRuns), "ms", 0);
    return 0;
}
