#pragma once
// The stored description of one folder sync: which folder is copied to
// which, how files are compared, what a one-way sync does with items only
// the target has, one way or both, what is left out, an optional SFTP target
// and an optional schedule. Plain value; every field can be changed.
//
// JSON form (one object of "sync-tasks.json"): the keys are the field names.
// "id", "name", "sourcePath" and "targetPath" are required; every other key
// may be absent or null and then takes the default below. "lastRun",
// "remoteServer" and "schedule" are written only when set. A "schedule"
// that does not decode is dropped; any other value of the wrong type or an
// unknown option name fails the whole task. Unknown keys are ignored.

#include "Schedule.h"
#include "SyncProblem.h"
#include "SyncRunSummary.h"

#include "core/remote/SFTPServer.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

struct SyncTask {
    enum class Comparison {
        sizeAndDate, // size and modification date decide
        contents,    // files of equal size whose dates differ are also compared by content
    };
    enum class Extras {
        keep,   // one way: items only the target has stay
        remove, // one way: they go to the target's archive
    };
    enum class Direction { oneWay, twoWay };

    QUuid id;
    QString name;
    QString sourcePath; // absolute, as the user chose it
    QString targetPath; // local, or a folder on remoteServer when that is set
    Comparison comparison = Comparison::sizeAndDate;
    Extras extras = Extras::keep;
    bool replacesDifferent = true; // one way: replace target files whose dates agree but sizes differ
    QStringList excludes;          // the task's own leave-out patterns, as typed
    bool includesHidden = false;
    std::optional<SyncRunSummary> lastRun;
    Direction direction = Direction::oneWay;
    bool propagatesDeletions = false; // two way: an item deleted on one side goes on the other
    std::optional<SFTPServer> remoteServer;
    std::optional<Schedule> schedule;
    bool runsWhenConnected = false; // runs when a volume holding one of its folders is mounted (local only)

    bool isRemote() const { return remoteServer.has_value(); }
    // The target on one line: "<server display name>:<normalized path>" on a
    // server; else "—" for an empty path, or the path with the home folder
    // written "~" (not trimmed).
    QString targetLabel() const;
    // The source on one line: "—" for an empty path, else the path with the
    // home folder written "~".
    QString sourceLabel() const;
    // targetPath without horizontal white space at either end (line breaks
    // stay), then without one final "/" when at least two characters remain:
    // "/" stays, "/data//" becomes "/data/".
    QString normalizedTargetPath() const;
    // The first problem of the task's own settings: an empty source, an empty
    // (or, on a server, relative) target, or folders nested on disk. Does not
    // ask whether the folders exist or can be written.
    std::optional<SyncProblem> setupProblem() const;
    QUrl sourceURL() const { return QUrl::fromLocalFile(sourcePath); }
    QUrl targetURL() const { return QUrl::fromLocalFile(targetPath); }

    QJsonObject toJson() const;
    static std::optional<SyncTask> fromJson(const QJsonValue& value);

    bool operator==(const SyncTask&) const = default;
};

QString toString(SyncTask::Comparison comparison);
QString toString(SyncTask::Extras extras);
QString toString(SyncTask::Direction direction);
std::optional<SyncTask::Comparison> syncComparisonFromString(const QString& raw);
std::optional<SyncTask::Extras> syncExtrasFromString(const QString& raw);
std::optional<SyncTask::Direction> syncDirectionFromString(const QString& raw);
