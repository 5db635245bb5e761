/*
 * Converts a conflict choice to its text and back through one compile-time table, so the spelling
 * written is the spelling recognised, and a new choice needs a row here.
 */
#include "ConflictResolution.h"

#include "core/platform/NameTable.h"

using namespace Qt::StringLiterals;

namespace {

constexpr auto conflictResolutionNames = nameTable<ConflictResolution>({{ConflictResolution::skip, u"skip"},
    {ConflictResolution::replace, u"replace"}, {ConflictResolution::keepBoth, u"keepBoth"},
    {ConflictResolution::merge, u"merge"}});

} // namespace

QString toString(ConflictResolution resolution)
{
    return conflictResolutionNames.name(resolution);
}

std::optional<ConflictResolution> conflictResolutionFromString(const QString& raw)
{
    return conflictResolutionNames.value(raw);
}
