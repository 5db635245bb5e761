#pragma once
// The saved object-store connections: one data value in the user defaults
// holding a JSON array of configurations, newest first, at most 50, one per
// identity, never a secret. No state of its own; main thread.

#include "core/remote/ObjectStoreConfig.h"

#include <QList>
#include <QString>

namespace ObjectStoreRecents {

inline const QString defaultsKey = QStringLiteral("objectstore.recentConnections");
inline constexpr qsizetype limit = 50;

// Provider, endpoint, bucket and access key id joined by "|": what makes two
// saved connections the same (the label and start prefix do not).
QString identity(const ObjectStoreConfig& config);

// The stored list, one entry per identity (the first); empty when it is
// missing or any record is unreadable.
QList<ObjectStoreConfig> load();
// Writes the list and returns it.
QList<ObjectStoreConfig> save(const QList<ObjectStoreConfig>& list);
// The list without the configuration's identity, saved.
QList<ObjectStoreConfig> removing(const ObjectStoreConfig& config, const QList<ObjectStoreConfig>& list);
// The list with the configuration first (replacing its identity), saved.
QList<ObjectStoreConfig> remembering(const ObjectStoreConfig& config, const QList<ObjectStoreConfig>& list);

} // namespace ObjectStoreRecents
