#include "ObjectStoreRecents.h"

#include "core/platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace ObjectStoreRecents {

QString identity(const ObjectStoreConfig& config)
{
    return QStringList{ObjectStoreConfig::toString(config.provider), config.endpoint.toString(), config.bucket,
                       config.accessKeyID}
        .join(u'|');
}

QList<ObjectStoreConfig> load()
{
    const std::optional<QByteArray> stored = UserDefaults::standard().dataValue(defaultsKey);
    if (!stored)
        return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*stored, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    QList<ObjectStoreConfig> list;
    for (const QJsonValue& value : document.array()) {
        const std::optional<ObjectStoreConfig> config =
            value.isObject() ? ObjectStoreConfig::fromJson(value.toObject()) : std::nullopt;
        if (!config)
            return {};
        list.append(*config);
    }
    return list;
}

QList<ObjectStoreConfig> save(const QList<ObjectStoreConfig>& list)
{
    QJsonArray array;
    for (const ObjectStoreConfig& config : list)
        array.append(config.toJson());
    UserDefaults::standard().setData(defaultsKey, QJsonDocument(array).toJson(QJsonDocument::Compact));
    return list;
}

QList<ObjectStoreConfig> removing(const ObjectStoreConfig& config, const QList<ObjectStoreConfig>& list)
{
    const QString gone = identity(config);
    QList<ObjectStoreConfig> kept;
    for (const ObjectStoreConfig& entry : list)
        if (identity(entry) != gone)
            kept.append(entry);
    return save(kept);
}

QList<ObjectStoreConfig> remembering(const ObjectStoreConfig& config, const QList<ObjectStoreConfig>& list)
{
    const QString first = identity(config);
    QList<ObjectStoreConfig> kept{config};
    for (const ObjectStoreConfig& entry : list)
        if (identity(entry) != first)
            kept.append(entry);
    if (kept.size() > limit)
        kept.resize(limit);
    return save(kept);
}

} // namespace ObjectStoreRecents
