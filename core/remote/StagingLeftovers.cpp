#include "StagingLeftovers.h"

#include "SFTPTransfers.h"

#include "core/transfer/TransferJournal.h"

namespace StagingLeftovers {

bool isStagingPath(const QString& path)
{
    const QString name = path.section(u'/', -1);
    return name.startsWith(uploadStagingPrefix) && name.size() > uploadStagingPrefix.size();
}

bool record(const QString& server, const QString& path)
{
    return transferJournal().recordServerStaging(server, path).has_value();
}

void settled(const QString& server, const QString& path)
{
    transferJournal().removeServerStaging(server, path);
}

void clean(const QString& server, const std::function<bool(const QString& path)>& remove)
{
    for (const QString& path : transferJournal().serverStagings(server))
        if (!isStagingPath(path) || remove(path))
            settled(server, path);
}

void cleanAll(const QString& server, const std::function<QStringList(const QStringList& paths)>& remove)
{
    QStringList ours;
    for (const QString& path : transferJournal().serverStagings(server)) {
        if (isStagingPath(path))
            ours.append(path);
        else
            settled(server, path);
    }
    if (ours.isEmpty())
        return;
    for (const QString& path : remove(ours))
        settled(server, path);
}

} // namespace StagingLeftovers
