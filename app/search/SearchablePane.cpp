#include "SearchablePane.h"

using namespace Qt::StringLiterals;

QString SearchablePane::toString(SearchPlace place)
{
    switch (place) {
    case SearchPlace::folder:
        return u"folder"_s;
    case SearchPlace::home:
        return u"home"_s;
    case SearchPlace::everywhere:
        return u"everywhere"_s;
    }
    return u"folder"_s;
}

std::optional<SearchablePane::SearchPlace> SearchablePane::searchPlaceFromString(QStringView raw)
{
    for (const SearchPlace place : {SearchPlace::folder, SearchPlace::home, SearchPlace::everywhere})
        if (raw == toString(place))
            return place;
    return std::nullopt;
}
