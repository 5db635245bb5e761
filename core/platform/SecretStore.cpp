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
    // The secret rides on a messenger object that ends on the worker once
    // the keyring answered or the time ran out: Qt queues the end to the
    // receiver's thread, and drops it when the receiver is gone by then.
    auto secret = std::make_shared<std::optional<QString>>();
    auto* messenger = new QObject;
    QObject::connect(
        messenger, &QObject::destroyed, receiver, [secret, answer = std::move(answer)] { answer(*secret); },
        Qt::QueuedConnection);
    SecretWorker* worker = secretWorker();
    if (!worker) {
        delete messenger;
        return;
    }
    messenger->moveToThread(&worker->thread);
    OneShot<SecretAnswer> done;
    const bool posted = QMetaObject::invokeMethod(
        worker->context,
        [context = worker->context, messenger, secret, done, timeout = answerTimeout] {
            // A worker that stops first ends the messenger with it: no secret.
            messenger->setParent(context);
            done.then([carrier = QPointer<QObject>(messenger), secret](const SecretAnswer& result) {
                if (!carrier)
                    return;
                if (result.error == QKeychain::NoError)
                    *secret = result.text;
                delete carrier.data();
            });
            QTimer::singleShot(timeout, context, [done] { done.resume(SecretAnswer{}); });
        },
        Qt::QueuedConnection);
    if (!posted) {
        delete messenger;
        return;
    }
    if (!postSecretJob(worker, [service, account] { return makeReadJob(service, account); }, readJobText, done))
        done.resume(SecretAnswer{});
}

bool write(const QString& service, const QString& account, const QString& secret)
{
    const std::optional<SecretAnswer> answer = runSecretJob([service, account, secret]() -> QKeychain::Job* {
        auto* job = new QKeychain::WritePasswordJob(service);
        job->setKey(account);
        job->setTextData(secret);
        return job;
    });
    return answer && answer->error == QKeychain::NoError;
}

bool remove(const QString& service, const QString& account)
{
    const std::optional<SecretAnswer> answer = runSecretJob([service, account]() -> QKeychain::Job* {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(account);
        return job;
    });
    return answer && (answer->error == QKeychain::NoError || answer->error == QKeychain::EntryNotFound);
}

} // namespace SecretStore
