/*
 * Carries method calls to the search service over a bus connection of its own and turns two kinds
 * of loss into callbacks. A change of the service name's owner runs interrupted and leaves the
 * object usable. The bus's Disconnected signal, or a failed call that finds the bus down, leads to
 * onDisconnected(), which runs invalidated once and makes isValid() false for good.
 */
#include "SearchBusConnection.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QUuid>

namespace {
constexpr const char* ObjectPath = "/net/hollimark/vorelexplorer/search";
constexpr const char* InterfaceName = "net.hollimark.vorelexplorer.search";

QDBusConnection connectTo(const QString& address, const QString& name)
{
    if (address.isEmpty())
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    return QDBusConnection::connectToBus(address, name);
}

// The bus connection's own signal that it was lost.
QString localPath() { return QStringLiteral("/org/freedesktop/DBus/Local"); }
QString localInterface() { return QStringLiteral("org.freedesktop.DBus.Local"); }
QString disconnected() { return QStringLiteral("Disconnected"); }

int milliseconds(std::chrono::milliseconds timeout)
{
    // Qt takes the time-out as an int, so a longer one is capped: 3000000000 ms becomes 2147483647
    // instead of wrapping round.
    return int(std::min<std::chrono::milliseconds::rep>(timeout.count(), INT_MAX));
}
} // namespace

// The random part of the name gives each object its own connection, since Qt shares connections of
// equal name. connectionName_ must stay declared before bus_, whose initializer uses it.
SearchBusConnection::SearchBusConnection(const QString& busAddress, const QString& serviceName, Handlers handlers)
    : connectionName_(QStringLiteral("vorel-search-client-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      serviceName_(serviceName), bus_(connectTo(busAddress, connectionName_)), handlers_(std::move(handlers))
{
    if (!bus_.isConnected())
        return;
    // The process that owned the name is gone, whether or not another has
    // already taken the name over: either way the index must be opened again.
    watcher_ = new QDBusServiceWatcher(serviceName_, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& oldOwner, const QString&) {
                // An empty old owner means the service has just appeared, which interrupts
                // nothing. A change from ":1.42" to ":1.57", or to no owner, is reported.
                if (!oldOwner.isEmpty() && !invalidated_ && handlers_.interrupted)
                    handlers_.interrupted();
            });
    bus_.connect(QString(), localPath(), localInterface(), disconnected(), this, SLOT(onDisconnected()));
}

SearchBusConnection::~SearchBusConnection()
{
    // The watcher holds a copy of the connection, so it goes before the connection is closed
    // rather than with the child objects after this body.
    delete watcher_;
    // The bus's own thread forgets this receiver now, while it is alive: left
    // to the closing connection, it would be reached there after it is gone.
    if (bus_.isConnected())
        bus_.disconnect(QString(), localPath(), localInterface(), disconnected(), this, SLOT(onDisconnected()));
    QDBusConnection::disconnectFromBus(connectionName_);
}

bool SearchBusConnection::isValid() const
{
    // Both are needed: the bus can be down already while its Disconnected signal is still on the
    // way.
    return bus_.isConnected() && !invalidated_;
}

void SearchBusConnection::onDisconnected()
{
    if (invalidated_)
        return;
    // Set before the handler runs, so a second report, even one arriving from inside the handler,
    // stops at the check above.
    invalidated_ = true;
    if (handlers_.invalidated)
        handlers_.invalidated();
}

QDBusMessage SearchBusConnection::message(const QString& method, const QVariantList& arguments) const
{
    QDBusMessage m = QDBusMessage::createMethodCall(serviceName_, QString::fromLatin1(ObjectPath),
                                                    QString::fromLatin1(InterfaceName), method);
    m.setArguments(arguments);
    return m;
}

void SearchBusConnection::call(const QString& method, const QVariantList& arguments, std::chrono::milliseconds timeout,
                               std::function<void(const QDBusMessage&)> reply,
                               std::function<void(const QString&, const QString&)> error)
{
    const QDBusPendingCall pending = bus_.asyncCall(message(method, arguments), milliseconds(timeout));
    // As a child of this object the watcher dies with it, and a call still pending then runs
    // neither callback.
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, reply = std::move(reply), error = std::move(error)] {
                // Deferred, because the watcher is still emitting the signal that brought us here.
                watcher->deleteLater();
                const QDBusMessage answer = watcher->reply();
                if (answer.type() == QDBusMessage::ReplyMessage) {
                    reply(answer);
                    return;
                }
                error(answer.errorName(), answer.errorMessage().isEmpty() ? answer.errorName() : answer.errorMessage());
                // The caller hears of its failed call first, then the loss is reported, unless the
                // bus's own signal has done so already.
                if (!bus_.isConnected())
                    onDisconnected();
            });
}

void SearchBusConnection::send(const QString& method, const QVariantList& arguments)
{
    bus_.send(message(method, arguments));
}

bool SearchBusConnection::callBlocking(const QString& method, const QVariantList& arguments,
                                       std::chrono::milliseconds timeout)
{
    // Waits without running an event loop, so no timer or slot of the calling thread runs
    // meanwhile. An error reply and a time-out both give false.
    const QDBusMessage answer = bus_.call(message(method, arguments), QDBus::Block, milliseconds(timeout));
    return answer.type() == QDBusMessage::ReplyMessage;
}

bool SearchBusConnection::isServiceRegistered() const
{
    const QDBusConnectionInterface* bus = bus_.interface();
    // The interface is null when the bus is not connected, and a failed query yields false, so
    // false can also mean that the bus could not be asked.
    return bus && bus->isServiceRegistered(serviceName_).value();
}

QString SearchBusConnection::connectionError() const
{
    return isValid() ? QString() : bus_.lastError().message();
}
