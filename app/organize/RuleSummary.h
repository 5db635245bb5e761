#pragma once
// The one-line description of an organize rule under its row in the rules
// window, and of each of its conditions. Formats, joiners and kind names are
// looked up when the text is built; extension lists, paths and the " / "
// before a subfolder scheme are not. Main thread.

#include "core/organize/OrganizeRule.h"
#include "core/organize/RuleCondition.h"

#include <QString>

namespace RuleSummary {

// ".jpg .png", "name contains “x”", "Images", "larger than 5 MB" …
QString summary(const RuleCondition& condition);
// "Images and larger than 5 MB in ~/Downloads → move to ~/Pictures / year/month"
QString summary(const OrganizeRule& rule);

} // namespace RuleSummary
