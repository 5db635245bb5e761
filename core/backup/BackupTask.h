#pragma once
// A backup task: which folders and files go to which backup folder, what is
// left out, how many snapshots are kept, when it runs by itself and, for a
// task another application asked for, where to answer after a run. Plain
// value.
//
// JSON form (one object of "backup-tasks.json"): keys are the field names,
// sorted. "alertAfterDays", "handoff" and "schedule" are optional (absent or
// null reads as absent, and absent is not written); every other key is
// required, and a missing key or a value of the wrong type refuses the whole
// task. Unknown keys are ignored. The id is written in upper case.

#include "core/sync/Schedule.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>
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
        QString app{};      // the caller's identifier; may be empty
        QString request{};  // the caller's own id of the request; may be empty
        QString callback{}; // the accepted callback URL, as text
        bool failureSent = false; // a failed run has been answered once
        bool operator==(const Handoff&) const = default;
    };

    // Days without a finished backup after which a task is overdue, when it sets none.
    static constexpr qint64 defaultAlertDays = 7;

    QUuid id{};
    QString name{};
    QStringList sources{}; // absolute, standardized paths
    QString destinationPath{};
    QStringList excludes{};
    bool includesHidden = false;
    Retention retention{};
    std::optional<Schedule> schedule{};
    bool verifyAfterRun = true;
    std::optional<qint64> alertAfterDays{};
    std::optional<Handoff> handoff{};

    // A task the user has just added: a new id, the looked-up name "Backup",
    // the default retention, read back after each run, no schedule.
    static BackupTask makeNew();

    // alertAfterDays, or 7 when it is absent; not clamped.
    qint64 alertDays() const { return alertAfterDays.value_or(defaultAlertDays); }
    QUrl destinationURL() const { return QUrl::fromLocalFile(destinationPath); }

    QJsonObject toJson() const;
    static std::optional<BackupTask> fromJson(const QJsonValue& value);

    bool operator==(const BackupTask&) const = default;
};
