/*
 * Turns the items a local move took out of a staging folder into log entries that read as copies
 * from the server. Each staged path is mapped to a server path as text, paired with the size and
 * date found at the destination, and the resulting changes are wrapped in a record under the
 * landing's run id.
 */
#include "DownloadLanding.h"

#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"

#include <QDateTime>

QString DownloadLanding::serverPlace(const QUrl& staged) const
{
    const QByteArray root = LocalURL::path(staging);
    const QByteArray path = LocalURL::path(staged);
    QString relative;
    // The slash test keeps /tmp/ab from passing as inside /tmp/a. With "host:/f" as server folder,
    // /tmp/a/x/b.txt becomes "host:/f/x/b.txt".
    if (path.size() > root.size() && path.startsWith(root) && path.at(root.size()) == '/')
        relative = FileOps::decodePath(path.mid(root.size() + 1));
    else
        relative = FileOps::decodePath(BytePath::name(path));
    if (serverFolder.isEmpty() || serverFolder.endsWith(u'/') || serverFolder.endsWith(u':'))
        return serverFolder + relative;
    return serverFolder + u'/' + relative;
}

QList<ActivityRecord::Change> DownloadLanding::copiedChanges(const QList<TransferRecord>& landed) const
{
    QList<ActivityRecord::Change> changes;
    changes.reserve(landed.size());
    for (const TransferRecord& record : landed) {
        // Built only for its measured size and date, so the items must already be at their
        // destinations.
        const ActivityRecord::Change measured(ActivityRecord::Change::Kind::copied, std::optional<QUrl>(),
                                              std::optional<QUrl>(record.destination), std::nullopt);
        changes.append(ActivityRecord::Change(ActivityRecord::Change::Kind::copied,
                                              std::optional<QString>(serverPlace(record.source)), measured.to,
                                              std::nullopt, measured.size, measured.modified));
    }
    return changes;
}

ActivityRecord DownloadLanding::record(const QList<ActivityRecord::Change>& changes, const QStringList& failures) const
{
    // Each call takes a new time and a new UUID; only `run` stays the same.
    return ActivityRecord(run, QDateTime::currentDateTimeUtc(), ActivityRecord::Origin::files, QUuid::createUuid(),
                          title, ActivityRecord::Trigger::manual, changes, 0, failures, std::nullopt, false);
}
