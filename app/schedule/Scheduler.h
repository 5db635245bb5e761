#pragma once
// The one application-wide runner of daily and weekly jobs while the
// application is open. It keeps no jobs of its own: on every pass it calls
// its tickers, then asks its sources for the jobs that exist now (folder
// syncs, backups, organize rules with a schedule) and runs each one that is
// due, or notes it as skipped when its first missed time lies more than
// Schedule::lateLimit back. Missed times are caught up by a single run.
//
// A job's last run is kept in the user defaults under "schedule.last." and
// the job's id (upper-case UUID) as ISO 8601 text with milliseconds in UTC;
// an entry that is missing or not such a text counts as absent and is set to
// the current time when first asked, so a new job first runs at its next
// time. Entries are never removed.
//
// Main thread only: the passes, the sources, the tickers and the jobs' run
// callbacks (which must return promptly and start long work elsewhere).

#include "core/sync/Schedule.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;
class UserDefaults;

class Scheduler : public QObject {
    Q_OBJECT
public:
    struct Job {
        QUuid id{};          // the task's or rule's id; keys the last run and the late notice
        QString name{};      // carried for the owner, never read here
        Schedule schedule{}; // owners make jobs only for items with a schedule
        std::function<void()> run{}; // starts the owner's unattended run
    };
    using Source = std::function<QList<Job>()>;
    using Ticker = std::function<void()>;

    // Made on first use over the standard user defaults; never released.
    static Scheduler& shared();

    // A scheduler over these defaults (tests).
    explicit Scheduler(UserDefaults& defaults, QObject* parent = nullptr);

    // Owners append here when they are made; each callback holds its owner
    // weakly and yields nothing once the owner is gone.
    QList<Source> sources;
    QList<Ticker> tickers;

    // For each job skipped as too late, the time of the run it stood for.
    // Kept in memory only; cleared for a job when it runs.
    const QHash<QUuid, QDateTime>& lateNotices() const { return lateNotices_; }
    // Forgets the job's late notice (its owner was saved by hand).
    void clearLateNotice(const QUuid& of);

    // Starts the pass timer (every passInterval, coarse) and makes one pass
    // at once; once started, later calls do nothing.
    void start();
    bool isStarted() const { return timer_ != nullptr; }

    // One pass: the tickers, then every source's jobs in order.
    void tick();

    // The stored last run of a job; a missing or unreadable entry is set to
    // now first.
    QDateTime lastRun(const QUuid& of);
    // Stores now as the job's last run (a schedule set or changed counts
    // from the moment it is saved).
    void markRun(const QUuid& of);

    static QString lastRunKey(const QUuid& of);

    static constexpr std::chrono::seconds passInterval{60};

    // Seams: the clock and the zone schedules are matched in (absent: the
    // system's at each pass).
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    std::optional<QTimeZone> zone;

Q_SIGNALS:
    void lateNoticesChanged();

private:
    void storeLastRun(const QUuid& of, const QDateTime& when);

    UserDefaults& defaults_;
    QHash<QUuid, QDateTime> lateNotices_;
    QTimer* timer_ = nullptr;
};
