#pragma once
// What happens to a file inside a merged folder whose name is already taken
// in the existing folder.

#include <QString>

#include <array>
#include <optional>

enum class MergeFileRule {
    keepBoth,       // the clashing file arrives under a numbered name
    replaceIfNewer, // replaced when the source is more than 2 seconds newer, else skipped
    replace,
    skip,
};

inline constexpr std::array<MergeFileRule, 4> allMergeFileRules{
    MergeFileRule::keepBoth, MergeFileRule::replaceIfNewer, MergeFileRule::replace, MergeFileRule::skip};

QString toString(MergeFileRule rule); // "keepBoth", "replaceIfNewer", "replace", "skip"
std::optional<MergeFileRule> mergeFileRuleFromString(const QString& raw);
