#pragma once
// A backup task: which folders and files go to which backup folder, what is
// left out, how many snapshots are kept, when it runs by itself and, for a
// task another application asked for, where to answer after a run. Plain
// value.

#include "core/sync/Schedule.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

struct BackupTask {
    // How many snapshots are kept: the newest ones, then one per day, week
    // and month.
    struct Retention {
        qint64 keepLast = 10;
        qint64 daily = 7;
        qint64 weekly = 4;
        qint64 monthly = 12;
        bool operator==(const Retention&) const = default;
    };

    // The application that asked for the task and where it wants the answer.
    struct Handoff {
        QString app;      // the caller's identifier; may be empty
        QString request;  // the caller's own id of the request; may be empty
        QString callback; // the accepted callback URL, as text
        bool failureSent = false; // a failed run has been answered once
        bool operator==(const Handoff&) const = default;
    };

    QUuid id;
    QString name;
    QStringList sources; // absolute, standardized paths
    QString destinationPath;
    QStringList excludes;
    bool includesHidden = false;
    Retention retention;
    std::optional<Schedule> schedule;
    bool verifyAfterRun = true;
    std::optional<qint64> alertAfterDays;
    std::optional<Handoff> handoff;

    bool operator==(const BackupTask&) const = default;
};
