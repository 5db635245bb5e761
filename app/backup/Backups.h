#pragma once
// The application's backup service: made on first use and kept for the life
// of the application. Until backups are built it holds no tasks, and the
// health check (overdue and disk-space reminders) finds nothing to report.
// Main thread only.

#include "core/backup/BackupTask.h"

#include <QObject>
#include <QUuid>

#include <optional>

class Backups : public QObject {
    Q_OBJECT
public:
    static Backups& shared();

    // Reviews every backup task and posts the reminders that are due.
    void checkHealth();

    // What the Backups window is asked to show once it looks: a task to
    // open, and an unsaved task another application handed over. Each
    // change is announced; the window takes the value and clears it.
    std::optional<QUuid> pendingOpen() const { return pendingOpen_; }
    void setPendingOpen(const std::optional<QUuid>& id);
    std::optional<BackupTask> pendingDraft() const { return pendingDraft_; }
    void setPendingDraft(const std::optional<BackupTask>& draft);

Q_SIGNALS:
    void pendingOpenChanged();
    void pendingDraftChanged();

private:
    Backups() = default;

    std::optional<QUuid> pendingOpen_;
    std::optional<BackupTask> pendingDraft_;
};
