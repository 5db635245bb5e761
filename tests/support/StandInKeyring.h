#pragma once
// A stand-in for the desktop's keyring: a D-Bus object of the test's own
// (`Service`, a QDBusVirtualObject answering for every path) serving as
// org.freedesktop.secrets on a private session bus. The bus lives as long as
// the process: libsecret's bus connection ends the process when the bus goes
// away under it.

#include "tests/support/PrivateBus.h"

#include <QDBusConnection>
#include <QString>

template <typename Service>
struct StandInKeyring {
    PrivateBus bus{{}, PrivateBus::Lifetime::process};
    Service service;
    bool serving = false;

    explicit StandInKeyring(const QString& connectionName)
    {
        if (bus.address().isEmpty())
            return;
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), connectionName);
        serving = connection.registerVirtualObject(QStringLiteral("/"), &service, QDBusConnection::SubPath)
               && connection.registerService(QStringLiteral("org.freedesktop.secrets"));
    }
};
