#pragma once
// The secret access keys of saved object-store connections in the desktop's
// keyring (SecretStore): service "net.hollimark.vorelexplorer.objectstore",
// account the connection's identity. A read never waits for the keyring
// (its answer comes later); writes and removals block until it answers. Any
// failure reads as no secret or false. Main thread.

#include "core/remote/ObjectStoreConfig.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace ObjectStoreKeychain {

inline const QString service = QStringLiteral("net.hollimark.vorelexplorer.objectstore");

// The keyring behind these calls; tests replace its members.
struct Backend {
    // Answers later (or at once), unless `receiver` is gone first.
    std::function<void(const QString& account, QObject* receiver,
                       std::function<void(const std::optional<QString>&)> answer)>
        read;
    std::function<bool(const QString& account, const QString& secret)> write;
    std::function<bool(const QString& account)> remove;
};
Backend& backend();
void resetBackend();

// The identity text of the configuration (ObjectStoreRecents::identity).
QString account(const ObjectStoreConfig& config);
void secret(const ObjectStoreConfig& config, QObject* receiver,
            std::function<void(const std::optional<QString>&)> answer);
bool store(const QString& secret, const ObjectStoreConfig& config);
// Removes the item of the account; the result is not examined by callers.
void remove(const QString& account);

} // namespace ObjectStoreKeychain
