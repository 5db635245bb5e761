#pragma once
// The env file a test server's start script writes (tests/servers/*/start):
// one NAME=value a line, read as the benchmarks reach the server.

#include <QFile>
#include <QHash>
#include <QString>

namespace ServerEnv {

// The values of the file; empty when it cannot be read.
inline QHash<QString, QString> read(const QString& path)
{
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            values.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return values;
}

} // namespace ServerEnv
