// Removing a generated folder tree: FileOps::removeRecursive against `rm -rf`.
// Each round builds two equal trees and removes one with each, alternating
// which goes first; the medians are compared.
//   BENCH_REMOVETREE_FILES  files in each tree (default 20000)
//   BENCH_ROUNDS            rounds (default 5)
#include "BenchSupport.h"

#include "core/platform/FileOps.h"
#include "core/platform/ProcessRunner.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace BenchSupport;

// A positive number from the environment, else `fallback`.
int environmentNumber(const char* name, int fallback)
{
    // A fallback of 0 lets an unset variable and a zero or negative one take the same path:
    // BENCH_ROUNDS=-3 gives the default of 5.
    const long long number = envNumber(name, 0);
    return number > 0 ? int(number) : fallback;
}

// Folders of 50 files, 20 folders to a level: deep enough to exercise the
// walk, wide enough to look like a real project tree.
bool makeTree(const QByteArray& root, int files)
{
    // Fails if the root exists, so each tree needs a path of its own.
    if (::mkdir(root.constData(), 0755) != 0)
        return false;
    constexpr int filesPerFolder = 50;
    constexpr int foldersPerLevel = 20;
    // `folder` numbers the folders and `made` counts files only. 20000 files at 50 each use
    // folders 0 to 399.
    for (int made = 0, folder = 0; made < files; ++folder) {
        QByteArray path = root;
        // The path spells the folder number in base 20, lowest digit first: 5 gives /d5, and 45
        // gives /d5/d2, inside folder 5. Each number has its own path, so no folder is filled
        // twice. Parents often exist already, so the mkdir result isn't looked at; a folder that
        // is really missing makes the open below fail.
        for (int f = folder; ; f /= foldersPerLevel) {
            path += "/d" + QByteArray::number(f % foldersPerLevel);
            ::mkdir(path.constData(), 0755);
            if (f < foldersPerLevel)
                break;
        }
        for (int i = 0; i < filesPerFolder && made < files; ++i, ++made) {
            const QByteArray file = path + "/file" + QByteArray::number(i) + ".txt";
            const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                return false;
            const bool written = ::write(fd, "x", 1) == 1;
            ::close(fd);
            if (!written)
                return false;
        }
        // Every seventh folder gets a link to its parent. A removal has to delete the link itself;
        // one that followed it would climb back up the tree.
        if (folder % 7 == 0)
            (void)::symlink("..", QByteArray(path + "/link-up").constData());
    }
    return true;
}

// A failed removal ends the process, so its time never enters the median.
double oursMs(const QByteArray& tree)
{
    const Clock::time_point start = Clock::now();
    const auto removed = FileOps::removeRecursive(tree);
    const double ms = msSince(start);
    if (!removed) {
        std::fprintf(stderr, "removeRecursive failed: %s\n", qPrintable(removed.error().localizedDescription()));
        std::exit(1);
    }
    return ms;
}

// Building the arguments stays outside the timing, while starting the rm process is inside it. The
// path is decoded because process arguments are QStrings.
double peerMs(const QByteArray& tree)
{
    ProcessSpec spec;
    spec.program = QStringLiteral("rm");
    spec.arguments = {QStringLiteral("-rf"), QStringLiteral("--"), FileOps::decodePath(tree)};
    const Clock::time_point start = Clock::now();
    const ProcessResult result = ProcessRunner::run(spec);
    const double ms = msSince(start);
    if (!result.succeeded()) {
        std::fprintf(stderr, "rm -rf failed: %s\n", result.standardError.constData());
        std::exit(1);
    }
    return ms;
}

} // namespace

int main()
{
    const int files = environmentNumber("BENCH_REMOVETREE_FILES", 20000);
    const int rounds = environmentNumber("BENCH_ROUNDS", 5);
    const QString base = QDir("/var/tmp").exists() ? QStringLiteral("/var/tmp") : QDir::tempPath();
    QTemporaryDir scratch(base + QStringLiteral("/vorel-bench-XXXXXX"));
    if (!scratch.isValid()) {
        std::fprintf(stderr, "no scratch folder\n");
        return 1;
    }
    const QByteArray root = FileOps::encodePath(scratch.path());
    std::vector<double> ours, peer;
    for (int round = 0; round < rounds; ++round) {
        // The round number in the names gives every round fresh paths, which makeTree needs.
        const QByteArray a = root + "/ours" + QByteArray::number(round);
        const QByteArray b = root + "/peer" + QByteArray::number(round);
        // Both trees are complete before either is timed, and the sync that follows writes them
        // out, so the first removal doesn't bear the cost of flushing what was just built.
        if (!makeTree(a, files) || !makeTree(b, files)) {
            std::fprintf(stderr, "could not build the trees\n");
            return 1;
        }
        ::sync();
        // Each side removes only its own tree, so the order changes neither one's work. Both lists
        // have grown by one when the line below reads their last elements.
        BenchSupport::inTurn(round, [&] { ours.push_back(oursMs(a)); }, [&] { peer.push_back(peerMs(b)); });
        std::printf("round %d: ours %.1f ms, rm -rf %.1f ms (%d files)\n", round + 1, ours.back(), peer.back(), files);
    }
    const double o = median(ours);
    const double p = median(peer);
    printRatio("platform-removetree", o, p, "ms", 1);
    return 0;
}
