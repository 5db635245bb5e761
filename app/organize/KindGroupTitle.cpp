/*
 * Maps each kind group to its looked-up plural name. The switch has no default, so a compiler can
 * warn about a group without a title; a value outside the enum gives an empty string.
 */
#include "KindGroupTitle.h"

#include "app/localization/Localization.h"

using namespace Qt::StringLiterals;

namespace KindGroup {

QString title(Group group)
{
    switch (group) {
    case Group::image:
        return localized(u"Images"_s);
    case Group::video:
        return localized(u"Videos"_s);
    case Group::audio:
        return localized(u"Audio"_s);
    case Group::document:
        return localized(u"Documents"_s);
    case Group::archive:
        return localized(u"Archives"_s);
    case Group::installer:
        return localized(u"Installers"_s);
    case Group::screenshot:
        return localized(u"Screenshots"_s);
    }
    return {};
}

} // namespace KindGroup
