/*
 * Converts search places to and from their texts through one table, so both directions agree.
 */
#include "SearchablePane.h"

#include "core/platform/NameTable.h"

using namespace Qt::StringLiterals;

namespace {

// SavedSearches stores these texts; after a change here, entries with the old text would open as
// "folder".
constexpr auto searchPlaceNames = nameTable<SearchablePane::SearchPlace>({
    {SearchablePane::SearchPlace::folder, u"folder"}, {SearchablePane::SearchPlace::home, u"home"},
    {SearchablePane::SearchPlace::everywhere, u"everywhere"}});

} // namespace

QString SearchablePane::toString(SearchPlace place)
{
    return searchPlaceNames.name(place);
}

std::optional<SearchablePane::SearchPlace> SearchablePane::searchPlaceFromString(QStringView raw)
{
    return searchPlaceNames.value(raw);
}
