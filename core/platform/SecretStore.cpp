#include "SecretStore.h"

#include "OneShot.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <qt6keychain/keychain.h>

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

// The worker thread and a context object living on it; jobs are made,
// started and finished there, so libsecret's callbacks arrive on its loop.
struct SecretWorker {
    QThread thread;
    QObject* context = nullptr;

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

// Posts the making (through `make`) and start of a job to the worker;
// `answer` is resumed there with the job's answer. False when it could not
// be posted.
bool postSecretJob(SecretWorker* worker, std::function<QKeychain::Job*()> make,
                   std::function<QString(QKeychain::Job*)> textOf, OneShot<SecretAnswer> answer)
{
    return QMetaObject::invokeMethod(
        worker->context,
        [make = std::move(make), textOf = std::move(textOf), answer] {
            QKeychain::Job* job = make();
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, job, [textOf, answer](QKeychain::Job* done) {
                SecretAnswer result;
                result.error = done->error();
                if (result.error == QKeychain::NoError && textOf)
                    result.text = textOf(done);
                answer.resume(result);
            });
            job->start();
        },
        Qt::QueuedConnection);
}

// Makes a job on the worker, starts it and waits for its answer. Nothing
// when there is no worker, on the worker itself (it would wait for its own
// loop) or when the keyring does not answer in time.
std::optional<SecretAnswer> runSecretJob(std::function<QKeychain::Job*()> make,
                                         std::function<QString(QKeychain::Job*)> textOf = {})
{
    SecretWorker* worker = secretWorker();
    if (!worker || QThread::currentThread() == &worker->thread)
        return std::nullopt;
    OneShot<SecretAnswer> answer;
    if (!postSecretJob(worker, std::move(make), std::move(textOf), answer))
        return std::nullopt;
    return answer.wait(SecretStore::answerTimeout);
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
                  QObject* receiver, std::function<void(const SecretAnswer&)> answer)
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
        [context = worker->context, messenger, carried, done, timeout = SecretStore::answerTimeout] {
            // A worker that stops first ends the messenger with it: a failed answer.
            messenger->setParent(context);
            done.then([carrier = QPointer<QObject>(messenger), carried](const SecretAnswer& result) {
                if (!carrier)
                    return;
                *carried = result;
                delete carrier.data();
            });
            QTimer::singleShot(timeout, context, [done] { done.resume(SecretAnswer{}); });
        },
        Qt::QueuedConnection);
    if (!posted) {
        delete messenger;
        return;
    }
    if (!postSecretJob(worker, std::move(make), std::move(textOf), done))
        done.resume(SecretAnswer{});
}

} // namespace

namespace SecretStore {

std::optional<QString> read(const QString& service, const QString& account)
{
    const std::optional<SecretAnswer> answer =
        runSecretJob([service, account] { return makeReadJob(service, account); }, readJobText);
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
                 });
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
