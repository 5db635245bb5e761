/*
 * Maps each condition field to its looked-up title. The switch names the fields without a default,
 * so a compiler can warn when a new field has no title.
 */
#include "ConditionFieldTitle.h"

#include "app/localization/Localization.h"

using namespace Qt::StringLiterals;

namespace ConditionFieldTitle {

QString title(RuleCondition::Field field)
{
    using Field = RuleCondition::Field;
    switch (field) {
    case Field::extensions:
        return localized(u"Extension is"_s);
    case Field::nameContains:
        return localized(u"Name contains"_s);
    case Field::nameMatches:
        return localized(u"Name matches pattern"_s);
    case Field::kind:
        return localized(u"Kind is"_s);
    case Field::largerThan:
        return localized(u"Larger than"_s);
    case Field::smallerThan:
        return localized(u"Smaller than"_s);
    case Field::modifiedOlderThan:
        return localized(u"Not modified for"_s);
    case Field::addedOlderThan:
        return localized(u"Added more than"_s);
    case Field::hasTag:
        return localized(u"Has tag"_s);
    case Field::downloadedFrom:
        return localized(u"Downloaded from"_s);
    }
    // Reached only for a value outside the enum, for example one cast from a stored integer; the
    // title is then empty.
    return {};
}

} // namespace ConditionFieldTitle
