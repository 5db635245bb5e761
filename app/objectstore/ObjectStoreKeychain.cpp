/*
 * Passes reads, writes and removals of secret keys to a replaceable set of callbacks, which by
 * default forward to SecretStore. secret and store derive the account from a configuration, while
 * remove takes the account text itself. Results arrive through callbacks, and a Backend member
 * left empty is answered at once with no secret or false.
 */
#include "ObjectStoreKeychain.h"

#include "ObjectStoreRecents.h"

#include "core/platform/SecretStore.h"

namespace ObjectStoreKeychain {

namespace {

Backend standardKeychainBackend()
{
    Backend keyring;
    keyring.read = [](const QString& account, QObject* receiver,
                      std::function<void(const std::optional<QString>&)> answer) {
        SecretStore::readAsync(service, account, receiver, std::move(answer));
    };
    keyring.write = [](const QString& account, const QString& secret, QObject* receiver,
                       std::function<void(bool)> done) {
        SecretStore::writeAsync(service, account, secret, receiver, std::move(done));
    };
    keyring.remove = [](const QString& account, QObject* receiver, std::function<void(bool)> done) {
        SecretStore::removeAsync(service, account, receiver, std::move(done));
    };
    return keyring;
}

} // namespace

// Returns a reference to the single shared instance, built on first use, so assigning to a member
// changes what later calls do.
Backend& backend()
{
    static Backend keyring = standardKeychainBackend();
    return keyring;
}

void resetBackend()
{
    backend() = standardKeychainBackend();
}

QString account(const ObjectStoreConfig& config)
{
    // Changing the identity's format would leave secrets stored under the old text unfound.
    return ObjectStoreRecents::identity(config);
}

void secret(const ObjectStoreConfig& config, QObject* receiver,
            std::function<void(const std::optional<QString>&)> answer)
{
    // `answer` must be callable: unlike `done` in store and remove, it is called here without a
    // check.
    if (backend().read)
        backend().read(account(config), receiver, std::move(answer));
    else
        answer(std::nullopt);
}

void store(const QString& secret, const ObjectStoreConfig& config, QObject* receiver,
           std::function<void(bool saved)> done)
{
    if (backend().write)
        backend().write(account(config), secret, receiver, std::move(done));
    else if (done)
        done(false);
}

void remove(const QString& account, QObject* receiver, std::function<void(bool removed)> done)
{
    if (backend().remove)
        backend().remove(account, receiver, std::move(done));
    else if (done)
        done(false);
}

} // namespace ObjectStoreKeychain
