/*
 * Converts the rules to text and back through one table, so both directions share the same
 * spellings and a new rule needs its entry here.
 */
#include "MergeFileRule.h"

#include "core/platform/NameTable.h"

using namespace Qt::StringLiterals;

namespace {

constexpr auto mergeFileRuleNames = nameTable<MergeFileRule>({{MergeFileRule::keepBoth, u"keepBoth"},
    {MergeFileRule::replaceIfNewer, u"replaceIfNewer"}, {MergeFileRule::replace, u"replace"},
    {MergeFileRule::skip, u"skip"}});

} // namespace

QString toString(MergeFileRule rule)
{
    return mergeFileRuleNames.name(rule);
}

std::optional<MergeFileRule> mergeFileRuleFromString(const QString& raw)
{
    return mergeFileRuleNames.value(raw);
}
