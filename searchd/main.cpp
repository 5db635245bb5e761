// vorel-searchd: the indexed search service. Started by the session bus on
// the first call to its name (D-Bus activation); ends when the bus goes away
// or on SIGTERM/SIGINT, saving the index cache first.

#include "SearchBus.h"
#include "SearchEngine.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QSocketNotifier>

#include <csignal>
#include <future>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

QDBusConnection busConnection()
{
    // Started by activation: the bus that started us is the one to serve.
    if (qEnvironmentVariableIsSet("DBUS_STARTER_ADDRESS"))
        return QDBusConnection::connectToBus(QDBusConnection::ActivationBus, QStringLiteral("vorel-searchd"));
    return QDBusConnection::sessionBus();
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vorel-searchd"));

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return 1;
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    QDBusConnection bus = busConnection();
    if (!bus.isConnected()) {
        qCritical("vorel-searchd: no session bus: %s", qPrintable(bus.lastError().message()));
        return 1;
    }
    SearchEngine engine;
    SearchBus service(engine);
    if (!service.publish(bus)) {
        qCritical("vorel-searchd: could not take the name %s: %s", SearchBus::ServiceName,
                  qPrintable(bus.lastError().message()));
        return 1;
    }
    bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"), QStringLiteral("org.freedesktop.DBus.Local"),
                QStringLiteral("Disconnected"), &app, SLOT(quit()));

    const int status = app.exec();
    if (engine.isSettled()) {
        std::promise<bool> saved;
        engine.save([&saved](bool ok) { saved.set_value(ok); });
        saved.get_future().wait();
    }
    return status;
}
