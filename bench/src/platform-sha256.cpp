// The file digest: FileDigest::sha256Hex against `sha256sum` of the same
// file, which is read once first so both find it in the page cache. Rounds
// alternate which goes first; the medians are compared, and both digests
// must agree.
//   DIGEST_BENCH_BYTES  size of the file (default 1 GiB)
//   BENCH_ROUNDS        rounds (default 5)
#include "BenchSupport.h"

#include "core/platform/FileDigest.h"
#include "core/platform/LocalURL.h"
#include "core/platform/ProcessRunner.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace BenchSupport;

QByteArray oursDigest;
QByteArray peerDigest;

double oursMs(const std::string& file)
{
    const Clock::time_point start = Clock::now();
    const std::optional<QByteArray> digest = FileDigest::sha256Hex(LocalURL::fromPath(QByteArray::fromStdString(file)));
    const double ms = msSince(start);
    if (!digest) {
        std::fprintf(stderr, "sha256Hex gave no digest\n");
        std::exit(1);
    }
    oursDigest = *digest;
    return ms;
}

double peerMs(const std::string& file)
{
    ProcessSpec spec;
    spec.program = QStringLiteral("sha256sum");
    spec.arguments = {QStringLiteral("--"), QString::fromStdString(file)};
    const Clock::time_point start = Clock::now();
    const ProcessResult result = ProcessRunner::run(spec);
    const double ms = msSince(start);
    if (!result.succeeded()) {
        std::fprintf(stderr, "sha256sum failed: %s\n", result.standardError.constData());
        std::exit(1);
    }
    peerDigest = result.standardOutput.left(64);
    return ms;
}

} // namespace

int main()
{
    const long long bytes = envNumber("DIGEST_BENCH_BYTES", 1LL << 30);
    const long long rounds = envNumber("BENCH_ROUNDS", 5);
    const std::string scratch = makeScratch(tempBase(), "vorel-bench-sha256");
    if (scratch.empty())
        return 1;
    const std::string file = scratch + "/data";
    const long long mebibytes = (bytes + (1 << 20) - 1) >> 20;
    if (!makeRandomFile(file, mebibytes)) {
        std::fprintf(stderr, "could not write %s\n", file.c_str());
        return 1;
    }
    peerMs(file); // into the page cache
    std::vector<double> ours, peer;
    for (long long round = 0; round < rounds; ++round) {
        inTurn(round, [&] { ours.push_back(oursMs(file)); }, [&] { peer.push_back(peerMs(file)); });
        std::printf("round %lld: ours %.1f ms, sha256sum %.1f ms (%lld MiB)\n", round + 1, ours.back(), peer.back(),
                    mebibytes);
        if (oursDigest != peerDigest) {
            std::fprintf(stderr, "digests differ: %s against %s\n", oursDigest.constData(), peerDigest.constData());
            return 1;
        }
    }
    (void)std::remove(file.c_str());
    (void)std::remove(scratch.c_str());
    printRatio("platform-sha256", median(ours), median(peer), "ms", 1);
    return 0;
}
