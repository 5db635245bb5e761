#pragma once
// The remote planning benchmarks' common run: a local folder of
// VOREL_BENCH_SYNC_FILES files (default 20,000: 400 folders of 50) and a
// folder on the loopback sshd test server that holds the same files with 1%
// changed, 1% missing and 1% extra; the planner under test against the dry
// run a user would make, `rsync -an --delete -e ssh`, alternating, for
// VOREL_BENCH_ROUNDS rounds (3), over the same shared master connection.
#include "BenchSupport.h"
#include "SSHBenchServer.h"

#include "core/ssh/RemoteTreeListing.h"
#include "core/ssh/SSHConnectionSharing.h"
#include "core/ssh/SSHOptions.h"
#include "core/ssh/SSHPrograms.h"
#include "core/sync/SyncTask.h"

#include <QUuid>

#include <functional>

#include <sys/stat.h>

// Plans with planItems (the number of items its plan holds, -1 when it failed)
// and prints the ratio line under name.
inline int runSyncRemotePlanBench(int argc, char** argv, const char* name, const char* scratchName,
                                   const std::function<long long(const SyncTask&)>& planItems)
{
    const auto serverEnv = SSHBenchServer::serverEnvFromArguments(argc, argv, name);
    if (!serverEnv)
        return 1;
    const QHash<QString, QString>& env = *serverEnv;
    const long long files = BenchSupport::envNumber("VOREL_BENCH_SYNC_FILES", 20000);
    const int rounds = static_cast<int>(BenchSupport::envNumber("VOREL_BENCH_ROUNDS", 3));
    const long long folders = std::max(1LL, files / 50);
    const long long perFolder = std::max(1LL, files / folders);
    const std::string scratch = BenchSupport::makeScratch(BenchSupport::tempBase(), scratchName);
    if (scratch.empty())
        return 1;
    const std::string local = scratch + "/local";
    const std::string remote = scratch + "/remote";
    ::mkdir(local.c_str(), 0755);
    ::mkdir(remote.c_str(), 0755);
    long long changes = 0;
    for (long long f = 0; f < folders; ++f) {
        const std::string name = "/folder " + std::to_string(f);
        ::mkdir((local + name).c_str(), 0755);
        ::mkdir((remote + name).c_str(), 0755);
        for (long long i = 0; i < perFolder; ++i) {
            const std::string file = name + "/file " + std::to_string(i);
            BenchSupport::makeSizedFile(local + file, 100);
            switch (i % 100) {
            case 0: // missing on the server
                ++changes;
                break;
            case 1: // changed on the server
                BenchSupport::makeSizedFile(remote + file, 200);
                ++changes;
                break;
            case 2: // and an extra one there
                BenchSupport::makeSizedFile(remote + file, 100);
                BenchSupport::makeSizedFile(remote + file + " extra", 100);
                ++changes;
                break;
            default:
                BenchSupport::makeSizedFile(remote + file, 100);
            }
        }
    }
    // Equal files carry equal dates, as after an earlier run.
    if (!BenchSupport::succeeded(BenchSupport::run({"touch", "-d", "2024-01-02 03:04:05", "-h", "--no-create", "--",
                                                    local, remote}))
        || !BenchSupport::succeeded(BenchSupport::run(
            {"sh", "-c", "find " + SSHBenchServer::shellWord(QString::fromStdString(scratch))
                             + " -mindepth 2 -exec touch -h -d '2024-01-02 03:04:05' {} +"}))) {
        std::printf("could not date the files\n");
        return 1;
    }
    std::printf("%lld files in %lld folders, %lld differences, in %s\n", folders * perFolder, folders, changes,
                scratch.c_str());

    const std::string options = SSHBenchServer::clientOptions(env);
    const std::string ssh = scratch + "/ssh";
    if (!SSHBenchServer::writeWrapper(ssh, "/usr/bin/ssh", options)) {
        std::printf("could not write the ssh wrapper\n");
        return 1;
    }
    SSHPrograms::ssh = QString::fromStdString(ssh);
    const SFTPServer server = SSHBenchServer::serverOf(env);
    SyncTask task;
    task.id = QUuid::createUuid();
    task.name = QStringLiteral("Bench");
    task.sourcePath = QString::fromStdString(local);
    task.targetPath = QString::fromStdString(remote);
    task.extras = SyncTask::Extras::remove;
    task.remoteServer = server;

    std::string common;
    for (const QString& option : SSHOptions::common(server))
        common += " " + option.toStdString();
    const std::string remoteShell = ssh + common + " -p " + std::to_string(server.port) + " -o BatchMode=yes";
    const std::string destination = server.destination().toStdString() + ":" + remote + "/";
    const std::vector<std::string> peer{"rsync", "-an", "--delete", "--itemize-changes", "-e", remoteShell,
                                        local + "/", destination};

    // The master connection is made before the first measurement.
    if (!RemoteTreeListing::find(server, task.targetPath)) {
        std::printf("the first listing failed\n");
        return 1;
    }
    // Each difference is one item: an add, an update or a removal.
    const long long expectedItems = changes;
    std::vector<double> ours, peers;
    for (int round = 0; round < rounds; ++round) {
        BenchSupport::inTurn(
            round,
            [&] {
                ours.push_back(BenchSupport::timedMs([&] {
                    const long long items = planItems(task);
                    if (items != expectedItems)
                        std::exit((std::printf("the plan has %lld items, not %lld\n", items, expectedItems), 1));
                }));
            },
            [&] {
                peers.push_back(BenchSupport::timedMs([&] {
                    if (!BenchSupport::succeeded(BenchSupport::run(peer, BenchSupport::Output::stdoutHidden)))
                        std::exit((std::printf("rsync failed\n"), 1));
                }));
            });
    }
    SSHConnectionSharing::stopMaster(server);
    BenchSupport::run({"rm", "-rf", scratch});
    BenchSupport::printRatio(name, BenchSupport::median(ours), BenchSupport::median(peers), "ms", 0);
    return 0;
}
