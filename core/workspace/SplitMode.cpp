/*
 * Maps split modes to their stored texts and back through one table, so the two directions agree,
 * and flips the orientation of a split.
 */
#include "SplitMode.h"

#include "core/platform/NameTable.h"

namespace {

constexpr auto splitModeNames = nameTable<SplitMode>(
    {{SplitMode::single, u"single"}, {SplitMode::horizontal, u"horizontal"}, {SplitMode::vertical, u"vertical"}});

} // namespace

QString toString(SplitMode mode)
{
    return splitModeNames.name(mode);
}

std::optional<SplitMode> splitModeFromString(QStringView rawValue)
{
    return splitModeNames.value(rawValue);
}

SplitMode toggled(SplitMode mode)
{
    return mode == SplitMode::horizontal ? SplitMode::vertical : SplitMode::horizontal;
}
