/*
 * Runs a backup engine on a pool thread and brings its progress and result to the main thread.
 * Reports pass through a mailbox with one place, guarded by a mutex. The run holds its own shares
 * of the engine and the mailbox, so both outlive the job if it goes first.
 */
#include "BackupJob.h"

#include "core/platform/Threading.h"

#include <QPointer>
#include <QThread>
#include <QThreadPool>

BackupJob::BackupJob(const BackupTask& task, std::shared_ptr<BackupEngine> engine, QObject* parent)
    : AbstractBackupJob(parent), task_(task), engine_(engine ? std::move(engine) : std::make_shared<BackupEngine>())
{
}

BackupJob::~BackupJob() = default;

void BackupJob::cancelEngine()
{
    engine_->cancel();
}

void BackupJob::applyPending()
{
    // Swapped out under the lock and announced after it, so slots of changed() do not hold up the
    // engine.
    std::optional<BackupProgress> report;
    {
        const std::lock_guard guard(mailbox_->lock);
        report.swap(mailbox_->pending);
    }
    if (!report)
        return;
    progress_ = *report;
    Q_EMIT changed();
}

void BackupJob::start(Then then)
{
    // A second call is ignored, and its `then` is not called.
    if (started_)
        return;
    started_ = true;
    const std::shared_ptr<BackupEngine> engine = engine_;
    const std::shared_ptr<Mailbox> mailbox = mailbox_;
    const BackupTask task = task_;
    const QDateTime started = now();
    // Tested on the main thread alone, inside the posted calls, where the job cannot vanish
    // between the test and the use.
    const QPointer<BackupJob> self(this);
    QThreadPool::globalInstance()->start([engine, mailbox, task, started, self, then = std::move(then)] {
        const BackupResult result = engine->run(task, started, [mailbox, self](const BackupProgress& report) {
            bool post = false;
            {
                const std::lock_guard guard(mailbox->lock);
                // Posts just when the place was empty. If reports 1, 2 and 3 come before the main
                // thread gets to it, one call is posted and it applies report 3.
                post = !mailbox->pending.has_value();
                mailbox->pending = report;
            }
            if (post)
                postToMain([self] {
                    if (self)
                        self->applyPending();
                });
        });
        // Posted after every report, so the last report lands before the result.
        postToMain([self, result, then] {
            if (self) {
                self->applyPending();
                self->result_ = result;
                Q_EMIT self->changed();
            }
            if (then)
                then(result);
        });
    });
}
