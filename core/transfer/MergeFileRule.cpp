#include "MergeFileRule.h"

using namespace Qt::StringLiterals;

QString toString(MergeFileRule rule)
{
    switch (rule) {
    case MergeFileRule::keepBoth: return u"keepBoth"_s;
    case MergeFileRule::replaceIfNewer: return u"replaceIfNewer"_s;
    case MergeFileRule::replace: return u"replace"_s;
    case MergeFileRule::skip: return u"skip"_s;
    }
    return {};
}

std::optional<MergeFileRule> mergeFileRuleFromString(const QString& raw)
{
    for (MergeFileRule rule : allMergeFileRules)
        if (toString(rule) == raw)
            return rule;
    return std::nullopt;
}
