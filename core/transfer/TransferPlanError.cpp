/*
 * Turns a planning error into its localized alert text; only destinationInsideSource carries a
 * value, the source's name, which takes the place of %@.
 */
#include "TransferPlanError.h"

#include "core/localization/Localizer.h"
#include "core/localization/TextFormat.h"

using namespace Qt::StringLiterals;

QString transferErrorMessage(const TransferPlanError& error)
{
    switch (error.kind) {
    case TransferPlanError::Kind::destinationInsideSource:
        return localizedFormat(u"“%@” cannot be copied or moved into itself."_s, {error.name});
    case TransferPlanError::Kind::nothingSelected:
        return Localizer::lookup(u"Select items first."_s);
    case TransferPlanError::Kind::destinationMissing:
        return Localizer::lookup(u"The destination folder no longer exists."_s);
    case TransferPlanError::Kind::alreadyInDestination:
        return Localizer::lookup(u"The items are already in this folder."_s);
    }
    // Reached only by a value outside the enumeration; without a default label, compilers can warn
    // about an unhandled case.
    return {};
}
