/*
 * Keeps staging paths in two places: the transfer journal and a table of held paths, shared by the
 * whole process behind a mutex. recordAll fills both, settledAll clears both, and released clears
 * only the hold, which leaves the path to clean or cleanAll. These work on the journal's entries
 * minus the held ones.
 */
#include "StagingLeftovers.h"

#include "SFTPTransfers.h"

#include "core/transfer/TransferJournal.h"

#include <QHash>
#include <QMutex>
#include <QSet>

namespace StagingLeftovers {

namespace {

// The staging paths of this process's running uploads, per server.
struct Holds {
    QMutex lock;
    QHash<QString, QSet<QString>> paths;
};

Holds& holds()
{
    static Holds shared;
    return shared;
}

void drop(const QString& server, const QStringList& paths)
{
    Holds& held = holds();
    const QMutexLocker locked(&held.lock);
    const auto found = held.paths.find(server);
    if (found == held.paths.end())
        return;
    for (const QString& path : paths)
        found->remove(path);
    // An emptied set goes too, so the table keeps no servers without holds.
    if (found->isEmpty())
        held.paths.erase(found);
}

// The journal's entries for `server` that no running upload holds.
QStringList leftovers(const QString& server)
{
    // The journal is read before the holds: recordAll holds a path before noting it, so a running
    // upload's noted path is already in the table.
    QStringList noted = transferJournal().serverStagings(server);
    Holds& held = holds();
    const QMutexLocker locked(&held.lock);
    if (const auto found = held.paths.constFind(server); found != held.paths.constEnd())
        noted.removeIf([&](const QString& path) { return found->contains(path); });
    return noted;
}

} // namespace

bool isStagingPath(const QString& path)
{
    // A path ending in "/" has an empty last name and fails the test, as does the bare prefix.
    const QString name = path.section(u'/', -1);
    return name.startsWith(uploadStagingPrefix) && name.size() > uploadStagingPrefix.size();
}

bool record(const QString& server, const QString& path)
{
    return recordAll(server, {path});
}

bool recordAll(const QString& server, const QStringList& paths)
{
    {
        // Held before they are in the journal, so that no clean meets them unheld.
        Holds& held = holds();
        const QMutexLocker locked(&held.lock);
        for (const QString& path : paths)
            held.paths[server].insert(path);
    }
    if (transferJournal().recordServerStagings(server, paths))
        return true;
    // The note failed, so the holds taken above are given back.
    drop(server, paths);
    return false;
}

void settled(const QString& server, const QString& path)
{
    settledAll(server, {path});
}

void settledAll(const QString& server, const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    // Struck before the hold goes; the other way round, a clean in between could find the path
    // noted but unheld.
    transferJournal().removeServerStagings(server, paths);
    drop(server, paths);
}

void released(const QString& server, const QStringList& paths)
{
    drop(server, paths);
}

void clean(const QString& server, const std::function<bool(const QString& path)>& remove)
{
    // The loop runs over a copy, so settled may strike entries meanwhile, and remove runs without
    // the table's lock.
    for (const QString& path : leftovers(server))
        if (!isStagingPath(path) || remove(path))
            settled(server, path);
}

void cleanAll(const QString& server, const std::function<QStringList(const QStringList& paths)>& remove)
{
    QStringList ours;
    for (const QString& path : leftovers(server)) {
        if (isStagingPath(path))
            ours.append(path);
        else
            settled(server, path);
    }
    // remove is never called with an empty list.
    if (ours.isEmpty())
        return;
    for (const QString& path : remove(ours))
        settled(server, path);
}

} // namespace StagingLeftovers
