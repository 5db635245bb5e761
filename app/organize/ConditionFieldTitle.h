#pragma once
// The titles of the condition fields, as the field picker, the "Add
// Condition" menu and the rule editor's problem line show them. Looked up
// at each call; main thread.

#include "core/organize/RuleCondition.h"

#include <QString>

namespace ConditionFieldTitle {

QString title(RuleCondition::Field field);

} // namespace ConditionFieldTitle
