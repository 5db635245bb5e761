// Undoing a logged move of VOREL_BENCH_ACTIVITY_FILES files (2000) within one
// file system: ours plans the undo (ActivityUndoPlanner with the real
// existence and attribute checks) and carries it out (ActivityLog::undo);
// the peer is a shell loop of `mv -n` putting the same files back.
// VOREL_BENCH_ROUNDS sets the rounds (3); each round moves the files out
// again before each side runs.
#include "BenchSupport.h"

#include "app/fileops/ActivityLog.h"
#include "core/activity/ActivityUndoPlanner.h"

#include "core/filemodel/FileMetadata.h"
#include "core/platform/LocalURL.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>
#include <sys/stat.h>
#include <cstdlib>
#include <string>

using namespace Qt::StringLiterals;

namespace {

using namespace BenchSupport;
using Change = ActivityRecord::Change;

QByteArray fileName(long long i)
{
    return "photo-" + QByteArray::number(i) + ".jpg";
}

// Moves every file from `from` to `to` as a run would, and returns its changes.
QList<Change> moveOut(const QByteArray& from, const QByteArray& to, long long files)
{
    QList<Change> changes;
    changes.reserve(qsizetype(files));
    for (long long i = 0; i < files; ++i) {
        const QByteArray source = from + '/' + fileName(i);
        const QByteArray target = to + '/' + fileName(i);
        if (::rename(source.constData(), target.constData()) != 0) {
            std::perror(source.constData());
            std::exit(1);
        }
        changes.append(Change(Change::Kind::moved, LocalURL::fromPath(source), LocalURL::fromPath(target), std::nullopt));
    }
    return changes;
}

void expectBack(const QByteArray& folder, long long files)
{
    for (long long i = 0; i < files; ++i)
        if (::access(QByteArray(folder + '/' + fileName(i)).constData(), F_OK) != 0) {
            std::printf("%s did not come back\n", fileName(i).constData());
            std::exit(1);
        }
}

} // namespace

int main(int argc, char** argv)
{
    const long long files = envNumber("VOREL_BENCH_ACTIVITY_FILES", 2000);
    const int rounds = int(envNumber("VOREL_BENCH_ROUNDS", 3));
    const std::string scratch = makeScratch(tempBase(), "vorel-bench-activity-undo");
    if (scratch.empty())
        return 1;
    // The log, the settings and the Trash of this run stay in the scratch folder.
    keepHomeIn(scratch + "/home");
    QCoreApplication app(argc, argv);

    const QByteArray root = QByteArray::fromStdString(scratch);
    const QByteArray home = root + "/Pictures";
    const QByteArray sorted = root + "/Sorted";
    ::mkdir(home.constData(), 0755);
    ::mkdir(sorted.constData(), 0755);
    for (long long i = 0; i < files; ++i)
        makeSizedFile(QByteArray(home + '/' + fileName(i)).toStdString(), off_t(1000 + i));
    ActivityLog log(ActivityLogStore(LocalURL::fromPath(root + "/app/activity-log.jsonl")));
    std::printf("undoing a move of %lld files in %s\n", files, scratch.c_str());

    std::vector<double> ours, peer;
    const auto runOurs = [&] {
        const ActivityRecord run(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), ActivityRecord::Origin::files,
                                 QUuid::createUuid(), u"Move"_s, ActivityRecord::Trigger::manual,
                                 moveOut(home, sorted, files), 0, {}, std::nullopt, false);
        log.record(run);
        UndoOutcome outcome;
        ours.push_back(timedMs([&] {
            const QList<ActivityUndoStep> steps = ActivityUndoPlanner::plan(
                log.store().changes(run), FileMetadata::exists, ActivityUndoPlanner::attributes);
            outcome = log.undo(run, steps);
        }));
        if (outcome.putBack != files) {
            std::printf("ours put back %d of %lld files\n%s\n", outcome.putBack, files,
                        qPrintable(undoResultText(outcome)));
            std::exit(1);
        }
        expectBack(home, files);
    };
    const auto runPeer = [&] {
        (void)moveOut(home, sorted, files);
        int status = 0;
        peer.push_back(timedMs([&] {
            status = run({"sh", "-c", "for f in \"$1\"/*; do mv -n -- \"$f\" \"$2\"/ || exit 1; done", "sh",
                          sorted.toStdString(), home.toStdString()});
        }));
        if (!succeeded(status)) {
            std::printf("the mv loop failed\n");
            std::exit(1);
        }
        expectBack(home, files);
    };
    for (int round = 0; round < rounds; ++round) {
        inTurn(round, runOurs, runPeer);
        std::printf("round %d: ours %.1f ms, mv -n loop %.1f ms\n", round + 1, ours.back(), peer.back());
    }
    run({"rm", "-rf", "--", scratch}, Output::allHidden);
    printRatio("activity-undo", median(ours), median(peer), "ms", 1);
    return 0;
}
