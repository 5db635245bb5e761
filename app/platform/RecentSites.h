#pragma once
// The recent servers of a connect form, kept in the user defaults under a key
// of their own as one compact JSON array of the sites' JSON, newest first. The
// list reads whole or not at all: when one entry does not read, none is shown.

#include "core/platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace RecentSites {

// The stored list, each entry read by `read` (a QJsonValue to an optional site).
template <typename Site, typename Read>
QList<Site> load(const QString& key, Read read)
{
    const std::optional<QByteArray> stored = UserDefaults::standard().dataValue(key);
    if (!stored)
        return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*stored, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    QList<Site> sites;
    for (const QJsonValue& value : document.array()) {
        const std::optional<Site> site = read(value);
        if (!site)
            return {};
        sites.append(*site);
    }
    return sites;
}

// `Site` reads itself with a static fromJson(const QJsonValue&) giving an optional.
template <typename Site>
QList<Site> load(const char* key)
{
    return load<Site>(QString::fromLatin1(key), [](const QJsonValue& value) { return Site::fromJson(value); });
}

// Puts `site` first in `sites`, drops the older entries `same(entry, site)`
// calls the same site, and keeps at most `limit` entries.
template <typename Site, typename Same>
void putFirst(QList<Site>& sites, const Site& site, qsizetype limit, Same same)
{
    // `site` may be one of the entries that go.
    const Site first = site;
    sites.removeIf([&](const Site& entry) { return same(entry, first); });
    sites.prepend(first);
    if (sites.size() > limit)
        sites.resize(limit);
}

// The same with equal entries as the same site.
template <typename Site>
void putFirst(QList<Site>& sites, const Site& site, qsizetype limit)
{
    putFirst(sites, site, limit, std::equal_to<Site>());
}

template <typename Site>
void save(const QString& key, const QList<Site>& sites)
{
    QJsonArray array;
    for (const Site& site : sites)
        array.append(site.toJson());
    UserDefaults::standard().setData(key, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

template <typename Site>
void save(const char* key, const QList<Site>& sites)
{
    save(QString::fromLatin1(key), sites);
}

} // namespace RecentSites
