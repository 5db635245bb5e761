#include "OperationCenter.h"

#include "filemodel/FolderContentsNotification.h"
#include "platform/Threading.h"
#include "transfer/TransferEngine.h"
#include "transfer/TransferJournal.h"

#include <algorithm>

namespace {

QUrl folderOf(const QUrl& item)
{
    return item.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
}

} // namespace

OperationCenter& OperationCenter::shared()
{
    static OperationCenter center;
    return center;
}

OperationCenter::OperationCenter(QObject* parent)
    : QObject(parent)
{
    worker_.setMaxThreadCount(1);
    worker_.setObjectName(QStringLiteral("vorel.operations"));
}

OperationCenter::~OperationCenter()
{
    if (running_)
        running_->cancel();
    worker_.waitForDone();
}

void OperationCenter::append(std::shared_ptr<TransferJob> job)
{
    jobs_.append(std::move(job));
    Q_EMIT jobsChanged();
}

void OperationCenter::startQueuedTransferJobs()
{
    if (running_)
        return;
    const auto queued = std::find_if(jobs_.cbegin(), jobs_.cend(), [](const std::shared_ptr<TransferJob>& job) {
        return job->state() == TransferJob::State::queued;
    });
    if (queued != jobs_.cend())
        start(*queued);
}

bool OperationCenter::isBusy() const
{
    return std::any_of(jobs_.cbegin(), jobs_.cend(), [](const std::shared_ptr<TransferJob>& job) {
        return job->state() != TransferJob::State::finished;
    });
}

void OperationCenter::cancelAll()
{
    bool changed = false;
    for (const std::shared_ptr<TransferJob>& job : std::as_const(jobs_)) {
        if (job->state() != TransferJob::State::queued)
            continue;
        job->state_ = TransferJob::State::finished;
        TransferResult cancelled;
        cancelled.cancelled = true;
        job->result_ = cancelled;
        if (job->onFinish_)
            job->onFinish_(cancelled);
        Q_EMIT jobChanged(job->id());
        changed = true;
    }
    if (running_)
        running_->cancel();
    if (changed)
        Q_EMIT jobsChanged();
    runIdleHandlersIfIdle();
}

void OperationCenter::runIdleHandlersIfIdle()
{
    if (isBusy() || idleHandlers.isEmpty())
        return;
    const QList<std::function<void()>> handlers = std::exchange(idleHandlers, {});
    for (const std::function<void()>& handler : handlers)
        handler();
}

void OperationCenter::start(const std::shared_ptr<TransferJob>& job)
{
    auto engine = std::make_shared<TransferEngine>(true, &transferJournal());
    running_ = engine;
    job->state_ = TransferJob::State::running;
    Q_EMIT jobsChanged();
    Q_EMIT jobChanged(job->id());

    const TransferPlan plan = job->plan();
    worker_.start([this, job, engine, plan] {
        const TransferResult result = engine->run(plan, [this, job](const TransferProgress& progress) {
            postTo(this, [this, job, progress] {
                job->progress_ = progress;
                Q_EMIT jobChanged(job->id());
            });
        });
        postTo(this, [this, job, result] { finish(job, result); });
    });
}

void OperationCenter::finish(const std::shared_ptr<TransferJob>& job, const TransferResult& result)
{
    running_.reset();
    job->state_ = TransferJob::State::finished;
    job->result_ = result;

    QList<QUrl> folders;
    QList<QUrl> arrived;
    for (const TransferRecord& record : result.records) {
        folders.append(folderOf(record.destination));
        if (job->plan().kind == TransferKind::move)
            folders.append(folderOf(record.source));
        arrived.append(record.destination);
    }
    notifyFolderContentsChanged(folders, arrived);

    if (job->onFinish_)
        job->onFinish_(result);
    Q_EMIT jobChanged(job->id());
    Q_EMIT jobsChanged();
    startQueuedTransferJobs();
    runIdleHandlersIfIdle();
}
