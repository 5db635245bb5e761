// Moves a tree of many small files (VOREL_BENCH_SMALLFILES, default 50000,
// 100 to a folder, 0 to 8 KiB each) onto another file system, a tmpfs
// mounted for the run, and compares with mv. Where no tmpfs can be mounted
// (not root), it moves into a second folder of the same file system instead
// and says so: both then only rename. Each run moves a fresh copy of the
// tree, made and synced untimed; ours is the transfer engine as the
// application runs it (a move plan whose size the confirmation step has
// already measured, outside the timing; no journal file is written).
// VOREL_BENCH_ROUNDS sets the rounds (3); the order alternates each round.
#include "CopyBench.h"

#include "core/platform/FileStat.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace {

// The seconds our move took, its size measured beforehand; negative when it failed.
double moveOurs(const QByteArray& from, const QByteArray& toFolder)
{
    const QUrl source = QUrl::fromLocalFile(FileOps::decodePath(from));
    const QUrl folder = QUrl::fromLocalFile(FileOps::decodePath(toFolder));
    const auto measured = FolderSizer::size(source);
    TransferItem item;
    item.source = source;
    item.destination = QUrl::fromLocalFile(folder.toLocalFile() + u'/' + source.fileName());
    item.byteSize = measured ? std::optional<int64_t>(measured->bytes) : std::nullopt;
    const auto processorTime = [] {
        struct rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const double processorBefore = processorTime();
    const auto start = BenchSupport::Clock::now();
    TransferEngine engine(true, nullptr);
    const TransferResult result = engine.run(TransferPlan(TransferKind::move, folder, {item}), {});
    const double seconds = BenchSupport::secondsSince(start);
    // The processor time of all its threads tells its cost apart from a busy machine's waits.
    std::printf("  ours %8.3fs (processor %.3fs)\n", seconds, processorTime() - processorBefore);
    return result.failures.isEmpty() && result.records.size() == 1 && !FileStat::exists(from) ? seconds : -1;
}

} // namespace

int main()
{
    const long long count = BenchSupport::envNumber("VOREL_BENCH_SMALLFILES", 50000);
    const int rounds = static_cast<int>(BenchSupport::envNumber("VOREL_BENCH_ROUNDS", 3));
    const std::string base = BenchSupport::makeScratch("/var/tmp", "vorel-bench-move");
    if (base.empty())
        return 1;
    const QByteArray folder = QByteArray::fromStdString(base);
    const QByteArray master = folder + "/master";
    std::printf("making a tree of %lld small files in %s\n", count, base.c_str());
    if (!BenchSupport::makeSmallFileTree(master.toStdString(), count)) {
        std::printf("could not make the test tree\n");
        CopyBench::removeTree(folder);
        return 1;
    }
    const QByteArray point = folder + "/tmpfs";
    ::mkdir(point.constData(), 0755);
    QByteArray target = CopyBench::mountScratch(point, QByteArray::number(count * 12 / 1024 + 256) + "m");
    const bool acrossFileSystems = !target.isEmpty();
    if (!acrossFileSystems) {
        std::printf("note: cannot mount a tmpfs here; moving into a second folder of the same file system, "
                    "where both only rename\n");
        target = folder + "/out";
        ::mkdir(target.constData(), 0755);
    }
    const QByteArray source = folder + "/tree";

    // A timed move of a fresh tree by each, in the order given; the seconds
    // of ours and of mv, negative for one that failed.
    const auto timed = [&](bool oursFirst) {
        std::vector<double> seconds;
        for (const bool isOurs : {oursFirst, !oursFirst}) {
            CopyBench::removeTree(source);
            CopyBench::removeTree(target + "/tree");
            if (!CopyBench::spawn({"cp", "-a", "--", master.toStdString(), source.toStdString()}))
                return std::vector<double>{-1, -1};
            ::sync();
            if (isOurs) {
                seconds.push_back(moveOurs(source, target));
                continue;
            }
            const auto start = BenchSupport::Clock::now();
            const bool ok = CopyBench::spawn({"mv", "--", source.toStdString(), target.toStdString() + "/"});
            const double took = BenchSupport::secondsSince(start);
            std::printf("  mv   %8.3fs\n", took);
            seconds.push_back(ok ? took : -1);
        }
        if (!oursFirst)
            std::swap(seconds[0], seconds[1]);
        return seconds;
    };

    std::vector<double> ours;
    std::vector<double> peer;
    bool failed = false;
    for (int round = 0; round < rounds; ++round) {
        std::printf("round %d\n", round + 1);
        std::fflush(stdout);
        const std::vector<double> both = timed(round % 2 == 0);
        failed = failed || both[0] < 0 || both[1] < 0;
        ours.push_back(both[0]);
        peer.push_back(both[1]);
    }
    CopyBench::removeTree(target + "/tree");
    if (acrossFileSystems)
        CopyBench::unmountScratch(target);
    CopyBench::removeTree(folder);
    if (failed) {
        std::printf("a move failed\n");
        return 1;
    }
    BenchSupport::printRatio(acrossFileSystems ? "move-smallfiles-crossfs-vs-mv" : "move-smallfiles-samefs-vs-mv",
                             BenchSupport::median(ours), BenchSupport::median(peer), "s", 3);
    return 0;
}
