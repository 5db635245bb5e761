// Copies one large file (VOREL_BENCH_BIGFILE_MB MiB, default 2048) within one
// file system and, where a tmpfs can be mounted, onto another one; compares
// with cp -a --reflink=auto and rsync -a, on a quiet machine and again under a
// fixed background load (stress-ng). VOREL_BENCH_ROUNDS sets the rounds (3).
#include "CopyBench.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

int main()
{
    const long long mebibytes = BenchSupport::envNumber("VOREL_BENCH_BIGFILE_MB", 2048);
    const int rounds = static_cast<int>(BenchSupport::envNumber("VOREL_BENCH_ROUNDS", 3));
    const std::string base = BenchSupport::makeScratch("/var/tmp", "vorel-bench-bigfile");
    if (base.empty())
        return 1;
    const QByteArray folder = QByteArray::fromStdString(base);
    const QByteArray source = folder + "/big.bin";
    std::printf("making a %lld MiB file in %s\n", mebibytes, base.c_str());
    if (!BenchSupport::makeRandomFile(source.toStdString(), mebibytes)) {
        std::printf("could not make the test file\n");
        CopyBench::removeTree(folder);
        return 1;
    }
    const CopyBench::Comparison runs
        = CopyBench::compare(QStringLiteral("copy-bigfile"), folder, source,
                             QByteArray::number(mebibytes + mebibytes / 2 + 64) + "m", rounds, true);
    QStringList lines = runs.acrossFileSystems + runs.acrossFileSystemsLoaded + runs.sameFileSystemLoaded;
    // The headline comes last: the same file system against cp.
    for (qsizetype k = runs.sameFileSystem.size() - 1; k >= 0; --k)
        lines << runs.sameFileSystem[k];
    CopyBench::removeTree(folder);
    for (const QString& line : lines)
        std::printf("%s\n", qPrintable(line));
    return 0;
}
