// Moving many small files to the Trash: FileActions::trash (what Move to
// Trash runs) against trash-put, each on its own equal set of files, in turns
// that change who goes first; the medians are compared. HOME and
// XDG_DATA_HOME point into the scratch folder, so the real Trash is never
// touched and both sides use the same home Trash.
//   BENCH_TRASH_FILES  files in each set (default 10000)
//   BENCH_ROUNDS       rounds (default 3)
#include "BenchSupport.h"

#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"
#include "core/transfer/FileActions.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace BenchSupport;

// `count` small files in a new folder; returns their paths.
std::vector<std::string> makeFiles(const QByteArray& folder, long long count)
{
    std::vector<std::string> paths;
    if (::mkdir(folder.constData(), 0755) != 0) {
        std::perror(folder.constData());
        std::exit(1);
    }
    for (long long i = 0; i < count; ++i) {
        const QByteArray path = folder + "/file" + QByteArray::number(i) + ".txt";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, "x\n", 2) != 2) {
            std::perror(path.constData());
            std::exit(1);
        }
        ::close(fd);
        paths.push_back(path.toStdString());
    }
    return paths;
}

double oursMs(const std::vector<std::string>& paths)
{
    QList<QUrl> urls;
    urls.reserve(qsizetype(paths.size()));
    for (const std::string& path : paths)
        urls.append(LocalURL::fromPath(QByteArray::fromStdString(path)));
    const Clock::time_point start = Clock::now();
    const FileActionOutcome outcome = FileActions::trash(urls);
    const double ms = msSince(start);
    if (!outcome.failed.isEmpty()) {
        std::fprintf(stderr, "trash failed: %s\n", qPrintable(outcome.failed.first().error.localizedDescription()));
        std::exit(1);
    }
    return ms;
}

double peerMs(const std::vector<std::string>& paths)
{
    std::vector<std::string> argv{"trash-put", "--"};
    argv.insert(argv.end(), paths.begin(), paths.end());
    const Clock::time_point start = Clock::now();
    const int status = run(std::move(argv), Output::allHidden);
    const double ms = msSince(start);
    if (!succeeded(status)) {
        std::fprintf(stderr, "trash-put failed\n");
        std::exit(1);
    }
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const long long files = std::max(1LL, envNumber("BENCH_TRASH_FILES", 10000));
    const int rounds = int(std::max(1LL, envNumber("BENCH_ROUNDS", 3)));
    if (!onPath("trash-put")) {
        std::fprintf(stderr, "trash-put is not installed\n");
        return 1;
    }
    QTemporaryDir scratch(QString::fromStdString(tempBase()) + QStringLiteral("/vorel-bench-XXXXXX"));
    if (!scratch.isValid()) {
        std::fprintf(stderr, "no scratch folder\n");
        return 1;
    }
    const QByteArray root = FileOps::encodePath(scratch.path());
    const QByteArray home = root + "/home";
    ::mkdir(home.constData(), 0700);
    ::setenv("HOME", home.constData(), 1);
    ::setenv("XDG_DATA_HOME", QByteArray(home + "/.local/share").constData(), 1);

    std::vector<double> ours, peer;
    for (int round = 0; round < rounds; ++round) {
        const std::vector<std::string> a = makeFiles(home + "/ours" + QByteArray::number(round), files);
        const std::vector<std::string> b = makeFiles(home + "/peer" + QByteArray::number(round), files);
        ::sync();
        BenchSupport::inTurn(round, [&] { ours.push_back(oursMs(a)); }, [&] { peer.push_back(peerMs(b)); });
        // An emptied Trash for the next round, so both meet the same one.
        (void)FileOps::removeRecursive(home + "/.local/share/Trash");
    }
    const double oursMedian = median(ours);
    const double peerMedian = median(peer);
    std::printf("files=%lld rounds=%d ours=%.0fms trash-put=%.0fms\n", files, rounds, oursMedian, peerMedian);
    printRatio("trash-items", oursMedian, peerMedian, "ms", 0);
    return 0;
}
