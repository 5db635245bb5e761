// vorel-searchd: the indexed search service. Started by the session bus on
// the first call to its name (D-Bus activation); ends when the bus goes away
// or on SIGTERM/SIGINT, saving the index cache first.

#include "BoundedWait.h"
#include "SearchBus.h"
#include "SearchEngine.h"

#include "core/platform/Digest.h"
#include "core/platform/ProcessSignals.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QSocketNotifier>

#include <chrono>
#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The longest the service waits for its cache to be saved when it ends.
constexpr std::chrono::seconds exitSaveWait{20};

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
    // A cache write past the file size limit fails that save, never the service.
    ProcessSignals::ignoreFileSizeLimit();
    Digest::keepLibraryStateUntilExit();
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
        // A disk that stopped answering must not keep the service (and its
        // bus name) alive: the cache is replaced in one step, so leaving in
        // the middle of a save keeps the previous one.
        const auto saved = BoundedWait::finishWithin(exitSaveWait, [&engine](BoundedWait::Done done) {
            engine.save(std::move(done));
        });
        if (!saved) {
            qWarning("vorel-searchd: the index cache was not saved in time; leaving without it");
            ::_exit(status);
        }
    }
    return status;
}
