// Runs one backup, or removes one snapshot, and kills itself with SIGKILL
// partway, so that a test can look at what a crash leaves on the disk:
//   vorel-backup-child run SOURCE DESTINATION START-EPOCH KILL-AT
//     dies just before the KILL-AT-th call through the snapshot and data
//     seams (counting from 1); with more calls than the run makes, it
//     finishes and prints "calls N".
//   vorel-backup-child remove SNAPSHOT-FOLDER
//     dies just after the snapshot has been renamed aside for removal.
#include "tests/support/FaultySnapshotIO.h"

#include "core/backup/BackupEngine.h"
#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

class RemoveThenDie : public SnapshotIO {
public:
    int rename(const char* from, const char* to) override
    {
        const int result = SnapshotIO::rename(from, to);
        if (result == 0)
            ::raise(SIGKILL);
        return result;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "remove" && argc == 3) {
        RemoveThenDie io;
        const auto removed = BackupEngine::forceRemove(LocalURL::fromPath(argv[2]), io);
        return removed ? 0 : 1;
    }
    if (mode != "run" || argc != 6) {
        std::fprintf(stderr, "usage: %s run SOURCE DESTINATION START-EPOCH KILL-AT | remove SNAPSHOT\n", argv[0]);
        return 2;
    }
    BackupTask task;
    task.name = QStringLiteral("Crash");
    task.sources = {FileOps::decodePath(argv[2])};
    task.destinationPath = FileOps::decodePath(argv[3]);
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QByteArray(argv[4]).toLongLong(), QTimeZone::utc());
    const int killAt = QByteArray(argv[5]).toInt();

    FaultySnapshotIO io;
    std::atomic<int> calls{0}; // the run calls from its copying threads too
    io.beforeCall = [&](const char*) {
        if (++calls == killAt)
            ::raise(SIGKILL);
    };
    BackupEngine engine(&io, &io);
    const BackupResult result = engine.run(task, start, {});
    std::printf("calls %d\n", calls.load());
    return result.outcome.kind == BackupResult::Outcome::Kind::completed ? 0 : 1;
}
