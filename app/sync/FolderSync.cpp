#include "FolderSync.h"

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
