// Changing the mode of a whole tree: Permissions::applyAttributes with a
// recursion against `chmod -R`. One tree serves both; each round sets a
// different mode with each, alternating which goes first; the medians are
// compared.
//   BENCH_PERMISSIONS_ITEMS  items in the tree (default 100000)
//   BENCH_ROUNDS             rounds (default 5)
#include "BenchSupport.h"

#include "core/permissions/Permissions.h"
#include "core/platform/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace BenchSupport;

// Empty files, a hundred to a folder, ten folders to a parent.
bool makePermissionTree(const QByteArray& root, long long items)
{
    // The root must not exist yet, and it isn't counted among the items.
    if (::mkdir(root.constData(), 0755) != 0)
        return false;
    long long made = 0;
    // Folders count as items too, and each level stops once the total is reached. A full top
    // folder holds 1 + 10 * (1 + 100) = 1011 items, so 100000 items fill 98 of them and part of a
    // 99th.
    for (int top = 0; made < items; ++top) {
        const QByteArray upper = root + "/t" + QByteArray::number(top);
        if (::mkdir(upper.constData(), 0755) != 0)
            return false;
        ++made;
        for (int f = 0; f < 10 && made < items; ++f) {
            const QByteArray folder = upper + "/f" + QByteArray::number(f);
            if (::mkdir(folder.constData(), 0755) != 0)
                return false;
            ++made;
            // `made` goes up in the loop header, so a file counts only after its open succeeded.
            for (int i = 0; i < 100 && made < items; ++i, ++made) {
                const int fd = ::open(QByteArray(folder + "/file" + QByteArray::number(i)).constData(),
                                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (fd < 0)
                    return false;
                ::close(fd);
            }
        }
    }
    return true;
}

// Only the mode is given. Any failed item ends the process, so a partly changed tree never
// contributes a time.
double oursMs(const QString& tree, int mode)
{
    const Clock::time_point start = Clock::now();
    const QList<QUrl> failures = Permissions::applyAttributes(
        PermissionChange{mode, std::nullopt, PermissionRecursion::all}, {QUrl::fromLocalFile(tree)});
    const double ms = msSince(start);
    if (!failures.isEmpty()) {
        std::fprintf(stderr, "%lld items failed\n", static_cast<long long>(failures.size()));
        std::exit(1);
    }
    return ms;
}

// The process description is built before the clock starts; the time then includes launching
// chmod.
double peerMs(const QString& tree, int mode)
{
    ProcessSpec spec;
    spec.program = QStringLiteral("chmod");
    // chmod reads octal, so the mode is written in base 8: 0750 becomes "750", where base 10 would
    // give "488". The "--" keeps the path from being read as an option.
    spec.arguments = {QStringLiteral("-R"), QString::number(mode, 8), QStringLiteral("--"), tree};
    const Clock::time_point start = Clock::now();
    const ProcessResult result = ProcessRunner::run(spec);
    const double ms = msSince(start);
    if (!result.succeeded()) {
        std::fprintf(stderr, "chmod -R failed: %s\n", result.standardError.constData());
        std::exit(1);
    }
    return ms;
}

} // namespace

int main()
{
    const long long items = envNumber("BENCH_PERMISSIONS_ITEMS", 100000);
    const long long rounds = envNumber("BENCH_ROUNDS", 5);
    // /var/tmp is preferred over the default temporary folder when it exists. QTemporaryDir fills
    // in the XXXXXX and removes the folder, tree included, when main returns.
    const QString base = QDir("/var/tmp").exists() ? QStringLiteral("/var/tmp") : QDir::tempPath();
    QTemporaryDir scratch(base + QStringLiteral("/vorel-bench-XXXXXX"));
    if (!scratch.isValid()) {
        std::fprintf(stderr, "no scratch folder\n");
        return 1;
    }
    const QString tree = scratch.path() + QStringLiteral("/tree");
    if (!makePermissionTree(QFile::encodeName(tree), items)) {
        std::fprintf(stderr, "could not build the tree\n");
        return 1;
    }
    std::vector<double> ours, peer;
    for (long long round = 0; round < rounds; ++round) {
        // Whoever goes first sets 0750 and the second sets 0755, so each run finds the tree in the
        // other mode and has real changes to make. Giving both the same mode would leave the
        // second with nothing to change. Swapping the order also means each side sets both modes
        // over two rounds.
        if (round % 2 == 0) {
            ours.push_back(oursMs(tree, 0750));
            peer.push_back(peerMs(tree, 0755));
        } else {
            peer.push_back(peerMs(tree, 0750));
            ours.push_back(oursMs(tree, 0755));
        }
        std::printf("round %lld: ours %.1f ms, chmod -R %.1f ms (%lld items)\n", round + 1, ours.back(), peer.back(),
                    items);
    }
    printRatio("permissions-apply", median(ours), median(peer), "ms", 1);
    return 0;
}
