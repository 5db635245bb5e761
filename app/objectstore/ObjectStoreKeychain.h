#pragma once
// The secret access keys of saved object-store connections in the desktop's
// keyring (SecretStore): service "net.hollimark.vorelexplorer.objectstore",
// account the connection's identity. Nothing waits for the keyring: the
// answer of a read, a write or a removal comes later. Any failure reads as no
// secret or false. Main thread.

#include "core/remote/ObjectStoreConfig.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace ObjectStoreKeychain {

inline const QString service = QStringLiteral("net.hollimark.vorelexplorer.objectstore");

// The keyring behind these calls; tests replace its members.
struct Backend {
    // Read and write answer later (or at once), unless `receiver` is gone
    // first; the write keeps the secret also then.
    std::function<void(const QString& account, QObject* receiver,
                       std::function<void(const std::optional<QString>&)> answer)>
        read;
    std::function<void(const QString& account, const QString& secret, QObject* receiver,
                       std::function<void(bool saved)> done)>
        write;
    std::function<void(const QString& account, QObject* receiver, std::function<void(bool removed)> done)> remove;
};
Backend& backend();
void resetBackend();

// The identity text of the configuration (ObjectStoreRecents::identity).
QString account(const ObjectStoreConfig& config);
void secret(const ObjectStoreConfig& config, QObject* receiver,
            std::function<void(const std::optional<QString>&)> answer);
// Keeps the secret; `done` hears whether the keyring did (as Backend::write).
void store(const QString& secret, const ObjectStoreConfig& config, QObject* receiver,
           std::function<void(bool saved)> done);
// Removes the item of the account; `done` hears whether none is left (as
// Backend::write answers).
void remove(const QString& account, QObject* receiver, std::function<void(bool removed)> done);

} // namespace ObjectStoreKeychain
