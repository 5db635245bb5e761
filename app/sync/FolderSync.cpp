#include "FolderSync.h"

#include "core/platform/UserDefaults.h"

namespace {

QString removalHistoryKey(const QUuid& task)
{
    return QStringLiteral("sync.removals.") + task.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

FolderSync& FolderSync::shared()
{
    static FolderSync* service = new FolderSync;
    return *service;
}

void FolderSync::setPendingCheck(const std::optional<QUuid>& id)
{
    pendingCheck_ = id;
    Q_EMIT pendingCheckChanged();
}

QList<qint64> FolderSync::removalHistory(const QUuid& of)
{
    return UserDefaults::standard().intListValue(removalHistoryKey(of)).value_or(QList<qint64>());
}

void FolderSync::recordRemovals(qint64 count, const QUuid& task)
{
    QList<qint64> history = removalHistory(task);
    history.append(count);
    if (history.size() > removalHistoryLength)
        history.remove(0, history.size() - removalHistoryLength);
    UserDefaults::standard().setIntList(removalHistoryKey(task), history);
}
