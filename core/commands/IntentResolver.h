#pragma once
// Reads the quick bar's text: white space and line breaks around it are
// ignored; ">" first makes a command (the rest, blanks and tabs trimmed);
// "go:" first, in any letter case, a jump to the rest expanded against the
// home folder ("~", "~/x") and standardized; anything else a search.

#include "core/commands/QuickBarIntent.h"

#include <QString>

namespace IntentResolver {

inline constexpr char16_t commandPrefix[] = u">";
inline constexpr char16_t navigatePrefix[] = u"go:";

QuickBarIntent resolve(const QString& text);

} // namespace IntentResolver
