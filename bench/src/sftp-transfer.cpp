// Moves data through RemoteTransferJob on the loopback sshd test server,
// ours against `sftp -b` with the same options over the same shared master
// connection, alternating, for VOREL_BENCH_ROUNDS rounds (3):
// - up and down one file of VOREL_BENCH_SFTP_MIB MiB (1024);
// - up and down a folder of VOREL_BENCH_SFTP_FILES files of 4 KB (10,000),
//   a hundred per subfolder.
// Our downloads include their local move out of the staging folder, as a
// user waits for it. Needs the server's env file as its argument
// (bench/sftp-transfer starts the server). ssh and sftp are wrapped so that
// they read nothing of the real home folder. Prints one RATIO line per
// transfer and, last, one for all four together.
#include "BenchSupport.h"

#include "app/fileops/OperationCenter.h"
#include "app/remote/transfer/RemoteTransferJob.h"

#include "core/remote/SFTPCommands.h"
#include "core/ssh/SSHConnectionSharing.h"
#include "core/ssh/SSHOptions.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QHash>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

#include "SSHBenchServer.h"

namespace {

// A folder of `count` files of 4 KB, a hundred per subfolder.
bool makeFourKBTree(const std::string& root, long long count)
{
    if (::mkdir(root.c_str(), 0755) != 0)
        return false;
    std::string folder;
    for (long long i = 0; i < count; ++i) {
        if (i % 100 == 0) {
            folder = root + "/folder-" + std::to_string(i / 100);
            if (::mkdir(folder.c_str(), 0755) != 0)
                return false;
        }
        BenchSupport::makeSizedFile(folder + "/file-" + std::to_string(i) + ".txt", 4096);
    }
    return true;
}

// Runs the job in the center until it has ended; false unless it finished.
bool runJob(OperationCenter& center, const std::shared_ptr<RemoteTransferJob>& job)
{
    QEventLoop loop;
    QObject::connect(job.get(), &AbstractRemoteTransferJob::changed, &loop, [&] {
        if (!job->isActive())
            loop.quit();
    });
    center.appendRemoteJob(job);
    center.startRemoteTransferJobs();
    if (job->isActive())
        loop.exec();
    // The local move's end reaches the job in the same turn as its status.
    const bool finished = job->status().kind == AbstractRemoteTransferJob::Status::Kind::finished;
    if (!finished)
        std::printf("the job failed: %s\n", job->status().message.toLocal8Bit().constData());
    center.dismiss(job->id());
    return finished;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto serverEnv = SSHBenchServer::serverEnvFromArguments(argc, argv, "sftp-transfer");
    if (!serverEnv)
        return 1;
    const QHash<QString, QString>& env = *serverEnv;
    const long long mebibytes = BenchSupport::envNumber("VOREL_BENCH_SFTP_MIB", 1024);
    const long long files = BenchSupport::envNumber("VOREL_BENCH_SFTP_FILES", 10000);
    const int rounds = static_cast<int>(BenchSupport::envNumber("VOREL_BENCH_ROUNDS", 3));
    const std::string scratch = BenchSupport::makeScratch(BenchSupport::tempBase(), "vorel-bench-sftp-transfer");
    if (scratch.empty())
        return 1;
    BenchSupport::keepHomeIn(scratch + "/home"); // the jobs' journal and activity log stay here
    // "source" holds the items to upload and, as the server's folder, the
    // items to download; uploads and downloads go into fresh folders.
    const std::string source = scratch + "/source";
    ::mkdir(source.c_str(), 0755);
    if (!BenchSupport::makeRandomFile(source + "/big.bin", mebibytes) || !makeFourKBTree(source + "/small", files)) {
        std::printf("could not make the data\n");
        return 1;
    }
    std::printf("one file of %lld MiB and %lld files of 4 KB in %s\n", mebibytes, files, source.c_str());

    const auto clients = SSHBenchServer::wrapClients(env, scratch);
    if (!clients)
        return 1;
    const SFTPServer& server = clients->server;
    const std::string& sftp = clients->sftp;

    OperationCenter center;
    long long serial = 0;
    const auto freshFolder = [&](const char* what) {
        const std::string folder = scratch + "/" + what + "-" + std::to_string(serial++);
        ::mkdir(folder.c_str(), 0755);
        return folder;
    };
    const auto clear = [&](const std::string& folder) { BenchSupport::run({"rm", "-rf", folder}); };

    // The peer: one `sftp -b` run of the given lines, quietly.
    const std::string batch = scratch + "/batch";
    const auto peer = [&](const QStringList& lines) {
        QFile file(QString::fromStdString(batch));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::exit((std::printf("could not write the batch\n"), 1));
        file.write((lines.join(u'\n') + u'\n').toUtf8());
        file.close();
        const std::optional<QStringList> arguments =
            SFTPCommands::arguments(QString::fromStdString(batch), server, SSHOptions::common(server));
        std::vector<std::string> argv{sftp};
        for (const QString& argument : *arguments)
            argv.push_back(argument.toStdString());
        if (!BenchSupport::succeeded(BenchSupport::run(argv, BenchSupport::Output::allHidden)))
            std::exit((std::printf("sftp -b failed\n"), 1));
    };

    const auto uploadJob = [&](const std::string& item, const std::string& into) {
        RemoteTransferJob::Request request;
        request.direction = AbstractRemoteTransferJob::Direction::upload;
        request.server = server;
        request.remoteFolder = QString::fromStdString(into);
        request.localSources = {QUrl::fromLocalFile(QString::fromStdString(item))};
        request.localFolder = QUrl::fromLocalFile(QString::fromStdString(source));
        return RemoteTransferJob::make(request);
    };
    const auto downloadJob = [&](const char* name, bool folder, const std::string& into) {
        RemoteTransferJob::Request request;
        request.server = server;
        request.remoteFolder = QString::fromStdString(source);
        request.localFolder = QUrl::fromLocalFile(QString::fromStdString(into));
        RemoteEntry entry;
        entry.name = QString::fromLatin1(name);
        entry.kind = folder ? RemoteEntry::Kind::folder : RemoteEntry::Kind::file;
        request.remoteEntries = {entry};
        return RemoteTransferJob::make(request);
    };

    struct Transfer {
        const char* name;
        const char* item;
        bool folder;
        bool up;
    };
    const std::vector<Transfer> transfers{{"sftp-transfer-upload-big", "big.bin", false, true},
                                          {"sftp-transfer-upload-small", "small", true, true},
                                          {"sftp-transfer-download-big", "big.bin", false, false},
                                          {"sftp-transfer-download-small", "small", true, false}};

    // The master connection is made before the first measurement.
    peer({u"pwd"_s});
    std::vector<std::vector<double>> ours(transfers.size()), peers(transfers.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t t = 0; t < transfers.size(); ++t) {
            const Transfer& transfer = transfers[t];
            const std::string item = source + "/" + transfer.item;
            BenchSupport::inTurn(
                round,
                [&] {
                    const std::string into = freshFolder("ours");
                    ours[t].push_back(BenchSupport::timedMs([&] {
                        const bool finished = transfer.up ? runJob(center, uploadJob(item, into))
                                                          : runJob(center, downloadJob(transfer.item, transfer.folder, into));
                        if (!finished)
                            std::exit(1);
                    }));
                    clear(into);
                },
                [&] {
                    const std::string into = freshFolder("peer");
                    const QString quotedItem = SFTPCommands::quoted(QString::fromStdString(item));
                    const QString quotedInto = SFTPCommands::quoted(QString::fromStdString(into));
                    peers[t].push_back(BenchSupport::timedMs([&] {
                        if (transfer.up)
                            peer({u"cd "_s + quotedInto, u"put -r -p "_s + quotedItem});
                        else
                            peer({u"lcd "_s + quotedInto, u"get -r -p "_s + quotedItem});
                    }));
                    clear(into);
                });
        }
    }
    SSHConnectionSharing::stopMaster(server);
    BenchSupport::run({"rm", "-rf", scratch});
    double oursTotal = 0;
    double peerTotal = 0;
    for (size_t t = 0; t < transfers.size(); ++t) {
        const double o = BenchSupport::median(ours[t]);
        const double p = BenchSupport::median(peers[t]);
        oursTotal += o;
        peerTotal += p;
        BenchSupport::printRatio(transfers[t].name, o, p, "ms", 0);
    }
    BenchSupport::printRatio("sftp-transfer", oursTotal, peerTotal, "ms", 0);
    return 0;
}
