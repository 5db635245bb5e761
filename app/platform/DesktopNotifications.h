#pragma once
// The desktop's notification server (org.freedesktop.Notifications on the
// session bus). `notify` sends one notification and never waits: the
// server's id for it comes back through the callback on a later turn (not at
// all when no server answers). A click on a notification that offered the
// action "default" comes out as actionInvoked; closed notifications as
// closed. Main thread only.

#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <functional>

class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifications(QObject* parent = nullptr);

    // The action a click on the notification's body invokes.
    static QString defaultAction() { return QStringLiteral("default"); }

    // Title and body are plain text; `clickable` offers the action "default".
    void notify(const QString& title, const QString& body, bool clickable,
                std::function<void(quint32 id)> delivered = {});

Q_SIGNALS:
    void actionInvoked(quint32 id, const QString& action);
    void closed(quint32 id);

private:
    // Only the server's own signals count.
    static bool fromServer(const QDBusMessage& message);

private Q_SLOTS:
    void onActionInvoked(quint32 id, const QString& action, const QDBusMessage& message);
    void onClosed(quint32 id, quint32 reason, const QDBusMessage& message);
};
