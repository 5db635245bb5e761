#include "GitStatus.h"

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

QString GitStatus::toString(Code code)
{
    switch (code) {
    case Code::modified:
        return u"M"_s;
    case Code::added:
        return u"A"_s;
    case Code::deleted:
        return u"D"_s;
    case Code::renamed:
        return u"R"_s;
    case Code::untracked:
        return u"?"_s;
    case Code::ignored:
        return u"!"_s;
    case Code::conflict:
        return u"U"_s;
    }
    return {};
}

std::optional<GitStatus::Code> GitStatus::codeFromString(QStringView raw)
{
    static constexpr std::array codes{Code::modified, Code::added,   Code::deleted, Code::renamed,
                                      Code::untracked, Code::ignored, Code::conflict};
    for (Code code : codes)
        if (raw == toString(code))
            return code;
    return std::nullopt;
}

std::optional<GitStatus::Code> GitStatus::code(const QString& forPath, bool isFolder) const
{
    const auto found = files.constFind(forPath);
    if (found != files.constEnd())
        return *found;
    if (isFolder && changedFolders.contains(forPath))
        return Code::modified;
    return std::nullopt;
}

qsizetype GitStatus::changedFileCount() const
{
    return std::count_if(files.cbegin(), files.cend(), [](Code code) { return code != Code::ignored; });
}
