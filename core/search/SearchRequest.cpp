/*
 * Hashes requests over the same fields their equality compares, telling an absent cursor from an
 * empty one.
 */
#include "SearchRequest.h"

size_t qHash(const SearchRequest& request, size_t seed) noexcept
{
    seed = qHashMulti(seed, request.requestID, request.query, request.scope, request.limit);
    return request.cursor ? qHashMulti(seed, 1, *request.cursor) : qHashMulti(seed, 0);
}
