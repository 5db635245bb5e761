#pragma once
// Passwords in the desktop's keyring (the Secret Service, through QtKeychain
// over libsecret), one item per service and account. Never falls back to a
// plain file. Secrets never reach a log, an error text or a file of ours.
//
// The keyring's jobs run one at a time, in call order, on a worker thread
// "vorel.secrets" with an event loop of its own. Every call is due
// answerTimeout after it was made: a job the keyring has not answered by
// then is given up (the call fails) and holds up no later call; a call whose
// time ran out while it waited for its turn never reaches the keyring, so a
// write or remove reported failed does not happen later. read, write and
// remove block their caller until the answer, which may take as long as the
// desktop's unlock prompt stays open; they work from any thread that is not
// that worker, but a window's thread must not wait that long: it uses
// readAsync, writeAsync and removeAsync, which never block. A failure of any
// kind (no Secret Service, a keyring left locked, a refused prompt, the
// time-out) reads as no secret or false.
//
// The desktop asks the user to unlock a locked keyring. A read that found
// its item still locked afterwards (the user dismissed the unlock prompt, or
// it could not be shown) is remembered: reads made while an Unattended scope
// lives (a window restoring its server tabs) then answer nothing at once
// without asking the keyring, so a dismissed prompt does not come back once
// per tab. Any other read is a user's and asks again, prompt and all.

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace SecretStore {

// How long a call waits for the keyring: long enough to type the password
// into the desktop's unlock prompt. Tests may shorten it.
inline std::chrono::milliseconds answerTimeout{std::chrono::minutes(2)};

// Marks the reads this thread starts while it lives as made on the
// program's own account, not for a user's action (see above). Scopes nest.
class Unattended {
public:
    Unattended();
    ~Unattended();
    Unattended(const Unattended&) = delete;
    Unattended& operator=(const Unattended&) = delete;
};

// The secret kept for the service and account, or nothing (none kept, or
// the keyring could not be asked).
std::optional<QString> read(const QString& service, const QString& account);

// As read, without waiting: the keyring is asked on the worker, and
// `answer` gets what read would return in a later turn of the event loop of
// `receiver`'s thread, answerTimeout after the call at the latest. Nothing
// is called when `receiver` is destroyed first. Any thread.
void readAsync(const QString& service, const QString& account, QObject* receiver,
               std::function<void(const std::optional<QString>&)> answer);

// Keeps the secret for the service and account, replacing an earlier one.
bool write(const QString& service, const QString& account, const QString& secret);

// Removes the item; true when none is left (also when there was none).
bool remove(const QString& service, const QString& account);

// As write and remove, without waiting: the job is made and started on the
// worker in call order, and `done` gets what write or remove would
// return as readAsync's answer comes. The job runs also when `receiver` or
// `done` is empty or the receiver is destroyed first; only the answer is
// dropped then. Any thread.
void writeAsync(const QString& service, const QString& account, const QString& secret, QObject* receiver,
                std::function<void(bool)> done);
void removeAsync(const QString& service, const QString& account, QObject* receiver, std::function<void(bool)> done);

} // namespace SecretStore
