/*
 * Builds search scopes, hashes them and writes folder paths in the form the query language reads.
 */
#include "SearchScope.h"

#include <algorithm>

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

// A backslash alone does not call for quotes, so /a\b stays as it is, while /a b\c becomes "/a
// b\\c" with the backslash doubled.
QString SearchScope::queryPath(const QString& path)
{
    const bool plain = std::none_of(path.cbegin(), path.cend(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7f || c == u' ' || c == u'"';
    });
    if (plain)
        return path;
    QString quoted;
    quoted.reserve(path.size() + 8);
    quoted += u'"';
    for (const QChar c : path) {
        if (c == u'"' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}

// The folder fields are left out for allIndexed, where they keep their defaults and tell nothing
// apart.
size_t qHash(const SearchScope& scope, size_t seed) noexcept
{
    if (scope.kind() == SearchScope::Kind::allIndexed)
        return qHashMulti(seed, 0);
    return qHashMulti(seed, 1, scope.folderURL(), scope.includeSubfolders());
}
