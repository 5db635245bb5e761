// Copies through the operation queue as the application does: a queued
// TransferJob whose engine runs on the queue's worker while the GUI event
// loop applies every progress report, with the transfer journal written for
// every temporary. Two data sets: a tree of many small files
// (VOREL_BENCH_SMALLFILES, default 50000, 100 to a folder, 0 to 8 KiB each)
// and one big file (VOREL_BENCH_BIGFILE_MB, default 2048 MiB, written with
// data, no holes). Compared with cp -a --reflink=auto in the same run;
// VOREL_BENCH_ROUNDS sets the rounds (3). HOME and the XDG folders point into
// the scratch folder, so the user's journal is never touched.
#include "CopyBench.h"

#include "app/fileops/OperationCenter.h"
#include "core/transfer/TransferPlanner.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace {

long long reportsApplied = 0;

CopyBench::Contender queued(const QByteArray& source)
{
    const QUrl sourceURL = QUrl::fromLocalFile(FileOps::decodePath(source));
    const auto measured = FolderSizer::size(sourceURL);
    const std::optional<int64_t> byteSize = measured ? std::optional<int64_t>(measured->bytes) : std::nullopt;
    return {QStringLiteral("ours"), [sourceURL, byteSize](const QByteArray&, const QByteArray& to) {
                if (::mkdir(to.constData(), 0755) != 0)
                    return false;
                auto plan = TransferPlanner::plan(TransferKind::copy, {sourceURL},
                                                  QUrl::fromLocalFile(FileOps::decodePath(to)));
                if (!plan)
                    return false;
                plan->items[0].byteSize = byteSize; // measured by the confirmation, untimed
                OperationCenter center;
                auto job = std::make_shared<TransferJob>(*plan, false);
                QEventLoop loop;
                QObject::connect(job.get(), &TransferJob::changed, &loop, [&] {
                    ++reportsApplied;
                    if (!job->isActive())
                        loop.quit();
                });
                center.append(job);
                center.startQueuedTransferJobs();
                loop.exec();
                return job->status() == TransferJob::Status::finished && !job->hasFailures()
                       && job->result()->records.size() == 1;
            }};
}

QString compareOne(const QString& name, const QByteArray& source, const QByteArray& out, int rounds)
{
    ::mkdir(out.constData(), 0755);
    const QList<CopyBench::Timing> timings =
        CopyBench::measure({queued(source), CopyBench::cp()}, source, out, rounds, qPrintable(name));
    return CopyBench::ratioLine(name, timings[0], timings[1]);
}

} // namespace

int main(int argc, char** argv)
{
    const long long count = BenchSupport::envNumber("VOREL_BENCH_SMALLFILES", 50000);
    const long long megabytes = BenchSupport::envNumber("VOREL_BENCH_BIGFILE_MB", 2048);
    const int rounds = static_cast<int>(BenchSupport::envNumber("VOREL_BENCH_ROUNDS", 3));
    const std::string base = BenchSupport::makeScratch("/var/tmp", "vorel-bench-fileops-queue");
    if (base.empty())
        return 1;
    const QByteArray folder = QByteArray::fromStdString(base);
    BenchSupport::keepHomeIn(base + "/home");
    QCoreApplication app(argc, argv);

    std::printf("making %lld small files and a %lld MiB file in %s\n", count, megabytes, base.c_str());
    if (!BenchSupport::makeSmallFileTree(folder.toStdString() + "/tree", count)
        || !BenchSupport::makeRandomFile(folder.toStdString() + "/big.bin", megabytes)) {
        std::printf("could not make the test data\n");
        CopyBench::removeTree(folder);
        return 1;
    }
    const QString big = compareOne(QStringLiteral("fileops-queue-bigfile"), folder + "/big.bin", folder + "/out-big", rounds);
    const QString small = compareOne(QStringLiteral("fileops-queue-smallfiles"), folder + "/tree", folder + "/out-small", rounds);
    CopyBench::removeTree(folder);
    std::printf("progress reports applied on the GUI thread: %lld\n", reportsApplied);
    // The headline comes last: the many small files, where the queue's own
    // work (reports, journal) weighs most.
    std::printf("%s\n%s\n", qPrintable(big), qPrintable(small));
    return 0;
}
