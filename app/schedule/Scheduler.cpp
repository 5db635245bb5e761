/*
 * Makes a pass at start and then on a coarse timer: it calls the tickers, gathers the jobs of the
 * sources, and lets Schedule::due weigh each job's stored last run against the current time. A due
 * job is recorded and run, and one that is too late is recorded and noted. Last runs live in the
 * user defaults, late notices in memory.
 */
#include "Scheduler.h"

#include "core/platform/UserDefaults.h"

#include <QThread>
#include <QTimer>

Scheduler& Scheduler::shared()
{
    static Scheduler* scheduler = new Scheduler(UserDefaults::standard());
    return *scheduler;
}

Scheduler::Scheduler(UserDefaults& defaults, QObject* parent) : QObject(parent), defaults_(defaults) {}

QString Scheduler::lastRunKey(const QUuid& of)
{
    return QStringLiteral("schedule.last.") + of.toString(QUuid::WithoutBraces).toUpper();
}

void Scheduler::start()
{
    if (timer_)
        return;
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::CoarseTimer);
    timer_->setInterval(passInterval);
    connect(timer_, &QTimer::timeout, this, [this] {
        Q_ASSERT(QThread::currentThread() == thread());
        tick();
    });
    timer_->start();
    tick();
}

void Scheduler::tick()
{
    for (const Ticker& ticker : std::as_const(tickers))
        ticker();
    // One reading of the clock and one zone serve the whole pass, so its jobs are judged by the
    // same moment.
    const QDateTime current = now();
    const QTimeZone matchZone = zone.value_or(QTimeZone::systemTimeZone());
    QList<Job> jobs;
    for (const Source& source : std::as_const(sources))
        jobs.append(source());
    // The jobs were gathered into a list first, so a run callback that changes what a source
    // returns does not disturb this loop.
    for (const Job& job : std::as_const(jobs)) {
        const QDateTime last = lastRun(job.id);
        const Schedule::Due due = job.schedule.due(last, current, matchZone);
        switch (due.kind) {
        case Schedule::Due::Kind::run:
            // Stored before the job runs, so a pass made during the run finds this time already
            // used; a run that fails uses it up too.
            storeLastRun(job.id, current);
            lateNotices_.remove(job.id);
            Q_EMIT lateNoticesChanged();
            if (job.run)
                job.run();
            break;
        case Schedule::Due::Kind::tooLate:
            // A skipped time is stored as well; otherwise the next pass would measure from the old
            // last run and find it too late again.
            storeLastRun(job.id, current);
            lateNotices_.insert(job.id, due.scheduled);
            Q_EMIT lateNoticesChanged();
            break;
        case Schedule::Due::Kind::notYet:
            break;
        }
    }
}

QDateTime Scheduler::lastRun(const QUuid& of)
{
    if (const std::optional<QString> text = defaults_.stringValue(lastRunKey(of))) {
        const QDateTime stored = QDateTime::fromString(*text, Qt::ISODateWithMs);
        if (stored.isValid())
            return stored;
    }
    const QDateTime current = now();
    storeLastRun(of, current);
    return current;
}

void Scheduler::markRun(const QUuid& of)
{
    storeLastRun(of, now());
}

void Scheduler::storeLastRun(const QUuid& of, const QDateTime& when)
{
    defaults_.setString(lastRunKey(of), when.toUTC().toString(Qt::ISODateWithMs));
}

void Scheduler::clearLateNotice(const QUuid& of)
{
    if (lateNotices_.remove(of) > 0)
        Q_EMIT lateNoticesChanged();
}
