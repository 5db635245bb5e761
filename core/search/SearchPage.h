#pragma once
// One page of search results. totalCount may exceed hits.size() when the
// engine stopped at the request's limit; callers show both. A plain value.

#include "core/search/SearchHit.h"

#include <QList>
#include <QString>

#include <optional>

struct SearchPage {
    QList<SearchHit> hits;        // in the engine's order, at most the request's limit
    qint64 totalCount = 0;        // how many matches the engine found
    std::optional<QString> nextCursor; // continuation token; no engine produces one yet
    std::optional<QString> notice;     // one line for the user about the page, if any

    bool operator==(const SearchPage&) const = default;
};
