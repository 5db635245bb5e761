/*
 * Holds one in-memory list of per-folder sorts, filled from the settings on first use and written
 * back whole after each change. Reads and changes both look folders up by standardized path, so
 * differently spelled URLs of one folder meet the same entry. Position in the list carries age: a
 * changed folder moves to the end, and trimming takes from the front.
 */
#include "FolderSortStore.h"

#include "StandardizedURL.h"

#include "core/platform/JsonText.h"
#include "core/platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace FolderSortStore {

namespace {

// Returned by reference because setSort edits the list in place; a missing setting and one that
// fails to decode both start it empty.
QList<Entry>& memory()
{
    static QList<Entry> list = [] {
        const std::optional<QByteArray> data = UserDefaults::standard().dataValue(QString::fromLatin1(settingsKey));
        if (!data)
            return QList<Entry>();
        return decode(*data).value_or(QList<Entry>());
    }();
    return list;
}

} // namespace

QByteArray encode(const QList<Entry>& entries)
{
    QJsonArray array;
    for (const Entry& entry : entries)
        array.append(QJsonObject{{QStringLiteral("path"), entry.path}, {QStringLiteral("key"), entry.key}, {QStringLiteral("ascending"), entry.ascending}});
    return JsonText::serialize(QJsonDocument(array), QJsonDocument::Compact);
}

std::optional<QList<Entry>> decode(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = JsonText::parse(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<Entry> entries;
    for (const QJsonValue& element : document.array()) {
        const QJsonObject object = element.toObject();
        const QJsonValue path = object.value(u"path"), key = object.value(u"key"),
                         ascending = object.value(u"ascending");
        // toObject() turns a non-object element into an empty object, so the lookups above can run
        // before this check.
        if (!element.isObject() || !path.isString() || !key.isString() || !ascending.isBool())
            return std::nullopt;
        entries.append({path.toString(), key.toString(), ascending.toBool()});
    }
    return entries;
}

QList<Entry> entries()
{
    return memory();
}

FileSort sort(const QUrl& folder)
{
    const QString path = StandardizedURL::path(folder);
    for (const Entry& entry : memory()) {
        if (entry.path != path)
            continue;
        // An unknown key text ends the search with the default, but the entry stays in the list
        // and is written back by later saves.
        const std::optional<FileSort::Key> key = FileSort::keyFromString(entry.key);
        return key ? FileSort{*key, entry.ascending} : FileSort::defaultSort();
    }
    return FileSort::defaultSort();
}

void setSort(const FileSort& sort, const QUrl& folder)
{
    const QString path = StandardizedURL::path(folder);
    QList<Entry>& list = memory();
    // Removing first keeps one entry per path and makes a re-chosen sort the newest; for the
    // default sort, nothing is added back.
    list.removeIf([&](const Entry& entry) { return entry.path == path; });
    if (sort != FileSort::defaultSort()) {
        list.append({path, FileSort::toString(sort.key), sort.ascending});
        // With 1000 entries held, a new folder makes 1001 and the single oldest goes.
        if (list.size() > maxEntries)
            list.remove(0, list.size() - maxEntries);
    }
    UserDefaults::standard().setData(QString::fromLatin1(settingsKey), encode(list));
}

} // namespace FolderSortStore
