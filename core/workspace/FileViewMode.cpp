/*
 * Keeps the stored text of each view mode in one table that serves both directions, so writing and
 * reading cannot drift apart.
 */
#include "FileViewMode.h"

#include "core/platform/NameTable.h"

namespace {

constexpr auto fileViewModeNames = nameTable<FileViewMode>(
    {{FileViewMode::details, u"details"}, {FileViewMode::icons, u"icons"}, {FileViewMode::columns, u"columns"}});

} // namespace

QString toString(FileViewMode mode)
{
    return fileViewModeNames.name(mode);
}

std::optional<FileViewMode> fileViewModeFromString(QStringView rawValue)
{
    return fileViewModeNames.value(rawValue);
}
