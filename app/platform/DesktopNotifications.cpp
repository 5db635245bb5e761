/*
 * Talks to the desktop's notification server over the session bus, in both directions. Outgoing,
 * notify makes an asynchronous Notify call whose reply, the notification's id, goes to the
 * caller's callback. Incoming, the constructor subscribes to two of the server's signals, and
 * their slots check the sender before passing them on as Qt signals. The id ties the directions
 * together: it links a later click or closing to its notification.
 */
#include "DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString desktopNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString desktopNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString desktopNotificationsInterface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

DesktopNotifications::DesktopNotifications(QObject* parent)
    : QObject(parent)
{
    // Connected for any sender and checked on arrival: a connection naming
    // the service misses signals until the bus has told who owns it.
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(QString(), desktopNotificationsPath, desktopNotificationsInterface, QStringLiteral("ActionInvoked"),
                this, SLOT(onActionInvoked(quint32, QString, QDBusMessage)));
    bus.connect(QString(), desktopNotificationsPath, desktopNotificationsInterface,
                QStringLiteral("NotificationClosed"), this, SLOT(onClosed(quint32, quint32, QDBusMessage)));
}

void DesktopNotifications::notify(const QString& title, const QString& body, bool clickable,
                                  std::function<void(quint32 id)> delivered)
{
    QDBusMessage call = QDBusMessage::createMethodCall(desktopNotificationsService, desktopNotificationsPath,
                                                       desktopNotificationsInterface, QStringLiteral("Notify"));
    // Actions travel as pairs of key and label, so one action takes two strings.
    const QStringList actions = clickable ? QStringList{defaultAction(), title} : QStringList{};
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("vorel-ruduzova")}};
    // The D-Bus signature fixes the order and the integer types: application name, id to replace
    // (0 for a new notification), icon, title, body, actions, hints and timeout, where -1 leaves
    // the expiry to the server.
    call << QStringLiteral("Vorel Ruduzova") << quint32(0) << QString() << title << body << actions << hints
         << qint32(-1);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [delivered = std::move(delivered)](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<quint32> reply = *finished;
                if (reply.isValid() && delivered)
                    delivered(reply.value());
            });
}

bool DesktopNotifications::fromServer(const QDBusMessage& message)
{
    // Signals carry the sender's unique bus name, so the well-known name is first resolved to its
    // current owner; this asks the bus and waits for the answer.
    const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && message.service() == bus->serviceOwner(desktopNotificationsService).value();
}

void DesktopNotifications::onActionInvoked(quint32 id, const QString& action, const QDBusMessage& message)
{
    if (fromServer(message))
        Q_EMIT actionInvoked(id, action);
}

void DesktopNotifications::onClosed(quint32 id, quint32 reason, const QDBusMessage& message)
{
    Q_UNUSED(reason);
    if (fromServer(message))
        Q_EMIT closed(id);
}
