#pragma once
// Every item of a sync plan, as a run that the user let take them all chooses
// them.

#include "core/sync/SyncPlan.h"

#include <QSet>
#include <QString>

inline QSet<QString> everyItem(const SyncPlan& plan)
{
    QSet<QString> all;
    for (const SyncItem& item : plan.items)
        all.insert(item.relativePath);
    return all;
}
