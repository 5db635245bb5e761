#pragma once
// The application's backup service: made on first use and kept for the life
// of the application. Until backups are built it holds no tasks, and the
// health check (overdue and disk-space reminders) finds nothing to report.
// Main thread only.

#include <QObject>

class Backups : public QObject {
    Q_OBJECT
public:
    static Backups& shared();

    // Reviews every backup task and posts the reminders that are due.
    void checkHealth();

private:
    Backups() = default;
};
