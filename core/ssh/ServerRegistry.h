#pragma once
// A process-wide dictionary from server key (SFTPServer::displayName) to a
// value, safe for any thread: the main thread writes it while command
// builders on worker threads read it. Every registry of the ssh layer (the
// "Connect Once" options, the held passwords) takes the one lock below.

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

std::mutex& sshRegistryMutex();

template <typename T>
class ServerRegistry {
public:
    std::optional<T> value(const QString& serverKey) const
    {
        std::lock_guard lock(sshRegistryMutex());
        const auto found = entries_.constFind(serverKey);
        if (found == entries_.constEnd())
            return std::nullopt;
        return *found;
    }

    void insert(const QString& serverKey, const T& value)
    {
        std::lock_guard lock(sshRegistryMutex());
        entries_.insert(serverKey, value);
    }

    void remove(const QString& serverKey)
    {
        std::lock_guard lock(sshRegistryMutex());
        entries_.remove(serverKey);
    }

private:
    QHash<QString, T> entries_;
};
