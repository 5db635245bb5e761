#include "SecretStore.h"

#include "OneShot.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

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

// Makes a job on the worker (through `make`), starts it and waits for its
// answer. Nothing when there is no worker, on the worker itself (it would
// wait for its own loop) or when the keyring does not answer in time.
std::optional<SecretAnswer> runSecretJob(std::function<QKeychain::Job*()> make,
                                         std::function<QString(QKeychain::Job*)> textOf = {})
{
    SecretWorker* worker = secretWorker();
    if (!worker || QThread::currentThread() == &worker->thread)
        return std::nullopt;
    OneShot<SecretAnswer> answer;
    const bool posted = QMetaObject::invokeMethod(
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
    if (!posted)
        return std::nullopt;
    return answer.wait(SecretStore::answerTimeout);
}

} // namespace

namespace SecretStore {

std::optional<QString> read(const QString& service, const QString& account)
{
    const std::optional<SecretAnswer> answer = runSecretJob(
        [service, account]() -> QKeychain::Job* {
            auto* job = new QKeychain::ReadPasswordJob(service);
            job->setKey(account);
            return job;
        },
        [](QKeychain::Job* job) { return static_cast<QKeychain::ReadPasswordJob*>(job)->textData(); });
    if (!answer || answer->error != QKeychain::NoError)
        return std::nullopt;
    return answer->text;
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
