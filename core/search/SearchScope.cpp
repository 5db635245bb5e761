#include "SearchScope.h"

SearchScope SearchScope::allIndexed()
{
    return SearchScope();
}

SearchScope SearchScope::folder(const QUrl& url, bool includeSubfolders)
{
    SearchScope scope;
    scope.kind_ = Kind::folder;
    scope.folderURL_ = url;
    scope.includeSubfolders_ = includeSubfolders;
    return scope;
}

size_t qHash(const SearchScope& scope, size_t seed) noexcept
{
    if (scope.kind() == SearchScope::Kind::allIndexed)
        return qHashMulti(seed, 0);
    return qHashMulti(seed, 1, scope.folderURL(), scope.includeSubfolders());
}
