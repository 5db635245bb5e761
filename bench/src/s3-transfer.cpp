// Uploads and downloads one large file (VOREL_BENCH_S3_MB MiB, default 1024)
// and lists a folder of VOREL_BENCH_S3_KEYS objects (default 20,000) on the
// S3-compatible test server over loopback, ours (S3Client) against awscli
// (`aws s3 cp`, `aws s3api list-objects-v2`), alternating, for
// VOREL_BENCH_ROUNDS rounds (3). Needs the server's env file as its argument
// (bench/s3-transfer starts the server). Prints the upload, download and
// listing RATIO lines, the listing last.
#include "BenchSupport.h"
#include "ServerEnv.h"

#include "core/remote/S3Client.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <thread>

namespace {

// Debian's awscli, before any other aws on the PATH.
std::string awsProgram()
{
    // Only an executable file at the fixed path is taken; otherwise the bare name is returned,
    // which leaves the choice to the PATH.
    return ::access("/usr/bin/aws", X_OK) == 0 ? "/usr/bin/aws" : "aws";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::printf("usage: s3-transfer SERVER_ENV_FILE\n");
        return 1;
    }
    const QHash<QString, QString> env = ServerEnv::read(QString::fromLocal8Bit(argv[1]));
    const QString endpoint = env.value(QStringLiteral("VOREL_S3_ENDPOINT"));
    const QString bucket = env.value(QStringLiteral("VOREL_S3_BUCKET_BENCH"));
    // QHash::value gives an empty string for a key that is absent, so an env file without the
    // endpoint or the bucket ends the run here, before any file is made. The region and the two
    // keys are not tested.
    if (endpoint.isEmpty() || bucket.isEmpty()) {
        std::printf("the S3 test server is not running\n");
        return 1;
    }
    // The same string is tested here and run in each timing below, so the program that was found
    // is the one measured.
    const std::string aws = awsProgram();
    if (!BenchSupport::onPath(aws)) {
        std::printf("awscli is not installed\n");
        return 1;
    }
    ::setenv("AWS_ACCESS_KEY_ID", qPrintable(env.value(QStringLiteral("VOREL_S3_ACCESS_KEY"))), 1);
    ::setenv("AWS_SECRET_ACCESS_KEY", qPrintable(env.value(QStringLiteral("VOREL_S3_SECRET"))), 1);
    ::setenv("AWS_DEFAULT_REGION", qPrintable(env.value(QStringLiteral("VOREL_S3_REGION"))), 1);
    ::setenv("AWS_CONFIG_FILE", "/dev/null", 1);
    ::setenv("AWS_SHARED_CREDENTIALS_FILE", "/dev/null", 1);
    ::setenv("AWS_PAGER", "", 1);

    const long long mebibytes = BenchSupport::envNumber("VOREL_BENCH_S3_MB", 1024);
    const long long keyCount = BenchSupport::envNumber("VOREL_BENCH_S3_KEYS", 20000);
    const int rounds = static_cast<int>(BenchSupport::envNumber("VOREL_BENCH_ROUNDS", 3));
    const std::string scratch = BenchSupport::makeScratch(BenchSupport::tempBase(), "vorel-bench-s3");
    if (scratch.empty())
        return 1;
    const std::string source = scratch + "/big.bin";
    std::printf("making a %lld MiB file in %s\n", mebibytes, scratch.c_str());
    if (!BenchSupport::makeRandomFile(source, mebibytes)) {
        std::printf("could not make the test file\n");
        return 1;
    }

    const ObjectStoreConfig config = ObjectStoreConfig::custom(
        QUrl(endpoint), env.value(QStringLiteral("VOREL_S3_REGION")), bucket,
        env.value(QStringLiteral("VOREL_S3_ACCESS_KEY")), QString());
    // The secret goes to the client apart from the config, which holds only the access key. This
    // one client serves all transfers, including those of the eight worker threads.
    const S3Client client(config, env.value(QStringLiteral("VOREL_S3_SECRET")));
    const std::string url = endpoint.toStdString();
    // The closing slash lets an object name be appended directly: remote + "peer.bin" names
    // peer.bin at the top of the bucket.
    const std::string remote = "s3://" + bucket.toStdString() + "/";

    // Called inside the timed lambdas: std::exit ends the process before the sample is pushed, so
    // a failed transfer never counts as a fast one.
    auto check = [](bool ok, const char* what) {
        if (!ok) {
            std::printf("%s failed\n", what);
            std::exit(1);
        }
    };
    std::vector<double> oursUp, peerUp, oursDown, peerDown, oursList, peerList;
    // Within a round each upload must come before its download, which reads back the object just
    // stored. The two sides use different object names, so neither reads the other's data.
    for (int round = 0; round < rounds; ++round) {
        oursUp.push_back(BenchSupport::timedMs([&] {
            check(client.upload(QUrl::fromLocalFile(QString::fromStdString(source)), QStringLiteral("ours.bin"))
                      .has_value(),
                  "our upload");
        }));
        peerUp.push_back(BenchSupport::timedMs([&] {
            // The peer's time includes starting the aws process, while ours runs inside this one.
            check(BenchSupport::succeeded(BenchSupport::run(
                      {aws, "s3", "cp", "--only-show-errors", "--endpoint-url", url, source, remote + "peer.bin"},
                      BenchSupport::Output::stdoutHidden)),
                  "aws s3 cp (upload)");
        }));
        oursDown.push_back(BenchSupport::timedMs([&] {
            check(client.download(QStringLiteral("ours.bin"), QUrl::fromLocalFile(QString::fromStdString(scratch + "/ours.out")))
                      .has_value(),
                  "our download");
        }));
        peerDown.push_back(BenchSupport::timedMs([&] {
            check(BenchSupport::succeeded(BenchSupport::run(
                      {aws, "s3", "cp", "--only-show-errors", "--endpoint-url", url, remote + "peer.bin", scratch + "/peer.out"},
                      BenchSupport::Output::stdoutHidden)),
                  "aws s3 cp (download)");
        }));
    }

    std::printf("storing %lld keys\n", keyCount);
    const QString small = QString::fromStdString(scratch + "/small.txt");
    {
        // The block ends before the uploads start: QFile buffers the byte, and its destructor
        // flushes and closes the file. Without that, the workers could read an empty file.
        QFile file(small);
        check(file.open(QIODevice::WriteOnly) && file.write("x") == 1, "small file");
    }
    // Shared by the workers: the atomic increment hands each number to exactly one of them, so no
    // key is stored twice or skipped.
    std::atomic<long long> next = 0;
    // Workers only ever set this to true, and the main thread reads it after they have ended. They
    // don't call check, which would exit the process from a worker thread.
    std::atomic<bool> failed = false;
    {
        // The jthreads join as the vector is destroyed at the end of the block, so all uploads are
        // finished before the result is tested and the listing is timed.
        std::vector<std::jthread> workers;
        for (int i = 0; i < 8; ++i)
            workers.emplace_back([&] {
                // Each worker stops at its first number past the end: with 20,000 keys the numbers
                // 0 to 19,999 are used and the counter ends at 20,008. A failed upload doesn't
                // stop the loop. Numbers are padded to six digits, so 42 becomes many/k000042.
                for (long long k = next++; k < keyCount; k = next++)
                    if (!client.upload(QUrl::fromLocalFile(small), QStringLiteral("many/k%1").arg(k, 6, 10, QLatin1Char('0'))))
                        failed = true;
            });
    }
    check(!failed, "storing the keys");
    for (int round = 0; round < rounds; ++round) {
        oursList.push_back(BenchSupport::timedMs([&] {
            const auto listed = client.listRecursively(QStringLiteral("many/"));
            // The count must match exactly, so objects left under many/ by a run with more keys
            // would fail this check too.
            check(listed && listed->size() == keyCount, "our listing");
        }));
        peerList.push_back(BenchSupport::timedMs([&] {
            // Only the exit status is tested here, not the number of keys. awscli follows the
            // continuation tokens by itself, so at S3's usual 1,000 keys a page the default 20,000
            // keys take 20 requests.
            check(BenchSupport::succeeded(BenchSupport::run({aws, "s3api", "list-objects-v2", "--endpoint-url", url,
                                                             "--bucket", bucket.toStdString(), "--prefix", "many/"},
                                                            BenchSupport::Output::stdoutHidden)),
                  "aws s3api list-objects-v2");
        }));
    }
    // Removes the local files only; the stored objects stay in the bucket.
    BenchSupport::run({"rm", "-rf", scratch});

    BenchSupport::printRatio("s3-upload", BenchSupport::median(oursUp), BenchSupport::median(peerUp), "ms", 0);
    BenchSupport::printRatio("s3-download", BenchSupport::median(oursDown), BenchSupport::median(peerDown), "ms", 0);
    BenchSupport::printRatio("s3-list", BenchSupport::median(oursList), BenchSupport::median(peerList), "ms", 0);
    return 0;
}
