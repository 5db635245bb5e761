// Copies one large file (VOREL_BENCH_BIGFILE_MB MiB, default 2048) within one
// file system and, where a tmpfs can be mounted, onto another one; compares
// with cp -a --reflink=auto and rsync -a. VOREL_BENCH_ROUNDS sets the rounds (3).
#include "CopyBench.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace {

bool makeBigFile(const QByteArray& path, long long mebibytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::vector<uint64_t> block(1024 * 1024 / sizeof(uint64_t));
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (long long m = 0; m < mebibytes; ++m) {
        for (uint64_t& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        if (::write(fd, block.data(), block.size() * sizeof(uint64_t)) != static_cast<ssize_t>(block.size() * sizeof(uint64_t))) {
            ::close(fd);
            return false;
        }
    }
    return ::close(fd) == 0;
}

} // namespace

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
    if (!makeBigFile(source, mebibytes)) {
        std::printf("could not make the test file\n");
        CopyBench::removeTree(folder);
        return 1;
    }
    const CopyBench::Comparison runs = CopyBench::compare(
        QStringLiteral("copy-bigfile"), folder, source, QByteArray::number(mebibytes + mebibytes / 2 + 64) + "m", rounds);
    QStringList lines = runs.acrossFileSystems;
    // The headline comes last: the same file system against cp.
    for (qsizetype k = runs.sameFileSystem.size() - 1; k >= 0; --k)
        lines << runs.sameFileSystem[k];
    CopyBench::removeTree(folder);
    for (const QString& line : lines)
        std::printf("%s\n", qPrintable(line));
    return 0;
}
