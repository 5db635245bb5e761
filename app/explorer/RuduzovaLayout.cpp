/*
 * Translates the window layouts to and from their stored names through one shared table, so that
 * what is written can be read back.
 */
#include "RuduzovaLayout.h"

#include "core/platform/NameTable.h"

namespace {

constexpr auto ruduzovaLayoutNames = nameTable<RuduzovaLayout>(
    {{RuduzovaLayout::ruduzova, u"ruduzova"}, {RuduzovaLayout::commander, u"commander"}, {RuduzovaLayout::dos, u"dos"}});

} // namespace

QString toString(RuduzovaLayout layout)
{
    return ruduzovaLayoutNames.name(layout);
}

std::optional<RuduzovaLayout> ruduzovaLayoutFromString(QStringView rawValue)
{
    return ruduzovaLayoutNames.value(rawValue);
}
