#include "SecretStore.h"

#include "OneShot.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// The answer of one keyring job: whether it succeeded, how it failed and,
// for a read, the secret.
struct SecretAnswer {
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
};

// The item a read asks for, and whether the program asks on its own
// account (SecretStore::Unattended) rather than for a user's action.
struct ReadAsked {
    QString service;
    QString account;
    bool unattended = false;
};

// One request for the keyring: how to make its job, what to take from a
// finished one, where its answer goes and until when it may wait; for a
// read, what it asks for.
struct SecretRequest {
    std::function<QKeychain::Job*()> make;
    std::function<QString(QKeychain::Job*)> textOf;
    OneShot<SecretAnswer> answer;
    QDeadlineTimer deadline;
    std::optional<ReadAsked> read;
};

thread_local int unattendedScopes = 0;

// Whether the Secret Service lists an item of the service and account as
// locked. Searching never prompts. False when it cannot be asked in time.
bool secretItemLocked(const ReadAsked& read, const QDeadlineTimer& deadline)
{
    QDBusMessage search = QDBusMessage::createMethodCall(u"org.freedesktop.secrets"_s, u"/org/freedesktop/secrets"_s,
                                                         u"org.freedesktop.Secret.Service"_s, u"SearchItems"_s);
    QDBusArgument attributes;
    attributes.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    for (const auto& [name, value] : {std::pair{u"user"_s, read.account}, std::pair{u"server"_s, read.service}}) {
        attributes.beginMapEntry();
        attributes << name << value;
        attributes.endMapEntry();
    }
    attributes.endMap();
    search << QVariant::fromValue(attributes);
    const qint64 wait = std::clamp<qint64>(deadline.remainingTime(), 1, 2000);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(search, QDBus::Block, int(wait));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return false;
    return !qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).isEmpty();
}

// The worker thread and a context object living on it; jobs are made,
// started and finished there, so libsecret's callbacks arrive on its loop.
// Requests run one at a time in call order. A job the keyring does not
// answer by its request's deadline is given up: its request is answered
// failed, and the job is finished for QtKeychain, whose own queue would
// otherwise hold every later job behind it until the bus call times out.
// libsecret may still call back into the job later, so it stays alive until
// then. A request whose deadline passed while it waited is answered failed
// and never reaches the keyring, and so is an unattended read while the
// keyring stays refused.
struct SecretWorker {
    QThread thread;
    QObject* context = nullptr;
    // Worker thread only.
    std::deque<SecretRequest> pending;
    bool running = false;
    // A read found its item still locked after asking: the user dismissed
    // the unlock prompt, or it could not be shown. A user's read clears it.
    bool refused = false;

    SecretWorker()
    {
        thread.setObjectName(u"vorel.secrets"_s);
        context = new QObject;
        context->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, context, &QObject::deleteLater);
        thread.start();
    }

    ~SecretWorker()
    {
        thread.quit();
        thread.wait();
        for (const SecretRequest& request : pending)
            request.answer.resume(SecretAnswer{});
    }

    // Worker thread only.
    void enqueue(SecretRequest request)
    {
        pending.push_back(std::move(request));
        startNext();
    }

    void startNext()
    {
        while (!running && !pending.empty()) {
            SecretRequest request = std::move(pending.front());
            pending.pop_front();
            if (request.deadline.hasExpired() || (request.read && request.read->unattended && refused)) {
                request.answer.resume(SecretAnswer{});
                continue;
            }
            if (request.read && !request.read->unattended)
                refused = false;
            start(request);
        }
    }

    void start(const SecretRequest& request)
    {
        enum class Stage { asking, givingUp, givenUp };
        running = true;
        QKeychain::Job* job = request.make();
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        auto stage = std::make_shared<Stage>(Stage::asking);
        QObject::connect(job, &QKeychain::Job::finished, context,
                         [this, stage, textOf = request.textOf, answer = request.answer, read = request.read,
                          deadline = request.deadline](QKeychain::Job* done) {
                             switch (*stage) {
                             case Stage::asking: {
                                 SecretAnswer result;
                                 result.error = done->error();
                                 if (result.error == QKeychain::NoError && textOf)
                                     result.text = textOf(done);
                                 // A dismissed unlock reads as no item at all.
                                 if (read && (result.error == QKeychain::AccessDenied
                                              || (result.error == QKeychain::EntryNotFound
                                                  && secretItemLocked(*read, deadline))))
                                     refused = true;
                                 answer.resume(result);
                                 done->deleteLater();
                                 finishedOne();
                                 return;
                             }
                             case Stage::givingUp:
                                 *stage = Stage::givenUp;
                                 return;
                             case Stage::givenUp:
                                 done->deleteLater(); // the keyring's late answer
                                 return;
                             }
                         });
        QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(request.deadline.remainingTimeAsDuration()), job,
                           [this, job, stage, answer = request.answer] {
                               if (*stage != Stage::asking)
                                   return;
                               *stage = Stage::givingUp;
                               answer.resume(SecretAnswer{});
                               job->emitFinishedWithError(QKeychain::OtherError, u"The keyring did not answer."_s);
                               finishedOne();
                           });
        job->start();
    }

    void finishedOne()
    {
        running = false;
        // A later turn: the job that just finished is still unwinding.
        QMetaObject::invokeMethod(context, [this] { startNext(); }, Qt::QueuedConnection);
    }
};

std::mutex secretWorkerMutex;
std::unique_ptr<SecretWorker>& secretWorkerSlot()
{
    static auto* slot = new std::unique_ptr<SecretWorker>;
    return *slot;
}

// Ends the worker while the application object still exists.
void stopSecretWorker()
{
    std::unique_ptr<SecretWorker> worker;
    {
        std::lock_guard lock(secretWorkerMutex);
        worker.swap(secretWorkerSlot());
    }
}

SecretWorker* secretWorker()
{
    std::lock_guard lock(secretWorkerMutex);
    std::unique_ptr<SecretWorker>& slot = secretWorkerSlot();
    if (!slot) {
        if (!QCoreApplication::instance())
            return nullptr;
        slot = std::make_unique<SecretWorker>();
        qAddPostRoutine(stopSecretWorker);
    }
    return slot.get();
}

// Posts a request to the worker, due answerTimeout from now; `answer` is
// resumed there with the job's answer, a failed one when the time runs out.
// False when it could not be posted.
bool postSecretJob(SecretWorker* worker, std::function<QKeychain::Job*()> make,
                   std::function<QString(QKeychain::Job*)> textOf, OneShot<SecretAnswer> answer,
                   std::optional<ReadAsked> read = std::nullopt)
{
    SecretRequest request{std::move(make), std::move(textOf), answer, QDeadlineTimer(SecretStore::answerTimeout),
                          std::move(read)};
    return QMetaObject::invokeMethod(
        worker->context, [worker, request = std::move(request)]() mutable { worker->enqueue(std::move(request)); },
        Qt::QueuedConnection);
}

// Makes a job on the worker, starts it and waits for its answer. Nothing
// when there is no worker, on the worker itself (it would wait for its own
// loop) or when the keyring does not answer in time.
std::optional<SecretAnswer> runSecretJob(std::function<QKeychain::Job*()> make,
                                         std::function<QString(QKeychain::Job*)> textOf = {},
                                         std::optional<ReadAsked> read = std::nullopt)
{
    SecretWorker* worker = secretWorker();
    if (!worker || QThread::currentThread() == &worker->thread)
        return std::nullopt;
    OneShot<SecretAnswer> answer;
    if (!postSecretJob(worker, std::move(make), std::move(textOf), answer, std::move(read)))
        return std::nullopt;
    // The worker answers at the deadline; the margin only guards against a
    // worker that stopped.
    return answer.wait(SecretStore::answerTimeout + std::chrono::seconds(5));
}

QKeychain::Job* makeReadJob(const QString& service, const QString& account)
{
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(account);
    return job;
}

QString readJobText(QKeychain::Job* job)
{
    return static_cast<QKeychain::ReadPasswordJob*>(job)->textData();
}

QKeychain::Job* makeWriteJob(const QString& service, const QString& account, const QString& secret)
{
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(account);
    job->setTextData(secret);
    return job;
}

QKeychain::Job* makeRemoveJob(const QString& service, const QString& account)
{
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(account);
    return job;
}

bool written(const SecretAnswer& answer)
{
    return answer.error == QKeychain::NoError;
}

// No item left: removed, or there was none.
bool removed(const SecretAnswer& answer)
{
    return answer.error == QKeychain::NoError || answer.error == QKeychain::EntryNotFound;
}

// Makes a job on the worker and starts it without waiting. Unless
// `receiver` is destroyed first, `answer` gets the job's answer in a later
// turn of the event loop of `receiver`'s thread, a failed one when there is
// no worker or the keyring does not answer within answerTimeout. Without a
// receiver or an answer the job still runs and nobody hears of it.
void askSecretJob(std::function<QKeychain::Job*()> make, std::function<QString(QKeychain::Job*)> textOf,
                  QObject* receiver, std::function<void(const SecretAnswer&)> answer,
                  std::optional<ReadAsked> read = std::nullopt)
{
    SecretWorker* worker = secretWorker();
    if (!receiver || !answer) {
        if (worker)
            (void)postSecretJob(worker, std::move(make), std::move(textOf), OneShot<SecretAnswer>());
        return;
    }
    // The answer rides on a messenger object that ends on the worker once
    // the keyring answered or the time ran out: Qt queues the end to the
    // receiver's thread, and drops it when the receiver is gone by then.
    auto carried = std::make_shared<SecretAnswer>();
    auto* messenger = new QObject;
    QObject::connect(
        messenger, &QObject::destroyed, receiver, [carried, answer = std::move(answer)] { answer(*carried); },
        Qt::QueuedConnection);
    if (!worker) {
        delete messenger;
        return;
    }
    messenger->moveToThread(&worker->thread);
    OneShot<SecretAnswer> done;
    const bool posted = QMetaObject::invokeMethod(
        worker->context,
        [context = worker->context, messenger, carried, done] {
            // A worker that stops first ends the messenger with it: a failed answer.
            messenger->setParent(context);
            done.then([carrier = QPointer<QObject>(messenger), carried](const SecretAnswer& result) {
                if (!carrier)
                    return;
                *carried = result;
                delete carrier.data();
            });
        },
        Qt::QueuedConnection);
    if (!posted) {
        delete messenger;
        return;
    }
    if (!postSecretJob(worker, std::move(make), std::move(textOf), done, std::move(read)))
        done.resume(SecretAnswer{});
}

} // namespace

namespace SecretStore {

Unattended::Unattended()
{
    ++unattendedScopes;
}

Unattended::~Unattended()
{
    --unattendedScopes;
}

std::optional<QString> read(const QString& service, const QString& account)
{
    const std::optional<SecretAnswer> answer =
        runSecretJob([service, account] { return makeReadJob(service, account); }, readJobText,
                     ReadAsked{service, account, unattendedScopes > 0});
    if (!answer || answer->error != QKeychain::NoError)
        return std::nullopt;
    return answer->text;
}

void readAsync(const QString& service, const QString& account, QObject* receiver,
               std::function<void(const std::optional<QString>&)> answer)
{
    if (!receiver || !answer)
        return;
    askSecretJob([service, account] { return makeReadJob(service, account); }, readJobText, receiver,
                 [answer = std::move(answer)](const SecretAnswer& result) {
                     answer(result.error == QKeychain::NoError ? std::optional<QString>(result.text) : std::nullopt);
                 },
                 ReadAsked{service, account, unattendedScopes > 0});
}

bool write(const QString& service, const QString& account, const QString& secret)
{
    const std::optional<SecretAnswer> answer =
        runSecretJob([service, account, secret] { return makeWriteJob(service, account, secret); });
    return answer && written(*answer);
}

void writeAsync(const QString& service, const QString& account, const QString& secret, QObject* receiver,
                std::function<void(bool)> done)
{
    askSecretJob([service, account, secret] { return makeWriteJob(service, account, secret); }, {}, receiver,
                 done ? [done = std::move(done)](const SecretAnswer& result) { done(written(result)); }
                      : std::function<void(const SecretAnswer&)>());
}

bool remove(const QString& service, const QString& account)
{
    const std::optional<SecretAnswer> answer =
        runSecretJob([service, account] { return makeRemoveJob(service, account); });
    return answer && removed(*answer);
}

void removeAsync(const QString& service, const QString& account, QObject* receiver, std::function<void(bool)> done)
{
    askSecretJob([service, account] { return makeRemoveJob(service, account); }, {}, receiver,
                 done ? [done = std::move(done)](const SecretAnswer& result) { done(removed(result)); }
                      : std::function<void(const SecretAnswer&)>());
}

} // namespace SecretStore
