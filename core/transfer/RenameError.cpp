/*
 * Picks the sentence for a refused rename by its kind and fills in the name only for the two kinds
 * that carry one.
 */
#include "RenameError.h"

#include "core/localization/Localizer.h"
#include "core/localization/TextFormat.h"

using namespace Qt::StringLiterals;

QString RenameError::localizedDescription() const
{
    switch (kind) {
    case Kind::alreadyExists:
        return localizedFormat(u"“%@” already exists in this folder."_s, {name});
    case Kind::emptyName:
        return Localizer::lookup(u"Enter a name."_s);
    case Kind::containsSlash:
        return Localizer::lookup(u"Names cannot contain “/”."_s);
    case Kind::containsNul:
        return Localizer::lookup(u"Names cannot contain a null character."_s);
    case Kind::reservedName:
        return localizedFormat(u"The name “%@” is not allowed."_s, {name});
    }
    // Reached only if kind holds none of the listed values; gives a null QString.
    return {};
}
