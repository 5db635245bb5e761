#pragma once
// Reaching the test servers of tests/servers/: CTest starts each server a test
// folder lists in its servers.txt once per run and the server writes its
// facts (port, user, key files ...) as KEY=VALUE lines to <state>/env.
// Header-only: the default state folder is the build tree's servers/ folder,
// which the test targets know; VOREL_SERVERS_DIR in the environment wins.

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QString>

#include <optional>

namespace TestServers {

inline QString serversDir()
{
    const QByteArray fromEnvironment = qgetenv("VOREL_SERVERS_DIR");
    if (!fromEnvironment.isEmpty())
        return QString::fromLocal8Bit(fromEnvironment);
#ifdef VOREL_SERVERS_DIR
    return QStringLiteral(VOREL_SERVERS_DIR);
#else
    return {};
#endif
}

// The folder a server runs from (config, keys, data, its env file).
inline QString stateDir(const QString& name)
{
    return serversDir() + u'/' + name;
}

// Every KEY=VALUE line of the server's env file; empty when it is not running.
inline QHash<QString, QString> values(const QString& name)
{
    QHash<QString, QString> out;
    QFile file(stateDir(name) + QStringLiteral("/env"));
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        out.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return out;
}

inline std::optional<QString> value(const QString& name, const QString& key)
{
    const QHash<QString, QString> all = values(name);
    const auto found = all.constFind(key);
    if (found == all.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace TestServers

// Skips the current test when the named server did not start (not installed,
// or the run was limited so that its fixture did not run).
#define VOREL_REQUIRE_SERVER(name)                                                               \
    do {                                                                                         \
        if (TestServers::values(QStringLiteral(name)).isEmpty())                                 \
            GTEST_SKIP() << "test server " name " is not running (see tests/servers/README.md)"; \
    } while (false)
