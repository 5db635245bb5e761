#pragma once
// A private session bus for the search benchmarks: a dbus-daemon of their
// own that starts the search service through its activation file, as the
// application starts it, and ends with the benchmark.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>

#include <csignal>
#include <string>
#include <sys/prctl.h>

namespace SearchBenchBus {

// Alive and not yet a zombie (its parent, the bus, is gone).
inline bool isRunning(uint pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The bus's address; empty when it did not start.
inline QString start(QProcess& daemon, const std::string& dir)
{
    const QString config = QString::fromStdString(dir + "/session.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>\n"
               "  <type>session</type>\n  <listen>unix:dir=" + QByteArray::fromStdString(dir) + "</listen>\n"
               "  <servicedir>" VOREL_BINARY_DIR "/dbus-1/services</servicedir>\n"
               "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n"
               "</busconfig>\n");
    file.close();
    daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }); // gone with us
    daemon.start(QStringLiteral("dbus-daemon"), {"--config-file=" + config, "--nofork", "--print-address=1"});
    if (!daemon.waitForStarted(10000))
        return {};
    while (!daemon.canReadLine() && daemon.waitForReadyRead(10000)) {
    }
    return QString::fromUtf8(daemon.readLine()).trimmed();
}

} // namespace SearchBenchBus
