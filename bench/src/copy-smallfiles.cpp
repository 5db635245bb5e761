// Copies a tree of many small files (VOREL_BENCH_SMALLFILES, default 50000,
// 100 to a folder, 0 to 8 KiB each) within one file system and, where a tmpfs
// can be mounted, onto another one; compares with cp -a --reflink=auto and
// rsync -a. VOREL_BENCH_ROUNDS sets the rounds (3).
#include "CopyBench.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

int main()
{
    const long long count = BenchSupport::envNumber("VOREL_BENCH_SMALLFILES", 50000);
    const int rounds = static_cast<int>(BenchSupport::envNumber("VOREL_BENCH_ROUNDS", 3));
    const std::string base = BenchSupport::makeScratch("/var/tmp", "vorel-bench-smallfiles");
    if (base.empty())
        return 1;
    const QByteArray folder = QByteArray::fromStdString(base);
    const QByteArray source = folder + "/tree";
    std::printf("making a tree of %lld small files in %s\n", count, base.c_str());
    if (!BenchSupport::makeSmallFileTree(source.toStdString(), count)) {
        std::printf("could not make the test tree\n");
        CopyBench::removeTree(folder);
        return 1;
    }
    const CopyBench::Comparison runs = CopyBench::compare(
        QStringLiteral("copy-smallfiles"), folder, source, QByteArray::number(count * 12 / 1024 + 256) + "m", rounds);
    // The headline comes last: the same file system against rsync.
    const QStringList lines = runs.acrossFileSystems + runs.sameFileSystem;
    CopyBench::removeTree(folder);
    for (const QString& line : lines)
        std::printf("%s\n", qPrintable(line));
    return 0;
}
