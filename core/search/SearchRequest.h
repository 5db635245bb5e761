#pragma once
// One search as a caller asks for it. The caller makes a new requestID for
// every request, passes the same value to SearchService::cancel, and uses it
// to recognise the answer it still wants (see RequestGate). Two requests that
// differ only in their identity are different requests. A plain value.

#include "core/search/SearchScope.h"

#include <QString>
#include <QUuid>

#include <optional>

struct SearchRequest {
    QUuid requestID;
    QString query;   // free words and name:value tokens (see SearchFilter::queryString)
    SearchScope scope;
    int limit = 0;   // the most hits the page may hold
    std::optional<QString> cursor; // a previous page's nextCursor; absent for a first page

    bool operator==(const SearchRequest&) const = default;
};

size_t qHash(const SearchRequest& request, size_t seed = 0) noexcept;
