#pragma once
// The secret access keys of saved object-store connections in the desktop's
// keyring (SecretStore): service "net.hollimark.vorelexplorer.objectstore",
// account the connection's identity. The calls block until the keyring
// answers; any failure reads as no secret or false. Main thread.

#include "core/remote/ObjectStoreConfig.h"

#include <QString>

#include <functional>
#include <optional>

namespace ObjectStoreKeychain {

inline const QString service = QStringLiteral("net.hollimark.vorelexplorer.objectstore");

// The keyring behind these calls; tests replace its members.
struct Backend {
    std::function<std::optional<QString>(const QString& account)> read;
    std::function<bool(const QString& account, const QString& secret)> write;
    std::function<bool(const QString& account)> remove;
};
Backend& backend();
void resetBackend();

// The identity text of the configuration (ObjectStoreRecents::identity).
QString account(const ObjectStoreConfig& config);
std::optional<QString> secret(const ObjectStoreConfig& config);
bool store(const QString& secret, const ObjectStoreConfig& config);
// Removes the item of the account; the result is not examined by callers.
void remove(const QString& account);

} // namespace ObjectStoreKeychain
