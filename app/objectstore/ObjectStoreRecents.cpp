/*
 * Reads and writes the list of saved connections without holding it in memory. removing and
 * remembering build a changed copy of the list they are given, write it through save and return
 * it, so a caller has to take the result as its current list. Entries are matched by their
 * identity text alone.
 */
#include "ObjectStoreRecents.h"

#include "app/platform/RecentSites.h"

#include <QSet>

namespace ObjectStoreRecents {

QString identity(const ObjectStoreConfig& config)
{
    return QStringList{ObjectStoreConfig::toString(config.provider), config.endpoint.toString(), config.bucket,
                       config.accessKeyID}
        .join(u'|');
}

QList<ObjectStoreConfig> load()
{
    const QList<ObjectStoreConfig> stored = RecentSites::load<ObjectStoreConfig>(defaultsKey, [](const QJsonValue& value) {
        return value.isObject() ? ObjectStoreConfig::fromJson(value.toObject()) : std::nullopt;
    });
    // One entry per identity, the newest: a list written with two of one
    // connection shows it once.
    QSet<QString> seen;
    // Stored identities A, B, A give the first A and then B. The stored value itself is not
    // rewritten here.
    QList<ObjectStoreConfig> kept;
    for (const ObjectStoreConfig& entry : stored)
        if (const QString same = identity(entry); !seen.contains(same)) {
            seen.insert(same);
            kept.append(entry);
        }
    return kept;
}

QList<ObjectStoreConfig> save(const QList<ObjectStoreConfig>& list)
{
    RecentSites::save(defaultsKey, list);
    return list;
}

QList<ObjectStoreConfig> removing(const ObjectStoreConfig& config, const QList<ObjectStoreConfig>& list)
{
    // A configuration that is not in the list removes nothing, but the list is still written.
    const QString gone = identity(config);
    QList<ObjectStoreConfig> kept;
    for (const ObjectStoreConfig& entry : list)
        if (identity(entry) != gone)
            kept.append(entry);
    return save(kept);
}

QList<ObjectStoreConfig> remembering(const ObjectStoreConfig& config, const QList<ObjectStoreConfig>& list)
{
    // With B, A listed, remembering a changed A gives A, B, where A has the new label and start
    // prefix.
    QList<ObjectStoreConfig> kept = list;
    RecentSites::putFirst(kept, config, limit, [](const ObjectStoreConfig& entry, const ObjectStoreConfig& first) {
        return identity(entry) == identity(first);
    });
    return save(kept);
}

} // namespace ObjectStoreRecents
