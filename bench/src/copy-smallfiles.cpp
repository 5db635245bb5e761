// Copies a tree of many small files (VOREL_BENCH_SMALLFILES, default 50000,
// 100 to a folder, 0 to 8 KiB each) within one file system and, where a tmpfs
// can be mounted, onto another one; compares with cp -a --reflink=auto and
// rsync -a. VOREL_BENCH_ROUNDS sets the rounds (3).
#include "CopyBench.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace {

bool makeTree(const QByteArray& root, long long count)
{
    if (::mkdir(root.constData(), 0755) != 0)
        return false;
    std::vector<char> data(8192, 'x');
    uint64_t state = 88172645463325252ull;
    QByteArray folder;
    for (long long i = 0; i < count; ++i) {
        if (i % 100 == 0) {
            folder = root + "/folder-" + QByteArray::number(i / 100);
            if (::mkdir(folder.constData(), 0755) != 0)
                return false;
        }
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const size_t size = state % 8193;
        const QByteArray path = folder + "/file-" + QByteArray::number(i) + ".txt";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, data.data(), size) != static_cast<ssize_t>(size)) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        ::close(fd);
    }
    return true;
}

} // namespace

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
    if (!makeTree(source, count)) {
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
