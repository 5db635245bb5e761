/*
 * Runs one operation and publishes its progress through changed(). start queues the operation on
 * the main thread, its finish callback queues end there too, and end settles the status and calls
 * the end callback.
 */
#include "ProgressJob.h"

#include "core/platform/Threading.h"

#include <atomic>

ProgressJob::ProgressJob(const QString& title)
    : id_(QUuid::createUuid()), title_(title)
{
}

void ProgressJob::setDetail(const std::optional<QString>& detail)
{
    detail_ = detail;
    Q_EMIT changed();
}

void ProgressJob::setFraction(const std::optional<double>& fraction)
{
    fraction_ = fraction;
    Q_EMIT changed();
}

void ProgressJob::setNote(const std::optional<QString>& note)
{
    note_ = note;
    Q_EMIT changed();
}

void ProgressJob::setEndTitle(const std::optional<QString>& title)
{
    endTitle_ = title;
    Q_EMIT changed();
}

void ProgressJob::start(Operation operation, std::function<void()> onEnd)
{
    const CancelToken token;
    task_ = token;
    // This is empty unless a shared_ptr already owns the job, and then the operation never runs.
    const std::weak_ptr<ProgressJob> weakJob = weak_from_this();
    postToMain([weakJob, operation = std::move(operation), onEnd = std::move(onEnd), token] {
        const std::shared_ptr<ProgressJob> job = weakJob.lock();
        if (!job)
            return;
        auto finished = std::make_shared<std::atomic<bool>>(false);
        // Capturing the job by shared_ptr keeps it alive while the operation holds the callback.
        // The atomic exchange lets one caller through even when several threads report at once.
        Finish finish = [job, token, onEnd, finished](std::expected<void, QString> outcome) {
            if (finished->exchange(true))
                return;
            postToMain([job, outcome = std::move(outcome), token, onEnd] { job->end(outcome, token, onEnd); });
        };
        operation(*job, token, std::move(finish));
    });
}

void ProgressJob::cancel()
{
    if (task_)
        task_->cancel();
}

void ProgressJob::end(const std::expected<void, QString>& outcome, const CancelToken& token,
                      const std::function<void()>& onEnd)
{
    if (!isRunning())
        return;
    // Cancellation is tested first, so a success reported after a cancel still ends as cancelled.
    if (token.isCancelled())
        status_ = Status::cancelled();
    else if (outcome)
        status_ = Status::finished();
    else
        status_ = Status::failed(outcome.error());
    Q_EMIT changed();
    if (onEnd)
        onEnd();
}
