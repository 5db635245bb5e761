// Loading and pruning the activity log at its largest: VOREL_BENCH_ACTIVITY_RUNS
// runs (5000), VOREL_BENCH_ACTIVITY_BIG_RUNS of them (500) with
// VOREL_BENCH_ACTIVITY_CHANGES changes each (2000, the most a line keeps), the
// others with 3. Ours: ActivityLogStore::prune (reads and decodes every line;
// nothing is old enough to drop, so nothing is written). Peer: `jq -c .` over
// the same file, its output thrown away. VOREL_BENCH_ROUNDS sets the rounds (3).
#include "BenchSupport.h"

#include "core/activity/ActivityLogStore.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QUrl>

#include <cstdio>
#include <string>

using namespace Qt::StringLiterals;

namespace {

using namespace BenchSupport;
using Change = ActivityRecord::Change;

// Builds the records in memory, oldest first, before anything is timed. With the defaults that is
// 500 runs of 2000 changes and 4500 of 3, so 1,013,500 changes in all, nearly all of them in the
// big runs.
QList<ActivityRecord> makeRuns(long long runs, long long bigRuns, long long changes, const QDateTime& now)
{
    QList<ActivityRecord> records;
    records.reserve(qsizetype(runs));
    // Spreads the big runs evenly through the log: 5000 runs with 500 big ones gives every tenth.
    // With more big runs than runs the step stays at 1, and with none the division by zero is
    // avoided.
    const long long every = bigRuns > 0 ? std::max(1LL, runs / bigRuns) : runs + 1;
    long long big = 0;
    for (long long r = 0; r < runs; ++r) {
        // The count is needed because the step is rounded down: 300 big runs of 5000 give a step
        // of 16, which 313 indexes match, so the last 13 stay small.
        const bool isBig = big < bigRuns && r % every == 0;
        big += isBig;
        const long long count = isBig ? changes : 3;
        // Runs lie a minute apart and the last is one minute old, so 5000 of them reach back about
        // three and a half days.
        const QDateTime date = now.addSecs(-(runs - r) * 60);
        const QString folder = u"/home/someone/Projects/Reports %1"_s.arg(r % 97);
        QList<Change> list;
        list.reserve(qsizetype(count));
        for (long long i = 0; i < count; ++i)
            list.append(Change(Change::Kind::moved, folder + u"/Inbox/report-%1 draft.txt"_s.arg(i),
                               folder + u"/Sorted/Année 2024/report-%1 draft.txt"_s.arg(i), std::nullopt,
                               1000 + i * 7, date));
        records.append(ActivityRecord(QUuid::createUuid(), date, ActivityRecord::Origin::rule, QUuid::createUuid(),
                                      u"Sort reports"_s, ActivityRecord::Trigger::automatic, list, 0, {},
                                      std::nullopt, false));
    }
    return records;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const long long runs = envNumber("VOREL_BENCH_ACTIVITY_RUNS", 5000);
    const long long bigRuns = envNumber("VOREL_BENCH_ACTIVITY_BIG_RUNS", 500);
    const long long changes = envNumber("VOREL_BENCH_ACTIVITY_CHANGES", 2000);
    const int rounds = int(envNumber("VOREL_BENCH_ROUNDS", 3));
    // Checked first, so that a missing peer ends the program before the scratch folder and the log
    // are made.
    if (!onPath("jq")) {
        std::printf("jq is not installed (scripts/setup installs it)\n");
        return 1;
    }
    const std::string scratch = makeScratch(tempBase(), "vorel-bench-activity-load");
    if (scratch.empty())
        return 1;
    const QString file = QString::fromStdString(scratch) + u"/activity-log.jsonl"_s;
    ActivityLogStore store(QUrl::fromLocalFile(file));
    // Only ever raised, for change counts above the store's own limit, and set before the log is
    // written.
    store.inlineLimit = std::max<long long>(changes, store.inlineLimit);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (const auto written = store.rewrite(makeRuns(runs, bigRuns, changes, now)); !written) {
        std::printf("could not write the log: %s\n", qPrintable(written.error().localizedDescription()));
        return 1;
    }
    const auto size = FileStat::of(FileOps::encodePath(file));
    std::printf("log of %lld runs (%lld with %lld changes): %.1f MB in %s\n", runs, bigRuns, changes,
                size ? double(size->size) / 1e6 : 0.0, scratch.c_str());

    std::vector<double> ours, peer;
    // The count is taken inside the timing but checked outside it. Fewer records than were written
    // would mean the time covers other work than intended, so the program ends.
    const auto runOurs = [&] {
        qsizetype kept = 0;
        ours.push_back(timedMs([&] { kept = store.prune(QDateTime::currentDateTimeUtc()).size(); }));
        if (kept != runs) {
            std::printf("prune kept %lld of %lld runs\n", (long long)kept, runs);
            std::exit(1);
        }
    };
    // The time includes starting the jq process, while prune runs inside this one.
    const auto runPeer = [&] {
        int status = 0;
        peer.push_back(timedMs([&] { status = run({"jq", "-c", ".", file.toStdString()}, Output::stdoutHidden); }));
        if (!succeeded(status)) {
            std::printf("jq failed\n");
            std::exit(1);
        }
    };
    for (int round = 0; round < rounds; ++round) {
        inTurn(round, runOurs, runPeer);
        // Each side adds exactly one time a round, so the last entries belong to this round
        // whichever side ran first.
        std::printf("round %d: ours %.0f ms, jq %.0f ms\n", round + 1, ours.back(), peer.back());
    }
    run({"rm", "-rf", "--", scratch}, Output::allHidden);
    printRatio("activity-load", median(ours), median(peer), "ms", 0);
    return 0;
}
