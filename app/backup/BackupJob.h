#pragma once
// One backup run as the operation center holds it: a copy of the task as it
// was when the run started, its own engine (the center's cancel stops it),
// and the progress and result the backup card shows. The engine runs on a
// pool thread; its reports cross to the main thread, where a report not yet
// applied is replaced by a newer one. Main thread only, apart from the
// engine's run.

#include "app/fileops/AbstractBackupJob.h"
#include "core/backup/BackupEngine.h"
#include "core/backup/BackupTask.h"

#include <QDateTime>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class BackupJob final : public AbstractBackupJob {
    Q_OBJECT
public:
    // Runs `engine`, or an engine of its own over the system's calls.
    explicit BackupJob(const BackupTask& task, std::shared_ptr<BackupEngine> engine = nullptr, QObject* parent = nullptr);
    ~BackupJob() override;

    const BackupTask& task() const { return task_; }
    const std::shared_ptr<BackupEngine>& engine() const { return engine_; }

    QString taskName() const override { return task_.name; }
    BackupProgress progress() const override { return progress_; }
    std::optional<BackupResult> result() const override { return result_; }

    // Runs the engine once; `then` is called on the main thread with the
    // result after it is stored, also when the job is gone by then.
    void start(Then then) override;
    void cancelEngine() override;

    // The run's start time (tests move it).
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };

private:
    // Progress handed from the engine's thread, applied on the main thread.
    struct Mailbox {
        std::mutex lock;
        std::optional<BackupProgress> pending;
    };

    void applyPending();

    const BackupTask task_;
    const std::shared_ptr<BackupEngine> engine_;
    const std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
    BackupProgress progress_{};
    std::optional<BackupResult> result_;
    bool started_ = false;
};
