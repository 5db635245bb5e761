#pragma once
// Whether a process has ended, for tests that check nothing is left running.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/types.h>

// True once the process is gone (a zombie nobody reaps counts as gone).
inline bool processGone(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.size() > close + 2 && line[close + 2] == 'Z';
}
