/*
 * Runs the mock daemon as a child process and talks to it over the session bus with blocking
 * calls. The constructor returns once the daemon owns its bus name or a wait has run out, so
 * isRunning() should be checked before anything else. Code under test sends its notifications to
 * that name as usual; calls() then fetches the recorded log, while invoke() and close() make the
 * daemon emit the signals a real server would send.
 */
#pragma once
// A notification server for tests: python3-dbusmock's notification daemon on
// the session bus the test process uses (start a PrivateBus first). Reads
// back the Notify calls it received and plays a click on a notification.

#include "tests/support/WaitUntil.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

class MockNotificationServer {
public:
    // One Notify call: the arguments as sent.
    struct Call {
        QString appName;
        QString title;
        QString body;
        QStringList actions;
    };

    MockNotificationServer()
    {
        process_.setProgram(QStringLiteral("/usr/bin/python3"));
        process_.setArguments({QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                               QStringLiteral("notification_daemon")});
        // Runs in the child before python3 starts: the kernel then kills the server even if the
        // test process dies without reaching the destructor.
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process_.start();
        if (!process_.waitForStarted(10000))
            return;
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        // A started process is not yet a reachable service, so this polls until the name has an
        // owner on the bus.
        running_ = bus && QTest::qWaitFor([&] { return bus->isServiceRegistered(serviceName()).value(); }, vorelWaitMilliseconds(20000));
    }

    ~MockNotificationServer()
    {
        process_.kill();
        process_.waitForFinished(10000);
    }

    bool isRunning() const { return running_; }
    static QString serviceName() { return QStringLiteral("org.freedesktop.Notifications"); }

    QList<Call> calls() const
    {
        QDBusMessage ask = mockCall(QStringLiteral("GetMethodCalls"));
        ask << QStringLiteral("Notify");
        const QDBusMessage reply = QDBusConnection::sessionBus().call(ask);
        QList<Call> calls;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return calls;
        // Must stay const: QDBusArgument's const overloads read a message, while the non-const
        // beginStructure() writes one. Each entry is a structure of a timestamp and an array of
        // variants, and every begin needs its matching end before the next entry can be read.
        const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            list.beginStructure();
            quint64 time = 0;
            list >> time;
            QVariantList args;
            list.beginArray();
            while (!list.atEnd()) {
                QDBusVariant value;
                list >> value;
                args.append(value.variant());
            }
            list.endArray();
            list.endStructure();
            // Notify's arguments 1 and 2, the replaced id and the icon, are skipped. Index 5 is
            // the highest one read, hence the minimum of six.
            if (args.size() >= 6)
                calls.append(Call{args[0].toString(), args[3].toString(), args[4].toString(), stringList(args[5])});
        }
        list.endArray();
        return calls;
    }

    // Waits until the server has received `count` notifications.
    bool waitForCalls(qsizetype count) const
    {
        // Counts from the server's start, so after one earlier notification a test waits for 2 to
        // see the next.
        return QTest::qWaitFor([&] { return calls().size() >= count; }, vorelWaitMilliseconds(10000));
    }

    // The user clicks the notification (the server's ids count from 1).
    void invoke(quint32 id, const QString& action) const
    {
        QDBusMessage emit = mockCall(QStringLiteral("EmitSignal"));
        // The signature "us" needs an unsigned 32-bit id, which fromValue keeps as such in the
        // variant.
        emit << serviceName() << QStringLiteral("ActionInvoked") << QStringLiteral("us")
             << QVariant::fromValue(QVariantList{QVariant::fromValue(id), action});
        QDBusConnection::sessionBus().call(emit);
    }

    // The server announces that a notification closed.
    void close(quint32 id) const
    {
        QDBusMessage emit = mockCall(QStringLiteral("EmitSignal"));
        // The second number is the signal's reason argument.
        emit << serviceName() << QStringLiteral("NotificationClosed") << QStringLiteral("uu")
             << QVariant::fromValue(QVariantList{QVariant::fromValue(id), QVariant::fromValue(quint32(3))});
        QDBusConnection::sessionBus().call(emit);
    }

private:
    static QDBusMessage mockCall(const QString& method)
    {
        // The mock's control interface sits on the same object as the notification interface, so
        // only the interface name differs.
        return QDBusMessage::createMethodCall(serviceName(), QStringLiteral("/org/freedesktop/Notifications"),
                                              QStringLiteral("org.freedesktop.DBus.Mock"), method);
    }

    static QStringList stringList(const QVariant& value)
    {
        // An array inside a variant may arrive still marshalled or already converted to a list;
        // both forms are accepted.
        if (value.canConvert<QDBusArgument>()) {
            QStringList strings;
            value.value<QDBusArgument>() >> strings;
            return strings;
        }
        return value.toStringList();
    }

    QProcess process_;
    bool running_ = false;
};
