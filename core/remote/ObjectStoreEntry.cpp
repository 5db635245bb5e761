/*
 * Derives a listing entry from an object's key: a trailing slash makes it a folder, without size
 * or time.
 */
#include "ObjectStoreEntry.h"

ObjectStoreEntry::ObjectStoreEntry(const QString& key, qint64 size, std::optional<QDateTime> modified)
    : key(key)
    , isFolder(key.endsWith(u'/'))
    , size(isFolder ? 0 : size)
    , modified(isFolder ? std::nullopt : std::move(modified))
{
    QStringView rest(key);
    if (rest.endsWith(u'/'))
        rest.chop(1);
    // "a/b/" gives "b"; without a slash, lastIndexOf() is -1 and the whole key is the name.
    name = rest.mid(rest.lastIndexOf(u'/') + 1).toString();
}

ChangeGuard::Listed ObjectStoreEntry::listed() const
{
    // UTC text makes equal moments read alike whatever their zone.
    return {isFolder ? ChangeGuard::Listed::Kind::folder : ChangeGuard::Listed::Kind::file, size,
            modified ? modified->toUTC().toString(Qt::ISODateWithMs) : QString()};
}
