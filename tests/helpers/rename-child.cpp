// Renames files in one batch and kills itself with SIGKILL partway, so that a
// test can look at what a crash leaves and what the next start's recovery
// makes of it:
//   vorel-rename-child JOURNAL KILL-AT NUMBER-FROM FILE...
// The files are numbered "<n>.txt" from NUMBER-FROM on, in the order given.
// The child dies just before the KILL-AT-th move of the batch (counting from
// 1); with more moves than the batch makes it finishes and prints "moves N".
#include "core/compare/BatchRenamer.h"
#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s JOURNAL KILL-AT NUMBER-FROM FILE...\n", argv[0]);
        return 2;
    }
    TransferJournal journal(LocalURL::fromPath(argv[1]));
    const int killAt = QByteArray(argv[2]).toInt();
    const int64_t from = QByteArray(argv[3]).toLongLong();
    QList<QUrl> items;
    for (int index = 4; index < argc; ++index)
        items.append(LocalURL::fromPath(argv[index]));

    int moves = 0;
    const BatchRenamer::Move move = [&](const QByteArray& source, const QByteArray& target) {
        if (++moves == killAt)
            ::raise(SIGKILL);
        return FileOps::moveNoReplace(source, target);
    };
    const auto previews = BatchRenamer::preview(items, RenameRule{RenameRule::Number{QString(), from, 1}});
    const auto applied = BatchRenamer::apply(previews, &journal, move);
    std::printf("moves %d\n", moves);
    return applied ? 0 : 1;
}
