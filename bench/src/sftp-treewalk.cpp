// Lists a tree of VOREL_BENCH_TREEWALK_ITEMS items (default 20,000: 400
// folders of 49 files) on the loopback sshd test server, ours against the
// tools a user would run, alternating, for VOREL_BENCH_ROUNDS rounds (3),
// all over the same shared master connection:
// - RemoteTreeListing::find and RemoteTree::parse against `ssh ... find -printf`;
// - RemoteTreeListing::load against a shell loop of `sftp -b` with one
//   "ls -la" per folder.
// Needs the server's env file as its argument (bench/sftp-treewalk starts
// the server). ssh and sftp are wrapped so that they read nothing of the
// real home folder. Prints the find and the load RATIO lines, load last.
#include "BenchSupport.h"
#include "SSHBenchServer.h"

#include "core/ssh/RemoteTreeListing.h"
#include "core/ssh/SSHConnectionSharing.h"
#include "core/sync/RemoteTree.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>

#include <sys/stat.h>

using SSHBenchServer::shellWord;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto serverEnv = SSHBenchServer::serverEnvFromArguments(argc, argv, "sftp-treewalk");
    if (!serverEnv)
        return 1;
    const QHash<QString, QString>& env = *serverEnv;
    const long long items = BenchSupport::envNumber("VOREL_BENCH_TREEWALK_ITEMS", 20000);
    const int rounds = static_cast<int>(BenchSupport::envNumber("VOREL_BENCH_ROUNDS", 3));
    const long long folders = std::max(1LL, items / 50);
    const long long filesPerFolder = std::max(0LL, items / folders - 1);
    const std::string scratch = BenchSupport::makeScratch(BenchSupport::tempBase(), "vorel-bench-treewalk");
    if (scratch.empty())
        return 1;
    const std::string tree = scratch + "/tree";
    SSHBenchServer::makeFolderTree(tree, folders, filesPerFolder);
    std::printf("a tree of %lld folders with %lld files each in %s\n", folders, filesPerFolder, tree.c_str());

    const auto clients = SSHBenchServer::wrapClients(env, scratch);
    if (!clients)
        return 1;
    const SFTPServer& server = clients->server;
    const std::string& ssh = clients->ssh;
    const std::string& sftp = clients->sftp;
    const QString root = QString::fromStdString(tree);

    const std::string& common = clients->commonOptions;
    const std::string port = std::to_string(server.port);
    const std::string destination = shellWord(server.destination());
    const std::string peerFind = ssh + common + " -p " + port + " -o BatchMode=yes -- " + destination + " "
        + shellWord(RemoteTree::listCommand(root)) + " >/dev/null";
    const std::string batch = scratch + "/batch";
    const std::string peerLoop = "for d in " + shellWord(root) + " " + shellWord(root) + "/*/; do printf 'ls -la \"%s\"\\n' \"$d\" >"
        + batch + " && " + sftp + common + " -b " + batch + " -P " + port + " -o BatchMode=yes -- " + destination
        + " >/dev/null || exit 1; done";

    // The master connection is made before the first measurement.
    if (!RemoteTreeListing::find(server, root)) {
        std::printf("the first listing failed\n");
        return 1;
    }
    std::vector<double> oursFind, peerFinds, oursLoad, peerLoops;
    for (int round = 0; round < rounds; ++round) {
        BenchSupport::inTurn(
            round,
            [&] {
                oursFind.push_back(BenchSupport::timedMs([&] {
                    const auto found = RemoteTreeListing::find(server, root);
                    if (!found || RemoteTree::parse(*found).size() != folders * (filesPerFolder + 1))
                        std::exit((std::printf("find gave another tree\n"), 1));
                }));
            },
            [&] {
                peerFinds.push_back(BenchSupport::timedMs([&] {
                    if (!BenchSupport::succeeded(BenchSupport::run({"sh", "-c", peerFind})))
                        std::exit((std::printf("ssh find failed\n"), 1));
                }));
            });
        BenchSupport::inTurn(
            round,
            [&] {
                oursLoad.push_back(BenchSupport::timedMs([&] {
                    const auto loaded = RemoteTreeListing::load(server, root);
                    if (!loaded || loaded->size() != folders * (filesPerFolder + 1))
                        std::exit((std::printf("load gave another tree\n"), 1));
                }));
            },
            [&] {
                peerLoops.push_back(BenchSupport::timedMs([&] {
                    if (!BenchSupport::succeeded(BenchSupport::run({"sh", "-c", peerLoop})))
                        std::exit((std::printf("the sftp loop failed\n"), 1));
                }));
            });
    }
    SSHConnectionSharing::stopMaster(server);
    BenchSupport::run({"rm", "-rf", scratch});
    BenchSupport::printRatio("sftp-treewalk-find", BenchSupport::median(oursFind), BenchSupport::median(peerFinds),
                             "ms", 0);
    BenchSupport::printRatio("sftp-treewalk-load", BenchSupport::median(oursLoad), BenchSupport::median(peerLoops),
                             "ms", 0);
    return 0;
}
