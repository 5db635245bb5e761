// Runs one transfer, or one local sync of two folders, with the application's
// journal and stops at a chosen point of it, so that a test can kill it there:
//   vorel-transfer-child copy|move|replace|keep|keep-refused SOURCE DESTINATION-FOLDER HOLD
//   vorel-transfer-child sync one-way|two-way SOURCE-FOLDER TARGET-FOLDER HOLD [SECOND]
// HOLD is where it stops: a plain number or "bytes:N" (once N bytes of data
// are written), "rename:N" (before the Nth rename that places a copy),
// "archive:N" (after the Nth item of the sync's archive step), "baseline"
// (after a two-way sync built its baseline, before it is saved) or "none".
// There it prints "held" and waits forever.
//
// "keep" replaces DESTINATION-FOLDER/<name>, keeping the old item in
// DESTINATION-FOLDER/kept/; "keep-refused" does the same on a file system
// that refuses to exchange two names. A sync plans the two folders (every
// item selected, a conflict kept on both sides), runs the plan through the
// engine on a fixed run date and, for a two-way task without failures, saves
// its baseline; the task's id is fixed, so later runs find that baseline.
// SECOND (3 when not given) is the second of that date's minute: a run after
// another in the same folders takes a later one, as a run archives only into
// a run folder of its own making.
#include "tests/support/FaultyCopyIO.h"
#include "tests/support/FaultyPlaceIO.h"

#include "core/platform/FileOps.h"
#include "core/sync/SyncBaselineStore.h"
#include "core/sync/SyncEngine.h"
#include "core/sync/SyncRun.h"
#include "core/transfer/TransferEngine.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <unistd.h>

namespace {

struct Hold {
    QByteArray kind; // bytes, rename, archive, baseline or none
    qint64 count = 0;
};

Hold parseHold(const QByteArray& text)
{
    const qsizetype colon = text.indexOf(':');
    if (colon < 0) {
        bool number = false;
        const qint64 bytes = text.toLongLong(&number);
        return number ? Hold{"bytes", bytes} : Hold{text, 0};
    }
    return Hold{text.left(colon), text.mid(colon + 1).toLongLong()};
}

[[noreturn]] void holdHere()
{
    std::printf("held\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

QUrl urlOf(const QByteArray& path)
{
    return QUrl::fromLocalFile(FileOps::decodePath(path));
}

// The seams, set up to stop at the hold.
struct Seams {
    FaultyCopyIO copy;
    FaultyPlaceIO place;

    explicit Seams(const Hold& hold)
    {
        if (hold.kind == "bytes") {
            copy.cloneMissing = true; // 1 MiB chunks, so the hold falls inside the file
            copy.rangeMissing = true;
            copy.holdAfterBytes = hold.count;
            std::thread([this] {
                copy.waitUntilHeld();
                holdHere();
            }).detach();
        } else if (hold.kind == "rename") {
            place.holdAtCall = int(hold.count);
            std::thread([this] {
                place.waitUntilHeld();
                holdHere();
            }).detach();
        }
    }

    void install(TransferEngine& engine)
    {
        engine.setCopyIO(&copy);
        engine.setPlaceIO(&place);
    }
};

int transfer(const QByteArray& mode, const QByteArray& source, const QByteArray& folder, const Hold& hold)
{
    Seams seams(hold);
    seams.place.exchangeRefused = mode == "keep-refused";
    const QByteArray name = source.mid(source.lastIndexOf('/') + 1);
    TransferItem item;
    item.source = urlOf(source);
    item.destination = urlOf(folder + '/' + name);
    if (mode == "replace" || mode.startsWith("keep")) {
        item.conflict = TransferItem::Conflict::existingItem;
        item.resolution = ConflictResolution::replace;
    }
    if (mode.startsWith("keep"))
        item.keepReplacedAt = urlOf(folder + "/kept/" + name);
    TransferEngine engine(true, &transferJournal());
    seams.install(engine);
    const TransferResult result = engine.run(
        TransferPlan(mode == "move" ? TransferKind::move : TransferKind::copy, urlOf(folder), {item}), {});
    return result.failures.isEmpty() && !result.cancelled ? 0 : 1;
}

int sync(const QByteArray& direction, const QByteArray& source, const QByteArray& target, const Hold& hold,
         int second)
{
    SyncTask task;
    task.id = QUuid(QStringLiteral("{5b0c6f0e-3a51-4c1e-9d1a-7c2f5a0e6b11}"));
    task.name = QStringLiteral("Crash");
    task.sourcePath = FileOps::decodePath(source);
    task.targetPath = FileOps::decodePath(target);
    task.direction = direction == "two-way" ? SyncTask::Direction::twoWay : SyncTask::Direction::oneWay;
    task.extras = SyncTask::Extras::remove;
    const SyncBaselineStore store = SyncBaselineStore::standard();
    const std::optional<SyncPlan> plan = SyncEngine::plan(task, store.load(task.id), {});
    if (!plan || plan->problem) {
        std::fprintf(stderr, "cannot plan\n");
        return 2;
    }
    QSet<QString> selected;
    QHash<QString, SyncRun::ConflictChoice> choices;
    for (const SyncItem& item : plan->items) {
        selected.insert(item.relativePath);
        if (item.action == SyncItem::Action::conflict)
            choices.insert(item.relativePath, SyncRun::ConflictChoice::both);
    }
    SyncRun run(*plan, selected, choices, ActivityRecord::Trigger::manual,
                QDateTime(QDate(2024, 3, 5), QTime(14, 7, second)));
    Seams seams(hold);
    TransferEngine engine(true, &transferJournal());
    seams.install(engine);
    qint64 archived = 0;
    run.archiveRemovals([&](const QString&) {
        if (hold.kind == "archive" && ++archived == hold.count)
            holdHere();
    });
    run.runAll(engine);
    if (run.savesBaseline()) {
        if (const std::optional<SyncBaseline> baseline = SyncBaseline::build(task, {})) {
            if (hold.kind == "baseline")
                holdHere();
            (void)store.save(*baseline, task.id);
        }
    }
    std::printf("failures %lld\n", static_cast<long long>(run.summary().failed));
    return run.summary().failed == 0 && !run.summary().cancelled ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "sync" && (argc == 6 || argc == 7))
        return sync(argv[2], argv[3], argv[4], parseHold(argv[5]), argc == 7 ? std::atoi(argv[6]) : 3);
    if (mode != "sync" && argc == 5)
        return transfer(mode, argv[2], argv[3], parseHold(argv[4]));
    std::fprintf(stderr,
                 "usage: %s copy|move|replace|keep|keep-refused SOURCE DESTINATION-FOLDER HOLD\n"
                 "       %s sync one-way|two-way SOURCE-FOLDER TARGET-FOLDER HOLD [SECOND]\n",
                 argv[0], argv[0]);
    return 2;
}
