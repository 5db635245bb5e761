#include "Backups.h"

Backups& Backups::shared()
{
    static Backups* service = new Backups;
    return *service;
}

void Backups::checkHealth()
{
}

void Backups::setPendingOpen(const std::optional<QUuid>& id)
{
    pendingOpen_ = id;
    Q_EMIT pendingOpenChanged();
}

void Backups::setPendingDraft(const std::optional<BackupTask>& draft)
{
    pendingDraft_ = draft;
    Q_EMIT pendingDraftChanged();
}
