#pragma once
// Cutting a test server's connections while it keeps listening: every
// process below the server's own (the per-connection processes vsftpd,
// sshd and apache start) is killed, as when a session dies on the server's
// side. Only for servers the test run started itself.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <csignal>
#include <sys/types.h>

namespace ServerSessions {

// The parent of a process, from /proc/<pid>/stat; 0 when it is gone.
inline pid_t parentOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')'); // the command may hold blanks and brackets
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    return fields.size() > 1 ? pid_t(fields[1].toLongLong()) : 0;
}

// Every process below `server`, children before grandchildren.
inline QList<pid_t> below(pid_t server)
{
    QList<pid_t> all;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toLongLong(&number));
        if (number)
            all.append(pid);
    }
    QList<pid_t> found{server};
    for (qsizetype at = 0; at < found.size(); ++at)
        for (const pid_t pid : all)
            if (pid != server && !found.contains(pid) && parentOf(pid) == found[at])
                found.append(pid);
    found.removeFirst();
    return found;
}

// Kills every process below the server; how many there were.
inline qsizetype kill(pid_t server)
{
    const QList<pid_t> sessions = below(server);
    for (const pid_t pid : sessions)
        ::kill(pid, SIGKILL);
    return sessions.size();
}

// The process id a server's start script wrote to `file`.
inline pid_t pidIn(const QString& file)
{
    QFile read(file);
    if (!read.open(QIODevice::ReadOnly))
        return 0;
    return pid_t(read.readAll().trimmed().toLongLong());
}

} // namespace ServerSessions
