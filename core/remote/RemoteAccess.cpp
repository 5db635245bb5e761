/*
 * Chooses the mode letters an operation needs by the entry's kind and leaves the verdict to
 * RemotePermissions::access. Both public checks go through one helper, which splits the identity
 * into users and groups.
 */
#include "RemoteAccess.h"

#include "RemotePermissions.h"

namespace {

RemoteAccess remoteAccessFor(const RemoteEntry& entry, const std::optional<RemoteIdentity>& identity, QStringView needs)
{
    // Without an identity both sets are passed as absent, not as empty.
    if (!identity)
        return RemotePermissions::access(entry, needs, std::nullopt, std::nullopt);
    return RemotePermissions::access(entry, needs, identity->users, identity->groups);
}

} // namespace

RemoteAccess RemoteAccess::canModify(const RemoteEntry& entry, const std::optional<RemoteIdentity>& identity)
{
    return remoteAccessFor(entry, identity, entry.kind == RemoteEntry::Kind::folder ? u"wx" : u"w");
}

RemoteAccess RemoteAccess::canRead(const RemoteEntry& entry, const std::optional<RemoteIdentity>& identity)
{
    return remoteAccessFor(entry, identity, entry.kind == RemoteEntry::Kind::folder ? u"rx" : u"r");
}
