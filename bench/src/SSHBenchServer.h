#pragma once
// The loopback sshd test server as the ssh benchmarks reach it: its env
// file, ssh and sftp wrappers that read nothing of the real home folder, and
// shell quoting for the peers' command lines.

#include "BenchSupport.h"
#include "ServerEnv.h"

#include "core/remote/SFTPServer.h"
#include "core/ssh/SSHOptions.h"
#include "core/ssh/SSHPrograms.h"

#include <QFile>
#include <QHash>
#include <QString>

#include <cstdio>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace SSHBenchServer {

// A script that runs `real` with the client options of the test server first.
inline bool writeWrapper(const std::string& path, const std::string& real, const std::string& options)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QByteArray::fromStdString("#!/bin/sh\nexec " + real + " " + options + " \"$@\"\n"));
    file.close();
    return ::chmod(path.c_str(), 0755) == 0;
}

inline std::string shellWord(const QString& text)
{
    QString quoted = text;
    quoted.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
    // Appended, not added up: g++ 12 takes "'" + text for an overlapping copy (-Wrestrict).
    std::string word(1, '\'');
    word += quoted.toStdString();
    word += '\'';
    return word;
}

// "-F none", the server's key and known hosts: the client options of the test server.
inline std::string clientOptions(const QHash<QString, QString>& env)
{
    return "-F none -i " + shellWord(env.value(QStringLiteral("VOREL_SSHD_KEY")))
        + " -o IdentitiesOnly=yes -o IdentityAgent=none -o "
        + shellWord(QStringLiteral("UserKnownHostsFile=") + env.value(QStringLiteral("VOREL_SSHD_KNOWN_HOSTS")))
        + " -o GlobalKnownHostsFile=/dev/null -o StrictHostKeyChecking=yes -o LogLevel=ERROR";
}

// The env file of the running server, named as the program's one argument;
// nothing, after saying why, without the argument or without the server.
inline std::optional<QHash<QString, QString>> serverEnvFromArguments(int argc, char** argv, const char* program)
{
    if (argc < 2) {
        std::printf("usage: %s SERVER_ENV_FILE\n", program);
        return std::nullopt;
    }
    QHash<QString, QString> env = ServerEnv::read(QString::fromLocal8Bit(argv[1]));
    if (env.value(QStringLiteral("VOREL_SSHD_PORT")).isEmpty()) {
        std::printf("the sshd test server is not running\n");
        return std::nullopt;
    }
    return env;
}

// The server the env file names, with no start folder.
inline SFTPServer serverOf(const QHash<QString, QString>& env)
{
    return SFTPServer{env.value(QStringLiteral("VOREL_SSHD_HOST")), env.value(QStringLiteral("VOREL_SSHD_USER")),
                      env.value(QStringLiteral("VOREL_SSHD_PORT")).toInt(), QString()};
}

// What a benchmark needs to reach the server with ssh and sftp.
struct Clients {
    SFTPServer server;
    std::string ssh;  // the wrapped clients, which the code measured runs too (SSHPrograms)
    std::string sftp;
    std::string commonOptions; // the server's common ssh options (SSHOptions::common), each a shell word after a space
};

// Writes the ssh and sftp wrappers into `scratch` and has the code measured
// run them; nothing, after saying why, when they cannot be written.
inline std::optional<Clients> wrapClients(const QHash<QString, QString>& env, const std::string& scratch)
{
    Clients clients{serverOf(env), scratch + "/ssh", scratch + "/sftp", {}};
    const std::string options = clientOptions(env);
    if (!writeWrapper(clients.ssh, "/usr/bin/ssh", options) || !writeWrapper(clients.sftp, "/usr/bin/sftp", options)) {
        std::printf("could not write the ssh wrappers\n");
        return std::nullopt;
    }
    SSHPrograms::ssh = QString::fromStdString(clients.ssh);
    SSHPrograms::sftp = QString::fromStdString(clients.sftp);
    for (const QString& option : SSHOptions::common(clients.server)) {
        clients.commonOptions += ' ';
        clients.commonOptions += shellWord(option);
    }
    return clients;
}

// The tree the SFTP tree benchmarks walk: `folders` folders of
// `filesPerFolder` files of 100 bytes below the new folder `tree`.
inline void makeFolderTree(const std::string& tree, long long folders, long long filesPerFolder)
{
    ::mkdir(tree.c_str(), 0755);
    for (long long f = 0; f < folders; ++f) {
        const std::string folder = tree + "/folder " + std::to_string(f);
        ::mkdir(folder.c_str(), 0755);
        for (long long i = 0; i < filesPerFolder; ++i)
            BenchSupport::makeSizedFile(folder + "/file " + std::to_string(i), 100);
    }
}

} // namespace SSHBenchServer
