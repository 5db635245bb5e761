#include "RemotePermissions.h"

using namespace Qt::StringLiterals;

namespace RemotePermissions {

namespace {

// Whether the three characters of a triplet grant every needed letter; "x"
// is also granted by a lower-case "s" or "t" (upper case means the special
// bit without execute).
bool grants(QStringView triplet, QStringView needs)
{
    for (QChar letter : needs) {
        const bool granted = letter == u'x'
            ? triplet.contains(u'x') || triplet.contains(u's') || triplet.contains(u't')
            : triplet.contains(letter);
        if (!granted)
            return false;
    }
    return true;
}

} // namespace

RemoteAccess access(const RemoteEntry& entry, QStringView needs, const std::optional<QSet<QString>>& users,
                    const std::optional<QSet<QString>>& groups)
{
    const QStringView mode = entry.permissions;
    if (mode.size() < 10)
        return RemoteAccess::unknown;
    const bool owner = grants(mode.mid(1, 3), needs);
    const bool group = grants(mode.mid(4, 3), needs);
    const bool others = grants(mode.mid(7, 3), needs);

    if (!users)
        return others ? RemoteAccess::allowed : RemoteAccess::unknown;
    if (users->contains(u"root"_s) || users->contains(u"0"_s))
        return RemoteAccess::allowed;
    if (users->contains(entry.owner))
        return owner ? RemoteAccess::allowed : RemoteAccess::denied;
    if (!groups)
        return others ? RemoteAccess::allowed : group ? RemoteAccess::unknown : RemoteAccess::denied;
    if (groups->contains(entry.group))
        return group ? RemoteAccess::allowed : RemoteAccess::denied;
    return others ? RemoteAccess::allowed : RemoteAccess::denied;
}

} // namespace RemotePermissions
