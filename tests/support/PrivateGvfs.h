#pragma once
// A private session bus whose gvfs mounts below XDG_RUNTIME_DIR in the test
// folder, for tests that mount network shares through gvfs. Header-only.

#include <QFile>
#include <QProcess>
#include <QString>

#include <gio/gio.h>

// GIO reads the bus address when it first connects, so this runs
// before anything in the test touches GIO.
class PrivateGvfs {
public:
    PrivateGvfs()
    {
        if (!QFile::exists(QStringLiteral("/usr/libexec/gvfsd")) || !QFile::exists(QStringLiteral("/usr/libexec/gvfsd-dav"))
            || !QFile::exists(QStringLiteral("/usr/libexec/gvfsd-fuse"))) {
            reason_ = "gvfs, gvfs-backends or gvfs-fuse is missing (scripts/setup installs them)";
            return;
        }
        if (!QFile::exists(QStringLiteral("/dev/fuse"))) {
            reason_ = "no /dev/fuse here: gvfs cannot give its mounts local folders";
            return;
        }
        runtime_ = qEnvironmentVariable("XDG_RUNTIME_DIR"); // the test's own (TestHome)
        // The test home keeps GIO local; this test and its bus want gvfs.
        qunsetenv("GIO_USE_VFS");
        qunsetenv("GIO_USE_VOLUME_MONITOR");
        bus_.setProgram(QStringLiteral("dbus-daemon"));
        bus_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                           QStringLiteral("--address=unix:path=") + runtime_ + QStringLiteral("/bus")});
        bus_.start();
        if (!bus_.waitForStarted() || !bus_.waitForReadyRead(10000)) {
            reason_ = "dbus-daemon did not start";
            return;
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus_.readLine().trimmed());
        ready_ = true;
    }
    ~PrivateGvfs()
    {
        if (bus_.state() == QProcess::NotRunning)
            return;
        // GLib ends a process whose session bus connection closes (it raises
        // SIGTERM) unless told otherwise: this bus goes before the process.
        if (GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(connection, FALSE);
            g_object_unref(connection);
        }
        bus_.terminate();
        bus_.waitForFinished(5000);
        // gvfsd-fuse leaves when its bus goes; make sure the folder is free.
        QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), runtime_ + QStringLiteral("/gvfs")});
    }
    bool ready() const { return ready_; }
    const char* reason() const { return reason_; }
    const QString& runtime() const { return runtime_; }

private:
    QProcess bus_;
    QString runtime_;
    bool ready_ = false;
    const char* reason_ = "";
};

