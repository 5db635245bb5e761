// Opens a folder of VOREL_BENCH_LISTING_ITEMS entries (default 20,000) on
// the loopback sshd test server through SFTPModel until its entries are
// published, against `sftp -b` running the same "cd", "pwd", "ls -la" batch,
// alternating, for VOREL_BENCH_ROUNDS rounds (5), both over the same shared
// master connection. Needs the server's env file as its argument
// (bench/sftp-listing starts the server). ssh and sftp are wrapped so that
// they read nothing of the real home folder.
#include "BenchSupport.h"
#include "EventWait.h"

#include "app/remote/SFTPModel.h"
#include "core/remote/SFTPCommands.h"
#include "core/ssh/SSHConnectionSharing.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>

#include <sys/stat.h>

#include "SSHBenchServer.h"

namespace {

// Lists the folder through the model and runs the event loop until the
// listing is published; false when it failed or gave another count.
bool openThroughModel(SFTPModel& model, const QString& folder, qsizetype expected)
{
    model.open(folder);
    EventWait::until([&] { return !model.isBusy(); });
    return !model.error() && model.entries().size() == expected && model.path() == folder;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto serverEnv = SSHBenchServer::serverEnvFromArguments(argc, argv, "sftp-listing");
    if (!serverEnv)
        return 1;
    const QHash<QString, QString>& env = *serverEnv;
    const long long items = BenchSupport::envNumber("VOREL_BENCH_LISTING_ITEMS", 20000);
    const int rounds = static_cast<int>(BenchSupport::envNumber("VOREL_BENCH_ROUNDS", 5));
    const std::string scratch = BenchSupport::makeScratch(BenchSupport::tempBase(), "vorel-bench-listing");
    if (scratch.empty())
        return 1;
    const std::string folder = scratch + "/folder";
    ::mkdir(folder.c_str(), 0755);
    for (long long i = 0; i < items; ++i) {
        if (i % 10 == 0)
            ::mkdir((folder + "/folder " + std::to_string(i)).c_str(), 0755);
        else
            BenchSupport::makeSizedFile(folder + "/file " + std::to_string(i) + ".txt", 10);
    }
    std::printf("a folder of %lld entries in %s\n", items, folder.c_str());

    const auto clients = SSHBenchServer::wrapClients(env, scratch);
    if (!clients)
        return 1;
    const SFTPServer& server = clients->server;
    const std::string& sftp = clients->sftp;
    const QString root = QString::fromStdString(folder);

    // The model as a tab would hold it, minus what a bench has no use for:
    // the host key is known through the wrapper, nobody is asked anything.
    SFTPModel::Services& services = SFTPModel::services();
    services.checkHostKey = [](const SFTPServer&) { return HostKeyStatus{HostKeyStatus::Kind::known, {}}; };
    services.lookUpIdentity = [](const SFTPServer&) { return std::optional<RemoteIdentity>(); };
    services.readPassword = [](const QString&, QObject*, const auto& answer) { answer(std::nullopt); };
    services.writePassword = [](const QString&, const QString&, QObject*, const auto& answer) { answer(true); };
    services.removePassword = [](const QString&, QObject*, const auto& answer) { answer(true); };
    SFTPModel model;
    model.setServer(server);

    const std::string& common = clients->commonOptions;
    const std::string batch = scratch + "/batch";
    {
        QFile file(QString::fromStdString(batch));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write((QStringLiteral("cd ") + SFTPCommands::quoted(root) + QStringLiteral("\npwd\nls -la\n")).toUtf8());
    }
    const std::string peer = sftp + common + " -b " + batch + " -P " + std::to_string(server.port)
        + " -o BatchMode=yes -- " + SSHBenchServer::shellWord(server.destination()) + " >/dev/null";

    // The master connection is made before the first measurement.
    if (!openThroughModel(model, root, items)) {
        std::printf("the first listing failed: %s\n", model.error().value_or(QString()).toUtf8().constData());
        return 1;
    }
    std::vector<double> ours, peers;
    for (int round = 0; round < rounds; ++round) {
        BenchSupport::inTurn(
            round,
            [&] {
                ours.push_back(BenchSupport::timedMs([&] {
                    if (!openThroughModel(model, root, items))
                        std::exit((std::printf("the model gave another listing\n"), 1));
                }));
            },
            [&] {
                peers.push_back(BenchSupport::timedMs([&] {
                    if (!BenchSupport::succeeded(BenchSupport::run({"sh", "-c", peer})))
                        std::exit((std::printf("sftp -b failed\n"), 1));
                }));
            });
    }
    model.disconnect();
    SSHConnectionSharing::stopMaster(server);
    BenchSupport::run({"rm", "-rf", scratch});
    BenchSupport::printRatio("sftp-listing", BenchSupport::median(ours), BenchSupport::median(peers), "ms", 0);
    return 0;
}
