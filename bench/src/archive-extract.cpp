// Extracting a zip of many small files: ArchiveExtractor::extract against
// `unzip -q` and `bsdtar -xf`, each into a fresh folder, in turns that change
// who goes first; the medians are compared with the quicker of the two tools.
//   BENCH_EXTRACT_ENTRIES  files in the archive (default 100000)
//   BENCH_ROUNDS           rounds (default 3)
#include "BenchSupport.h"

#include "app/fileops/ArchiveExtractor.h"
#include "core/platform/FileOps.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace BenchSupport;

// `entries` one-line files in folders of 100, under one top folder "tree".
bool makeTree(const QByteArray& root, long long entries)
{
    const QByteArray top = root + "/tree";
    if (::mkdir(top.constData(), 0755) != 0)
        return false;
    for (long long made = 0; made < entries; ++made) {
        // Entry 250 becomes d2/f50.txt. The folder is created only when its first file comes up,
        // so the entries must be made in ascending order.
        const QByteArray folder = top + "/d" + QByteArray::number(made / 100);
        if (made % 100 == 0 && ::mkdir(folder.constData(), 0755) != 0)
            return false;
        const QByteArray file = folder + "/f" + QByteArray::number(made % 100) + ".txt";
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        // The line is 13 bytes long with its newline; a shorter write counts as a failure. The
        // result is kept so that the descriptor is closed in either case.
        const bool written = ::write(fd, "line of text\n", 13) == 13;
        ::close(fd);
        if (!written)
            return false;
    }
    return true;
}

// The clock stops before the outcome is looked at, so only the extraction is measured. A failure
// ends the whole program, since a median with a failed run in it would mean nothing.
double oursMs(const QByteArray& archive, const QByteArray& into)
{
    const Clock::time_point start = Clock::now();
    const auto outcome = ArchiveExtractor::extract(QUrl::fromLocalFile(QString::fromUtf8(archive)),
                                                   QUrl::fromLocalFile(QString::fromUtf8(into)));
    const double ms = msSince(start);
    if (!outcome) {
        std::fprintf(stderr, "extract failed: %s\n", qPrintable(outcome.error().message));
        std::exit(1);
    }
    return ms;
}

double toolMs(std::vector<std::string> argv)
{
    // Copied first, because argv is moved into run() and can't be read for the error message
    // afterwards.
    const std::string program = argv.front();
    const Clock::time_point start = Clock::now();
    const int status = run(std::move(argv), Output::allHidden);
    const double ms = msSince(start);
    if (!succeeded(status)) {
        std::fprintf(stderr, "%s failed\n", program.c_str());
        std::exit(1);
    }
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // At least one entry and, below, one round, so that the archive has a file in it and each
    // median has a value.
    const long long entries = std::max(1LL, envNumber("BENCH_EXTRACT_ENTRIES", 100000));
    const int rounds = int(std::max(1LL, envNumber("BENCH_ROUNDS", 3)));
    // zip builds the archive; the other two are the tools compared with.
    for (const char* tool : {"zip", "unzip", "bsdtar"})
        if (!onPath(tool)) {
            std::fprintf(stderr, "%s is not installed\n", tool);
            return 1;
        }
    // The folder and what is left in it are removed when scratch goes out of scope at a return
    // from main.
    QTemporaryDir scratch(QString::fromStdString(tempBase()) + QStringLiteral("/vorel-bench-XXXXXX"));
    if (!scratch.isValid()) {
        std::fprintf(stderr, "no scratch folder\n");
        return 1;
    }
    const QByteArray root = FileOps::encodePath(scratch.path());
    if (!makeTree(root, entries)) {
        std::perror("making the tree");
        return 1;
    }
    // zip runs inside root so that entry names start with tree/. The shell receives root as $0
    // rather than as part of the command text, so spaces in the path do no harm.
    const QByteArray archive = root + "/tree.zip";
    // Stored without compression, so the time goes to reading entries and writing files.
    if (!succeeded(run({"sh", "-c", "cd \"$0\" && zip -q -r -0 tree.zip tree", root.toStdString()}, Output::allHidden))) {
        std::fprintf(stderr, "zip failed\n");
        return 1;
    }
    (void)FileOps::removeRecursive(root + "/tree");

    std::vector<double> ours, unzipTimes, bsdtarTimes;
    for (int round = 0; round < rounds; ++round) {
        // Each tool gets its own folder in each round, so none of them meets files that are
        // already there.
        const QByteArray a = root + "/ours" + QByteArray::number(round);
        const QByteArray b = root + "/unzip" + QByteArray::number(round);
        const QByteArray c = root + "/bsdtar" + QByteArray::number(round);
        for (const QByteArray& folder : {a, b, c})
            ::mkdir(folder.constData(), 0755);
        // Ours reads the archive from beside itself, as when a pane opens it.
        const QByteArray local = a + "/tree.zip";
        // A hard link adds a second name without copying data, so ours reads the same bytes as the
        // tools. Removing the folder after the round drops only that name, and the archive in root
        // stays for the next one.
        if (::link(archive.constData(), local.constData()) != 0) {
            std::perror("link");
            return 1;
        }
        ::sync();
        // These only define the three runs; the branch below decides their order.
        const auto runOurs = [&] { ours.push_back(oursMs(local, a)); };
        const auto runUnzip = [&] {
            unzipTimes.push_back(toolMs({"unzip", "-q", archive.toStdString(), "-d", b.toStdString()}));
        };
        const auto runBsdtar = [&] {
            bsdtarTimes.push_back(toolMs({"bsdtar", "-xf", archive.toStdString(), "-C", c.toStdString()}));
        };
        // Even rounds go ours, unzip, bsdtar and odd rounds the reverse, so unzip stays in the
        // middle while the other two swap the first place.
        if (round % 2 == 0) {
            runOurs();
            runUnzip();
            runBsdtar();
        } else {
            runBsdtar();
            runUnzip();
            runOurs();
        }
        for (const QByteArray& folder : {a, b, c})
            (void)FileOps::removeRecursive(folder);
    }
    const double oursMedian = median(ours);
    const double unzipMedian = median(unzipTimes);
    const double bsdtarMedian = median(bsdtarTimes);
    std::printf("entries=%lld rounds=%d ours=%.0fms unzip=%.0fms bsdtar=%.0fms\n", entries, rounds, oursMedian,
                unzipMedian, bsdtarMedian);
    printRatio("archive-extract-unzip", oursMedian, unzipMedian, "ms", 0);
    // With unzip at 900 ms and bsdtar at 700 ms, ours is set against 700.
    printRatio("archive-extract", oursMedian, std::min(unzipMedian, bsdtarMedian), "ms", 0);
    return 0;
}
