/*
 * Converts status codes to and from their letters through one table, and answers path queries from
 * the snapshot's own containers.
 */
#include "GitStatus.h"

#include "core/platform/NameTable.h"

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace {

constexpr auto gitStatusCodeNames = nameTable<GitStatus::Code>({{GitStatus::Code::modified, u"M"},
    {GitStatus::Code::added, u"A"}, {GitStatus::Code::deleted, u"D"}, {GitStatus::Code::renamed, u"R"},
    {GitStatus::Code::untracked, u"?"}, {GitStatus::Code::ignored, u"!"}, {GitStatus::Code::conflict, u"U"}});

} // namespace

QString GitStatus::toString(Code code)
{
    return gitStatusCodeNames.name(code);
}

std::optional<GitStatus::Code> GitStatus::codeFromString(QStringView raw)
{
    return gitStatusCodeNames.value(raw);
}

std::optional<GitStatus::Code> GitStatus::code(const QString& forPath, bool isFolder) const
{
    const auto found = files.constFind(forPath);
    // The path's own entry wins: an untracked folder that is also in changedFolders gives
    // untracked, not modified.
    if (found != files.constEnd())
        return *found;
    if (isFolder && changedFolders.contains(forPath))
        return Code::modified;
    return std::nullopt;
}

qsizetype GitStatus::changedFileCount() const
{
    // Folders known only through changedFolders add nothing; one modified and two ignored entries
    // give 1.
    return std::count_if(files.cbegin(), files.cend(), [](Code code) { return code != Code::ignored; });
}
