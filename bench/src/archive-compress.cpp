// Compresses a tree of many small files (VOREL_BENCH_ARCHIVEFILES, default
// 20000, 100 to a folder, 0 to 16 KiB of text-like data each) the way the
// application does (an ArchiveJob: a journaled hidden temporary written on a
// worker thread, then moved to its name) and with `zip -r -y -q`, alternating
// the order round by round. VOREL_BENCH_ROUNDS sets the rounds (3). HOME and
// the XDG folders point into the scratch folder.
#include "BenchSupport.h"

#include "app/fileops/ArchiveJob.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace {

// File i goes into folder i / 100, so file 250 becomes folder-2/file-250.txt. The root must not
// exist yet, because mkdir fails on an existing folder.
bool makeTree(const QByteArray& root, long long count)
{
    if (::mkdir(root.constData(), 0755) != 0)
        return false;
    static const char words[] = "the quick brown fox jumps over a lazy dog while seven zebras quietly vex ";
    // A fixed, non-zero seed gives the same tree for the same count on every run. Zero would not
    // work: the shifts and XORs below would keep it at zero.
    uint64_t state = 88172645463325252ull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<char> data(16384);
    QByteArray folder;
    for (long long i = 0; i < count; ++i) {
        if (i % 100 == 0) {
            folder = root + "/folder-" + QByteArray::number(i / 100);
            if (::mkdir(folder.constData(), 0755) != 0)
                return false;
        }
        // The + 1 makes the full 16384 bytes reachable. A size of 0 is also possible and leaves an
        // empty file; write then returns 0, which still matches.
        const size_t size = next() % (data.size() + 1);
        // About one byte in seven becomes a random capital letter, which keeps the text from being
        // too repetitive. The - 1 leaves out the terminating null of words.
        for (size_t k = 0; k < size; ++k)
            data[k] = (next() % 7 == 0) ? char('A' + next() % 26) : words[next() % (sizeof words - 1)];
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

// Succeeds only if the job finished and its archive could be deleted, so the next round starts
// without it. The deletion falls within the time main measures, as it does for zip.
bool compressOurs(const QByteArray& tree)
{
    auto job = std::make_shared<ArchiveJob>(QList<QUrl>{QUrl::fromLocalFile(QString::fromUtf8(tree))});
    QEventLoop loop;
    job->run([&] { loop.quit(); });
    // Blocks until the job's callback quits the loop. A quit before exec() would be lost, so the
    // callback has to arrive while the loop is running.
    loop.exec();
    if (job->status().kind != ArchiveJob::Status::Kind::finished) {
        std::printf("ours failed: %s\n", qPrintable(job->status().message));
        return false;
    }
    return ::unlink(QFile::encodeName(job->archive()->toLocalFile()).constData()) == 0;
}

bool compressZip(const QByteArray& folder)
{
    // Both names are relative and rely on the chdir in main.
    const bool ok = BenchSupport::succeeded(
        BenchSupport::run({"zip", "-r", "-y", "-q", "peer.zip", "tree"}, BenchSupport::Output::shown));
    // The unlink stands before ok so that it runs even after zip failed; zip would otherwise
    // update a leftover peer.zip instead of starting afresh.
    return ::unlink(QByteArray(folder + "/peer.zip").constData()) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    const long long count = BenchSupport::envNumber("VOREL_BENCH_ARCHIVEFILES", 20000);
    const int rounds = static_cast<int>(BenchSupport::envNumber("VOREL_BENCH_ROUNDS", 3));
    if (!BenchSupport::onPath("zip")) {
        std::printf("zip is not installed\n");
        return 1;
    }
    const std::string base = BenchSupport::makeScratch("/var/tmp", "vorel-bench-archive");
    if (base.empty())
        return 1;
    const QByteArray folder = QByteArray::fromStdString(base);
    // Set before the application object exists, so that nothing reads the user's own folders
    // first.
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(variable, folder + "/home");
    QCoreApplication app(argc, argv);
    if (::chdir(folder.constData()) != 0)
        return 1;
    std::printf("making a tree of %lld files in %s\n", count, base.c_str());
    if (!makeTree(folder + "/tree", count)) {
        std::printf("could not make the test tree\n");
        return 1;
    }

    std::vector<double> ours, peer;
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            // Round 0 runs ours and then zip, round 1 zip and then ours.
            const bool oursNow = (k + round) % 2 == 0;
            ::sync();
            const auto start = BenchSupport::Clock::now();
            const bool done = oursNow ? compressOurs(folder + "/tree") : compressZip(folder);
            const double seconds = BenchSupport::secondsSince(start);
            ok = ok && done;
            (oursNow ? ours : peer).push_back(seconds);
            std::printf("round %d %-4s %8.3fs%s\n", round + 1, oursNow ? "ours" : "zip", seconds, done ? "" : " FAILED");
            std::fflush(stdout);
        }
    }
    // Comes before the check of ok, so a failed round also cleans up.
    BenchSupport::run({"rm", "-rf", "--", base});
    if (!ok)
        return 1;
    BenchSupport::printRatio("archive-compress", BenchSupport::median(ours), BenchSupport::median(peer), "s", 3);
    return 0;
}
