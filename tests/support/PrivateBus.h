#pragma once
// A private session bus for one test: a dbus-daemon of its own, optionally
// able to start services from an activation folder, stopped at the end.

#include "TestHome.h"

#include <QFile>
#include <QProcess>
#include <QString>

#include <csignal>
#include <sys/prctl.h>

class PrivateBus {
public:
    // A bus kept for the whole process lives in a folder that the start of
    // the next case (TestHome::reset) leaves alone.
    enum class Lifetime { test, process };

    explicit PrivateBus(const QString& serviceFolder = {}, Lifetime lifetime = Lifetime::test)
    {
        const QString folder = lifetime == Lifetime::process ? TestHome::makeLastingFolder("bus")
                                                             : TestHome::makeScratchFolder("bus");
        const QString config = folder + "/session.conf";
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        QByteArray text =
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n  <type>session</type>\n  <keep_umask/>\n  <listen>unix:dir=" + QFile::encodeName(folder) + "</listen>\n";
        if (!serviceFolder.isEmpty())
            text += "  <servicedir>" + QFile::encodeName(serviceFolder) + "</servicedir>\n";
        text += "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
        file.write(text);
        file.close();
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({"--config-file=" + config, "--nofork", "--print-address=1"});
        daemon_.setProcessChannelMode(QProcess::SeparateChannels);
        // The bus ends with the test even when the test dies.
        daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        daemon_.start();
        if (!daemon_.waitForStarted(10000))
            return;
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }

    ~PrivateBus() { stop(); }

    // The address to connect to; empty when the daemon did not start.
    const QString& address() const { return address_; }

    // Ends the daemon: every connection to it is lost.
    void stop()
    {
        if (daemon_.state() == QProcess::NotRunning)
            return;
        daemon_.kill();
        daemon_.waitForFinished(10000);
    }

private:
    QProcess daemon_;
    QString address_;
};
