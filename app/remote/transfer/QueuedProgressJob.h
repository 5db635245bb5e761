#pragma once
// A progress job of the operation center for a server model's transfer: the
// model's progress setters post to the main thread and drop their value once
// the job is gone; the end is posted after them, so a value set just before
// the end still lands before it. `Progress` is a model's record of the
// setters (setDetail, setFraction, setNote, setEndTitle). Main thread.

#include "app/fileops/OperationCenter.h"
#include "app/fileops/ProgressJob.h"
#include "core/platform/Threading.h"

#include <QString>

#include <expected>
#include <memory>

namespace QueuedProgressJob {

template <typename Progress>
Progress progressOf(ProgressJob& job)
{
    const std::weak_ptr<ProgressJob> weak = job.weak_from_this();
    Progress progress;
    progress.setDetail = [weak](const QString& detail) {
        postToMain([weak, detail] {
            if (const auto held = weak.lock())
                held->setDetail(detail);
        });
    };
    progress.setFraction = [weak](double fraction) {
        postToMain([weak, fraction] {
            if (const auto held = weak.lock())
                held->setFraction(fraction);
        });
    };
    progress.setNote = [weak](const QString& note) {
        postToMain([weak, note] {
            if (const auto held = weak.lock())
                held->setNote(note);
        });
    };
    progress.setEndTitle = [weak](const QString& title) {
        postToMain([weak, title] {
            if (const auto held = weak.lock())
                held->setEndTitle(title);
        });
    };
    return progress;
}

// `Operation` is called with (const Progress&, const CancelToken&, finish),
// where finish takes std::expected<void, QString> from any thread.
template <typename Progress, typename Operation>
void start(const QString& title, Operation operation)
{
    OperationCenter::shared().startProgressJob(
        title, [operation = std::move(operation)](ProgressJob& job, const CancelToken& cancel,
                                                  ProgressJob::Finish finish) {
            operation(progressOf<Progress>(job), cancel, [finish](std::expected<void, QString> outcome) {
                postToMain([finish, outcome] { finish(outcome); });
            });
        });
}

} // namespace QueuedProgressJob
