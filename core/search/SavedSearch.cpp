/*
 * Writes a saved search as a JSON object and reads it back. Reading goes key by key and stops at
 * the first one that is missing or mistyped, with an error naming it, so the caller gets a whole
 * search or none.
 */
#include "SavedSearch.h"

#include "core/platform/JsonStore.h"

using namespace Qt::StringLiterals;

namespace {

PlatformError unreadable(const QString& key)
{
    return PlatformError::format(u"A saved search has no readable “%1”."_s.arg(key));
}

} // namespace

QJsonObject SavedSearch::toJson() const
{
    return QJsonObject{
        {u"id"_s, JsonStore::uuidText(id)},
        {u"name"_s, name},
        {u"query"_s, query},
        {u"place"_s, place},
        {u"folder"_s, folder},
        {u"filter"_s, filter.toJson()},
    };
}

std::expected<SavedSearch, PlatformError> SavedSearch::fromJson(const QJsonValue& json)
{
    if (!json.isObject())
        return std::unexpected(PlatformError::format(u"A saved search is not an object."_s));
    const QJsonObject object = json.toObject();

    SavedSearch search;
    const QJsonValue id = object.value(u"id"_s);
    // Text that is not a UUID and a value that is not a string end in the same error.
    const std::optional<QUuid> uuid = id.isString() ? JsonStore::parseUuid(id.toString()) : std::nullopt;
    if (!uuid)
        return std::unexpected(unreadable(u"id"_s));
    search.id = *uuid;

    // Ties each key to the member it fills; a new text field needs a pair here and an entry in
    // toJson.
    for (const auto& [key, field] : {std::pair{u"name"_s, &search.name}, std::pair{u"query"_s, &search.query},
                                     std::pair{u"place"_s, &search.place}, std::pair{u"folder"_s, &search.folder}}) {
        const QJsonValue value = object.value(key);
        if (!value.isString())
            return std::unexpected(unreadable(key));
        *field = value.toString();
    }

    // A missing filter is reported under this object's key; one that is present but malformed
    // passes on SearchFilter's own error.
    if (!object.contains(u"filter"_s))
        return std::unexpected(unreadable(u"filter"_s));
    auto filter = SearchFilter::fromJson(object.value(u"filter"_s));
    if (!filter)
        return std::unexpected(filter.error());
    search.filter = std::move(*filter);
    return search;
}
