#pragma once
// Why a search ended without a page: the engine's SearchError, the caller's
// own cancellation, or an engine answer that could not be decoded (a Format
// PlatformError). Every caller treats a cancellation as silence: no message,
// no change of state.

#include "core/platform/PlatformError.h"
#include "core/search/SearchError.h"

#include <variant>

struct SearchCancelled {
    bool operator==(const SearchCancelled&) const = default;
};

using SearchFailure = std::variant<SearchError, SearchCancelled, PlatformError>;

inline bool isCancellation(const SearchFailure& failure)
{
    return std::holds_alternative<SearchCancelled>(failure);
}
