// Runs one transfer with the application's journal and stops in the middle
// of it, so that a test can kill it there:
//   vorel-transfer-child copy|move|replace SOURCE DESTINATION-FOLDER HOLD-AFTER-BYTES
// Once HOLD-AFTER-BYTES bytes are written, it prints "held" and waits forever.
#include "tests/support/FaultyCopyIO.h"

#include "core/platform/FileOps.h"
#include "core/transfer/TransferEngine.h"

#include <QCoreApplication>

#include <cstdio>
#include <thread>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s copy|move|replace SOURCE DESTINATION-FOLDER HOLD-AFTER-BYTES\n", argv[0]);
        return 2;
    }
    const QByteArray mode(argv[1]);
    const QByteArray source(argv[2]);
    const QByteArray folder(argv[3]);
    const auto url = [](const QByteArray& path) { return QUrl::fromLocalFile(FileOps::decodePath(path)); };

    FaultyCopyIO io;
    io.cloneMissing = true; // 1 MiB chunks, so the hold falls inside the file
    io.rangeMissing = true;
    io.holdAfterBytes = QByteArray(argv[4]).toLongLong();
    std::thread announce([&io] {
        io.waitUntilHeld();
        std::printf("held\n");
        std::fflush(stdout);
    });
    announce.detach();

    TransferItem item;
    item.source = url(source);
    item.destination = url(folder + '/' + source.mid(source.lastIndexOf('/') + 1));
    if (mode == "replace") {
        item.conflict = TransferItem::Conflict::existingItem;
        item.resolution = ConflictResolution::replace;
    }
    TransferEngine engine(true, &transferJournal());
    engine.setCopyIO(&io);
    const TransferResult result = engine.run(
        TransferPlan(mode == "move" ? TransferKind::move : TransferKind::copy, url(folder), {item}), {});
    return result.failures.isEmpty() && !result.cancelled ? 0 : 1;
}
