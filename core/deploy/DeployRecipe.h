#pragma once
// One deploy: a command on this computer, a one-way sync of a local folder
// to a folder on an SFTP server, and a command on that server. The sync half
// is an ordinary SyncTask whose remoteServer is the site. Plain value.
//
// JSON form (one object of "deploy-recipes.json"): "id", "name", "sync",
// "before", "beforeFolder" and "after", all required; the sync task object
// follows SyncTask's own rules.

#include "core/sync/SyncTask.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

struct DeployRecipe {
    QUuid id{};
    QString name{};
    SyncTask sync{};
    QString before{};       // runs on this computer first; empty: no such step
    QString beforeFolder{}; // where `before` runs; empty: sync.sourcePath
    QString after{};        // runs on the server last; empty: no such step

    // Why the recipe cannot run yet, first match: "server" (the sync task
    // has no server), "folders" (its set-up check fails), "lines" (a command
    // holds a line break); nothing when it is ready.
    std::optional<QString> problem() const;
    // The folder `before` runs in.
    QString commandFolder() const { return beforeFolder.isEmpty() ? sync.sourcePath : beforeFolder; }

    QJsonObject toJson() const;
    static std::optional<DeployRecipe> fromJson(const QJsonValue& value);

    bool operator==(const DeployRecipe&) const = default;
};

// Whether the text holds a character that starts a new line: LF, VT, FF,
// CR (a CR LF pair included), NEL, LS or PS. A tab does not.
bool deployTextHasLineBreak(QStringView text);
