// A recursive permission change of a tree of VOREL_BENCH_PERMISSIONS_ITEMS
// items (default 20,000: 400 folders of 49 files) on the loopback sshd test
// server, as the SFTP pane makes it where the server runs a shell: the walk
// of the tree (SFTPTreeWalk, one sftp run per depth level) and the steps
// from inside the chosen folder (SSHFolderSteps), against `ssh ... chmod -R`
// over the same master connection, alternating, for VOREL_BENCH_ROUNDS
// rounds (3). Each round sets another mode. Needs the server's env file as
// its argument (bench/sftp-permissions starts the server). Prints the
// steps' RATIO line, then the whole change's, last.
#include "BenchSupport.h"
#include "SSHBenchServer.h"

#include "core/ssh/SFTPTreeWalk.h"
#include "core/ssh/SSHConnectionSharing.h"
#include "core/ssh/SSHFolderSteps.h"

#include <QCoreApplication>
#include <QHash>

#include <sys/stat.h>

using SSHBenchServer::shellWord;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto serverEnv = SSHBenchServer::serverEnvFromArguments(argc, argv, "sftp-permissions");
    if (!serverEnv)
        return 1;
    const QHash<QString, QString>& env = *serverEnv;
    const long long items = BenchSupport::envNumber("VOREL_BENCH_PERMISSIONS_ITEMS", 20000);
    const int rounds = static_cast<int>(BenchSupport::envNumber("VOREL_BENCH_ROUNDS", 3));
    const long long folders = std::max(1LL, items / 50);
    const long long filesPerFolder = std::max(0LL, items / folders - 1);
    const std::string scratch = BenchSupport::makeScratch(BenchSupport::tempBase(), "vorel-bench-permissions");
    if (scratch.empty())
        return 1;
    const std::string tree = scratch + "/tree";
    SSHBenchServer::makeFolderTree(tree, folders, filesPerFolder);
    const long long changed = folders * (filesPerFolder + 1) + 1; // and the tree itself
    std::printf("a tree of %lld folders with %lld files each in %s\n", folders, filesPerFolder, tree.c_str());

    const auto clients = SSHBenchServer::wrapClients(env, scratch);
    if (!clients)
        return 1;
    const SFTPServer& server = clients->server;
    const std::string& ssh = clients->ssh;
    const QString top = QString::fromStdString(scratch);

    const std::string& common = clients->commonOptions;
    const std::string peerStart = ssh + common + " -p " + std::to_string(server.port) + " -o BatchMode=yes -- "
        + shellWord(server.destination()) + " ";
    const auto modeOf = [](long long turn) { return turn % 2 ? 0750 : 0755; };
    long long turn = 0;
    const auto steps = [&](int mode) {
        const auto ran = SSHFolderSteps::run(
            server, top,
            SSHFolderSteps::permissionSteps({QStringLiteral("tree")}, {}, mode, std::nullopt, PermissionRecursion::all));
        if (!ran || !*ran || (*ran)->counted != changed)
            std::exit((std::printf("the change over the server's shell failed\n"), 1));
    };
    const auto chmodR = [&](int mode) {
        const std::string remote = "chmod -R " + QString::number(mode, 8).toStdString() + " "
            + shellWord(QString::fromStdString(tree));
        const std::string command = peerStart + shellWord(QString::fromStdString(remote));
        if (!BenchSupport::succeeded(BenchSupport::run({"sh", "-c", command})))
            std::exit((std::printf("ssh chmod -R failed\n"), 1));
    };

    // The master connection is made before the first measurement.
    steps(0755);
    std::vector<double> oursSteps, peerSteps, oursWhole, peerWhole;
    for (int round = 0; round < rounds; ++round) {
        BenchSupport::inTurn(
            round, [&] { oursSteps.push_back(BenchSupport::timedMs([&] { steps(modeOf(++turn)); })); },
            [&] { peerSteps.push_back(BenchSupport::timedMs([&] { chmodR(modeOf(++turn)); })); });
        BenchSupport::inTurn(
            round,
            [&] {
                oursWhole.push_back(BenchSupport::timedMs([&] {
                    const auto walked = SFTPTreeWalk::list({QString::fromStdString(tree)}, server);
                    if (!walked || walked->files.size() + walked->folders.size() != changed - 1)
                        std::exit((std::printf("the walk gave another tree\n"), 1));
                    steps(modeOf(++turn));
                }));
            },
            [&] { peerWhole.push_back(BenchSupport::timedMs([&] { chmodR(modeOf(++turn)); })); });
    }
    SSHConnectionSharing::stopMaster(server);
    BenchSupport::run({"rm", "-rf", scratch});
    BenchSupport::printRatio("sftp-permissions-steps", BenchSupport::median(oursSteps), BenchSupport::median(peerSteps),
                             "ms", 0);
    BenchSupport::printRatio("sftp-permissions", BenchSupport::median(oursWhole), BenchSupport::median(peerWhole), "ms",
                             0);
    return 0;
}
